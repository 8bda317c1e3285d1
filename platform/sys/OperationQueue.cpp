/*
 * Runs operations on the global dispatch queues while limiting how many run at once. Adding an
 * operation places it in the waiting list by priority; pump() then moves what the limit allows to
 * the running list and hands it to the pool. Each worker takes its operation off the running list
 * when done and pumps again, which keeps the queue going. Workers share ownership of the queue's
 * State, so they can finish after the queue object is gone.
 */
#include "platform/sys/OperationQueue.h"

#include <algorithm>

#include "platform/sys/MainLoop.h"

namespace sys {

namespace {
// Gives std::make_shared a public constructor to call, since Operation's own is protected.
class BlockOperation : public Operation {
public:
    BlockOperation() = default;
};
}  // namespace

std::shared_ptr<Operation> Operation::create(Body body) {
    auto op = std::make_shared<BlockOperation>();
    op->body_ = std::move(body);
    return op;
}

void Operation::main() {
    if (body_) body_(*this);
}

void Operation::cancel() { cancelled_ = true; }

void Operation::setCompletion(std::function<void()> fn) {
    std::lock_guard lk(m_);
    completion_ = std::move(fn);
}

// The flag changes under the mutex, so a waiter between its check and its sleep cannot miss the
// wake-up. Clearing both functions releases their captures, which may include this operation
// itself.
void Operation::markFinished() {
    std::lock_guard lk(m_);
    executing_ = false;
    finished_ = true;
    body_ = nullptr;
    completion_ = nullptr;
    cv_.notify_all();
}

void Operation::start() {
    if (cancelled_) {
        markFinished();
        return;
    }
    executing_ = true;
    main();
    std::function<void()> completion;
    {
        // Taken only after the body has run, so a completion set while it runs still counts.
        std::lock_guard lk(m_);
        completion = std::move(completion_);
    }
    // Posted before the operation is marked finished, so whoever waitUntilFinished() wakes finds
    // the completion already handed to the main loop.
    if (completion) sys::post(std::move(completion));
    markFinished();
}

bool Operation::waitUntilFinished(Duration limit) {
    std::unique_lock lk(m_);
    return cv_.wait_for(lk, limit, [&] { return finished_.load(); });
}

struct OperationQueue::State {
    mutable std::mutex m;
    std::condition_variable idle;
    std::deque<std::shared_ptr<Operation>> waiting;
    std::vector<std::shared_ptr<Operation>> running;
    int maxConcurrent;
    // Set once by the constructor, which is why pump() may read it without the lock.
    QueuePriority poolPriority;
    bool suspended = false;
};

OperationQueue::OperationQueue(std::string name, int maxConcurrent, QueuePriority poolPriority)
    : name_(std::move(name)), state_(std::make_shared<State>()) {
    state_->maxConcurrent = maxConcurrent;
    state_->poolPriority = poolPriority;
}

OperationQueue::~OperationQueue() {
    std::deque<std::shared_ptr<Operation>> dropped;
    {
        std::lock_guard lk(state_->m);
        dropped.swap(state_->waiting);
        state_->idle.notify_all();
    }
    // Marking dropped operations finished wakes anyone waiting on them; their completions are
    // discarded unrun.
    for (auto& op : dropped) {
        op->cancel();
        op->markFinished();
    }
}

std::shared_ptr<Operation> OperationQueue::add(Operation::Body body,
                                               std::function<void()> completion) {
    auto op = Operation::create(std::move(body));
    if (completion) op->setCompletion(std::move(completion));
    add(op);
    return op;
}

void OperationQueue::add(std::shared_ptr<Operation> op) {
    // The exchange tests and sets in one step. The flag is not cleared afterwards, so an operation
    // cannot be queued again, even once finished or on another queue.
    if (!op || op->queued_.exchange(true)) return;
    {
        std::lock_guard lk(state_->m);
        // Stable among equals: later operations of the same priority wait
        // behind earlier ones.
        auto pos = std::find_if(state_->waiting.begin(), state_->waiting.end(),
                                [&](const auto& w) { return w->queuePriority() > op->queuePriority(); });
        // Going in before the first larger enum value puts small values in front: a new 1 among 0,
        // 1, 2 lands just before the 2.
        state_->waiting.insert(pos, std::move(op));
    }
    pump(state_);
}

void OperationQueue::pump(const std::shared_ptr<State>& state) {
    for (;;) {
        std::shared_ptr<Operation> op;
        {
            std::lock_guard lk(state->m);
            if (state->suspended || state->waiting.empty()) return;
            int limit = state->maxConcurrent;
            // A negative limit means no limit, while 0 starts nothing. With a limit of 2 and one
            // running, one more starts and the next round returns here.
            if (limit >= 0 && static_cast<int>(state->running.size()) >= limit) return;
            op = std::move(state->waiting.front());
            state->waiting.pop_front();
            // Both lists change under one lock, so the operation is counted throughout and two
            // pumps at once cannot exceed the limit.
            state->running.push_back(op);
        }
        DispatchQueue::global(state->poolPriority).async([state, op] {
            op->start();
            {
                std::lock_guard lk(state->m);
                auto& r = state->running;
                r.erase(std::find(r.begin(), r.end(), op));
                if (r.empty() && state->waiting.empty()) state->idle.notify_all();
            }
            pump(state);
        });
    }
}

void OperationQueue::cancelAll() {
    std::deque<std::shared_ptr<Operation>> dropped;
    {
        std::lock_guard lk(state_->m);
        dropped.swap(state_->waiting);
        // Running operations only get their flag set; each stays listed until its worker removes
        // it.
        for (auto& op : state_->running) op->cancel();
        if (state_->running.empty()) state_->idle.notify_all();
    }
    for (auto& op : dropped) {
        op->cancel();
        op->markFinished();
    }
}

void OperationQueue::setMaxConcurrent(int n) {
    {
        std::lock_guard lk(state_->m);
        state_->maxConcurrent = n;
    }
    // A raised limit starts more at once; a lowered one stops nothing, but holds back new starts
    // until enough have ended.
    pump(state_);
}

int OperationQueue::maxConcurrent() const {
    std::lock_guard lk(state_->m);
    return state_->maxConcurrent;
}

void OperationQueue::setSuspended(bool suspended) {
    {
        std::lock_guard lk(state_->m);
        state_->suspended = suspended;
    }
    pump(state_);
}

bool OperationQueue::isSuspended() const {
    std::lock_guard lk(state_->m);
    return state_->suspended;
}

size_t OperationQueue::operationCount() const {
    std::lock_guard lk(state_->m);
    return state_->waiting.size() + state_->running.size();
}

bool OperationQueue::waitUntilAllFinished(Duration limit) {
    std::unique_lock lk(state_->m);
    // Waiting operations count too, so a suspended queue that holds some is not idle and the wait
    // lasts until the limit.
    return state_->idle.wait_for(lk, limit, [&] {
        return state_->waiting.empty() && state_->running.empty();
    });
}

}  // namespace sys
