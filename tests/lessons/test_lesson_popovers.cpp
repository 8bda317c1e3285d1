// The pass pop-up, the level lock popover and the no-class dialogue.
#include <gtest/gtest.h>

#include "kit/ViewSizes.h"
#include "lessons/QNLevelLockPopover.h"
#include "lessons/QNNoClassPopover.h"
#include "lessons/QNPassPopWin.h"
#include "tests/lessons/LessonUiFixture.h"

using testsupport::tapButtonWithTitle;

namespace {
using PassPopWinTest = lessons_test::LessonUiTest;
using LevelLockPopoverTest = lessons_test::LessonUiTest;
using NoClassPopoverTest = lessons_test::LessonUiTest;
using Names = std::vector<std::string>;
}  // namespace

// The blocks are optional and stay set after a tap, so one pop-up can be shown and answered
// repeatedly.
TEST_F(PassPopWinTest, ButtonsLogHideThenRunTheirBlocksEveryTime) {
    auto pop = QNPassPopWin::create();
    EXPECT_TRUE(pop->hidden());
    pop->set3gWin("");
    pop->setHidden(false);
    ASSERT_TRUE(tapButtonWithTitle(key, "是"));  // no blocks: log and hide only
    EXPECT_TRUE(pop->hidden());
    // Hiding also takes the pop-up out of its superview, so each round below has to show it again
    // before a button can be found.
    EXPECT_EQ(pop->superview(), nullptr);

    int oks = 0, cancels = 0;
    bool hiddenWhenRun = false;
    pop->okEvent = [&] {
        ++oks;
        // Stored here and checked after the taps: the pop-up must already be hidden when its block
        // starts.
        hiddenWhenRun = pop->hidden();
    };
    pop->cancelEvent = [&] { ++cancels; };
    for (int i = 0; i < 2; ++i) {
        pop->setHidden(false);
        ASSERT_TRUE(tapButtonWithTitle(key, "是"));
    }
    pop->setHidden(false);
    ASSERT_TRUE(tapButtonWithTitle(key, "否"));
    EXPECT_EQ(oks, 2);
    EXPECT_EQ(cancels, 1);
    EXPECT_TRUE(hiddenWhenRun);
    // Three enter events for two runs of okEvent: the first tap, made before any block was set, is
    // logged too.
    EXPECT_EQ(eventNames(),
              (Names{"LockClassEnterBtn", "LockClassEnterBtn", "LockClassEnterBtn", "LockClassQuitBtn"}));
}

TEST_F(PassPopWinTest, QuestionsAreMeasuredCentredAndFollowedByTheSize) {
    auto pop = QNPassPopWin::create();
    pop->setWifiWin("(共1.5M)");
    EXPECT_EQ(pop->titleLabel->text(), "目前为wifi网络,\n确认下载?");
    const auto wifi = pop->titleLabel->frame();
    // The title is measured at most 272 wide with practically unlimited height, then centred on
    // 136, half of that width.
    EXPECT_EQ(wifi.size, pop->titleLabel->sizeThatFits(ui::Size{272, 1e9}));
    EXPECT_DOUBLE_EQ(wifi.midX(), 136);
    EXPECT_DOUBLE_EQ(wifi.minY(), 50);
    EXPECT_EQ(pop->sizeLabel->text(), "(共1.5M)");
    // The size line is placed from the measured title: a title ending at y 90 would put it at 95.
    EXPECT_DOUBLE_EQ(top(*pop->sizeLabel), wifi.maxY() + 5);

    // Switching the same pop-up to the other question replaces the text, measures again with the
    // narrower limit of 256 but keeps the centre at 136. The empty size clears the earlier
    // "(共1.5M)", while its label still follows the title.
    pop->set3gWin("");
    EXPECT_EQ(pop->titleLabel->text(), "目前为非wifi网络，\n是否继续下载?");
    EXPECT_EQ(pop->titleLabel->frame().size, pop->titleLabel->sizeThatFits(ui::Size{256, 1e9}));
    EXPECT_DOUBLE_EQ(pop->titleLabel->frame().midX(), 136);
    EXPECT_EQ(pop->sizeLabel->text(), "");
    EXPECT_DOUBLE_EQ(top(*pop->sizeLabel), bottom(*pop->titleLabel) + 5);
}

TEST_F(LevelLockPopoverTest, EnterRunsOkEventAfterHidingAndQuitDoesNot) {
    auto pop = QNLevelLockPopover::create();
    int runs = 0;
    pop->okEvent = [&] {
        // Runs inside the block, so it counts only because `runs` is checked to be 1 afterwards.
        EXPECT_TRUE(pop->hidden());
        ++runs;
    };
    pop->setHidden(false);
    // Creating the popover and showing it the first time log this event twice in all; the second
    // show below adds just one more.
    EXPECT_EQ(eventNames(), (Names{"LockClassPopup", "LockClassPopup"}));
    EXPECT_EQ(pop->label->text(), "此课程未解锁，是否提前进入查看?");
    ASSERT_TRUE(tapButtonWithTitle(key, "算咯"));
    EXPECT_TRUE(pop->hidden());
    EXPECT_EQ(runs, 0);
    pop->setHidden(false);
    ASSERT_TRUE(tapButtonWithTitle(key, "好哒"));
    EXPECT_TRUE(pop->hidden());
    EXPECT_EQ(runs, 1);
    // The log accumulates over the whole test, so this list repeats the two events already checked
    // above.
    EXPECT_EQ(eventNames(), (Names{"LockClassPopup", "LockClassPopup", "LockClassQuitBtn", "LockClassPopup",
                                   "LockClassEnterBtn"}));
    // The button container reaches one point past the view on both sides: for a view 270 wide it
    // runs from -1 to 271.
    EXPECT_DOUBLE_EQ(pop->btnCon->frame().minX(), -1);
    EXPECT_DOUBLE_EQ(pop->btnCon->frame().size.width, pop->view()->frame().size.width + 2);
}

TEST_F(NoClassPopoverTest, DialogueGoesForwardToTheLastStep) {
    auto pop = QNNoClassPopover::create();
    // The date has to be set before the status, because the text of step 1 is put together when
    // the step is set.
    pop->setDateText("下周一");
    pop->setStatus(1);
    pop->setHidden(false);
    EXPECT_EQ(pop->label->text(), "别催了,下周一一定开课!");
    EXPECT_EQ(pop->imageView->image()->name(), "no_class_image01");
    pop->setDateText("明天");  // read only when a step is set
    EXPECT_EQ(pop->label->text(), "别催了,下周一一定开课!");
    EXPECT_DOUBLE_EQ(top(*pop->imageView), 24);
    EXPECT_DOUBLE_EQ(top(*pop->label), bottom(*pop->imageView) + 12);
    EXPECT_DOUBLE_EQ(centerX(*pop->label), centerX(*pop->imageView));

    // This answer moves the dialogue one step on and leaves it open, from 1 to 2 and then from 2
    // to 3.
    ASSERT_TRUE(tapButtonWithTitle(key, "我不答应!"));
    EXPECT_EQ(pop->status(), 2u);
    EXPECT_EQ(pop->label->text(), "别啊,给点时间吧!");
    ASSERT_TRUE(tapButtonWithTitle(key, "我不答应!"));
    EXPECT_EQ(pop->status(), 3u);
    EXPECT_EQ(pop->label->text(), "魂淡,我已经很努力了!");
    // The last step swaps the two answers for a single centre button, which closes the dialogue.
    EXPECT_TRUE(pop->buttonLeft->hidden());
    EXPECT_TRUE(pop->buttonRight->hidden());
    EXPECT_FALSE(pop->buttonCenter->hidden());
    ASSERT_TRUE(tapButtonWithTitle(key, "大师威武!"));
    EXPECT_TRUE(pop->hidden());
    // Unlike the two popovers above, the whole dialogue logs no events.
    EXPECT_TRUE(events().empty());

    // A status without a step clears the text and the picture and brings the left button back
    // after step 3 hid it.
    pop->setStatus(7);
    EXPECT_EQ(pop->label->text(), "");
    EXPECT_EQ(pop->imageView->image(), nullptr);
    EXPECT_FALSE(pop->buttonLeft->hidden());
}

// OK hides the dialogue at step 2 without advancing it, so the status remains 2.
TEST_F(NoClassPopoverTest, OkClosesInTheFirstSteps) {
    auto pop = QNNoClassPopover::create();
    pop->setStatus(2);
    pop->setHidden(false);
    ASSERT_TRUE(tapButtonWithTitle(key, "OK!"));
    EXPECT_TRUE(pop->hidden());
    EXPECT_EQ(pop->status(), 2u);
}
