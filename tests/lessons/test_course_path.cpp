// The course path over a small fixture course of four lessons: its steps,
// their star progress and geometry, what a tap on a step does, the lesson
// popover, the unlock animation of a step and the first-time variant.
#include <filesystem>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "app/QNRoutes.h"
#include "app/QNServerConfig.h"
#include "kit/XNavigator.h"
#include "lessons/QNAdvanceViewController.h"
#include "lessons/QNLevelsViewController.h"
#include "platform/sys/Bundle.h"
#include "platform/sys/Database.h"
#include "platform/sys/Random.h"
#include "platform/sys/UserDefaults.h"
#include "platform/ui/Gesture.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TextUnits.h"
#include "tests/lessons/LessonStoreFixture.h"
#include "tests/lessons/LessonUiFixture.h"
#include "tests/support/UiTest.h"
#include "tests/support/VirtualClock.h"

namespace {

using nlohmann::json;

// Must match the lesson ids the catalogue builder writes, or the updates below change no row and
// still succeed.
std::string lessonRowId(int n) { return std::to_string(n) + "-0-0-0-0-0"; }

// Prepares four stored lessons and replaces the lesson screen's route with a recorder, so a test
// reads in opened where a tap led. Tests first set locks and stars in the database, then call
// open(), because the path is built from the rows as they stand.
class CoursePathTest : public lessons_test::LessonUiTest {
protected:
    void SetUp() override {
        LessonUiTest::SetUp();
        // The home screen reached by a tap must not reach beyond loopback.
        sys::UserDefaults::standard().setObject("http://127.0.0.1:1/", QNServerConfig::kProductWebHostKey);
        // Reports success at once, within the call, so the home screen's sync does no work of its
        // own.
        QNLevelsViewController::setSyncRunnerForTesting([](std::function<void(bool)> done) { done(true); });
        store = JWDataManager::sharedInstance();
        store->createTable();
        store->addUserData();
        // Four lessons of one level each; lesson 3 asks for 15 stars.
        std::vector<lessons_test::LevelSpec> levels;
        // The other fields keep their defaults: each level is locked and has two missions. Tests
        // open lessons afterwards through the lesson rows alone.
        for (int l = 1; l <= 4; ++l) {
            lessons_test::LevelSpec spec;
            spec.lesson = l;
            spec.level = 1;
            levels.push_back(spec);
        }
        store->addLessonData(lessons_test::catalogue(levels, {"10", "10", "15", "10"}), false);
        auto& map = XNavigator::navigator()->urlMap();
        // The path segment captured by "(first)" reaches the controller through initWithFirst:,
        // which is how one route serves both the normal and the first-time variant.
        map.from(std::string(routes::kAdvance) + "(first)",
                 [](const std::string& url, const json& q, const std::vector<std::string>& a) {
                     auto vc = XViewController::createWithNavigatorURL<QNAdvanceViewController>(url, q);
                     vc->initWith("initWithFirst:", a.empty() ? "" : a.front());
                     return std::static_pointer_cast<ui::ViewController>(vc);
                 });
        // Gives back a blank controller in place of the real lesson screen. The handler captures
        // this fixture, so the route may be used only while the fixture lives.
        map.from(
            std::string(routes::kLevels) + "(lesson)",
            [this](const std::string& url, const json&, const std::vector<std::string>&) {
                opened.push_back(url);
                return std::static_pointer_cast<ui::ViewController>(std::make_shared<XViewController>());
            },
            ui::NavigationMode::Modal);
    }
    void TearDown() override {
        testsupport::pumpUntil([] { return false; }, std::chrono::milliseconds(20));
        QNLevelsViewController::setSyncRunnerForTesting(nullptr);
        LessonUiTest::TearDown();
    }

    void exec(const std::string& sql, const sys::DbArgs& args = {}) {
        sys::Database db(store->databasePath());
        ASSERT_TRUE(db.open());
        ASSERT_TRUE(db.execute(sql, args)) << db.lastError();
    }
    // Writes all four rows, so it also locks the lessons above upTo; 0 locks the whole course.
    void unlockLessons(int upTo) {
        for (int n = 1; n <= 4; ++n)
            exec("update lesson_info set lockStatus=? where id=?", {n <= upTo ? 1 : 0, lessonRowId(n)});
    }
    // Stars of a lesson, on its first mission.
    void setStars(int lesson, int stars) {
        // The lesson's second mission keeps its score, so the lesson's total equals stars only
        // while no other mission has been given any.
        exec("update lesson_info set score=? where id=?", {stars, lessons_test::idOf(lesson, 1, 1, 1, 0)});
    }

    // Opens the path through its route: the normal one on a stack above the
    // learner's home, the first-time one above the loading screen, as the
    // set-up opens it.
    std::shared_ptr<QNAdvanceViewController> open(const std::string& url = routes::advance(false)) {
        // The root has to be in place before the route is opened, since the path goes on top of
        // it. Each call builds a new stack, and for the normal path a new home, so home refers to
        // the latest call.
        auto navigator = XNavigator::navigator();
        std::shared_ptr<ui::ViewController> root = std::make_shared<XViewController>();
        if (url != routes::advance(true)) {
            home = XViewController::createWithNavigatorURL<QNLevelsViewController>(routes::levels("1"), json::object());
            home->initWithLessonId("1");
            root = home;
        }
        navigator->setRootViewController(ui::NavigationController::createWithRoot(root));
        auto vc = std::dynamic_pointer_cast<QNAdvanceViewController>(
            XNavigator::navigator()->openURLAction(*ui::URLAction::actionWithURLPath(url)));
        // Layout and appearance are driven by hand, so frames and the scroll position can be
        // checked as soon as open() returns.
        if (vc) {
            vc->view()->layoutIfNeeded();
            vc->viewDidAppear(false);
        }
        return vc;
    }
    // Sends the tap through the step's own recognizer, at a point inside the step converted to
    // window coordinates. Exactly one recognizer is expected; a second would mean one tap could be
    // handled twice.
    void tapLesson(QNAdvanceViewController& path, int n) {
        auto step = path.stepOfLesson(n);
        ASSERT_TRUE(step);
        ASSERT_EQ(step->gestureRecognizers().size(), 1u);
        auto tap = std::dynamic_pointer_cast<ui::TapGestureRecognizer>(step->gestureRecognizers()[0]);
        ASSERT_TRUE(tap);
        EXPECT_FALSE(tap->cancelsTouchesInView);
        tap->tap(step->convertPointTo(ui::Point{80, 50}, nullptr));
    }
    std::string pathImage(const QNStepView& step) { return step.pathImgView->image()->name(); }
    std::string cardImage(const QNStepView& step) { return step.stepBg->image()->name(); }

    std::shared_ptr<JWDataManager> store;
    std::shared_ptr<QNLevelsViewController> home;
    std::vector<std::string> opened;
};

// The expected values follow score / goal * 5, rounded with halves up and held within 1 to 5. So 7
// of 10 is 3.5 and gives 4, 4 of 10 gives 2, 12 of 10 would be 6 and gives 5, and no stars still
// give 1. With a goal of 0, a positive score gives 5 and any other gives 1.
TEST(CoursePathProgress, StarsAgainstTheGoalGiveOneToFive) {
    struct Case {
        int64_t score, goal;
        int progress;
    };
    for (const Case c : std::vector<Case>{{7, 10, 4}, {1, 10, 1}, {0, 10, 1}, {12, 10, 5}, {5, 10, 3}, {4, 10, 2},
                                          {9, 15, 3}, {10, 10, 5}, {0, 0, 1}, {3, 0, 5}, {-3, 0, 1},
                                          // a goal below 0 divides as any other
                                          {5, -10, 1}, {-5, -10, 3}, {-20, -10, 5},
                                          // scores and goals near the ends of 64 bits
                                          {1'000'000'000'000'000'000, 10, 5}, {INT64_MAX, 10, 5},
                                          {INT64_MIN, 10, 1}, {-1'000'000'000'000'000'000, 10, 1},
                                          {1'000'000'000'000'000'000, -10, 1}, {INT64_MIN, -10, 5},
                                          {INT64_MAX, INT64_MAX, 5}, {INT64_MIN, INT64_MIN, 5},
                                          {INT64_MAX, INT64_MIN, 1}, {1, INT64_MAX, 1},
                                          {700'000'000'000'000'000, 1'000'000'000'000'000'000, 4},
                                          {1'000'000'000'000'000'000, 2'000'000'000'000'000'000, 3},
                                          {-700'000'000'000'000'000, -1'000'000'000'000'000'000, 4},
                                          // single precision: just under 3.5 is read as 3.5
                                          {699'999'999'999'999'999, 1'000'000'000'000'000'000, 4}})
        EXPECT_EQ(QNAdvanceViewController::calculateStepProgressWithCurrentScore(c.score, c.goal), c.progress)
            << c.score << "/" << c.goal;
}

// Checks the whole normal path with lessons 1 to 3 open: texts, cards, mirrored geometry, path
// pieces, scroll position and the way out.
TEST_F(CoursePathTest, UnlockedLessonsShowTheirCardsAndProgressAndTheScreenScrollsToTheHighest) {
    unlockLessons(3);
    setStars(1, 7);
    setStars(3, 9);
    auto path = open();
    ASSERT_TRUE(path);
    EXPECT_FALSE(path->firstStep);
    EXPECT_TRUE(path->qnNavigationBar);
    EXPECT_EQ(path->xNavigationItem()->title, "班级");
    // The goal sign calls the app by its one name.
    const auto labels = ui::findViewsOfType<ui::Label>(path->view());
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](const auto& l) { return l->text() == "成为Sunfall"; }));
    ASSERT_EQ(path->lessonsInfoArr.size(), 4u);

    const ui::CGFloat W = ui::Screen::bounds().size.width;
    for (int n = 1; n <= 4; ++n) {
        auto step = path->stepOfLesson(n);
        ASSERT_TRUE(step) << n;
        // The course climbs the screen: lesson 4 is on top at 142 and lesson 1 at the bottom, at
        // 142 + 3 * 148 = 586.
        EXPECT_EQ(step->frame().origin.y, 142 + (4 - n) * 148) << n;
        EXPECT_EQ(step->numberLabel->text(), std::to_string(n));
        EXPECT_EQ(step->titleLabel->text(), "lesson " + std::to_string(n));
        EXPECT_EQ(cardImage(*step), n <= 3 ? "class-" + std::to_string(n) + ".png" : "class-disable.png") << n;
    }
    // Lesson 1 (index 0) on the left with its piece on the right; lesson 2 the other way.
    EXPECT_EQ(path->stepOfLesson(1)->stepBg->frame(), ui::Rect(20, 0, 161, 113));
    // Mirror image of lesson 1: a card 161 wide starting at W - 181 ends 20 from the right edge.
    // The path piece ends at W - 193, 12 to the left of the card.
    EXPECT_EQ(path->stepOfLesson(2)->stepBg->frame(), ui::Rect(W - 181, 0, 161, 113));
    EXPECT_EQ(path->stepOfLesson(2)->pathImgView->frame(), ui::Rect(W - 241, 76, 48, 56));
    // Lesson 1 has no lesson before it whose stars a piece could show.
    EXPECT_TRUE(path->stepOfLesson(1)->pathImgView->hidden());
    // The piece above a lesson shows its previous lesson's stars: 7 of 10,
    // none of 10 (still the first fill), 9 of 15; the last lesson is locked.
    EXPECT_EQ(pathImage(*path->stepOfLesson(2)), "path_current_left_4");
    // Lesson 2 is open but has no stars, and progress never drops below 1, so the piece is not
    // gray. The side in the name alternates with the lesson.
    EXPECT_EQ(pathImage(*path->stepOfLesson(3)), "path_current_right_1");
    EXPECT_EQ(pathImage(*path->stepOfLesson(4)), "path_current_left_3");
    EXPECT_EQ(path->firstPathImgView->image()->name(), "path_gray_left.png");

    // Lesson 3 is the highest open one; its frame starts at 142 + 148 = 290. The checks below want
    // that frame wholly inside the visible part, without fixing the exact offset.
    EXPECT_EQ(path->currentUnlockStep, path->stepOfLesson(3)->frame());
    EXPECT_EQ(path->mainScrollView->contentSize().height, 142 + 4 * 148);
    const auto offset = path->mainScrollView->contentOffset().y;
    const auto shown = path->mainScrollView->frame().size.height;
    EXPECT_LE(offset, path->currentUnlockStep.minY());
    EXPECT_GE(offset + shown, path->currentUnlockStep.maxY());

    // The close button leaves the path.
    ASSERT_TRUE(path->closeButton);
    EXPECT_EQ(path->closeButton->frame().origin.x, W - 68);
    ASSERT_TRUE(testsupport::tap(path->closeButton));
    EXPECT_EQ(events().back().first, "advanceQuiteBtn");
    // The event is logged with the tap, but leaving is given half a second before the stack is
    // read.
    testsupport::pumpUntil([] { return false; }, std::chrono::milliseconds(500));
    EXPECT_EQ(XNavigator::navigator()->rootViewController()->viewControllers().back(), home);
}

// Covers the three ways an open lesson answers a tap. A tap on the current lesson takes the path
// off the stack, so every case opens a fresh one.
TEST_F(CoursePathTest, TapsOpenTheCurrentLessonAtOnceOtherOpenLessonsThroughThePopover) {
    unlockLessons(3);
    auto path = open();
    ASSERT_TRUE(path);
    auto& pop = *path->lessonPopover;

    // The current lesson: straight back home and into it, no popover.
    tapLesson(*path, 3);
    EXPECT_TRUE(pop.hidden());
    EXPECT_EQ(opened, std::vector<std::string>{routes::levels("3")});
    ASSERT_FALSE(events().empty());
    // The event's label is the lesson's row id, here "3-0-0-0-0-0", not its number.
    EXPECT_EQ(events().back(), std::make_pair(std::string("UnlockOpen"), std::optional<std::string>(lessonRowId(3))));
    auto stack = XNavigator::navigator()->rootViewController()->viewControllers();
    EXPECT_EQ(stack.back(), home);

    // An earlier open lesson: the popover in enter mode, whose button goes home.
    auto path2 = open();
    tapLesson(*path2, 2);
    auto& pop2 = *path2->lessonPopover;
    EXPECT_FALSE(pop2.hidden());
    EXPECT_EQ(events().back().first, "UnlockOpenJunior");
    EXPECT_TRUE(pop2.canEnter());
    EXPECT_EQ(pop2.welcomeLabel->text(), "欢迎来到lesson 2!");
    EXPECT_EQ(pop2.indexLabel->text(), "2");
    EXPECT_FALSE(pop2.enterButton->hidden());
    EXPECT_TRUE(pop2.lackLabel->hidden());
    // Called directly in place of a tap on the button; the lesson must be opened by the block the
    // path gave the popover.
    pop2.enterButtonClicked();
    EXPECT_TRUE(pop2.hidden());
    EXPECT_EQ(opened.back(), routes::levels("2"));

    // A lesson whose classes are not open yet goes home without the popover.
    exec("update lesson_info set courseStatus='9月1日' where id=?", {lessonRowId(1)});
    auto path3 = open();
    tapLesson(*path3, 1);
    EXPECT_TRUE(path3->lessonPopover->hidden());
    EXPECT_EQ(opened.back(), routes::levels("1"));
    EXPECT_EQ(events().back(), std::make_pair(std::string("(UnlockCloseSenior"), std::optional<std::string>(lessonRowId(1))));

    // Tags outside the path name no lesson.
    const size_t before = events().size();
    // One tag on either side of the four lessons' range. Neither may log an event, which also
    // shows that nothing was looked up past the ends of the list.
    path3->gotoCourseWithPop(1000);
    path3->gotoCourseWithPop(1005);
    EXPECT_EQ(events().size(), before);
}

// Lesson 4 waits on lesson 3, whose goal is 15. With 9 stars there, 15 - 9 = 6 are lacking, and
// the message names lesson 3, not the lesson tapped.
TEST_F(CoursePathTest, ALockedLessonShowsTheStarsTheLessonBeforeStillLacks) {
    unlockLessons(3);
    setStars(3, 9);
    auto path = open();
    ASSERT_TRUE(path);
    tapLesson(*path, 4);
    auto& pop = *path->lessonPopover;
    EXPECT_FALSE(pop.hidden());
    EXPECT_EQ(events().back().first, "Unlock");
    EXPECT_FALSE(pop.canEnter());
    EXPECT_EQ(pop.welcomeLabel->text(), "欢迎围观lesson 4!");
    EXPECT_EQ(pop.lackLabel->text(), "你还需要从lesson 3\n获得6");
    const auto stars = pop.lackLabel->inlineImages();
    ASSERT_EQ(stars.size(), 1u);
    EXPECT_EQ(stars[0].second->name(), "star_lesson");
    // The star picture sits at the very end of the text, right after the number. The position is
    // counted in the label's text units, not in the bytes of the UTF-8 string.
    EXPECT_EQ(stars[0].first, ui::textLength(pop.lackLabel->text()));
    EXPECT_FALSE(pop.lackLabel->hidden());
    EXPECT_TRUE(pop.enterButton->hidden());
    EXPECT_TRUE(pop.shareButton->hidden());
    EXPECT_TRUE(pop.waitLabel->hidden());
    // The two-line message must keep a margin of 20 at the bottom; the half point allows for
    // rounding in text layout.
    EXPECT_LE(pop.lackLabel->frame().maxY(), 376 - 20 + 0.5);
    EXPECT_TRUE(opened.empty());
}

// With everything locked there is no current step, so its frame stays empty, and a tap on lesson 1
// must not reach for a lesson 0. The popover still opens, with an empty message and no star.
TEST_F(CoursePathTest, ALockedFirstLessonHasNoLessonBeforeItToCount) {
    unlockLessons(0);
    auto path = open();
    ASSERT_TRUE(path);
    EXPECT_EQ(path->currentUnlockStep, ui::Rect());
    tapLesson(*path, 1);
    auto& pop = *path->lessonPopover;
    EXPECT_FALSE(pop.hidden());
    EXPECT_FALSE(pop.canEnter());
    EXPECT_EQ(pop.lackLabel->text(), "");
    EXPECT_TRUE(pop.lackLabel->inlineImages().empty());
    EXPECT_TRUE(opened.empty());
}

TEST_F(CoursePathTest, WithoutALessonDatabaseThePathIsEmpty) {
    // Without a user id the path finds no lessons, although the store made in SetUp still holds
    // four. The content height is then 0, so the 142 above the first step is added only when there
    // are steps.
    sys::UserDefaults::standard().removeObjectForKey(kQNUserIDKey);
    auto path = open();
    ASSERT_TRUE(path);
    EXPECT_TRUE(path->lessonsInfoArr.empty());
    EXPECT_FALSE(path->stepOfLesson(1));
    EXPECT_EQ(path->firstPathImgView->image()->name(), "path_gray_left.png");
    EXPECT_EQ(path->mainScrollView->contentSize().height, 0);
}

// Shows and hides one popover three times, with the clock moved on only before the third. Name,
// mode and lacking stars are set once beforehand, so the later checks show that laying out the
// classmates does not reset them.
TEST_F(CoursePathTest, ThePopoverLaysFiveDifferentClassmatesEachTimeAndKeepsItsModeAndName) {
    auto pop = QNLessonPopoverWindow::create();
    // The buttons are their pictures: nothing is filled under them.
    EXPECT_FALSE(pop->enterButton->backgroundColor());
    EXPECT_FALSE(pop->shareButton->backgroundColor());
    pop->setLessonName("T");
    pop->setLackNumFromTo("6", "S", "T");
    pop->setCanEnter(false);
    std::vector<std::vector<std::string>> draws;
    for (int round = 0; round < 3; ++round) {
        // Whatever the generator was left at, the clock's second decides.
        sys::seedRandom(7 + round);
        if (round == 2) advanceSeconds(1);
        pop->setHidden(false);
        ASSERT_EQ(pop->portraitViews.size(), 5u);
        std::set<std::string> names;
        int inContent = 0;
        // Looks for the portraits among the content's real subviews, so five that were created but
        // never added would fail. The set drops repeated names, so a size of 5 means five
        // different pictures.
        for (const auto& v : pop->view()->subviews())
            if (std::find(pop->portraitViews.begin(), pop->portraitViews.end(), v) != pop->portraitViews.end()) {
                ++inContent;
                names.insert(std::dynamic_pointer_cast<ui::ImageView>(v)->image()->name());
            }
        EXPECT_EQ(inContent, 5);
        EXPECT_EQ(names.size(), 5u);
        for (const auto& n : names) {
            // stoi stops at the first character that is not a digit, so whatever follows the
            // number in the name does not matter.
            const int k = std::stoi(n.substr(std::string("FakePortait/portait").size()));
            EXPECT_GE(k, 1);
            EXPECT_LE(k, 17);
        }
        std::vector<std::string> drawn;
        // Kept in display order, unlike the sorted set above, so the comparison after the loop
        // covers the order of the classmates too.
        for (const auto& v : pop->portraitViews) drawn.push_back(std::dynamic_pointer_cast<ui::ImageView>(v)->image()->name());
        draws.push_back(drawn);
        EXPECT_EQ(pop->portraitViews[0]->frame().origin.x, pop->matesLabel->frame().maxX() + 8);
        pop->hide();
        EXPECT_TRUE(pop->hidden());
    }
    EXPECT_EQ(draws[0], draws[1]) << "the same second lays the same classmates";
    EXPECT_NE(draws[1], draws[2]) << "the next second draws again";
    EXPECT_EQ(pop->welcomeLabel->text(), "欢迎围观T!");
    // Changing the mode rewrites the greeting from the stored name, without the name being set
    // again.
    pop->setCanEnter(true);
    EXPECT_EQ(pop->welcomeLabel->text(), "欢迎来到T!");
    EXPECT_EQ(pop->lackNum(), "6");
    const auto names = eventNames();
    // One quit event for each of the three hide() calls in the loop.
    EXPECT_EQ(std::count(names.begin(), names.end(), "JuniorClassQuitBtn"), 3);

    // Enter without a block only hides; share hides, logs and hands on the lesson's picture.
    pop->setHidden(false);
    pop->enterButtonClicked();
    EXPECT_TRUE(pop->hidden());
    std::string sharedText, sharedPicture;
    // Works on a copy and replaces shareLesson alone, so the other hooks stay as they were.
    auto hooks = lessonsHooks();
    hooks.shareLesson = [&](const std::string& t, const std::string& p) {
        sharedText = t;
        sharedPicture = p;
    };
    installLessonsHooks(hooks);
    pop->setLessonIndex("4");
    pop->setHidden(false);
    pop->shareButtonClicked();
    EXPECT_TRUE(pop->hidden());
    EXPECT_EQ(events().back().first, "JuniorClassShareBtn");
    // rfind from position 0 tests for a prefix. The picture is matched by part of its path because
    // the folder in front depends on the resource path.
    EXPECT_EQ(sharedText.rfind("推荐一个很好玩的英语学习工具", 0), 0u);
    EXPECT_NE(sharedPicture.find("share_pass_lesson_4.jpg"), std::string::npos);

    // The course path shares the same text with the app's picture.
    const std::string lessonText = sharedText;
    auto path = open();
    ASSERT_TRUE(path);
    path->share();
    EXPECT_EQ(events().back().first, "advance_share");
    EXPECT_EQ(sharedText, lessonText);
    EXPECT_NE(sharedPicture.find("/share_app.jpg"), std::string::npos);
}

// Follows an unlock in order: the path piece animates, then the card lights up, then the block
// runs. The index counts from 0, so 2 is the third lesson: its card becomes "class-3" and its
// piece carries tag 1, one less than the index.
TEST_F(CoursePathTest, AStepsUnlockFillsThePathLightsTheCardThenRunsTheBlockOnce) {
    auto step = QNStepView::create("t", "d", 2, true, 0);
    EXPECT_EQ(cardImage(*step), "class-disable.png");
    EXPECT_EQ(pathImage(*step), "path_gray_right.png");
    EXPECT_EQ(step->pathImgView->tag(), 1);
    EXPECT_EQ(pathImage(*QNStepView::create("t", "d", 1, false, 3)), "path_current_left_3");

    int runs = 0;
    std::string cardWhenRun;
    step->stepPathFinished([&] {
        ++runs;
        cardWhenRun = cardImage(*step);
    });
    EXPECT_TRUE(step->pathImgView->isAnimating());
    ASSERT_EQ(step->pathImgView->animationImages.size(), 5u);
    EXPECT_EQ(step->pathImgView->animationImages[2]->name(), "path_current_right_3.png");
    // The full picture is set underneath while the five frames play, so the piece stays full when
    // the animation stops.
    EXPECT_EQ(pathImage(*step), "path_current_right_5.png");
    EXPECT_DOUBLE_EQ(step->pathImgView->animationDuration, 2.0);
    // The animation lasts 2.0 seconds, yet the card is still gray at 2.4: it lights up in a later
    // step of its own.
    advanceSeconds(2.4);
    testsupport::pumpIdle();
    EXPECT_EQ(cardImage(*step), "class-disable.png");
    testsupport::pumpUntil([&] { return runs > 0; });
    EXPECT_EQ(runs, 1);
    // Captured inside the block, so it proves the card was lit before the block ran and not merely
    // by the end of the test.
    EXPECT_EQ(cardWhenRun, "class-3");
    // The card and the path piece are their pictures alone: nothing is
    // filled under them, before the unlock or after it.
    for (const auto& v : {step->stepBg, step->pathImgView, QNStepView::create("t", "d", 1, false, 3)->pathImgView})
        EXPECT_FALSE(v->backgroundColor());
    // Five more seconds give a repeated call the chance to show itself.
    testsupport::pumpUntil([] { return false; }, sys::seconds(5));
    EXPECT_EQ(runs, 1);
}

// The first-time path plays a scroll to the bottom, blocks touches until it ends, and then waits
// for the start button.
TEST_F(CoursePathTest, FirstTimeVariantScrollsDownThenStartsOnceFromTheButton) {
    unlockLessons(1);
    auto path = open(routes::advance(true));
    ASSERT_TRUE(path);
    EXPECT_TRUE(path->firstStep);
    EXPECT_FALSE(path->qnNavigationBar);
    EXPECT_FALSE(path->mainScrollView->userInteractionEnabled());
    // Every lesson locked, lesson 1 too, and no taps yet.
    for (int n = 1; n <= 4; ++n) {
        // Lesson 1 is open in the database but drawn locked here, so the normal path's cards
        // cannot be assumed for this variant.
        EXPECT_EQ(cardImage(*path->stepOfLesson(n)), "class-disable.png") << n;
        EXPECT_TRUE(path->stepOfLesson(n)->gestureRecognizers().empty());
    }
    ASSERT_TRUE(path->startBtn->superview());
    EXPECT_EQ(path->startBtn->frame().minY(), path->stepOfLesson(1)->frame().maxY() + 30);
    // Below lesson 1 come 60, the button's 56 and 30 more. The button itself starts only 30 below
    // the step.
    EXPECT_EQ(path->mainScrollView->contentSize().height, path->stepOfLesson(1)->frame().maxY() + 60 + 56 + 30);

    // Touches coming back on marks the end of the scroll; the point of slack below allows for a
    // fractional offset.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return path->mainScrollView->userInteractionEnabled(); }));
    const auto& sv = *path->mainScrollView;
    EXPECT_GE(sv.contentOffset().y + sv.frame().size.height, sv.contentSize().height - 1);
    EXPECT_TRUE(opened.empty());  // the learner starts

    path->gotoCourse();
    // The flag raised by the first call must swallow this one. The long wait below would reveal a
    // second opening, and the flag has to be down again at the end.
    path->gotoCourse();  // a quick second tap
    EXPECT_EQ(store->getFirstStep(), 1);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !opened.empty(); }));
    testsupport::pumpUntil([] { return false; }, sys::seconds(8));
    EXPECT_EQ(opened, std::vector<std::string>{routes::levels("1")});
    EXPECT_FALSE(path->gotoCourseIsClicked);
}

TEST_F(CoursePathTest, FirstTimeVariantAfterTheFirstStepOpensTheCourseByItself) {
    unlockLessons(1);
    // With the first step already recorded, no button is added, so the content ends 60 below
    // lesson 1 and the course opens without a tap.
    store->updateStep();
    auto path = open(routes::advance(true));
    ASSERT_TRUE(path);
    EXPECT_FALSE(path->startBtn->superview());
    EXPECT_EQ(path->mainScrollView->contentSize().height, path->stepOfLesson(1)->frame().maxY() + 60);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !opened.empty(); }, sys::seconds(30)));
    EXPECT_EQ(opened, std::vector<std::string>{routes::levels("1")});
}

// The same layout with no steps: the bottom of lesson 1 counts as 0, which puts the button at 30
// and makes the content 60 + 56 + 30 = 146 high.
TEST_F(CoursePathTest, AnEmptyFirstTimePathPutsTheButtonThirtyPointsBelowTheContentsTop) {
    sys::UserDefaults::standard().removeObjectForKey(kQNUserIDKey);
    auto path = open(routes::advance(true));
    ASSERT_TRUE(path);
    EXPECT_TRUE(path->lessonsInfoArr.empty());
    ASSERT_TRUE(path->startBtn->superview());
    EXPECT_EQ(path->startBtn->frame().minY(), 30);
    EXPECT_EQ(path->mainScrollView->contentSize().height, 60 + 56 + 30);
}

// With a bundle that holds none of their pictures, the start and close
// buttons show what the look-up answers, and no title or colour stands in.
TEST_F(CoursePathTest, WithoutTheirPicturesTheButtonsShowOnlyWhatTheLookUpAnswers) {
    const auto empty = std::filesystem::path(testsupport::AppTest::home.path()) / "empty";
    std::filesystem::create_directories(empty);
    // Has to come before open(), as the buttons look up their pictures while the screen is built.
    sys::Bundle::main().setResourcePath(empty.string());
    auto first = open(routes::advance(true));
    ASSERT_TRUE(first && first->startBtn);
    // The look-up still answers with an image carrying the requested name, so the name shows which
    // picture was asked for, not that one was found.
    EXPECT_EQ(first->startBtn->backgroundImageForState(ui::StateNormal)->name(), "start_normal.png");
    EXPECT_EQ(first->startBtn->currentTitle(), "");
    EXPECT_FALSE(first->startBtn->backgroundColor());
    auto path = open(routes::advance(false));
    ASSERT_TRUE(path && path->closeButton);
    EXPECT_EQ(path->closeButton->imageForState(ui::StateNormal)->name(), "pron_close.png");
    EXPECT_EQ(path->closeButton->currentTitle(), "");
}

}  // namespace
