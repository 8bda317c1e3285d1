/*
 * Runs one device's MQTT session with a push server and keeps what must survive between launches.
 * create() prepares the client and loads the stored state; connect() then opens the session on a
 * worker thread and sets up the watchers whose events feed a single reconnect worker. Outgoing
 * requests go through publishMessage(), which needs the connected state that an accepting
 * connection response sets. Replies arrive in mosquittoClientDidReceiveMessage(), which settles
 * pending requests, updates timestamps, signatures and history, and tells the delegate. The status
 * and the stored maps are guarded by m_.
 */
#include "QNPushServer/LumaraClient.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <limits>
#include <map>

#include "QNPushServer/LumaraHostRequest.h"
#include "QNPushServer/LumaraReachability.h"
#include "QNPushServer/QNPushConfig.h"
#include "kit/MD5Encrypt.h"
#include "platform/sys/Bundle.h"
#include "platform/sys/DispatchQueue.h"
#include "platform/sys/Device.h"
#include "platform/sys/JsonField.h"
#include "platform/sys/JsonFormat.h"
#include "platform/sys/Log.h"
#include "platform/sys/Random.h"
#include "platform/sys/UserDefaults.h"
#include "platform/ui/Application.h"

namespace {

// One lock for the stored state of every client: they share the keys.
std::mutex& classLock() {
    // A function-local static is built on first use, and the language makes that first use
    // thread-safe.
    static std::mutex m;
    return m;
}

// The back-off step stops growing here, so the fixed part of a wait peaks at 40 * 6 = 240 seconds.
constexpr int kMaxBackoffStep = 40;
// Steps 1 to 3 wait and try whatever reachability says; from step 4 on, an unreachable host ends
// the worker.
constexpr int kUnreachableGiveUpStep = 4;
constexpr unsigned kBackoffUnitSeconds = 6;

// A JSON value read as a floating-point number, as the platform reads a
// number or a numeric text (anything else is 0).
double doubleValue(const nlohmann::json& v) {
    if (v.is_number()) return v.get<double>();
    // strtod reads the longest numeric prefix, so "12abc" gives 12 and a text with no leading
    // number gives 0.
    if (v.is_string()) return std::strtod(v.get<std::string>().c_str(), nullptr);
    if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
    return 0;
}

// A body's "code" as an unsigned number, or nullopt when there is none. A
// number reads as the platform reads it (2.5 is 2, true is 1), a text only
// when it is a decimal integer; a code an unsigned cannot hold (1e300, -1)
// or a text that is no number is a bad reply, never a success.
std::optional<unsigned> codeOf(const nlohmann::json& body) {
    const auto* c = sys::field(body, "code");
    // A missing code stays distinct from a bad one: callers turn nullopt into kCodeNoCode, while
    // an unreadable code becomes kCodeBadReply.
    if (!c) return std::nullopt;
    const auto value = c->is_string() ? sys::integerOrTextValue(*c) : sys::looseIntegerValue(*c);
    // The range is checked before the cast, because -1 would otherwise wrap to the largest
    // unsigned value and look like a server code.
    if (!value || *value < 0 || *value > std::numeric_limits<unsigned>::max()) return LumaraClient::kCodeBadReply;
    return static_cast<unsigned>(*value);
}

std::string textOf(const nlohmann::json& v) { return v.is_string() ? v.get<std::string>() : sys::describe(v); }

// Empty pieces are kept: "a;;b" gives "a", "" and "b", and an empty text gives one empty piece.
// For the last piece pos is npos, and substr cuts the oversized count at the end of the text.
std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        const auto pos = s.find(sep, start);
        out.push_back(s.substr(start, pos - start));
        if (pos == std::string::npos) return out;
        start = pos + 1;
    }
}

// Every occurrence of what removed from s.
std::string removeAll(std::string s, const std::string& what) {
    // find() matches an empty text at every position and erasing nothing makes no progress, so the
    // loop below would never end.
    if (what.empty()) return s;
    // The search resumes at the erased position and does not look back, so a match formed across
    // the cut stays: removing "ab" from "aabb" leaves "ab".
    for (auto pos = s.find(what); pos != std::string::npos; pos = s.find(what, pos)) s.erase(pos, what.size());
    return s;
}

// A message object the protocol can work with: an object with a "msgId"
// and a "user".
bool usableMessage(const nlohmann::json& m) {
    return m.is_object() && m.contains("msgId") && !m["msgId"].is_null() && m.contains("user") &&
           !m["user"].is_null();
}

}  // namespace

std::shared_ptr<LumaraClient> LumaraClient::create(std::weak_ptr<LumaraDelegate> delegate,
                                                   std::optional<std::string> clientId,
                                                   std::optional<std::string> domain,
                                                   std::optional<std::string> productKey,
                                                   std::optional<std::string> deviceToken) {
    if (!domain || !productKey) {
        sys::log("%s invalid params", "LumaraClient::create");
        return nullptr;
    }
    // The constructor is private, so make_shared cannot be used. The shared_ptr must exist before
    // the connection object is made, since that receives a weak_ptr to this client as its
    // delegate.
    std::shared_ptr<LumaraClient> client(new LumaraClient());
    client->productKey_ = *productKey;
    client->domain_ = *domain;
    client->deviceToken_ = deviceToken ? *deviceToken : std::string(kNoToken);
    client->delegate_ = std::move(delegate);
    // deviceToken_ has to be set by now, because getUUID() may derive a new identifier from it.
    client->clientId_ = clientId ? *clientId : client->getUUID();

    client->mosClient_ = MosquittoClient::create(client->clientId_, QNPushConfig::realtimeHost(),
                                                 QNPushConfig::realtimePort(), true,
                                                 std::weak_ptr<MosquittoClientDelegate>(client));
    // A client without a connection object is still returned; the methods that need mosClient_
    // test it for null themselves.
    if (client->mosClient_) {
        client->mosClient_->keepAliveInterval = kKeepAliveSeconds;
        const nlohmann::json will = {{"key", QNPushConfig::clientKey()}, {"platform", 6001}};
        const std::string statement = will.dump();
        // The will has to be in place before connecting: MQTT carries it in the connect packet,
        // and the broker publishes it if the session ends without a proper disconnect.
        client->mosClient_->setWill(
            MosquittoWillMessage{kWillTopic, std::vector<std::uint8_t>(statement.begin(), statement.end()), 1});
    }
    client->loadStoredState();
    return client;
}

LumaraClient::~LumaraClient() {
    // The observers and reachability blocks hold only weak references, so they never delay this
    // destructor; unregistering here stops them from piling up in the shared centre.
    for (auto token : observers_) sys::NotificationCenter::shared().removeObserver(token);
    if (reach_) reach_->stopNotifier();
}

void LumaraClient::loadStoredState() {
    auto& defaults = sys::UserDefaults::standard();
    std::lock_guard lk(m_);
    auto dict = [&](const char* key) {
        // Anything that is not an object is replaced by an empty one, because later code looks up,
        // inserts and erases by key.
        auto v = defaults.dictionaryForKey(key);
        return v.is_object() ? v : nlohmann::json::object();
    };
    messageTimestamp_ = dict(kMsgTimestampKey);
    broadcastMsgTimestamp_ = dict(kBroadcastMsgTimestampKey);
    userSignature_ = dict(kUserSignatureKey);
    historyMsgId_.clear();
    for (const auto& id : defaults.arrayForKey(kHistoryMessagesKey))
        if (id.is_string()) historyMsgId_.push_back(id.get<std::string>());
    msgIndex_ = defaults.integerForKey(kHistoryMessageIndexKey);
    // rememberMessageIdLocked() uses the index as a subscript without checking it, so a stored
    // value outside 0 to 99 restarts at 0.
    if (msgIndex_ < 0 || msgIndex_ >= static_cast<long long>(kHistorySize)) msgIndex_ = 0;
}

std::uint8_t LumaraClient::connectStatus() const {
    std::lock_guard lk(m_);
    return connectStatus_;
}

// Returns a shared_ptr copied under the lock, so the watcher stays alive for the caller after the
// lock is released.
std::shared_ptr<LumaraReachability> LumaraClient::reach() const {
    std::lock_guard lk(m_);
    return reach_;
}

bool LumaraClient::hostReachable() const {
    auto r = reach();
    return r && r->isReachable();
}

template <class F>
void LumaraClient::tellDelegate(F&& call) {
    // The posted call holds the client strongly, so the reference passed to the delegate is valid
    // when it runs. The delegate is looked up only then, and the call is dropped if it is gone.
    // shared_from_this() needs an owning shared_ptr, so this cannot be used during construction or
    // destruction.
    sys::MainLoop::shared().post([self = shared_from_this(), call = std::forward<F>(call)]() mutable {
        if (auto d = self->delegate_.lock()) call(*d, *self);
    });
}

// ---------------------------------------------------------------- identifier

std::string LumaraClient::getUUID() {
    // A stored identifier wins over a derived one, so the client keeps its identity between
    // launches, even if it later gets a different device token.
    if (auto stored = sys::UserDefaults::standard().stringForKey(kClientUUIDKey); stored && !stored->empty())
        return *stored;
    const std::string id = generateClientId();
    setUUID(id);
    return id;
}

void LumaraClient::setUUID(const std::string& uuid) {
    auto& defaults = sys::UserDefaults::standard();
    defaults.setObject(uuid, kClientUUIDKey);
    defaults.synchronize();
}

std::string LumaraClient::generateClientId() const {
    // Without a token there is nothing stable to hash, so the identifier is random. With one, the
    // same app identifier and token give the same result each time.
    if (deviceToken_ == kNoToken) return newUUID();
    return md5(sys::Bundle::main().identifier() + deviceToken_);
}

std::string LumaraClient::newUUID() { return sys::newUUID(); }

std::string LumaraClient::md5(const std::string& text) {
    std::string hex = MD5Encrypt::encrypt(text);
    // The parameter is unsigned char because toupper is undefined for negative values other than
    // EOF.
    std::transform(hex.begin(), hex.end(), hex.begin(), [](unsigned char c) { return std::toupper(c); });
    return hex;
}

// ---------------------------------------------------------------- connection

void LumaraClient::setHost(const std::string& host, std::uint16_t port) {
    if (!mosClient_) return;
    mosClient_->setHost(host);
    mosClient_->setPort(port);
}

void LumaraClient::useLongConnection() { longConnectionFlag_ = true; }

void LumaraClient::connect() {
    // Does nothing while connecting or connected, or when there is no connection object.
    if (connectStatus() != kDisconnected || !mosClient_) return;
    // The look-up blocks (resolver, then the name service): off the caller's thread.
    sys::detachThread([self = shared_from_this()] {
        const std::string serverHost = QNPushConfig::realtimeHost();
        // Only the configured host name is replaced by a looked-up address. A host chosen through
        // setHost() is kept, and so is an address put in by an earlier connect().
        if (self->mosClient_->host() == serverHost)
            self->mosClient_->setHost(LumaraHostRequest::getIPByHost(serverHost));
        // The order matters: connectInBackground() sets canReconnect_, without which reconnect
        // requests from the watchers set up next would be ignored. initReachable() also reads the
        // host that was just put in place.
        self->connectInBackground();
        self->initReachable();
    });
}

void LumaraClient::connectInBackground() {
    {
        std::lock_guard lk(m_);
        connectStatus_ = kConnecting;
    }
    const bool accepted = mosClient_ && mosClient_->connect();
    // Opens the gate in reconnectDelay() whether or not the attempt was accepted, since the
    // failure path below relies on it.
    canReconnect_ = true;
    // Acceptance only means that the attempt is under way. The server's answer arrives in
    // mosquittoClientDidReceiveConnectionResponse(), which sets the final status.
    if (accepted) return;
    {
        std::lock_guard lk(m_);
        connectStatus_ = kDisconnected;
    }
    // An attempt that fails at once is retried even without useLongConnection(); that flag matters
    // only for refusals and later disconnects.
    reconnectDelay(true);
    tellDelegate([](LumaraDelegate& d, LumaraClient& c) { d.lumaraClientDidConnect(c, false); });
}

bool LumaraClient::disconnect() {
    // The library is never called with the client's lock held: its loop
    // thread takes that lock inside the library's callbacks.
    if (connectStatus() != kConnected) return true;
    if (!mosClient_ || !mosClient_->disconnect()) return false;
    std::lock_guard lk(m_);
    connectStatus_ = kDisconnected;
    return true;
}

void LumaraClient::initReachable() {
    std::shared_ptr<LumaraReachability> r;
    {
        std::lock_guard lk(m_);
        // Set-up happens once per client, so repeated connect() calls add no second watcher and no
        // duplicate observers. The flag is tested and set under one lock, so two workers cannot
        // both pass.
        if (reachInitialised_ || !mosClient_) return;
        reachInitialised_ = true;
        r = LumaraReachability::reachabilityWithHostname(mosClient_->host());
        reach_ = r;
    }
    if (r) {
        // The client owns the watcher and the watcher owns these blocks, so a strong capture would
        // form a cycle and neither would be freed.
        std::weak_ptr<LumaraClient> weak = shared_from_this();
        r->reachableBlock = [weak](LumaraReachability&) {
            if (auto self = weak.lock()) {
                // The old session is closed first, then a worker reconnects without an initial
                // wait. The close does nothing if no session is established.
                self->disconnect();
                self->reconnectDelay(false);
            }
        };
        r->unreachableBlock = [weak](LumaraReachability&) {
            if (auto self = weak.lock()) self->disconnect();
        };
        // Started only after both blocks are set, so that the first change finds them.
        r->startNotifier();
    }
    addNotification();
}

void LumaraClient::addNotification() {
    std::weak_ptr<LumaraClient> weak = shared_from_this();
    auto& center = sys::NotificationCenter::shared();
    auto background = center.addObserver(ui::kApplicationDidEnterBackgroundNotification, [weak](const sys::Notification&) {
        if (auto self = weak.lock()) self->applicationEnterBackground();
    });
    auto foreground = center.addObserver(ui::kApplicationWillEnterForegroundNotification, [weak](const sys::Notification&) {
        if (auto self = weak.lock()) self->applicationEnterForeground();
    });
    // The tokens are kept so that the destructor can unregister both observers.
    std::lock_guard lk(m_);
    observers_.push_back(background);
    observers_.push_back(foreground);
}

// The system may end a background app without notice, so the in-memory state is saved now.
void LumaraClient::applicationEnterBackground() { syncData(); }

void LumaraClient::applicationEnterForeground() {
    if (connectStatus() == kDisconnected && hostReachable()) reconnectDelay(false);
}

void LumaraClient::reconnectDelay(bool delay) {
    // Until connectInBackground() has made a first attempt, there is no session to reconnect and
    // the request is dropped.
    if (!canReconnect_) return;
    bool expected = false;
    // The exchange lets one caller through. A request made while a worker runs is dropped together
    // with its delay choice, and the running worker keeps its own schedule.
    if (!isReconnecting_.compare_exchange_strong(expected, true)) return;
    // The worker keeps the client alive while it runs.
    sys::detachThread([self = shared_from_this(), delay] { self->reconnectInBackground(delay); });
}

void LumaraClient::reconnectInBackground(bool isDelay) {
    // reconnectDelay() has already set this; setting it again covers a direct call.
    isReconnecting_ = true;
    auto attempt = [this] {
        ++reconnectAttempts_;
        return mosClient_ && mosClient_->reconnect();
    };
    // Without a delay the first attempt comes at once, and the back-off starts only if it is not
    // accepted. With a delay, the first wait comes before any attempt.
    bool done = !isDelay && attempt();
    for (int i = 0; !done;) {
        if (i < kMaxBackoffStep) ++i;
        // Giving up here keeps a thread from looping while the network is gone. Once the host can
        // be reached again, reachableBlock asks for a new worker.
        if (i >= kUnreachableGiveUpStep && !hostReachable()) break;
        // The wait is the fixed part plus a random part bounded by it. For i = 3 the fixed part is
        // 18 seconds; the random part keeps many devices from returning at the same moment after
        // an outage.
        const std::uint32_t unit = kBackoffUnitSeconds * static_cast<std::uint32_t>(i);
        sys::sleepFor(sys::seconds(static_cast<double>(sys::randomUniform(unit) + unit)));
        // The session may have come up by another path during the sleep, and a further attempt
        // would disturb it.
        if (connectStatus() == kConnected) break;
        // An accepted attempt ends the worker; whether the server lets the client in is learned
        // from the connection response.
        done = attempt();
    }
    isReconnecting_ = false;
}

void LumaraClient::mosquittoClientDidReceiveConnectionResponse(MosquittoClient&, unsigned code) {
    // Zero is MQTT's code for an accepted connection; any other value is a refusal.
    if (code == 0) {
        {
            std::lock_guard lk(m_);
            // The status must be set before sendConnectEvent(), because publishMessage() refuses
            // to send unless the client is connected.
            connectStatus_ = kConnected;
        }
        sendConnectEvent();
        tellDelegate([](LumaraDelegate& d, LumaraClient& c) { d.lumaraClientDidConnect(c, true); });
        return;
    }
    {
        std::lock_guard lk(m_);
        connectStatus_ = kDisconnected;
    }
    if (longConnectionFlag_) reconnectDelay(true);
    tellDelegate([](LumaraDelegate& d, LumaraClient& c) { d.lumaraClientDidConnect(c, false); });
}

void LumaraClient::mosquittoClientDidDisconnectReason(MosquittoClient&, unsigned reason) {
    {
        std::lock_guard lk(m_);
        connectStatus_ = kDisconnected;
    }
    // The library reports reason 0 for a disconnect the client asked for, which must not trigger a
    // reconnect. An unreachable host is left to reachableBlock.
    if (reason != 0 && longConnectionFlag_ && hostReachable()) reconnectDelay(false);
    tellDelegate([](LumaraDelegate& d, LumaraClient& c) { d.lumaraClientDidDisconnect(c); });
}

void LumaraClient::syncData() {
    nlohmann::json timestamps, signatures, broadcast, history;
    long long index;
    {
        // All five values are copied under one lock so that they match each other, above all the
        // history and the index of its next slot. m_ is released before the slower writes to the
        // defaults.
        std::lock_guard lk(m_);
        timestamps = messageTimestamp_;
        signatures = userSignature_;
        broadcast = broadcastMsgTimestamp_;
        history = historyMsgId_;
        index = msgIndex_;
    }
    std::lock_guard cls(classLock());
    auto& defaults = sys::UserDefaults::standard();
    defaults.setObject(timestamps, kMsgTimestampKey);
    defaults.setObject(signatures, kUserSignatureKey);
    defaults.setObject(broadcast, kBroadcastMsgTimestampKey);
    defaults.setObject(history, kHistoryMessagesKey);
    defaults.setInteger(index, kHistoryMessageIndexKey);
    defaults.synchronize();
}

nlohmann::json LumaraClient::messageTimestamp() const {
    std::lock_guard lk(m_);
    return messageTimestamp_;
}

nlohmann::json LumaraClient::userSignature() const {
    std::lock_guard lk(m_);
    return userSignature_;
}

nlohmann::json LumaraClient::broadcastMsgTimestamp() const {
    std::lock_guard lk(m_);
    return broadcastMsgTimestamp_;
}

std::vector<std::string> LumaraClient::historyMsgId() const {
    std::lock_guard lk(m_);
    return historyMsgId_;
}

long long LumaraClient::msgIndex() const {
    std::lock_guard lk(m_);
    return msgIndex_;
}

// ---------------------------------------------------------------- messages

bool LumaraClient::publishMessage(const nlohmann::json& body, const std::string& path) {
    // Nothing is queued for later: a request made while not connected fails at once, and the
    // caller has to repeat it.
    if (!body.is_object() || connectStatus() != kConnected || !mosClient_) return false;
    // The replace handler substitutes invalid UTF-8; the default handler would throw, and
    // caller-supplied texts end up in these bodies.
    const std::string text = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // With the domain "d1" and the path "/ack" the topic is "d1/ack".
    return mosClient_->publish(MosquittoMessage(domain_ + path, text, 1));
}

bool LumaraClient::registerDeviceWithProductVersion(const std::optional<std::string>& productVersion,
                                                    const std::optional<std::string>& xplatform,
                                                    const nlohmann::json& info) {
    if (!productVersion || !xplatform) return false;
    bool idle = false;
    // True here means that a registration is already pending; the values of this call are not
    // sent. The flag is released by the acknowledgement, by the time-out or by a failed publish.
    if (!isRegistering_.compare_exchange_strong(idle, true)) return true;
    {
        std::lock_guard lk(m_);
        // An acknowledgement clears the flag but leaves its timer running, so the leftover timer
        // is cancelled before a new request begins.
        if (registerTimer_) sys::MainLoop::shared().cancelCall(registerTimer_);
        registerTimer_ = 0;
    }
    const auto& device = sys::Device::current();
    nlohmann::json body = {{"deviceId", clientId_},          {"deviceToken", deviceToken_},
                           {"productVersion", *productVersion}, {"sdkVersion", kSdkVersion},
                           {"productKey", productKey_},      {"osVersion", device.systemVersion},
                           {"deviceModel", device.model},     {"xplatform", *xplatform}};
    // These entries are written last, so a caller's key replaces a standard field of the same
    // name.
    if (info.is_object())
        for (auto it = info.begin(); it != info.end(); ++it) body[it.key()] = it.value();
    if (publishMessage(body, "/register")) {
        std::lock_guard lk(m_);
        // The lock is held from starting the timer until its id is stored, so the time-out handler
        // cannot compare against an old id.
        registerTimer_ = startPendingTimer(&LumaraClient::didRegisterTimeout);
        return true;
    }
    // The flag is released so that a later call can try again. The delegate hears kCodeNotSent in
    // addition to the false result, unlike the missing-argument case above, which only returns
    // false.
    isRegistering_ = false;
    tellDelegate([](LumaraDelegate& d, LumaraClient& c) { d.lumaraClientDidRegisterDeviceResponse(c, kCodeNotSent); });
    return false;
}

sys::CallId LumaraClient::startPendingTimer(void (LumaraClient::*onTimeout)(sys::CallId)) {
    std::weak_ptr<LumaraClient> weak = shared_from_this();
    // The callback needs its own id, but the id exists only once postAfter() returns. Both sides
    // share this box, which is filled right after the call.
    auto id = std::make_shared<sys::CallId>(0);
    *id = sys::MainLoop::shared().postAfter(sys::seconds(kPendingTimeoutSeconds), [weak, id, onTimeout] {
        if (auto self = weak.lock()) ((*self).*onTimeout)(*id);
    });
    return *id;
}

void LumaraClient::didRegisterTimeout(sys::CallId timer) {
    std::lock_guard lk(m_);
    // A different id means that a newer request has replaced this timer, and the newer request
    // must not be timed out early.
    if (timer != registerTimer_) return;
    registerTimer_ = 0;
    bool pending = true;
    // The acknowledgement handler makes the same exchange, so just one of the two ends the request
    // and reports its result.
    if (!isRegistering_.compare_exchange_strong(pending, false)) return;
    tellDelegate([](LumaraDelegate& d, LumaraClient& c) { d.lumaraClientDidRegisterDeviceResponse(c, kCodeTimedOut); });
}

bool LumaraClient::reportInfo(const nlohmann::json& info) {
    if (!info.is_object()) return false;
    nlohmann::json body = info;
    // Set after copying the caller's object, so a "deviceId" in it cannot replace the real one.
    body["deviceId"] = clientId_;
    return publishMessage(body, "/reportInfo");
}

bool LumaraClient::bindUser(const std::optional<std::string>& user, const std::optional<std::string>& expireTime,
                            const std::optional<std::string>& nonce, const std::optional<std::string>& signature,
                            const nlohmann::json& info) {
    if (!user || !expireTime || !nonce || !signature) return false;
    bool idle = false;
    // One binding may be pending per client, whichever user it is for. A second call returns true
    // without sending its values.
    if (!isBinding_.compare_exchange_strong(idle, true)) return true;
    nlohmann::json timestamp;
    {
        std::lock_guard lk(m_);
        if (bindTimer_) sys::MainLoop::shared().cancelCall(bindTimer_);
        bindTimer_ = 0;
        // A user with no stored timestamp starts at "0". Without this, the subscript below would
        // insert a null and send it.
        if (!messageTimestamp_.contains(*user)) messageTimestamp_[*user] = "0";
        timestamp = messageTimestamp_[*user];
    }
    nlohmann::json body = {{"deviceId", clientId_},   {"user", *user},
                           {"productKey", productKey_}, {"deviceToken", deviceToken_},
                           {"timestamp", timestamp},   {"expire_time", *expireTime},
                           {"nonce", *nonce},          {"signature", *signature}};
    if (info.is_object())
        for (auto it = info.begin(); it != info.end(); ++it) body[it.key()] = it.value();
    if (publishMessage(body, "/reg_bind")) {
        std::lock_guard lk(m_);
        // The signature is recorded in memory once the request is out; the "/bindack" branch saves
        // it when the server accepts.
        userSignature_[*user] = *signature;
        bindTimer_ = startPendingTimer(&LumaraClient::didBindTimeout);
        return true;
    }
    isBinding_ = false;
    tellDelegate([](LumaraDelegate& d, LumaraClient& c) { d.lumaraClientDidBindUserResponse(c, kCodeNotSent); });
    return false;
}

void LumaraClient::didBindTimeout(sys::CallId timer) {
    std::lock_guard lk(m_);
    if (timer != bindTimer_) return;
    bindTimer_ = 0;
    bool pending = true;
    if (!isBinding_.compare_exchange_strong(pending, false)) return;
    tellDelegate([](LumaraDelegate& d, LumaraClient& c) { d.lumaraClientDidBindUserResponse(c, kCodeTimedOut); });
}

bool LumaraClient::unbindUser(const std::optional<std::string>& user) {
    if (!user) return false;
    const nlohmann::json body = {{"deviceId", clientId_}, {"user", *user}, {"deviceToken", deviceToken_}};
    {
        std::lock_guard lk(m_);
        // The signature is blanked at once, but the user's entries stay until "/cancel_bindack"
        // removes them. Until then the connect event still lists the user, with the blanked
        // signature.
        userSignature_[*user] = "";
    }
    const bool sent = publishMessage(body, "/cancel_bind");
    // Saved even when the message could not be sent, so the blanked signature survives a restart.
    syncData();
    return sent;
}

std::string LumaraClient::getMessageTimestamp() const {
    std::lock_guard lk(m_);
    std::string users;
    // Builds one "domain:user:timestamp:signature" entry per user, joined by ';'. The
    // "reconnect2_ack" branch takes entries apart the same way and expects the user in the second
    // field, so the two must change together.
    for (auto it = messageTimestamp_.begin(); it != messageTimestamp_.end(); ++it) {
        if (!users.empty()) users += ';';
        // This method is const, and subscripting a const JSON object with a missing key is
        // undefined, so the key is tested first.
        const nlohmann::json* signature = userSignature_.contains(it.key()) ? &userSignature_[it.key()] : nullptr;
        users += domain_ + ":" + it.key() + ":" + sys::describe(it.value()) + ":" + sys::describe(signature);
    }
    return users;
}

bool LumaraClient::sendConnectEvent() {
    nlohmann::json body = {{"deviceId", clientId_}, {"users", getMessageTimestamp()}};
    {
        std::lock_guard lk(m_);
        // A kind is included only if a timestamp is stored for it; handleBroadcast() writes them
        // under these same two names.
        for (const char* kind : {"attachment", "broadcast"})
            if (broadcastMsgTimestamp_.contains(kind))
                body[kind] = domain_ + ":" + sys::describe(broadcastMsgTimestamp_[kind]);
    }
    return publishMessage(body, "/reconnect2");
}

void LumaraClient::sendSpecifyAck(const nlohmann::json& messages, const nlohmann::json& timestamp) {
    if (!messages.is_array()) return;
    struct Group {
        std::string msgIds, types;
        bool first = true;
    };
    // One "/ack" goes out per user, however the users are mixed in the batch, and each carries the
    // same timestamp if there is one.
    std::map<std::string, Group> groups;
    for (const auto& m : messages) {
        if (!usableMessage(m)) continue;
        auto& g = groups[textOf(m["user"])];
        // A flag is used rather than a test for empty text, because the first type may itself be
        // empty and still needs its separator.
        if (!g.first) {
            g.msgIds += ';';
            g.types += ';';
        }
        g.first = false;
        g.msgIds += textOf(m["msgId"]);
        // A message without a type leaves an empty slot, so both lists keep the same positions:
        // ids "1;2" with a type only on the second give ";b".
        if (m.contains("type")) g.types += textOf(m["type"]);
    }
    for (const auto& [user, g] : groups) {
        nlohmann::json body = {{"user", user}, {"msgIds", g.msgIds}, {"types", g.types}};
        if (!timestamp.is_null()) body["timestamp"] = timestamp;
        publishMessage(body, "/ack");
    }
}

// The caller must hold m_. The list grows to 100 ids and then works as a ring: with 100 stored and
// index 0, the next id replaces slot 0, the oldest, and the index becomes 1. After slot 99 it
// returns to 0.
void LumaraClient::rememberMessageIdLocked(const std::string& msgId) {
    if (historyMsgId_.size() < kHistorySize) {
        historyMsgId_.push_back(msgId);
        return;
    }
    historyMsgId_[static_cast<std::size_t>(msgIndex_)] = msgId;
    msgIndex_ = (msgIndex_ + 1) % static_cast<long long>(kHistorySize);
}

void LumaraClient::handleSpecify(const nlohmann::json& messages) {
    if (!messages.is_array()) return;
    nlohmann::json fresh = nlohmann::json::array();
    nlohmann::json usable = nlohmann::json::array();
    nlohmann::json ackTimestamp;
    {
        std::lock_guard lk(m_);
        for (const auto& m : messages) {
            if (!usableMessage(m)) continue;
            // Repeated messages count as usable too, so they are acknowledged again although the
            // delegate does not get them a second time.
            usable.push_back(m);
            const std::string id = textOf(m["msgId"]);
            if (std::find(historyMsgId_.begin(), historyMsgId_.end(), id) != historyMsgId_.end()) continue;
            // Remembered inside the loop, so an id that occurs twice in one batch is also
            // delivered once.
            rememberMessageIdLocked(id);
            fresh.push_back(m);
        }
        if (!usable.empty()) {
            // Only the last usable message moves a timestamp, and only its user's. The old value
            // is taken for the acknowledgement before it is overwritten: with 5 stored and a
            // "lastTime" of 8 the acknowledgement carries 5, while a "lastTime" of 5 leaves it
            // out.
            const auto& last = usable.back();
            const std::string user = textOf(last["user"]);
            // A message without "lastTime" compares as 0.
            if (messageTimestamp_.contains(user) &&
                doubleValue(messageTimestamp_[user]) < doubleValue(last.value("lastTime", nlohmann::json())))
                ackTimestamp = messageTimestamp_[user];
            if (last.contains("timestamp") && !last["timestamp"].is_null()) messageTimestamp_[user] = last["timestamp"];
            else messageTimestamp_.erase(user);
        }
    }
    if (!fresh.empty())
        tellDelegate([fresh](LumaraDelegate& d, LumaraClient& c) { d.lumaraClientDidReceiveSpecifyMessage(c, fresh); });
    if (usable.empty()) return;
    // Saved before acknowledging, so an acknowledged id is already in the stored history if the
    // app ends right afterwards.
    syncData();
    sendSpecifyAck(usable, ackTimestamp);
}

void LumaraClient::handleBroadcast(const nlohmann::json& messages, const std::string& kindWord) {
    if (!messages.is_array()) return;
    // Unlike personal messages, these are passed on as received, without a history check or an
    // acknowledgement.
    tellDelegate([messages](LumaraDelegate& d, LumaraClient& c) { d.lumaraClientDidReceiveSpecifyMessage(c, messages); });
    // An empty batch has no last timestamp: the kind's entry goes.
    const nlohmann::json last = messages.empty() ? nlohmann::json() : messages.back();
    nlohmann::json all;
    {
        std::lock_guard lk(m_);
        if (last.is_object() && last.contains("timestamp") && !last["timestamp"].is_null())
            broadcastMsgTimestamp_[kindWord] = last["timestamp"];
        else
            broadcastMsgTimestamp_.erase(kindWord);
        // Copied under the lock so that the defaults are written without holding m_.
        all = broadcastMsgTimestamp_;
    }
    // One key, written by the defaults store under its own lock: the class
    // lock is for a save's several keys, and taking it here changes nothing.
    sys::UserDefaults::standard().setObject(all, kBroadcastMsgTimestampKey);
}

void LumaraClient::mosquittoClientDidReceiveMessage(MosquittoClient&, const MosquittoMessage& message) {
    // A payload that is not UTF-8 has no text, so it is no JSON either.
    const nlohmann::json body = message.payload ? sys::parseJson(*message.payload)
                                                : nlohmann::json(nlohmann::json::value_t::discarded);
    const bool isJson = !body.is_discarded();
    // With the domain "d1", the topic "d1/specify" becomes "/specify", which picks the branch
    // below.
    const std::string kind = removeAll(message.topic, domain_);

    if (kind == "/registerack") {
        bool expected = true;
        // A reply counts only while a registration is pending. One that comes after the time-out
        // is not reported as a result, though the general event at the end still passes it on.
        if (isRegistering_.compare_exchange_strong(expected, false)) {
            const unsigned code = isJson ? codeOf(body).value_or(kCodeNoCode) : kCodeNoCode;
            tellDelegate([code](LumaraDelegate& d, LumaraClient& c) { d.lumaraClientDidRegisterDeviceResponse(c, code); });
        }
    } else if (kind == "/bindack") {
        bool expected = true;
        if (isBinding_.compare_exchange_strong(expected, false)) {
            const unsigned code = isJson ? codeOf(body).value_or(kCodeNoCode) : kCodeBadReply;
            // Only an accepted binding is saved at this point, which stores the signature that
            // bindUser() recorded.
            if (code == kCodeAccepted) syncData();
            tellDelegate([code](LumaraDelegate& d, LumaraClient& c) { d.lumaraClientDidBindUserResponse(c, code); });
        }
    } else if (kind == "/cancel_bindack") {
        // The user's entries are removed whatever code the reply carries. A reply without a user
        // removes nothing but still reaches the delegate.
        if (body.is_object() && body.contains("user") && !body["user"].is_null()) {
            const std::string user = textOf(body["user"]);
            std::lock_guard lk(m_);
            messageTimestamp_.erase(user);
            userSignature_.erase(user);
        }
        syncData();
        const unsigned code = isJson ? codeOf(body).value_or(kCodeNoCode) : kCodeBadReply;
        tellDelegate([code](LumaraDelegate& d, LumaraClient& c) { d.lumaraClientDidUnbindUserResponse(c, code); });
    } else if (kind == "/specify") {
        handleSpecify(body);
    } else if (kind == "reconnect2_ack") {
        // Code 400 comes with a list of users to forget. "d1:a:5:x;d1:b" drops users a and b, and
        // an entry without a ':' is skipped.
        if (codeOf(body) == 400u && body.contains("users") && body["users"].is_string()) {
            for (const auto& entry : split(body["users"].get<std::string>(), ';')) {
                const auto fields = split(entry, ':');
                if (fields.size() < 2) continue;
                {
                    std::lock_guard lk(m_);
                    messageTimestamp_.erase(fields[1]);
                    userSignature_.erase(fields[1]);
                }
                syncData();
            }
        }
    } else if (kind == "/broadcast") {
        handleBroadcast(body, "broadcast");
    } else if (kind == "/attachment") {
        handleBroadcast(body, "attachment");
    }

    // Sent for every message, also for topics no branch handles. A payload that is not JSON
    // becomes null, since a discarded value is only a parser marker.
    const nlohmann::json event = {{"topic", message.topic}, {"payload", isJson ? body : nlohmann::json()}};
    tellDelegate([event](LumaraDelegate& d, LumaraClient& c) { d.lumaraClientDidReceiveMessage(c, event); });
}
