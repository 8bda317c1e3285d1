// The HE-AAC wrapper: frame cutting, the carried incomplete frame and the
// ADTS framing of what it returns.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include <fdk-aac/aacdecoder_lib.h>

#include "speech/AACRecorder/Audio/AudioEncoder/AACPlusEncoder.h"
#include "tests/speech/AdtsFrames.h"

namespace {

// Makes a 440 Hz mono tone as 16-bit samples at 44100 Hz, low byte first. The argument counts
// samples, not bytes: tonePcm(2048) gives 4096 bytes, one encoder frame.
std::vector<std::uint8_t> tonePcm(std::size_t samples) {
    std::vector<std::uint8_t> pcm(samples * 2);
    for (std::size_t t = 0; t < samples; ++t) {
        const auto s = static_cast<std::int16_t>(12000 * std::sin(2 * M_PI * 440.0 * t / 44100));
        pcm[2 * t] = static_cast<std::uint8_t>(s & 0xff);
        pcm[2 * t + 1] = static_cast<std::uint8_t>((s >> 8) & 0xff);
    }
    return pcm;
}

// What the decoder reported: the format comes from the last frame decoded, samples is the sum over
// all frames, and ok turns false on any decoder error.
struct Decoded {
    int sampleRate = 0;
    int channels = 0;
    bool sbr = false;
    std::size_t samples = 0;  // per channel
    bool ok = true;
};

// Decodes an ADTS stream with the library's own decoder.
Decoded decode(const std::vector<std::uint8_t>& adts) {
    Decoded d;
    HANDLE_AACDECODER h = aacDecoder_Open(TT_MP4_ADTS, 1);
    // Room for 2048 samples in each of up to 8 channels.
    std::vector<INT_PCM> pcm(8 * 2048);
    UCHAR* in = const_cast<UCHAR*>(adts.data());
    UINT size = static_cast<UINT>(adts.size()), valid = size;
    while (true) {
        // Fill takes what fits into the decoder's own buffer and lowers valid to the bytes left
        // over. The pointer is then set from valid: with 1000 bytes in all and 400 left, reading
        // goes on at offset 600.
        if (valid > 0 && aacDecoder_Fill(h, &in, &size, &valid) != AAC_DEC_OK) d.ok = false;
        in = const_cast<UCHAR*>(adts.data()) + (adts.size() - valid);
        // The pointer has moved past the consumed bytes, so the size must shrink with it.
        size = valid;
        const AAC_DECODER_ERROR err = aacDecoder_DecodeFrame(h, pcm.data(), static_cast<INT>(pcm.size()), 0);
        // The normal end: Fill has just offered all remaining input, so too few bits means the
        // stream is used up.
        if (err == AAC_DEC_NOT_ENOUGH_BITS) break;
        if (err != AAC_DEC_OK) {
            d.ok = false;
            break;
        }
        const CStreamInfo* info = aacDecoder_GetStreamInfo(h);
        d.sampleRate = info->sampleRate;
        d.channels = info->aacNumChannels;  // as coded (output may be upmixed)
        d.sbr = info->sampleRate == 2 * info->aacSampleRate;  // band replication doubles the core rate
        d.samples += static_cast<std::size_t>(info->frameSize);
    }
    aacDecoder_Close(h);
    return d;
}

}  // namespace

TEST(AacEncoder, EncodesNothingBeforeConfigure) {
    AACPlusEncoder encoder;
    const std::vector<std::uint8_t> pcm = tonePcm(4096);
    // Two full frames of input are dropped, not kept for after configure, as the pending count
    // shows.
    EXPECT_TRUE(encoder.encode(pcm.data(), 8192).empty());
    EXPECT_EQ(encoder.pendingBytes(), 0u);
    std::vector<std::uint8_t> out;
    EXPECT_EQ(encoder.encodeFrame(pcm.data(), 8192, 1, out), 0);
}

TEST(AacEncoder, AnIncompleteFrameIsCarriedToTheNextCall) {
    AACPlusEncoder encoder;
    ASSERT_TRUE(encoder.configure(44100, 1, 27562));
    // 2048 samples of 2 bytes on one channel.
    EXPECT_EQ(encoder.frameBytes(), 4096);
    const std::vector<std::uint8_t> pcm = tonePcm(8 * 2048);

    EXPECT_TRUE(encoder.encode(pcm.data(), 4095).empty());
    EXPECT_EQ(encoder.pendingBytes(), 4095u);
    std::vector<std::uint8_t> one = encoder.encode(pcm.data() + 4095, 1);
    EXPECT_EQ(adtsFrameCount(one), 1);
    EXPECT_EQ(encoder.pendingBytes(), 0u);

    // 12289 bytes are three frames of 4096 and one byte, which stays pending.
    std::vector<std::uint8_t> three = encoder.encode(pcm.data() + 4096, 12289);
    EXPECT_EQ(adtsFrameCount(three), 3);
    EXPECT_EQ(encoder.pendingBytes(), 1u);

    std::vector<std::uint8_t> frame;
    // encodeFrame takes whole frames only: 4095 bytes are refused, even though the pending byte
    // would make up the 4096.
    EXPECT_EQ(encoder.encodeFrame(pcm.data(), 4095, 1, frame), -1);
}

TEST(AacEncoder, OutputIsAChainOfMonoAdtsFramesOfHeAac) {
    AACPlusEncoder encoder;
    ASSERT_TRUE(encoder.configure(44100, 1, 27562));
    const std::vector<std::uint8_t> pcm = tonePcm(44100 * 2);
    const std::vector<std::uint8_t> out = encoder.encode(pcm.data(), static_cast<int>(pcm.size()));
    const std::vector<AdtsHeader> frames = parseAdts(out);
    // 176400 bytes hold 43 whole frames; the last 272 bytes stay pending and are not in the
    // output.
    ASSERT_EQ(frames.size(), pcm.size() / 4096);
    for (const AdtsHeader& h : frames) {
        EXPECT_EQ(h.sampleRate, 22050);  // the core rate; band replication doubles it
        EXPECT_EQ(h.channels, 1);
    }
    // About 27.5 kbit/s over the 2 s.
    EXPECT_NEAR(out.size() * 8 / (frames.size() * 2048 / 44100.0), 27562, 4000);
}

TEST(AacEncoder, FlushedStreamDecodesToMono44100WithNothingLost) {
    AACPlusEncoder encoder;
    ASSERT_TRUE(encoder.configure(44100, 1, 27562));
    const std::vector<std::uint8_t> pcm = tonePcm(22050);  // 10 frames and 1570 samples
    std::vector<std::uint8_t> out = encoder.encode(pcm.data(), static_cast<int>(pcm.size()));
    EXPECT_EQ(adtsFrameCount(out), 10);
    // Flush has to encode the 1570 samples still pending. Without its tail, ten frames decode to
    // 20480 samples, short of the 22050 put in.
    const std::vector<std::uint8_t> tail = encoder.flush();
    EXPECT_EQ(encoder.pendingBytes(), 0u);
    EXPECT_GE(adtsFrameCount(tail), 1);
    out.insert(out.end(), tail.begin(), tail.end());
    const Decoded d = decode(out);
    EXPECT_TRUE(d.ok);
    EXPECT_EQ(d.sampleRate, 44100);
    EXPECT_EQ(d.channels, 1);
    EXPECT_TRUE(d.sbr);
    EXPECT_GE(d.samples, 22050u);  // the encoder's delay comes in front, nothing is cut
}

// 12345 Hz is refused, and the encoder then acts as if never configured: encode returns nothing.
TEST(AacEncoder, RefusedSettingsMakeConfigureFail) {
    AACPlusEncoder encoder;
    EXPECT_FALSE(encoder.configure(12345, 1, 27562));
    const std::vector<std::uint8_t> pcm = tonePcm(4096);
    EXPECT_TRUE(encoder.encode(pcm.data(), 8192).empty());
}
