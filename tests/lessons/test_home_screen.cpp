// The home screen of a lesson over a small fixture catalogue and a loopback
// app server: the level section and the express bar, the widget snapshot,
// pull-to-sync and its order of requests, operations paging and the cache,
// the launch gate, and the rows it is built from.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>

#include "app/QNAnalyticsKit.h"
#include "app/QNFileManager.h"
#include "app/QNGroupManager.h"
#include "app/QNLaunchGate.h"
#include "app/QNRoutes.h"
#include "app/QNServerConfig.h"
#include "app/QNSessionKeys.h"
#include "kit/XNavigator.h"
#include "lessons/JWDataManager.h"
#include "lessons/QNLessonPlaceholderCellItem.h"
#include "lessons/QNLessonSectionHeaderItem.h"
#include "lessons/QNLevelHeaderScrollView.h"
#include "lessons/QNLevelsViewController.h"
#include "app/QNProfileButton.h"
#include "lessons/QNOperationTableItem.h"
#include "platform/sys/Files.h"
#include "platform/sys/HttpClient.h"
#include "platform/sys/NotificationCenter.h"
#include "platform/sys/Sandbox.h"
#include "platform/sys/UserDefaults.h"
#include "platform/ui/NavigationController.h"
#include "tests/app/AppServerFixture.h"
#include "tests/lessons/LessonStoreFixture.h"
#include "tests/lessons/LessonUiFixture.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/VirtualClock.h"

using nlohmann::json;
using testsupport::HttpTestServer;

namespace {

constexpr const char* kHost = "sunfall.mirelo.com";

// Makes cards from "op" + from up to "op" + (from + count - 1). The ids matter: the last one shown
// becomes the start of the next page's request.
json cards(int from, int count, int style = 1) {
    json out = json::array();
    for (int i = from; i < from + count; ++i)
        out.push_back({{"id", "op" + std::to_string(i)},
                       {"name", "card " + std::to_string(i)},
                       {"des", "d"},
                       {"type", "EASY"},
                       {"style", style},
                       {"imgRatio", 2.5},
                       {"act", {{"type", 0}, {"url", "http://example.org/" + std::to_string(i)}}}});
    return out;
}

// Holds the loopback server, the store and the screen under test. The handlers read the members
// when they are called, so a test steers replies and sync results by changing pageOne, nextPage,
// online or syncResult, even with the screen already open.
class HomeScreenTest : public lessons_test::LessonUiTest {
protected:
    void SetUp() override {
        LessonUiTest::SetUp();
        server.start();
        apptest::closeConnections();
        sys::HttpClient::shared().mapHost(kHost, "127.0.0.1");
        // Written after the server has started, since the address includes the port it listens on.
        sys::UserDefaults::standard().setObject(server.urlWithHost(kHost, "/"), QNServerConfig::kProductWebHostKey);
        store = JWDataManager::sharedInstance();
        // The tables and the user's row have to exist before a test adds a catalogue or saves a
        // score.
        store->createTable();
        store->addUserData();
        // An empty start asks for the first page; other values get nextPage, which brings cards
        // but no header or frequency. Being offline is played by status 500, so the request still
        // arrives and is noted in pages.
        server.route("GET", "/appdata", [this](const HttpTestServer::Request& r) {
            pages.push_back(r.param("start"));
            if (!online) return HttpTestServer::Reply{500};
            if (r.param("start").empty()) return HttpTestServer::Reply{200, pageOne.dump(), "application/json"};
            return HttpTestServer::Reply{200, json{{"cards", nextPage}}.dump(), "application/json"};
        });
        // Replaces the update manager by one that reports at once on the calling thread. Counting
        // the runs is what lets open() know that the first pull-to-sync has got this far.
        QNLevelsViewController::setSyncRunnerForTesting([this](std::function<void(bool)> done) {
            ++syncs;
            done(syncResult);
        });
    }
    void TearDown() override {
        // Work still queued runs while the screen and the server exist. The runner is then taken
        // out because it is static and holds this fixture, and the screen is released before the
        // server stops.
        pump();
        QNLevelsViewController::setSyncRunnerForTesting(nullptr);
        home.reset();
        key->setRootViewController(nullptr);
        server.stop();
        LessonUiTest::TearDown();
    }

    // Adds levels 1 to count of lesson 1, with those above unlocked locked: levels(5, 2) leaves 1
    // and 2 open and locks 3, 4 and 5.
    void levels(int count, int unlocked = 1) {
        std::vector<lessons_test::LevelSpec> specs;
        for (int l = 1; l <= count; ++l) {
            lessons_test::LevelSpec s;
            s.lesson = 1;
            s.level = l;
            s.locked = l > unlocked;
            specs.push_back(s);
        }
        store->addLessonData(lessons_test::catalogue(specs), false);
    }

    // Opens the home screen of lesson 1 and waits for the first pull-to-sync.
    void open() {
        // The screen is created from its route but gets its lesson by a separate call, which comes
        // before it is put in the window and appears.
        home = XViewController::createWithNavigatorURL<QNLevelsViewController>(routes::levels("1"), json::object());
        home->initWithLessonId("1");
        key->setRootViewController(ui::NavigationController::createWithRoot(home));
        // A failed ASSERT leaves this helper alone and not the test that called it, so the test
        // goes on from here.
        ASSERT_TRUE(testsupport::pumpUntil([&] { return syncs > 0; }));
        pump();
    }
    // The condition cannot come true, so this runs the loop for about 20 milliseconds and lets
    // queued work finish.
    void pump() { testsupport::pumpUntil([] { return false; }, std::chrono::milliseconds(20)); }
    // Each route, with one path part, only notes the URL it is opened with.
    void noteOpenings(std::initializer_list<const char*> routes) {
        auto& map = XNavigator::navigator()->urlMap();
        for (const char* route : routes)
            map.from(
                std::string(route) + "(part)",
                [this](const std::string& url, const json&, const std::vector<std::string>&) {
                    opened.push_back(url);
                    return std::static_pointer_cast<ui::ViewController>(std::make_shared<XViewController>());
                },
                ui::NavigationMode::Modal);
    }

    // Section 0 holds the entry points, 1 the levels and 2 the operations. A section that does not
    // exist throws instead of reading past the end.
    const XTableItems& section(int s) { return home->items().at(s).items; }
    template <class T>
    int count(int s) {
        // Counts by dynamic cast, so rows of a derived type count too, while the section's header
        // and placeholders drop out.
        int n = 0;
        for (const auto& i : section(s)) n += std::dynamic_pointer_cast<T>(i) != nullptr;
        return n;
    }

    HttpTestServer server;
    std::shared_ptr<JWDataManager> store;
    std::shared_ptr<QNLevelsViewController> home;
    // Six cards are a full page, so more can follow. The frequency is in milliseconds: 4000
    // becomes a header interval of 4 seconds.
    json pageOne = {{"cards", cards(1, 6)}, {"header", json::array()}, {"frequency", 4000}};
    json nextPage = cards(7, 6);
    std::vector<std::string> pages;
    std::vector<std::string> opened;
    bool online = true;
    bool syncResult = true;
    int syncs = 0;
};

TEST_F(HomeScreenTest, FivePendingLevelsShowHeaderThreeRowsAndTheExpressBar) {
    levels(5, 2);
    // A score on the first mission and an unlocked second one make the second the next to study,
    // which the express bar and the widget are expected to name.
    store->saveMissionScore(lessons_test::idOf(1, 1, 1, 1, 0), 2);
    store->unlockMissionId(lessons_test::idOf(1, 1, 1, 2, 0));
    open();

    auto header = std::dynamic_pointer_cast<QNLessonSectionHeaderItem>(section(1).front());
    ASSERT_TRUE(header);
    EXPECT_EQ(header->title, "课程");
    EXPECT_EQ(header->subTitle, "5课");
    // Five levels are pending, but the home screen stops at three rows; the rest are reached
    // through the header.
    EXPECT_EQ(count<QNLessonTableCellItem>(1), 3);
    // The header opens the second level page with all five levels in one section.
    ASSERT_TRUE(header->action);
    EXPECT_EQ(header->action->urlPath, routes::kLevels2rd);
    // Items is a list of sections, each a list of levels, so the outer size is 1 and the inner one
    // 5.
    EXPECT_EQ(header->action->query["Items"].size(), 1u);
    EXPECT_EQ(header->action->query["Items"][0].size(), 5u);

    const auto first = std::static_pointer_cast<QNLessonTableCellItem>(section(1)[1]);
    EXPECT_EQ(first->info.id, lessons_test::idOf(1, 1, 0, 0, 0));
    // Counted from 1, as in the mission's id and in the text on the bar.
    EXPECT_EQ(home->willStudyMissionIndex, 2);
    EXPECT_EQ(home->expressButton->label->attributedText().string(), "开始学习:level 第2关");

    // The widget gets the first row's snapshot and its next mission.
    EXPECT_EQ(QNGroupManager::missionID(), lessons_test::idOf(1, 1, 1, 2, 0));
    EXPECT_TRUE(QNGroupManager::cardShoot());

    // A level row's tap reports the row's id and status as attributes.
    clearEvents();
    home->didSelectObject(first, home->tableView(), std::nullopt);
    EXPECT_EQ(attributeEvents(), (std::vector<std::pair<std::string, json>>{
                                     {"CourseCardClick", {{"name", first->info.id}, {"status", 0}}}}));
}

TEST_F(HomeScreenTest, NoLevelLeftShowsThePlaceholderAndClearsTheWidget) {
    // A mission id from earlier is saved first; without it the check that the widget's id is gone
    // would pass even if the screen left it alone.
    QNGroupManager::saveMissionID(std::string("1-1-1-1-0-0"));
    // Lesson 1 asks for 10 stars and has no level.
    store->addLessonData({{"version", 1}, {"lessons", {{{"id", "1-0-0-0-0-0"}, {"title", "lesson 1"}, {"dependOn", "10"}}}}},
                         false);
    open();
    auto header = std::static_pointer_cast<QNLessonSectionHeaderItem>(section(1).front());
    // With no level to list, the header has neither a count nor an action, so tapping it leads
    // nowhere.
    EXPECT_EQ(header->subTitle, "");
    EXPECT_FALSE(header->handleSelectAction);
    EXPECT_FALSE(header->action);
    auto placeholder = std::dynamic_pointer_cast<QNLessonPlaceholderCellItem>(section(1).at(1));
    ASSERT_TRUE(placeholder);
    EXPECT_EQ(placeholder->placeholderType, QNLessonPlaceholderCellItem::kEmptyList);
    EXPECT_EQ(home->expressButton->label->attributedText().string(), "牛X! 把内容都干掉了,去复习吧");
    EXPECT_TRUE(home->expressButton->hidden());  // no progress yet
    // With no next mission, both the screen's own id and the widget's saved one have to be empty.
    EXPECT_FALSE(home->willStudyMissionID);
    EXPECT_FALSE(QNGroupManager::missionID());
    EXPECT_FALSE(QNGroupManager::cardShoot());
}

TEST_F(HomeScreenTest, AFinishedLessonShowsItsStarsAgainstTheGoalAndSendsTheLearnerToReview) {
    // Lesson 1: one level of two missions, goal 4 stars; lesson 2 already open.
    store->addLessonData(lessons_test::catalogue({lessons_test::LevelSpec{1, 1, 0, "teaching", "", "", false, 2},
                                                  lessons_test::LevelSpec{2, 1, 0, "teaching", "", "", false, 2}},
                                                 {"4", "6"}),
                         false);
    // The two scores add up to 2 + 3 = 5 stars for the lesson, and 5 / 4 gives the 125 %.
    store->saveMissionScore(lessons_test::idOf(1, 1, 1, 1, 0), 2);
    store->saveMissionScore(lessons_test::idOf(1, 1, 1, 2, 0), 3);
    store->unlockLesson("2-0-0-0-0-0");
    // The route of the level screens is noted as well, so a jump to the open lesson 2 would show
    // up in the list instead of passing unseen.
    noteOpenings({routes::kLevels, routes::kAchieve});
    open();
    // 5 stars against a goal of 4: a full bar and 125 %.
    EXPECT_EQ(home->profileButton->infoLabel->text(), "lesson 1 125%");
    EXPECT_DOUBLE_EQ(home->profileButton->progress, 1.0);
    // Every level done: the placeholder and the plain express bar, which
    // leads to the review however the next lesson stands.
    auto placeholder = std::dynamic_pointer_cast<QNLessonPlaceholderCellItem>(section(1).at(1));
    ASSERT_TRUE(placeholder);
    EXPECT_EQ(placeholder->text, "学霸真乃神速!此班存货已经被学完,\n这位同学可去课间操操练下~");
    const auto& express = home->expressButton->label->attributedText();
    EXPECT_EQ(express.string(), "牛X! 把内容都干掉了,去复习吧");
    // Looks at each character's own font, so a bold run in any part of the text fails with its
    // index.
    for (std::size_t i = 0; i < express.length(); ++i) {
        const auto* font = express.attribute<ui::Font>(ui::kFontAttributeName, i);
        ASSERT_TRUE(font);
        EXPECT_EQ(font->weight(), ui::FontWeight::Regular) << i;  // not bold
    }
    EXPECT_FALSE(home->expressButton->hidden());
    home->expressButtonAction();
    // The opening goes through the main loop, so it is waited for; the comparison then also shows
    // that just one page opened.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !opened.empty(); }));
    EXPECT_EQ(opened, std::vector<std::string>{routes::achieve("1")});
}

TEST_F(HomeScreenTest, FirstAppearancePostsTheNoticeEachTimeAndReleasesTheGateOnce) {
    int notices = 0;
    // Registered before the screen opens, or the first notice would be missed.
    auto token = sys::NotificationCenter::shared().addObserver(QNLaunchGate::kLoadingDidFinishNotification,
                                                               [&](const sys::Notification&) { ++notices; });
    // The gate has to stand before the screen appears, since the first appearance is what tells it
    // that loading has finished.
    QNLaunchGate::shared().create();
    levels(1);
    QNAnalyticsKit::shared().clearRecords();
    EXPECT_EQ(store->getFirstStep(), 0);
    open();
    EXPECT_EQ(notices, 1);
    // Only the course path's start marks the first step done, not a lesson's home.
    EXPECT_EQ(store->getFirstStep(), 0);
    EXPECT_TRUE(QNLaunchGate::shared().loadingFinished());
    // Finished loading does not open the gate at once: it stays closed for about a second more,
    // which the 1.1 virtual seconds below cover.
    EXPECT_TRUE(QNLaunchGate::shared().isClosed());
    advanceSeconds(1.1);
    pump();
    EXPECT_FALSE(QNLaunchGate::shared().isClosed());
    // Leaves and returns by hand, in the order a window would make these calls, so the second
    // appearance is like coming back from another screen.
    home->viewWillDisappear(false);
    home->viewDidDisappear(false);
    EXPECT_FALSE(home->showing());
    home->viewWillAppear(false);
    home->viewDidAppear(false);
    EXPECT_EQ(notices, 2);
    EXPECT_TRUE(home->showing());
    sys::NotificationCenter::shared().removeObserver(token);
    // The page view spans each time in view.
    std::vector<QNAnalyticsKit::Kind> pageViews;
    for (const auto& r : QNAnalyticsKit::shared().records())
        if (r.name == "LevelViewController") pageViews.push_back(r.kind);
    using K = QNAnalyticsKit::Kind;
    // Two begins around one end: the last view stays open because the screen is still showing when
    // the records are read.
    EXPECT_EQ(pageViews, (std::vector<K>{K::PageBegin, K::PageEnd, K::PageBegin}));
}

TEST_F(HomeScreenTest, GotoRankPresentsTheRankScreenModallyAnimated) {
    // Notes how it was shown. The optional tells an appearance without animation from no
    // appearance at all.
    struct Rank : ui::ViewController {
        std::optional<bool> appearedAnimated;
        void viewWillAppear(bool animated) override { appearedAnimated = animated; }
    };
    auto rank = std::make_shared<Rank>();
    auto hooks = lessonsHooks();
    // The screen comes from a hook, so the test can hand in its own and look at that same object
    // afterwards.
    hooks.rankScreen = [rank] { return rank; };
    installLessonsHooks(hooks);
    levels(1);
    open();
    home->gotoRank();
    pump();
    EXPECT_TRUE(rank->presentingViewController());
    EXPECT_EQ(rank->appearedAnimated, true);
    EXPECT_EQ(rank->modalTransitionStyle, 0) << "the default transition";
}

TEST_F(HomeScreenTest, OperationsPageBySixAndEndWithAShortPage) {
    levels(1);
    open();
    EXPECT_EQ(section(2).size(), 7u);  // "课间操" header and six rows
    EXPECT_EQ(std::static_pointer_cast<QNLessonSectionHeaderItem>(section(2).front())->title, "课间操");
    // The last card's id is kept as the cursor that the next page's request sends as start.
    EXPECT_EQ(home->lastOperationID, "op6");
    EXPECT_EQ(home->loadMoreView->state(), unsigned(XLoadMoreIdle));
    EXPECT_DOUBLE_EQ(home->headerInterval, 4.0);
    auto& table = *home->tableView();

    // A row's tap is handled first, its event logged, and then its action
    // opens; its picture fills the picture's place without being stretched.
    std::vector<std::string> eventsWhenOpened;
    auto hooks = lessonsHooks();
    // Takes down the event names at the moment the action opens, which is how the order of logging
    // and opening becomes visible.
    hooks.openAct = [&](const json&) { eventsWhenOpened = eventNames(); };
    installLessonsHooks(hooks);
    clearEvents();
    home->didSelectObject(section(2)[1], home->tableView(), std::nullopt);
    // Right after the tap the action has not opened yet, as it waits for a later turn of the main
    // loop.
    EXPECT_TRUE(eventsWhenOpened.empty());
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !eventsWhenOpened.empty(); }));
    EXPECT_EQ(eventsWhenOpened, std::vector<std::string>{"HomeMainOpCard"});
    QNOperationTableCellStyle1 row(ui::TableViewCellStyle::Default, "");
    EXPECT_EQ(row.imageView->contentMode(), ui::ContentMode::ScaleAspectFill);
    // The separator lies under the row's own views, the picture included.
    row.setFrame(ui::Rect(0, 0, 375, 100));
    row.layoutIfNeeded();
    const auto& views = row.contentView()->subviews();
    // Views are drawn in the order of this list, so an earlier place means further back.
    EXPECT_LT(std::find(views.begin(), views.end(), row.separator), std::find(views.begin(), views.end(), row.imageView));

    home->scrollViewDidTriggerLoadMore(table, *home->prlmWrapper);
    // The header and six rows plus six new ones make 13, so a page is appended and does not
    // replace the one before it.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return section(2).size() == 13; }));
    EXPECT_EQ(pages.back(), "op6");
    EXPECT_TRUE(home->prlmWrapper->hasMore);

    // Five cards are fewer than a full page and mark the end: 13 + 5 = 18 rows, hasMore goes false
    // and the text says that everything is loaded.
    nextPage = cards(13, 5);
    home->scrollViewDidTriggerLoadMore(table, *home->prlmWrapper);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return section(2).size() == 18; }));
    EXPECT_EQ(pages.back(), "op12");
    EXPECT_FALSE(home->prlmWrapper->hasMore);
    EXPECT_EQ(home->loadMoreView->stateLabel->text(), "已加载全部");

    // A failed page shows the network text and leaves paging open.
    home->prlmWrapper->hasMore = true;
    // The short page had closed paging, so hasMore was put back by hand to let this request go out
    // and fail.
    online = false;
    home->scrollViewDidTriggerLoadMore(table, *home->prlmWrapper);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return home->loadMoreView->state() == XLoadMoreFailed; }));
    EXPECT_TRUE(home->prlmWrapper->hasMore);
}

TEST_F(HomeScreenTest, OfflineStartUsesTheCacheElseShowsTheOfflinePlaceholder) {
    levels(1);
    online = false;
    open();
    // The header and the placeholder: with no network and no cache there are no operation rows to
    // show.
    ASSERT_EQ(section(2).size(), 2u);
    auto offline = std::dynamic_pointer_cast<QNLessonPlaceholderCellItem>(section(2)[1]);
    ASSERT_TRUE(offline);
    EXPECT_EQ(offline->placeholderType, QNLessonPlaceholderCellItem::kOffline);
    EXPECT_EQ(offline->text, "同学你没有网络,臣妾做不到啊!");
    EXPECT_FALSE(home->prlmWrapper->hasMore);
    EXPECT_EQ(home->loadMoreView->stateLabel->text(), "已加载全部");
    EXPECT_EQ(syncs, 1);  // the synchronisation still runs

    // A cached reply serves the next offline start, and an empty success
    // reply no longer wipes the list: the cache serves then too.
    QNLevelsViewController::saveOperationData(pageOne);
    // The next two rounds depend on this file, since neither of them gets cards from the server.
    EXPECT_TRUE(sys::fileExists(QNCachesDirectory() + "/HomePageCacheData"));
    // The first round is offline; the second is online but gets an empty object. Both have to show
    // the header and six rows from the cache.
    for (bool emptySuccess : {false, true}) {
        online = !emptySuccess ? false : true;
        // Replaced after the cache was written, so the rows of this round can come from nowhere
        // but the cache.
        if (emptySuccess) pageOne = json::object();
        home->refreshOperationDataComplete([](bool) {});
        ASSERT_TRUE(testsupport::pumpUntil([&] { return section(2).size() == 7; })) << emptySuccess;
        EXPECT_TRUE(home->prlmWrapper->hasMore);
        // Clears the rows, so that the next round has to fill them again and cannot pass on what
        // is still on the screen.
        home->opItems.clear();
        home->reloadTableView();
    }
}

TEST_F(HomeScreenTest, PullToSyncFetchesOperationsThenRunsTheUpdateManager) {
    QNLevelsViewController::setSyncRunnerForTesting(nullptr);
    levels(1);
    home = XViewController::createWithNavigatorURL<QNLevelsViewController>(routes::levels("1"), json::object());
    home->initWithLessonId("1");
    key->setRootViewController(ui::NavigationController::createWithRoot(home));
    // The update manager asks the server for a new catalogue after page one.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !server.requestsTo("/checkupdate").empty(); }));
    // Page one has been asked for once by the time the update check arrives, which shows both the
    // order and that it was not fetched twice.
    EXPECT_EQ(pages.size(), 1u);
    EXPECT_EQ(home->eggView->state(), 4u);
    // The egg is at 4 while syncing and leaves it for 8 or 16 when a result is in; the last check
    // below shows 16 to be a failure. Either is accepted here.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return home->eggView->state() == 8 || home->eggView->state() == 16; }));
    EXPECT_EQ(home->prlmWrapper->state, unsigned(XPRLMRefreshing));
    // The list stays in its refreshing state for a moment after the result, and the egg returns to
    // 1 later still, so the clock is moved in two steps.
    advanceSeconds(1.0);
    pump();
    EXPECT_NE(home->prlmWrapper->state, unsigned(XPRLMRefreshing));
    advanceSeconds(1.5);
    pump();
    EXPECT_EQ(home->eggView->state(), 1u);

    // The update manager reports from a queue of its own: the screen takes
    // the result on the main thread only.
    auto report = std::make_shared<std::function<void(bool)>>();
    // Keeps the callback instead of calling it, so the test decides when and on which thread it is
    // called.
    QNLevelsViewController::setSyncRunnerForTesting([report](std::function<void(bool)> done) { *report = std::move(done); });
    home->prlmWrapper->triggerPullToRefresh();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return bool(*report); }));
    // The join means that the report has been made in full, yet the egg is still at 4: the result
    // waits for the main thread and is taken up by the pump.
    std::thread([report] { (*report)(false); }).join();
    EXPECT_EQ(home->eggView->state(), 4u);
    pump();
    EXPECT_EQ(home->eggView->state(), 16u);
}

TEST_F(HomeScreenTest, BarButtonsDoNothingWhileSyncing) {
    levels(1);
    syncResult = true;
    open();
    clearEvents();
    // The runner reports at once, but the refreshing state lasts about a second longer, and that
    // is the window in which the buttons are tried.
    home->prlmWrapper->triggerPullToRefresh();
    ASSERT_EQ(home->prlmWrapper->state, unsigned(XPRLMRefreshing));
    home->personPage();
    home->gotoHonor();
    home->gotoStep();
    EXPECT_TRUE(std::find(eventNames().begin(), eventNames().end(), "MainHonorRoom") == eventNames().end());
    advanceSeconds(1.1);
    pump();
    ASSERT_NE(home->prlmWrapper->state, unsigned(XPRLMRefreshing));
    // The same call now logs its event, which shows that the earlier silence came from the refresh
    // and not from a button without effect.
    home->gotoHonor();
    const auto names = eventNames();
    EXPECT_TRUE(std::find(names.begin(), names.end(), "MainHonorRoom") != names.end());
}

// "复习" opens the lesson's achievements with the lesson number as the
// screen holds it; "班级" opens the course path.
TEST_F(HomeScreenTest, TheBarButtonsOpenTheAchievementsAndTheCoursePath) {
    levels(1);
    noteOpenings({routes::kAchieve, routes::kAdvance});
    open();
    advanceSeconds(1.1);  // the first pull-to-sync ends
    pump();
    clearEvents();
    home->gotoHonor();
    home->gotoStep();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return opened.size() == 2; }));
    // The achievements get the lesson's number, here 1, while the course path is opened with 0.
    EXPECT_EQ(opened, (std::vector<std::string>{"QN://achieve/1", "QN://advance/0"}));
    const auto names = eventNames();
    EXPECT_EQ(std::count(names.begin(), names.end(), "MainHonorRoom"), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), "MainGlobalMap"), 1);
}

TEST_F(HomeScreenTest, ScrollingHidesAndShowsTheExpressBarAndTheTopButton) {
    levels(1);
    open();
    auto& table = *home->tableView();
    // One short level does not fill the table, so the content is made tall enough for the offsets
    // used below.
    table.setContentSize(ui::Size{table.frame().size.width, 3000});
    auto scrollTo = [&](double y) {
        table.setContentOffset(ui::Point{0, y});  // the table tells the screen
    };
    // Gives the screen an earlier position to compare with: from 1200 down to 1300 hides the bars
    // and shows the top button, and going back up to 900 turns both round.
    scrollTo(1200);
    scrollTo(1300);
    EXPECT_FALSE(home->showBars());
    EXPECT_FALSE(home->scrollToTopButton->hidden());
    scrollTo(900);
    EXPECT_TRUE(home->showBars());
    EXPECT_TRUE(home->scrollToTopButton->hidden());
}

TEST(OperationRows, StyleDecidesTheRowAndZeroRatiosStayFinite) {
    // Something that is not an array gives no list at all, while an empty array gives an empty
    // list, so callers can tell a bad reply from one without cards.
    EXPECT_FALSE(QNOperationItemManager::itemsWithDictionaryArray(json::object()));
    EXPECT_TRUE(QNOperationItemManager::itemsWithDictionaryArray(json::array())->empty());
    struct Case {
        json style;
        bool styleOne;
    };
    // Style 1 is known both as a number and as text. Other numbers and null fall back to the other
    // row type instead of failing.
    for (const auto& c : {Case{1, true}, Case{"1", true}, Case{0, false}, Case{2, false}, Case{nullptr, false}}) {
        json card = {{"id", "x"}, {"style", c.style}};
        auto item = QNOperationItemManager::itemWithDictionary(card);
        EXPECT_EQ(std::dynamic_pointer_cast<QNOperationTableItemStyle1>(item) != nullptr, c.styleOne) << c.style;
    }
    auto table = std::make_shared<ui::TableView>(ui::Rect(0, 0, 375, 600));
    // The height is the width divided by the ratio, so 0 would make it infinite and -1 negative;
    // either would break the table's layout.
    for (double ratio : {0.0, -1.0}) {
        auto item = QNOperationItemManager::itemWithDictionary({{"style", 0}, {"imgRatio", ratio}});
        const double h = item->heightForTableView(table);
        EXPECT_TRUE(std::isfinite(h) && h > 0) << ratio;
    }
    auto wide = QNOperationItemManager::itemWithDictionary({{"style", 0}, {"imgRatio", 2.5}});
    // 375 / 2.5 = 150.
    EXPECT_DOUBLE_EQ(wide->heightForTableView(table), 150);
}

}  // namespace

namespace {

// The position is cut to the range from 0 to the number of cards, and the band holds at most five
// cards with the ad counted in.
TEST(HomeHeaderCards, TopAdCardPositionIsKeptInRange) {
    const json ad = {{"imgUrl", "ad"}};
    auto header = [](int n) {
        json h = json::array();
        for (int i = 0; i < n; ++i) h.push_back({{"imgUrl", "h" + std::to_string(i)}});
        return h;
    };
    struct Case {
        int cards, position;
        size_t size, adAt;
    };
    // With 1 card and position 4 the ad goes to the end, at 1; with position -3 it goes to the
    // front. Five cards with an ad stay at five, while three become four.
    for (const auto& c : {Case{3, 2, 4, 2}, Case{5, 2, 5, 2}, Case{1, 4, 2, 1}, Case{3, -3, 4, 0}, Case{0, 2, 1, 0}}) {
        const json cards = QNLevelsViewController::headerCardsWithTopAd(header(c.cards), ad, c.position);
        ASSERT_EQ(cards.size(), c.size) << c.cards << " " << c.position;
        EXPECT_EQ(cards[c.adAt], ad) << c.cards << " " << c.position;
    }
    // A header that is not an array counts as empty, and with no ad to add the result is an empty
    // array, not null.
    EXPECT_EQ(QNLevelsViewController::headerCardsWithTopAd(json("x"), std::nullopt, 2), json::array());

    // The first entry of "fixed" decides, cut to the range 0 to 4: 7 becomes 4, -2 becomes 0, and
    // in the third reply 1 wins over 3.
    EXPECT_EQ(QNLevelsViewController::topPositionFromReply(R"({"fixed":[{"position":7}]})"), 4);
    EXPECT_EQ(QNLevelsViewController::topPositionFromReply(R"({"fixed":[{"position":-2}]})"), 0);
    EXPECT_EQ(QNLevelsViewController::topPositionFromReply(R"({"fixed":[{"position":1},{"position":3}]})"), 1);
    // No usable position gives no value, so it cannot be mistaken for position 0. This holds for
    // text that is not JSON as well as for an empty list or an entry without the key.
    for (const char* bad : {"", "[]", R"({"fixed":[]})", R"({"fixed":[{}]})", "not json"})
        EXPECT_FALSE(QNLevelsViewController::topPositionFromReply(bad)) << bad;
}

}  // namespace

TEST_F(HomeScreenTest, FirstReplyBuildsTheHeaderBandAndTheScrollingSettleBackAtTheTop) {
    levels(1);
    // The text between the two cards is not an object and is dropped, so two items remain and b2
    // is the second of them.
    pageOne["header"] = json::array({{{"imgUrl", "http://127.0.0.1:1/b1.png"}, {"act", {{"url", "http://e/1"}}}},
                                     "not a card",
                                     {{"imgUrl", "http://127.0.0.1:1/b2.png"}, {"act", {{"url", "http://e/2"}}}}});
    open();
    auto band = std::dynamic_pointer_cast<QNLevelHeaderScrollView>(home->tableView()->tableHeaderView());
    ASSERT_TRUE(band);
    EXPECT_EQ(band, home->headerScrollView);
    const double width = home->tableView()->frame().size.width;
    // The height keeps a shape of 750 to 272: a table 375 wide gets a band 136 high.
    EXPECT_DOUBLE_EQ(band->frame().size.height, width / 750 * 272);
    ASSERT_EQ(band->items().size(), 2u);
    EXPECT_EQ(band->items()[1]->img, "http://127.0.0.1:1/b2.png");
    EXPECT_DOUBLE_EQ(band->scrollView->inteval(), 4.0);
    // The band scrolls by itself only while the screen shows.
    EXPECT_TRUE(band->showing());
    home->viewDidDisappear(false);
    EXPECT_FALSE(band->showing());
    home->viewDidAppear(false);

    // A second reply replaces the cards in the same band.
    pageOne["header"] = json::array();
    home->refreshOperationDataComplete([](bool) {});
    ASSERT_TRUE(testsupport::pumpUntil([&] { return band->items().empty(); }));
    // The same band stays in place even with no cards left, so the pointer the screen holds to it
    // remains the one in the table.
    EXPECT_EQ(home->tableView()->tableHeaderView(), band);

    // After the first sync the list rests at its top, not pulled open.
    advanceSeconds(1.5);
    pump();
    // While syncing, the top inset holds the list open, so it has to go back to 0 when the sync is
    // over.
    EXPECT_EQ(home->tableView()->contentInset().top, 0);
    EXPECT_GE(home->tableView()->contentOffset().y, 0);
}

TEST_F(HomeScreenTest, EntryPointsReplaceTheFirstSectionAndTheUnreadCountShowsOnAppearance) {
    // One reply for each fetch in turn: two rows, an empty list, and no value for a failed fetch.
    std::vector<std::optional<XTableItems>> replies = {XTableItems{std::make_shared<XTableViewCellItem>(),
                                                                   std::make_shared<XTableViewCellItem>()},
                                                       XTableItems{}, std::nullopt};
    size_t fetches = 0;
    auto hooks = lessonsHooks();
    hooks.fetchEntryPoints = [&](auto done) {
        // The index stops at the last entry, so a fetch beyond the third would repeat the failure
        // and not run off the list.
        done(replies.at(std::min(fetches, replies.size() - 1)));
        ++fetches;
    };
    long long unread = 3;
    int refreshes = 0;
    hooks.refreshMessageCount = [&](auto done) {
        ++refreshes;
        done(unread);
    };
    installLessonsHooks(hooks);
    levels(1);
    open();
    EXPECT_EQ(fetches, 1u);
    EXPECT_EQ(section(0).size(), 2u);
    EXPECT_EQ(refreshes, 1);
    EXPECT_FALSE(home->profileButton->redPoint->hidden());
    EXPECT_EQ(home->profileButton->dotNumberLabel->text(), "3");

    // An empty list and a failed fetch keep the rows shown.
    for (int i = 0; i < 2; ++i) {
        auto& table = *home->tableView();
        // Ends the refresh before the next one is triggered by hand. Each trigger fetches once, so
        // the opening and the two rounds make 3.
        home->prlmWrapper->didFinishRefreshing();
        home->scrollViewDidTriggerPullToRefresh(table, *home->prlmWrapper);
        pump();
        EXPECT_EQ(section(0).size(), 2u) << i;
    }
    EXPECT_EQ(fetches, 3u);

    unread = 0;
    home->viewWillAppear(false);
    // The count was 1 after opening, and two pulls since then have not raised it: appearing asks
    // for the unread number, pulling does not.
    EXPECT_EQ(refreshes, 2);
    EXPECT_TRUE(home->profileButton->redPoint->hidden());
}

// The targeting carries the device identifier, kept in the app home.
class HomeScreenAds : public testsupport::AppTest {};

TEST_F(HomeScreenAds, StreamAdRowAndTargetingFollowTheCache) {
    struct Case {
        const char* name;
        std::optional<json> cached;
        int row;
    };
    // With no cache the row is 2, but a cache that lacks the key gives 0. Numbers sent as text are
    // read, and negative ones are raised to 0.
    for (const auto& c : {Case{"no cache", std::nullopt, 2}, Case{"cached 4", json{{"adshowposition", 4}}, 4},
                          Case{"cached text", json{{"adshowposition", "3"}}, 3},
                          Case{"no key", json{{"cards", json::array()}}, 0},
                          Case{"negative", json{{"adshowposition", -5}}, 0}})
        EXPECT_EQ(QNLevelsViewController::streamAdRow(c.cached), c.row) << c.name;
    const auto targeting = QNLevelsViewController::streamAdTargeting();
    EXPECT_EQ(targeting.desiredAssets, (std::set<std::string>{"title", "text", "mainimage"}));
    // rfind from position 0 tests how the text begins. The identifier after it differs between
    // devices, so just the parts around it are checked.
    EXPECT_EQ(targeting.keywords.rfind("vendor:'AppStore' AND dimei:'", 0), 0u);
    EXPECT_NE(targeting.keywords.find("' AND abtest:'0'"), std::string::npos);
}
