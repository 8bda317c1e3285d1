#pragma once
// A long-lived thread with its own run loop: work is handed to it with
// perform() and handled in the order it was asked for. Code running on the
// thread may run the loop itself (runOnce) while it waits for something.
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/sys/MainLoop.h"

class XThread {
public:
    XThread();
    // Stops the loop after the work already handed over, and joins.
    ~XThread();
    XThread(const XThread&) = delete;
    XThread& operator=(const XThread&) = delete;

    // Queue fn on the thread. With waitUntilDone the caller waits until it
    // has run (at once when called on the thread itself).
    void perform(std::function<void()> fn, bool waitUntilDone = false);
    bool isCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }
    std::thread::id id() const { return thread_.get_id(); }
    // On the thread only: wait for one piece of work and run it.
    void runOnce();

private:
    struct Request {
        std::function<void()> fn;
        // Work handed over counts as busy for a virtual-clock pump until the
        // thread is idle again, so tests that pump wait for its results.
        std::unique_ptr<sys::MainLoop::Pending> pending;
        std::shared_ptr<bool> done;
    };
    void main();

    std::mutex m_;
    std::condition_variable cv_;
    std::condition_variable doneCv_;
    std::deque<Request> requests_;
    bool stopping_ = false;
    std::unique_ptr<sys::MainLoop::Pending> held_;  // the thread's own
    std::thread thread_;
};
