// The launch sequence, the launch gate and the incoming links, run through
// the real neighbours (ad manager, statistics, push client, analytics,
// speech engine) with the servers on loopback.
#include <gtest/gtest.h>

#include "kit/ImageViewWebImage.h"
#include "kit/XImageCache.h"

#include "cards/QNCardViewController.h"

#include <algorithm>

#include "QNPushServer/QNPushClient.h"
#include "ads/QNADBootViewController.h"
#include "app/QNAuthServerURL.h"
#include "app/QNCredentialStore.h"
#include "app/QNFileManager.h"
#include "lessons/QNAdvanceViewController.h"
#include "lessons/QNLevelsViewController.h"
#include "lessons/QNLevels2rdPageViewController.h"
#include "lessons/QNMissionStartPopover.h"
#include "lessons/QNPassViewController.h"
#include "platform/sys/DispatchQueue.h"
#include "platform/sys/HttpClient.h"
#include "platform/sys/JsonFormat.h"
#include "platform/sys/Log.h"
#include "platform/sys/NotificationCenter.h"
#include "platform/ui/NavigationBar.h"
#include "profile/QNAchieveViewController.h"
#include "app/QNAnalyticsKit.h"
#include "profile/QNLessonWebViewController.h"
#include "profile/QNStats.h"
#include "SocialContact/SocialContactHooks.h"
#include "SocialContact/bridge/QNKInfoAgent.h"
#include "tests/shell/ShellFixture.h"
#include "tests/support/UiTest.h"

using namespace shelltest;
using nlohmann::json;

namespace {

// Launches the app against the fixture's loopback server. The served score version steers where a
// signed-in launch lands: version 0 leads to a new learner's course path, version 2 to the levels
// screen, even when its lesson list is empty.
class LaunchTest : public ShellTest {
protected:
    // A signed-in launch that has reached the home screen of lesson 1.
    void launchToHome() {
        // The user and the scores have to be in place before launch(), because the launch reads
        // the one and its set-up asks the server for the other.
        signInUser();
        serveScores({{"version", 2}, {"lessonInfo", json::array({{{"id", kMission}, {"lockStatus", 1}, {"score", 2}}})}});
        ASSERT_TRUE(launch());
        ASSERT_TRUE(waitFor([] { return !screensOf<QNLevelsViewController>().empty(); }));
    }
};

TEST_F(LaunchTest, SignedOutLaunchShowsFirstScreenAndBootAdButNeverLoading) {
    ASSERT_TRUE(launch());
    // The first screen is the root; the boot ad sits on it, with no completion.
    auto all = screens();
    // A fatal check, since the lines below index both screens.
    ASSERT_EQ(all.size(), 2u);
    EXPECT_TRUE(std::dynamic_pointer_cast<QNFirstViewController>(all[0]));
    auto ad = std::dynamic_pointer_cast<QNADBootViewController>(all[1]);
    ASSERT_TRUE(ad);
    EXPECT_FALSE(ad->hasComplete());
    EXPECT_EQ(ad->navigatorQuery(), json({{"type", 0}}));

    // Moves the test's clock on far enough for the ad to end by itself. With no completion to run,
    // the first screen is simply on top again.
    advanceSeconds(30);
    EXPECT_TRUE(ad->finished());
    EXPECT_EQ(topClass(), "QNFirstViewController");
    EXPECT_TRUE(screensOf<QNLoadingViewController>().empty());
    EXPECT_FALSE(QNAppDelegate::loadingFinished());
    // Without a user nothing of the set-up ran.
    EXPECT_FALSE(sys::UserDefaults::standard().stringForKey(QNSetup::kCopyVersionKey));
}

TEST_F(LaunchTest, SignedInLaunchOpensLoadingOnlyAfterTheBootAdHasFinished) {
    signInUser();
    serveScores({{"version", 0}});
    ASSERT_TRUE(launch());
    auto ads = screensOf<QNADBootViewController>();
    ASSERT_EQ(ads.size(), 1u);
    // Signed in, the ad carries a completion, unlike in the signed-out launch; the loading screen
    // must not exist until the ad is over.
    EXPECT_TRUE(ads[0]->hasComplete());
    EXPECT_TRUE(screensOf<QNLoadingViewController>().empty());

    // Recorded inside the wait, at the first moment a loading screen is seen. Asking after the
    // wait would prove less, as the ad could have finished in between.
    bool adFinishedFirst = false;
    ASSERT_TRUE(waitFor([&] {
        if (screensOf<QNLoadingViewController>().empty()) return false;
        adFinishedFirst = ads[0]->finished();
        return true;
    }));
    EXPECT_TRUE(adFinishedFirst);
    // The set-up then lands on the course path of a new learner.
    ASSERT_TRUE(waitFor([] { return !screensOf<QNAdvanceViewController>().empty(); }));
    EXPECT_TRUE(screensOf<QNAdvanceViewController>()[0]->firstStep);
}

TEST_F(LaunchTest, SignedInLaunchConfirmsTheStoredCredentialInTheBackground) {
    signInUser();
    serveScores({{"version", 0}});
    // The account host is one of the maker's: the launch's first requests to
    // it carry the session cookie.
    sys::HttpClient::shared().mapHost("acc.doroz.com", "127.0.0.1");
    // The URL keeps the account host's name while mapHost sends the connection to loopback, so the
    // cookie rule sees the real host and the request still reaches the test server.
    sys::UserDefaults::standard().setObject(server.urlWithHost("acc.doroz.com"), QNAuthServerURL::kAccountHostKey);
    // The three stored values travel in two ways: LEXO-PC as a header of its own, LEXO_SESS and
    // LEXO_LOGIN joined by a semicolon in the cookie header.
    QNCredentialStore::setObject("pc-1", "LEXO-PC");
    QNCredentialStore::setObject("s1", "LEXO_SESS");
    QNCredentialStore::setObject("l1", "LEXO_LOGIN");
    server.route("GET", "/login/acc/co/cq",
                 testsupport::HttpTestServer::Reply(200, R"({"login":true,"username":"again"})", "application/json"));
    ASSERT_TRUE(launch());
    const auto& steps = delegate->launchSteps();
    // This step belongs to the signed-in launch; the signed-out list in the next test does not
    // have it.
    EXPECT_NE(std::find(steps.begin(), steps.end(), "autoLogin"), steps.end());
    ASSERT_TRUE(server.waitForRequests("/login/acc/co/cq"));
    EXPECT_EQ(server.requestsTo("/login/acc/co/cq")[0].header("LEXO-PC"), "pc-1");
    EXPECT_EQ(server.requestsTo("/login/acc/co/cq")[0].header("cookie"), "LEXO_SESS=s1;LEXO_LOGIN=l1");
    // The request's arrival does not mean its reply has been handled. The name is stored in the
    // background, so reading it before that work is idle would be a race.
    ASSERT_TRUE(sys::waitForBackgroundIdle(sys::seconds(10)));
    EXPECT_EQ(sys::UserDefaults::standard().stringForKey("username"), "again");
}

TEST_F(LaunchTest, LaunchStepsRunInOrderThroughTheRealNeighbours) {
    // An old version's folders, to be moved before the URL map exists.
    const std::string oldResources = sys::joinPath(sys::documentsDirectory(), "lorixResources");
    sys::createDirectory(oldResources);
    sys::writeFile(sys::joinPath(oldResources, "old.png"), "x");
    sys::createDirectory(sys::joinPath(sys::documentsDirectory(), "data"));

    // When the push client is asked for the token (step 17), everything
    // before it has happened and the speech engine (22) has not.
    json seen;
    // The observer takes a snapshot in the middle of launch(), which is how the test sees what was
    // done before the token step and what was not. If the notification never comes, seen stays
    // null and the check after the launch stops the test.
    sys::NotificationCenter::shared().addObserver(QNPushClient::kRemoteNotificationRequestNotification,
                                                  [&](const sys::Notification&) {
                                                      auto all = screens();
                                                      seen = {{"screens", all.size()},
                                                              {"analytics", QNAnalyticsKit::shared().started()},
                                                              {"daily", sys::UserDefaults::standard().arrayForKey("daily")},
                                                              {"stats", QNStats::sharedInstance().logServer},
                                                              {"models", sys::fileExists(QNHmmDataDirectory())}};
                                                  });
    ASSERT_TRUE(launch());
    ASSERT_FALSE(seen.is_null());
    EXPECT_EQ(seen["screens"], 2);  // first screen and boot ad
    EXPECT_EQ(seen["analytics"], true);
    // One entry for each day of the week.
    EXPECT_EQ(seen["daily"].size(), 7u);
    EXPECT_EQ(seen["stats"], server.url("") + "/doroz/log/add");
    EXPECT_EQ(seen["models"], false);
    // The same models were absent in the snapshot, so they were put in place between the token
    // step and the end of the launch.
    EXPECT_TRUE(sys::fileExists(sys::joinPath(QNHmmDataDirectory(), "hmmconf/beep")));

    // The whole list is compared, so a step that is added, dropped or moved fails here and the
    // list has to change with it.
    EXPECT_EQ(delegate->launchSteps(),
              (std::vector<std::string>{"adManager", "bridgeIdentity", "launchGate", "stats", "shareBlock",
                                        "imageCache", "upgrade", "urlMap", "appearance", "dailyCheck", "kits",
                                        "window", "firstScreen", "bootAD", "deviceToken", "microphone", "feedback",
                                        "speechEngine"}));
    const auto limits = x_sharedImageCache().limits();
    // 2592000 seconds are 30 days of 86400; 104857600 bytes are 100 times 1024 times 1024;
    // 31457280 is 30 times 1024 times 1024.
    EXPECT_EQ(limits.maxAge, std::chrono::seconds(2592000));
    EXPECT_EQ(limits.maxDiskBytes, 104857600u);
    EXPECT_EQ(limits.maxMemoryCost, 31457280u);
    // The old picture must turn up in the new folder and the old folder must be gone: a move, not
    // a copy. The old "data" folder goes as well.
    EXPECT_TRUE(sys::fileExists(sys::joinPath(QNResourcesDirectory(), "old.png")));
    EXPECT_FALSE(sys::fileExists(oldResources));
    EXPECT_FALSE(sys::fileExists(sys::joinPath(sys::documentsDirectory(), "data")));
    // The ad manager's request went out as the launch's first step.
    EXPECT_TRUE(server.waitForRequests("/imp/request.s", 1));
    EXPECT_EQ(ui::Window::keyWindow(), delegate->window);
    EXPECT_EQ(delegate->bridgeProductName, "sunfall");
    EXPECT_EQ(QNKProductName().value_or(""), "sunfall");
    EXPECT_TRUE(socialContactHooks().isLogin);
    // Every bar draws with the launch's look: white, a grey line, a black 18-point title.
    const auto& look = ui::NavigationBar::appearance();
    ASSERT_TRUE(look.backgroundImage && look.shadowImage && look.titleFont);
    EXPECT_EQ(look.backgroundImage->pixelAt(0, 0), ui::Color::white());
    EXPECT_EQ(look.titleFont->pointSize(), 18);
    EXPECT_EQ(look.titleColor, ui::Color::black());
}

TEST_F(LaunchTest, KeysAndSecretsAreSettingsAndNeverLogged) {
    std::vector<std::string> lines;
    sys::setLogLevel(sys::LogLevel::Debug);
    // Lines are gathered from here on, so both the reading of the settings and the whole launch
    // are covered.
    sys::setLogSink([&](sys::LogLevel, const std::string& line) { lines.push_back(line); });
    auto& d = sys::UserDefaults::standard();
    d.setObject("k-analytics", QNAppSettings::kAnalyticsAppKeyKey);
    d.setObject("s-wechat", QNAppSettings::kWeChatAppSecretKey);
    // A value stored in the user defaults wins over the built-in one.
    EXPECT_EQ(QNAppSettings::analyticsAppKey(), "k-analytics");
    EXPECT_EQ(QNAppSettings::weChatAppSecret(), "s-wechat");
    // With the stored value removed, the setting falls back to its built-in value, which is then
    // what the log lines are searched for.
    d.removeObjectForKey(QNAppSettings::kWeChatAppSecretKey);
    EXPECT_EQ(QNAppSettings::weChatAppSecret(), "c4bead4aae089fe966a57374a0c50464");
    EXPECT_EQ(QNAppSettings::qqAppKey(), "f04d9243b05f67ac6a70560a9e41392f");

    signInUser();
    serveScores({{"version", 0}});
    ASSERT_TRUE(launch());
    // Runs on to the course path so that the lines logged by the set-up are gathered too.
    waitFor([] { return !screensOf<QNAdvanceViewController>().empty(); });
    // The sink refers to the local list, so it is taken out before the list is read and goes out
    // of scope.
    sys::setLogSink(nullptr);
    for (const auto& line : lines)
        for (const char* secret : {"k-analytics", "c4bead4aae089fe966a57374a0c50464", "f04d9243b05f67ac6a70560a9e41392f"})
            EXPECT_EQ(line.find(secret), std::string::npos) << line;
}

TEST_F(LaunchTest, DeepLinksHeldDuringLoadingAllOpenInArrivalOrderAfterTheGate) {
    signInUser();
    serveScores({{"version", 2}, {"lessonInfo", json::array()}});
    ASSERT_TRUE(launch());
    // True means the link was taken, not that its page is open: while loading runs, the link is
    // only held.
    EXPECT_TRUE(delegate->openURL("sunfall://mission_list/1-1-0-0-0-0", "", nullptr));
    EXPECT_TRUE(delegate->openURL("sunfall://review/", "", nullptr));
    EXPECT_TRUE(delegate->openURL("sunfall://classes/", "", nullptr));
    EXPECT_TRUE(screensOf<QNPassViewController>().empty());

    ASSERT_TRUE(waitFor([] { return !screensOf<QNLevelsViewController>().empty(); }));
    // The home screen ends loading at once and opens the gate a second later.
    EXPECT_TRUE(QNAppDelegate::loadingFinished());
    EXPECT_TRUE(screensOf<QNPassViewController>().empty());
    // Half a second past the gate's one-second delay.
    advanceSeconds(1.5);
    auto all = screens();
    // Keeps size() - 3 below from wrapping round on a shorter stack.
    ASSERT_GE(all.size(), 3u);
    // Each link puts its screen on top of the one before, so arrival order reads upwards through
    // the last three screens: the mission list, then the review, then the classes.
    EXPECT_TRUE(std::dynamic_pointer_cast<QNPassViewController>(all[all.size() - 3]));
    EXPECT_TRUE(std::dynamic_pointer_cast<QNAchieveViewController>(all[all.size() - 2]));
    EXPECT_TRUE(std::dynamic_pointer_cast<QNAdvanceViewController>(all[all.size() - 1]));
    ASSERT_TRUE(screensOf<QNPassViewController>()[0]->levelInfo());
    EXPECT_EQ(screensOf<QNPassViewController>()[0]->levelInfo()->id, "1-1-0-0-0-0");

    // After loading a link opens at once.
    EXPECT_TRUE(delegate->openURL("sunfall://missions/?title=T", "", nullptr));
    // The link's query reaches the screen as its navigator query: "?title=T" becomes the entry
    // "title" with the value "T".
    EXPECT_TRUE(std::dynamic_pointer_cast<QNLevels2rdPageViewController>(topScreen()));
    EXPECT_EQ(std::dynamic_pointer_cast<XViewController>(topScreen())->navigatorQuery()["title"], "T");
}

TEST_F(LaunchTest, WidgetLinkDuringLoadingOpensMissionListAndStartPopoverOnce) {
    signInUser();
    serveScores({{"version", 2}, {"lessonInfo", json::array()}});
    ASSERT_TRUE(launch());
    // The widget's link is its scheme and a colon followed directly by the mission id, with no
    // slashes.
    EXPECT_TRUE(delegate->openURL(std::string("mirelo.sunfall.ext:") + kMission, "", nullptr));
    EXPECT_TRUE(screensOf<QNPassViewController>().empty());
    // The mission waits here until the home screen is up, and serving it clears the value. That
    // clearing is what makes the link work once.
    EXPECT_EQ(delegate->willStudyMissionID(), kMission);

    ASSERT_TRUE(waitFor([] { return !screensOf<QNLevelsViewController>().empty(); }));
    advanceSeconds(2);
    auto lists = screensOf<QNPassViewController>();
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(lists[0]->navigatorQuery()["LevelInfo"]["id"], kMission);
    auto popovers = ui::findViewsOfType<QNMissionStartPopover>(ui::Window::keyWindow());
    ASSERT_EQ(popovers.size(), 1u);
    auto popover = popovers[0];
    EXPECT_EQ(popover->missionID(), kMission);
    EXPECT_FALSE(delegate->willStudyMissionID());
    const auto names = QNAnalyticsKit::shared().eventNames();
    EXPECT_EQ(std::count(names.begin(), names.end(), std::string("NoticeBar")), 1);

    // The home screen appearing again serves nothing more.
    QNLaunchGate::shared().homeScreenDidAppear();
    advanceSeconds(2);
    EXPECT_EQ(screensOf<QNPassViewController>().size(), 1u);
    EXPECT_EQ(ui::findViewsOfType<QNMissionStartPopover>(ui::Window::keyWindow()).size(), 1u);
    // Completing the popover goes on to the mission's cards.
    popover->complete();
    EXPECT_TRUE(std::dynamic_pointer_cast<QNCardViewController>(topScreen()));
}

TEST_F(LaunchTest, WidgetLinkWithoutAMissionIdBuildsNoPath) {
    signInUser();
    ASSERT_TRUE(launch());
    // Loading is marked as finished by hand, so nothing is being held back: if no screen opens, it
    // is the id that was turned down.
    QNAppDelegate::setLoadingFinished();
    const size_t before = screens().size();
    // A relative path, an id of five numbers where six are needed, and an empty id. Each call
    // still returns true because the scheme is the app's own; what must not happen is a new screen
    // or a stored mission.
    for (const char* link : {"mirelo.sunfall.ext:../../etc", "mirelo.sunfall.ext:1-1-1-1-0", "mirelo.sunfall.ext:"}) {
        EXPECT_TRUE(delegate->openURL(link, "", nullptr)) << link;
        EXPECT_EQ(screens().size(), before) << link;
        EXPECT_FALSE(delegate->willStudyMissionID()) << link;
    }
}

TEST_F(LaunchTest, PushPayloadsOpenOnlyWebPages) {
    ASSERT_TRUE(launch());
    advanceSeconds(5);
    auto navigator = QNNavigator::navigator();
    // Signed out: a launch payload opens its page at once, above the first screen.
    EXPECT_TRUE(navigator->processRemotePushAtLaunch({{"url", "http://example.org/news"}}));
    EXPECT_EQ(topClass(), "QNLessonWebViewController");
    EXPECT_EQ(std::dynamic_pointer_cast<XViewController>(topScreen())->navigatorQuery()["URL"],
              "http://example.org/news");
    // The history keeps both settings in order, 1 and then 0; the final value alone would not show
    // the first.
    EXPECT_EQ(ui::Application::shared().badgeHistory(), (std::vector<long>{1, 0}));
    // Takes the opened page away again, so that the cases below start from the first screen.
    navigator->popToRootViewController();
    navigator->frontNavigationController()->popToRootViewControllerAnimated(false);

    struct Case {
        json payload;
        bool opens;
    };
    // The address comes from "url" or, when that is absent or empty, from the JSON text in
    // "summary"; the second row shows the empty case. Web addresses open, while file, javascript
    // and the app's own QN links do not. The summary with 100000 nested arrays is refused although
    // it holds a web address.
    const std::vector<Case> cases = {
        {{{"summary", R"({"url":"https://example.org/s"})"}}, true},
        {{{"url", ""}, {"summary", R"({"url":"http://example.org/t"})"}}, true},
        {{{"url", "file:///etc/passwd"}}, false},
        {{{"url", "javascript:alert(1)"}}, false},
        {{{"url", "QN://setting"}}, false},
        {{{"summary", "not json"}}, false},
        {{{"summary", R"({"url":"http://example.org/d","x":)" + std::string(100000, '[') + std::string(100000, ']') + "}"}},
         false},
        {json::object(), false},
    };
    for (const auto& c : cases) {
        const size_t before = screens().size();
        EXPECT_EQ(navigator->processRemotePush(c.payload, false), c.opens) << c.payload.dump();
        // The count is exact: a page more when the payload opens, the same number when it is
        // refused.
        EXPECT_EQ(screens().size(), before + (c.opens ? 1 : 0)) << c.payload.dump();
    }

    // Active: an alert offers the page; cancel opens nothing, the other opens it.
    const json active = {{"url", "http://example.org/a"}, {"aps", {{"alert", "News"}}}};
    const size_t before = screens().size();
    // True is returned once the alert is offered, before anyone has answered it, so cancelling
    // does not change the result.
    EXPECT_TRUE(navigator->processRemotePush(active, true));
    EXPECT_TRUE(testsupport::answerAlert("News", "取消"));
    EXPECT_EQ(screens().size(), before);
    EXPECT_TRUE(navigator->processRemotePush(active, true));
    EXPECT_TRUE(testsupport::answerAlert("News", "立即查看"));
    EXPECT_EQ(screens().size(), before + 1);

    // The platform hands a payload over as it came: an alert nested past any
    // real one is titled with its description cut short.
    json deep = {{"url", "http://example.org/d"}};
    json* alert = &deep["aps"]["alert"];
    // Each pass turns the current value into an array with one null in it and steps down to that
    // null, giving 100000 nested arrays without recursion. Each array gets a single element and
    // never grows again, so the pointer stays valid.
    for (int i = 0; i < 100000; ++i) alert = &(*alert = json::array()).emplace_back();
    // The alert is found by its title, so the test makes the expected title with the same
    // description function; "(...)" marks where it was cut.
    const std::string title = sys::describe(deep["aps"]["alert"]);
    EXPECT_NE(title.find("(...)"), std::string::npos);
    EXPECT_TRUE(navigator->processRemotePush(deep, true));
    EXPECT_TRUE(testsupport::answerAlert(title, "取消"));
}

TEST_F(LaunchTest, PushLinkAfterLoadingOpensAtOnce) {
    launchToHome();
    // Loading has finished: the push scheme opens its page at once.
    EXPECT_TRUE(delegate->openURL("com.mirelo.brevantico:http://example.org/p", "", nullptr));
    EXPECT_EQ(topClass(), "QNLessonWebViewController");
}

TEST_F(LaunchTest, LaunchPushOfASignedInUserWaitsForLoadingToFinish) {
    signInUser();
    serveScores({{"version", 2}, {"lessonInfo", json::array()}});
    // The payload comes in through the launch options, as when a tapped notification starts the
    // app.
    ASSERT_TRUE(launch({{ui::kLaunchOptionsRemoteNotificationKey, {{"url", "http://example.org/first"}}}}));
    // The navigator keeps the payload while loading runs and lets go of it when the page opens, so
    // one page is all that appears.
    EXPECT_TRUE(QNNavigator::navigator()->hasLaunchPayload());
    EXPECT_TRUE(screensOf<QNLessonWebViewController>().empty());
    ASSERT_TRUE(waitFor([] { return !screensOf<QNLessonWebViewController>().empty(); }));
    EXPECT_FALSE(QNNavigator::navigator()->hasLaunchPayload());
    EXPECT_EQ(screensOf<QNLessonWebViewController>().size(), 1u);
}

TEST_F(LaunchTest, IncomingSchemesAreDispatchedAndUnknownOnesRefused) {
    ASSERT_TRUE(launch());
    EXPECT_FALSE(delegate->openURL("wb6130472951://response", "", nullptr));  // no Weibo client
    EXPECT_FALSE(delegate->openURL("wx9d3f51e07ab2c64d://pay", "", nullptr));
    EXPECT_FALSE(delegate->openURL("other://x", "", nullptr));
    // Schemes compare as written: a deep link in capitals is no deep link.
    EXPECT_FALSE(delegate->openURL("SUNFALL://classes/", "", nullptr));
    EXPECT_FALSE(delegate->openURL("no scheme", "", nullptr));
    int shared = 0;
    // The handler counts its calls and accepts the link in one expression; the count then shows
    // that it was asked exactly once.
    delegate->shareKitHandler = [&](const std::string&) { return ++shared > 0; };
    EXPECT_TRUE(delegate->openURL("QQ7C30B9D1://share", "", nullptr));
    EXPECT_EQ(shared, 1);
}

// These rules are static functions of their arguments, so they are tested without the fixture or a
// launch.
TEST(LaunchRules, DailyStripLaunchCounterAndDeviceToken) {
    // Stored strip of the week, on a Sunday: first six kept, Sunday 2.
    const json stored = {1, 2, 1, 2, 0, 0, 0};
    // The last argument is the weekday counted from Sunday as 1, while the strip runs from Monday
    // to Sunday. The slot is (weekday + 5) modulo 7: Sunday 1 gives 6, Friday 6 gives 4 and
    // Wednesday 4 gives 2.
    EXPECT_EQ(QNAppDelegate::dailyStrip(stored, true, 1), json({1, 2, 1, 2, 0, 0, 2}));
    EXPECT_EQ(QNAppDelegate::dailyStrip(stored, true, 6), json({1, 2, 1, 2, 2, 0, 0}));
    // A new week opened on a Wednesday, and on a Sunday.
    EXPECT_EQ(QNAppDelegate::dailyStrip(stored, false, 4), json({1, 1, 2, 0, 0, 0, 0}));
    EXPECT_EQ(QNAppDelegate::dailyStrip(nullptr, false, 1), json({1, 1, 1, 1, 1, 1, 2}));

    struct Case {
        json stored;
        json expected;
    };
    // For the same version the count goes up by one, 3 to 4, except that 0 and 10 stay as they
    // are. Another version, or nothing stored, starts again at 1 under the current version.
    for (const auto& c : std::vector<Case>{
             {{{"version", "2.0"}, {"count", 10}}, {{"version", "2.0"}, {"count", 10}}},
             {{{"version", "2.0"}, {"count", 0}}, {{"version", "2.0"}, {"count", 0}}},
             {{{"version", "2.0"}, {"count", 3}}, {{"version", "2.0"}, {"count", 4}}},
             // A count is read as an integer (2.5 counts as 2); one past the
             // integer's range is left as it is.
             {{{"version", "2.0"}, {"count", 1e300}}, {{"version", "2.0"}, {"count", 1e300}}},
             {{{"version", "2.0"}, {"count", 2.5}}, {{"version", "2.0"}, {"count", 3}}},
             {{{"version", "1.9"}, {"count", 7}}, {{"version", "2.0"}, {"count", 1}}},
             {nullptr, {{"version", "2.0"}, {"count", 1}}},
         })
        EXPECT_EQ(QNAppDelegate::nextGradedDict(c.stored, "2.0"), c.expected) << c.stored.dump();

    // The angle brackets and spaces of the printed token are dropped and the hex digits keep their
    // order.
    EXPECT_EQ(QNAppDelegate::deviceTokenText("<0a1b2c3d 4e5f6071 8293a4b5>"), "0a1b2c3d4e5f60718293a4b5");
}

}  // namespace
