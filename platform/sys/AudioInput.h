#pragma once
// The microphone: an input queue that hands filled buffers of 16-bit
// little-endian PCM to a callback on its own thread, paced on the process
// clock (one buffer each time its length of audio has passed; on a virtual
// clock a test advances time and the buffers due by then arrive). What the
// "microphone" hears is a source the process installs: endless silence
// unless a test or tool feeds a WAV file or frames of its own; silence
// whatever it feeds while the audio session's record permission is denied.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace sys {

// Capture format: signed 16-bit little-endian samples, interleaved.
struct AudioInputFormat {
    int sampleRate = 16000;
    int channels = 1;

    int bytesPerFrame() const { return 2 * channels; }
    int bytesPerSecond() const { return sampleRate * bytesPerFrame(); }
};

// Fills up to maxBytes of PCM at dst and returns how many it wrote; fewer
// than asked means the sound has ended (that part buffer is the last one).
using AudioSource = std::function<std::size_t(std::uint8_t* dst, std::size_t maxBytes)>;
// Makes the source for one input queue of the given format; an empty
// function means the device cannot record in that format.
using Microphone = std::function<AudioSource(const AudioInputFormat&)>;

// Endless silence.
AudioSource silenceSource();
// The given PCM bytes, then the end.
AudioSource pcmSource(std::vector<std::uint8_t> bytes);
// The samples of a 16-bit PCM WAV file; empty (and logged) when the file is
// missing, not such a WAV, or not in the given format.
AudioSource wavFileSource(const std::string& path, const AudioInputFormat& format);
// A microphone that plays the WAV file from its start for every queue.
Microphone microphoneFromWav(const std::string& path);
// A microphone that plays these samples (interleaved) for every queue.
Microphone microphoneFromSamples(std::vector<std::int16_t> samples);

// One channel's level over the last buffer, in dB of full scale (0 dB is
// full scale; silence reads kSilenceDb).
struct AudioLevel {
    double averageDb = 0;  // from the RMS of the samples
    double peakDb = 0;
};
inline constexpr double kSilenceDb = -160.0;
// Levels per channel of interleaved samples.
std::vector<AudioLevel> measureLevels(const std::uint8_t* pcm, std::size_t bytes, int channels);

struct AudioInputBuffer {
    const std::uint8_t* data = nullptr;
    std::size_t byteSize = 0;     // may be short on the last buffer
    std::size_t packetCount = 0;  // frames in it
    double sampleTime = 0;        // frames delivered before this buffer
};

class AudioInput {
public:
    // Runs on the queue's own thread, one buffer at a time. It must not wait
    // for the main thread (stop() on the main thread waits for it).
    using Callback = std::function<void(const AudioInputBuffer&)>;

    // An input queue of buffers of bufferBytes (rounded down to whole
    // frames) from the installed microphone; nullptr when there is no
    // microphone for the format, the sizes are not positive, or a test
    // made the next open fail.
    static std::unique_ptr<AudioInput> open(const AudioInputFormat& format, std::size_t bufferBytes,
                                            Callback callback);
    ~AudioInput();  // stops
    AudioInput(const AudioInput&) = delete;
    AudioInput& operator=(const AudioInput&) = delete;

    // Start delivering buffers, the first one buffer-length from now; false
    // when already running or a test made the next start fail.
    bool start();
    // Stop at once and wait until no callback runs any more (from the
    // queue's own thread it stops without waiting). No buffer is delivered
    // after it returns.
    void stop();
    bool isRunning() const;
    // The source has ended: its last buffer was delivered.
    bool ended() const;
    // Number of buffers delivered so far.
    std::uint64_t buffersDelivered() const;
    // Levels of the last buffer delivered, one per channel (kSilenceDb
    // before the first).
    std::vector<AudioLevel> levels() const;

    const AudioInputFormat& format() const;
    std::size_t bufferBytes() const;

    // Install what the microphone hears (nullptr: endless silence again).
    static void setMicrophone(Microphone microphone);
    // Test hooks for a device that refuses: the next open() returns nullptr,
    // the next start() returns false.
    static void failNextOpenForTesting();
    static void failNextStartForTesting();

    struct State;

private:
    explicit AudioInput(std::shared_ptr<State> state) : s_(std::move(state)) {}
    std::shared_ptr<State> s_;
    std::thread thread_;
};

}  // namespace sys
