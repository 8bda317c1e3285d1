/*
 * Cuts a sample stream into overlapping windowed frames, turns each into a spectrum, and turns
 * spectra back into samples. wave2Spectrum keeps unconsumed samples in m_remain and spectrum2Wave
 * keeps the unfinished end of its last frame in m_overlap, so both must see their blocks in stream
 * order. Both directions use the same window and share m_frame as scratch, which applyWindow
 * overwrites in full.
 */
#include "speech/AACRecorder/Audio/SpeechEnhancer/SpectrumEngine.h"

#include <cassert>
#include <cmath>
#include <numbers>

// 1024 samples at 44100 Hz last 23 ms, 256 at 8000 Hz last 32 ms; the other two rates fall on the
// same lengths.
int getFFTSize(SampleRate_Surported rate) {
    switch (rate) {
    case SampleRate_8000: return 256;
    case SampleRate_16000:
    case SampleRate_22050: return 512;
    case SampleRate_44100: return 1024;
    }
    assert(false);
    return 0;
}

int getFFTHop(SampleRate_Surported rate) { return getFFTSize(rate) / 2; }

std::vector<float> getFFTWindow(FFTWindowType type, int fftSize, int hopSize) {
    assert(type == FFTWindowType_SqrtHamming);
    (void)type;
    std::vector<double> w(fftSize);
    for (int i = 0; i < fftSize; ++i)
        w[i] = std::sqrt(0.54 - 0.46 * std::cos(2.0 * std::numbers::pi * i / fftSize));
    // Normalise so that analysis and synthesis windows overlap-add to 1/1.1:
    // a little headroom against gains that push the sum above full scale.
    double s = 0;
    // The squared window at i and at i + N/2 adds up to 1.08 for every i, so with a hop of N/2 the
    // sum taken at 0 and N/2 (0.08 + 1) holds for all positions.
    for (int i = 0; i < fftSize; i += hopSize) s += w[i] * w[i];
    const double norm = std::sqrt(1.1 * s);
    std::vector<float> out(fftSize);
    for (int i = 0; i < fftSize; ++i) out[i] = static_cast<float>(w[i] / norm);
    return out;
}

ComplexType getFFTResults(SpectrumType type, const kiss_fft_cpx& value) {
    assert(type == SpectrumType_Complex);
    (void)type;
    return {value.r, value.i};
}

SpectrumEngine::SpectrumEngine(int fftSize, int hopSize)
    : m_forwardPlan(kiss_fftr_alloc(fftSize, 0, nullptr, nullptr)),
      m_inversePlan(kiss_fftr_alloc(fftSize, 1, nullptr, nullptr)),
      m_fftOut(fftSize / 2 + 1),
      m_ifftIn(fftSize / 2 + 1),
      m_ifftOut(fftSize),
      m_fftSize(fftSize),
      m_hopSize(hopSize),
      m_freqUsed(fftSize / 2 + 1),
      m_window(getFFTWindow(FFTWindowType_SqrtHamming, fftSize, hopSize)),
      m_frame(fftSize),
      m_overlap(fftSize - hopSize, 0.0f) {}

SpectrumEngine::~SpectrumEngine() {
    kiss_fftr_free(m_forwardPlan);
    kiss_fftr_free(m_inversePlan);
}

void SpectrumEngine::applyWindow(const float* samples) {
    for (int i = 0; i < m_fftSize; ++i) m_frame[i] = samples[i] * m_window[i];
}

SpectrumBlock SpectrumEngine::wave2Spectrum(const float* data, int length) {
    const int remain = static_cast<int>(m_remain.size());
    const int total = length + remain;
    if (total < m_fftSize) {
        m_remain.insert(m_remain.end(), data, data + length);
        return SpectrumBlock();  // no rows
    }
    // With 2600 samples, N = 1024 and a hop of 512 this gives 4 frames and leaves 552 samples.
    // What is left is always shorter than N.
    const int frames = (total - m_fftSize) / m_hopSize + 1;
    SpectrumBlock block(boost::extents[frames][m_freqUsed]);
    std::vector<float> scratch(m_fftSize);
    for (int j = 0; j < frames; ++j) {
        const int start = j * m_hopSize;  // in the stream of m_remain then data
        const float* frame;
        // A frame that starts inside the carried samples is pieced together from both buffers;
        // later ones are read straight from data.
        if (j < m_fftSize / m_hopSize && start < remain) {
            const int fromRemain = remain - start;
            std::copy(m_remain.begin() + start, m_remain.end(), scratch.begin());
            std::copy(data, data + (m_fftSize - fromRemain), scratch.begin() + fromRemain);
            frame = scratch.data();
        } else {
            frame = data + (start - remain);
        }
        applyWindow(frame);
        kiss_fftr(m_forwardPlan, m_frame.data(), m_fftOut.data());
        for (int k = 0; k < m_freqUsed; ++k)
            block[j][k] = getFFTResults(SpectrumType_Complex, m_fftOut[k]);
    }
    const std::vector<float> old = std::move(m_remain);
    m_remain.clear();
    // m counts from the start of data, so negative values reach back into the carried samples:
    // 1000 carried and 24 new samples make one frame, and m then runs from -488 to 23.
    for (int m = frames * m_hopSize - remain; m < length; ++m)
        m_remain.push_back(m < 0 ? old[remain + m] : data[m]);
    return block;
}

std::vector<float> SpectrumEngine::spectrum2Wave(SpectrumBlock& audioSpectrum) {
    assert(static_cast<int>(audioSpectrum.shape()[1]) == m_freqUsed);
    const int rows = static_cast<int>(audioSpectrum.shape()[0]);
    const int tail = m_fftSize - m_hopSize;
    std::vector<float> out;
    out.reserve(static_cast<std::size_t>(rows) * m_hopSize);
    for (int r = 0; r < rows; ++r) {
        audioSpectrum[r][m_freqUsed - 1].imag = 0.0f;
        for (int k = 0; k < m_freqUsed; ++k)
            m_ifftIn[k] = {audioSpectrum[r][k].real, audioSpectrum[r][k].imag};
        kiss_fftri(m_inversePlan, m_ifftIn.data(), m_ifftOut.data());
        // A forward and an inverse kiss_fft transform together scale by N, which is undone here.
        for (float& v : m_ifftOut) v /= static_cast<float>(m_fftSize);
        applyWindow(m_ifftOut.data());
        // Adding the saved tail completes the first hop samples, which can then be output; the
        // rest waits for the next frame.
        for (int k = 0; k < tail; ++k) m_frame[k] += m_overlap[k];
        out.insert(out.end(), m_frame.begin(), m_frame.begin() + m_hopSize);
        std::copy(m_frame.begin() + m_hopSize, m_frame.end(), m_overlap.begin());
    }
    return out;
}
