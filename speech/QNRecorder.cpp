#include "speech/QNRecorder.h"

#include <fcntl.h>
#include <lame/lame.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "platform/sys/Files.h"
#include "platform/sys/Log.h"
#include "platform/sys/MainLoop.h"
#include "platform/sys/Sandbox.h"
#include "platform/sys/Url.h"
#include "scoring/PrivateFolder.h"

namespace {

// LAME asks for 1.25 × samples + 7200 bytes of room per call (and 7200 for
// the final flush); a buffer of 512 samples needs 7840. A smaller area makes
// the encoder refuse the buffer and its MP3 audio is lost.
constexpr std::size_t kMp3AreaBytes = 8192;

// Create (or empty) a file for writing; a symbolic link in its place is
// refused rather than followed. An answer's recording, in the folder its
// answer holds, is reached from that folder's descriptor, so it is written
// with no /proc mounted too. -1 when it cannot be opened.
int openForWriting(const std::string& path) {
    int fd = PrivateFolder::createFileToWrite(path, 0644);
    if (fd >= 0) return fd;
    const int error = errno;
    // A path below nowhere() is what an answer whose folder could not be
    // made holds: the device path would only mislead, so the folder is named.
    // One through the descriptor of the answer's folder is named by that
    // folder's path, which the learner can look for.
    if (const std::string meant = sys::fromNowhere(path); meant != path)
        sys::logWarn("recorder: cannot open %s: its folder %s could not be made", meant.c_str(),
                     sys::deletingLastPathComponent(meant).c_str());
    else
        sys::logWarn("recorder: cannot open %s: %s", PrivateFolder::named(path).c_str(), std::strerror(error));
    return fd;
}

// Write all of it unless the disk refuses; returns the bytes written. A
// missing file (fd -1) takes nothing.
std::size_t writeAll(int fd, const void* data, std::size_t n) {
    if (fd < 0) return 0;
    const auto* p = static_cast<const std::uint8_t*>(data);
    std::size_t done = 0;
    while (done < n) {
        ssize_t w = ::write(fd, p + done, n - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            sys::logWarn("recorder: write failed: %s", std::strerror(errno));
            break;
        }
        done += std::size_t(w);
    }
    return done;
}

void closeFile(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

void put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}

void put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(v >> (8 * i));
}

}  // namespace

std::shared_ptr<QNRecorder> QNRecorder::create() { return std::shared_ptr<QNRecorder>(new QNRecorder()); }

QNRecorder::~QNRecorder() {
    breakRecording();
    closeEncoder();
}

void QNRecorder::setPath(const std::string& path) {
    if (path == path_) return;
    path_ = path;
    url_ = path.empty() ? std::string() : sys::Url::fromFilePath(path).string();
}

std::array<std::uint8_t, QNRecorder::kHeaderBytes> QNRecorder::getHeader(std::int64_t dataLength, int channelNum,
                                                                          long sampleRate, long byteRate) {
    std::array<std::uint8_t, kHeaderBytes> h{};
    const auto data = static_cast<std::uint32_t>(dataLength);
    std::memcpy(&h[0], "RIFF", 4);
    put32(&h[4], data + 36);
    std::memcpy(&h[8], "WAVE", 4);
    std::memcpy(&h[12], "fmt ", 4);
    put32(&h[16], 16);
    put16(&h[20], 1);  // PCM
    put16(&h[22], std::uint16_t(channelNum));
    put32(&h[24], std::uint32_t(sampleRate));
    put32(&h[28], std::uint32_t(byteRate));
    put16(&h[32], std::uint16_t(channelNum * 2));
    put16(&h[34], 16);
    std::memcpy(&h[36], "data", 4);
    put32(&h[40], data);
    return h;
}

void QNRecorder::closeEncoder() {
    if (lame_) lame_close(lame_);
    lame_ = nullptr;
}

void QNRecorder::record() {
    if (path_.empty()) return;
    // The running recording ends before anything is reset: its queue thread
    // still writes the files and uses the encoder until the queue stops.
    if (input_) stop();
    rawLengh_ = 0;
    writeFailed_ = false;
    closeEncoder();
    startTime_ = sys::Clock::now();

    lame_ = lame_init();
    if (lame_) {
        lame_set_in_samplerate(lame_, kSampleRate);
        lame_set_num_channels(lame_, kChannels);
        lame_set_VBR(lame_, vbr_default);
        if (lame_init_params(lame_) < 0) {
            sys::logWarn("recorder: MP3 encoder set-up refused");
            closeEncoder();
        }
    }

    // The queue is stopped before this recorder goes away, so its thread
    // may use the recorder plainly.
    input_ = sys::AudioInput::open({kSampleRate, kChannels}, kBufferBytes,
                                   [this](const sys::AudioInputBuffer& buffer) { processInputBuffer(buffer, *input_); });
    if (!input_) {
        sys::log("AudioQueueNewInput error");
        return;
    }

    std::filesystem::path mp3(path_);
    mp3.replace_extension("mp3");
    mp3Path_ = mp3.string();
    mp3Fd_ = openForWriting(mp3Path_);
    wavFd_ = openForWriting(path_);
    if (mp3Fd_ < 0 || wavFd_ < 0) writeFailed_ = true;
    const std::array<std::uint8_t, kHeaderBytes> placeholder{};
    append(wavFd_, placeholder.data(), placeholder.size());

    if (!input_->start()) sys::logWarn("recorder: the microphone did not start");
}

void QNRecorder::append(int fd, const void* data, std::size_t n) {
    // After the first failure (a full disk) the rest is not tried: every
    // buffer would fail again.
    if (writeFailed_ || fd < 0) return;
    if (writeAll(fd, data, n) != n) writeFailed_ = true;
}

void QNRecorder::processInputBuffer(const sys::AudioInputBuffer& buffer, const sys::AudioInput& queue) {
    append(wavFd_, buffer.data, buffer.byteSize);
    if (!writeFailed_) rawLengh_ += std::int64_t(buffer.byteSize);

    if (lame_) {
        short pcm[kBufferBytes / 2];
        const int samples = int(std::min(buffer.byteSize, kBufferBytes) / 2);
        std::memcpy(pcm, buffer.data, std::size_t(samples) * 2);
        unsigned char out[kMp3AreaBytes];
        int n = lame_encode_buffer(lame_, pcm, nullptr, samples, out, int(sizeof out));
        if (n > 0) appendMp3(out, n);
    }

    const auto levels = queue.levels();
    const float db = levels.empty() ? float(sys::kSilenceDb) : float(levels[0].averageDb);
    std::weak_ptr<QNRecorder> weakSelf = weak_from_this();
    sys::post([weakSelf, db] {
        if (auto self = weakSelf.lock()) self->setInputLevelMeterValue(db);
    });
}

void QNRecorder::appendMp3(const unsigned char* bytes, int count) {
    if (count > 0) append(mp3Fd_, bytes, std::size_t(count));
}

void QNRecorder::setInputLevelMeterValue(float averagePowerDb) {
    if (!(averagePowerDb > kQuietLevelDb)) return;
    const double power = 1.0 - std::fabs(averagePowerDb / 100.0f);
    if (auto d = delegate()) d->updatePower(power);
}

void QNRecorder::breakRecording() {
    if (!input_) return;
    input_->stop();  // synchronous: no buffer is written after this
    input_.reset();

    if (wavFd_ >= 0) {
        off_t end = ::lseek(wavFd_, 0, SEEK_CUR);
        if (end >= 0 && ::ftruncate(wavFd_, end) != 0)
            sys::logWarn("recorder: cannot truncate %s", PrivateFolder::named(path_).c_str());
        auto header = getHeader(rawLengh_, kChannels, kSampleRate, kBytesPerSecond);
        if (::pwrite(wavFd_, header.data(), header.size(), 0) != ssize_t(header.size())) {
            sys::logWarn("recorder: cannot write the header of %s", PrivateFolder::named(path_).c_str());
            writeFailed_ = true;
        }
        if (::close(wavFd_) != 0) writeFailed_ = true;  // a disk that fills up may say so only now
        wavFd_ = -1;
    }
    // The encoder still holds the last fraction of a second; without it the
    // server would score a clipped answer.
    if (lame_ && mp3Fd_ >= 0) {
        unsigned char out[kMp3AreaBytes];
        appendMp3(out, lame_encode_flush(lame_, out, int(sizeof out)));
    }
    closeFile(mp3Fd_);
}

void QNRecorder::stop() {
    breakRecording();
    if (startTime_) lastLength_ = sys::toSeconds(sys::Clock::now() - *startTime_);
}
