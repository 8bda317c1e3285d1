#include "SocialContact/bridge/QNKAudioManager.h"

#include <cstdio>

#include "SocialContact/bridge/QNK.h"
#include "kit/MD5Encrypt.h"
#include "platform/sys/AudioPlayer.h"
#include "platform/sys/Clock.h"
#include "platform/sys/Files.h"
#include "platform/sys/Log.h"
#include "platform/sys/Sandbox.h"
#include "platform/ui/WebFetch.h"
#include "speech/AACRecorder/Audio/AudioRecorder/AQRecorder/AQRecorder.h"

QNKAudioRecordConfig& QNKAudioRecordConfig::sharedInstance() {
    static QNKAudioRecordConfig config;
    return config;
}

// ---- playback

QNKAudioTask::QNKAudioTask(sys::Url url, std::weak_ptr<QNK> bridge, QNKResponse response)
    : url_(std::move(url)), jsBridge_(std::move(bridge)), playCallBack_(std::move(response)) {}

QNKAudioTask::~QNKAudioTask() { destroyStreamer(); }

void QNKAudioTask::sendEvent(const std::string& name, const nlohmann::json& data) {
    if (auto kit = jsBridge_.lock()) kit->callHandler(name, data);
}

void QNKAudioTask::answer(int code) {
    if (!playCallBack_) return;
    auto callback = std::move(playCallBack_);
    playCallBack_ = nullptr;
    callback({{"code", code}, {"localId", url_.string()}});
}

void QNKAudioTask::start() {
    if (streamer_ || fetch_) {
        if (streamer_ && !streamer_->isPlaying() && streamer_->play()) playingSince_ = sys::Clock::steady();
        return;
    }
    if (url_.hasScheme("file")) return begin(url_.filePath());
    if (!url_.hasScheme("http") && !url_.hasScheme("https")) return answer(1002);
    const std::string path = sys::temporaryDirectory() + "/QNKVoiceClips/" + MD5Encrypt::encrypt(url_.string());
    sys::createDirectory(sys::temporaryDirectory() + "/QNKVoiceClips", true);
    std::weak_ptr<QNKAudioTask> weak = weak_from_this();
    // Held to the cap as it arrives: a clip is never larger.
    fetch_ = ui::fetchCapped(sys::HttpRequest(url_), {kMaxClipBytes, false, {}}, [weak, path](ui::WebFetchResult r) {
        auto self = weak.lock();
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

void QNKAudioTask::stop() {
    stopped_ = true;
    if (fetch_) fetch_->cancel();
    fetch_.reset();
    destroyStreamer();
}

void QNKAudioTask::pause() {
    if (!streamer_ || !streamer_->isPlaying()) return;
    streamer_->stop();
    if (playingSince_) playedBefore_ += std::chrono::duration<double>(sys::Clock::steady() - *playingSince_).count();
    playingSince_.reset();
}

void QNKAudioTask::destroyStreamer() {
    if (streamer_) {
        streamer_->setFinishHandler(nullptr);
        streamer_->stop();
        streamer_.reset();
    }
    if (progressUpdateTimer_) progressUpdateTimer_->invalidate();
    progressUpdateTimer_.reset();
}

// ---- recording

std::string QNKAudioRecordTask::tempRootPath() {
    const std::string path = sys::temporaryDirectory() + "/" + kFolder;
    sys::createDirectory(path, true);
    return path;
}

std::string QNKAudioRecordTask::generatePath() {
    const double now = std::chrono::duration<double>(sys::Clock::now().time_since_epoch()).count();
    char name[64];
    std::snprintf(name, sizeof name, "%.2f.audio", now);
    return tempRootPath() + "/" + name;
}

QNKAudioRecordTask::QNKAudioRecordTask() : path_(generatePath()), recorder_(std::make_unique<AQRecorder>()) {}

QNKAudioRecordTask::~QNKAudioRecordTask() { stop(); }

bool QNKAudioRecordTask::start() { return recorder_ && recorder_->BeginRecord(path_, AQRecordType_AAC); }

void QNKAudioRecordTask::pause() {
    if (recorder_ && recorder_->IsRunning()) recorder_->FinishRecord();
}

void QNKAudioRecordTask::stop() {
    if (recorder_ && recorder_->IsRunning()) recorder_->FinishRecord();
    recorder_.reset();
}

// ---- the manager

QNKAudioManager& QNKAudioManager::sharedInstance() {
    static auto& manager = *new QNKAudioManager();
    return manager;
}

void QNKAudioManager::play(const sys::Url& url, std::weak_ptr<QNK> bridge, QNKResponse response) {
    if (currentTask_) currentTask_->stop();
    currentTask_ = std::make_shared<QNKAudioTask>(url, std::move(bridge), std::move(response));
    currentTask_->start();
}

void QNKAudioManager::stopPlay() {
    if (currentTask_) currentTask_->stop();
    currentTask_.reset();
}

bool QNKAudioManager::stopPlay(const sys::Url& url) {
    if (!currentTask_ || currentTask_->url().string() != url.string()) return false;
    stopPlay();
    return true;
}

void QNKAudioManager::pausePlay() {
    if (currentTask_) currentTask_->pause();
}

bool QNKAudioManager::pausePlay(const sys::Url& url) {
    if (!currentTask_ || currentTask_->url().string() != url.string()) return false;
    pausePlay();
    return true;
}

void QNKAudioManager::record(std::weak_ptr<QNK> bridge, QNKResponse response) {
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
    std::optional<std::string> path;
    stopRecord([&path](const nlohmann::json& answer) {
        if (answer.contains("localId")) path = answer["localId"].get<std::string>();
    });
    nlohmann::json event = {{"code", 1000}};
    // The page gets the recording that reached the limit.
    if (path) event["localId"] = *path;
    if (auto kit = recordBridge_.lock()) kit->callHandler("onVoiceRecordEnd", event);
}

void QNKAudioManager::stopRecord(QNKResponse response) {
    if (!recordTask_) {
        if (response) response({{"code", 1002}});
        return;
    }
    if (recordTimer_) recordTimer_->invalidate();
    recordTimer_.reset();
    recordTask_->stop();
    const std::string path = recordTask_->path();
    recordTask_.reset();
    if (response) response({{"code", 1000}, {"localId", path}});
}

void QNKAudioManager::pauseRecord(QNKResponse response) {
    if (!recordTask_) return;
    recordTask_->pause();
    if (response) response({{"code", 1000}});
}

void QNKAudioManager::resetForTesting() {
    stopPlay();
    if (recordTimer_) recordTimer_->invalidate();
    recordTimer_.reset();
    recordTask_.reset();
    recordBridge_.reset();
}
