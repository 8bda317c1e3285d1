// The pull-to-sync header above the home screen's level list.
#include <gtest/gtest.h>

#include "lessons/QNEasterEggView.h"
#include "lessons/QNUpdateManager.h"
#include "platform/ui/Layer.h"
#include "tests/lessons/LessonUiFixture.h"

namespace {
// Each test gets a new header and list. The header is 120 points high and ends at y = -8, just
// above the top of the list.
class SyncHeaderTest : public lessons_test::LessonUiTest {
protected:
    std::shared_ptr<QNEasterEggView> egg = QNEasterEggView::create(ui::Rect(0, -128, 320, 120));
    std::shared_ptr<ui::ScrollView> list = std::make_shared<ui::ScrollView>(ui::Rect(0, 0, 320, 480));

    // A pull of n points is a content offset of -n. The header is not connected to the list here,
    // so the scroll callback has to be made by hand.
    void pull(ui::CGFloat points) {
        list->setContentOffset(ui::Point{0, -points});
        egg->scrollViewDidScroll(*list);
    }
    std::string text() const { return egg->stateLabel->text(); }
};
}  // namespace

TEST_F(SyncHeaderTest, PullSwitchesBetweenUpdateTimeAndPullText) {
    EXPECT_EQ(egg->state(), 0u);
    EXPECT_EQ(text(), "");
    // The time is saved before the first pull; without it the idle text would say that there was
    // never an update.
    QNUpdateManager::sharedInstance().saveUpdateTime();
    pull(0);
    EXPECT_EQ(egg->state(), QNEasterEggView::Idle);
    EXPECT_EQ(text(), "刚刚更新");
    // The text changes somewhere between 47 and 49 points, and goes back when the pull gets
    // shorter again.
    pull(47);
    EXPECT_EQ(text(), "刚刚更新");
    pull(49);
    EXPECT_EQ(text(), "下拉同步进度");
    pull(10);
    EXPECT_EQ(text(), "刚刚更新");
}

TEST_F(SyncHeaderTest, PullTurnsTheStarAndAPulseFreezesIt) {
    pull(40);
    // The star turns by one radian for 20 points: 40 gives 2, 60 gives 3.
    EXPECT_EQ(egg->starWrapper->transform(), ui::Transform::rotation(2));
    list->setContentOffset(ui::Point{0, 30});
    egg->scrollViewDidScroll(*list);
    EXPECT_EQ(egg->starWrapper->transform(), ui::Transform::rotation(2));  // no pull: kept

    egg->setState(QNEasterEggView::Syncing);
    egg->startAnimate();
    const ui::LayerAnimation* pulse = egg->starWrapper->layer().animationForKey("Star");
    ASSERT_NE(pulse, nullptr);
    EXPECT_EQ(pulse->keyPath, "transform.scale");
    // A pull of 60 would turn the star to 3, but the running pulse keeps it at 2. After
    // endAnimate() the same pull works although the state is still Syncing, so the animation
    // decides this and not the state.
    pull(60);
    EXPECT_EQ(egg->starWrapper->transform(), ui::Transform::rotation(2));
    EXPECT_EQ(text(), "正在同步进度...");
    egg->endAnimate();
    EXPECT_EQ(egg->starWrapper->layer().animationForKey("Star"), nullptr);
    pull(60);
    EXPECT_EQ(egg->starWrapper->transform(), ui::Transform::rotation(3));
}

TEST_F(SyncHeaderTest, StatesShowTheirTextsAndResultsReturnToIdle) {
    // The first scroll puts the header into Idle, the starting point for the states below.
    pull(0);
    const std::vector<std::pair<unsigned, std::string>> cases = {
        {QNEasterEggView::ReleaseToSync, "松手同步进度"},
        {QNEasterEggView::Syncing, "正在同步进度..."},
        {QNEasterEggView::Done, "进度同步成功!"},
        {QNEasterEggView::Failed, "进度同步失败!"},
    };
    for (const auto& [state, expected] : cases) {
        egg->setState(state);
        EXPECT_EQ(text(), expected) << state;
    }
    egg->setState(99);  // unknown: stored, text kept
    EXPECT_EQ(egg->state(), 99u);
    EXPECT_EQ(text(), "进度同步失败!");

    egg->setState(QNEasterEggView::Done);
    // A result stays for about one and a half seconds: still shown after 1.4, gone after 1.6.
    // Setting Done saves no update time, so the idle text is the one for "never".
    advanceSeconds(1.4);
    EXPECT_EQ(text(), "进度同步成功!");
    advanceSeconds(0.2);
    EXPECT_EQ(egg->state(), QNEasterEggView::Idle);
    EXPECT_EQ(text(), "从未更新");
}

TEST_F(SyncHeaderTest, IdleTextAdvancesWithTheMinuteTimer) {
    QNUpdateManager::sharedInstance().saveUpdateTime();
    pull(0);
    EXPECT_EQ(text(), "刚刚更新");
    // No scroll follows, so the header must renew the text itself. 121 seconds is just past the
    // second full minute.
    advanceSeconds(121);
    EXPECT_EQ(text(), "2分钟前更新");
}

TEST_F(SyncHeaderTest, LayoutPlacesTheSceneAndKeepsTheStarTurned) {
    // 20 points turn the star to 1 before the layout runs, so the check below shows that placing
    // the views does not reset the rotation.
    pull(20);
    egg->setText("下拉同步进度");
    egg->layoutSubviews();
    const auto& sky = *egg->skyImageView;
    const auto& lorix = *egg->lorixImageView;
    EXPECT_DOUBLE_EQ(sky.frame().midX(), 160);
    EXPECT_DOUBLE_EQ(sky.frame().maxY(), 120 - 16);
    EXPECT_DOUBLE_EQ(lorix.frame().maxY(), 120);
    EXPECT_DOUBLE_EQ(lorix.frame().minX(), sky.frame().minX() + 24);
    EXPECT_EQ(egg->starWrapper->transform(), ui::Transform::rotation(1));
    EXPECT_DOUBLE_EQ(egg->stateLabel->frame().maxY(), 120);
    EXPECT_DOUBLE_EQ(egg->stateLabel->frame().minX(), lorix.frame().maxX());
    EXPECT_EQ(egg->subviews().back(), egg->stateLabel);
}
