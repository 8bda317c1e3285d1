#pragma once
// Stationary-noise suppression of a continuous mono stream: STFT analysis,
// a noise tracker and a spectral gain stage, overlap-add synthesis. Each
// apply() takes a block of any length and returns the samples that became
// complete. Output is held back until the first frames have given an initial
// noise estimate; those frames are then enhanced too, so nothing is lost.
#include <algorithm>
#include <cassert>
#include <list>
#include <vector>
#include "speech/AACRecorder/Audio/SpeechEnhancer/NoiseEstimater_MMSE.h"
#include "speech/AACRecorder/Audio/SpeechEnhancer/SpectrumEngine.h"
#include "speech/AACRecorder/Audio/SpeechEnhancer/SpectrumRestorer_MMSE.h"

template <class NoiseEstimator, class SpectrumRestorer>
class SpeechEnhancer {
public:
    // rate must be one of SampleRate_Surported.
    explicit SpeechEnhancer(int sampleRate)
        : m_fftSize(getFFTSize(static_cast<SampleRate_Surported>(sampleRate))),
          m_hopSize(getFFTHop(static_cast<SampleRate_Surported>(sampleRate))),
          m_frameShift(static_cast<float>(m_hopSize) / sampleRate),
          kSpectrumDim(m_fftSize / 2 + 1),
          m_noise(kSpectrumDim, 0.0f),
          m_estimator(kSpectrumDim, m_frameShift),
          m_restorer(kSpectrumDim, m_frameShift),
          m_engine(m_fftSize, m_hopSize) {}

    // Enhanced samples in [-0.9999, 0.9999]; possibly empty. lengh > 0.
    std::vector<float> apply(const float* data, int lengh) {
        assert(lengh > 0);
        m_samplesIn += lengh;
        std::vector<float> out = analyseAndEnhance(data, lengh);
        m_samplesOut += out.size();
        return out;
    }

    // At the end of the stream: the samples still held in the analysis
    // remainder and the overlap tail, so the output ends where the input
    // ended. Nothing when the initial noise estimate never completed.
    std::vector<float> flush() {
        const std::vector<float> silence(m_fftSize, 0.0f);
        std::vector<float> out = analyseAndEnhance(silence.data(), m_fftSize);
        const std::size_t missing = m_samplesIn > m_samplesOut ? m_samplesIn - m_samplesOut : 0;
        if (out.size() > missing) out.resize(missing);
        m_samplesOut += out.size();
        return out;
    }

    std::vector<float> enhanceFromSpectrum(SpectrumBlock& signalSpecturm, int kNumFrame) {
        assert(static_cast<int>(signalSpecturm.shape()[0]) == kNumFrame);
        assert(static_cast<int>(signalSpecturm.shape()[1]) == kSpectrumDim);
        for (int i = 0; i < kNumFrame; ++i) {
            m_estimator.apply(&signalSpecturm[i][0], m_noise.data());
            m_restorer.apply(&signalSpecturm[i][0], m_noise.data(), &signalSpecturm[i][0]);
        }
        std::vector<float> out = m_engine.spectrum2Wave(signalSpecturm);
        for (float& v : out) v = std::clamp(v, -0.9999f, 0.9999f);
        return out;
    }

    int fftSize() const { return m_fftSize; }
    int hopSize() const { return m_hopSize; }
    bool initialised() const { return m_initialised; }
    const SpectrumEngine& engine() const { return m_engine; }

private:
    std::vector<float> analyseAndEnhance(const float* data, int lengh) {
        SpectrumBlock block = m_engine.wave2Spectrum(data, lengh);
        const int frames = static_cast<int>(block.shape()[0]);
        if (frames == 0) return {};
        if (m_initialised) return enhanceFromSpectrum(block, frames);
        for (int i = 0; i < frames && !m_initialised; ++i) m_initialised = m_estimator.setInitFrame(&block[i][0]);
        m_pending.push_back(std::move(block));
        if (!m_initialised) return {};
        std::vector<float> out;
        for (SpectrumBlock& pending : m_pending) {
            std::vector<float> part = enhanceFromSpectrum(pending, static_cast<int>(pending.shape()[0]));
            out.insert(out.end(), part.begin(), part.end());
        }
        m_pending.clear();
        return out;
    }

    int m_fftSize;
    int m_hopSize;
    float m_frameShift;
    int kSpectrumDim;
    bool m_initialised = false;
    std::vector<float> m_noise;
    std::list<SpectrumBlock> m_pending;
    NoiseEstimator m_estimator;
    SpectrumRestorer m_restorer;
    SpectrumEngine m_engine;
    std::size_t m_samplesIn = 0;
    std::size_t m_samplesOut = 0;
};

// The enhancer the community recorder runs.
using MMSESpeechEnhancer = SpeechEnhancer<NoiseEstimater_MMSE, SpectrumRestorer_MMSE>;
extern template class SpeechEnhancer<NoiseEstimater_MMSE, SpectrumRestorer_MMSE>;
