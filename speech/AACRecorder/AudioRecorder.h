#pragma once
// The community screens' voice recorder: records into "recorded.aac" in the
// app's temporary folder, applies the too-short rule when a recording ends
// and reports to an optional delegate, synchronously on the caller's thread
// (the periodic level and time reports come from the main loop).
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/sys/Timer.h"
#include "speech/AACRecorder/Audio/AudioRecorder/AQRecorder/AQRecorder.h"

class AudioRecorderDelegate {
public:
    virtual ~AudioRecorderDelegate() = default;
    // After every record().
    virtual void audioDidStarted(bool /*started*/, const std::string& /*filepath*/) {}
    // A recording ended: cancelled (false) or long enough (true).
    virtual void audioDidFinished(const std::string& /*filepath*/, bool /*successfully*/) {}
    // A completed recording lasted 500 ms or less.
    virtual void audioRecordTimeTooShort() {}
    virtual void onVolumeDBUpdated(double /*db*/) {}
    virtual void onRecordSeconds(double /*seconds*/, std::int64_t /*totalSeconds*/) {}
    // Sent by the recorder's user when the microphone is refused.
    virtual void audioRecordNotGranted() {}
};

class AudioRecorder {
public:
    // Recordings of this length or less are too short.
    static constexpr std::int64_t kTooShortMilliseconds = 500;
    // How often a running recording reports its level and length.
    static constexpr double kUpdateIntervalSeconds = 0.1;

    AudioRecorder();
    ~AudioRecorder();
    AudioRecorder(const AudioRecorder&) = delete;
    AudioRecorder& operator=(const AudioRecorder&) = delete;

    // Activates the audio session in receiver mode; failures are only logged.
    bool prepareToRecord();
    // Starts a recording of at most seconds; while one runs, stops it
    // instead (reported as not started, with no finish report).
    void record(std::int64_t seconds);
    void completeRecord();
    void cancelRecord();
    void stopRecord();
    // Length of the file at path in milliseconds; 0 when there is none.
    std::int64_t audioRecordShortTime(const std::string& path) const;
    void initRecordOutputParam(int type);
    // One level/length report; completes the recording at its maximum length.
    void onUpdateMicVolume();

    // Empty before the first record().
    const std::string& recordedFilePath() const { return _filepath; }
    std::shared_ptr<AudioRecorderDelegate> delegate() const { return _delegate.lock(); }
    void setDelegate(std::weak_ptr<AudioRecorderDelegate> d) { _delegate = std::move(d); }
    std::chrono::system_clock::time_point beginRecordTime() const { return _beginRecordTime; }
    void setBeginRecordTime(std::chrono::system_clock::time_point t) { _beginRecordTime = t; }

    AQRecorder& core() { return *_recorder; }
    // Stops the level and length reports.
    void cleanResource();

private:
    void setupTimer();


    bool _cancelled = false;
    std::int64_t _totalSeconds = 0;
    std::string _filename;
    std::string _filepath;
    std::unique_ptr<AQRecorder> _recorder;
    std::weak_ptr<AudioRecorderDelegate> _delegate;
    std::chrono::system_clock::time_point _beginRecordTime{};
    std::shared_ptr<sys::Timer> _timer;
};
