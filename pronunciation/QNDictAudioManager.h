#pragma once
// Plays the pronunciation of a looked-up word. The sound comes from the
// dictionary voice service ("/dictvoice" of the dictionary host) and is kept
// as one file per word in a folder of the temporary directory, emptied when
// the manager is first used in a run, so each word downloads once per run.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace sys {
class HttpTask;
}

class QNDictAudioManager {
public:
    using Block = std::function<void()>;

    static constexpr const char* kCacheFolderName = "DictAudioFiles";
    static constexpr const char* kVoicePath = "dictvoice";
    static constexpr const char* kAudioQueryName = "audio";

    static QNDictAudioManager& sharedInstance();

    // The cache folder.
    static std::string basePath();
    // The file of an audio query (creating the folder when missing).
    static std::string pathForWord(const std::string& audioQuery);
    bool existAudioFile(const std::string& audioQuery) const;

    // Plays the word's sound, downloading it first when it is not cached.
    // Call from the main thread. loadFinish and loadFailed run on the main
    // thread; start and complete are the audio queue's (main thread too).
    // A download still running is cancelled (its loadFailed runs) when the
    // next uncached word is asked for.
    void play(const std::string& audioQuery, Block loadFinish, Block loadFailed, Block start, Block complete);

    ~QNDictAudioManager();

private:
    QNDictAudioManager();
    void download(std::uint64_t ticket, const std::string& audioQuery, Block loadFinish, Block loadFailed,
                  Block start, Block complete);

    std::mutex m_;
    std::shared_ptr<sys::HttpTask> request_;  // the download in flight
    // Downloads are numbered in the order they were asked for, so one that
    // reaches the queue after a later one counts as cancelled.
    std::uint64_t asked_ = 0;    // main thread
    std::uint64_t started_ = 0;  // under m_
};
