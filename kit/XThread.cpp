/*
 * Callers append requests to a locked queue and wake the thread, which takes them one at a time
 * and runs each outside the lock, so work may itself queue more. A waiting caller shares a flag
 * with its request and sleeps on a second condition variable until that flag is set. Destruction
 * raises the stop flag, lets the queue drain and then joins.
 */
#include "kit/XThread.h"

// The thread member is declared last, so the mutex, queue and flags exist before main() can touch
// them.
XThread::XThread() : thread_([this] { main(); }) {}

XThread::~XThread() {
    {
        std::lock_guard lk(m_);
        stopping_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void XThread::perform(std::function<void()> fn, bool waitUntilDone) {
    if (waitUntilDone && isCurrent()) {
        fn();
        return;
    }
    auto done = waitUntilDone ? std::make_shared<bool>(false) : nullptr;
    {
        std::lock_guard lk(m_);
        requests_.push_back({std::move(fn), std::make_unique<sys::MainLoop::Pending>(), done});
    }
    cv_.notify_all();
    if (done) {
        std::unique_lock lk(m_);
        doneCv_.wait(lk, [&] { return *done; });
    }
}

void XThread::runOnce() {
    Request r;
    {
        std::unique_lock lk(m_);
        while (requests_.empty() && !stopping_) {
            // Idle: a pump on virtual time may move the clock now.
            lk.unlock();
            held_.reset();
            lk.lock();
            // The lock was dropped for a moment; a request queued in that gap has already sent its
            // notify, so sleeping without this test would miss it.
            if (!requests_.empty() || stopping_) break;
            cv_.wait(lk);
        }
        if (requests_.empty()) return;
        r = std::move(requests_.front());
        requests_.pop_front();
    }
    // Keep counting as busy while this work runs, without a gap.
    held_ = std::move(r.pending);
    r.fn();
    if (r.done) {
        std::lock_guard lk(m_);
        *r.done = true;
        doneCv_.notify_all();
    }
}

void XThread::main() {
    for (;;) {
        {
            std::lock_guard lk(m_);
            if (stopping_ && requests_.empty()) break;
        }
        runOnce();
    }
    held_.reset();
}
