/*
 * Exercises operation queues and dispatch queues together with the main loop. Bodies run on
 * background threads, while completions and posted results come back through the loop, so a test
 * must pump it before reading them. Gates and real-time waits hold the workers at known points,
 * which makes cancelling and concurrency limits repeatable. Values written by background bodies
 * are atomic, guarded by a mutex or confined to one serial queue.
 */
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/sys/DispatchQueue.h"
#include "platform/sys/OperationQueue.h"
#include "tests/support/AppHome.h"

using namespace std::chrono_literals;
using sys::MainLoop;
using sys::Operation;
using sys::OperationQueue;
using testsupport::AppTest;

namespace {
// A gate that background work waits at until the test opens it.
class Gate {
public:
    void open() {
        std::lock_guard lk(m_);
        // The gate stays open, so a wait that begins after this returns at once.
        open_ = true;
        cv_.notify_all();
    }
    void wait() {
        std::unique_lock lk(m_);
        // The predicate covers spurious wake-ups and a gate opened earlier. The result is ignored:
        // after 30 s the waiter goes on even if nobody opened the gate.
        cv_.wait_for(lk, 30s, [&] { return open_; });
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool open_ = false;
};

// Real-time bounded wait for a condition set by another thread.
template <class Pred>
bool eventually(Pred pred) {
    auto end = std::chrono::steady_clock::now() + 30s;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::yield();
    }
    return true;
}
}  // namespace

using QueueTest = AppTest;

TEST_F(QueueTest, BackgroundOperationCompletionArrivesOnTheMainThread) {
    OperationQueue queue("score", 1);
    // Starts as true, so the later check passes only if the body really ran and did so off the
    // main thread.
    std::atomic<bool> bodyOnMain{true};
    bool completed = false, completionOnMain = false;
    queue.add([&](Operation&) { bodyOnMain = sys::isMainThread(); },
              [&] {
                  completed = true;
                  completionOnMain = sys::isMainThread();
              });
    EXPECT_TRUE(MainLoop::shared().runUntil([&] { return completed; }, 5s));
    EXPECT_FALSE(bodyOnMain);
    EXPECT_TRUE(completionOnMain);
}

TEST_F(QueueTest, CancelledQueuedOperationsNeverRunAndARunningOneSeesTheCancel) {
    OperationQueue queue("serial", 1);
    Gate gate;
    std::atomic<bool> firstStarted{false}, firstSawCancel{false};
    std::atomic<int> laterRuns{0};
    int completions = 0;
    auto first = queue.add(
        [&](Operation& op) {
            firstStarted = true;
            gate.wait();
            firstSawCancel = op.isCancelled();
        },
        [&] { ++completions; });
    // The first operation must be running before the cancel; still queued, it would be dropped and
    // never see the flag.
    ASSERT_TRUE(eventually([&] { return firstStarted.load(); }));
    std::vector<std::shared_ptr<Operation>> later;
    for (int i = 0; i < 3; ++i) later.push_back(queue.add([&](Operation&) { ++laterRuns; }, [&] { ++completions; }));
    // The weights 1, 100 and 1000 show in the sum which bodies ran: exactly 1000 means only the
    // one added last.
    auto survivor = queue.add([&](Operation&) { laterRuns += 100; });
    later[1]->cancel();
    // For the running operation this only sets a flag, which its body reads once the gate opens.
    queue.cancelAll();
    auto afterCancel = queue.add([&](Operation&) { laterRuns += 1000; });
    gate.open();
    ASSERT_TRUE(queue.waitUntilAllFinished(30s));
    // Finished operations have only queued their completions on the loop, so it has to run before
    // the count is read.
    MainLoop::shared().runUntilIdle();
    EXPECT_TRUE(firstSawCancel);
    EXPECT_EQ(laterRuns, 1000);  // only what was added after cancelAll
    EXPECT_EQ(completions, 1);   // the running one still reports
    for (auto& op : later) EXPECT_TRUE(op->isFinished() && op->isCancelled());
    EXPECT_TRUE(survivor->isCancelled());
}

TEST_F(QueueTest, OperationQueueKeepsToItsConcurrencyLimit) {
    OperationQueue queue("images", 2);
    Gate gate;
    std::atomic<int> running{0}, peak{0}, done{0};
    for (int i = 0; i < 6; ++i) {
        queue.add([&](Operation&) {
            int now = ++running;
            // Raises peak to now if that is higher. A failed exchange reloads p, so the loop ends
            // once another thread has stored an equal or higher value.
            for (int p = peak; now > p && !peak.compare_exchange_weak(p, now);) {}
            gate.wait();
            --running;
            ++done;
        });
    }
    ASSERT_TRUE(eventually([&] { return running.load() == 2; }));
    // The count covers the two operations held at the gate and the four still waiting.
    EXPECT_EQ(queue.operationCount(), 6u);
    gate.open();
    ASSERT_TRUE(queue.waitUntilAllFinished(30s));
    EXPECT_EQ(done, 6);
    EXPECT_EQ(peak, 2);
}

TEST_F(QueueTest, WaitingOperationsStartByPriority) {
    OperationQueue queue("prio", 1);
    // While suspended the queue starts nothing, so all four are waiting when it picks; otherwise
    // "low1" could start first.
    queue.setSuspended(true);
    std::mutex m;
    std::vector<std::string> order;
    auto add = [&](const char* name, sys::QueuePriority p) {
        auto op = Operation::create([&, name](Operation&) {
            std::lock_guard lk(m);
            order.push_back(name);
        });
        op->setQueuePriority(p);
        queue.add(op);
    };
    add("low1", sys::QueuePriority::Low);
    add("default", sys::QueuePriority::Default);
    add("high", sys::QueuePriority::High);
    add("low2", sys::QueuePriority::Low);
    queue.setSuspended(false);
    ASSERT_TRUE(queue.waitUntilAllFinished(30s));
    // Equal priorities keep the order in which they were added, so "low1" comes before "low2".
    EXPECT_EQ(order, (std::vector<std::string>{"high", "default", "low1", "low2"}));
}

TEST_F(QueueTest, SerialDispatchQueueRunsInOrderAndSyncWaits) {
    auto queue = sys::DispatchQueue::createSerial("disk");
    std::vector<int> seen;  // touched only by the queue's work
    for (int i = 0; i < 200; ++i) queue->async([&, i] { seen.push_back(i); });
    std::vector<int> copy;
    // The queue is serial, so this block runs after the 200 before it. Copying inside it keeps
    // this thread from touching seen.
    queue->sync([&] { copy = seen; });
    ASSERT_EQ(copy.size(), 200u);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(copy[i], i);
}

TEST_F(QueueTest, GlobalQueueResultPostedToMainIsAwaitedOnVirtualTime) {
    int result = 0;
    auto start = sys::Clock::steady();
    sys::DispatchQueue::global(sys::QueuePriority::High).async([&] {
        int r = 6 * 7;
        sys::post([&, r] { result = r; });
    });
    EXPECT_TRUE(MainLoop::shared().runUntil([&] { return result != 0; }, 3s));
    EXPECT_EQ(result, 42);
    // The pump waited for the background work without moving the clock towards its 3 s limit.
    EXPECT_EQ(sys::Clock::steady(), start);
}

TEST_F(QueueTest, DelayedWorkOnAQueueFollowsTheVirtualClock) {
    auto queue = sys::DispatchQueue::createSerial("later");
    std::atomic<bool> ran{false};
    queue->after(2s, [&] { ran = true; });
    advance(1s);
    EXPECT_FALSE(ran);
    advance(1s);
    // Reaching 2 s only hands the work to a background thread, which may not have finished when
    // advance() returns.
    ASSERT_TRUE(sys::waitForBackgroundIdle(30s));
    EXPECT_TRUE(ran);
}

TEST_F(QueueTest, DetachedThreadWorkerCanWaitOnTheMainThread) {
    bool mainRan = false, after = false;
    sys::detachThread([&] {
        // The worker blocks here until the loop runs the task, so the main thread has to pump
        // rather than just wait for it.
        sys::postSync([&] { mainRan = sys::isMainThread(); });
        sys::post([&] { after = true; });
    });
    EXPECT_TRUE(MainLoop::shared().runUntil([&] { return after; }, 5s));
    EXPECT_TRUE(mainRan);
}
