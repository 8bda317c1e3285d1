#pragma once
// Records the learner's answer from the microphone twice while it comes in:
// a 16 kHz mono 16-bit WAV file for the local scorer and, beside it, an MP3
// file for the scoring server. Reports the input level for the level bar.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/sys/AudioInput.h"
#include "platform/sys/Clock.h"

struct lame_global_struct;

// Receives the input level, on the main thread.
class QNRecorderDelegate {
public:
    virtual ~QNRecorderDelegate() = default;
    // 0 to 1: louder is larger; silence (−60 dB and below) is not reported.
    virtual void updatePower(double power) { (void)power; }
};

class QNRecorder : public std::enable_shared_from_this<QNRecorder> {
public:
    static constexpr int kSampleRate = 16000;
    static constexpr int kChannels = 1;
    static constexpr int kBytesPerSecond = kSampleRate * kChannels * 2;
    static constexpr std::size_t kBufferBytes = 1024;  // 512 samples, 32 ms
    static constexpr std::size_t kHeaderBytes = 44;
    // Levels at or below this many dB are not reported.
    static constexpr float kQuietLevelDb = -60.0f;

    // An idle recorder without a path.
    static std::shared_ptr<QNRecorder> create();
    ~QNRecorder();
    QNRecorder(const QNRecorder&) = delete;
    QNRecorder& operator=(const QNRecorder&) = delete;

    void setPath(const std::string& path);
    const std::string& path() const { return path_; }
    // The file URL of path ("file:///..."), empty without a path.
    const std::string& url() const { return url_; }
    // The MP3 file beside the WAV file, set at each start.
    const std::string& mp3Path() const { return mp3Path_; }
    // Seconds from the start to the stop of the last stopped recording.
    double lastLength() const { return lastLength_; }
    bool isRecording() const { return input_ != nullptr; }
    // True when the files of the last recording could not be written whole
    // (a full disk, a path that cannot be written): they hold no answer.
    bool writeFailed() const { return writeFailed_; }

    std::shared_ptr<QNRecorderDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<QNRecorderDelegate> delegate) { delegate_ = std::move(delegate); }

    // Start a recording into path and the MP3 file beside it (nothing
    // without a path); a running recording is finished first and its files
    // are then replaced.
    void record();
    // Finish the recording and set lastLength.
    void stop();
    // Finish the recording (stop the input, complete the WAV header, flush
    // the MP3 encoder's tail into the file, close both) without touching
    // lastLength.
    void breakRecording();

    // The WAV header for dataLength bytes of 16-bit PCM.
    static std::array<std::uint8_t, kHeaderBytes> getHeader(std::int64_t dataLength, int channelNum,
                                                            long sampleRate, long byteRate);
    // One filled input buffer, on the input queue's thread: appended to both
    // files, its level handed to the main thread.
    void processInputBuffer(const sys::AudioInputBuffer& buffer, const sys::AudioInput& queue);
    // Main thread: a level in dB becomes the delegate's updatePower.
    void setInputLevelMeterValue(float averagePowerDb);

private:
    QNRecorder() = default;
    void closeEncoder();
    void appendMp3(const unsigned char* bytes, int count);
    // Writes to the file unless a write of this recording failed already.
    void append(int fd, const void* data, std::size_t n);

    std::string path_;
    std::string url_;
    std::string mp3Path_;
    std::unique_ptr<sys::AudioInput> input_;
    int wavFd_ = -1;
    int mp3Fd_ = -1;
    std::int64_t rawLengh_ = 0;  // PCM bytes in the WAV file of this recording
    // Set on the input queue's thread, read on the main thread.
    std::atomic<bool> writeFailed_{false};
    lame_global_struct* lame_ = nullptr;
    std::optional<sys::TimePoint> startTime_;
    double lastLength_ = 0;
    std::weak_ptr<QNRecorderDelegate> delegate_;
};
