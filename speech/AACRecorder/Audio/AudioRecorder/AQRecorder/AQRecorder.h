#pragma once
// The community recorder's engine: 16-bit mono capture at 44.1 kHz in
// half-second buffers; on the input queue's own thread every buffer goes
// through the speech enhancer and the HE-AAC encoder and the ADTS frames are
// appended to the output file; at the finish what the enhancer and the
// encoder still hold is written too. Nothing else touches the enhancer,
// encoder or file while a recording runs; finishing stops the queue
// (synchronously) before the file is drained and closed.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/sys/AudioInput.h"
#include "speech/AACRecorder/Audio/AudioEncoder/AudioEncoder.h"
#include "speech/AACRecorder/Audio/SpeechEnhancer/SpeechEnhancer.h"

// What a recording is encoded as. Only AAC has an encoder.
enum AQRecordType {
    AQRecordType_AAC = 0,
    AQRecordType_AMR = 1,
};

// The capture format, as the input queue is asked for it.
struct AudioStreamBasicDescription {
    double mSampleRate = 0;
    std::uint32_t mFormatID = 0;
    std::uint32_t mFormatFlags = 0;
    std::uint32_t mBytesPerPacket = 0;
    std::uint32_t mFramesPerPacket = 0;
    std::uint32_t mBytesPerFrame = 0;
    std::uint32_t mChannelsPerFrame = 0;
    std::uint32_t mBitsPerChannel = 0;
    std::uint32_t mReserved = 0;
};

// Four-character code as a number, most significant byte first.
constexpr std::uint32_t fourCharCode(const char (&s)[5]) {
    return (std::uint32_t(std::uint8_t(s[0])) << 24) | (std::uint32_t(std::uint8_t(s[1])) << 16) |
           (std::uint32_t(std::uint8_t(s[2])) << 8) | std::uint32_t(std::uint8_t(s[3]));
}
inline constexpr std::uint32_t kAudioFormatLinearPCM = fourCharCode("lpcm");
// Signed integer, packed.
inline constexpr std::uint32_t kLinearPCMFormatFlagsSignedPacked = 12;

// A failed platform audio call: the operation and the call's status.
struct AQRecorderError {
    std::string operation;
    std::int32_t status = 0;
};
// The status as its four characters in single quotes when all are
// printable, else as a number (hex outside -199999 ... 199999).
std::string formatAudioStatus(std::int32_t status);

class AQRecorder {
public:
    AQRecorder() = default;
    ~AQRecorder();
    AQRecorder(const AQRecorder&) = delete;
    AQRecorder& operator=(const AQRecorder&) = delete;

    // Starts recording into path (any earlier file there is replaced);
    // false when the format, the queue or the output file cannot be set up.
    bool BeginRecord(const std::string& path, int type);
    // Stops the recording; true when one was running and stopped cleanly.
    bool FinishRecord();
    bool IsRunning() const { return running.load(); }
    // Average input power of the last buffer in dB of full scale; 0 when
    // not recording.
    float GetCurrentLevelDB() const;

    MMSESpeechEnhancer* GetSpeechEnhancer() const { return enhancer.get(); }
    AudioEncoder* GetEncoder() const { return encoder.get(); }
    const AudioStreamBasicDescription& GetRecordFormat() const { return recordFormat; }

    // Fills the capture format and builds a fresh enhancer and encoder;
    // false when the type has no encoder or the encoder refuses.
    bool SetupAudioFormat(std::uint32_t formatID, int type);
    static int ComputeBufferByteSize(const AudioStreamBasicDescription& format, float seconds);
    // The input queue's callback: one filled buffer, on the queue's thread.
    static void HandleInputBuffer(AQRecorder* recorder, const sys::AudioInputBuffer& buffer);
    // Buffers the callback has finished with since construction.
    std::uint64_t BuffersHandled() const { return buffersHandled.load(); }

private:
    bool OpenOutputFile();
    void EncodeEnhanced(const std::vector<float>& enhanced);
    void DrainPipeline();
    void WriteEncodedData(const std::vector<std::uint8_t>& bytes);
    void CloseOutputFile();

    std::unique_ptr<sys::AudioInput> queue;
    AudioStreamBasicDescription recordFormat;
    std::atomic<bool> running{false};
    std::unique_ptr<MMSESpeechEnhancer> enhancer;
    std::unique_ptr<AudioEncoder> encoder;
    std::string outputPath;
    std::FILE* outputFile = nullptr;
    std::int32_t unflushedBytes = 0;
    std::atomic<std::uint64_t> buffersHandled{0};
};
