#pragma once
// Background work: shared concurrent queues by priority over one thread pool,
// and serial queues that run their work one at a time, in order. While work
// is queued or running it holds a MainLoop::Pending token, so a test pumping
// on a virtual clock waits for its results instead of skipping time.
#include <functional>
#include <memory>
#include <string>

#include "platform/sys/Clock.h"

namespace sys {

enum class QueuePriority { High = 0, Default = 1, Low = 2, Background = 3 };

class DispatchQueue {
public:
    // The process-wide concurrent queue of a priority.
    static DispatchQueue& global(QueuePriority priority = QueuePriority::Default);
    // A new serial queue (label for logs); work of higher priority queues is
    // started first when the pool is busy.
    static std::shared_ptr<DispatchQueue> createSerial(std::string label,
                                                       QueuePriority priority = QueuePriority::Default);

    // Queue fn and return at once.
    void async(std::function<void()> fn);
    // Run fn on the queue and return when it has run. Never call it from work
    // of the same serial queue (it would wait for itself).
    void sync(const std::function<void()>& fn);
    // Queue fn after delay on the process clock (the delay is kept by the
    // main loop, so a virtual clock governs it).
    void after(Duration delay, std::function<void()> fn);

    const std::string& label() const { return label_; }
    bool isSerial() const { return serial_; }
    QueuePriority priority() const { return priority_; }

    ~DispatchQueue();
    DispatchQueue(std::string label, bool serial, QueuePriority priority);

private:
    struct Serial;
    static void submit(const std::shared_ptr<Serial>& state, QueuePriority priority,
                       std::function<void()> fn);
    std::string label_;
    bool serial_;
    QueuePriority priority_;
    std::shared_ptr<Serial> state_;
};

// Run fn on a new thread of its own (for long waits that must not hold a pool
// thread). It holds a Pending token while it runs, like queued work.
void detachThread(std::function<void()> fn);

// Wait in real time until no background work (queued, running or on a
// detached thread) is left, or limit passes; true when idle.
bool waitForBackgroundIdle(Duration limit);
// Number of background tasks queued or running now.
int backgroundTaskCount();

}  // namespace sys
