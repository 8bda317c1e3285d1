/*
 * Tracks the noise power of each frequency bin over a stream of spectra. setInitFrame first sums a
 * few frames into m_noisePower and scales the sum; apply then moves that estimate towards each new
 * frame, the less so the more likely the bin holds speech. apply builds on the initial estimate,
 * so that has to be complete first.
 */
#include "speech/AACRecorder/Audio/SpeechEnhancer/NoiseEstimater_MMSE.h"

#include <algorithm>
#include <cmath>

namespace {
const float kSpeechPresentSNR = std::pow(10.0f, 1.5f);  // a-priori SNR of 15 dB
const float kSpeechPresentSNR_v = 1.0f / (1.0f + kSpeechPresentSNR) - 1.0f;
// The ratio of the priors of speech absence and presence (1, taken equal)
// times (1 + SNR).
const float kPorbNSR = 1.0f * (1.0f + kSpeechPresentSNR);
}  // namespace

// The frame count is truncated: a shift of 512 / 44100 s gives 5.5 + 1, so 6 frames. Each _C
// member needs its coefficient declared before it.
NoiseEstimater_MMSE::NoiseEstimater_MMSE(int dim, float frameShift)
    : m_initFrames(static_cast<int>(0.064f / frameShift + 1.0f)),
      m_frameShift(frameShift),
      m_dim(dim),
      m_noisePower(dim, 0.0f),
      m_speechPresence(dim, 0.5f),
      kNoiseSmoothCoef(static_cast<float>(std::exp(-frameShift / 0.0717))),
      kNoiseSmoothCoef_C(1.0f - kNoiseSmoothCoef),
      kSpeechPresentPorbSmoothCoe(static_cast<float>(std::exp(-frameShift / 0.152))),
      kSpeechPresentPorbSmoothCoe_C(1.0f - kSpeechPresentPorbSmoothCoe) {}

bool NoiseEstimater_MMSE::setInitFrame(const ComplexType* row) {
    if (m_initCount == m_initFrames) return true;
    for (int k = 0; k < m_dim; ++k) m_noisePower[k] += row[k].power();
    ++m_initCount;
    if (m_initCount != m_initFrames) return false;
    for (float& p : m_noisePower) p *= m_initFactor / m_initFrames;
    return true;
}

bool NoiseEstimater_MMSE::apply(const ComplexType* row, float* noiseOut) {
    for (int k = 0; k < m_dim; ++k) {
        const float y2 = row[k].power();
        const float lambda = m_noisePower[k];
        // Power equal to the noise estimate gives p of about 0.07, ten times the estimate about
        // 0.998. An estimate near zero takes p = 1, which avoids the division.
        float p = lambda < 1e-10f ? 1.0f
                                  : 1.0f / (1.0f + kPorbNSR * std::exp(kSpeechPresentSNR_v * y2 / lambda));
        m_speechPresence[k] = kSpeechPresentPorbSmoothCoe * m_speechPresence[k] + kSpeechPresentPorbSmoothCoe_C * p;
        // Without this guard a bin that looks like speech for long stops
        // tracking the noise altogether.
        if (m_speechPresence[k] > 0.99f) p = std::min(p, 0.99f);
        const float expected = (1.0f - p) * y2 + p * lambda;
        m_noisePower[k] = kNoiseSmoothCoef * lambda + kNoiseSmoothCoef_C * expected;
        noiseOut[k] = m_noisePower[k];
    }
    return true;
}
