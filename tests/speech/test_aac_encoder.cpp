// The HE-AAC wrapper: frame cutting, the carried incomplete frame and the
// ADTS framing of what it returns.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "speech/AACRecorder/Audio/AudioEncoder/AACPlusEncoder.h"
#include "tests/speech/AdtsFrames.h"

namespace {

std::vector<std::uint8_t> tonePcm(std::size_t samples) {
    std::vector<std::uint8_t> pcm(samples * 2);
    for (std::size_t t = 0; t < samples; ++t) {
        const auto s = static_cast<std::int16_t>(12000 * std::sin(2 * M_PI * 440.0 * t / 44100));
        pcm[2 * t] = static_cast<std::uint8_t>(s & 0xff);
        pcm[2 * t + 1] = static_cast<std::uint8_t>((s >> 8) & 0xff);
    }
    return pcm;
}

}  // namespace

TEST(AacEncoder, EncodesNothingBeforeConfigure) {
    AACPlusEncoder encoder;
    const std::vector<std::uint8_t> pcm = tonePcm(4096);
    EXPECT_TRUE(encoder.encode(pcm.data(), 8192).empty());
    EXPECT_EQ(encoder.pendingBytes(), 0u);
    std::vector<std::uint8_t> out;
    EXPECT_EQ(encoder.encodeFrame(pcm.data(), 8192, 1, out), 0);
}

TEST(AacEncoder, AnIncompleteFrameIsCarriedToTheNextCall) {
    AACPlusEncoder encoder;
    ASSERT_TRUE(encoder.configure(44100, 1, 27562));
    EXPECT_EQ(encoder.frameBytes(), 4096);
    const std::vector<std::uint8_t> pcm = tonePcm(8 * 2048);

    EXPECT_TRUE(encoder.encode(pcm.data(), 4095).empty());
    EXPECT_EQ(encoder.pendingBytes(), 4095u);
    std::vector<std::uint8_t> one = encoder.encode(pcm.data() + 4095, 1);
    EXPECT_EQ(adtsFrameCount(one), 1);
    EXPECT_EQ(encoder.pendingBytes(), 0u);

    std::vector<std::uint8_t> three = encoder.encode(pcm.data() + 4096, 12289);
    EXPECT_EQ(adtsFrameCount(three), 3);
    EXPECT_EQ(encoder.pendingBytes(), 1u);

    std::vector<std::uint8_t> frame;
    EXPECT_EQ(encoder.encodeFrame(pcm.data(), 4095, 1, frame), -1);
}

TEST(AacEncoder, OutputIsAChainOfMonoAdtsFramesOfHeAac) {
    AACPlusEncoder encoder;
    ASSERT_TRUE(encoder.configure(44100, 1, 27562));
    const std::vector<std::uint8_t> pcm = tonePcm(44100 * 2);
    const std::vector<std::uint8_t> out = encoder.encode(pcm.data(), static_cast<int>(pcm.size()));
    const std::vector<AdtsHeader> frames = parseAdts(out);
    ASSERT_EQ(frames.size(), pcm.size() / 4096);
    for (const AdtsHeader& h : frames) {
        EXPECT_EQ(h.sampleRate, 22050);  // the core rate; band replication doubles it
        EXPECT_EQ(h.channels, 1);
    }
    // About 27.5 kbit/s over the 2 s.
    EXPECT_NEAR(out.size() * 8 / (frames.size() * 2048 / 44100.0), 27562, 4000);
}

TEST(AacEncoder, RefusedSettingsMakeConfigureFail) {
    AACPlusEncoder encoder;
    EXPECT_FALSE(encoder.configure(12345, 1, 27562));
    const std::vector<std::uint8_t> pcm = tonePcm(4096);
    EXPECT_TRUE(encoder.encode(pcm.data(), 8192).empty());
}
