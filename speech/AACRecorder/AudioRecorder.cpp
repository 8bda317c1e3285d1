/*
 * Runs one recording at a time on an AQRecorder and tells the delegate how it went. record starts
 * the engine and a repeating timer; each tick reports level and time and ends the recording at its
 * limit. Completing, cancelling and the time limit all lead to stopRecord, which picks the report
 * and drops the timer.
 */
#include "speech/AACRecorder/AudioRecorder.h"

#include "platform/sys/AudioSession.h"
#include "platform/sys/Clock.h"
#include "platform/sys/Files.h"
#include "platform/sys/Log.h"
#include "platform/sys/Sandbox.h"
#include "speech/AACRecorder/AudioUtil.h"

namespace {
const char kRecordFileName[] = "recorded";

const char* extensionFor(int type) { return type == AQRecordType_AMR ? "amr" : "aac"; }
}  // namespace

AudioRecorder::AudioRecorder() : _recorder(std::make_unique<AQRecorder>()) {}

// The timer's callback holds a bare this, so the timer must be stopped before the object goes.
AudioRecorder::~AudioRecorder() { cleanResource(); }

bool AudioRecorder::prepareToRecord() {
    if (sys::AudioSession::shared().setActive(true))
        sys::logError("Error Set Session Active Failed Before Recording");
    if (!AudioUtil::switchToReceiverMode())
        sys::logError("Error Set Session Category to AVAudioSessionCategoryPlayAndRecord                Failed Before Recording");
    return true;
}

void AudioRecorder::initRecordOutputParam(int type) {
    _cancelled = false;
    _beginRecordTime = sys::Clock::now();
    _filename = std::string(kRecordFileName) + "." + extensionFor(type);
    _filepath = sys::temporaryDirectory() + "/" + _filename;
}

void AudioRecorder::record(std::int64_t seconds) {
    initRecordOutputParam(AQRecordType_AAC);
    bool started = false;
    // A call during a recording acts as a stop and bypasses stopRecord, so the delegate hears only
    // audioDidStarted with false.
    if (_recorder->IsRunning()) {
        _recorder->FinishRecord();
        cleanResource();
    } else {
        started = _recorder->BeginRecord(_filepath, AQRecordType_AAC);
        _cancelled = false;
        if (started) {
            _totalSeconds = seconds;
            setupTimer();
        }
    }
    if (auto d = delegate()) d->audioDidStarted(started, _filepath);
}

void AudioRecorder::completeRecord() {
    _cancelled = false;
    stopRecord();
}

void AudioRecorder::cancelRecord() {
    _cancelled = true;
    stopRecord();
}

void AudioRecorder::stopRecord() {
    // False when nothing was running, so a repeated stop sends no report.
    if (_recorder->FinishRecord()) {
        auto d = delegate();
        // Checked before the length, so a cancelled recording is not reported as too short.
        if (_cancelled) {
            if (d) d->audioDidFinished(_filepath, false);
        } else if (audioRecordShortTime(_filepath) > kTooShortMilliseconds) {
            if (d) d->audioDidFinished(_filepath, true);
        } else if (d) {
            d->audioRecordTimeTooShort();
        }
    }
    cleanResource();
}

std::int64_t AudioRecorder::audioRecordShortTime(const std::string& path) const {
    if (!sys::fileExists(path)) return 0;
    // Cut to whole milliseconds, so 0.5009 s gives 500 and still counts as too short, as does a
    // file that yields no duration.
    return static_cast<std::int64_t>(AudioUtil::audioFileDuration(path).value_or(0.0) * 1000);
}

void AudioRecorder::onUpdateMicVolume() {
    auto d = delegate();
    if (d) d->onVolumeDBUpdated(_recorder ? _recorder->GetCurrentLevelDB() : 0.0);
    const double elapsed = sys::toSeconds(sys::Clock::now() - _beginRecordTime);
    if (d) d->onRecordSeconds(elapsed, _totalSeconds);
    // Checked only on a tick, so a recording can overrun by about one interval; a limit of 0 or
    // less ends it at the first tick.
    if (elapsed >= static_cast<double>(_totalSeconds)) completeRecord();
}

void AudioRecorder::setupTimer() {
    // Reports level and length while recording and holds the recording to
    // the length the caller asked for.
    cleanResource();
    _timer = sys::Timer::schedule(sys::seconds(kUpdateIntervalSeconds), true,
                                  [this](sys::Timer& t) {
                                      // The step may end the recording and drop this timer.
                                      auto keep = t.shared_from_this();
                                      onUpdateMicVolume();
                                  });
}

void AudioRecorder::cleanResource() {
    // Invalidated first because a running callback holds its own reference, so the reset alone
    // would not end the timer.
    if (_timer) _timer->invalidate();
    _timer.reset();
}
