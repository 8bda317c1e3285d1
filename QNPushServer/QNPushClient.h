#pragma once
// The app's entry into push and realtime messaging: asks for permission to
// show remote notifications, registers the device token with the push
// registration server, brings up the realtime client, registers the device
// with it a second after the push server answered, and reports the device's
// information once the realtime server accepted the registration.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "QNPushServer/LumaraClient.h"

namespace sys {
template <class T>
class Shared;
}  // namespace sys

class QNPushClient : public LumaraDelegate, public std::enable_shared_from_this<QNPushClient> {
public:
    // Posted (userInfo {"types": 7, "userNotificationSettings": bool}) when
    // the app asks the system for remote notifications; the system answers
    // through the app shell, which calls registerDeviceToken(token).
    static constexpr const char* kRemoteNotificationRequestNotification = "QNRemoteNotificationRequest";
    static constexpr int kNotificationTypes = 7;  // badge, sound, alert
    static constexpr const char* kPlatformText = "iPhone";

    static std::shared_ptr<QNPushClient> sharedInstance();

    void queryDeviceToken();
    void registerDeviceToken(const std::string& token);
    // Again with the stored token; nothing before the first token.
    void registerDeviceToken();
    // complete (may be empty) hears true when the request met no transport
    // error, on the main thread.
    void registerDeviceTokenComplete(const std::string& token, std::function<void(bool)> complete);
    std::string buildPushRegisterURL() const;
    void setupLumara();
    void registerToLumara();

    std::optional<std::string> token() const;
    int mask() const;
    std::shared_ptr<LumaraClient> lumaraClient() const;

    void lumaraClientDidConnect(LumaraClient&, bool) override {}
    void lumaraClientDidDisconnect(LumaraClient&) override {}
    void lumaraClientDidRegisterDeviceResponse(LumaraClient& client, unsigned code) override;

    // Test-only: drop the shared instance (its realtime client disconnects).
    static void resetForTesting();

private:
    QNPushClient() = default;
    static sys::Shared<QNPushClient>& slot();
    nlohmann::json deviceInfo() const;

    mutable std::mutex m_;
    std::optional<std::string> token_;
    int mask_ = 0;
    std::shared_ptr<LumaraClient> lumaraClient_;
};
