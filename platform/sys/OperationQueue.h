#pragma once
// Operation queues: cancellable units of background work, at most
// maxConcurrent of them running at a time (1 makes a serial queue), with
// an optional completion that runs on the main queue.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/sys/DispatchQueue.h"

namespace sys {

class Operation : public std::enable_shared_from_this<Operation> {
public:
    using Body = std::function<void(Operation&)>;

    // An operation that runs body (which may poll isCancelled()).
    static std::shared_ptr<Operation> create(Body body);
    virtual ~Operation() = default;

    // An operation cancelled before it starts never runs and never completes;
    // a running one only sees isCancelled() turn true.
    void cancel();
    bool isCancelled() const { return cancelled_; }
    bool isExecuting() const { return executing_; }
    // True once the body has run, or once a cancelled operation was dropped.
    bool isFinished() const { return finished_; }

    // fn runs on the main queue after the body has run.
    void setCompletion(std::function<void()> fn);
    // Among waiting operations of a queue, higher priority starts first.
    void setQueuePriority(QueuePriority p) { priority_ = p; }
    QueuePriority queuePriority() const { return priority_; }

    // Wait in real time until finished or limit passes; true when finished.
    // The completion is not waited for (it needs the main thread).
    bool waitUntilFinished(Duration limit = std::chrono::hours(24));

protected:
    Operation() = default;
    // The work; by default runs the body given to create().
    virtual void main();

private:
    friend class OperationQueue;
    // Run on a worker: body unless cancelled, completion posted, then finished.
    void start();
    void markFinished();

    Body body_;
    std::function<void()> completion_;
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> executing_{false};
    std::atomic<bool> finished_{false};
    std::atomic<bool> queued_{false};
    QueuePriority priority_ = QueuePriority::Default;
    std::mutex m_;
    std::condition_variable cv_;
};

class OperationQueue {
public:
    static constexpr int kUnlimited = -1;

    // A queue named name (for logs) running up to maxConcurrent operations at
    // once on the thread pool at the given pool priority.
    explicit OperationQueue(std::string name = {}, int maxConcurrent = kUnlimited,
                            QueuePriority poolPriority = QueuePriority::Default);
    // Waiting operations are cancelled; running ones finish on their own.
    ~OperationQueue();
    OperationQueue(const OperationQueue&) = delete;
    OperationQueue& operator=(const OperationQueue&) = delete;

    // Queue a new operation running body; completion (if any) runs on main.
    std::shared_ptr<Operation> add(Operation::Body body, std::function<void()> completion = {});
    // Queue op (an operation is queued at most once).
    void add(std::shared_ptr<Operation> op);
    // Cancel every waiting and running operation.
    void cancelAll();
    void setMaxConcurrent(int n);
    int maxConcurrent() const;
    // A suspended queue starts nothing new.
    void setSuspended(bool suspended);
    bool isSuspended() const;
    // Operations waiting or running.
    size_t operationCount() const;
    // Wait in real time until nothing waits or runs, or limit passes.
    bool waitUntilAllFinished(Duration limit = std::chrono::hours(24));
    const std::string& name() const { return name_; }

private:
    struct State;
    static void pump(const std::shared_ptr<State>& state);
    std::string name_;
    std::shared_ptr<State> state_;
};

}  // namespace sys
