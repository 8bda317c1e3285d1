#pragma once
// The application delegate: the launch sequence that starts every service
// in a fixed order and opens the first screens by URL, the platform's
// callbacks (push token and payloads, becoming active, incoming URLs), the
// Today widget's request, the daily check-in strip and the launch counter,
// the move of folders left by older versions, and the route table.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kit/XImageCache.h"
#include "platform/ui/Application.h"
#include "platform/ui/Image.h"
#include "platform/ui/Window.h"

class QNAppDelegate : public ui::ApplicationDelegate, public std::enable_shared_from_this<QNAppDelegate> {
public:
    static constexpr const char* kDeepLinkScheme = "sunfall";
    static constexpr const char* kWidgetScheme = "mirelo.sunfall.ext";
    static constexpr const char* kPushScheme = "com.mirelo.brevantico";
    static constexpr const char* kWidgetEvent = "NoticeBar";
    static constexpr const char* kPushReceivedEvent = "Push Received";
    static constexpr const char* kProductName = "sunfall";
    static constexpr const char* kWeekKey = "week";
    static constexpr const char* kDailyKey = "daily";
    static constexpr const char* kGradedKey = "gradedDict";
    static constexpr const char* kUserNameKey = "username";
    // The downloaded pictures' cache: 30 days, 100 MiB of files, 30 MiB in memory.
    static constexpr XImageCache::Limits kImageCacheLimits{std::chrono::seconds(2592000), 104857600, 31457280};
    static constexpr const char* kImageURLKey = "imageurl";
    static constexpr int kMaxLaunchCount = 10;

    static std::shared_ptr<QNAppDelegate> create();
    // The application's delegate when it is a QNAppDelegate.
    static std::shared_ptr<QNAppDelegate> appDelegate();

    std::shared_ptr<ui::Window> window;

    // ---- platform callbacks ----
    bool didFinishLaunchingWithOptions(const nlohmann::json& options) override;
    void applicationDidBecomeActive() override;
    void didRegisterForRemoteNotificationsWithDeviceToken(const std::string& description) override;
    void didReceiveRemoteNotification(const nlohmann::json& payload) override;
    bool openURL(const std::string& url, const std::string& sourceApplication,
                 const nlohmann::json& annotation) override;
    bool handleOpenURL(const std::string& url) override;

    // ---- loading and the widget ----
    static bool loadingFinished();
    static void setLoadingFinished();
    // Stores the widget's mission id (its URL's resource specifier) and acts.
    bool handleExtensionURL(const std::string& resourceSpecifier);
    void handleExtensionAction();
    const std::optional<std::string>& willStudyMissionID() const { return willStudyMissionID_; }

    // ---- launch steps ----
    void processUpgrade();
    void setupURLMap();
    void setupUIAppearance();
    void setDailyCheck();
    static bool createDirectoryIfNotExistAtPath(const std::string& path);
    // The names of the launch steps run so far, in order.
    const std::vector<std::string>& launchSteps() const { return steps_; }

    // ---- helpers with fixed rules ----
    // "<0a1b 2c3d>" -> "0a1b2c3d".
    static std::string deviceTokenText(const std::string& description);
    // The check-in strip for today (weekday 1 Sunday .. 7 Saturday), from
    // the stored strip when it belongs to today's week.
    static nlohmann::json dailyStrip(const nlohmann::json& stored, bool sameWeek, int weekday);
    // The launch counter after one more launch of version.
    static nlohmann::json nextGradedDict(const nlohmann::json& stored, const std::string& version);
    // The bridge kit's is-login answer.
    static nlohmann::json isLoginReply();

    // The navigation bar's look, set by setupUIAppearance; every navigation
    // stack the navigator makes takes it.
    struct NavigationBarAppearance {
        std::shared_ptr<ui::Image> backgroundImage, shadowImage;
        ui::Color titleColor = ui::Color::black();
        double titleFontSize = 18;
    };
    static const NavigationBarAppearance& navigationBarAppearance();

    // What the launch handed to the bridge kit and the platform kits.
    std::string bridgeProductName, bridgeDeviceIdentifier;

    // Handlers of the share kits', Weibo's and QQ's incoming URLs; none is
    // linked in here, so their URLs are refused until one is set (Weibo's go
    // to the login screen's social-network kit unless one is).
    std::function<bool(const std::string&)> weiboHandler, shareKitHandler, qqHandler;

    // Test-only: forget the appearance.
    static void resetForTesting();

private:
    QNAppDelegate() = default;
    void step(const char* name) { steps_.push_back(name); }
    // A link's scheme (as written) and resource specifier; false when the
    // text has no scheme.
    static bool splitScheme(const std::string& url, std::string& scheme, std::string& rest);

    std::optional<std::string> willStudyMissionID_;
    std::vector<std::string> steps_;
};
