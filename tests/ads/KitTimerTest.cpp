// The kit timer on virtual time: pause and resume rules, the time left
// carried over, and run-loop modes.
#include <gtest/gtest.h>

#include "ads/QNTimer.h"
#include "tests/support/VirtualClock.h"

namespace {

class KitTimer : public testsupport::VirtualClockTest {
protected:
    int fired = 0;
    std::shared_ptr<QNTimer> make(double seconds, bool repeats = false) {
        return QNTimer::create(seconds, [this] { ++fired; }, repeats);
    }
    // Pump the loop in a mode for a stretch of virtual time.
    static void runIn(sys::RunMode mode, double seconds) {
        sys::MainLoop::shared().runUntil([] { return false; }, sys::seconds(seconds), mode);
    }
};

TEST_F(KitTimer, RefusedOperationsAnswerNo) {
    auto never = make(1);
    EXPECT_FALSE(never->pause()) << "never scheduled";
    EXPECT_FALSE(never->resume()) << "never paused";

    auto t = make(1);
    ASSERT_TRUE(t->scheduleNow());
    EXPECT_TRUE(t->pause());
    EXPECT_FALSE(t->pause()) << "second pause";
    EXPECT_TRUE(t->resume());
    EXPECT_FALSE(t->resume()) << "resume without pause";

    t->invalidate();
    EXPECT_FALSE(t->scheduleNow());
    EXPECT_FALSE(t->pause());
    EXPECT_FALSE(t->resume());
    never->invalidate();
}

TEST_F(KitTimer, TimeLeftCarriesOverAPause) {
    auto t = make(1);
    t->scheduleNow();
    advanceSeconds(0.7);
    ASSERT_TRUE(t->pause());
    EXPECT_NEAR(t->secondsLeft(), 0.3, 1e-6);
    advanceSeconds(100);
    EXPECT_EQ(fired, 0);
    t->resume();
    advanceSeconds(0.29);
    EXPECT_EQ(fired, 0);
    advanceSeconds(0.02);
    EXPECT_EQ(fired, 1);
}

TEST_F(KitTimer, DefaultModeWaitsOutTrackingAndAnOverdueTimerFiresFiveSecondsAfterResume) {
    auto plain = make(1);
    plain->scheduleNow();
    auto common = make(1);
    common->runLoopMode = sys::RunMode::Common;
    common->scheduleNow();
    runIn(sys::RunMode::Tracking, 2);
    EXPECT_EQ(fired, 1) << "only the common-mode timer fires while tracking";
    EXPECT_TRUE(plain->isValid());

    // The default-mode timer is past its fire date: paused now, it gets 5 s.
    ASSERT_TRUE(plain->pause());
    EXPECT_DOUBLE_EQ(plain->secondsLeft(), QNTimer::kSecondsLeftWhenOverdue);
    plain->resume();
    advanceSeconds(4.9);
    EXPECT_EQ(fired, 1);
    advanceSeconds(0.2);
    EXPECT_EQ(fired, 2);
}

TEST_F(KitTimer, RepeatingTimerReturnsToItsIntervalAndStopsWithItsTarget) {
    struct Counter {
        int n = 0;
        void tick() { ++n; }
    };
    auto counter = std::make_shared<Counter>();
    auto t = QNTimer::timerWithTimeInterval(1.0, counter, &Counter::tick, true);
    t->scheduleNow();
    advanceSeconds(1.5);
    t->pause();
    t->resume();  // 0.5 s left
    advanceSeconds(0.5);
    EXPECT_EQ(counter->n, 2);
    advanceSeconds(1.0);
    EXPECT_EQ(counter->n, 3);
    std::weak_ptr<Counter> gone = counter;
    counter.reset();
    advanceSeconds(3);  // fires into nothing
    EXPECT_TRUE(gone.expired());
    EXPECT_TRUE(t->isValid());

    // Let go of, the timer is kept by the run loop until invalidated.
    std::weak_ptr<QNTimer> held = t;
    t.reset();
    ASSERT_FALSE(held.expired());
    held.lock()->invalidate();
    EXPECT_TRUE(held.expired());

    // A one-shot timer lets go of itself once it has fired.
    auto once = make(1);
    once->scheduleNow();
    std::weak_ptr<QNTimer> fires = once;
    once.reset();
    advanceSeconds(1.1);
    EXPECT_EQ(fired, 1);
    EXPECT_TRUE(fires.expired());
}

}  // namespace
