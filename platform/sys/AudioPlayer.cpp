/*
 * Works out how long a WAV or MP3 file lasts from its bytes, then acts out playing it with a timer
 * instead of sound. create() parses the file; play() notes the clock and posts a main-loop call
 * for when the remaining time is up, and ended() then rewinds the player and calls the finish
 * handler. The position is not ticked along but computed from offset_ and the clock reading. m_
 * guards the playing state, and each start, seek, pause or stop raises generation_, so a posted
 * call carrying an older number does nothing.
 */
#include "platform/sys/AudioPlayer.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/sys/Clock.h"
#include "platform/sys/Files.h"

namespace sys {
namespace {

// One-shot flags shared by all players: exchange(false) reads and clears in one step, so a single
// play() call takes each.
std::atomic<bool> refuseNext{false};
std::atomic<bool> stallNext{false};

std::uint32_t le32(const std::uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24);
}
std::uint16_t le16(const std::uint8_t* p) { return std::uint16_t(p[0] | (p[1] << 8)); }
std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

// Walks the RIFF chunks from byte 12 and returns at the first data chunk. The fmt chunk has to
// come before it: without one the rates are still 0 and the bytes are rejected.
std::optional<AudioInfo> parseWav(const std::vector<std::uint8_t>& b) {
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0)
        return std::nullopt;
    AudioInfo info;
    std::uint32_t byteRate = 0;
    size_t pos = 12;
    while (pos + 8 <= b.size()) {
        const std::uint8_t* c = b.data() + pos;
        std::uint32_t size = le32(c + 4);
        size_t body = pos + 8;
        if (std::memcmp(c, "fmt ", 4) == 0 && body + 16 <= b.size()) {
            info.channels = le16(b.data() + body + 2);
            info.sampleRate = int(le32(b.data() + body + 4));
            byteRate = le32(b.data() + body + 8);
            info.bitsPerSample = le16(b.data() + body + 14);
        } else if (std::memcmp(c, "data", 4) == 0) {
            if (info.sampleRate <= 0 || byteRate == 0) return std::nullopt;
            // A header that claims more than the file holds (a recording cut
            // short) plays what is there.
            size_t avail = b.size() - body;
            info.dataOffset = body;
            info.dataBytes = std::min<size_t>(size, avail);
            // The byte rate covers all channels: 64000 bytes at 32000 a second (16-bit mono at 16
            // kHz) last 2 s.
            info.duration = double(info.dataBytes) / byteRate;
            return info;
        }
        // Chunks are padded to an even length that size leaves out: a 5-byte chunk moves pos on by
        // 8 + 6.
        pos = body + size + (size & 1);
    }
    return std::nullopt;
}

struct Mp3Frame {
    int version;  // 1, 2 or 25 (2.5)
    int layer;    // 1..3
    int sampleRate;
    int channels;
    size_t length;
    int samples;
};

// Decodes the four header bytes at p; the caller must have checked that they exist. nullopt means
// no sync bits, a reserved version, layer or sample rate, or a bitrate index (0 or 15) that gives
// no frame length.
std::optional<Mp3Frame> mp3Header(const std::uint8_t* p) {
    if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) return std::nullopt;
    int v = (p[1] >> 3) & 3, l = (p[1] >> 1) & 3;
    int bi = p[2] >> 4, si = (p[2] >> 2) & 3, pad = (p[2] >> 1) & 1;
    if (v == 1 || l == 0 || bi == 0 || bi == 15 || si == 3) return std::nullopt;
    static const int rates[3] = {44100, 48000, 32000};
    static const int br[2][3][15] = {
        {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
         {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
         {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
        {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};
    Mp3Frame f;
    f.version = v == 3 ? 1 : v == 2 ? 2 : 25;
    // The layer bits count backwards: 3 is layer 1 and 1 is layer 3.
    f.layer = 4 - l;
    f.sampleRate = rates[si] / (f.version == 1 ? 1 : f.version == 2 ? 2 : 4);
    f.channels = ((p[3] >> 6) == 3) ? 1 : 2;
    int kbps = br[f.version == 1 ? 0 : 1][f.layer - 1][bi];
    if (f.layer == 1) {
        f.samples = 384;
        f.length = size_t((12 * kbps * 1000 / f.sampleRate + pad) * 4);
    } else {
        f.samples = (f.layer == 3 && f.version != 1) ? 576 : 1152;
        // Whole frame in bytes, header included, rounded down before padding: version 1, layer 3
        // at 128 kbps and 44100 Hz gives 144 * 128000 / 44100 = 417, or 418 with the padding byte.
        f.length = size_t(f.samples / 8 * kbps * 1000 / f.sampleRate + pad);
    }
    if (f.length < 4) return std::nullopt;
    return f;
}

std::optional<AudioInfo> parseMp3(const std::vector<std::uint8_t>& b) {
    size_t pos = 0;
    if (b.size() >= 10 && std::memcmp(b.data(), "ID3", 3) == 0) {
        // The tag size holds 7 bits per byte: 0, 0, 2, 1 means 2 * 128 + 1 = 257, so the search
        // begins at 267, or at 277 when the footer flag is set.
        size_t tag = (size_t(b[6] & 0x7F) << 21) | (size_t(b[7] & 0x7F) << 14) | (size_t(b[8] & 0x7F) << 7) |
                     size_t(b[9] & 0x7F);
        pos = 10 + tag + ((b[5] & 0x10) ? 10 : 0);
    }
    // First frame: one whose successor also carries a frame header, so a
    // stray 0xFF in tag padding is not taken for audio.
    std::optional<Mp3Frame> first;
    for (; pos + 4 <= b.size(); ++pos) {
        first = mp3Header(b.data() + pos);
        if (!first) continue;
        size_t nxt = pos + first->length;
        // A frame whose successor would lie past the end cannot be checked this way and is
        // accepted.
        if (nxt + 4 > b.size() || mp3Header(b.data() + nxt)) break;
        first.reset();
    }
    if (!first) return std::nullopt;
    AudioInfo info;
    info.format = AudioInfo::Format::Mp3;
    info.sampleRate = first->sampleRate;
    info.channels = first->channels;
    const std::uint8_t* f = b.data() + pos;
    size_t avail = b.size() - pos;
    // Xing/Info sits after the side information; VBRI 32 bytes after the header.
    size_t side = first->version == 1 ? (first->channels == 1 ? 17 : 32) : (first->channels == 1 ? 9 : 17);
    size_t x = 4 + side;
    // The frame count is present only when bit 0 of the flags is set. 1000 frames of 1152 samples
    // at 44100 Hz give about 26.1 s.
    if (first->layer == 3 && x + 12 <= avail &&
        (std::memcmp(f + x, "Xing", 4) == 0 || std::memcmp(f + x, "Info", 4) == 0) && (be32(f + x + 4) & 1)) {
        info.duration = double(be32(f + x + 8)) * first->samples / first->sampleRate;
        return info;
    }
    if (36 + 18 <= avail && std::memcmp(f + 36, "VBRI", 4) == 0) {
        info.duration = double(be32(f + 36 + 14)) * first->samples / first->sampleRate;
        return info;
    }
    // No summary header: walk the frames.
    double total = 0;
    while (pos + 4 <= b.size()) {
        auto fr = mp3Header(b.data() + pos);
        // Stops at the first bytes that are no frame, such as a trailing tag, and leaves out a
        // last frame cut short by the end of the data.
        if (!fr || pos + fr->length > b.size()) break;
        total += double(fr->samples) / fr->sampleRate;
        pos += fr->length;
    }
    info.duration = total;
    return info;
}

}  // namespace

std::optional<AudioInfo> parseAudioInfo(const std::vector<std::uint8_t>& bytes) {
    // WAV goes first because its signature is strict, while the MP3 search takes a plausible frame
    // header at any offset.
    if (auto w = parseWav(bytes)) return w;
    return parseMp3(bytes);
}

std::optional<AudioInfo> readAudioInfo(const std::string& path) {
    auto text = readFile(path);
    if (!text) return std::nullopt;
    return parseAudioInfo(std::vector<std::uint8_t>(text->begin(), text->end()));
}

std::shared_ptr<AudioPlayer> AudioPlayer::create(const std::string& path) {
    auto info = readAudioInfo(path);
    if (!info) return nullptr;
    // The constructor is private, so make_shared cannot reach it; a shared_ptr must own the player
    // for weak_from_this() to work.
    return std::shared_ptr<AudioPlayer>(new AudioPlayer(path, *info));
}

AudioPlayer::~AudioPlayer() {
    if (endCall_) MainLoop::shared().cancelCall(endCall_);
}

void AudioPlayer::setFinishHandler(FinishHandler fn) {
    std::lock_guard lk(m_);
    onFinish_ = std::move(fn);
}

void AudioPlayer::refuseNextPlayForTesting() { refuseNext = true; }
void AudioPlayer::stallNextPlayForTesting() { stallNext = true; }

bool AudioPlayer::play() {
    if (refuseNext.exchange(false)) return false;
    std::lock_guard lk(m_);
    if (playing_) return false;
    playing_ = true;
    std::uint64_t gen = ++generation_;
    std::weak_ptr<AudioPlayer> weak = weak_from_this();
    // This branch only clears playing_, so the finish handler is not called; the generation check
    // keeps it from stopping a later play.
    if (stallNext.exchange(false)) {
        // Stops halfway and says nothing.
        endCall_ = MainLoop::shared().postAfter(seconds(info_.duration / 2), [weak, gen] {
            if (auto self = weak.lock()) {
                std::lock_guard lk(self->m_);
                if (self->generation_ == gen) self->playing_ = false;
            }
        });
        return true;
    }
    startedAt_ = Clock::steady();
    scheduleEndLocked(gen);
    return true;
}

void AudioPlayer::scheduleEndLocked(std::uint64_t gen) {
    std::weak_ptr<AudioPlayer> weak = weak_from_this();
    // Needs m_ held. The call holds a weak pointer, so a pending end does not keep a dropped
    // player alive.
    endCall_ = MainLoop::shared().postAfter(seconds(std::max(0.0, info_.duration - offset_)), [weak, gen] {
        if (auto self = weak.lock()) self->ended(gen);
    });
}

double AudioPlayer::positionLocked() const {
    if (!playing_) return offset_;
    // Started at 2 s and running for 3 s reads 5 s; the cap covers an end call that runs late.
    return std::min(info_.duration, offset_ + toSeconds(Clock::steady() - startedAt_));
}

double AudioPlayer::currentTime() const {
    std::lock_guard lk(m_);
    return positionLocked();
}

void AudioPlayer::setCurrentTime(double at) {
    std::lock_guard lk(m_);
    offset_ = std::clamp(at, 0.0, info_.duration);
    if (!playing_) return;
    if (endCall_) MainLoop::shared().cancelCall(endCall_);
    startedAt_ = Clock::steady();
    // The old end time no longer fits: after a move to 7 s in a 10 s file the end is due in 3 s.
    // When not playing, only offset_ moves and the next play() starts there.
    scheduleEndLocked(++generation_);
}

void AudioPlayer::pause() {
    std::lock_guard lk(m_);
    // Must come before playing_ is cleared, since positionLocked() would then return the old
    // offset_.
    offset_ = positionLocked();
    ++generation_;
    playing_ = false;
    if (endCall_) MainLoop::shared().cancelCall(endCall_);
    endCall_ = 0;
}

void AudioPlayer::ended(std::uint64_t generation) {
    FinishHandler fn;
    {
        std::lock_guard lk(m_);
        // Cancelling can come too late for a call that is already waiting for m_; the generation
        // check stops that one.
        if (generation != generation_ || !playing_) return;
        playing_ = false;
        endCall_ = 0;
        offset_ = 0;
        fn = onFinish_;
    }
    // Called without m_, so the handler may use this player, for instance to play() again.
    if (fn) fn(true);
}

void AudioPlayer::stop() {
    std::lock_guard lk(m_);
    ++generation_;
    playing_ = false;
    offset_ = 0;
    if (endCall_) MainLoop::shared().cancelCall(endCall_);
    endCall_ = 0;
}

bool AudioPlayer::isPlaying() const {
    std::lock_guard lk(m_);
    return playing_;
}

}  // namespace sys
