#pragma once
// Per-bin noise power tracker driven by the speech-presence probability
// (MMSE noise power estimation with a fixed a-priori SNR of 15 dB under
// speech presence and equal priors of presence and absence).
#include <vector>
#include "speech/AACRecorder/Audio/SpeechEnhancer/SpectrumEngine.h"

class NoiseEstimater_MMSE {
public:
    NoiseEstimater_MMSE(int dim, float frameShift);

    // Accumulates one frame of the initial estimate; true once it is
    // complete (the estimate is half the average power of those frames).
    bool setInitFrame(const ComplexType* row);
    // Tracks one frame and writes the noise power per bin; returns true.
    bool apply(const ComplexType* row, float* noiseOut);

    int initFrames() const { return m_initFrames; }

private:
    float m_initTime = 0.064f;
    float m_initFactor = 0.5f;
    int m_initFrames;
    int m_initCount = 0;
    float m_frameShift;
    int m_dim;
    std::vector<float> m_noisePower;
    std::vector<float> m_speechPresence;

    // Smoothing constants follow this tracker's own frame shift, so trackers
    // at different rates in one process each smooth over the right time.
    float kNoiseSmoothCoef;
    float kNoiseSmoothCoef_C;
    float kSpeechPresentPorbSmoothCoe;
    float kSpeechPresentPorbSmoothCoe_C;
};
