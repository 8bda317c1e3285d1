/*
 * Makes artificial speech whose cepstra identify phones, and writes the model folder that goes
 * with it. A word list becomes timed segments, each segment's phone index becomes a log spectrum,
 * and that spectrum sets the strengths of a fixed bank of sines summed into 16-bit samples. Phone
 * indices come from the model fixture, so sound and models share one numbering.
 */
#include "tests/support/FixtureSpeech.h"

#include <cmath>
#include <complex>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "scoring/RecordingSamples.h"
#include "tests/support/ModelFixture.h"

namespace fixturespeech {

namespace {

// Mel scale with the natural logarithm, and below it the exact inverse; 700 Hz maps to 1127 * ln
// 2, about 781.
double Mel(double f) { return 1127.0 * std::log(1.0 + f / 700.0); }
double InvMel(double m) { return 700.0 * (std::exp(m / 1127.0) - 1.0); }

// Log filterbank pattern (one value per channel) whose cepstrum has the sign
// pattern of phone p in coefficients 1-12.
std::vector<double> LogBank(int phone, const SpeechOptions &o) {
  int C = o.numChans;
  // The low six bits of phone + 1 choose the signs, repeated in coefficients 7-12. Phone 0 gives q
  // = 1: coefficients 1 and 7 positive, the rest negative. Indices 0 to 63 get distinct patterns;
  // 64 would repeat phone 0.
  int q = phone + 1;
  std::vector<double> c(13, 0.0);
  for (int d = 1; d <= 6; ++d) {
    double v = ((q >> (d - 1)) & 1) ? o.cepstrumSize : -o.cepstrumSize;
    c[size_t(d)] = v;
    c[size_t(d + 6)] = v;
  }
  std::vector<double> m(static_cast<size_t>(C), 0.0);
  for (int j = 1; j <= C; ++j) {
    double s = 0;
    // Inverse cosine transform; coefficient 0 is left out, so the pattern carries shape but no
    // overall level.
    for (int i = 1; i <= 12; ++i) s += c[size_t(i)] * std::cos(M_PI * i * (j - 0.5) / C);
    m[size_t(j - 1)] = std::sqrt(2.0 / C) * s;
  }
  return m;
}

}  // namespace

std::vector<int16_t> Synthesise(const std::vector<Segment> &segments, const SpeechOptions &o) {
  const int C = o.numChans;
  const double melHi = Mel(o.sampleRate / 2.0);
  std::vector<double> centre(static_cast<size_t>(C));
  // Centres are evenly spaced in mel; dividing by C + 1 keeps the last one below half the sample
  // rate.
  for (int j = 1; j <= C; ++j) centre[size_t(j - 1)] = InvMel(melHi * j / (C + 1));
  // Fixed phases (a small linear congruential sequence) keep the sum smooth.
  std::vector<double> phase(static_cast<size_t>(C));
  // The constant seed and wrapping 32-bit arithmetic give the same phases, and so the same
  // samples, on each call.
  uint32_t r = 12345;
  for (int j = 0; j < C; ++j) {
    r = r * 1103515245u + 12345u;
    phase[size_t(j)] = 2.0 * M_PI * double((r >> 8) & 0xffff) / 65536.0;
  }
  // Frames are 10 ms: 160 samples at 16000 Hz.
  const int samplesPerFrame = o.sampleRate / 100;
  std::vector<int16_t> out;
  // Runs on across segments, so the sines keep their phase at a boundary and only their strengths
  // change.
  long long t = 0;
  for (const Segment &seg : segments) {
    int p = modelfixture::PhoneIndex(seg.phone);
    if (p < 0) p = modelfixture::PhoneIndex("sil");
    std::vector<double> m = LogBank(p, o);
    std::vector<double> amp(static_cast<size_t>(C));
    double total = 0;
    for (int j = 0; j < C; ++j) {
      double w = 2.0 * M_PI * centre[size_t(j)] / o.sampleRate;
      // Gain of the pre-emphasis filter at this frequency. Dividing by it cancels the tilt the
      // front end adds; the floor avoids dividing by almost zero.
      double tilt = std::abs(std::complex<double>(1.0 - o.preEmphasis * std::cos(w),
                                                  o.preEmphasis * std::sin(w)));
      amp[size_t(j)] = std::exp(m[size_t(j)]) / (tilt > 1e-3 ? tilt : 1e-3);
      total += amp[size_t(j)];
    }
    // The amplitudes sum to total, so no sample can exceed peak, which must itself fit in 16 bits.
    double scale = o.peak / total;
    int n = seg.frames * samplesPerFrame;
    for (int k = 0; k < n; ++k, ++t) {
      double s = 0;
      for (int j = 0; j < C; ++j)
        s += amp[size_t(j)] * std::sin(2.0 * M_PI * centre[size_t(j)] * double(t) / o.sampleRate +
                                       phase[size_t(j)]);
      out.push_back(int16_t(std::lround(s * scale)));
    }
  }
  return out;
}

bool WriteWav(const std::string &path, const std::vector<int16_t> &samples, int sampleRate) {
  return writeWav(path, samples, sampleRate);
}

std::vector<Segment> SegmentsFor(const std::vector<std::vector<std::string>> &wordPhones,
                                 int framesPerPhone, int silFrames) {
  // Words {a, b} and {c} give sil a b c sil, with no pause between words.
  std::vector<Segment> segs{{"sil", silFrames}};
  for (const auto &w : wordPhones)
    for (const auto &p : w) segs.push_back({p, framesPerPhone});
  segs.push_back({"sil", silFrames});
  return segs;
}

// Times are in units of 100 ns: a 10 ms step and a 25 ms window. Channel count and pre-emphasis
// must agree with the SpeechOptions used for synthesis.
std::string FixtureConfigText() {
  return "# front end of the generated model set\n"
         "SOURCEFORMAT = WAV\n"
         "TARGETKIND = MFCC_E_D_A\n"
         "TARGETRATE = 100000.0\n"
         "WINDOWSIZE = 250000.0\n"
         "USEHAMMING = T\n"
         "PREEMCOEF = 0.97\n"
         "NUMCHANS = 26\n"
         "NUMCEPS = 12\n"
         "CEPLIFTER = 22\n";
}

bool WriteModelFolder(const std::string &root) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::create_directories(fs::path(root) / "hmmconf", ec);
  fs::create_directories(fs::path(root) / "hmmtmp", ec);
  if (!modelfixture::WriteModelSet((fs::path(root) / "hmmconf").string())) return false;
  std::ofstream cfg(fs::path(root) / "hmmconf" / "config");
  cfg << FixtureConfigText();
  return bool(cfg);
}

}  // namespace fixturespeech
