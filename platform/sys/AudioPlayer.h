#pragma once
// Headless audio player: it reads the file's header for the duration
// (WAV, or MP3 by its frame headers and a Xing/Info or VBRI header when
// present), plays nothing, and reports the end of the file on the main
// thread once the duration has passed on the process clock (virtual in tests).
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>
#include "platform/sys/MainLoop.h"

namespace sys {

struct AudioInfo {
    enum class Format { Wav, Mp3 };
    Format format = Format::Wav;
    int sampleRate = 0;
    int channels = 0;
    double duration = 0;  // seconds
    // WAV only: sample width and where the samples lie in the bytes (the
    // length is cut to what the file holds).
    int bitsPerSample = 0;
    std::size_t dataOffset = 0;
    std::size_t dataBytes = 0;
};

// The header facts of WAV or MP3 bytes; nullopt when they are neither (or
// too damaged to give a sample rate).
std::optional<AudioInfo> parseAudioInfo(const std::vector<std::uint8_t>& bytes);
// parseAudioInfo of a file's contents; nullopt when it cannot be read.
std::optional<AudioInfo> readAudioInfo(const std::string& path);

class AudioPlayer : public std::enable_shared_from_this<AudioPlayer> {
public:
    // Called on the main thread when the file has played to its end.
    using FinishHandler = std::function<void(bool successfully)>;

    // A player for the file at path; nullptr when it is missing or not audio.
    static std::shared_ptr<AudioPlayer> create(const std::string& path);
    ~AudioPlayer();

    void setFinishHandler(FinishHandler fn);
    // Start (or resume) playing; false when refused (already playing, or the
    // refusal hook below is set).
    bool play();
    // Stop without reporting an end; the next play starts from the beginning.
    void stop();
    // Stop without reporting an end, keeping the position for the next play.
    void pause();
    bool isPlaying() const;
    // Seconds from the beginning, and a move there (kept within the file).
    double currentTime() const;
    void setCurrentTime(double seconds);
    double duration() const { return info_.duration; }
    const AudioInfo& info() const { return info_; }
    const std::string& path() const { return path_; }

    // Test hooks standing in for failures of a real device: the next play()
    // is refused, or the next player that starts stops halfway without
    // reporting its end (a decoding error in the middle of the file).
    static void refuseNextPlayForTesting();
    static void stallNextPlayForTesting();

private:
    AudioPlayer(std::string path, AudioInfo info) : path_(std::move(path)), info_(info) {}
    void ended(std::uint64_t generation);

    std::string path_;
    AudioInfo info_;
    mutable std::mutex m_;
    FinishHandler onFinish_;
    bool playing_ = false;
    std::uint64_t generation_ = 0;  // bumps on every play/stop, so a stale end is ignored
    CallId endCall_ = 0;
    double offset_ = 0;        // position when the current play started (or when paused)
    SteadyPoint startedAt_{};  // clock reading at the current play's start
    double positionLocked() const;
    void scheduleEndLocked(std::uint64_t gen);
};

}  // namespace sys
