/*
 * Delivers PCM buffers from a replaceable source at the pace of a real recording. open chooses the
 * source and fills a State; start runs State::run on a thread that waits for each buffer's due
 * time, reads it, measures it and calls back, until a stop or a short read. The thread shares
 * ownership of State, so it can finish even after the AudioInput is gone. State::m guards the
 * levels, the clock and the current stop flag, gMicMutex the installed microphone.
 */
#include "platform/sys/AudioInput.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "platform/sys/AudioPlayer.h"
#include "platform/sys/AudioSession.h"
#include "platform/sys/Clock.h"
#include "platform/sys/Files.h"
#include "platform/sys/Log.h"
#include "platform/sys/MainLoop.h"
#include "platform/sys/TestReset.h"

namespace sys {

namespace {

std::mutex gMicMutex;
// Never freed, so it remains valid for code still running at exit. An empty microphone makes open
// use silence.
auto& gMicrophone = *new Microphone();
std::atomic<bool> gFailOpen{false};
std::atomic<bool> gFailStart{false};

// The value itself does not matter; its initializer registers the reset while the program's
// statics are set up.
const bool gResetRegistered = [] {
    registerResetForTesting("AudioInput", [] {
        AudioInput::setMicrophone(nullptr);
        gFailOpen = false;
        gFailStart = false;
    });
    return true;
}();

// 32767 gives 0 dB and a tenth of it -20 dB. Zero is handled apart because its logarithm is minus
// infinity. A peak of 32768, from the lowest sample, comes out a trace above 0.
double toDb(double amplitude) {
    if (amplitude <= 0) return kSilenceDb;
    return std::max(kSilenceDb, 20.0 * std::log10(amplitude / 32767.0));
}

}  // namespace

// Fills every request completely, so it never ends the recording.
AudioSource silenceSource() {
    return [](std::uint8_t* dst, std::size_t n) {
        std::memset(dst, 0, n);
        return n;
    };
}

AudioSource pcmSource(std::vector<std::uint8_t> bytes) {
    auto data = std::make_shared<std::vector<std::uint8_t>>(std::move(bytes));
    // The position is shared because a std::function can be copied, and copies must go on from the
    // same place. Ten bytes read four at a time give 4, 4, 2; the short read tells run that the
    // source has ended.
    auto pos = std::make_shared<std::size_t>(0);
    return [data, pos](std::uint8_t* dst, std::size_t n) {
        std::size_t take = std::min(n, data->size() - *pos);
        if (take > 0) std::memcpy(dst, data->data() + *pos, take);
        *pos += take;
        return take;
    };
}

// Nothing is converted: the file must match the format exactly. The empty source returned
// otherwise makes open fail.
AudioSource wavFileSource(const std::string& path, const AudioInputFormat& format) {
    auto text = readFile(path);
    if (!text) {
        logWarn("audio input: cannot read %s", path.c_str());
        return {};
    }
    std::vector<std::uint8_t> bytes(text->begin(), text->end());
    auto info = parseAudioInfo(bytes);
    if (!info || info->format != AudioInfo::Format::Wav || info->bitsPerSample != 16 ||
        info->sampleRate != format.sampleRate || info->channels != format.channels) {
        logWarn("audio input: %s is not 16-bit PCM at %d Hz, %d channel(s)", path.c_str(), format.sampleRate,
                format.channels);
        return {};
    }
    auto first = bytes.begin() + static_cast<std::ptrdiff_t>(info->dataOffset);
    return pcmSource(std::vector<std::uint8_t>(first, first + static_cast<std::ptrdiff_t>(info->dataBytes)));
}

Microphone microphoneFromWav(const std::string& path) {
    // The file is read at each open, not here, so each recording starts at its beginning.
    return [path](const AudioInputFormat& format) { return wavFileSource(path, format); };
}

Microphone microphoneFromSamples(std::vector<std::int16_t> samples) {
    std::vector<std::uint8_t> bytes(samples.size() * 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // Bytes go out low first, as in WAV: -2 is 0xFFFE and becomes FE FF.
        auto v = static_cast<std::uint16_t>(samples[i]);
        bytes[2 * i] = std::uint8_t(v & 0xFF);
        bytes[2 * i + 1] = std::uint8_t(v >> 8);
    }
    return [bytes = std::move(bytes)](const AudioInputFormat&) { return pcmSource(bytes); };
}

std::vector<AudioLevel> measureLevels(const std::uint8_t* pcm, std::size_t bytes, int channels) {
    channels = std::max(channels, 1);
    std::vector<double> sumSquares(channels, 0.0), peak(channels, 0.0);
    // Samples of the channels are interleaved. An incomplete last frame is ignored: 10 bytes of
    // stereo make 2 frames.
    const std::size_t frames = bytes / (2 * std::size_t(channels));
    for (std::size_t f = 0; f < frames; ++f) {
        for (int c = 0; c < channels; ++c) {
            const std::uint8_t* p = pcm + 2 * (f * channels + c);
            // Joined as unsigned first, then read as signed: 00 80 becomes -32768.
            double v = std::int16_t(std::uint16_t(p[0] | (p[1] << 8)));
            sumSquares[c] += v * v;
            peak[c] = std::max(peak[c], std::abs(v));
        }
    }
    std::vector<AudioLevel> out(channels, AudioLevel{kSilenceDb, kSilenceDb});
    if (frames == 0) return out;
    for (int c = 0; c < channels; ++c)
        out[c] = AudioLevel{toDb(std::sqrt(sumSquares[c] / double(frames))), toDb(peak[c])};
    return out;
}

struct AudioInput::State {
    AudioInputFormat format;
    std::size_t bufferBytes = 0;
    Callback callback;
    AudioSource source;

    mutable std::mutex m;
    std::condition_variable cv;
    std::atomic<bool> running{false};
    std::atomic<bool> ended{false};
    std::atomic<std::uint64_t> delivered{0};
    std::vector<AudioLevel> levels;           // under m
    std::shared_ptr<Clock> clock;             // under m: the clock the running queue paces on
    std::shared_ptr<std::atomic<bool>> stop;  // under m: the running thread's stop flag
    std::uint64_t framesBefore = 0;           // queue thread only

    std::shared_ptr<Clock> pacingClock() {
        std::lock_guard lk(m);
        return clock;
    }

    // Sleep on clock c until due, a stop, or the clock's retirement (after
    // which the queue paces on whatever clock the process has then).
    void sleepUntil(const std::shared_ptr<Clock>& c, SteadyPoint due, const std::atomic<bool>& stopped) {
        if (!c->isVirtual()) {
            std::unique_lock lk(m);
            // stop sets the flag under m, so it cannot slip in between this check and the wait and
            // go unnoticed.
            cv.wait_until(lk, due, [&stopped] { return stopped.load(); });
            return;
        }
        auto& vc = static_cast<VirtualClock&>(*c);
        {
            MainLoop::Sleeping asleep(due);
            if (vc.sleepUntil(due, [&stopped] { return stopped.load(); }) || stopped) return;
        }
        auto now = Clock::current();
        std::lock_guard lk(m);
        if (now == c) std::this_thread::yield();  // retired but still installed: not for long
        clock = now;
    }

    void wake() {
        std::shared_ptr<Clock> c;
        {
            std::lock_guard lk(m);
            // Copied under the lock and used outside it, so that woken threads can take m.
            c = clock;
        }
        cv.notify_all();
        if (c && c->isVirtual()) static_cast<VirtualClock&>(*c).wakeSleepers();
    }

    void run(SteadyPoint start, const std::atomic<bool>& stopped) {
        std::vector<std::uint8_t> buffer(bufferBytes);
        const auto perSecond = static_cast<std::uint64_t>(format.bytesPerSecond());
        // Computed from the total byte count each time, so rounding does not add up. At 88200
        // bytes per second, 4410 bytes are 50 ms.
        auto audioTime = [perSecond](std::uint64_t bytes) {
            return Duration(std::int64_t(bytes * 1'000'000'000ull / perSecond));
        };
        std::shared_ptr<Clock> paced = pacingClock();
        std::uint64_t bytesDone = 0;
        for (;;) {
            if (stopped) return;
            auto c = pacingClock();
            if (c != paced) {  // another clock: go on from its now
                // Places the start so that the audio already delivered ends at the new clock's
                // now. After three buffers of 50 ms it is now - 150 ms, and the next one is due in
                // 50 ms, with no gap or burst.
                start = c->steadyNow() - audioTime(bytesDone);
                paced = c;
            }
            // A buffer is due when its last byte would have been recorded, not its first. A late
            // thread delivers the overdue buffers back to back until it has caught up.
            const SteadyPoint due = start + audioTime(bytesDone + bufferBytes);
            if (c->steadyNow() < due) {
                sleepUntil(c, due, stopped);
                // Goes back to the top after any wake-up, to look at the stop flag and the clock
                // again before reading.
                continue;
            }
            std::size_t got = std::min(source(buffer.data(), bufferBytes), bufferBytes);
            if (got > 0) {
                auto lv = measureLevels(buffer.data(), got, format.channels);
                {
                    std::lock_guard lk(m);
                    levels = std::move(lv);
                }
                AudioInputBuffer b;
                // The same memory is refilled for the next buffer, so a callback must copy what it
                // wants to keep.
                b.data = buffer.data();
                b.byteSize = got;
                b.packetCount = got / std::size_t(format.bytesPerFrame());
                // Frames are counted across stop and start, so the sample time carries on after a
                // restart.
                b.sampleTime = double(framesBefore);
                framesBefore += b.packetCount;
                // Called without holding m, so the callback may call levels, which already
                // describe this buffer, or stop.
                callback(b);
                ++delivered;
            }
            bytesDone += bufferBytes;
            // The partial buffer has been delivered by now. ended stays set, and start refuses
            // from then on.
            if (got < bufferBytes) {
                ended = true;
                running = false;
                return;
            }
        }
    }
};

std::unique_ptr<AudioInput> AudioInput::open(const AudioInputFormat& format, std::size_t bufferBytes,
                                             Callback callback) {
    // exchange also clears the flag, so just one open fails.
    if (gFailOpen.exchange(false)) return nullptr;
    if (format.sampleRate <= 0 || format.channels <= 0) return nullptr;
    // Rounded down to whole frames: with 2-byte frames, 1023 becomes 1022 and 1 becomes 0, which
    // is refused.
    bufferBytes -= bufferBytes % std::size_t(format.bytesPerFrame());
    if (bufferBytes == 0) return nullptr;
    Microphone mic;
    {
        std::lock_guard lk(gMicMutex);
        mic = gMicrophone;
    }
    AudioSource source = mic ? mic(format) : silenceSource();
    if (!source) return nullptr;
    // Without the user's permission the microphone records silence.
    if (AudioSession::shared().recordPermission() == RecordPermission::Denied) source = silenceSource();
    auto s = std::make_shared<State>();
    s->format = format;
    s->bufferBytes = bufferBytes;
    s->callback = std::move(callback);
    s->source = std::move(source);
    s->levels.assign(format.channels, AudioLevel{kSilenceDb, kSilenceDb});
    return std::unique_ptr<AudioInput>(new AudioInput(std::move(s)));
}

AudioInput::~AudioInput() { stop(); }

bool AudioInput::start() {
    if (gFailStart.exchange(false)) return false;
    if (s_->running || s_->ended) return false;
    // Assigning to a std::thread that is still joinable would terminate the program.
    if (thread_.joinable()) thread_.join();
    // Each run has its own flag. A thread detached by a stop from its callback keeps seeing its
    // flag set, even if the input is started again.
    auto stopped = std::make_shared<std::atomic<bool>>(false);
    SteadyPoint start;
    {
        std::lock_guard lk(s_->m);
        s_->stop = stopped;
        s_->clock = Clock::current();
        // Taken here so that the time the thread needs to come up does not delay the first buffer.
        start = s_->clock->steadyNow();
    }
    s_->running = true;
    // Background work in flight for a pump on the virtual clock, from now
    // on (a pump must not skip time before the thread is up): while a
    // buffer is due the pump waits for it; asleep until the next one, the
    // thread does not hold the pump up.
    auto busy = std::make_shared<MainLoop::Pending>();
    thread_ = std::thread([s = s_, stopped, start, busy] { s->run(start, *stopped); });
    return true;
}

void AudioInput::stop() {
    {
        std::lock_guard lk(s_->m);
        if (s_->stop) *s_->stop = true;
    }
    s_->running = false;
    s_->wake();
    if (!thread_.joinable()) return;
    // A thread cannot join itself.
    if (thread_.get_id() == std::this_thread::get_id()) {
        // Stopped from its own callback: the thread ends once that returns.
        thread_.detach();
        return;
    }
    thread_.join();
}

bool AudioInput::isRunning() const { return s_->running; }
bool AudioInput::ended() const { return s_->ended; }
std::uint64_t AudioInput::buffersDelivered() const { return s_->delivered; }

// Silence until the first buffer; after a stop the last measured values remain.
std::vector<AudioLevel> AudioInput::levels() const {
    std::lock_guard lk(s_->m);
    return s_->levels;
}

const AudioInputFormat& AudioInput::format() const { return s_->format; }
std::size_t AudioInput::bufferBytes() const { return s_->bufferBytes; }

// Takes effect at the next open; inputs already open keep their source.
void AudioInput::setMicrophone(Microphone microphone) {
    std::lock_guard lk(gMicMutex);
    gMicrophone = std::move(microphone);
}

void AudioInput::failNextOpenForTesting() { gFailOpen = true; }
void AudioInput::failNextStartForTesting() { gFailStart = true; }

}  // namespace sys
