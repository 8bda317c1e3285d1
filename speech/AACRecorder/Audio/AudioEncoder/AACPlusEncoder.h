#pragma once
// HE-AAC (AAC with spectral band replication), or plain low-complexity AAC
// when asked, with one ADTS header per frame, from signed 16-bit
// native-endian PCM: 2048 samples per channel per frame (1024 for plain AAC). Bytes of an incomplete frame carry over to the next call, or to
// flush() at the end of the stream.
#include <cstdint>
#include <vector>
#include "speech/AACRecorder/Audio/AudioEncoder/AudioEncoder.h"

struct AACENCODER;

class AACPlusEncoder : public AudioEncoder {
public:
    enum class Profile { HighEfficiency, LowComplexity };

    explicit AACPlusEncoder(Profile profile = Profile::HighEfficiency) : m_profile(profile) {}
    ~AACPlusEncoder() override;
    AACPlusEncoder(const AACPlusEncoder&) = delete;
    AACPlusEncoder& operator=(const AACPlusEncoder&) = delete;

    bool configure(int sampleRate, int channels, int bitRate) override;
    std::vector<std::uint8_t> encode(const std::uint8_t* pcm, int byteCount) override;
    std::vector<std::uint8_t> flush() override;
    // Encodes exactly one frame from the first m_frameBytes bytes of pcm into
    // out. Returns the encoded byte count; 0 without an open encoder, -1 when
    // fewer than a frame's bytes are given, <= 0 when the frame gave nothing.
    int encodeFrame(const std::uint8_t* pcm, int byteCount, int channels, std::vector<std::uint8_t>& out);

    int frameBytes() const { return m_frameBytes; }
    std::size_t pendingBytes() const { return m_pendingPcm.size(); }
    bool isOpen() const { return m_handle != nullptr; }

private:
    Profile m_profile;
    AACENCODER* m_handle = nullptr;
    int m_frameBytes = 0;
    std::uint64_t m_maxOutputBytes = 0;
    int m_channels = 0;
    std::vector<std::uint8_t> m_pendingPcm;
};
