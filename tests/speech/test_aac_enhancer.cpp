// The community recorder's noise suppression: stream framing, the
// analysis/synthesis identity, silence and the noise it removes.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "speech/AACRecorder/Audio/SpeechEnhancer/SpeechEnhancer.h"

namespace {

// A gain stage that changes nothing, to see the framing and windows alone.
struct UnitGainRestorer {
    UnitGainRestorer(int dim, float) : dim(dim) {}
    bool apply(const ComplexType* row, const float*, ComplexType* out) {
        for (int k = 0; k < dim; ++k) out[k] = row[k];
        return true;
    }
    int dim;
};

std::vector<float> noise(std::size_t n, float amplitude, unsigned seed = 7) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> d(-amplitude, amplitude);
    std::vector<float> v(n);
    for (float& x : v) x = d(gen);
    return v;
}

double energy(const std::vector<float>& v, std::size_t from, std::size_t to) {
    double e = 0;
    for (std::size_t i = from; i < to; ++i) e += double(v[i]) * v[i];
    return e / double(to - from);
}

}  // namespace

TEST(AacEnhancer, HalfSecondBuffersAt44100GiveWholeFramesAndCarryTheRest) {
    MMSESpeechEnhancer enhancer(44100);
    const std::vector<float> in = noise(22050, 0.2f);
    EXPECT_EQ(enhancer.apply(in.data(), 22050).size(), 42u * 512);  // 21504
    EXPECT_EQ(enhancer.engine().remainSize(), 546u);
    EXPECT_EQ(enhancer.apply(in.data(), 22050).size(), 43u * 512);  // 22016
    EXPECT_EQ(enhancer.engine().remainSize(), 580u);
}

TEST(AacEnhancer, OutputWaitsForTheInitialNoiseEstimateThenCatchesUp) {
    const std::vector<float> in = noise(4096, 0.2f);
    {
        MMSESpeechEnhancer enhancer(44100);
        EXPECT_TRUE(enhancer.apply(in.data(), 1000).empty());  // less than one frame
        EXPECT_EQ(enhancer.apply(in.data() + 1000, 2584).size(), 3072u);  // 6 frames complete the estimate
    }
    {
        MMSESpeechEnhancer enhancer(44100);
        EXPECT_TRUE(enhancer.apply(in.data(), 3583).empty());  // 5 frames, estimate incomplete
        EXPECT_FALSE(enhancer.initialised());
        EXPECT_EQ(enhancer.apply(in.data() + 3583, 1).size(), 6u * 512);  // 5 held back + 1 new
        EXPECT_TRUE(enhancer.initialised());
    }
}

TEST(AacEnhancer, UnitGainsReproduceTheInputScaledBy1Over1Point1) {
    SpeechEnhancer<NoiseEstimater_MMSE, UnitGainRestorer> enhancer(44100);
    const std::vector<float> in = noise(30000, 0.5f, 11);
    std::vector<float> out;
    const int chunks[] = {700, 3000, 1, 9000, 512, 16787};
    std::size_t pos = 0;
    for (int n : chunks) {
        std::vector<float> part = enhancer.apply(in.data() + pos, n);
        out.insert(out.end(), part.begin(), part.end());
        pos += n;
    }
    ASSERT_EQ(pos, in.size());
    ASSERT_EQ(out.size(), (in.size() - 1024) / 512 * 512 + 512);
    // The end of the stream: the remainder and the overlap tail, exactly
    // up to the last input sample.
    std::vector<float> tail = enhancer.flush();
    out.insert(out.end(), tail.begin(), tail.end());
    ASSERT_EQ(out.size(), in.size());
    EXPECT_TRUE(enhancer.flush().empty());
    const std::vector<float>& w = enhancer.engine().window();
    for (std::size_t t = 0; t < 512; ++t) ASSERT_NEAR(out[t], in[t] * w[t] * w[t], 1e-5) << t;
    for (std::size_t t = 512; t < out.size(); ++t) ASSERT_NEAR(out[t], in[t] / 1.1f, 1e-5) << t;
}

TEST(AacEnhancer, SilenceStaysSilent) {
    MMSESpeechEnhancer enhancer(44100);
    const std::vector<float> zeros(22050, 0.0f);
    for (int call = 0; call < 3; ++call)
        for (float v : enhancer.apply(zeros.data(), 22050)) ASSERT_EQ(v, 0.0f);
}

TEST(AacEnhancer, SteadyNoiseIsSuppressedAndATonePassesWithinFullScale) {
    MMSESpeechEnhancer enhancer(44100);
    // 2 s of steady noise, then 1 s of a loud tone over the same noise.
    std::vector<float> in = noise(3 * 44100, 0.05f, 3);
    for (std::size_t t = 2 * 44100; t < in.size(); ++t)
        in[t] += 0.98f * static_cast<float>(std::sin(2 * M_PI * 440.0 * t / 44100));
    std::vector<float> out;
    for (std::size_t pos = 0; pos < in.size(); pos += 22050) {
        std::vector<float> part = enhancer.apply(in.data() + pos, 22050);
        out.insert(out.end(), part.begin(), part.end());
    }
    for (float v : out) ASSERT_LE(std::fabs(v), 0.9999f);
    // The second second of noise alone: at least 10 dB quieter than the input.
    EXPECT_LT(energy(out, 44100, 2 * 44100 - 1024), energy(in, 44100, 2 * 44100 - 1024) / 10);
    // The tone keeps most of its energy (the chain scales by 1/1.1).
    const std::size_t toneFrom = 2 * 44100 + 4096, toneTo = out.size();
    EXPECT_GT(energy(out, toneFrom, toneTo), 0.6 * energy(in, toneFrom, toneTo));
}
