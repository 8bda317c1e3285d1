/*
 * Runs closures on a growing pool of detached threads that all queues share. A concurrent queue
 * hands its work straight to the pool, while a serial queue collects it in a state of its own and
 * has at most one pool task draining that in order. Delayed work waits in the main loop and takes
 * the same path once due. Two records of outstanding work are kept: Pending tokens for the main
 * loop, and the pool's task count for waits in real time.
 */
#include "platform/sys/DispatchQueue.h"

#include <array>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/sys/Handoff.h"
#include "platform/sys/MainLoop.h"

namespace sys {

namespace {

// Threads are added while every one is busy, so work that blocks (a wait on
// the main thread, a slow read) cannot starve the rest; they stay for reuse.
class ThreadPool {
public:
    static ThreadPool& shared() {
        // Never destroyed: work may still run while the process exits.
        static auto* pool = new ThreadPool;
        return *pool;
    }

    void submit(QueuePriority p, std::function<void()> fn) {
        bool spawn = false;
        {
            std::lock_guard lk(m_);
            queues_[static_cast<size_t>(p)].push_back(std::move(fn));
            ++tasks_;
            // The new thread is counted under the lock, before it exists, so submitters racing
            // here cannot exceed kMaxThreads. At the limit, work stays queued until a thread comes
            // free.
            if (idle_ == 0 && threads_ < kMaxThreads) {
                ++threads_;
                spawn = true;
            }
        }
        if (spawn) std::thread([this] { work(); }).detach();
        // A new thread needs no signal: it checks for work before it sleeps.
        cv_.notify_one();
    }

    // Detached threads count as tasks too.
    void beginOwnThread() {
        std::lock_guard lk(m_);
        ++tasks_;
    }
    void endTask() {
        std::lock_guard lk(m_);
        // Work is counted from its submission until it has run, so zero means nothing is queued
        // and nothing is running.
        if (--tasks_ == 0) idleCv_.notify_all();
    }

    bool waitIdle(Duration limit) {
        std::unique_lock lk(m_);
        return idleCv_.wait_for(lk, limit, [&] { return tasks_ == 0; });
    }

    int taskCount() {
        std::lock_guard lk(m_);
        return tasks_;
    }

private:
    static constexpr int kMaxThreads = 64;

    // The loop never returns, so threads_ only grows. An exception leaving fn would end the
    // process.
    void work() {
        for (;;) {
            std::function<void()> fn;
            {
                std::unique_lock lk(m_);
                ++idle_;
                cv_.wait(lk, [&] { return hasWork(); });
                --idle_;
                // The scan starts at High, so lower priorities wait while a higher one has work;
                // within one priority the oldest goes first.
                for (auto& q : queues_) {
                    if (!q.empty()) {
                        fn = std::move(q.front());
                        q.pop_front();
                        break;
                    }
                }
            }
            // Run without the lock, so fn can itself submit work.
            fn();
            fn = nullptr;  // release captures before counting the task done
            endTask();
        }
    }

    bool hasWork() const {
        for (const auto& q : queues_)
            if (!q.empty()) return true;
        return false;
    }

    std::mutex m_;
    std::condition_variable cv_;
    std::condition_variable idleCv_;
    // One queue for each QueuePriority, indexed by the enum's value.
    std::array<std::deque<std::function<void()>>, 4> queues_;
    int threads_ = 0;
    int idle_ = 0;
    int tasks_ = 0;
};

}  // namespace

// The part of a serial queue that its drain shares. running is true from the moment a drain is due
// until that drain finds work empty; both fields change only under m.
struct DispatchQueue::Serial {
    std::mutex m;
    std::deque<std::function<void()>> work;
    bool running = false;
};

DispatchQueue::DispatchQueue(std::string label, bool serial, QueuePriority priority)
    : label_(std::move(label)),
      serial_(serial),
      priority_(priority),
      state_(serial ? std::make_shared<Serial>() : nullptr) {}

DispatchQueue::~DispatchQueue() = default;

DispatchQueue& DispatchQueue::global(QueuePriority priority) {
    // The order must follow the enum's values, since the priority is the index.
    static auto* queues = new std::array<DispatchQueue, 4>{
        DispatchQueue("global.high", false, QueuePriority::High),
        DispatchQueue("global.default", false, QueuePriority::Default),
        DispatchQueue("global.low", false, QueuePriority::Low),
        DispatchQueue("global.background", false, QueuePriority::Background)};
    return (*queues)[static_cast<size_t>(priority)];
}

std::shared_ptr<DispatchQueue> DispatchQueue::createSerial(std::string label,
                                                           QueuePriority priority) {
    return std::make_shared<DispatchQueue>(std::move(label), true, priority);
}

void DispatchQueue::submit(const std::shared_ptr<Serial>& state, QueuePriority priority,
                           std::function<void()> fn) {
    if (!fn) return;
    // Made at submission, so the token covers the wait in the queue too. The task drops fn before
    // the token, so destructors of captures still run as pending work.
    auto token = std::make_shared<MainLoop::Pending>();
    std::function<void()> task = [fn = std::move(fn), token]() mutable {
        fn();
        fn = nullptr;
        token.reset();
    };
    if (!state) {
        ThreadPool::shared().submit(priority, std::move(task));
        return;
    }
    {
        std::lock_guard lk(state->m);
        state->work.push_back(std::move(task));
        // The active drain will reach this task. Of three quick async calls, the first starts a
        // drain and the other two may only append, leaving one pool task to run all three.
        if (state->running) return;
        state->running = true;
    }
    // The drain holds the state, not the queue: queued work still runs when
    // the last owner of the queue lets go.
    ThreadPool::shared().submit(priority, [state] {
        for (;;) {
            std::function<void()> next;
            {
                std::lock_guard lk(state->m);
                if (state->work.empty()) {
                    // Cleared under the lock that saw the queue empty. With a gap between the two,
                    // a task added there would find running still true and be left without a
                    // drain.
                    state->running = false;
                    return;
                }
                next = std::move(state->work.front());
                state->work.pop_front();
            }
            next();
        }
    });
}

void DispatchQueue::async(std::function<void()> fn) { submit(state_, priority_, std::move(fn)); }

void DispatchQueue::sync(const std::function<void()>& fn) {
    if (!serial_) {
        fn();  // a concurrent queue may as well run it on the caller's thread
        return;
    }
    // Going through async puts fn behind everything already queued.
    runAndWait([this](std::function<void()> task) { async(std::move(task)); }, fn);
}

void DispatchQueue::after(Duration delay, std::function<void()> fn) {
    MainLoop::shared().postAfter(
        delay, [state = state_, priority = priority_, fn = std::move(fn)]() mutable {
            submit(state, priority, std::move(fn));
        });
}

void detachThread(std::function<void()> fn) {
    if (!fn) return;
    auto token = std::make_shared<MainLoop::Pending>();
    // Counted before the thread starts, so an idle wait begun right after this call cannot miss
    // it.
    ThreadPool::shared().beginOwnThread();
    std::thread([fn = std::move(fn), token]() mutable {
        fn();
        fn = nullptr;
        token.reset();
        // Comes last, so once the count reaches zero the captures and the token are already
        // released.
        ThreadPool::shared().endTask();
    }).detach();
}

// Background work calling this counts itself, so it would wait out the limit and get false.
bool waitForBackgroundIdle(Duration limit) { return ThreadPool::shared().waitIdle(limit); }

int backgroundTaskCount() { return ThreadPool::shared().taskCount(); }

}  // namespace sys
