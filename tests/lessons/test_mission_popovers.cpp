// The mission success popover over the mission popover base.
#include <gtest/gtest.h>

#include "kit/QNAnimateRibbonView.h"
#include "lessons/QNMissionStartPopover.h"
#include "lessons/QNMissionSuccessPopover.h"
#include "lessons/JWDataManager.h"
#include "tests/lessons/LessonStoreFixture.h"
#include "tests/lessons/LessonUiFixture.h"

using testsupport::tapButtonWithTitle;

namespace {
using MissionSuccessPopoverTest = lessons_test::LessonUiTest;
using Names = std::vector<std::string>;

}  // namespace

TEST_F(MissionSuccessPopoverTest, ButtonTitleFollowsHasNextAndEachBlockRunsOnce) {
    auto pop = QNMissionSuccessPopover::create();
    EXPECT_EQ(pop->titleLabel->text(), "过关");
    EXPECT_EQ(pop->button->currentTitle(), "完成");
    // The title is changed as soon as the flag is set, so the popover does not have to be shown
    // again to get it.
    pop->setHasNext(1);
    EXPECT_EQ(pop->button->currentTitle(), "下一关");

    int completes = 0, closes = 0;
    pop->complete = [&] { ++completes; };
    pop->close = [&] { ++closes; };
    pop->setHidden(false);
    // The tap hides the popover and then finds the block used up on a second try. The block is
    // still set by the caller just once, so completes stays at 1.
    ASSERT_TRUE(tapButtonWithTitle(key, "下一关"));
    EXPECT_TRUE(pop->hidden());
    pop->setHidden(false);
    ASSERT_TRUE(tapButtonWithTitle(key, "下一关"));  // complete already ran
    EXPECT_EQ(completes, 1);
    EXPECT_EQ(closes, 0);

    pop->setHasNext(0);
    pop->setHidden(false);
    ASSERT_TRUE(tapButtonWithTitle(key, "完成"));
    // Three showings and three taps leave one MissionWinView and two WinMissionNextBtn, so the log
    // does not hold one entry for each action.
    EXPECT_EQ(eventNames(), (Names{"MissionWinView", "WinMissionNextBtn", "WinMissionNextBtn"}));
}

TEST_F(MissionSuccessPopoverTest, CloseRunsCloseNotComplete) {
    auto pop = QNMissionSuccessPopover::create();
    int completes = 0, closes = 0;
    pop->complete = [&] { ++completes; };
    pop->close = [&] { ++closes; };
    pop->setHidden(false);
    // The close action is called directly. It hides the popover as the button does, but runs the
    // other block and logs its own event.
    pop->closeButtonAction();
    EXPECT_EQ(completes, 0);
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(pop->hidden());
    EXPECT_EQ(eventNames(), (Names{"MissionWinView", "WinMissionNotNextBtn"}));
}

TEST_F(MissionSuccessPopoverTest, StarLabelIsCentredBelowTheRibbonTop) {
    auto pop = QNMissionSuccessPopover::create();
    // The label's content changes with the number of stars, so its frame is checked after each
    // change: the middle must stay at 136 whatever the width, none included.
    for (int stars : {0, 2, 3}) {
        pop->setStarNum(stars);
        EXPECT_EQ(pop->starNum(), stars);
        EXPECT_EQ(pop->starLabel->superview(), pop->view());
        EXPECT_DOUBLE_EQ(pop->starLabel->frame().minY(), pop->ribbonView->frame().minY() + 16);
        EXPECT_DOUBLE_EQ(pop->starLabel->frame().midX(), 136);
    }
    EXPECT_EQ(ui::findViewsOfType<XLabel>(pop->view()).size(), 2u);  // stars and knowledge points
}

TEST_F(MissionSuccessPopoverTest, RibbonsFallOnlyWhileShownWithOneTimer) {
    auto pop = QNMissionSuccessPopover::create();
    pop->setHidden(false);
    pop->setHidden(true);
    // Showing, hiding and showing again is where a leftover timer would appear. With one timer,
    // half a second brings five ribbons; a second one still running would bring more.
    pop->setHidden(false);
    ASSERT_TRUE(pop->timer());
    // The timer is held here because the popover lets go of it on hiding, and its validity could
    // not be asked for afterwards.
    auto first = pop->timer();
    advanceSeconds(0.5);
    EXPECT_EQ(ui::findViewsOfType<QNAnimateRibbonView>(pop).size(), 5u);
    pop->setHidden(true);
    EXPECT_FALSE(first->isValid());
    EXPECT_EQ(pop->timer(), nullptr);
    std::weak_ptr<QNMissionSuccessPopover> weak = pop;
    pop.reset();
    // Five seconds let the falling ribbons finish. After that neither the timer nor an animation
    // may hold the popover, so the weak pointer must be empty.
    advanceSeconds(5);
    EXPECT_TRUE(weak.expired());
}

TEST_F(MissionSuccessPopoverTest, StartPopoverStartsOrClosesOnce) {
    auto pop = QNMissionStartPopover::create();
    pop->setIndex("3");
    // Five is above the range and comes back as 3, the highest number of stars.
    pop->setStarNum(5);
    EXPECT_EQ(pop->starNum(), 3);
    EXPECT_EQ(pop->indexLabel->text(), "3");
    // This popover has two labels under the ribbon's top: the index at 12 and the stars at 44,
    // where the success popover has its stars at 16.
    EXPECT_DOUBLE_EQ(pop->indexLabel->frame().minY(), pop->ribbonView->frame().minY() + 12);
    EXPECT_DOUBLE_EQ(pop->starLabel->frame().minY(), pop->ribbonView->frame().minY() + 44);
    int completes = 0, closes = 0;
    pop->complete = [&] { ++completes; };
    pop->close = [&] { ++closes; };
    pop->setHidden(false);
    pop->closeButtonAction();
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(completes, 0);
    // Closing hid the popover, so it is shown again before the start button can be tapped.
    // MissionStartView is still logged once for the two showings.
    pop->setHidden(false);
    ASSERT_TRUE(tapButtonWithTitle(key, "开始"));
    EXPECT_EQ(completes, 1);
    EXPECT_EQ(eventNames(), (Names{"MissionStartView", "MissionNotBegin", "MissionBegin"}));
}

TEST_F(MissionSuccessPopoverTest, StartPopoverCountsCardsOfANormalMissionOnly) {
    auto store = JWDataManager::sharedInstance();
    store->createTable();
    store->addUserData();
    // Whether a mission is a normal one is read from its row, so the catalogue has to be in the
    // store before an id is set.
    store->addLessonData(lessons_test::readJson("catalogue.json"), false);
    auto pop = QNMissionStartPopover::create();
    // The first value selects the card count and is not the id given to the popover. Six cards
    // with two knowledge points give both clauses, none of the latter drops the second clause, and
    // no cards still give a line with 0.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"kp", "本关有6题，2个知识点"}, {"1-1-1-1-0-0", "本关有6题"}, {"missing", "本关有0题"}};
    for (const auto& [id, text] : cases) {
        auto hooks = lessonsHooks();
        if (id != "1-1-1-1-0-0") {
            // Give the normal mission's row the asked id's card count.
            hooks.countCards = [id = id](const std::string&) {
                return id == "missing" ? MissionCardCount{} : MissionCardCount{6, 2};
            };
        } else {
            hooks.countCards = [](const std::string&) { return MissionCardCount{6, 0}; };
        }
        installLessonsHooks(hooks);
        pop->setMissionID("1-1-1-1-0-0");
        EXPECT_EQ(pop->predictLabel->text(), text) << id;
        // The line is placed from its bottom edge, 5 above the button, so a longer or shorter text
        // does not move it onto the button.
        EXPECT_DOUBLE_EQ(pop->predictLabel->frame().maxY(), pop->button->frame().minY() - 5);
    }
    // The text is blanked so that a count line written for the next two ids would be noticed; the
    // one left from the loop would hide it.
    pop->predictLabel->setText("");
    pop->setMissionID("1-1-1-2-0-0");  // pronunciation: no count line
    EXPECT_EQ(pop->predictLabel->text(), "");
    pop->setMissionID("unknown-mission");  // no row: not a normal mission  // no row: not a normal mission
    EXPECT_EQ(pop->predictLabel->text(), "");
    // The id is kept even when the store has no row for it.
    EXPECT_EQ(pop->missionID(), "unknown-mission");
}
