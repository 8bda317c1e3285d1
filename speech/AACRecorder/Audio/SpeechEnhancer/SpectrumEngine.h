#pragma once
// Short-time Fourier analysis and overlap-add synthesis of a continuous
// sample stream, for the community recorder's noise suppression. The stream
// arrives in blocks of any length; incomplete frames and the synthesis tail
// carry over between calls.
#include <boost/multi_array.hpp>
#include <kiss_fftr.h>
#include <vector>

// The rates the enhancer has parameters for; the value is the rate in Hz.
enum SampleRate_Surported {
    SampleRate_8000 = 8000,
    SampleRate_16000 = 16000,
    SampleRate_22050 = 22050,
    SampleRate_44100 = 44100,
};

// How spectral values are handed out; only complex values as the FFT
// returns them are used.
enum SpectrumType {
    SpectrumType_Complex = 2,
};

// Analysis and synthesis window; only the square-root Hamming window is used.
enum FFTWindowType {
    FFTWindowType_SqrtHamming = 0,
};

// One spectral value. Left unset by the default constructor: every element
// of a block is written before it is read.
struct ComplexType {
    float real;
    float imag;

    ComplexType() = default;
    ComplexType(float r, float i) : real(r), imag(i) {}
    float power() const { return real * real + imag * imag; }
};

inline ComplexType operator*(ComplexType c, float g) { return {c.real * g, c.imag * g}; }

// One row per analysis frame, one column per bin (N/2 + 1, DC first).
using SpectrumBlock = boost::multi_array<ComplexType, 2>;

int getFFTSize(SampleRate_Surported rate);
int getFFTHop(SampleRate_Surported rate);
std::vector<float> getFFTWindow(FFTWindowType type, int fftSize, int hopSize);
ComplexType getFFTResults(SpectrumType type, const kiss_fft_cpx& value);

class SpectrumEngine {
public:
    SpectrumEngine(int fftSize, int hopSize);
    ~SpectrumEngine();
    SpectrumEngine(const SpectrumEngine&) = delete;
    SpectrumEngine& operator=(const SpectrumEngine&) = delete;

    // The spectra of every frame completed by these samples (0 rows when
    // none is complete); the rest waits for the next call.
    SpectrumBlock wave2Spectrum(const float* data, int length);
    // hop samples per row, overlap-added to the previous frames. Clears the
    // imaginary part of each row's Nyquist bin in place.
    std::vector<float> spectrum2Wave(SpectrumBlock& audioSpectrum);
    // m_frame = the N samples times the window.
    void applyWindow(const float* samples);

    int fftSize() const { return m_fftSize; }
    int hopSize() const { return m_hopSize; }
    int freqUsed() const { return m_freqUsed; }
    const std::vector<float>& window() const { return m_window; }
    // Input samples not yet consumed by a full frame.
    std::size_t remainSize() const { return m_remain.size(); }

private:
    kiss_fftr_cfg m_forwardPlan = nullptr;
    kiss_fftr_cfg m_inversePlan = nullptr;
    std::vector<kiss_fft_cpx> m_fftOut;
    std::vector<kiss_fft_cpx> m_ifftIn;
    std::vector<float> m_ifftOut;
    int m_fftSize;
    int m_hopSize;
    int m_freqUsed;
    std::vector<float> m_window;
    std::vector<float> m_frame;
    std::vector<float> m_remain;
    std::vector<float> m_overlap;
};
