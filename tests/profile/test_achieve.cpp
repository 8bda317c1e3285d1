// The achievements screen over a real lesson database: earned badges, the
// "new" marks and the lesson menu; and the badge popover with its ribbons
// on the virtual clock and its claim.
#include <gtest/gtest.h>

#include "app/QNFileManager.h"
#include "app/QNRoutes.h"
#include "app/QNSessionKeys.h"
#include "kit/QNAnimateRibbonView.h"
#include "kit/XPopoverView.h"
#include "lessons/JWDataManager.h"
#include "lessons/QNLevelsViewController.h"
#include "platform/sys/Bundle.h"
#include "platform/sys/Database.h"
#include "platform/sys/Files.h"
#include "platform/sys/MainLoop.h"
#include "platform/sys/Sandbox.h"
#include "platform/sys/UserDefaults.h"
#include "platform/ui/Window.h"
#include "profile/QNAchievePopover.h"
#include "profile/QNAchieveViewController.h"
#include "app/QNAnalyticsKit.h"
#include "tests/lessons/LessonStoreFixture.h"
#include "tests/profile/ProfileScreenFixture.h"

namespace {

using nlohmann::json;
using profiletest::OtherScreen;

// Lesson 1 has three levels (the first complete, the second half done, the
// third with no missions counted); lesson 2 has none.
class AchieveScreen : public profiletest::ScreenTest {
protected:
    // The same user id, "u1", goes to this store and to UserDefaults, so the rows written in SetUp
    // belong to the user who is signed in when a screen opens.
    std::shared_ptr<JWDataManager> store;
    // The order matters. The tables and the user's row come before the catalogue, and the SQL
    // updates come after it, because an update whose id matches no row still succeeds and would
    // leave the test data unchanged without any error.
    void SetUp() override {
        ScreenTest::SetUp();
        sys::UserDefaults::standard().setObject("u1", kQNUserIDKey);
        store = std::make_shared<JWDataManager>(std::string("u1"), sys::documentsDirectory());
        store->createTable();
        store->addUserData();
        auto level = [](int number) {
            lessons_test::LevelSpec row;
            row.lesson = 1;
            row.level = number;
            return row;
        };
        json doc = lessons_test::catalogue({level(1), level(2), level(3)});
        // The catalogue helper works from level specs, so a lesson with an empty levels array has
        // to be pushed onto the JSON by hand.
        doc["lessons"].push_back({{"id", "2-0-0-0-0-0"}, {"title", "lesson 2"}, {"dependOn", "10"},
                                  {"courseStatus", ""}, {"levels", json::array()}});
        store->addLessonData(doc, false);
        exec("update lesson_info set titleChs='日常问候' where id='1-0-0-0-0-0'");
        exec("update lesson_info set titleChs='出行' where id='2-0-0-0-0-0'");
        exec("update lesson_info set titleChs='初次见面', total=2, finished=2 where id='1-1-0-0-0-0'");
        exec("update lesson_info set titleChs='问路', total=2, finished=1 where id='1-2-0-0-0-0'");
        // Finished equals total here as well, but both are zero. The first test expects this level
        // to stay locked, so equal counts alone do not earn a badge.
        exec("update lesson_info set titleChs='点餐', total=0, finished=0 where id='1-3-0-0-0-0'");
        const std::string resources = QNResourcesDirectory();
        sys::createDirectory(resources);
        const std::string images = sys::Bundle::main().resourcePath() + "/images/";
        // Only level 1-1 gets a picture of its own. Both targets are copies of real images,
        // because the first test checks that each cell's picture loads.
        copy(images + "trophy@2x.png", resources + "/1-1.png");
        copy(images + "category_lock@2x.png", resources + "/honor-default.png");
        // The handler passes on the first URL argument as the lesson id, or an empty string when
        // the URL has none. It returns a base pointer, so tests cast back to the concrete screen.
        nav->urlMap().from(
            std::string(routes::kAchieve) + "(initWithLessonId:)",
            [](const std::string& url, const json& query, const std::vector<std::string>& args) {
                auto vc = XViewController::createWithNavigatorURL<QNAchieveViewController>(url, query);
                vc->initWith("initWithLessonId:", args.empty() ? "" : args.front());
                return std::static_pointer_cast<ui::ViewController>(vc);
            },
            ui::NavigationMode::Push);
        route<QNAchieveViewController>(routes::kLinkReview);
        route<OtherScreen>(routes::kMissions);
        route<OtherScreen>("QN://home");
        openURL("QN://home");
        // Cleared last, so that events logged while the fixture opens its home screen do not count
        // in a test.
        QNAnalyticsKit::shared().clearRecords();
    }
    // Opens its own connection to the store's file for each statement. ASSERT_TRUE returns from
    // this helper only, so after a failure the caller still runs on with the data unprepared.
    void exec(const std::string& sql) {
        sys::Database db(store->databasePath());
        ASSERT_TRUE(db.open());
        ASSERT_TRUE(db.execute(sql, {}));
    }
    static void copy(const std::string& from, const std::string& to) {
        // The assertion on the next line leaves the helper before an empty result could be
        // dereferenced below.
        auto bytes = sys::readFile(from);
        ASSERT_TRUE(bytes) << from;
        ASSERT_TRUE(sys::writeFile(to, *bytes));
    }
    // Reads the defaults afresh on each call, so a test sees the list as the screen wrote it back.
    static json newArray() { return sys::UserDefaults::standard().arrayForKey("newArray"); }
};

TEST_F(AchieveScreen, EarnedBadgesInColourWithTheNewMarkShownOnce) {
    // The level's own id, an older list's mission id of the same level, and
    // an id of another lesson that must stay.
    sys::UserDefaults::standard().setObject(json::array({"1-1-0-0-0-0", "1-1-1-2-0-0", "2-4-0-0-0-0"}), "newArray");
    auto s = std::dynamic_pointer_cast<QNAchieveViewController>(openURL(routes::achieve("1")));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->title(), "复习");
    EXPECT_EQ(s->courses, (std::vector<std::string>{"日常问候", "出行"}));
    // A fatal check, since the loop below indexes three items.
    ASSERT_EQ(s->items.size(), 3u);
    const std::string resources = QNResourcesDirectory();
    struct Row {
        const char* name;
        std::string image;
        bool earned, fresh;
    };
    // Level 1-1 has 2 of 2 missions finished, so it is earned and shows its own picture. Level 1-2
    // has 1 of 2 and level 1-3 has 0 of 0, so both show the default one.
    const Row rows[] = {{"初次见面", resources + "/1-1.png", true, true},
                        {"问路", resources + "/honor-default.png", false, false},
                        {"点餐", resources + "/honor-default.png", false, false}};
    auto cv = s->collectionView();
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(rows[i].name);
        const auto& item = s->items[i];
        EXPECT_EQ(item->name, rows[i].name);
        EXPECT_EQ(item->image, rows[i].image);
        EXPECT_EQ(item->isFinished, rows[i].earned);
        EXPECT_EQ(item->isLocked, !rows[i].earned);
        EXPECT_EQ(item->isNew, rows[i].fresh);
        auto cell = std::dynamic_pointer_cast<QNAchieveCollectionViewCell>(cv->cellForItem(ui::IndexPath{0, int(i)}));
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->nameLabel->text(), rows[i].name);
        EXPECT_EQ(cell->tipView->hidden(), !rows[i].fresh);
        EXPECT_TRUE(cell->imageView->image()) << "the picture file loads";
    }
    EXPECT_FALSE(s->shareBtn->hidden()) << "one badge is earned";
    EXPECT_EQ(newArray(), json::array({"2-4-0-0-0-0"})) << "every id of the shown level goes, others stay";
    const auto image = picture(*s, "achievements");
    // A blank or nearly flat picture would not get past five colours.
    EXPECT_GT(colours(*image), 5u);

    // A second screen shows no mark.
    auto again = std::dynamic_pointer_cast<QNAchieveViewController>(openURL(routes::achieve("1")));
    ASSERT_TRUE(again);
    // The defaults are not reset between the two screens, so the mark is gone because the first
    // screen took the level's ids out of the list.
    EXPECT_FALSE(again->items.at(0)->isNew);

    // An earned badge opens its level's missions.
    QNAnalyticsKit::shared().clearRecords();
    cv = again->collectionView();
    cv->selectItemByTap(ui::IndexPath{0, 0});
    // Lets navigation work queued by the tap finish before the top screen is read.
    sys::MainLoop::shared().runUntilIdle();
    auto missions = std::dynamic_pointer_cast<XViewController>(top());
    ASSERT_TRUE(missions);
    EXPECT_EQ(missions->navigatorURL(), routes::kMissions);
    EXPECT_EQ(missions->navigatorQuery()["LevelInfo"]["id"], "1-1-0-0-0-0");
    // The vectors compare in order, so the class click has to be logged before the course card
    // click.
    EXPECT_EQ(QNAnalyticsKit::shared().eventNames(), (std::vector<std::string>{"achieveClassClick", "CourseCardClick"}));
}

// Pages count from zero: lesson 1 is page 0 and the empty lesson 2 is page 1. The review link
// carries no lesson argument, which is how the default page gets tested.
TEST_F(AchieveScreen, ALessonWithoutLevelsShowsThePlaceholderAndTheSameLessonChangesNothing) {
    auto s = std::dynamic_pointer_cast<QNAchieveViewController>(openURL(routes::kLinkReview));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->curPage, 0) << "the deep link starts on lesson 1";
    EXPECT_TRUE(s->noLevelView->hidden());
    QNAnalyticsKit::shared().clearRecords();
    // Selecting the page already shown must return without logging, which the empty event list
    // proves.
    s->menuBarDidSelectItem(0);
    EXPECT_TRUE(QNAnalyticsKit::shared().eventNames().empty());
    ASSERT_TRUE(testsupport::tap(s->menuBar->buttons().at(1)));
    EXPECT_EQ(s->curPage, 1);
    EXPECT_TRUE(s->items.empty());
    EXPECT_FALSE(s->noLevelView->hidden());
    EXPECT_TRUE(s->collectionView()->hidden());
    EXPECT_TRUE(s->shareBtn->hidden()) << "nothing earned in this lesson";
    EXPECT_TRUE(testsupport::findViewWithText(s->noLevelView, "备课中 请期待"));
    EXPECT_EQ(s->menuBarUnderLine->frame().origin.x, 100);
    // One event in all since the records were cleared: the repeated selection of page 0 added none
    // and the tap on the second button added one.
    EXPECT_EQ(QNAnalyticsKit::shared().eventNames(), (std::vector<std::string>{"achieveClassClick"}));
    picture(*s, "achievements-no-level");
}

TEST_F(AchieveScreen, PopoverRibbonsEveryHalfSecondAndClaimFliesTheBadgeHome) {
    // A counter rather than a flag, so that a second run of the callback would show up.
    int completed = 0;
    auto popover = QNAchievePopover::forLevel("1", "1", [&] { ++completed; });
    ASSERT_TRUE(popover->imageView->image());
    EXPECT_TRUE(testsupport::findViewWithText(popover->view(), "恭喜"));
    EXPECT_TRUE(testsupport::findViewWithText(popover->view(), "获得本课徽章"));
    EXPECT_EQ(QNAnalyticsKit::shared().eventNames(), (std::vector<std::string>{"CourseMetalView"}));
    popover->setHidden(false);
    // Searches the popover's view tree on each call, so it counts the ribbons present at that
    // moment.
    auto ribbons = [&] { return ui::findViewsOfType<QNAnimateRibbonView>(popover).size(); };
    EXPECT_EQ(ribbons(), 0u);
    // Showing the popover only starts the timer. The count is zero until the first half-second
    // tick, which adds the first batch.
    advanceSeconds(0.5);
    EXPECT_GE(ribbons(), 5u);
    popover->setHidden(false);  // shown again: still one timer
    ASSERT_TRUE(popover->timer);

    // The claim stops the timer and moves the badge view from the card to the popover itself, so
    // the badge can fly while the card goes its own way.
    popover->btnAction();
    EXPECT_FALSE(popover->timer) << "no new ribbons after the claim";
    EXPECT_EQ(popover->imageView->superview().get(), popover.get()) << "the badge left the card";
    advanceSeconds(1.0);
    advanceSeconds(1.5);
    sys::MainLoop::shared().runUntilIdle();
    // The home route is bound to a plain OtherScreen here, so the flight has no target view and
    // ends in a 1 by 1 frame at the origin.
    EXPECT_EQ(popover->imageView->frame(), ui::Rect(0, 0, 1, 1)) << "no home screen: into the corner";
    EXPECT_TRUE(popover->hidden());
    EXPECT_EQ(completed, 0) << "the claim never runs complete";
    // The claim hides the popover but leaves the completion unrun. The first close runs it, and
    // the second must find nothing left to run.
    popover->closeButtonAction();
    popover->closeButtonAction();
    EXPECT_EQ(completed, 1) << "closing runs it once";
}

// Checks ownership: a shown popover is kept alive by its repeating timer, not only by its
// superview or its caller. Whoever drops it without hiding it must invalidate the timer, or it
// lives on.
TEST_F(AchieveScreen, WhileShownTheRibbonTimerHoldsThePopover) {
    auto popover = QNAchievePopover::forLevel("1", "1");
    popover->setHidden(false);
    // A weak pointer watches the lifetime without extending it.
    std::weak_ptr<QNAchievePopover> weak = popover;
    // The window and the caller let go without a hide: the ribbons go on.
    popover->removeFromSuperview();
    popover.reset();
    ASSERT_FALSE(weak.expired());
    advanceSeconds(0.5);
    ASSERT_FALSE(weak.expired());
    // Exactly one tick has fired, so the count is exactly five.
    EXPECT_EQ(ui::findViewsOfType<QNAnimateRibbonView>(weak.lock()).size(), 5u);
    // The temporary from lock() owns the popover until the statement ends, so it cannot be
    // destroyed while its own timer is being invalidated.
    weak.lock()->timer->invalidate();
    // Expiry is checked after three more virtual seconds rather than at once, so references may be
    // released a little after the invalidation.
    advanceSeconds(3);
    EXPECT_TRUE(weak.expired()) << "the invalidated timer let go of it";
}

}  // namespace
