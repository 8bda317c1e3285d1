#include "speech/AACRecorder/Audio/AudioRecorder/AQRecorder/AQRecorder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <exception>
#include <vector>

#include "platform/sys/AudioSession.h"
#include "platform/sys/Log.h"
#include "speech/AACRecorder/Audio/AudioEncoder/AACPlusEncoder.h"

namespace {

const float kBufferDurationSeconds = 0.5f;
const int kAACBitRate = 27562;
// The output file is flushed once this much has been written since the last flush.
const std::int32_t kFlushThresholdBytes = 102400;
// Status of a platform audio call that refused without giving a code.
const std::int32_t kAudioStatusRefused = -1;

[[noreturn]] void raise(const char* operation, std::int32_t status = kAudioStatusRefused) {
    sys::logError("about to throw %s: %s", formatAudioStatus(status).c_str(), operation);
    throw AQRecorderError{operation, status};
}

}  // namespace

std::string formatAudioStatus(std::int32_t status) {
    const auto u = static_cast<std::uint32_t>(status);
    const char chars[4] = {char(u >> 24), char((u >> 16) & 0xff), char((u >> 8) & 0xff), char(u & 0xff)};
    bool printable = true;
    for (char c : chars) printable = printable && std::isprint(static_cast<unsigned char>(c));
    char text[20];
    if (printable)
        std::snprintf(text, sizeof text, "'%c%c%c%c'", chars[0], chars[1], chars[2], chars[3]);
    else if (status > -200000 && status < 200000)
        std::snprintf(text, sizeof text, "%d", status);
    else
        std::snprintf(text, sizeof text, "0x%x", u);
    return text;
}

AQRecorder::~AQRecorder() {
    // The queue goes first: its thread may still be inside the callback.
    queue.reset();
    CloseOutputFile();
}

bool AQRecorder::SetupAudioFormat(std::uint32_t formatID, int type) {
    recordFormat = AudioStreamBasicDescription{};
    recordFormat.mChannelsPerFrame = 1;
    recordFormat.mSampleRate = type == AQRecordType_AMR ? 8000.0 : 44100.0;
    enhancer = std::make_unique<MMSESpeechEnhancer>(static_cast<int>(recordFormat.mSampleRate));
    recordFormat.mFormatID = formatID;
    if (formatID == kAudioFormatLinearPCM) {
        recordFormat.mFormatFlags = kLinearPCMFormatFlagsSignedPacked;
        recordFormat.mBitsPerChannel = 16;
        recordFormat.mBytesPerPacket = recordFormat.mBytesPerFrame = 2 * recordFormat.mChannelsPerFrame;
        recordFormat.mFramesPerPacket = 1;
    }
    encoder.reset();
    // There is no encoder for the other types: refuse rather than write a
    // file the type's extension would misname.
    if (type != AQRecordType_AAC) return false;
    auto aac = std::make_unique<AACPlusEncoder>();
    const bool configured = aac->configure(static_cast<int>(recordFormat.mSampleRate),
                                           static_cast<int>(recordFormat.mChannelsPerFrame), kAACBitRate);
    encoder = std::move(aac);
    return configured;
}

int AQRecorder::ComputeBufferByteSize(const AudioStreamBasicDescription& format, float seconds) {
    const int frames = static_cast<int>(std::ceil(seconds * format.mSampleRate));
    if (format.mBytesPerFrame > 0) return frames * static_cast<int>(format.mBytesPerFrame);
    // Variable-size packets never occur with the linear PCM capture format,
    // and the input queue has no maximum packet size to ask for.
    if (format.mBytesPerPacket == 0) {
        sys::logError("Error: Write Buffer: %s (%s)", "couldn't get queue's maximum output packet size",
                      formatAudioStatus(kAudioStatusRefused).c_str());
        return 0;
    }
    int packets = format.mFramesPerPacket > 0 ? frames / static_cast<int>(format.mFramesPerPacket) : frames;
    if (packets == 0) packets = 1;
    return packets * static_cast<int>(format.mBytesPerPacket);
}

bool AQRecorder::BeginRecord(const std::string& path, int type) {
    if (running) {
        // The callback thread owns the enhancer, encoder and file until the
        // running recording is finished.
        sys::logError("Error: Begin Record: already recording");
        return false;
    }
    try {
        if (auto err = sys::AudioSession::shared().setActive(true))
            sys::logError("Error: Set Session Active Failed Error Code :%s", err->message.c_str());
        if (!SetupAudioFormat(kAudioFormatLinearPCM, type)) {
            sys::logError("Error: Setup Audio Format Error");
            return false;
        }
        // A queue left by a start that failed goes now.
        queue.reset();
        const int bufferBytes = ComputeBufferByteSize(recordFormat, kBufferDurationSeconds);
        sys::AudioInputFormat format;
        format.sampleRate = static_cast<int>(recordFormat.mSampleRate);
        format.channels = static_cast<int>(recordFormat.mChannelsPerFrame);
        queue = sys::AudioInput::open(format, static_cast<std::size_t>(bufferBytes),
                                      [this](const sys::AudioInputBuffer& b) { HandleInputBuffer(this, b); });
        if (!queue) raise("AudioQueueNewInput failed");
        // The format the queue actually delivers.
        recordFormat.mSampleRate = queue->format().sampleRate;
        recordFormat.mChannelsPerFrame = static_cast<std::uint32_t>(queue->format().channels);
        if (path != outputPath) outputPath = path;
        if (!OpenOutputFile()) {
            // Recording into nothing would end as a "too short" report; say
            // at the start that it cannot record.
            sys::logError("Error: Begin Record Open File Error");
            queue.reset();
            return false;
        }
        running = true;
        // A queue that does not start leaves `running` set: the front's next
        // record finishes this start (queue and file go then) instead of
        // beginning another.
        if (!queue->start()) raise("AudioQueueStart failed");
        return true;
    } catch (const AQRecorderError& e) {
        sys::logError("Error: Begin Record: %s (%s)", e.operation.c_str(), formatAudioStatus(e.status).c_str());
        return false;
    } catch (const std::exception&) {
        sys::logError("Error: Unknown Error Happened While Record");
        return false;
    }
}

void AQRecorder::HandleInputBuffer(AQRecorder* recorder, const sys::AudioInputBuffer& buffer) {
    struct Count {
        AQRecorder* r;
        ~Count() { ++r->buffersHandled; }
    } count{recorder};
    if (buffer.packetCount == 0) return;  // nothing captured; the queue goes on
    if (!recorder->enhancer) {
        sys::logError("get enhancer error");
        return;
    }
    const int n = static_cast<int>(buffer.byteSize / 2);
    if (n <= 0) return;
    std::vector<float> samples(n);
    for (int i = 0; i < n; ++i) {
        const auto s = static_cast<std::int16_t>(buffer.data[2 * i] | (buffer.data[2 * i + 1] << 8));
        samples[i] = static_cast<float>(s / 32767.0);
    }
    recorder->EncodeEnhanced(recorder->enhancer->apply(samples.data(), n));
}

void AQRecorder::EncodeEnhanced(const std::vector<float>& enhanced) {
    if (enhanced.empty() || !encoder) return;
    std::vector<std::uint8_t> pcm(enhanced.size() * 2);
    for (std::size_t i = 0; i < enhanced.size(); ++i) {
        const auto s = static_cast<std::int16_t>(enhanced[i] * 32767.0f);
        pcm[2 * i] = static_cast<std::uint8_t>(s & 0xff);
        pcm[2 * i + 1] = static_cast<std::uint8_t>((static_cast<std::uint16_t>(s) >> 8) & 0xff);
    }
    WriteEncodedData(encoder->encode(pcm.data(), static_cast<int>(pcm.size())));
}

void AQRecorder::DrainPipeline() {
    // The end of what was said is still inside the enhancer's frames and
    // the encoder's look-ahead; without this the file would stop short.
    if (enhancer) EncodeEnhanced(enhancer->flush());
    if (encoder) WriteEncodedData(encoder->flush());
}

bool AQRecorder::OpenOutputFile() {
    CloseOutputFile();
    unflushedBytes = 0;
    if (outputPath.empty()) return false;
    if (::unlink(outputPath.c_str()) != 0 && errno != ENOENT) return false;
    // A fresh file of our own: never follow a link planted at the path, and
    // fail rather than append to a file that reappeared after the unlink.
    const int fd = ::open(outputPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    outputFile = ::fdopen(fd, "ab+");
    if (!outputFile) ::close(fd);
    return outputFile != nullptr;
}

void AQRecorder::WriteEncodedData(const std::vector<std::uint8_t>& bytes) {
    if (!outputFile) return;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const std::size_t n = std::fwrite(bytes.data() + done, 1, bytes.size() - done, outputFile);
        if (n == 0) {
            sys::logError("Error: Unknown Error Happened While Write Data to File");
            break;
        }
        done += n;
        unflushedBytes += static_cast<std::int32_t>(n);
    }
    if (unflushedBytes > kFlushThresholdBytes) {
        std::fflush(outputFile);
        unflushedBytes = 0;
    }
}

void AQRecorder::CloseOutputFile() {
    if (outputFile) std::fclose(outputFile);
    outputFile = nullptr;
}

float AQRecorder::GetCurrentLevelDB() const {
    if (!running || !queue) return 0.0f;
    const std::vector<sys::AudioLevel> levels = queue->levels();
    return levels.empty() ? 0.0f : static_cast<float>(levels[0].averageDb);
}

bool AQRecorder::FinishRecord() {
    if (!running) return false;
    try {
        running = false;
        // Synchronous: no callback runs once it returns, so the file can close.
        queue->stop();
        queue.reset();
        DrainPipeline();
        CloseOutputFile();
        if (auto err = sys::AudioSession::shared().setActive(false, true))
            sys::logError("Error: Set Session Active Failed, Error Code :%s", err->message.c_str());
        return true;
    } catch (const AQRecorderError& e) {
        sys::logError("Error: Finish Record: %s (%s)", e.operation.c_str(), formatAudioStatus(e.status).c_str());
        return false;
    } catch (const std::exception&) {
        sys::logError("Error: Unknown Error Happened While Finish Record");
        return false;
    }
}
