/*
 * Exercises the shared main loop: immediate and delayed posts, cancelling, nested and bounded
 * pumping, run modes and calls coming from other threads. Tests on the virtual clock move time
 * with advance() or by letting a pump jump to the next due call, so they can compare times
 * exactly. The real-clock loop tests reset the shared loop first, since calls left in it would run
 * in their pumps. Callbacks capture test locals by reference, so a call must have run or been
 * dropped before its test returns.
 */
#include <atomic>
#include <thread>
#include <vector>

#include "platform/sys/DispatchQueue.h"
#include "platform/sys/MainLoop.h"
#include "tests/support/VirtualClock.h"

using namespace std::chrono_literals;
using sys::MainLoop;
using testsupport::VirtualClockTest;

namespace {
MainLoop& loop() { return MainLoop::shared(); }
}  // namespace

TEST_F(VirtualClockTest, DelayedCallsRunInDueOrderAtTheirTime) {
    std::vector<std::pair<int, double>> seen;
    auto t0 = sys::Clock::secondsSince1970();
    auto note = [&](int n) { seen.emplace_back(n, sys::Clock::secondsSince1970() - t0); };
    sys::postAfter(3s, [&] { note(3); });
    sys::postAfter(1s, [&] { note(1); });
    sys::postAfter(2s, [&] { note(2); });
    sys::post([&] { note(0); });

    // 2.5 s lies between the second and third delays, so the immediate call and two delayed ones
    // have run; 500 ms more reach the last.
    advance(2500ms);
    ASSERT_EQ(seen.size(), 3u);
    // Exact equality works because the clock reads each call's own due time while it runs, not the
    // 2.5 s where the advance ends.
    EXPECT_EQ(seen[0], std::make_pair(0, 0.0));
    EXPECT_EQ(seen[1], std::make_pair(1, 1.0));
    EXPECT_EQ(seen[2], std::make_pair(2, 2.0));
    advance(500ms);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[3], std::make_pair(3, 3.0));
}

TEST_F(VirtualClockTest, CancelledDelayedCallNeverRuns) {
    int byKey = 0, byId = 0, kept = 0;
    sys::postAfter(1s, [&] { ++byKey; }, "hideAD");
    sys::postAfter(2s, [&] { ++byKey; }, "hideAD");
    sys::CallId id = sys::postAfter(1s, [&] { ++byId; });
    sys::postAfter(1s, [&] { ++kept; }, "other");
    advance(500ms);
    // One cancel drops both calls under the key, though they are due at different times.
    loop().cancel("hideAD");
    EXPECT_TRUE(loop().cancelCall(id));
    // The first cancel used up the id, so a second one finds nothing and reports false.
    EXPECT_FALSE(loop().cancelCall(id));
    advance(1h);
    EXPECT_EQ(byKey, 0);
    EXPECT_EQ(byId, 0);
    EXPECT_EQ(kept, 1);
}

TEST_F(VirtualClockTest, CancelFromAnEarlierCallbackStopsALaterOne) {
    bool late = false;
    // Both calls are due at 1 s and the earlier post runs first, so a cancel must still reach a
    // call that is already due.
    sys::postAfter(1s, [] { MainLoop::shared().cancel("late"); });
    sys::postAfter(1s, [&] { late = true; }, "late");
    advance(2s);
    EXPECT_FALSE(late);
}

TEST_F(VirtualClockTest, NestedPumpFromInsideACallbackRunsLaterWork) {
    bool inner = false, outerDone = false, innerSawOuterUnfinished = false;
    sys::post([&] {
        sys::postAfter(2s, [&] {
            inner = true;
            // outerDone is set only after the nested pump returns; finding it false shows that
            // this call ran inside the outer callback.
            innerSawOuterUnfinished = !outerDone;
        });
        // The callback waits for work that only the loop can run.
        EXPECT_TRUE(loop().runUntil([&] { return inner; }, 5s));
        outerDone = true;
    });
    EXPECT_TRUE(loop().runUntil([&] { return outerDone; }, 10s));
    EXPECT_TRUE(innerSawOuterUnfinished);
}

TEST_F(VirtualClockTest, RunUntilWithNothingQueuedReturnsAtTheLimit) {
    auto start = sys::Clock::steady();
    EXPECT_FALSE(loop().runUntil([] { return false; }, 7s));
    EXPECT_EQ(sys::Clock::steady() - start, 7s);
}

TEST_F(VirtualClockTest, RunUntilStopsWhenThePredicateHolds) {
    bool flag = false;
    sys::postAfter(3s, [&] { flag = true; });
    // Due one second after the flag is set, so it fails the test if the pump runs on towards its
    // 60 s limit.
    sys::postAfter(4s, [] { FAIL() << "ran past the condition"; });
    auto start = sys::Clock::steady();
    EXPECT_TRUE(loop().runUntil([&] { return flag; }, 60s));
    EXPECT_EQ(sys::Clock::steady() - start, 3s);
    // The 4 s call is still queued; dropping it keeps its FAIL out of later pumps.
    loop().resetForTesting();
}

TEST_F(VirtualClockTest, VirtualPumpWaitsForPendingBackgroundWork) {
    std::atomic<bool> go{false};
    bool done = false;
    auto token = std::make_shared<MainLoop::Pending>();
    std::thread worker([&, token]() mutable {
        while (!go) std::this_thread::yield();
        // Post before releasing the token: the other way round, the loop could see neither a call
        // nor pending work and jump to its limit.
        sys::post([&] { done = true; });
        token.reset();
    });
    // The worker's copy must be the last one, so that its reset ends the pending state.
    token.reset();
    auto start = sys::Clock::steady();
    go = true;
    EXPECT_TRUE(loop().runUntil([&] { return done; }, 5s));
    worker.join();
    EXPECT_EQ(sys::Clock::steady(), start);  // no virtual time was spent
}

TEST_F(VirtualClockTest, TrackingModeHoldsDefaultModeCalls) {
    int defaultRuns = 0, commonRuns = 0;
    loop().postAfter(1s, [&] { ++defaultRuns; }, {}, sys::RunMode::Default);
    loop().postAfter(1s, [&] { ++commonRuns; }, {}, sys::RunMode::Common);
    // Both calls are overdue at 2 s, but only the Common one may run while tracking.
    loop().runUntil([] { return false; }, 2s, sys::RunMode::Tracking);
    EXPECT_EQ(defaultRuns, 0);
    EXPECT_EQ(commonRuns, 1);
    // The held call was kept, not lost, and runs in the first pass outside tracking.
    loop().runOnce();
    EXPECT_EQ(defaultRuns, 1);
}

TEST_F(VirtualClockTest, PostSyncFromAWorkerRunsOnTheMainThreadAndWaits) {
    bool onMain = false, after = false;
    // The token is taken before the worker starts, as queues do.
    auto busy = std::make_shared<MainLoop::Pending>();
    std::thread worker([&, busy]() mutable {
        // This blocks the worker until the loop has run the task, so onMain is written before the
        // call that sets after is even posted.
        sys::postSync([&] { onMain = sys::isMainThread(); });
        sys::post([&] { after = true; });
        busy.reset();
    });
    busy.reset();
    EXPECT_TRUE(loop().runUntil([&] { return after; }, 5s));
    worker.join();
    EXPECT_TRUE(onMain);
}

TEST(MainLoopRealClock, PostSyncWhoseTaskIsDroppedUnrunReturns) {
    MainLoop::shared().resetForTesting();
    std::atomic<bool> posted{false}, returned{false}, ran{false};
    std::thread worker([&] {
        // Set before postSync, so it doesn't prove that the task is queued yet; that is why the
        // main thread resets repeatedly instead of once.
        posted = true;
        sys::postSync([&] { ran = true; });
        returned = true;
    });
    while (!posted) std::this_thread::yield();
    // The reset drops whatever is queued; the worker must not wait for ever.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!returned && std::chrono::steady_clock::now() < deadline) {
        MainLoop::shared().resetForTesting();
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(returned);
    EXPECT_FALSE(ran);
    worker.join();
}

TEST(MainLoopRealClock, PostFromAnotherThreadWakesASleepingPump) {
    MainLoop::shared().resetForTesting();
    std::atomic<bool> done{false};
    std::thread worker([&] { sys::post([&] { done = true; }); });
    EXPECT_TRUE(MainLoop::shared().runUntil([&] { return done.load(); }, 10s));
    worker.join();
}

TEST(MainLoopRealClock, ShortDelayRunsAfterRealTime) {
    MainLoop::shared().resetForTesting();
    bool ran = false;
    auto start = std::chrono::steady_clock::now();
    sys::postAfter(20ms, [&] { ran = true; });
    EXPECT_TRUE(MainLoop::shared().runUntil([&] { return ran; }, 10s));
    // Only a lower bound is checked, as a busy machine may run the call late.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 20ms);
}

TEST_F(VirtualClockTest, WorkerSleepingOnVirtualTimeWakesWhenThePumpReachesIt) {
    bool done = false;
    double wokeAt = -1;
    auto start = sys::Clock::steady();
    sys::detachThread([&] {
        sys::sleepFor(2s);
        double at = sys::toSeconds(sys::Clock::steady() - start);
        // at is copied because the worker's local may be gone when the loop runs this call.
        sys::post([&, at] {
            wokeAt = at;
            done = true;
        });
    });
    EXPECT_TRUE(loop().runUntil([&] { return done; }, 60s));
    EXPECT_EQ(wokeAt, 2.0);
    EXPECT_EQ(sys::Clock::steady() - start, 2s);  // the pump stopped at the sleeper's time
}

TEST(ClockTimeZone, FixedOffsetGivesLocalTime) {
    sys::Clock::setTimeZoneOffset(8 * 3600);
    auto t = sys::TimePoint{} + std::chrono::seconds(1577836800);  // 2020-01-01 00:00 UTC
    std::tm local = sys::Clock::localTime(t);
    EXPECT_EQ(local.tm_year, 120);
    EXPECT_EQ(local.tm_hour, 8);
    EXPECT_EQ(sys::Clock::timeZoneOffset(t), 28800);
    // One hour west of UTC crosses midnight backwards: 23:00 on 31 December 2019, and tm_year
    // counts from 1900, hence 119.
    sys::Clock::setTimeZoneOffset(-3600);
    local = sys::Clock::localTime(t);
    EXPECT_EQ(local.tm_year, 119);
    EXPECT_EQ(local.tm_mday, 31);
    EXPECT_EQ(local.tm_hour, 23);
    // The offset is static state, so it is cleared for the tests that follow.
    sys::Clock::setTimeZoneOffset(std::nullopt);
}

TEST_F(VirtualClockTest, RunOneSourceReturnsAfterTheFirstCallOrAtTheLimit) {
    int runs = 0;
    sys::postAfter(3s, [&] { ++runs; });
    sys::postAfter(4s, [&] { ++runs; });
    auto start = sys::Clock::steady();
    EXPECT_TRUE(loop().runOneSource(10s));
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(sys::Clock::steady() - start, 3s);
    EXPECT_TRUE(loop().runOneSource(10s));
    EXPECT_FALSE(loop().runOneSource(10s));
    // The calls ran at 3 s and 4 s; the last pump found nothing and waited its full 10 s, which
    // makes 14 s.
    EXPECT_EQ(sys::Clock::steady() - start, 14s);
}
