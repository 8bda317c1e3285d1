#pragma once
// One MQTT connection over libmosquitto, with its network loop on a thread
// of its own and the library's callbacks turned into delegate calls. The
// connection speaks MQTT 3.1, as the library's connect sends it.
#include <atomic>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/sys/Error.h"

struct mosquitto;
struct mosquitto_message;

// One publication, subscription or received message.
struct MosquittoMessage {
    static constexpr std::uint64_t kNoMessageID = std::numeric_limits<std::uint64_t>::max();

    std::uint64_t messageID = kNoMessageID;
    std::string topic;
    // UTF-8 text of the payload; absent when the bytes are not valid UTF-8.
    std::optional<std::string> payload;
    std::uint64_t qualityOfServiceLevel = 0;
    // QoS levels the server granted (subscription acknowledgements only).
    std::vector<int> grantedQoS;

    MosquittoMessage() = default;
    explicit MosquittoMessage(std::uint64_t id) : messageID(id) {}
    MosquittoMessage(std::string topic, std::optional<std::string> payload, std::uint64_t qos)
        : topic(std::move(topic)), payload(std::move(payload)), qualityOfServiceLevel(qos) {}
    // From a message the library received.
    explicit MosquittoMessage(const mosquitto_message& message);

    bool operator==(const MosquittoMessage& other) const { return messageID == other.messageID; }
    std::size_t hash() const { return static_cast<std::size_t>(messageID); }
    std::string description() const;
};

// The last will: sent by the server when the connection drops unasked.
struct MosquittoWillMessage {
    std::string topic;
    std::vector<std::uint8_t> statement;
    std::uint64_t qualityOfServiceLevel = 0;

    bool operator==(const MosquittoWillMessage& other) const = default;
    std::size_t hash() const;
    std::string description() const;
};

class MosquittoClient;

// Every call comes from the network-loop thread.
class MosquittoClientDelegate {
public:
    virtual ~MosquittoClientDelegate() = default;
    // 0 is acceptance; other values the server's refusal code.
    virtual void mosquittoClientDidReceiveConnectionResponse(MosquittoClient&, unsigned) {}
    // 0 when this side asked for the end.
    virtual void mosquittoClientDidDisconnectReason(MosquittoClient&, unsigned) {}
    virtual void mosquittoClientDidPublishMessage(MosquittoClient&, const MosquittoMessage&) {}
    virtual void mosquittoClientDidReceiveMessage(MosquittoClient&, const MosquittoMessage&) {}
    virtual void mosquittoClientDidSubscribe(MosquittoClient&, const MosquittoMessage&) {}
    virtual void mosquittoClientDidUnsubscribe(MosquittoClient&, const MosquittoMessage&) {}
    virtual void mosquittoClientDidGetLogLevel(MosquittoClient&, const std::string&, int) {}
};

class MosquittoClient : public std::enable_shared_from_this<MosquittoClient> {
public:
    static constexpr const char* kErrorDomain = "MosquittoErrorDomain";
    static constexpr std::size_t kMessageCacheLimit = 1024;

    // A wrapper, or nullptr (with a log line) for an empty identifier. When
    // the library refuses the handle the wrapper exists but every call fails.
    static std::shared_ptr<MosquittoClient> create(const std::string& identifier, const std::string& host,
                                                   std::uint16_t port, bool cleanSession,
                                                   std::weak_ptr<MosquittoClientDelegate> delegate);
    ~MosquittoClient();
    MosquittoClient(const MosquittoClient&) = delete;
    MosquittoClient& operator=(const MosquittoClient&) = delete;

    const std::string& identifier() const { return identifier_; }
    std::string host() const;
    void setHost(const std::string& host);
    std::uint16_t port() const;
    void setPort(std::uint16_t port);
    unsigned keepAliveInterval = 30;
    unsigned messageRetryInterval() const { return messageRetryInterval_; }
    void setMessageRetryInterval(unsigned seconds);

    // Must come before connect(); the will is always retained.
    bool setWill(const MosquittoWillMessage& will);
    void setUsername(const std::string& username, const std::string& password);

    // Open the socket, send the MQTT connect and run the network loop.
    bool connect();
    // Reopen with the host, port and keep-alive of the last connect.
    bool reconnect();
    bool disconnect();

    // Starts the loop unless it runs; a loop that is ending keeps going.
    void startNetworkEventLoop();
    void stopNetworkEventLoop();
    bool isNetworkLoopActive() const;

    // Publications are retained; the library's message id is not kept.
    bool publish(const MosquittoMessage& message);
    // The record's messageID becomes the library's id and the record waits
    // in the cache for the acknowledgement.
    bool subscribe(MosquittoMessage& message, std::optional<sys::Error>* error = nullptr);
    bool unsubscribe(MosquittoMessage& message, std::optional<sys::Error>* error = nullptr);

    static sys::Error errorWithMosquittoErrorCode(int code);

private:
    MosquittoClient() = default;
    void runLoop();
    void cache(const MosquittoMessage& message);
    std::optional<MosquittoMessage> takeCached(std::uint64_t id);
    std::shared_ptr<MosquittoClientDelegate> delegate() const { return delegate_.lock(); }

    static void onConnect(mosquitto*, void*, int);
    static void onDisconnect(mosquitto*, void*, int);
    static void onPublish(mosquitto*, void*, int);
    static void onMessage(mosquitto*, void*, const mosquitto_message*);
    static void onSubscribe(mosquitto*, void*, int, int, const int*);
    static void onUnsubscribe(mosquitto*, void*, int);
    static void onLog(mosquitto*, void*, int, const char*);

    mosquitto* handle_ = nullptr;
    std::string identifier_;
    std::weak_ptr<MosquittoClientDelegate> delegate_;
    unsigned messageRetryInterval_ = 60;

    mutable std::mutex settingsMutex_;
    std::string host_;
    std::uint16_t port_ = 0;

    // Calls that replace or drive the socket (connect, reconnect, one loop
    // pass) never overlap; callbacks run inside a loop pass and may call
    // back in, hence recursive.
    std::recursive_mutex ioMutex_;

    mutable std::mutex loopMutex_;
    bool networkLoopActive_ = false;
    bool tearDownNetworkLoop_ = false;
    bool restartLoop_ = false;

    std::mutex cacheMutex_;
    std::map<std::uint64_t, MosquittoMessage> messageCache_;
};
