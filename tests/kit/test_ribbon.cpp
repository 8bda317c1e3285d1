#include <gtest/gtest.h>

#include "kit/QNAnimateRibbonView.h"
#include "platform/sys/Random.h"
#include "tests/support/AppHome.h"

class RibbonTest : public testsupport::VirtualClockTest {};

TEST_F(RibbonTest, FallsOnceAcrossTheAreaAndRemovesItself) {
    sys::seedRandomForTesting(7);
    std::vector<std::shared_ptr<QNAnimateRibbonView>> superview;
    for (int i = 0; i < 5; ++i) {
        auto r = QNAnimateRibbonView::create(ui::Rect(10, 10, 300, 400));
        ASSERT_EQ(r->animationImages().size(), 5u);
        for (auto& n : r->animationImages()) EXPECT_TRUE(n >= "success_1" && n <= "success_6") << n;
        r->removeFromSuperview = [&superview](QNAnimateRibbonView& v) {
            std::erase_if(superview, [&](auto& s) { return s.get() == &v; });
        };
        superview.push_back(r);
        r->animate();
        EXPECT_TRUE(r->hidden());
        EXPECT_GE(r->frame().minX(), 0);
        EXPECT_LE(r->frame().minX(), 299);
        EXPECT_EQ(r->frame().minY(), 0);
        EXPECT_LE(r->targetFrame().minX(), 299);
        EXPECT_EQ(r->targetFrame().minY(), 400);
    }
    std::weak_ptr<QNAnimateRibbonView> first = superview.front();
    advanceSeconds(0.001);
    advanceSeconds(4.0 / 15 + 0.01);  // every delay has passed
    ASSERT_EQ(superview.size(), 5u);
    for (auto& r : superview) EXPECT_FALSE(r->hidden());
    advanceSeconds(2.5);
    EXPECT_TRUE(superview.empty());
    EXPECT_TRUE(first.expired());
}
