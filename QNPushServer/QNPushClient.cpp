#include "QNPushServer/QNPushClient.h"


#include "QNPushServer/QNPushConfig.h"
#include "platform/sys/Bundle.h"
#include "platform/sys/Device.h"
#include "platform/sys/DispatchQueue.h"
#include "platform/sys/HttpClient.h"
#include "platform/sys/JsonField.h"
#include "platform/sys/JsonFormat.h"
#include "platform/sys/NotificationCenter.h"
#include "platform/sys/Shared.h"
#include "platform/sys/Url.h"

namespace {

constexpr double kRegisterDelaySeconds = 1;

}  // namespace

sys::Shared<QNPushClient>& QNPushClient::slot() {
    // A dropped client's connection goes with it: left connected, it would
    // push the next client off the realtime server.
    static sys::Shared<QNPushClient> client(
        "QNPushClient", sys::kRemake, [] { return std::shared_ptr<QNPushClient>(new QNPushClient()); },
        [](QNPushClient& old) {
            if (auto lumara = old.lumaraClient()) {
                lumara->disconnect();
                if (lumara->mosClient()) lumara->mosClient()->stopNetworkEventLoop();
            }
        });
    return client;
}

std::shared_ptr<QNPushClient> QNPushClient::sharedInstance() { return slot().pointer(); }

void QNPushClient::resetForTesting() { slot().resetForTesting(); }

std::optional<std::string> QNPushClient::token() const {
    std::lock_guard lk(m_);
    return token_;
}

int QNPushClient::mask() const {
    std::lock_guard lk(m_);
    return mask_;
}

std::shared_ptr<LumaraClient> QNPushClient::lumaraClient() const {
    std::lock_guard lk(m_);
    return lumaraClient_;
}

void QNPushClient::queryDeviceToken() {
    const bool settings = sys::Device::current().systemVersionNumber() >= 8.0;
    sys::NotificationCenter::shared().post(kRemoteNotificationRequestNotification,
                                           {{"types", kNotificationTypes}, {"userNotificationSettings", settings}},
                                           this);
}

void QNPushClient::registerDeviceToken(const std::string& token) { registerDeviceTokenComplete(token, nullptr); }

void QNPushClient::registerDeviceToken() {
    if (auto t = token()) registerDeviceToken(*t);
}

std::string QNPushClient::buildPushRegisterURL() const {
    // A token is outside input: what would add a parameter or cannot stand
    // in a URL is escaped (a hex token reads the same either way).
    const std::string keyfrom = "sunfall." + sys::Bundle::main().shortVersion() + ".ios";
    return QNPushConfig::registerBaseURL() + "/register?token=" + sys::percentEncodeQueryValue(token().value_or("")) +
           "&keyfrom=" + sys::percentEncodeQueryValue(keyfrom) + "&push=on";
}

void QNPushClient::registerDeviceTokenComplete(const std::string& token, std::function<void(bool)> complete) {
    {
        std::lock_guard lk(m_);
        token_ = token;
    }
    setupLumara();
    auto url = sys::Url::parse(buildPushRegisterURL());
    if (!url) {
        if (complete) sys::MainLoop::shared().post([complete] { complete(false); });
        return;
    }
    std::weak_ptr<QNPushClient> weak = shared_from_this();
    sys::HttpClient::shared().send(sys::HttpRequest(*url), [weak, complete](const sys::HttpResponse& response) {
        auto self = weak.lock();
        if (self && (!response.body.empty() || !response.error)) {
            // A body that is not UTF-8 is no JSON, so it has no mask. Read as
            // the platform reads an integer (3.7 is 3); a mask past the
            // integer's range is no mask.
            const auto body = sys::parseJsonDocument(response.text());
            const auto* field = sys::field(body, "mask");
            const int mask = field ? sys::looseIntValue(*field).value_or(0) : 0;
            {
                std::lock_guard lk(self->m_);
                self->mask_ = mask;
            }
            self->registerToLumara();
        }
        if (complete) complete(!response.error);
    });
}

void QNPushClient::setupLumara() {
    auto client = LumaraClient::create(weak_from_this(), std::nullopt, QNPushConfig::productDomain(),
                                       QNPushConfig::productKey(), token());
    std::shared_ptr<LumaraClient> previous;
    {
        std::lock_guard lk(m_);
        previous = std::move(lumaraClient_);
        lumaraClient_ = client;
    }
    // Both clients share the stored identifier: left connected, the old one
    // would keep pushing the new one off the server.
    if (previous) {
        previous->disconnect();
        if (previous->mosClient()) previous->mosClient()->stopNetworkEventLoop();
    }
    if (!client) return;
    client->useLongConnection();
    client->setHost(QNPushConfig::realtimeHost(), QNPushConfig::realtimePort());
    client->connect();
}

nlohmann::json QNPushClient::deviceInfo() const {
    std::lock_guard lk(m_);
    return {{"oldDeviceId", token_ ? nlohmann::json(*token_) : nlohmann::json()}, {"mask", mask_}};
}

void QNPushClient::registerToLumara() {
    std::weak_ptr<QNPushClient> weak = shared_from_this();
    // One attempt: a connection not up by then fails it (700), and it stays
    // failed until the next registration.
    sys::DispatchQueue::global().after(sys::seconds(kRegisterDelaySeconds), [weak] {
        auto self = weak.lock();
        if (!self) return;
        if (auto client = self->lumaraClient())
            client->registerDeviceWithProductVersion(sys::Bundle::main().shortVersion(), std::string(kPlatformText),
                                                     self->deviceInfo());
    });
}

void QNPushClient::lumaraClientDidRegisterDeviceResponse(LumaraClient&, unsigned code) {
    if (code != LumaraClient::kCodeAccepted) return;
    if (auto client = lumaraClient()) client->reportInfo(deviceInfo());
}
