/*
 * Brings the app up in a fixed order of steps, then routes what reaches it from outside:
 * activations, pushes, links and the widget. Launch installs hooks and protocols, fills the route
 * map and bar appearance, and only then opens screens. Incoming URLs are sorted by scheme, and
 * those that need the loaded app are held until the launch gate reports that loading has finished.
 * The daily strip, the launch counter and the bar appearance are kept apart from the screens, in
 * user defaults or one shared record, and the strip and counter rules are plain functions of their
 * arguments.
 */
#include "shell/QNAppDelegate.h"

#include <algorithm>
#include <ctime>

#include "ads/QNADManager.h"
#include "app/QNAuthServer.h"
#include "app/QNDotManager.h"
#include "app/QNFileManager.h"
#include "app/QNHTTPProtocol.h"
#include "app/QNRoutes.h"
#include "app/QNLaunchGate.h"
#include "app/QNServerConfig.h"
#include "app/QNSessionKeys.h"
#include "app/QNAppSettings.h"
#include "shell/QNFirstViewController.h"
#include "shell/QNHookInstaller.h"
#include "shell/QNLoginViewController.h"
#include "shell/QNNavigator.h"
#include "shell/QNURLMap.h"
#include "ads/QNADBootViewController.h"
#include "kit/ImageHelper.h"
#include "kit/ImageViewWebImage.h"
#include "kit/URLAction.h"
#include "kit/XNavigationController.h"
#include "lessons/JWDataManager.h"
#include "lessons/QNLevelsViewController.h"
#include "lessons/QNMissionStartPopover.h"
#include "platform/sys/AudioSession.h"
#include "platform/sys/Bundle.h"
#include "platform/sys/Clock.h"
#include "platform/sys/Device.h"
#include "platform/sys/Files.h"
#include "platform/sys/JsonField.h"
#include "platform/sys/Log.h"
#include "platform/sys/Sandbox.h"
#include "platform/sys/Shared.h"
#include "platform/sys/Url.h"
#include "platform/sys/UserDefaults.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/Screen.h"
#include "app/QNAnalyticsKit.h"
#include "app/QNLogManager.h"
#include "profile/QNStats.h"
#include "QNPushServer/QNPushClient.h"
#include "SocialContact/bridge/QNKImagePicker.h"
#include "SocialContact/bridge/QNKInfoAgent.h"
#include "speech/QNLocalSpeechEngine.h"
#include "speech/QNRecorderPermission.h"

namespace {

// The one record behind every bar's look: setupUIAppearance fills it, and the navigation
// controller maker reads it each time it runs.
QNAppDelegate::NavigationBarAppearance& appearance() {
    static sys::Shared<QNAppDelegate::NavigationBarAppearance> a("QNAppDelegate",
                                                                 [](auto&) { QNAppDelegate::resetForTesting(); });
    return *a;
}

// An empty prefix matches nothing. Otherwise an empty app id used as a whole prefix in openURL
// would claim every scheme that reached it.
bool startsWith(const std::string& s, const std::string& prefix) {
    return !prefix.empty() && s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

std::string defaultsText(const char* key) {
    return sys::UserDefaults::standard().stringForKey(key).value_or("");
}

}  // namespace

std::shared_ptr<QNAppDelegate> QNAppDelegate::create() { return std::shared_ptr<QNAppDelegate>(new QNAppDelegate()); }

// Null when the application has no delegate or one of another type.
std::shared_ptr<QNAppDelegate> QNAppDelegate::appDelegate() {
    return std::dynamic_pointer_cast<QNAppDelegate>(ui::Application::shared().delegate());
}

const QNAppDelegate::NavigationBarAppearance& QNAppDelegate::navigationBarAppearance() { return appearance(); }

void QNAppDelegate::resetForTesting() { appearance() = NavigationBarAppearance{}; }

// ---- launch ----

bool QNAppDelegate::didFinishLaunchingWithOptions(const nlohmann::json& options) {
    // The libraries that call up into the app through hooks are pointed at
    // it before anything can use them.
    installLibraryHooks();
    // The session cookie goes on every request to the maker's hosts, from the
    // launch's first request on.
    QNHTTPProtocol::registerClass();
    // Pages show the library photos the learner picks by their addresses.
    QNKAssetImageProtocol::registerClass();

    // 1
    QNADManager::sharedInstance();
    step("adManager");
    // 2
    bridgeProductName = kProductName;
    bridgeDeviceIdentifier = sys::Device::current().identifier();
    // The kit keeps its own copies of the product name and device identifier, so both are set here
    // together with this class's.
    QNKProductName() = bridgeProductName;
    QNKIMEI() = bridgeDeviceIdentifier;
    step("bridgeIdentity");
    // 3
    QNLaunchGate::shared().create();
    step("launchGate");
    // 4
    const std::string version = sys::Bundle::main().shortVersion();
    // The version is captured by value, so the callback does not depend on this function's local.
    // Version 2.1 gives the keyfrom "sunfall.2.1.ios".
    QNStats::sharedInstance().setup([version](QNStats& stats) {
        stats.logServer = QNAppSettings::statsLogServer();
        stats.keyfrom = "sunfall." + version + ".ios";
        stats.category = kProductName;
        stats.deviceID = sys::Device::current().identifier();
    });
    step("stats");
    // 5: the bridge kit's share and login-state services are among the
    // hooks installed above.
    step("shareBlock");
    // 6
    x_sharedImageCache().setLimits(kImageCacheLimits);
    step("imageCache");
    // 7
    processUpgrade();
    step("upgrade");
    // 8
    setupURLMap();
    // The map comes before the first screen because the screens below are opened by their routes.
    step("urlMap");
    // 9
    setupUIAppearance();
    step("appearance");
    // 10
    setDailyCheck();
    step("dailyCheck");
    // 11
    QNAnalyticsKit::shared().startWithAppKey(QNAppSettings::analyticsAppKey());
    QNAnalyticsKit::shared().setAppVersion(version);
    step("kits");
    // 12, 13
    auto navigator = QNNavigator::navigator();
    window = navigator->window();
    window->setBackgroundColor(ui::Color::white());
    window->makeKeyAndVisible();
    step("window");
    // 14
    openWithQueryAnimated(QNFirstViewController::kRoute, nullptr, false);
    step("firstScreen");
    // 15
    const bool signedIn = QNFirstViewController::isLogin();
    // 16
    auto boot = openWithQueryAnimated(QNADBootViewController::kRoute, {{"type", 0}}, false);
    // The loading screen follows the boot ad only for a signed-in user. Otherwise no completion is
    // set here, and the first screen opened above is what lies beneath the ad.
    if (auto ad = std::dynamic_pointer_cast<QNADBootViewController>(boot); ad && signedIn)
        ad->setComplete([] { openWithQueryAnimated(routes::kLoading, nullptr, false); });
    step("bootAD");
    // 17
    QNPushClient::sharedInstance()->queryDeviceToken();
    step("deviceToken");
    // 18: the account service confirms the stored credential in the
    // background; without one it sends nothing.
    if (signedIn) {
        QNAuthServer::sharedInstance().autoLogin();
        step("autoLogin");
    }
    // 19
    if (options.is_object() && options.contains(ui::kLaunchOptionsRemoteNotificationKey))
        navigator->processRemotePushAtLaunch(options[ui::kLaunchOptionsRemoteNotificationKey]);
    // 20
    QNRecorderPermission::checkPermission();
    step("microphone");
    // 21
    QNDotManager::sharedInstance()->checkFeedback();
    step("feedback");
    // 22
    QNLocalSpeechEngine::shareEngine();
    step("speechEngine");
    // 23
    if (sys::Device::current().systemVersionNumber() >= 8.0 && navigator->rootViewController())
        window->setRootViewController(navigator->rootViewController());
    return true;
}

void QNAppDelegate::setupURLMap() {
    auto navigator = QNNavigator::navigator();
    // The background image is looked up when a controller is made, not now. That matters because
    // launch calls setupUIAppearance after this method.
    navigator->navigationControllerMaker = [] {
        auto nav = XNavigationController::create();
        if (auto bg = appearance().backgroundImage) nav->navigationBar()->backgroundImage = bg;
        return nav;
    };
    registerRoutes(navigator->urlMap());
}

void QNAppDelegate::setupUIAppearance() {
    auto& a = appearance();
    a.backgroundImage = imageWithColor(ui::Color::white());
    const double scale = ui::Screen::scale();
    // One point wide and two points high. At scale 2 that is 2 by 4 pixels, of which the loop
    // paints rows 0 and 1 an opaque grey and leaves the lower two as the image was created.
    ui::Image shadow(int(std::lround(scale)), int(std::lround(2 * scale)), scale);
    auto& px = shadow.mutablePixels();
    for (int y = 0; y < int(std::lround(scale)); ++y)
        for (int x = 0; x < shadow.pixelWidth(); ++x) {
            // Rows are stepped by bytesPerRow, since a row may take more than four bytes times its
            // width.
            uint8_t* p = &px[size_t(y * shadow.bytesPerRow() + x * 4)];
            p[0] = p[1] = p[2] = 206;
            p[3] = 255;
        }
    a.shadowImage = stretchableImageByCenter(shadow);
    a.titleColor = ui::Color::black();
    a.titleFontSize = 18;
    // Every bar draws with it, the stacks' and the screens' own.
    auto& bar = ui::NavigationBar::appearance();
    bar.backgroundImage = a.backgroundImage;
    bar.shadowImage = a.shadowImage;
    bar.titleColor = a.titleColor;
    bar.titleFont = ui::Font::systemFont(a.titleFontSize);
}

nlohmann::json QNAppDelegate::isLoginReply() {
    // The code and message are the same whether or not anyone is signed in; only isLogin tells the
    // two apart, and missing texts come back empty.
    return {{"code", 1000},
            {"errMsg", ""},
            {"isLogin", QNFirstViewController::isLogin()},
            {"userName", defaultsText(kUserNameKey)},
            {"userAvatar", defaultsText(kImageURLKey)}};
}

// ---- daily check and launch counter ----

nlohmann::json QNAppDelegate::dailyStrip(const nlohmann::json& stored, bool sameWeek, int weekday) {
    // The strip has seven slots from Monday to Sunday, while weekday counts from Sunday as 1. A
    // new week on a Wednesday (4) gives 1, 1, 2, 0, 0, 0, 0: 2 for today, 1 for days before it, 0
    // for days after.
    nlohmann::json out = nlohmann::json::array();
    if (sameWeek && stored.is_array() && stored.size() >= 7) {
        // Sunday needs its own branch, since weekday - 2 would be -1 rather than the last slot.
        if (weekday == 1) {
            for (int i = 0; i < 6; ++i) out.push_back(stored[size_t(i)]);
            out.push_back(2);
        } else {
            // Only today's slot changes. A strip of 2, 0, 0, 0, 0, 0, 0 stored on Monday becomes
            // 2, 0, 2, 0, 0, 0, 0 on Wednesday.
            for (int i = 0; i < 7; ++i) out.push_back(i == weekday - 2 ? nlohmann::json(2) : stored[size_t(i)]);
        }
        return out;
    }
    for (int day = 2; day <= 7; ++day) {
        if (weekday == 1 || day < weekday)
            out.push_back(1);
        else
            out.push_back(day == weekday ? 2 : 0);
    }
    out.push_back(weekday == 1 ? 2 : 0);
    return out;
}

void QNAppDelegate::setDailyCheck() {
    const std::tm tm = sys::Clock::localTime(sys::Clock::now());
    char buf[8];
    // %V is the ISO week, which starts on Monday like the strip; a week starting on Sunday would
    // clear the strip a day before its last slot was used.
    std::strftime(buf, sizeof buf, "%V", &tm);
    const int week = std::atoi(buf);
    const int weekday = tm.tm_wday + 1;
    auto& d = sys::UserDefaults::standard();
    // A week that is missing or not a number counts as a new week, so the strip is built afresh.
    const bool sameWeek = d.objectForKey(kWeekKey).is_number() && d.integerForKey(kWeekKey) == week;
    nlohmann::json strip = dailyStrip(d.arrayForKey(kDailyKey), sameWeek, weekday);
    d.removeObjectForKey(kDailyKey);
    d.setObject(strip, kDailyKey);
    if (!sameWeek) d.setInteger(week, kWeekKey);
    d.synchronize();
}

nlohmann::json QNAppDelegate::nextGradedDict(const nlohmann::json& stored, const std::string& version) {
    // Another version, or a record of the wrong shape, starts again at 1: a stored count of 3 for
    // 2.1 becomes 4 under 2.1 and 1 under 2.2.
    const nlohmann::json fresh = {{"version", version}, {"count", 1}};
    if (!stored.is_object() || !stored.contains("version") || stored["version"] != version) return fresh;
    nlohmann::json out = stored;
    // Read as the platform reads an integer (2.5 is 2); a count past the
    // integer's range is no count and stays as it is.
    const int64_t count = sys::looseIntegerValue(stored.value("count", nlohmann::json())).value_or(0);
    // A count of 0 or one that has reached kMaxLaunchCount stays put. The record then equals the
    // stored one, and applicationDidBecomeActive skips the write.
    if (count != 0 && count < kMaxLaunchCount) out["count"] = count + 1;
    return out;
}

void QNAppDelegate::applicationDidBecomeActive() {
    auto& session = sys::AudioSession::shared();
    session.setCategory(sys::AudioCategory::kPlayAndRecord, sys::kAudioOptionDefaultToSpeaker);
    session.setActive(true);
    const std::string raw = sys::Bundle::main().shortVersion();
    // A version that cannot be percent-decoded is used as it stands, so the counter still has a
    // key to compare.
    const std::string version = sys::percentDecode(raw).value_or(raw);
    auto& d = sys::UserDefaults::standard();
    const nlohmann::json stored = d.objectForKey(kGradedKey);
    const nlohmann::json next = nextGradedDict(stored, version);
    if (next != stored) {
        d.setObject(next, kGradedKey);
        d.synchronize();
    }
}

// ---- push ----

std::string QNAppDelegate::deviceTokenText(const std::string& description) {
    // Brackets go from both ends, then every space: "<1a2b 3c4d>" becomes "1a2b3c4d".
    std::string s = description;
    while (!s.empty() && (s.front() == '<' || s.front() == '>')) s.erase(s.begin());
    while (!s.empty() && (s.back() == '<' || s.back() == '>')) s.pop_back();
    s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
    return s;
}

void QNAppDelegate::didRegisterForRemoteNotificationsWithDeviceToken(const std::string& description) {
    QNPushClient::sharedInstance()->registerDeviceToken(deviceTokenText(description));
}

void QNAppDelegate::didReceiveRemoteNotification(const nlohmann::json& payload) {
    // The event is logged before the payload is handled; the navigator is also told whether the
    // app was active when the push came.
    QNLogManager::log(kPushReceivedEvent);
    QNNavigator::navigator()->processRemotePush(
        payload, ui::Application::shared().applicationState() == ui::ApplicationState::Active);
}

// ---- incoming URLs ----

bool QNAppDelegate::splitScheme(const std::string& url, std::string& scheme, std::string& rest) {
    // Splits at the first colon, so "abc:12:3" gives "abc" and "12:3". A scheme must start with a
    // letter and go on with letters, digits, "+", "-" or "."; on failure the outputs may be partly
    // filled, so callers must test the result first.
    const auto colon = url.find(':');
    if (colon == std::string::npos || colon == 0) return false;
    scheme = url.substr(0, colon);
    // The cast is needed because isalpha is undefined for negative char values, which bytes beyond
    // ASCII can be.
    if (!std::isalpha(static_cast<unsigned char>(scheme[0]))) return false;
    for (char c : scheme)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
    rest = url.substr(colon + 1);
    return true;
}

bool QNAppDelegate::openURL(const std::string& url, const std::string&, const nlohmann::json&) {
    std::string scheme, rest;
    if (!splitScheme(url, scheme, rest)) return false;
    // A deep link counts as handled even while loading, when the gate takes it over. The leading
    // :: on the call below picks the free function; the plain name would mean this class's own
    // openURL.
    if (scheme == kDeepLinkScheme) {
        if (loadingFinished())
            ::openURL(url);
        else
            QNLaunchGate::shared().holdOrOpen(url);
        return true;
    }
    if (scheme == kWidgetScheme) {
        QNLogManager::log(kWidgetEvent);
        return handleExtensionURL(rest);
    }
    if (scheme == kPushScheme) {
        // The text after the colon is wrapped as a push payload, so such links take the same path
        // as real pushes, with the launch variant until loading has finished.
        const nlohmann::json payload = {{"url", rest}};
        auto navigator = QNNavigator::navigator();
        if (loadingFinished())
            navigator->processRemotePush(payload, false);
        else
            navigator->processRemotePushAtLaunch(payload);
        return true;
    }
    // A handler that has been set takes the link in place of the login controller's instance.
    if (startsWith(scheme, "wb" + QNAppSettings::weiboAppKey()))
        return weiboHandler ? weiboHandler(url) : QNLoginViewController::getWeiboInstance()->handleOpenURL(url);
    if (startsWith(scheme, "sina." + QNAppSettings::analyticsAppKey()) ||
        startsWith(scheme, "QQ" + QNAppSettings::qqShareAppId()) || startsWith(scheme, QNAppSettings::weChatAppId()))
        return shareKitHandler ? shareKitHandler(url) : false;
    // Any scheme not matched above ends here, and without a handler the link is reported as not
    // handled.
    return qqHandler ? qqHandler(url) : false;
}

bool QNAppDelegate::handleOpenURL(const std::string& url) {
    if (shareKitHandler && shareKitHandler(url)) return true;
    auto navigator = QNNavigator::navigator();
    if (auto vc = navigator->viewControllerForURL(url)) {
        auto top = navigator->topViewController();
        // The top controller may itself be a navigation controller or sit inside one. When neither
        // holds, nothing is pushed.
        auto nav = std::dynamic_pointer_cast<ui::NavigationController>(top);
        if (!nav && top) nav = top->navigationController();
        if (nav) nav->pushViewController(vc, true);
    }
    return true;
}

// ---- loading and the widget ----

bool QNAppDelegate::loadingFinished() { return QNLaunchGate::shared().loadingFinished(); }

void QNAppDelegate::setLoadingFinished() { QNLaunchGate::shared().setLoadingFinished(); }

bool QNAppDelegate::handleExtensionURL(const std::string& resourceSpecifier) {
    // An empty specifier is let through: it is stored as an empty id, for which
    // handleExtensionAction opens nothing. A malformed one also drops an id still waiting from an
    // earlier link.
    if (!resourceSpecifier.empty() && !JWMissionId::parse(resourceSpecifier)) {
        sys::logWarn("widget link without a mission id; ignored");
        willStudyMissionID_.reset();
        return true;
    }
    willStudyMissionID_ = resourceSpecifier;
    handleExtensionAction();
    return true;
}

void QNAppDelegate::handleExtensionAction() {
    // Before loading has finished the id stays stored, so a later call can still act on it. Once
    // past this line it is used at most once, and it is dropped if no one is signed in.
    if (!willStudyMissionID_ || !loadingFinished()) return;
    const std::string id = *willStudyMissionID_;
    if (!id.empty() && QNFirstViewController::isLogin()) {
        auto navigator = QNNavigator::navigator();
        auto front = navigator->frontNavigationController();
        auto top = front ? front->topViewController() : navigator->topViewController();
        // Goes back to the levels screen first unless it is already on top, so the missions screen
        // opens above it rather than above whatever was showing.
        if (!std::dynamic_pointer_cast<QNLevelsViewController>(top))
            navigator->popToViewControllerWithClass<QNLevelsViewController>(false);
        auto db = JWDataManager::sharedInstance();
        // An unknown id yields an empty object, so the missions screen still opens; the popover
        // below needs a mission that exists.
        const nlohmann::json record = db->getDataById(id).value_or(nlohmann::json::object());
        openWithQueryAnimated(routes::kMissions, {{"LevelInfo", record}}, true);
        if (db->isExistMissionWithId(id)) {
            const auto item = db->getItemByID(id);
            auto popover = QNMissionStartPopover::create();
            popover->setMissionID(id);
            popover->setIndex(std::to_string(db->getFinishedMissionCountInLevel(id)));
            popover->setTitle(item.titleChs);
            popover->setStarNum(item.score);
            // The id is captured by value because the callback can run after this method has
            // returned and the stored id is gone.
            popover->complete = [id] { QNNavigator::navigator()->openMission(id); };
            popover->setHidden(false);
        }
    }
    willStudyMissionID_.reset();
}

// ---- old folders ----

void QNAppDelegate::processUpgrade() {
    const std::string docs = sys::documentsDirectory();
    const std::string base = QNBaseDirectory();
    // Only folders are moved, and only while the base directory has nothing of that name. After a
    // successful move the old path is gone, so the next launch skips it.
    for (const char* name : {"lorixResources", "lessonData"}) {
        const std::string from = sys::joinPath(docs, name);
        bool isDir = false;
        if (sys::fileExists(from, &isDir) && isDir) {
            const std::string to = sys::joinPath(base, name);
            // A move onto an existing folder fails and leaves both as they are.
            if (!sys::fileExists(to)) QNFileManager::moveDirectory(from, to);
        }
    }
    const std::string data = sys::joinPath(docs, "data");
    bool isDir = false;
    // The old "data" folder is deleted rather than moved; a plain file of that name is left alone.
    if (sys::fileExists(data, &isDir) && isDir) sys::removeItem(data);
}

bool QNAppDelegate::createDirectoryIfNotExistAtPath(const std::string& path) {
    // Something already at the path counts as success, so false means that creating the directory
    // failed.
    if (sys::fileExists(path)) return true;
    return sys::createDirectory(path, false);
}
