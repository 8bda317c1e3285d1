/*
 * Scales each spectral bin by a gain that falls as the bin looks more like noise. apply works out
 * two signal-to-noise ratios, takes the gain from them and keeps the outcome in m_prevSnr for the
 * next frame, so one instance serves one stream, in frame order.
 */
#include "speech/AACRecorder/Audio/SpeechEnhancer/SpectrumRestorer_MMSE.h"

#include <algorithm>
#include <boost/math/special_functions/expint.hpp>
#include <cmath>

namespace {
const float kMinPosteriorSNR = 0.001f;
const float kMaxPosteriorSNR = 1000.0f;
const float kMinPosteriorSNR_Estimate = 0.0f;
}  // namespace

SpectrumRestorer_MMSE::SpectrumRestorer_MMSE(int dim, float frameShift)
    : m_frameShift(frameShift),
      m_dim(dim),
      m_prevSnr(dim, 1.0f),
      m_alpha(std::exp(-frameShift / 0.396f)),
      m_alphaC(static_cast<float>(1.0 - static_cast<double>(m_alpha))) {}

float SpectrumRestorer_MMSE::gain(float xi, float gamma) {
    if (!(xi > 0.0f)) return 0.0f;  // the integral diverges at 0
    const float v = static_cast<float>(static_cast<double>(xi) / (1.0 + xi));
    // Ei(-x) = -E1(x) for x > 0, so the gain is v * exp(E1(v * gamma) / 2).
    const double ei = boost::math::expint(-static_cast<double>(v) * gamma);
    return static_cast<float>(v * std::exp(-0.5 * ei));
}

bool SpectrumRestorer_MMSE::apply(const ComplexType* row, const float* noise, ComplexType* out) {
    for (int k = 0; k < m_dim; ++k) {
        const float y2 = row[k].power();
        // The lower limit keeps a silent bin from putting zero into the integral; noise near zero
        // takes the upper limit instead of a division.
        const float gamma =
            noise[k] <= 1e-10f ? kMaxPosteriorSNR : std::clamp(y2 / noise[k], kMinPosteriorSNR, kMaxPosteriorSNR);
        // At a shift of 512 / 44100 s m_alpha is about 0.97: a fresh bin with gamma = 1 gets xi =
        // 0.97 and a gain of about 0.65, and stores 0.43.
        float xi = m_alpha * 1.0f * m_prevSnr[k] + m_alphaC * std::max(gamma - 1.0f, kMinPosteriorSNR_Estimate);
        if (!(xi > 0.0f)) xi = 0.0f;
        const float g = gain(xi, gamma);
        out[k] = row[k] * g;
        m_prevSnr[k] = gamma * g * g;
    }
    return true;
}
