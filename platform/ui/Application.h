#pragma once
// The application object: the delegate the platform reports to (launch,
// becoming active, push token and payloads, incoming URLs), the application
// state, the icon badge number, the application main that starts a delegate
// and pumps the main loop, and the hand-off to other applications: whether
// some application on the device handles a URL, and the request to open it
// (leaving the app). Requests are recorded, so tests see what was opened.
// Leaving the app and coming back, and turning the status bar, are posted
// on the default notification centre under the names below, as the
// platform does, in the program as in tests.
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/sys/Clock.h"
#include "platform/sys/Url.h"

namespace ui {

enum class ApplicationState { Active, Inactive, Background };
enum class InterfaceOrientation { Unknown, Portrait, PortraitUpsideDown, LandscapeLeft, LandscapeRight };

inline constexpr const char* kApplicationWillResignActiveNotification = "UIApplicationWillResignActiveNotification";
inline constexpr const char* kApplicationDidEnterBackgroundNotification = "UIApplicationDidEnterBackgroundNotification";
inline constexpr const char* kApplicationWillEnterForegroundNotification = "UIApplicationWillEnterForegroundNotification";
inline constexpr const char* kApplicationDidBecomeActiveNotification = "UIApplicationDidBecomeActiveNotification";
// userInfo: {"orientation": the old orientation's number}.
inline constexpr const char* kApplicationDidChangeStatusBarOrientationNotification =
    "UIApplicationDidChangeStatusBarOrientationNotification";

// Launch option key of a remote-notification payload.
inline constexpr const char* kLaunchOptionsRemoteNotificationKey = "UIApplicationLaunchOptionsRemoteNotificationKey";

class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    virtual bool didFinishLaunchingWithOptions(const nlohmann::json& options) = 0;
    virtual void applicationDidBecomeActive() {}
    virtual void applicationWillResignActive() {}
    virtual void applicationDidEnterBackground() {}
    virtual void applicationWillEnterForeground() {}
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

    // The app's lifecycle, each step telling the delegate and then posting
    // its notification. The learner switching away: resign active, then
    // enter the background; coming back: will enter the foreground, then
    // become active. A step that does not apply to the current state does
    // nothing (leaving an app already in the background...).
    void becomeActive();
    void resignActive();
    void enterBackground();
    void enterForeground();

    // The status bar's orientation; a change posts the notification.
    InterfaceOrientation statusBarOrientation() const { return orientation_; }
    void setStatusBarOrientation(InterfaceOrientation o);
    static bool isLandscape(InterfaceOrientation o) {
        return o == InterfaceOrientation::LandscapeLeft || o == InterfaceOrientation::LandscapeRight;
    }

    // While set, the device never dims or locks for want of touches (a
    // screen the learner speaks to rather than touches sets it).
    bool idleTimerDisabled() const { return idleTimerDisabled_; }
    void setIdleTimerDisabled(bool d) { idleTimerDisabled_ = d; }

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

    // True when an application on the device handles the URL's scheme (web
    // URLs always; other schemes when registered as installed).
    static bool canOpenURL(const sys::Url& url);
    // Records the request; true when some application handles the URL.
    static bool openURL(const sys::Url& url);
    // URLs asked to be opened, oldest first.
    static const std::vector<std::string>& openedURLs();
    // Schemes the device's applications handle besides http and https
    // ("tel", "telprompt", "mailto" and "sms" at start).
    static void setInstalledSchemes(std::set<std::string> schemes);

    static void resetForTesting();

private:
    Application() = default;
    // Enters the state, tells the delegate, posts the notification.
    void moveTo(ApplicationState s, void (ApplicationDelegate::*tell)(), const char* notification);
    std::shared_ptr<ApplicationDelegate> delegate_;
    ApplicationState state_ = ApplicationState::Inactive;
    InterfaceOrientation orientation_ = InterfaceOrientation::Portrait;
    bool idleTimerDisabled_ = false;
    long badge_ = 0;
    std::vector<long> badgeHistory_;
    std::set<std::string> schemes_{"tel", "telprompt", "mailto", "sms"};
    std::vector<std::string> opened_;
};

}  // namespace ui
