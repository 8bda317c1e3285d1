// The profile button's badge and bar, and the first-start guide's motion.
#include <gtest/gtest.h>

#include <cmath>
#include <tuple>

#include "app/QNFirstGuideMotion.h"
#include "app/QNLessonProgress.h"
#include "app/QNProfileButton.h"
#include "tests/support/AppHome.h"

namespace {

// Adds nothing to AppTest but a suite name. The other two suites here call static functions only
// and need no fixture.
class ProfileButtonTest : public testsupport::AppTest {};

TEST_F(ProfileButtonTest, BadgeCountsAndProgressBar) {
    // 99 is the last count shown as it is; from 100 on the text is "99+". Zero comes last, so the
    // text and dot left by 250 have to be cleared again.
    const std::vector<std::pair<long long, std::string>> counts = {
        {5, "5"}, {7, "7"}, {99, "99"}, {100, "99+"}, {250, "99+"}, {0, ""}};
    QNProfileButton button;
    button.setFrame({0, 0, 120, 44});
    for (const auto& [count, text] : counts) {
        button.setMessageCount(count);
        EXPECT_EQ(button.dotNumberLabel->text(), text) << count;
        EXPECT_EQ(button.redPoint->hidden(), count == 0) << count;
    }
    // The frames below are valid only after layout, so the chain of setters ends with it.
    button.applyProgress(0.5).applyTitle("Lesson 1 50%").layoutIfNeeded();
    EXPECT_EQ(button.progressView->frame().size.width, 24);
    EXPECT_EQ(button.progressBg->frame().origin.x, 48);
    EXPECT_EQ(button.infoLabel->frame().origin.y + button.infoLabel->frame().size.height + 2,
              button.progressBg->frame().origin.y);
    // No progress hides the bar altogether.
    button.applyProgress(0).layoutIfNeeded();
    EXPECT_TRUE(button.progressView->hidden());
}

// The motion depends on the scroll offset and page width alone, so any moment can be checked
// without running an animation.
TEST(FirstGuideMotion, ValuesFollowTheOffset) {
    const float W = 320;
    EXPECT_EQ(QNFirstGuideMotion::dy(480), 0);
    EXPECT_NEAR(QNFirstGuideMotion::dy(568), 40, 0.01);
    EXPECT_EQ(QNFirstGuideMotion::textTops(480), (std::array<float, 3>{340, 320, 335}));
    EXPECT_NEAR(QNFirstGuideMotion::textTops(568)[0], 402.3, 0.1);

    auto rest = QNFirstGuideMotion::at(0, W);
    EXPECT_EQ(rest.phoneScale, 0.5f);
    EXPECT_FLOAT_EQ(rest.phoneTurn, 0.1f);
    EXPECT_FALSE(rest.cloudMoves);
    // The phone's growth from 0.5 to 1 and its turn back to 0 are both finished at 22.5 points.
    auto moved = QNFirstGuideMotion::at(22.5f, W);
    EXPECT_EQ(moved.phoneScale, 1);
    EXPECT_EQ(moved.phoneTurn, 0);
    EXPECT_TRUE(moved.cloudMoves);

    auto page2 = QNFirstGuideMotion::at(W, W);
    EXPECT_EQ(page2.page, 1);
    EXPECT_EQ(page2.boardScale, 0);
    EXPECT_FLOAT_EQ(page2.cloudScale, 1);
    // The clouds shrink from full size to nothing between 320 and 8 * 320 / 7, about 365.7.
    EXPECT_FLOAT_EQ(QNFirstGuideMotion::at(8 * W / 7, W).cloudScale, 0);
    auto page3 = QNFirstGuideMotion::at(2 * W, W);
    EXPECT_TRUE(page3.ringTurns);
    EXPECT_EQ(page3.iconScale, 3);
    // For a width of 320 this is about 215 * 0.5 = 107.5.
    EXPECT_FLOAT_EQ(page3.iconDX, (W / 1.4883721f) * 0.5f);
    EXPECT_FALSE(QNFirstGuideMotion::at(-10, W).animates);
    // The same offset always gives the same values.
    EXPECT_EQ(QNFirstGuideMotion::at(123.f, W).iconDX, QNFirstGuideMotion::at(123.f, W).iconDX);
}

TEST(LessonProgress, BarValueStaysFiniteAndShowsAFirstStar) {
    // 1 of 40 would be 0.025 and is raised to 0.08, so that a first star can be seen; 50 of 40
    // stops at 1. A goal of 0 must not lead to a division: it gives 0 without a score and 1 with
    // one.
    const std::vector<std::tuple<int64_t, int64_t, float>> cases = {
        {1, 40, 0.08f}, {0, 40, 0}, {20, 40, 0.5f}, {40, 40, 1}, {50, 40, 1}, {0, 0, 0}, {3, 0, 1}};
    for (const auto& [score, goal, value] : cases) {
        const float v = QNLessonProgress::barValue(score, goal);
        EXPECT_TRUE(std::isfinite(v));
        EXPECT_FLOAT_EQ(v, value) << score << "/" << goal;
    }
    EXPECT_EQ(QNLessonProgress::caption(3, 0), "3/0");
    EXPECT_EQ(QNLessonProgress::caption(27, 18), "27/18");  // past the goal, as held
}

}  // namespace
