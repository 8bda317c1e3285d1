#pragma once
// Per-bin spectral gain of the log-spectral-amplitude kind, with a
// decision-directed a-priori SNR.
#include <vector>
#include "speech/AACRecorder/Audio/SpeechEnhancer/SpectrumEngine.h"

class SpectrumRestorer_MMSE {
public:
    SpectrumRestorer_MMSE(int dim, float frameShift);

    // out = row with the gain of each bin applied; row and out may be the
    // same array. Returns true.
    bool apply(const ComplexType* row, const float* noise, ComplexType* out);

    // The gain of one bin for an a-priori SNR xi and a posterior SNR gamma.
    static float gain(float xi, float gamma);

private:
    float m_frameShift;
    int m_dim;
    std::vector<float> m_prevSnr;
    float m_tau = 0.396f;
    float m_alpha;
    float m_alphaC;
};
