// The mission-failed popover (star row, run-once blocks, rain while shown)
// and the lesson-unlocked popover (titles, the answer, blocks kept).
#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "lessons/QNLessonPopoverWindow.h"
#include "lessons/QNLessonUnlockPopover.h"
#include "lessons/QNMissionFailPopover.h"
#include "lessons/QNMissionStartPopover.h"
#include "lessons/QNMissionSuccessPopover.h"
#include "lessons/QNPassPopWin.h"
#include "platform/ui/Snapshot.h"
#include "tests/support/Pixels.h"
#include "platform/sys/Bundle.h"
#include "platform/sys/Random.h"
#include "platform/ui/Screen.h"
#include "tests/lessons/LessonUiFixture.h"

using testsupport::tapButtonWithTitle;

namespace {

using ResultPopoverTest = lessons_test::LessonUiTest;
using Names = std::vector<std::string>;

Names imageNames(XLabel& label) {
    Names names;
    for (const auto& [index, image] : label.inlineImages()) names.push_back(image->name());
    return names;
}

}  // namespace

TEST_F(ResultPopoverTest, FailedPopoverStarRows) {
    auto pop = QNMissionFailPopover::create();
    EXPECT_EQ(pop->titleLabel->text(), "闯关失败");
    EXPECT_EQ(pop->button->currentTitle(), "重来");
    EXPECT_EQ(pop->ribbonView->image()->name(), "ribbon_misson_gray");
    const Names grey(3, "star_mission_gray");
    EXPECT_EQ(imageNames(*pop->starLabel), grey);
    struct Case {
        int stars;
        Names names;
    };
    // All three go through the same popover, so ending on 0 shows that yellow stars turn back to
    // grey and that old pictures do not pile up.
    const Case cases[] = {
        {2, {"star_mission_yellow", "star_mission_yellow", "star_mission_gray"}},
        {3, Names(3, "star_mission_yellow")},
        {0, grey},
    };
    for (const auto& c : cases) {
        pop->setStarNum(c.stars);
        EXPECT_EQ(imageNames(*pop->starLabel), c.names) << c.stars;
        EXPECT_EQ(pop->starLabel->text(), " ");
        EXPECT_DOUBLE_EQ(pop->starLabel->frame().minY(), pop->ribbonView->frame().minY() + 16);
        EXPECT_DOUBLE_EQ(pop->starLabel->frame().midX(), 136);
    }
    // Creation and three setStarNum calls leave a single star label; an extra one would sit over
    // the old.
    EXPECT_EQ(ui::findViewsOfType<XLabel>(pop->view()).size(), 1u);
    // The title sits 168 from the top, at most 176 wide, laid out once per text.
    EXPECT_DOUBLE_EQ(pop->titleLabel->frame().minY(), 168);
    EXPECT_LE(pop->titleLabel->frame().width(), 176);
    EXPECT_DOUBLE_EQ(pop->titleLabel->frame().midX(), 136);
    // A deliberately wrong frame: setting the text already shown has to leave it alone, which
    // proves there is no second layout, while a new text puts the title back at 168.
    pop->titleLabel->setFrame(ui::Rect(0, 0, 10, 10));
    pop->setTitle("闯关失败");
    EXPECT_EQ(pop->titleLabel->frame(), ui::Rect(0, 0, 10, 10));
    pop->setTitle("再试一次吧，这次一定行");
    EXPECT_DOUBLE_EQ(pop->titleLabel->frame().minY(), 168);
    EXPECT_LE(pop->titleLabel->frame().width(), 176);
}

TEST_F(ResultPopoverTest, FailedPopoverBlocksRunOnceAndAreLogged) {
    auto pop = QNMissionFailPopover::create();
    int completes = 0, closes = 0;
    pop->complete = [&] { ++completes; };
    pop->close = [&] { ++closes; };
    pop->setHidden(false);
    ASSERT_TRUE(tapButtonWithTitle(key, "重来"));
    EXPECT_TRUE(pop->hidden());
    pop->setHidden(false);
    ASSERT_TRUE(tapButtonWithTitle(key, "重来"));  // cleared: only hides
    EXPECT_TRUE(pop->hidden());
    pop->setHidden(false);
    ASSERT_TRUE(testsupport::tap(pop->closeButton));
    pop->setHidden(false);
    // Runs the action a second time without a tap: the block was cleared by the first, so closes
    // stays 1 while the event is logged again.
    pop->closeButtonAction();
    EXPECT_EQ(completes, 1);
    EXPECT_EQ(closes, 1);
    // Each press is logged, with or without a block left to run. MissionFailView appears once
    // although the popover was shown four times.
    EXPECT_EQ(eventNames(), (Names{"MissionFailView", "FailMissionAgainBtn", "FailMissionAgainBtn",
                                   "FailMissionNotAgainBtn", "FailMissionNotAgainBtn"}));
}

TEST_F(ResultPopoverTest, RainFallsOnlyWhileShownAndDriftsIntoView) {
    // The rain draws on random numbers; a fixed seed makes each run fall alike.
    sys::seedRandom(3);
    auto pop = QNMissionFailPopover::create();
    const ui::Rect screen = ui::Screen::bounds();
    auto drop = QNAnimateRainView::create(ui::Rect(0, 0, 320, 568));
    // 568 / 86 * 34 = 224.558 is the drift, and the width is 320 plus that, 544.558. Starting at x
    // 0 and moving left by the drift, the drop ends with its right edge at 320, so no gap opens on
    // the right.
    EXPECT_NEAR(drop->rect().width(), 320 + 568.0 / 86 * 34, 1e-9);
    EXPECT_NEAR(drop->drift(), 224.558, 1e-3);
    EXPECT_EQ(drop->frame().origin, (ui::Point{0, 0}));

    // Shown, hidden and shown again, so that a timer left over from the first showing would double
    // the count of drops below.
    pop->setHidden(false);
    pop->setHidden(true);
    pop->setHidden(false);
    ASSERT_TRUE(pop->timer());
    advanceSeconds(0.15);
    auto drops = ui::findViewsOfType<QNAnimateRainView>(pop);
    // Five drops in 0.15 seconds and ten in 0.3 make one every 0.03 seconds.
    EXPECT_EQ(drops.size(), 5u);
    for (const auto& d : drops) {
        EXPECT_NEAR(d->rect().width(), screen.width() + screen.height() / 86 * 34, 1e-9);
        const std::string name = d->image()->name();
        EXPECT_TRUE(name == "failour_rain1" || name == "failour_rain2" || name == "failour_rain3") << name;
    }
    const double startX = drops[0]->frame().minX();
    advanceSeconds(0.15);
    EXPECT_EQ(ui::findViewsOfType<QNAnimateRainView>(pop).size(), 10u);
    EXPECT_FALSE(drops[0]->hidden());
    // Each drop ends at the bottom, drifted left, and goes away.
    advanceSeconds(2.6);
    // 2.9 seconds have gone by since the showing. The drop has left the popover, and the drops
    // vector is what keeps it alive for reading its last frame.
    EXPECT_EQ(drops[0]->superview(), nullptr);
    EXPECT_NEAR(drops[0]->frame().minX(), startX - drops[0]->drift(), 1e-6);
    EXPECT_DOUBLE_EQ(drops[0]->frame().minY(), screen.height());
    auto first = pop->timer();
    pop->setHidden(true);
    EXPECT_FALSE(first->isValid());
    // Gives drops that are still falling time to reach the bottom and go.
    advanceSeconds(3);
    EXPECT_TRUE(ui::findViewsOfType<QNAnimateRainView>(pop).empty());
    std::weak_ptr<QNMissionFailPopover> weak = pop;
    pop.reset();
    // With the timer stopped and the drops gone, pop was the last owner. A block or timer that
    // still held the popover would show up here.
    EXPECT_TRUE(weak.expired());
}

TEST_F(ResultPopoverTest, WhileShownTheRainTimerHoldsThePopover) {
    auto pop = QNMissionFailPopover::create();
    pop->setHidden(false);
    std::weak_ptr<QNMissionFailPopover> weak = pop;
    // The window lets go without a hide: the rain goes on.
    pop->removeFromSuperview();
    // From here the running timer is what keeps the popover alive. Whoever drops a shown popover
    // must hide it first, or it goes on raining out of sight.
    pop.reset();
    ASSERT_FALSE(weak.expired());
    advanceSeconds(0.15);
    ASSERT_FALSE(weak.expired());
    EXPECT_EQ(ui::findViewsOfType<QNAnimateRainView>(weak.lock()).size(), 5u);
    weak.lock()->setHidden(true);
    advanceSeconds(3);
    EXPECT_TRUE(weak.expired());
}

TEST_F(ResultPopoverTest, UnlockedPopoverAnswersEnterOrStayAndKeepsItsBlock) {
    auto pop = QNLessonUnlockPopover::create();
    pop->setNextLessonName("进阶班");
    pop->setCurrentLessonName("入门班");
    // The next lesson's name goes into the title and the enter button, the current one into the
    // stay button; each setter has to refresh its own texts.
    EXPECT_EQ(pop->titleLabel->text(), "恭喜你,\n成功解锁进阶班!");
    EXPECT_EQ(pop->enterButton->currentTitle(), "立即前往进阶班");
    EXPECT_EQ(pop->learnMoreButton->currentTitle(), "在入门班再多学点");
    EXPECT_DOUBLE_EQ(pop->titleLabel->frame().minY(), pop->titleBgView->frame().minY() + 26);
    EXPECT_DOUBLE_EQ(pop->titleLabel->frame().midX(), 160);
    // Both frames share the title's centre: 72 + 176 / 2 and 48 + 224 / 2 are 160.
    EXPECT_EQ(pop->learnMoreButton->frame(), ui::Rect(72, 248, 176, 40));
    EXPECT_EQ(pop->bgView->frame(), ui::Rect(48, 54, 224, 258));

    pop->setHidden(false);
    ASSERT_TRUE(tapButtonWithTitle(key, "立即前往进阶班"));  // no block: only hides
    EXPECT_TRUE(pop->hidden());
    std::vector<bool> answers;
    pop->complete = [&](bool enter) { answers.push_back(enter); };
    // Three answers from one block: unlike the failed popover's, it is not cleared when it runs,
    // so what it captures must stay valid while the popover can be tapped.
    for (const char* title : {"立即前往进阶班", "在入门班再多学点", "立即前往进阶班"}) {
        pop->setHidden(false);
        ASSERT_TRUE(tapButtonWithTitle(key, title));
        EXPECT_TRUE(pop->hidden());
    }
    EXPECT_EQ(answers, (std::vector<bool>{true, false, true}));
    // Four showings log one event, and the buttons log none.
    EXPECT_EQ(eventNames(), Names{"ClassUpgradeView"});
}

// The popovers around a mission as a learner sees them over the window: the
// mission popovers' ribbon is drawn, and the start and passed popovers show
// their row of earned (yellow) stars; the others' buttons show the bundle's
// pictures behind their titles.
TEST_F(ResultPopoverTest, MissionEndPopoversShowTheirRibbonAndStars) {
    struct Case {
        const char* name;
        std::function<std::shared_ptr<XPopoverView>()> make;
        int yellowStars;  // -1: not a mission popover (no ribbon, no star row)
    };
    const std::vector<Case> cases = {
        {"mission_start",
         [] {
             auto p = QNMissionStartPopover::create();
             p->setIndex("3");
             p->setTitle("问候");
             p->setStarNum(2);
             return std::static_pointer_cast<XPopoverView>(p);
         },
         2},
        {"mission_passed",
         [] {
             auto p = QNMissionSuccessPopover::create();
             p->setStarNum(2);
             return std::static_pointer_cast<XPopoverView>(p);
         },
         2},
        {"mission_failed", [] { return std::static_pointer_cast<XPopoverView>(QNMissionFailPopover::create()); }, 0},
        {"lesson_unlocked",
         [] {
             auto p = QNLessonUnlockPopover::create();
             p->setNextLessonName("第二课");
             p->setCurrentLessonName("第一课");
             return std::static_pointer_cast<XPopoverView>(p);
         },
         -1},
        {"mission_download",
         [] {
             auto p = QNPassPopWin::create();
             p->set3gWin("");
             return std::static_pointer_cast<XPopoverView>(p);
         },
         -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto popover = c.make();
        popover->setHidden(false);
        key->layoutIfNeeded();
        const auto image = ui::renderView(*key, 2);
        testsupport::keepPicture(*image, std::string("popover_") + c.name);
        std::vector<std::shared_ptr<ui::Button>> buttons;
        if (auto p = std::dynamic_pointer_cast<QNLessonUnlockPopover>(popover)) buttons = {p->enterButton, p->learnMoreButton};
        if (auto p = std::dynamic_pointer_cast<QNPassPopWin>(popover)) buttons = {p->cancelButton, p->okButton};
        for (const auto& b : buttons)
            for (const auto state : {ui::StateNormal, ui::StateHighlighted}) {
                const auto background = b->backgroundImageForState(state);
                ASSERT_TRUE(background);
                // A name the bundle lacks yields a placeholder, not null, so the ASSERT above
                // would not notice a missing picture.
                EXPECT_FALSE(background->isPlaceholder()) << background->name() << " is not in the bundle";
            }
        if (c.yellowStars >= 0) {
            auto base = std::dynamic_pointer_cast<QNMissonPopoverBase>(popover);
            ASSERT_TRUE(base);
            EXPECT_FALSE(base->ribbonView->image()->isPlaceholder()) << base->ribbonView->image()->name();
            EXPECT_GE(base->ribbonView->frame().width(), 200);
            std::shared_ptr<XLabel> stars;
            // One of the three casts has to fit; a further mission popover needs its own line
            // here, or the ASSERT below stops the test.
            if (auto s = std::dynamic_pointer_cast<QNMissionStartPopover>(popover)) stars = s->starLabel;
            if (auto s = std::dynamic_pointer_cast<QNMissionSuccessPopover>(popover)) stars = s->starLabel;
            if (auto s = std::dynamic_pointer_cast<QNMissionFailPopover>(popover)) stars = s->starLabel;
            ASSERT_TRUE(stars);
            // The picture is of the window, so the row is turned into window coordinates before
            // its pixels are counted.
            const ui::Rect row = stars->convertRectTo(stars->bounds(), key.get());
            // Each star as wide and as high as its picture.
            double pictures = 0, tallest = 0;
            for (const auto& [index, picture] : stars->inlineImages()) {
                pictures += picture->size().width;
                tallest = std::max(tallest, picture->size().height);
            }
            // Without this a row with no pictures would pass the width and height checks with 0 >=
            // 0.
            EXPECT_GT(pictures, 0);
            EXPECT_GE(row.width(), pictures);
            EXPECT_GE(row.height(), tallest);
            // Yellow star ink (the pictures' yellow) in the row: some per earned star.
            const int yellow = testsupport::countPixels(*image, row, [](const ui::Color& p) {
                // Grey cannot pass, as its channels are about equal and cannot be above 200 and
                // below 90 together; white fails on blue. Two earned stars need more than 200 such
                // pixels, none earned exactly 0.
                return p.redByte() > 200 && p.greenByte() > 150 && p.blueByte() < 90;
            });
            if (c.yellowStars == 0)
                EXPECT_EQ(yellow, 0);
            else
                EXPECT_GT(yellow, 100 * c.yellowStars);
        }
        // Taken down again so the next snapshot does not include it.
        popover->setHidden(true);
    }
}

// With a bundle that holds none of their pictures, the lesson and mission
// popovers show what the look-up answers for each name, and nothing stands
// in for a picture: no title, no colour, no shape of its own size.
TEST_F(ResultPopoverTest, WithoutTheirPicturesThePopoversShowOnlyWhatTheLookUpAnswers) {
    const auto empty = std::filesystem::path(home.path()) / "empty";
    std::filesystem::create_directories(empty);
    // Has to come before the popovers are created, since they look their pictures up in the main
    // bundle while being built.
    sys::Bundle::main().setResourcePath(empty.string());
    auto start = QNMissionStartPopover::create();
    start->view();
    auto unlock = QNLessonUnlockPopover::create();
    unlock->view();
    auto lesson = QNLessonPopoverWindow::create();
    lesson->view();
    lesson->setHidden(false);

    struct Shown {
        const char* what;
        std::shared_ptr<ui::View> view;
        std::string picture;  // the name the view's picture was asked by
    };
    // Gives an image view's picture, or a button's own image and failing that its background.
    // Whatever is listed in shown must be one of the two, because the cast to Button is a static
    // one.
    auto imageOf = [](const std::shared_ptr<ui::View>& v) -> std::shared_ptr<ui::Image> {
        if (auto image = std::dynamic_pointer_cast<ui::ImageView>(v)) return image->image();
        auto button = std::static_pointer_cast<ui::Button>(v);
        auto picture = button->imageForState(ui::StateNormal);
        return picture ? picture : button->backgroundImageForState(ui::StateNormal);
    };
    std::vector<Shown> shown = {{"start close", start->closeButton, "pron_close"},
                                {"start button", start->button, "btn_blue"},
                                {"unlock band", unlock->titleBgView, "bg_title_unlock_success"},
                                {"unlock enter", unlock->enterButton, "btn_orange_unlock"},
                                {"unlock stay", unlock->learnMoreButton, "btn_blue_unlock"},
                                {"fireworks", lesson->fireworksView, "bg_fireworks"},
                                {"grade disc", lesson->circleBgImageView, "gradebg_blue"},
                                {"ribbon", lesson->ribbonImageView, "ribbon_blue"},
                                {"share", lesson->shareButton, "popover_share"}};
    for (const auto& portrait : lesson->portraitViews) shown.push_back({"portrait", portrait, "FakePortait/portait"});
    for (const auto& s : shown) {
        SCOPED_TRACE(s.what);
        const auto picture = imageOf(s.view);
        ASSERT_TRUE(picture);
        EXPECT_TRUE(picture->isPlaceholder());
        // rfind from position 0 matches at the start alone, so this is a prefix test: one entry
        // serves all portraits, whatever follows FakePortait/portait.
        EXPECT_EQ(picture->name().rfind(s.picture, 0), 0u) << picture->name();
        EXPECT_FALSE(s.view->backgroundColor()) << "no colour stands in";
        if (auto button = std::dynamic_pointer_cast<ui::Button>(s.view)) {
            // The start button has a title of its own, buttonTitle(), which is expected here; the
            // other buttons must be blank, the unlock ones because no lesson names were set.
            EXPECT_EQ(button->currentTitle(), s.view == start->button ? start->buttonTitle() : "") << "no title stands in";
        } else if (s.view != unlock->titleBgView) {
            // For the image views other than the unlock band: with a placeholder their frame may
            // be at most 24 wide, so a size made up in code would fail.
            EXPECT_LE(s.view->frame().width(), 24) << "no shape of its own size stands in";
        }
    }
}
