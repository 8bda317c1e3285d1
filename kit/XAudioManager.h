#pragma once
// Plays short audio files one at a time, in order, away from the main
// thread. Every call makes one operation on the shared queue; the play calls
// cancel whatever is queued or playing first, the enqueue calls add to the
// end. Call from the main thread, and never wait on the main thread for the
// queue: start blocks and main-queue completions need it.
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "kit/XDAudioOperation.h"

// The shared queue: one operation at a time, run on the audio thread.
class XAudioQueue {
public:
    void addOperation(std::shared_ptr<XDAudioOperation> op);
    void cancelAllOperations();
    // Operations waiting or playing.
    size_t operationCount() const;

private:
    void drain();  // audio thread

    mutable std::mutex m_;
    std::deque<std::shared_ptr<XDAudioOperation>> waiting_;
    std::shared_ptr<XDAudioOperation> current_;
    bool running_ = false;  // audio thread only
};

class XAudioManager {
public:
    using Block = std::function<void()>;
    using Delegate = std::shared_ptr<XAudioPlayerDelegate>;

    static XAudioQueue& sharedQueue();

    // Completions of these three run on the audio thread.
    static std::shared_ptr<XDAudioOperation> enqueueAudio(const std::string& path);
    static std::shared_ptr<XDAudioOperation> enqueueAudioComplete(const std::string& path, Block complete);
    static std::shared_ptr<XDAudioOperation> enqueueAudioCompleteDelegate(const std::string& path, Block complete,
                                                                         const Delegate& delegate);
    static std::shared_ptr<XDAudioOperation> enqueueAudioStartCompleteDelegate(const std::string& path, Block start,
                                                                              Block complete,
                                                                              const Delegate& delegate);
    // The completion runs on the main queue; the audio thread waits for it.
    static std::shared_ptr<XDAudioOperation> enqueueAudioStartComplete(const std::string& path, Block start,
                                                                      Block complete);

    static std::shared_ptr<XDAudioOperation> playAudio(const std::string& path);
    static std::shared_ptr<XDAudioOperation> playAudioComplete(const std::string& path, Block complete);
    static std::shared_ptr<XDAudioOperation> playAudioCompleteDelegate(const std::string& path, Block complete,
                                                                      const Delegate& delegate);
    static std::shared_ptr<XDAudioOperation> playAudioStartComplete(const std::string& path, Block start,
                                                                   Block complete);
    // Cancels everything queued or playing.
    static void cancel();
};
