#pragma once
// One file to play on the audio queue. The file plays on the one long-lived
// audio thread, where its end, its cancel and its completion are handled.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "kit/XThread.h"
#include "platform/sys/AudioPlayer.h"

// Told on the audio thread when a file has played to its end (not when it
// was stopped).
class XAudioPlayerDelegate {
public:
    virtual ~XAudioPlayerDelegate() = default;
    virtual void audioPlayerDidFinishPlaying(sys::AudioPlayer& /*player*/, bool /*successfully*/) {}
};

class XDAudioOperation : public std::enable_shared_from_this<XDAudioOperation> {
public:
    static std::shared_ptr<XDAudioOperation> create(std::string audioPath);

    std::string audioPath;
    std::function<void()> startBlock;             // run on the main queue before playing
    std::weak_ptr<XAudioPlayerDelegate> delegate;  // not retained

    // Runs once on the audio thread when the operation ends, however it ends.
    void setCompletionBlock(std::function<void()> fn);

    // Thread-safe. A waiting operation will not start or play; a playing one
    // stops at once. Its completion still runs once.
    void cancel();
    bool isCancelled() const { return cancelRequested_ || canceled_; }
    bool isFinished() const { return finished_; }

    // A new player for audioPath; nullptr when there is no such audio file.
    std::shared_ptr<sys::AudioPlayer> player() const;

    // The one audio thread, started on first use and kept for the process.
    static XThread& sharedThread();

    // The queue runs this on the audio thread: plays the file (or retires a
    // cancelled operation) and runs the completion.
    void runOnAudioThread();

private:
    explicit XDAudioOperation(std::string path) : audioPath(std::move(path)) {}
    void mainOnAudioThread();
    void cancelOnAudioThread();
    void finish() { finished_ = true; }
    void runCompletion();
    void watch();

    std::function<void()> completion_;
    std::shared_ptr<sys::AudioPlayer> player_;  // audio thread only
    std::atomic<bool> cancelRequested_{false};
    // Written on the audio thread only.
    std::atomic<bool> finished_{false};
    std::atomic<bool> canceled_{false};
    std::string watchKey_;
};
