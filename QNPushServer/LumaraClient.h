#pragma once
// The device's long-lived connection to the realtime server of one product
// domain: the client identifier, connecting, automatic reconnection with a
// randomised back-off, reactions to reachability and to the app's
// background and foreground, the state kept in the user defaults, and the
// messages exchanged over the connection (registration, report, binding,
// acknowledgements, de-duplication of personal messages).
//
// Threads: requests run on their callers' threads, MQTT events on the
// connection's loop thread, reachability blocks on the watcher's queue and
// reconnects on a worker thread of their own; all state sits behind one
// lock. Every delegate call is made on the main thread.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "QNPushServer/Mosquitto/MosquittoClient.h"
#include "platform/sys/MainLoop.h"
#include "platform/sys/NotificationCenter.h"

class LumaraClient;
class LumaraReachability;

class LumaraDelegate {
public:
    virtual ~LumaraDelegate() = default;
    // A connection attempt failed at once (false) or the server answered
    // it (true for acceptance).
    virtual void lumaraClientDidConnect(LumaraClient& client, bool success) = 0;
    virtual void lumaraClientDidRegisterDeviceResponse(LumaraClient& client, unsigned code) = 0;
    virtual void lumaraClientDidDisconnect(LumaraClient&) {}
    virtual void lumaraClientDidBindUserResponse(LumaraClient&, unsigned) {}
    virtual void lumaraClientDidUnbindUserResponse(LumaraClient&, unsigned) {}
    // Personal, broadcast or attachment messages (an array of objects).
    virtual void lumaraClientDidReceiveSpecifyMessage(LumaraClient&, const nlohmann::json&) {}
    // Every MQTT message: {"topic", "payload"}.
    virtual void lumaraClientDidReceiveMessage(LumaraClient&, const nlohmann::json&) {}
};

class LumaraClient : public MosquittoClientDelegate, public std::enable_shared_from_this<LumaraClient> {
public:
    enum ConnectStatus : std::uint8_t { kDisconnected = 1, kConnecting = 2, kConnected = 3 };

    // Result codes of registration, binding and unbinding besides the
    // server's own ("code" of its acknowledgement; 200 is acceptance).
    static constexpr unsigned kCodeAccepted = 200;
    static constexpr unsigned kCodeNoCode = 0;
    static constexpr unsigned kCodeBadReply = 600;
    static constexpr unsigned kCodeNotSent = 700;
    static constexpr unsigned kCodeTimedOut = 701;

    static constexpr const char* kNoToken = "noToken";
    static constexpr const char* kSdkVersion = "0.3.9";
    static constexpr const char* kWillTopic = "verify";
    static constexpr unsigned kKeepAliveSeconds = 60;
    static constexpr double kPendingTimeoutSeconds = 30;
    static constexpr std::size_t kHistorySize = 100;

    static constexpr const char* kClientUUIDKey = "LumaraClientUUID";
    static constexpr const char* kMsgTimestampKey = "lumaraMsgTimestamp";
    static constexpr const char* kUserSignatureKey = "LumaraUserSignature";
    static constexpr const char* kBroadcastMsgTimestampKey = "LumaraBroadcastMsgTimestamp";
    static constexpr const char* kHistoryMessagesKey = "LumaraHistoryMessages";
    static constexpr const char* kHistoryMessageIndexKey = "LumaraHistoryMessageIndex";

    // nullptr (with a log line) when domain or product key is absent. The
    // connection goes to the configured realtime server.
    static std::shared_ptr<LumaraClient> create(std::weak_ptr<LumaraDelegate> delegate,
                                                std::optional<std::string> clientId,
                                                std::optional<std::string> domain,
                                                std::optional<std::string> productKey,
                                                std::optional<std::string> deviceToken);
    ~LumaraClient() override;
    LumaraClient(const LumaraClient&) = delete;
    LumaraClient& operator=(const LumaraClient&) = delete;

    const std::string& productKey() const { return productKey_; }
    const std::string& clientId() const { return clientId_; }
    const std::string& domain() const { return domain_; }
    const std::string& deviceToken() const { return deviceToken_; }
    std::uint8_t connectStatus() const;
    const std::shared_ptr<MosquittoClient>& mosClient() const { return mosClient_; }
    std::shared_ptr<LumaraReachability> reach() const;

    // --- connection ---
    void setHost(const std::string& host, std::uint16_t port);
    void useLongConnection();
    // Starts connecting when disconnected; returns at once.
    void connect();
    bool disconnect();
    void connectInBackground();
    void initReachable();
    void addNotification();
    void applicationEnterBackground();
    void applicationEnterForeground();
    // Starts a reconnect worker unless one runs or no attempt was made yet.
    void reconnectDelay(bool delay);
    void reconnectInBackground(bool isDelay);
    void syncData();
    bool isReconnecting() const { return isReconnecting_; }
    // Reconnect attempts made by workers so far.
    int reconnectAttempts() const { return reconnectAttempts_; }

    // --- client identifier ---
    std::string getUUID();
    static void setUUID(const std::string& uuid);
    std::string generateClientId() const;
    static std::string newUUID();
    // MD5 of the UTF-8 bytes as 32 upper-case hex digits.
    static std::string md5(const std::string& text);

    // --- messages ---
    bool publishMessage(const nlohmann::json& body, const std::string& path);
    bool registerDeviceWithProductVersion(const std::optional<std::string>& productVersion,
                                          const std::optional<std::string>& xplatform,
                                          const nlohmann::json& info = nullptr);
    bool reportInfo(const nlohmann::json& info);
    bool bindUser(const std::optional<std::string>& user, const std::optional<std::string>& expireTime,
                  const std::optional<std::string>& nonce, const std::optional<std::string>& signature,
                  const nlohmann::json& info = nullptr);
    bool unbindUser(const std::optional<std::string>& user);
    bool sendConnectEvent();
    std::string getMessageTimestamp() const;
    // timestamp null: none.
    void sendSpecifyAck(const nlohmann::json& messages, const nlohmann::json& timestamp);
    bool isRegistering() const { return isRegistering_; }
    bool isBinding() const { return isBinding_; }

    // Stored state (copies).
    nlohmann::json messageTimestamp() const;
    nlohmann::json userSignature() const;
    nlohmann::json broadcastMsgTimestamp() const;
    std::vector<std::string> historyMsgId() const;
    long long msgIndex() const;

    // --- MQTT events (loop thread) ---
    void mosquittoClientDidReceiveConnectionResponse(MosquittoClient&, unsigned code) override;
    void mosquittoClientDidDisconnectReason(MosquittoClient&, unsigned reason) override;
    void mosquittoClientDidReceiveMessage(MosquittoClient&, const MosquittoMessage& message) override;

private:
    LumaraClient() = default;
    void loadStoredState();
    bool hostReachable() const;
    void didRegisterTimeout(sys::CallId timer);
    void didBindTimeout(sys::CallId timer);
    // A one-shot 30 s time-out on the main loop; its id names it.
    sys::CallId startPendingTimer(void (LumaraClient::*onTimeout)(sys::CallId));
    void handleSpecify(const nlohmann::json& messages);
    void handleBroadcast(const nlohmann::json& messages, const std::string& kindWord);
    void rememberMessageIdLocked(const std::string& msgId);
    template <class F>
    void tellDelegate(F&& call);

    std::string productKey_;
    std::string clientId_;
    std::string domain_;
    std::string deviceToken_;
    std::weak_ptr<LumaraDelegate> delegate_;
    std::shared_ptr<MosquittoClient> mosClient_;

    mutable std::recursive_mutex m_;
    std::uint8_t connectStatus_ = kDisconnected;
    std::shared_ptr<LumaraReachability> reach_;
    bool reachInitialised_ = false;
    std::atomic<bool> longConnectionFlag_{false};
    std::atomic<bool> isReconnecting_{false};
    std::atomic<bool> canReconnect_{false};
    std::atomic<bool> isBinding_{false};
    std::atomic<bool> isRegistering_{false};
    std::atomic<int> reconnectAttempts_{0};
    sys::CallId registerTimer_ = 0;
    sys::CallId bindTimer_ = 0;
    nlohmann::json messageTimestamp_ = nlohmann::json::object();
    nlohmann::json broadcastMsgTimestamp_ = nlohmann::json::object();
    nlohmann::json userSignature_ = nlohmann::json::object();
    std::vector<std::string> historyMsgId_;
    long long msgIndex_ = 0;
    std::vector<sys::ObserverToken> observers_;
};
