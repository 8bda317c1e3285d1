#pragma once
// Page voice: one playback and one recording at a time in the whole
// process, answered through the page's response callback and reported to
// the page with voice events ("onVoicePlayProgress", "onVoicePlayEnd",
// "onVoiceRecordEnd"). A recording stops by itself after 60 seconds; the
// end event then tells the page so, without the recording.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/sys/HttpClient.h"
#include "platform/sys/Timer.h"
#include "platform/sys/Url.h"

class QNK;
class QNKAudioRecorder;
namespace sys {
class AudioPlayer;
}

using QNKResponse = std::function<void(const nlohmann::json&)>;

// The recording format pages get: every recording is made with the shared
// instance's settings.
struct QNKAudioRecordConfig {
    // MPEG-4 AAC ("aac " as a four-character code), the one format recorded.
    static constexpr unsigned kFormatMPEG4AAC = 0x61616320;

    static QNKAudioRecordConfig& sharedInstance();
    unsigned format = kFormatMPEG4AAC;
    double rate = 44100;
    int numberOfChannels = 2;
};

// One clip. A clip from the network is fetched first, then played; one
// larger than kMaxClipBytes is cut off and answered as a failure.
class QNKAudioTask : public std::enable_shared_from_this<QNKAudioTask> {
public:
    static constexpr std::size_t kMaxClipBytes = 8u << 20;

    QNKAudioTask(sys::Url url, std::weak_ptr<QNK> bridge, QNKResponse response);
    ~QNKAudioTask();
    void start();
    void stop();
    void pause();
    const sys::Url& url() const { return url_; }

private:
    void begin(const std::string& path);
    void answer(int code);
    void updateProgress();
    void ended();
    void destroyStreamer();
    void sendEvent(const std::string& name, const nlohmann::json& data);

    sys::Url url_;
    std::weak_ptr<QNK> jsBridge_;
    QNKResponse playCallBack_;
    std::shared_ptr<sys::AudioPlayer> streamer_;
    std::shared_ptr<sys::HttpTask> fetch_;
    std::shared_ptr<sys::Timer> progressUpdateTimer_;
    std::optional<sys::SteadyPoint> playingSince_;
    double playedBefore_ = 0;
    bool stopped_ = false;
};

// One recording into "QNKRecordFiles" in the temporary folder, in the
// shared configuration's format; a format that cannot be recorded is
// logged and the recording does not start.
class QNKAudioRecordTask {
public:
    static constexpr const char* kFolder = "QNKRecordFiles";
    static std::string tempRootPath();
    static std::string generatePath();

    QNKAudioRecordTask();
    ~QNKAudioRecordTask();
    bool start();
    void pause();
    void stop();
    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::unique_ptr<QNKAudioRecorder> recorder_;
};

class QNKAudioManager {
public:
    static constexpr double kRecordLimitSeconds = 60;

    static QNKAudioManager& sharedInstance();

    void play(const sys::Url& url, std::weak_ptr<QNK> bridge, QNKResponse response);
    void stopPlay();
    bool stopPlay(const sys::Url& url);
    void pausePlay();
    bool pausePlay(const sys::Url& url);
    void record(std::weak_ptr<QNK> bridge, QNKResponse response);
    void recordTimeOut();
    void stopRecord(QNKResponse response);
    void pauseRecord(QNKResponse response);

    const std::shared_ptr<QNKAudioTask>& currentTask() const { return currentTask_; }
    bool isRecording() const { return recordTask_ != nullptr; }
    void resetForTesting();

private:
    QNKAudioManager() = default;
    std::shared_ptr<QNKAudioTask> currentTask_;
    std::unique_ptr<QNKAudioRecordTask> recordTask_;
    std::shared_ptr<sys::Timer> recordTimer_;
    std::weak_ptr<QNK> recordBridge_;
};
