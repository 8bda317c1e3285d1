/*
 * Plays and records voice clips for web pages, with one process-wide manager holding at most one
 * playback task and one recording task. A new play stops the current clip, and a new recording
 * ends the running one. A playback task downloads a network clip to a temporary file or opens a
 * local one, then starts the player, answers the page at most once and sends progress and end
 * events through a weakly held bridge. A recording gathers AAC frames in memory and writes them
 * out when it stops, by request or at the time limit.
 */
#include "SocialContact/bridge/QNKAudioManager.h"

#include <cstdio>
#include <string_view>
#include <vector>

#include "SocialContact/bridge/QNK.h"
#include "kit/MD5Encrypt.h"
#include "platform/sys/AudioInput.h"
#include "platform/sys/AudioPlayer.h"
#include "platform/sys/AudioSession.h"
#include "platform/sys/Clock.h"
#include "platform/sys/Files.h"
#include "platform/sys/Log.h"
#include "platform/sys/Sandbox.h"
#include "platform/ui/WebFetch.h"
#include "speech/AACRecorder/Audio/AudioEncoder/AACPlusEncoder.h"

QNKAudioRecordConfig& QNKAudioRecordConfig::sharedInstance() {
    static QNKAudioRecordConfig config;
    return config;
}

// ---- playback

QNKAudioTask::QNKAudioTask(sys::Url url, std::weak_ptr<QNK> bridge, QNKResponse response)
    : url_(std::move(url)), jsBridge_(std::move(bridge)), playCallBack_(std::move(response)) {}

QNKAudioTask::~QNKAudioTask() { destroyStreamer(); }

// The bridge is held weakly, so an event for a page that has gone away is dropped.
void QNKAudioTask::sendEvent(const std::string& name, const nlohmann::json& data) {
    if (auto kit = jsBridge_.lock()) kit->callHandler(name, data);
}

// Answers at most once. The member is emptied before the call, so a callback that leads back into
// this task finds nothing left to answer.
void QNKAudioTask::answer(int code) {
    if (!playCallBack_) return;
    auto callback = std::move(playCallBack_);
    playCallBack_ = nullptr;
    callback({{"code", code}, {"localId", url_.string()}});
}

void QNKAudioTask::start() {
    if (streamer_ || fetch_) {
        // A second start() resumes a paused player and opens a new stretch of playing time; while
        // the fetch is still under way it changes nothing.
        if (streamer_ && !streamer_->isPlaying() && streamer_->play()) playingSince_ = sys::Clock::steady();
        return;
    }
    if (url_.hasScheme("file")) return begin(url_.filePath());
    if (!url_.hasScheme("http") && !url_.hasScheme("https")) return answer(1002);
    // The file is named by the MD5 of the address, so fetching the same address again replaces its
    // file instead of adding one.
    const std::string path = sys::temporaryDirectory() + "/QNKVoiceClips/" + MD5Encrypt::encrypt(url_.string());
    sys::createDirectory(sys::temporaryDirectory() + "/QNKVoiceClips", true);
    std::weak_ptr<QNKAudioTask> weak = weak_from_this();
    // Held to the cap as it arrives: a clip is never larger.
    fetch_ = ui::fetchCapped(sys::HttpRequest(url_), {kMaxClipBytes, false, {}}, [weak, path](ui::WebFetchResult r) {
        auto self = weak.lock();
        // A result that still arrives after stop() is dropped here, so a stopped clip cannot begin
        // to sound.
        if (!self || self->stopped_) return;
        self->fetch_.reset();
        if (r.cutOff) ui::logCutOff("voice clip", kMaxClipBytes, self->url_.string());
        if (r.cutOff || r.head.error || !r.head.ok() || !sys::writeFileAtomically(path, r.body)) return self->answer(1002);
        self->begin(path);
    });
}

void QNKAudioTask::begin(const std::string& path) {
    streamer_ = sys::AudioPlayer::create(path);
    if (!streamer_) return answer(1002);
    // The task owns the player and the timer, so their handlers hold it weakly; a strong reference
    // would keep all three alive in a cycle. weak_from_this() needs the task to be owned by a
    // shared_ptr, as the manager's is.
    std::weak_ptr<QNKAudioTask> weak = weak_from_this();
    streamer_->setFinishHandler([weak](bool) {
        if (auto self = weak.lock()) self->ended();
    });
    progressUpdateTimer_ = sys::Timer::schedule(sys::seconds(1), true, [weak](sys::Timer&) {
        if (auto self = weak.lock()) self->updateProgress();
    });
    if (!streamer_->play()) {
        destroyStreamer();
        return answer(1002);
    }
    playingSince_ = sys::Clock::steady();
    // Sound is about to begin.
    answer(1000);
}

// The position is reckoned from the steady clock, not read from the player: finished stretches in
// playedBefore_ plus the one since playingSince_. After 3 s of sound, a pause and 2 s more it is 5
// s, reported as 4.5 if the clip lasts 4.5 s.
void QNKAudioTask::updateProgress() {
    if (!streamer_ || streamer_->duration() <= 0) return;
    double position = playedBefore_;
    if (playingSince_) position += std::chrono::duration<double>(sys::Clock::steady() - *playingSince_).count();
    sendEvent("onVoicePlayProgress", {{"code", 1000},
                                      {"localId", url_.string()},
                                      {"currentTime", std::min(position, streamer_->duration())},
                                      {"total", streamer_->duration()}});
}

void QNKAudioTask::ended() {
    destroyStreamer();
    sendEvent("onVoicePlayEnd", {{"localId", url_.string()}, {"code", 1000}});
}

// Ends the clip without an end event; "onVoicePlayEnd" is sent only when the player itself reports
// that it finished.
void QNKAudioTask::stop() {
    stopped_ = true;
    if (fetch_) fetch_->cancel();
    fetch_.reset();
    destroyStreamer();
}

void QNKAudioTask::pause() {
    if (!streamer_ || !streamer_->isPlaying()) return;
    streamer_->stop();
    // Banks the stretch just played and closes it, so the time spent paused is not counted as
    // played.
    if (playingSince_) playedBefore_ += std::chrono::duration<double>(sys::Clock::steady() - *playingSince_).count();
    playingSince_.reset();
}

void QNKAudioTask::destroyStreamer() {
    if (streamer_) {
        // The handler goes first, so that stopping the player cannot be taken for the clip's end
        // and reach ended().
        streamer_->setFinishHandler(nullptr);
        streamer_->stop();
        streamer_.reset();
    }
    if (progressUpdateTimer_) progressUpdateTimer_->invalidate();
    progressUpdateTimer_.reset();
}

// ---- recording

// One recording in the configuration's format: the microphone at its rate
// and channel count, encoded as low-complexity AAC in ADTS frames on the
// input queue's thread. The file is written when the recording stops: the
// time limit keeps it to about a megabyte.
class QNKAudioRecorder {
public:
    // At 128000 bits, or 16000 bytes, a second, the 60 seconds allowed come to about 960000 bytes
    // held in encoded_.
    static constexpr int kBitRate = 128000;
    static constexpr double kBufferSeconds = 0.5;

    // nullptr, with the reason logged, when the settings cannot be recorded.
    static std::unique_ptr<QNKAudioRecorder> create(const std::string& path, const QNKAudioRecordConfig& config) {
        auto recorder = std::unique_ptr<QNKAudioRecorder>(new QNKAudioRecorder(path));
        // The settings are copied here, so a change to the shared configuration reaches the next
        // recording, not this one.
        recorder->format_ = {static_cast<int>(config.rate), config.numberOfChannels};
        if (config.format != QNKAudioRecordConfig::kFormatMPEG4AAC) {
            sys::logError("page recorder: no encoder for the format 0x%08x", config.format);
            return nullptr;
        }
        if (!recorder->encoder_.configure(recorder->format_.sampleRate, recorder->format_.channels, kBitRate)) {
            sys::logError("page recorder: AAC at %d Hz, %d channels refused", recorder->format_.sampleRate,
                          recorder->format_.channels);
            return nullptr;
        }
        return recorder;
    }
    ~QNKAudioRecorder() { stop(); }

    bool record() {
        // After pause() the same queue starts again and its frames go on the end of encoded_, so
        // the pauses leave one continuous file.
        if (queue_) return queue_->isRunning() || queue_->start();
        const auto bufferBytes = static_cast<std::size_t>(kBufferSeconds * format_.bytesPerSecond());
        // The handler holds a plain pointer to this recorder, so the queue must be stopped before
        // the recorder goes; the destructor sees to that through stop().
        queue_ = sys::AudioInput::open(format_, bufferBytes, [this](const sys::AudioInputBuffer& b) {
            const auto frames = encoder_.encode(b.data, static_cast<int>(b.byteSize));
            encoded_.insert(encoded_.end(), frames.begin(), frames.end());
        });
        if (!queue_) return false;
        // A session that cannot be made active is only logged; whether the recording runs is
        // decided by the queue's start below.
        if (auto err = sys::AudioSession::shared().setActive(true))
            sys::logError("page recorder: audio session not active: %s", err->message.c_str());
        if (queue_->start()) return true;
        // Never started: nothing to write.
        queue_.reset();
        sys::AudioSession::shared().setActive(false, true);
        return false;
    }
    // Keeps the queue and leaves the encoder unflushed, so that record() can carry on where it
    // left off.
    void pause() {
        if (queue_) queue_->stop();
    }
    void stop() {
        if (!queue_) return;
        // No buffer arrives once the queue has stopped: the rest is ours.
        queue_->stop();
        queue_.reset();
        // The encoder may still hold samples short of a full frame; flushing before the write
        // keeps the end of the recording in the file.
        const auto rest = encoder_.flush();
        encoded_.insert(encoded_.end(), rest.begin(), rest.end());
        if (!sys::writeFileAtomically(path_, std::string_view(reinterpret_cast<const char*>(encoded_.data()), encoded_.size())))
            sys::logError("page recorder: could not write %s", path_.c_str());
        encoded_.clear();
        sys::AudioSession::shared().setActive(false, true);
    }

private:
    explicit QNKAudioRecorder(std::string path) : path_(std::move(path)) {}
    std::string path_;
    sys::AudioInputFormat format_;
    AACPlusEncoder encoder_{AACPlusEncoder::Profile::LowComplexity};
    // Null before the first record() and after stop(), which is what makes a second stop() do
    // nothing and not write the file again.
    std::unique_ptr<sys::AudioInput> queue_;
    std::vector<std::uint8_t> encoded_;
};

std::string QNKAudioRecordTask::tempRootPath() {
    const std::string path = sys::temporaryDirectory() + "/" + kFolder;
    sys::createDirectory(path, true);
    return path;
}

std::string QNKAudioRecordTask::generatePath() {
    const double now = std::chrono::duration<double>(sys::Clock::now().time_since_epoch()).count();
    char name[64];
    // The name is the time in seconds to two decimals, for example "1700000000.12.audio".
    std::snprintf(name, sizeof name, "%.2f.audio", now);
    return tempRootPath() + "/" + name;
}

QNKAudioRecordTask::QNKAudioRecordTask()
    : path_(generatePath()), recorder_(QNKAudioRecorder::create(path_, QNKAudioRecordConfig::sharedInstance())) {}

QNKAudioRecordTask::~QNKAudioRecordTask() { stop(); }

bool QNKAudioRecordTask::start() { return recorder_ && recorder_->record(); }

void QNKAudioRecordTask::pause() {
    if (recorder_) recorder_->pause();
}

// The recorder writes its file inside its own stop(), so the file has been dealt with when this
// returns. A stopped task cannot start again.
void QNKAudioRecordTask::stop() {
    if (recorder_) recorder_->stop();
    recorder_.reset();
}

// ---- the manager

QNKAudioManager& QNKAudioManager::sharedInstance() {
    // The manager is never destroyed, so its tasks' destructors do not run when the process exits.
    static auto& manager = *new QNKAudioManager();
    return manager;
}

void QNKAudioManager::play(const sys::Url& url, std::weak_ptr<QNK> bridge, QNKResponse response) {
    if (currentTask_) currentTask_->stop();
    // The task is stored before it starts, so the manager already owns it when a local clip
    // answers from within start().
    currentTask_ = std::make_shared<QNKAudioTask>(url, std::move(bridge), std::move(response));
    currentTask_->start();
}

void QNKAudioManager::stopPlay() {
    if (currentTask_) currentTask_->stop();
    currentTask_.reset();
}

// Stops the clip only if it is the current one, so a page cannot end another clip by a stale
// address; false means no match.
bool QNKAudioManager::stopPlay(const sys::Url& url) {
    if (!currentTask_ || currentTask_->url().string() != url.string()) return false;
    stopPlay();
    return true;
}

void QNKAudioManager::pausePlay() {
    if (currentTask_) currentTask_->pause();
}

// True means the address matched the current clip, not that sound was halted.
bool QNKAudioManager::pausePlay(const sys::Url& url) {
    if (!currentTask_ || currentTask_->url().string() != url.string()) return false;
    pausePlay();
    return true;
}

void QNKAudioManager::record(std::weak_ptr<QNK> bridge, QNKResponse response) {
    // Ends a running recording first; its file is still written, but nobody is given the path.
    stopRecord(nullptr);
    recordBridge_ = std::move(bridge);
    recordTask_ = std::make_unique<QNKAudioRecordTask>();
    if (!recordTask_->start()) {
        // Nothing was recorded: a later "stopRecord" must not claim a file.
        recordTask_.reset();
        if (response) response({{"code", 1002}});
        return;
    }
    if (recordTimer_) recordTimer_->invalidate();
    recordTimer_ = sys::Timer::schedule(sys::seconds(kRecordLimitSeconds), false,
                                        [](sys::Timer&) { QNKAudioManager::sharedInstance().recordTimeOut(); });
    if (response) response({{"code", 1000}});
}

void QNKAudioManager::recordTimeOut() {
    // A recording left running to the limit is ended, not handed over: the
    // page is told it ended, and its file stays where it was written.
    stopRecord(nullptr);
    if (auto kit = recordBridge_.lock()) kit->callHandler("onVoiceRecordEnd", {{"code", 1000}});
}

void QNKAudioManager::stopRecord(QNKResponse response) {
    if (!recordTask_) {
        if (response) response({{"code", 1002}});
        return;
    }
    if (recordTimer_) recordTimer_->invalidate();
    recordTimer_.reset();
    recordTask_->stop();
    // The path is copied out because the task that holds it is destroyed before the answer is
    // given.
    const std::string path = recordTask_->path();
    recordTask_.reset();
    if (response) response({{"code", 1000}, {"localId", path}});
}

void QNKAudioManager::pauseRecord(QNKResponse response) {
    if (!recordTask_) return;
    // The limit timer is left running, so paused time counts towards the 60 seconds.
    recordTask_->pause();
    if (response) response({{"code", 1000}});
}

void QNKAudioManager::resetForTesting() {
    stopPlay();
    if (recordTimer_) recordTimer_->invalidate();
    recordTimer_.reset();
    // Dropping the task stops it through its destructor, so an unfinished recording is still
    // written out.
    recordTask_.reset();
    recordBridge_.reset();
}
