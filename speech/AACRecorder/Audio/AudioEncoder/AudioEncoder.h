#pragma once
// An encoder of the community recorder: PCM in chunks of any length in,
// encoded frames out.
#include <cstdint>
#include <vector>

class AudioEncoder {
public:
    virtual ~AudioEncoder() = default;
    // Opens the encoder; false when the settings are refused.
    virtual bool configure(int sampleRate, int channels, int bitRate) = 0;
    // The encoded bytes of every frame this chunk completes (possibly none);
    // an incomplete frame is kept for the next call.
    virtual std::vector<std::uint8_t> encode(const std::uint8_t* pcm, int byteCount) = 0;
    // At the end of a stream: the kept incomplete frame, padded with
    // silence, and whatever the encoder still holds back.
    virtual std::vector<std::uint8_t> flush() { return {}; }
};
