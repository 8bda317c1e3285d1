// The route table, server actions and mission opening through the global
// navigator.
#include <gtest/gtest.h>

#include <algorithm>

#include "cards/QNCardViewController.h"

#include "ads/QNADBootViewController.h"
#include "app/QNHalLoginViewController.h"
#include "shell/QNURLAction.h"
#include "shell/QNURLMap.h"
#include "kit/URLAction.h"
#include "kit/ViewControllerAnalysis.h"
#include "kit/XTableLoadMoreView.h"
#include "lessons/JWDataManager.h"
#include "lessons/QNAdvanceViewController.h"
#include "lessons/QNLevels2rdPageViewController.h"
#include "lessons/QNLevelsViewController.h"
#include "lessons/QNPassViewController.h"
#include "profile/QNAboutViewController.h"
#include "profile/QNAchieveViewController.h"
#include "app/QNAnalyticsKit.h"
#include "SocialContact/SCReportViewController.h"
#include "SocialContact/SCTopicCreateViewController.h"
#include "SocialContact/SCWebViewController.h"
#include "profile/QNRulesViewController.h"
#include "pronunciation/QNPronViewController.h"
#include "pronunciation/QNSourceTextViewController.h"
#include "tests/shell/ShellFixture.h"

using namespace shelltest;
using nlohmann::json;

namespace {

// Fixture for the tests that drive the global navigator by URL, by server action and by mission
// id. Setup fills the route table and then opens the login screen, so a root exists before a test
// pops back to it. The tests open something, then read the result from the returned screen, its
// query or the size of the screen stack. They share one navigator, so those that open several
// screens pop to the root in between to keep the stack comparable.
class URLMapTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        delegate->setupURLMap();
        openWithQueryAnimated("QN://login", nullptr, false);
    }
    // Turns a screen into a class name that the tests can compare as text. The casts run from top
    // to bottom and the first match wins, so a screen derived from one listed here reports the
    // listed class unless its own line comes earlier.
    static std::string classOf(const std::shared_ptr<ui::ViewController>& vc) {
        if (std::dynamic_pointer_cast<QNFirstViewController>(vc)) return "QNFirstViewController";
        if (std::dynamic_pointer_cast<QNLoginViewController>(vc)) return "QNLoginViewController";
        if (std::dynamic_pointer_cast<QNPersonViewController>(vc)) return "QNPersonViewController";
        if (std::dynamic_pointer_cast<QNAboutViewController>(vc)) return "QNAboutViewController";
        if (std::dynamic_pointer_cast<SCReportViewController>(vc)) return "SCReportViewController";
        if (std::dynamic_pointer_cast<SCWebViewController>(vc)) return "SCWebViewController";
        if (std::dynamic_pointer_cast<SCTopicCreateViewController>(vc)) return "SCTopicCreateViewController";
        if (std::dynamic_pointer_cast<SCReportNoticeViewController>(vc)) return "SCReportNoticeViewController";
        if (std::dynamic_pointer_cast<QNRulesViewController>(vc)) return "QNRulesViewController";
        if (std::dynamic_pointer_cast<QNPronViewController>(vc)) return "QNPronViewController";
        if (std::dynamic_pointer_cast<QNSourceTextViewController>(vc)) return "QNSourceTextViewController";
        if (std::dynamic_pointer_cast<QNLoadingViewController>(vc)) return "QNLoadingViewController";
        if (std::dynamic_pointer_cast<QNADBootViewController>(vc)) return "QNADBootViewController";
        if (std::dynamic_pointer_cast<QNHalLoginViewController>(vc)) return "QNHalLoginViewController";
        if (std::dynamic_pointer_cast<QNLevelsViewController>(vc)) return "QNLevelsViewController";
        if (std::dynamic_pointer_cast<QNPassViewController>(vc)) return "QNPassViewController";
        if (std::dynamic_pointer_cast<QNLevels2rdPageViewController>(vc)) return "QNLevels2rdPageViewController";
        if (std::dynamic_pointer_cast<QNCardViewController>(vc)) return "QNCardViewController";
        if (std::dynamic_pointer_cast<QNAdvanceViewController>(vc)) return "QNAdvanceViewController";
        // Any other real screen by its class.
        if (!vc) return "";
        // Binding a reference to the object makes typeid give the class of the actual screen and
        // not of the pointer's declared type. The null check above has to come first, because this
        // line dereferences vc.
        const ui::ViewController& screen = *vc;
        return xTypeName(typeid(screen));
    }
};

// Opens each row of the table from the same starting stack and compares class, query, presentation
// and path argument. The second half takes URLs that must be refused and checks that the stack
// does not grow.
TEST_F(URLMapTest, EveryRouteOpensItsScreenWithItsQueryAndUnmatchedOpensNothing) {
    SCReportViewController::registerRoute();
    SCReportNoticeViewController::registerRoute();
    SCReportViewController::registerRoute();  // once only
    // One expected result per URL. The argument is the path part the screen should have received,
    // and stays empty for routes opened without one. The modal flag says whether the screen's
    // navigation controller was presented over another or the screen was simply pushed.
    struct Route {
        std::string url, cls;
        bool modal;
        std::string argument;
        bool nothingToShow;  // opened without its query, it says so
    };
    const std::vector<Route> routes = {
        {"QN://login", "QNFirstViewController", false, "", false},
        {"QN://halvern_login", "QNHalLoginViewController", true, "", false},
        {"QN://real_login", "QNLoginViewController", true, "", false},
        {"QN://rules", "QNRulesViewController", false, "", false},
        {"QN://advance/0", "QNAdvanceViewController", false, "0", false},
        {"QN://setting", "QNSettingViewController", false, "", false},
        {"QN://levels/12", "QNLevelsViewController", true, "12", false},
        {"QN://profile", "QNPersonViewController", true, "", false},
        {"QN://cache_manage", "QNCathClearViewController", false, "", false},
        {"QN://achieve/3", "QNAchieveViewController", false, "3", false},
        {"QN://pronouncing/1-1-1-2-0-0", "QNPronViewController", false, "1-1-1-2-0-0", false},
        {"QN://feed_back", "FeedbackViewController", false, "", false},
        {"QN://satisfy", "QNMYDViewController", false, "", false},
        {"QN://missions", "QNPassViewController", false, "", false},
        {"QN://levels_2rd", "QNLevels2rdPageViewController", false, "", false},
        {"QN://operation_info", "QNLessonWebViewController", false, "", false},
        {"QN://normal_mission/1-1-1-1-0-0", "QNCardViewController", true, "1-1-1-1-0-0", false},
        {"QN://help", "QNHelpViewController", false, "", false},
        {"QN://about", "QNAboutViewController", false, "", false},
        {"QN://source_text/", "QNSourceTextViewController", false, "", false},
        {"QN://bootAD", "QNADBootViewController", false, "", false},
        {"sunfall://mission_list", "QNPassViewController", false, "", false},
        {"sunfall://mission_list/1-1-0-0-0-0", "QNPassViewController", false, "1-1-0-0-0-0", false},
        {"sunfall://review/", "QNAchieveViewController", false, "", false},
        {"sunfall://classes/", "QNAdvanceViewController", false, "", false},
        {"sunfall://missions/", "QNLevels2rdPageViewController", false, "", false},
        {"social://web", "SCWebViewController", false, "", false},
        {"social://create_topic", "SCTopicCreateViewController", true, "", false},
        {"sc://report", "SCReportViewController", true, "", false},
        {"sc://reportNotice", "SCReportNoticeViewController", true, "", false},
    };
    for (const auto& r : routes) {
        auto navigator = QNNavigator::navigator();
        // Clears what the previous row left behind, so a modal screen from one row cannot affect
        // the presentation check of the next.
        navigator->popToRootViewController();
        // The query arrives from two sides at once: "from" is part of the URL text and "k" is in
        // the query object. The checks below expect both in the one navigatorQuery, so neither
        // source may replace the other.
        auto vc = openWithQueryAnimated(r.url + "?from=link", {{"k", "v"}}, false);
        ASSERT_TRUE(vc) << r.url;
        EXPECT_EQ(classOf(vc), r.cls) << r.url;
        auto x = std::dynamic_pointer_cast<XViewController>(vc);
        EXPECT_EQ(x->navigatorQuery().value("k", ""), "v") << r.url;
        EXPECT_EQ(x->navigatorQuery().value("from", ""), "link") << r.url;
        // A presented screen sits in a navigation controller that has a presenter. For a pushed
        // screen this pointer is null.
        EXPECT_EQ(vc->navigationController()->presentingViewController() != nullptr, r.modal) << r.url;
        // The cast gives null for every other class, so this check and the similar ones below run
        // only for the rows that open the matching screen.
        if (auto drill = std::dynamic_pointer_cast<QNPronViewController>(vc)) {
            EXPECT_EQ(drill->levelid(), r.argument) << r.url;
        }
        if (auto cards = std::dynamic_pointer_cast<QNCardViewController>(vc)) {
            EXPECT_EQ(cards->levelId(), r.argument) << r.url;
        }
        if (auto levels = std::dynamic_pointer_cast<QNLevelsViewController>(vc)) {
            EXPECT_EQ(levels->lessonId(), r.argument) << r.url;
        }
        // The level's record comes from the learner's database (none here).
        if (auto missions = std::dynamic_pointer_cast<QNPassViewController>(vc)) {
            EXPECT_EQ(missions->levelInfo().has_value(), !r.argument.empty()) << r.url;
        }
        if (auto achieve = std::dynamic_pointer_cast<QNAchieveViewController>(vc)) {
            EXPECT_EQ(achieve->curPage, r.argument.empty() ? 0 : std::stol(r.argument) - 1) << r.url;
        }
        if (auto path = std::dynamic_pointer_cast<QNAdvanceViewController>(vc)) {
            EXPECT_FALSE(path->firstStep) << r.url;
        }
        // A screen may hold several empty-state views. Only one that is visible and carries the
        // nothing-to-show text counts, so a hidden one does not fail the row.
        bool saysNothingToShow = false;
        for (const auto& message : ui::findViewsOfType<XTableEmptyView>(vc->view()))
            saysNothingToShow = saysNothingToShow || (!message->hidden() && message->msg() == kXNothingToShowMessage);
        EXPECT_EQ(saysNothingToShow, r.nothingToShow) << r.url;
    }
    QNNavigator::navigator()->popToRootViewController();
    // The size is taken after the return to the root, as the baseline for the refused URLs below.
    const size_t before = screens().size();
    for (const char* url : {"QN://nowhere", "QN://levels", "QN://levels/1/2", "sunfall://settings", "http://example.org/",
                            "sc://other", "QN:/login", "login",
                            // path parts that are not what the screen takes
                            "sunfall://mission_list/..%2F..%2Fetc", "sunfall://mission_list/1-1-0-0-0",
                            "QN://normal_mission/1-1-1-1-0-0%2F..", "QN://pronouncing/x", "QN://levels/abc",
                            "QN://advance/-1"})
        EXPECT_FALSE(openURL(url)) << url;
    // Checked as well as the empty results, since a null return alone would not show that no
    // screen was pushed.
    EXPECT_EQ(screens().size(), before);
}

// Type 0 carries a URL and type 1 carries a list of missions. The test follows one accepted action
// of each sort, then a group that must open nothing.
TEST_F(URLMapTest, ServerActionsOpenOnlyWebPagesAndMappedRoutes) {
    auto navigator = QNNavigator::navigator();
    auto action = [](const json& d) { return XObject::objectWithDictionary<QNURLAction>(d); };
    // The cast result is dereferenced at once, so each use comes after an ASSERT on the screen's
    // class.
    auto queryOf = [](const std::shared_ptr<ui::ViewController>& vc) {
        return std::dynamic_pointer_cast<XViewController>(vc)->navigatorQuery();
    };

    auto web = navigator->openURLAction(*action({{"type", 0}, {"url", "http://example.org/x"}, {"title", "T"}}));
    ASSERT_EQ(classOf(web), "QNLessonWebViewController");
    // The whole query object is compared, so an extra key fails too. The image and words keys are
    // present but empty when the action does not give them.
    EXPECT_EQ(queryOf(web), json({{"URL", "http://example.org/x"}, {"QNImage", ""}, {"QNWords", ""}, {"Title", "T"}}));

    // A web address that begins with the forum prefix goes to the social web screen instead of the
    // lesson web page, with the URL unchanged.
    auto forum = navigator->openURLAction(*action({{"type", 0}, {"url", QNAppSettings::communityForumPrefix() + "p"}}));
    ASSERT_EQ(classOf(forum), "SCWebViewController");
    EXPECT_EQ(queryOf(forum)["URL"], QNAppSettings::communityForumPrefix() + "p");

    // The type is given as text here and works like the number 0. The URL is not a web address, so
    // it is resolved through the route table.
    auto route = navigator->openURLAction(*action({{"type", "0"}, {"url", "QN://about"}}));
    EXPECT_EQ(classOf(route), "QNAboutViewController");

    auto levels = navigator->openURLAction(*action({{"type", 1}, {"title", "Picks"}, {"missions", json::array()}}));
    ASSERT_EQ(classOf(levels), "QNLevels2rdPageViewController");
    // The missions become a single group inside Items, so an empty list gives an array holding one
    // empty array, not an empty array.
    EXPECT_EQ(queryOf(levels), json({{"Title", "Picks"}, {"Items", json::array({json::array()})}}));

    const size_t before = screens().size();
    // "httpx" begins with the same letters as a web address and still opens nothing. The type 2
    // row has a good address, so there the type alone decides.
    for (const json& d : {json{{"type", 0}, {"url", "http"}},  // four characters: a route, and none matches
                          json{{"type", 0}, {"url", "httpx://example.org"}}, json{{"type", 0}, {"url", "file:///etc"}},
                          json{{"type", 2}, {"url", "http://example.org"}}, json{{"type", 0}}})
        EXPECT_FALSE(navigator->openURLAction(*action(d))) << d.dump();
    EXPECT_EQ(screens().size(), before);
    const auto names = QNAnalyticsKit::shared().eventNames();
    // Nine actions are sent and four of them open a screen, so the expected six follows neither
    // number. Adding or removing an action above can change it.
    EXPECT_EQ(std::count(names.begin(), names.end(), std::string("TipCardClick")), 6);
}

// The patterns read as a person writes the routes, and a route's path part
// names the course content it shows, for a check before it is opened.
TEST_F(URLMapTest, RoutesNameTheLessonLevelOrMissionOfTheirPathPart) {
    const auto& map = QNNavigator::navigator()->urlMap();
    const auto patterns = map.patterns();
    for (const char* pattern : {"QN://levels/(lesson)", "QN://normal_mission/(mission)", "sunfall://mission_list/(level)",
                                "QN://advance/(first)", "QN://about"})
        EXPECT_NE(std::find(patterns.begin(), patterns.end(), pattern), patterns.end()) << pattern;
    // A placeholder in a pattern is a plain word such as "(lesson)", so no pattern may contain the
    // text "(initWith".
    for (const auto& pattern : patterns) EXPECT_EQ(pattern.find("(initWith"), std::string::npos) << pattern;

    // The rowId always has six parts. A lesson number is padded with zeros, so "2" becomes
    // "2-0-0-0-0-0", while level and mission ids already have six parts and stay as they are.
    const struct {
        const char* url;
        std::string kind, id, rowId;  // kind empty: no course content
    } cases[] = {
        {"QN://levels/2", "lesson", "2", "2-0-0-0-0-0"},
        {"qn://achieve/3?from=link", "lesson", "3", "3-0-0-0-0-0"},
        {"QN://normal_mission/1-1-1-1-0-0", "mission", "1-1-1-1-0-0", "1-1-1-1-0-0"},
        {"QN://pronouncing/1-1-1-3-0-0", "mission", "1-1-1-3-0-0", "1-1-1-3-0-0"},
        {"sunfall://mission_list/1-2-0-0-0-0", "level", "1-2-0-0-0-0", "1-2-0-0-0-0"},
        {"QN://advance/1", "", "", ""},
        {"QN://about", "", "", ""},
        {"sunfall://mission_list", "", "", ""},
        {"QN://nowhere/1", "", "", ""},
    };
    for (const auto& c : cases) {
        const auto target = routeTarget(map, c.url);
        ASSERT_EQ(target.has_value(), !c.kind.empty()) << c.url;
        if (!target) continue;
        EXPECT_EQ(target->kind, c.kind) << c.url;
        EXPECT_EQ(target->id, c.id) << c.url;
        EXPECT_EQ(target->rowId, c.rowId) << c.url;
    }
}

// The page name analytics reads is the one a screen gives, as the route
// makes it; a screen that names none gives its class.
TEST_F(URLMapTest, ScreensThatNameTheirPageAreReadByThatName) {
    // The name can depend on the argument and not only on the class: advance/1 has a page name
    // while advance/0 falls back to its class, and levels_2rd has one only under the first of its
    // two titles.
    const struct {
        const char* url;
        json query;
        const char* page;
    } cases[] = {
        {"QN://levels/12", nullptr, "HomepageView"},
        {"QN://missions", nullptr, "MissionView"},
        {"QN://login", nullptr, "guideViewController"},
        {"QN://profile", nullptr, "ProfileView"},
        {"QN://advance/1", nullptr, "StartJourneyView"},
        {"QN://advance/0", nullptr, "QNAdvanceViewController"},
        {"QN://levels_2rd", {{"Title", "学习中"}}, "OngoLevelView"},
        {"QN://levels_2rd", {{"Title", "Picks"}}, "QNLevels2rdPageViewController"},
        {"QN://setting", nullptr, "SettingView"},
        {"QN://about", nullptr, "QNAboutViewController"},
    };
    for (const auto& c : cases) {
        QNNavigator::navigator()->popToRootViewController();
        auto vc = openWithQueryAnimated(c.url, c.query, false);
        ASSERT_TRUE(vc) << c.url;
        EXPECT_EQ(viewNameForAnalysis(*vc), c.page) << c.url;
    }
}

// The home screen's lesson id is a lesson number: a path part that would
// carry a path, a query, a fragment or an escape into the routes it opens
// makes no home screen.
TEST_F(URLMapTest, TheHomeScreenIsMadeOnlyForALessonNumber) {
    QNNavigator::navigator()->popToRootViewController();
    const size_t before = screens().size();
    // Decoded once, these parts become text such as "1/2", "1?k=v", "1#k" and "1%". "1%252F2"
    // becomes "1%2F2", which still holds an escape that a second decoding would turn into a slash.
    for (const char* part : {"1%2F2", "1%2F..%2Fsetting", "1%3Fk%3Dv", "1%23k", "1%25", "1%252F2", "%31%3F"})
        EXPECT_FALSE(openURL(std::string("QN://levels/") + part)) << part;
    EXPECT_EQ(screens().size(), before);
    // Escapes as such are not refused: "%31%32" decodes to "12", a plain number, and the home
    // screen receives the decoded text.
    auto home = std::dynamic_pointer_cast<QNLevelsViewController>(openURL("QN://levels/%31%32"));
    ASSERT_TRUE(home);
    EXPECT_EQ(home->lessonId(), "12");
}

// Unlike the route tests, this one loads a catalogue first. No return value of openMission is
// used, so the outcome is read from the top screen and the stack size.
TEST_F(URLMapTest, MissionsOpenByLevelTypeOnlyForWellFormedIds) {
    sys::UserDefaults::standard().setObject("u1", kQNUserIDKey);
    auto db = JWDataManager::sharedInstance();
    db->createTable();
    db->addLessonData(catalogue(), false);
    auto navigator = QNNavigator::navigator();

    navigator->openMission(kMission);
    ASSERT_TRUE(std::dynamic_pointer_cast<QNCardViewController>(topScreen()));
    EXPECT_EQ(std::dynamic_pointer_cast<QNCardViewController>(topScreen())->levelId(), kMission);
    navigator->popToRootViewController();
    // Differs from a card mission only in the kind of screen it leads to: this id opens the
    // pronunciation drill.
    navigator->openMission("1-1-1-2-0-0");
    auto drill = std::dynamic_pointer_cast<QNPronViewController>(topScreen());
    ASSERT_TRUE(drill);
    EXPECT_EQ(drill->levelid(), "1-1-1-2-0-0");
    navigator->popToRootViewController();

    const size_t before = screens().size();
    // "1-1-1-9-0-0" has the same six-number form as the ids that open, so form alone is not
    // enough. "1-1-0-0-0-0" is the form that names a level in the routes above, and it does not
    // open as a mission.
    for (const char* id : {"1-1-1-9-0-0", "1-1-0-0-0-0", "../1-1-1-1-0-0", "1-1-1-1-0-0/../../x", ""})
        navigator->openMission(id);
    EXPECT_EQ(screens().size(), before);
}

}  // namespace

#include "app/QNNavigationBarButton.h"
#include "platform/ui/ImageView.h"

namespace {

// Checks the layout by edges and centres: both parts are centred across the button, the image
// touches the top and the title ends at the bottom.
TEST(NavigationBarButton, TabBarStylePutsTheImageOnTopAndTheTitleAtTheBottom) {
    QNNavigationBarButtonTabBarStyle button;
    button.setFrame(ui::Rect(0, 0, 60, 44));
    button.setImage(std::make_shared<ui::Image>(20, 20, 1));
    button.setTitle("首页");
    // Called directly so that the frames are set before they are read below.
    button.layoutSubviews();
    const ui::Rect image = button.imageView()->frame();
    const ui::Rect title = button.titleLabel()->frame();
    EXPECT_EQ(image.origin.y, 0);
    // The button is 60 wide, so its centre is at 30. An image 20 wide must therefore start at x =
    // 20, since 20 + 20 / 2 = 30.
    EXPECT_DOUBLE_EQ(image.origin.x + image.width() / 2, 30);
    EXPECT_DOUBLE_EQ(image.width(), 20);
    // The title's width depends on how the text is measured, so only its being above zero is
    // checked, along with its centre and bottom edge.
    EXPECT_GT(title.width(), 0);
    EXPECT_DOUBLE_EQ(title.origin.y + title.height(), 44);
    EXPECT_DOUBLE_EQ(title.origin.x + title.width() / 2, 30);
}

}  // namespace
