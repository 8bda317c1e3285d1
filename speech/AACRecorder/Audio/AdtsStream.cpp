/*
 * Steps from one ADTS header to the next by the frame length each states, giving up at the first
 * bad header, and adds up playing time from the collected headers.
 */
#include "speech/AACRecorder/Audio/AdtsStream.h"

#include <iterator>

namespace {
const int kAdtsRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};
}

std::optional<std::vector<AdtsHeader>> parseAdtsFrames(const std::vector<std::uint8_t>& bytes) {
    std::vector<AdtsHeader> frames;
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        // Seven bytes are the shortest header, so the reads up to b[6] stay inside the buffer.
        if (bytes.size() - pos < 7) return std::nullopt;
        const std::uint8_t* b = bytes.data() + pos;
        if (b[0] != 0xFF || (b[1] & 0xF0) != 0xF0) return std::nullopt;
        const int rateIndex = (b[2] >> 2) & 0x0F;
        if (rateIndex >= static_cast<int>(std::size(kAdtsRates))) return std::nullopt;
        AdtsHeader h;
        h.profile = (b[2] >> 6) & 0x03;
        h.sampleRate = kAdtsRates[rateIndex];
        h.channels = ((b[2] & 0x01) << 2) | ((b[3] >> 6) & 0x03);
        // Thirteen bits over three bytes: low bits 0, then 0x20 and 0xE0, give 256 + 7 = 263.
        h.frameLength = ((b[3] & 0x03) << 11) | (b[4] << 3) | ((b[5] >> 5) & 0x07);
        h.rawBlocks = (b[6] & 0x03) + 1;
        // A cleared bit means a two-byte checksum follows, hence the minimum of 9. The minimum
        // also keeps pos moving forward.
        const bool crc = (b[1] & 0x01) == 0;
        if (h.frameLength < (crc ? 9 : 7) || static_cast<std::size_t>(h.frameLength) > bytes.size() - pos)
            return std::nullopt;
        frames.push_back(h);
        pos += static_cast<std::size_t>(h.frameLength);
    }
    return frames;
}

double adtsDuration(const std::vector<AdtsHeader>& frames) {
    double seconds = 0;
    // One block at 44100 Hz adds 1024 / 44100, about 0.023 s.
    for (const AdtsHeader& h : frames) seconds += 1024.0 * h.rawBlocks / h.sampleRate;
    return seconds;
}
