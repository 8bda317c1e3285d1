/*
 * Wraps one libmosquitto handle: create sets it up, connect opens the socket, and a detached
 * thread repeats mosquitto_loop until it is told to stop or a pass fails. Library callbacks find
 * the client through the user-data pointer and hand the event to the delegate if it still exists.
 * Subscribe and unsubscribe records are cached under the library's message id, where the
 * acknowledgement callbacks look them up. Separate mutexes guard host and port, the socket calls,
 * the loop flags and the cache. The will and credentials travel in the MQTT connect packet, so
 * they are set before connect.
 */
#include "QNPushServer/Mosquitto/MosquittoClient.h"

#include <mosquitto.h>

#include <cstdio>
#include <functional>
#include <thread>

#include "platform/sys/Log.h"

namespace {

// How long one loop pass waits for traffic: the library's default (a
// publish or disconnect from another thread wakes the pass by itself).
constexpr int kLoopPassMillis = -1;

void initLibraryOnce() {
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

// Decodes each sequence to its code point and rejects what UTF-8 forbids: stray or missing
// continuation bytes, overlong forms, surrogates and values above 0x10FFFF. Zero bytes are
// accepted.
bool validUtf8(const unsigned char* s, std::size_t n) {
    std::size_t i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        std::size_t extra;
        std::uint32_t cp;
        if (c < 0x80) { ++i; continue; }
        if ((c & 0xE0) == 0xC0) { extra = 1; cp = c & 0x1F; }
        else if ((c & 0xF0) == 0xE0) { extra = 2; cp = c & 0x0F; }
        else if ((c & 0xF8) == 0xF0) { extra = 3; cp = c & 0x07; }
        else return false;
        if (i + extra >= n) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) return false;
            // Each continuation byte adds six bits: C3 A9 starts with cp 3 and becomes (3 << 6) |
            // 0x29 = 0xE9.
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        // Smallest code point that needs the given number of extra bytes. C0 80 decodes to 0,
        // below 0x80, and so is refused as overlong.
        static constexpr std::uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

MosquittoClient* self(void* userdata) { return static_cast<MosquittoClient*>(userdata); }

}  // namespace

MosquittoMessage::MosquittoMessage(const mosquitto_message& message)
    : messageID(static_cast<std::uint64_t>(message.mid)),
      topic(message.topic ? message.topic : ""),
      qualityOfServiceLevel(static_cast<std::uint64_t>(message.qos)) {
    const auto* bytes = static_cast<const unsigned char*>(message.payload);
    const std::size_t n = message.payloadlen > 0 ? static_cast<std::size_t>(message.payloadlen) : 0;
    // Empty and undecodable payloads stay apart: no bytes give an empty string, invalid UTF-8
    // leaves payload unset.
    if (n == 0) payload = std::string();
    else if (validUtf8(bytes, n)) payload = std::string(reinterpret_cast<const char*>(bytes), n);
}

std::string MosquittoMessage::description() const {
    char head[64];
    std::snprintf(head, sizeof head, "MosquittoMessage <#%llu topic = ", static_cast<unsigned long long>(messageID));
    return head + topic + " payload = " + (payload ? *payload : std::string("(null)")) +
           " qos = " + std::to_string(qualityOfServiceLevel) + ">";
}

std::size_t MosquittoWillMessage::hash() const {
    const std::string bytes(statement.begin(), statement.end());
    return std::hash<std::string>{}(topic) ^ std::hash<std::string>{}(bytes) ^
           static_cast<std::size_t>(qualityOfServiceLevel);
}

std::string MosquittoWillMessage::description() const {
    // The statement's bytes as the platform prints data: hexadecimal in
    // groups of four bytes between angle brackets.
    static const char* hex = "0123456789abcdef";
    // Bytes 01 02 03 04 ff give "<01020304 ff>": the space goes in front of index 4, 8 and so on.
    std::string bytes = "<";
    for (std::size_t i = 0; i < statement.size(); ++i) {
        if (i > 0 && i % 4 == 0) bytes += ' ';
        bytes += hex[statement[i] >> 4];
        bytes += hex[statement[i] & 15];
    }
    bytes += '>';
    return "MosquittoWillMessage <topic = " + topic + " statement = " + bytes +
           " qos = " + std::to_string(qualityOfServiceLevel) + ">";
}

std::shared_ptr<MosquittoClient> MosquittoClient::create(const std::string& identifier, const std::string& host,
                                                         std::uint16_t port, bool cleanSession,
                                                         std::weak_ptr<MosquittoClientDelegate> delegate) {
    if (identifier.empty()) {
        sys::log("%s invalid identifier", "MosquittoClient::create");
        return nullptr;
    }
    initLibraryOnce();
    std::shared_ptr<MosquittoClient> client(new MosquittoClient());
    // The raw pointer comes back as user data in the callbacks. It stays valid during a loop pass
    // because the loop thread holds a shared_ptr to the client, which also keeps the destructor
    // from freeing the handle in mid-pass.
    client->handle_ = mosquitto_new(identifier.c_str(), cleanSession, client.get());
    if (!client->handle_) return client;
    client->identifier_ = identifier;
    client->host_ = host;
    client->port_ = port;
    client->delegate_ = std::move(delegate);
    // Publications come from other threads than the loop: the library then
    // only queues them and wakes the loop.
    mosquitto_threaded_set(client->handle_, true);
    mosquitto_connect_callback_set(client->handle_, &MosquittoClient::onConnect);
    mosquitto_disconnect_callback_set(client->handle_, &MosquittoClient::onDisconnect);
    mosquitto_publish_callback_set(client->handle_, &MosquittoClient::onPublish);
    mosquitto_message_callback_set(client->handle_, &MosquittoClient::onMessage);
    mosquitto_subscribe_callback_set(client->handle_, &MosquittoClient::onSubscribe);
    mosquitto_unsubscribe_callback_set(client->handle_, &MosquittoClient::onUnsubscribe);
    mosquitto_log_callback_set(client->handle_, &MosquittoClient::onLog);
    return client;
}

MosquittoClient::~MosquittoClient() {
    if (handle_) mosquitto_destroy(handle_);
}

std::string MosquittoClient::host() const {
    std::lock_guard lk(settingsMutex_);
    return host_;
}

void MosquittoClient::setHost(const std::string& host) {
    std::lock_guard lk(settingsMutex_);
    host_ = host;
}

std::uint16_t MosquittoClient::port() const {
    std::lock_guard lk(settingsMutex_);
    return port_;
}

void MosquittoClient::setPort(std::uint16_t port) {
    std::lock_guard lk(settingsMutex_);
    port_ = port;
}

void MosquittoClient::setMessageRetryInterval(unsigned seconds) {
    messageRetryInterval_ = seconds;
    if (handle_) mosquitto_message_retry_set(handle_, seconds);
}

bool MosquittoClient::setWill(const MosquittoWillMessage& will) {
    if (!handle_) return false;
    return mosquitto_will_set(handle_, will.topic.c_str(), static_cast<int>(will.statement.size()),
                              will.statement.data(), static_cast<int>(will.qualityOfServiceLevel),
                              true) == MOSQ_ERR_SUCCESS;
}

void MosquittoClient::setUsername(const std::string& username, const std::string& password) {
    if (handle_) mosquitto_username_pw_set(handle_, username.c_str(), password.c_str());
}

bool MosquittoClient::connect() {
    if (!handle_) return false;
    // Host and port are copied before ioMutex_ is taken, since that lock can wait for a whole loop
    // pass; setHost and setPort are not held up meanwhile.
    const std::string h = host();
    const int p = port();
    int rc;
    {
        std::lock_guard io(ioMutex_);
        rc = mosquitto_connect(handle_, h.c_str(), p, static_cast<int>(keepAliveInterval));
    }
    // Success means the library opened the connection from this side; the server's verdict arrives
    // later through onConnect.
    if (rc != MOSQ_ERR_SUCCESS) return false;
    startNetworkEventLoop();
    return true;
}

bool MosquittoClient::reconnect() {
    if (!handle_) return false;
    int rc;
    {
        std::lock_guard io(ioMutex_);
        rc = mosquitto_reconnect(handle_);
    }
    if (rc != MOSQ_ERR_SUCCESS) return false;
    startNetworkEventLoop();
    return true;
}

// Takes no ioMutex_, so it need not wait for the pass in progress. The loop ends later, when
// onDisconnect asks it to.
bool MosquittoClient::disconnect() {
    if (!handle_) return false;
    return mosquitto_disconnect(handle_) == MOSQ_ERR_SUCCESS;
}

// Keeps the client to one loop thread: networkLoopActive_ is set under the lock before the thread
// starts and cleared by runLoop as it leaves.
void MosquittoClient::startNetworkEventLoop() {
    std::lock_guard lk(loopMutex_);
    if (networkLoopActive_) {
        // A loop that was asked to end, or is about to end on an error of
        // the old socket, goes on with the new connection instead.
        if (tearDownNetworkLoop_) tearDownNetworkLoop_ = false;
        restartLoop_ = true;
        return;
    }
    networkLoopActive_ = true;
    tearDownNetworkLoop_ = false;
    restartLoop_ = false;
    // The loop keeps the wrapper alive while it runs.
    std::thread([keep = shared_from_this()] { keep->runLoop(); }).detach();
}

void MosquittoClient::stopNetworkEventLoop() {
    std::lock_guard lk(loopMutex_);
    // Only a request, which runLoop reads between passes. Without a loop nothing is set, so no
    // stale request is left for a later one.
    if (networkLoopActive_) tearDownNetworkLoop_ = true;
}

bool MosquittoClient::isNetworkLoopActive() const {
    std::lock_guard lk(loopMutex_);
    return networkLoopActive_;
}

// Thread body: each turn handles a stop request, then runs one pass. All three flags are reset
// under one lock on leaving, so a start that follows finds no active loop and creates a new
// thread.
void MosquittoClient::runLoop() {
    for (;;) {
        {
            std::lock_guard lk(loopMutex_);
            if (tearDownNetworkLoop_) {
                tearDownNetworkLoop_ = false;
                networkLoopActive_ = false;
                restartLoop_ = false;
                return;
            }
            // Cleared before the pass, so finding it set afterwards means startNetworkEventLoop
            // was called since.
            restartLoop_ = false;
        }
        int rc;
        {
            // loopMutex_ must be free during the pass: onDisconnect can run inside it and calls
            // stopNetworkEventLoop, which locks that non-recursive mutex.
            std::lock_guard io(ioMutex_);
            rc = mosquitto_loop(handle_, kLoopPassMillis, 1);
        }
        if (rc == MOSQ_ERR_SUCCESS) continue;
        std::lock_guard lk(loopMutex_);
        // Suppose a pass fails and another thread reconnects before this lock is taken:
        // restartLoop_ is then true, and the loop goes on with the new socket. A stop request made
        // after the reconnect still wins.
        if (restartLoop_ && !tearDownNetworkLoop_) continue;
        tearDownNetworkLoop_ = false;
        networkLoopActive_ = false;
        restartLoop_ = false;
        return;
    }
}

bool MosquittoClient::publish(const MosquittoMessage& message) {
    if (!handle_) return false;
    // An absent payload is sent as zero bytes. Together with the retain flag, that asks an MQTT
    // server to drop the message it keeps for the topic.
    const std::string text = message.payload.value_or(std::string());
    return mosquitto_publish(handle_, nullptr, message.topic.c_str(), static_cast<int>(text.size()), text.data(),
                             static_cast<int>(message.qualityOfServiceLevel), true) == MOSQ_ERR_SUCCESS;
}

// On failure the message is unchanged, nothing is cached and error, if given, receives the
// library's code; a missing handle reports MOSQ_ERR_INVAL. On success error is not touched, so
// callers go by the return value.
bool MosquittoClient::subscribe(MosquittoMessage& message, std::optional<sys::Error>* error) {
    int mid = 0;
    const int rc = handle_ ? mosquitto_subscribe(handle_, &mid, message.topic.c_str(),
                                                 static_cast<int>(message.qualityOfServiceLevel))
                           : MOSQ_ERR_INVAL;
    if (rc != MOSQ_ERR_SUCCESS) {
        if (error) *error = errorWithMosquittoErrorCode(rc);
        return false;
    }
    message.messageID = static_cast<std::uint64_t>(mid);
    cache(message);
    return true;
}

bool MosquittoClient::unsubscribe(MosquittoMessage& message, std::optional<sys::Error>* error) {
    int mid = 0;
    const int rc = handle_ ? mosquitto_unsubscribe(handle_, &mid, message.topic.c_str()) : MOSQ_ERR_INVAL;
    if (rc != MOSQ_ERR_SUCCESS) {
        if (error) *error = errorWithMosquittoErrorCode(rc);
        return false;
    }
    message.messageID = static_cast<std::uint64_t>(mid);
    cache(message);
    return true;
}

sys::Error MosquittoClient::errorWithMosquittoErrorCode(int code) { return sys::Error{kErrorDomain, code, {}}; }

void MosquittoClient::cache(const MosquittoMessage& message) {
    std::lock_guard lk(cacheMutex_);
    // Records whose acknowledgement never comes would pile up, so at 1024 the one with the
    // smallest id, first in the ordered map, is dropped.
    if (messageCache_.size() >= kMessageCacheLimit) messageCache_.erase(messageCache_.begin());
    messageCache_[message.messageID] = message;
}

// Moves the record out and erases it, so one acknowledgement uses it up and a repeated id finds
// nothing.
std::optional<MosquittoMessage> MosquittoClient::takeCached(std::uint64_t id) {
    std::lock_guard lk(cacheMutex_);
    auto it = messageCache_.find(id);
    if (it == messageCache_.end()) return std::nullopt;
    MosquittoMessage m = std::move(it->second);
    messageCache_.erase(it);
    return m;
}

void MosquittoClient::onConnect(mosquitto*, void* userdata, int rc) {
    // delegate() returns a strong reference that d holds during the call, so the delegate cannot
    // be destroyed in the middle of it; an expired one means no call.
    if (auto d = self(userdata)->delegate()) d->mosquittoClientDidReceiveConnectionResponse(*self(userdata), static_cast<unsigned>(rc));
}

void MosquittoClient::onDisconnect(mosquitto*, void* userdata, int rc) {
    if (auto d = self(userdata)->delegate()) d->mosquittoClientDidDisconnectReason(*self(userdata), static_cast<unsigned>(rc));
    // When this runs inside a pass, the thread leaves only after the pass returns and runLoop sees
    // the request, unless startNetworkEventLoop withdraws it first.
    self(userdata)->stopNetworkEventLoop();
}

void MosquittoClient::onPublish(mosquitto*, void* userdata, int mid) {
    auto* client = self(userdata);
    MosquittoMessage m = client->takeCached(static_cast<std::uint64_t>(mid))
                             .value_or(MosquittoMessage(static_cast<std::uint64_t>(mid)));
    if (auto d = client->delegate()) d->mosquittoClientDidPublishMessage(*client, m);
}

void MosquittoClient::onMessage(mosquitto*, void* userdata, const mosquitto_message* message) {
    if (!message) return;
    if (auto d = self(userdata)->delegate()) d->mosquittoClientDidReceiveMessage(*self(userdata), MosquittoMessage(*message));
}

void MosquittoClient::onSubscribe(mosquitto*, void* userdata, int mid, int count, const int* granted) {
    auto* client = self(userdata);
    MosquittoMessage m = client->takeCached(static_cast<std::uint64_t>(mid))
                             .value_or(MosquittoMessage(static_cast<std::uint64_t>(mid)));
    // Copies count levels out of the library's array; a null array or a count of 0 leaves
    // grantedQoS as the record had it.
    if (granted && count > 0) m.grantedQoS.assign(granted, granted + count);
    if (auto d = client->delegate()) d->mosquittoClientDidSubscribe(*client, m);
}

void MosquittoClient::onUnsubscribe(mosquitto*, void* userdata, int mid) {
    auto* client = self(userdata);
    // Without a cached record, for instance one dropped at the cache limit, the delegate still
    // hears of the acknowledgement, but with the id alone and an empty topic.
    MosquittoMessage m = client->takeCached(static_cast<std::uint64_t>(mid))
                             .value_or(MosquittoMessage(static_cast<std::uint64_t>(mid)));
    if (auto d = client->delegate()) d->mosquittoClientDidUnsubscribe(*client, m);
}

void MosquittoClient::onLog(mosquitto*, void*, int, const char*) {}
