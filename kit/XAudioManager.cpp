/*
 * Runs audio operations one after another on a shared thread. The enqueue calls build an
 * operation, hand it to the queue and ask the audio thread to drain it; the play calls cancel
 * first and then enqueue. The mutex guards the waiting list and the current operation and is not
 * held while an operation runs or is cancelled, whereas running_ is used by drain alone and needs
 * no lock.
 */
#include "kit/XAudioManager.h"

#include "platform/sys/MainLoop.h"

void XAudioQueue::addOperation(std::shared_ptr<XDAudioOperation> op) {
    {
        std::lock_guard lk(m_);
        waiting_.push_back(std::move(op));
    }
    // Asked for after the push, so that this drain, or one already looping, finds the operation.
    // The raw this needs the queue to outlive the posted call.
    XDAudioOperation::sharedThread().perform([this] { drain(); });
}

void XAudioQueue::drain() {
    // A drain asked for while a file plays (from the nested run loop) leaves
    // the work to the drain already running.
    if (running_) return;
    running_ = true;
    for (;;) {
        std::shared_ptr<XDAudioOperation> op;
        {
            std::lock_guard lk(m_);
            // An operation added just after this check is not lost: its own drain request runs on
            // this same thread, once running_ is false again.
            if (waiting_.empty()) break;
            op = waiting_.front();
            waiting_.pop_front();
            // Set under the same lock as the pop, so that cancelling or counting from another
            // thread cannot miss the operation in between.
            current_ = op;
        }
        op->runOnAudioThread();
        std::lock_guard lk(m_);
        current_.reset();
    }
    running_ = false;
}

void XAudioQueue::cancelAllOperations() {
    std::vector<std::shared_ptr<XDAudioOperation>> all;
    {
        std::lock_guard lk(m_);
        if (current_) all.push_back(current_);
        all.insert(all.end(), waiting_.begin(), waiting_.end());
    }
    // Cancelled outside the lock, as whatever cancel sets off may call back into the queue.
    // Waiting operations stay listed, and drain still takes them out in turn.
    for (auto& op : all) op->cancel();
}

size_t XAudioQueue::operationCount() const {
    std::lock_guard lk(m_);
    return waiting_.size() + (current_ ? 1 : 0);
}

XAudioQueue& XAudioManager::sharedQueue() {
    // Never destroyed: the audio thread works on it up to the end.
    static auto& queue = *new XAudioQueue();
    return queue;
}

std::shared_ptr<XDAudioOperation> XAudioManager::enqueueAudio(const std::string& path) {
    return enqueueAudioStartCompleteDelegate(path, nullptr, nullptr, nullptr);
}

std::shared_ptr<XDAudioOperation> XAudioManager::enqueueAudioComplete(const std::string& path, Block complete) {
    return enqueueAudioStartCompleteDelegate(path, nullptr, std::move(complete), nullptr);
}

std::shared_ptr<XDAudioOperation> XAudioManager::enqueueAudioCompleteDelegate(const std::string& path,
                                                                             Block complete,
                                                                             const Delegate& delegate) {
    return enqueueAudioStartCompleteDelegate(path, nullptr, std::move(complete), delegate);
}

std::shared_ptr<XDAudioOperation> XAudioManager::enqueueAudioStartCompleteDelegate(const std::string& path,
                                                                                  Block start, Block complete,
                                                                                  const Delegate& delegate) {
    auto op = XDAudioOperation::create(path);
    // The blocks and delegate are set before queueing, because the audio thread may start the
    // operation before this call returns.
    op->startBlock = std::move(start);
    op->setCompletionBlock(std::move(complete));
    op->delegate = delegate;
    sharedQueue().addOperation(op);
    return op;
}

std::shared_ptr<XDAudioOperation> XAudioManager::enqueueAudioStartComplete(const std::string& path, Block start,
                                                                          Block complete) {
    Block onMain;
    // Wrapped only when there is one, so the audio thread does not stop for the main queue over an
    // empty block.
    if (complete) onMain = [complete = std::move(complete)] { sys::postSync(complete); };
    return enqueueAudioStartCompleteDelegate(path, std::move(start), std::move(onMain), nullptr);
}

std::shared_ptr<XDAudioOperation> XAudioManager::playAudio(const std::string& path) {
    // Cancel comes first: the other order would cancel the new file too.
    cancel();
    return enqueueAudio(path);
}

std::shared_ptr<XDAudioOperation> XAudioManager::playAudioComplete(const std::string& path, Block complete) {
    cancel();
    return enqueueAudioComplete(path, std::move(complete));
}

std::shared_ptr<XDAudioOperation> XAudioManager::playAudioCompleteDelegate(const std::string& path, Block complete,
                                                                          const Delegate& delegate) {
    cancel();
    return enqueueAudioCompleteDelegate(path, std::move(complete), delegate);
}

std::shared_ptr<XDAudioOperation> XAudioManager::playAudioStartComplete(const std::string& path, Block start,
                                                                       Block complete) {
    cancel();
    return enqueueAudioStartComplete(path, std::move(start), std::move(complete));
}

void XAudioManager::cancel() { sharedQueue().cancelAllOperations(); }
