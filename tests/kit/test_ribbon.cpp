/*
 * Drives ribbons through their whole life on a virtual clock: created for an area, added to a
 * view, started, then stepped until they show and remove themselves. The tests keep only weak
 * pointers once a ribbon is started, so the superview is its owner and an expired pointer proves
 * that it has gone. One test samples five ribbons frame by frame, the other drops the superview
 * while work is still pending.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "kit/QNAnimateRibbonView.h"
#include "platform/sys/Random.h"
#include "tests/support/AppHome.h"

class RibbonTest : public testsupport::VirtualClockTest {
protected:
    std::shared_ptr<ui::View> popover = std::make_shared<ui::View>(ui::Rect(0, 0, 300, 400));
};

TEST_F(RibbonTest, FallsOnceAcrossTheAreaAndRemovesItself) {
    // A fixed seed repeats the same draws on each run, so the check for differing starts cannot
    // fail by chance.
    sys::seedRandom(7);
    std::vector<std::weak_ptr<QNAnimateRibbonView>> ribbons;
    std::set<double> starts;
    for (int i = 0; i < 5; ++i) {
        auto r = QNAnimateRibbonView::create(ui::Rect(10, 10, 300, 400));
        ASSERT_EQ(r->animationImages.size(), 5u);
        for (auto& image : r->animationImages) {
            EXPECT_GE(image->name(), "success_1");
            EXPECT_LE(image->name(), "success_6");
        }
        EXPECT_EQ(r->frame(), ui::Rect(ui::Point{0, 0}, r->animationImages.front()->size()));
        EXPECT_FALSE(r->isAnimating());
        popover->addSubview(r);
        r->animate();
        EXPECT_TRUE(r->isAnimating());
        EXPECT_TRUE(r->hidden());
        EXPECT_GE(r->frame().minX(), 0);
        EXPECT_LE(r->frame().minX(), 299);
        EXPECT_EQ(r->frame().minY(), 0);
        starts.insert(r->frame().minX());
        ribbons.push_back(r);
    }
    EXPECT_GT(starts.size(), 1u);  // each ribbon draws its own

    // Step through virtual time: each ribbon shows within 4/15 s, at its end
    // place (animations apply at once), and leaves 2.5 s after it showed.
    const double step = 1.0 / 60;
    std::map<int, double> shown, removed;
    for (double t = 0; t < 3.5; t += step) {
        for (int i = 0; i < 5; ++i) {
            // This lock ends with the loop body, before the clock moves on, so it never keeps a
            // ribbon alive through its own removal.
            auto r = ribbons[i].lock();
            if (r && !r->hidden() && !shown.count(i)) {
                shown[i] = t;
                EXPECT_EQ(r->frame().minY(), 400);
                EXPECT_GE(r->frame().minX(), 0);
                EXPECT_LE(r->frame().minX(), 299);
            }
            if (!r && !removed.count(i)) removed[i] = t;
        }
        advanceSeconds(step);
    }
    ASSERT_EQ(shown.size(), 5u);
    ASSERT_EQ(removed.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_LE(shown[i], 4.0 / 15 + step);
        // Both times are read once per step, so their difference can be off by about one step; 1.5
        // steps (0.025 s) leaves room for rounding.
        EXPECT_NEAR(removed[i] - shown[i], QNAnimateRibbonView::kFallSeconds, 1.5 * step);
    }
    EXPECT_TRUE(popover->subviews().empty());
}

TEST_F(RibbonTest, GoesWithItsSuperview) {
    auto r = QNAnimateRibbonView::create(ui::Rect(0, 0, 300, 400));
    std::weak_ptr<QNAnimateRibbonView> weak = r;
    popover->addSubview(r);
    r->animate();
    r.reset();
    popover.reset();
    EXPECT_TRUE(weak.expired());
    advanceSeconds(5);  // the pending work finds nothing
}
