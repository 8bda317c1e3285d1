#pragma once
// The application object: the delegate the platform reports to (launch,
// becoming active, push token and payloads, incoming URLs), the application
// state, the icon badge number, and the application main that starts a
// delegate and pumps the main loop.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/sys/Clock.h"

namespace ui {

enum class ApplicationState { Active, Inactive, Background };

// Launch option key of a remote-notification payload.
inline constexpr const char* kLaunchOptionsRemoteNotificationKey = "UIApplicationLaunchOptionsRemoteNotificationKey";

class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    virtual bool didFinishLaunchingWithOptions(const nlohmann::json& options) = 0;
    virtual void applicationDidBecomeActive() {}
    virtual void applicationWillTerminate() {}
    // The token's description text, "<0a1b2c3d 4e5f...>".
    virtual void didRegisterForRemoteNotificationsWithDeviceToken(const std::string& /*description*/) {}
    virtual void didFailToRegisterForRemoteNotifications(const std::string& /*error*/) {}
    virtual void didReceiveRemoteNotification(const nlohmann::json& /*payload*/) {}
    virtual bool openURL(const std::string& /*url*/, const std::string& /*sourceApplication*/,
                         const nlohmann::json& /*annotation*/) {
        return false;
    }
    virtual bool handleOpenURL(const std::string& /*url*/) { return false; }
};

class Application {
public:
    static Application& shared();

    std::shared_ptr<ApplicationDelegate> delegate() const { return delegate_; }
    void setDelegate(std::shared_ptr<ApplicationDelegate> d) { delegate_ = std::move(d); }

    ApplicationState applicationState() const { return state_; }
    void setApplicationState(ApplicationState s) { state_ = s; }

    long iconBadgeNumber() const { return badge_; }
    void setIconBadgeNumber(long n);
    // Every value the badge number was set to, oldest first (tests).
    const std::vector<long>& badgeHistory() const { return badgeHistory_; }

    // Makes the delegate the application's, launches it, makes the app
    // active (didBecomeActive) and pumps the main loop for runFor on the
    // process clock (never longer, so a headless run always ends). Answers
    // 0 when the delegate launched, 1 otherwise.
    static int applicationMain(std::shared_ptr<ApplicationDelegate> delegate, const nlohmann::json& options,
                               sys::Duration runFor);

    static void resetForTesting();

private:
    Application() = default;
    std::shared_ptr<ApplicationDelegate> delegate_;
    ApplicationState state_ = ApplicationState::Inactive;
    long badge_ = 0;
    std::vector<long> badgeHistory_;
};

}  // namespace ui
