#include <cmath>
#include <limits>
#include <vector>

#include "platform/sys/Timer.h"
#include "tests/support/VirtualClock.h"

using namespace std::chrono_literals;
using sys::MainLoop;
using sys::Timer;
using testsupport::VirtualClockTest;

namespace {
double elapsedSince(sys::SteadyPoint t0) { return sys::toSeconds(sys::Clock::steady() - t0); }
}  // namespace

// Seconds beyond what a Duration holds become the longest one of their sign
// (a plain conversion of them is undefined), and a delay that long never
// comes due.
TEST_F(VirtualClockTest, SecondsOutOfRangeSaturate) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double seconds;
        sys::Duration duration;
    } rows[] = {
        {0.25, 250ms},
        {-1.5, -1500ms},
        {9.2e9, sys::Duration(9'200'000'000'000'000'000)},
        {9.3e9, sys::Duration::max()},
        {inf, sys::Duration::max()},
        {-1e300, sys::Duration::min()},
        {-inf, sys::Duration::min()},
        {std::nan(""), sys::Duration::zero()},
    };
    for (const auto& row : rows) EXPECT_EQ(sys::seconds(row.seconds), row.duration) << row.seconds;
    bool ran = false;
    const auto call = MainLoop::shared().postAfter(sys::seconds(inf), [&] { ran = true; });
    advance(24h);
    EXPECT_FALSE(ran);
    MainLoop::shared().cancelCall(call);
}

TEST_F(VirtualClockTest, RepeatingTimerOf30sFiresThreeTimesIn90VirtualSeconds) {
    const auto t0 = sys::Clock::steady();
    const auto realStart = std::chrono::steady_clock::now();
    std::vector<double> fires;
    auto timer = Timer::schedule(30s, true, [&](Timer&) { fires.push_back(elapsedSince(t0)); });
    advance(90s);
    EXPECT_EQ(fires, (std::vector<double>{30, 60, 90}));
    EXPECT_TRUE(timer->isValid());
    // Virtual time costs no real time (a loose bound against a sleeping loop).
    EXPECT_LT(std::chrono::steady_clock::now() - realStart, 5s);
    timer->invalidate();
    advance(60s);
    EXPECT_EQ(fires.size(), 3u);
}

TEST_F(VirtualClockTest, OneShotTimerFiresOnceAndBecomesInvalid) {
    int fires = 0;
    std::weak_ptr<Timer> weak;
    {
        auto timer = Timer::schedule(2500ms, false, [&](Timer&) { ++fires; });
        weak = timer;
    }
    // The loop keeps a scheduled timer alive without an owner.
    ASSERT_FALSE(weak.expired());
    advance(2s);
    EXPECT_EQ(fires, 0);
    advance(1s);
    EXPECT_EQ(fires, 1);
    EXPECT_TRUE(weak.expired());
    advance(10s);
    EXPECT_EQ(fires, 1);
}

TEST_F(VirtualClockTest, TimerInvalidatedFromItsOwnCallbackStops) {
    int fires = 0;
    Timer::schedule(1s, true, [&](Timer& t) {
        if (++fires == 2) t.invalidate();
    });
    advance(10s);
    EXPECT_EQ(fires, 2);
}

// A shown view's timer holds the view, which holds the timer. A loop that
// drops its calls unrun lets go of the timers it held, and with them of what
// their callbacks hold; a re-armed or a cancelled call is no such drop.
TEST_F(VirtualClockTest, ALoopLettingGoOfItsCallsFreesWhatItsTimersHeld) {
    struct Owner {
        std::shared_ptr<Timer> timer;
        int fires = 0;
    };
    auto owner = std::make_shared<Owner>();
    owner->timer = Timer::schedule(1s, true, [owner](Timer&) { ++owner->fires; });
    std::weak_ptr<Owner> weak = owner;
    auto timer = owner->timer;
    owner.reset();
    advance(3s);
    ASSERT_FALSE(weak.expired());
    EXPECT_EQ(weak.lock()->fires, 3);
    EXPECT_TRUE(timer->isValid());

    timer->setFireDate(sys::Clock::now() + 5s);  // a re-arm keeps it
    advance(1s);
    EXPECT_TRUE(timer->isValid());

    MainLoop::shared().resetForTesting();
    EXPECT_FALSE(timer->isValid());
    EXPECT_TRUE(weak.expired());
}

TEST_F(VirtualClockTest, FireDateInTheDistantFuturePausesAndANearOneResumes) {
    int fires = 0;
    auto timer = Timer::schedule(1s, true, [&](Timer&) { ++fires; });
    advance(2s);
    timer->setFireDate(sys::distantFuture());
    EXPECT_EQ(timer->fireDate(), sys::distantFuture());
    advance(10s);
    EXPECT_EQ(fires, 2);
    timer->setFireDate(sys::Clock::now() + 500ms);
    EXPECT_EQ(timer->fireDate(), sys::Clock::now() + 500ms);
    advance(500ms);
    EXPECT_EQ(fires, 3);
    advance(1s);
    EXPECT_EQ(fires, 4);
}

TEST_F(VirtualClockTest, LateLoopFiresARepeatingTimerOnceAndKeepsItsPhase) {
    int fires = 0;
    auto t0 = sys::Clock::steady();
    auto timer = Timer::schedule(30s, true, [&](Timer&) { ++fires; });
    // The loop was busy for 95 s: no run in between.
    vclock.clock().setSteady(t0 + 95s);
    MainLoop::shared().runOnce();
    EXPECT_EQ(fires, 1);
    EXPECT_EQ(timer->fireDate() - sys::Clock::now(), 25s);  // next boundary: 120 s
}

TEST_F(VirtualClockTest, DefaultModeTimerPausesWhileTrackingCommonModeTimerDoesNot) {
    int defaultFires = 0, commonFires = 0;
    auto a = Timer::schedule(250ms, true, [&](Timer&) { ++defaultFires; });
    auto b = Timer::schedule(250ms, true, [&](Timer&) { ++commonFires; }, sys::RunMode::Common);
    MainLoop::shared().runUntil([] { return false; }, 1s, sys::RunMode::Tracking);
    EXPECT_EQ(defaultFires, 0);
    EXPECT_EQ(commonFires, 4);
    advance(1s);
    EXPECT_EQ(defaultFires, 5);  // the overdue fire once, then 1.25, 1.5, 1.75, 2 s
    EXPECT_EQ(commonFires, 8);
}

TEST_F(VirtualClockTest, TimerFireRunsNowAndEndsAOneShotTimer) {
    int fires = 0;
    auto timer = Timer::schedule(5s, false, [&](Timer&) { ++fires; });
    timer->fire();
    EXPECT_EQ(fires, 1);
    EXPECT_FALSE(timer->isValid());
    advance(10s);
    EXPECT_EQ(fires, 1);
}

TEST_F(VirtualClockTest, DisplayLinkTicksPerFrameAndHonoursPauseAndInterval) {
    int ticks = 0;
    auto link = sys::DisplayLink::create([&](sys::DisplayLink&) { ++ticks; });
    advance(1s);
    EXPECT_EQ(ticks, 0);  // not added yet
    link->addToLoop();
    advance(1s);
    EXPECT_NEAR(ticks, 60, 1);
    link->setPaused(true);
    advance(1s);
    EXPECT_NEAR(ticks, 60, 1);
    ticks = 0;
    link->setFrameInterval(2);
    link->setPaused(false);
    advance(1s);
    EXPECT_NEAR(ticks, 30, 1);
    link.reset();  // a dropped link stops ticking
    ticks = 0;
    advance(1s);
    EXPECT_EQ(ticks, 0);
}
