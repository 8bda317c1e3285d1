// Feature coding against a reference computed here, in double precision,
// straight from the formulas of the front end (direct DFT, triangular mel
// filters, DCT, lifter, log energy, normalization and regression).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "test_hparm_support.h"

using namespace frontend;

namespace {

constexpr double kPi = 3.14159265358979323846;

// These values must agree with what the front end uses when the configuration is silent, since
// most tests set none of them. A period of 625 units of 100 ns is 16 kHz, and 512 is the next
// power of two above the 400 samples of a frame.
struct RefConfig {
  int frame = 400, step = 160, fft = 512, chans = 20, ceps = 12, lifter = 22;
  double preemph = 0.97, period = 625;
  bool power = false;
};

// Magnitude (or power) spectrum bins 0..fft/2-1 of one windowed frame.
std::vector<double> Spectrum(const std::vector<double>& y, const RefConfig& c) {
  std::vector<double> mag(c.fft / 2);
  for (int k = 0; k < c.fft / 2; k++) {
    double re = 0, im = 0;
    // The sum stops at the frame length, which amounts to padding the frame with zeros up to the
    // transform size.
    for (int n = 0; n < c.frame; n++) {
      // Taking k * n modulo the size keeps the angle below one full turn and so keeps precision.
      // For k = 255 and n = 399 the product 101745 becomes 369.
      double a = 2 * kPi * static_cast<double>((static_cast<long>(k) * n) % c.fft) / c.fft;
      re += y[n] * std::cos(a);
      im -= y[n] * std::sin(a);
    }
    double p = re * re + im * im;
    mag[k] = c.power ? p : std::sqrt(p);
  }
  return mag;
}

// Linear mel filterbank outputs of one frame of samples; E the raw energy.
std::vector<double> MelBank(const std::vector<short>& x, int start, const RefConfig& c, double* E) {
  std::vector<double> y(c.frame);
  double e = 0;
  for (int i = 0; i < c.frame; i++) {
    y[i] = x[start + i];
    // The energy is summed over the raw samples, so this has to come before pre-emphasis and
    // windowing change them.
    e += y[i] * y[i];
  }
  *E = e;
  // The loop runs downwards so that y[i - 1] is still the original sample when it is used. The
  // first sample has no predecessor and stands in for its own, which leaves 0.03 of it.
  for (int i = c.frame - 1; i >= 1; i--) y[i] -= c.preemph * y[i - 1];
  y[0] *= 1 - c.preemph;
  // This is the Hamming window, which falls to 0.08 at both ends of the frame.
  for (int i = 0; i < c.frame; i++) y[i] *= 0.54 - 0.46 * std::cos(2 * kPi * i / (c.frame - 1));
  std::vector<double> mag = Spectrum(y, c);
  auto mel = [](double f) { return 1127.0 * std::log(1 + f / 700.0); };
  // One bin is 1e7 / 625 / 512 = 31.25 Hz wide, so the filters reach up to 256 * 31.25 = 8000 Hz.
  double binHz = 1e7 / c.period / c.fft;
  double mlo = 0, mhi = mel(c.fft / 2 * binHz);
  std::vector<double> cf(c.chans + 2);
  // The points are evenly spaced on the mel scale. Filter m rises from point m - 1 to m and falls
  // to m + 1, so 20 filters need 22 points.
  for (int m = 0; m <= c.chans + 1; m++) cf[m] = mlo + (mhi - mlo) * m / (c.chans + 1);
  std::vector<double> fb(c.chans + 1, 0.0);
  for (int k = 1; k < c.fft / 2; k++) {  // DFT term 0 (DC) is left out
    double mk = mel(k * binHz);
    for (int m = 1; m <= c.chans; m++) {
      // A bin between two neighbouring centres is shared by both filters, with weights that add up
      // to 1. The comparisons put a bin lying exactly on a centre on the rising side, so it is
      // counted once.
      double w = 0;
      if (mk > cf[m - 1] && mk <= cf[m]) w = (mk - cf[m - 1]) / (cf[m] - cf[m - 1]);
      else if (mk > cf[m] && mk < cf[m + 1]) w = (cf[m + 1] - mk) / (cf[m + 1] - cf[m]);
      fb[m] += w * mag[k];
    }
  }
  return fb;
}

// The input counts channels from 1 and ignores entry 0, while the result counts from 0: the first
// coefficient is out[0].
std::vector<double> Mfcc(const std::vector<double>& logFb, const RefConfig& c) {
  std::vector<double> out;
  for (int i = 1; i <= c.ceps; i++) {
    double s = 0;
    for (int j = 1; j <= c.chans; j++) s += logFb[j] * std::cos(kPi * i * (j - 0.5) / c.chans);
    s *= std::sqrt(2.0 / c.chans);
    // The lifter weight rises from 1 towards the middle of its period: for i = 11 and a lifter of
    // 22 it is 1 + 11 * 1 = 12.
    out.push_back(s * (1 + c.lifter / 2.0 * std::sin(kPi * i / c.lifter)));
  }
  return out;
}

std::vector<double> LogBank(const std::vector<double>& fb) {
  std::vector<double> l(fb.size());
  // Outputs below 1 are raised to 1, so the logarithm is never negative and an empty channel gives
  // 0 rather than minus infinity.
  for (size_t i = 1; i < fb.size(); i++) l[i] = std::log(std::max(fb[i], 1.0));
  return l;
}

using Table = std::vector<std::vector<double>>;

// The deltas of columns src to src + cols - 1 are appended to every row. Those columns must exist
// before the call. Rows grow while others are still being read, but only at their end, so the
// source columns keep their values.
void AddDeltas(Table& t, int src, int cols, int win) {
  int n = static_cast<int>(t.size());
  double norm = 0;
  // For a window of 2 this is 2 * (1 + 4) = 10.
  for (int l = 1; l <= win; l++) norm += 2.0 * l * l;
  for (int r = 0; r < n; r++) {
    for (int c = 0; c < cols; c++) {
      double d = 0;
      for (int l = 1; l <= win; l++) {
        int fw = std::min(r + l, n - 1), bw = std::max(r - l, 0);
        d += l * (t[fw][src + c] - t[bw][src + c]);
      }
      t[r].push_back(d / norm);
    }
  }
}

void NormaliseEnergy(Table& t, int col) {
  double mx = -1e30;
  for (auto& r : t) mx = std::max(mx, r[col]);
  // The floor lies 50 dB below the loudest row, which is 11.51 in natural logarithms. After
  // scaling by 0.1 the results run from -0.151 to 1.
  double floor = mx - 50.0 * std::log(10.0) / 10.0;
  for (auto& r : t) r[col] = 1.0 - (mx - std::max(r[col], floor)) * 0.1;
}

// A failed open is recorded and gives an empty table, because ASSERT cannot be used in a function
// that returns a value. Callers assert the number of rows before they compare anything.
Table Coded(Toolkit& tk, const std::string& wav, int width) {
  ParmBuf pb = OpenBuffer(&tk.heap, wav.c_str(), 50, UNDEFF, -1, -1);
  EXPECT_NE(pb, nullptr);
  Table t;
  if (pb == nullptr) return t;
  ParmBufferInfo info;
  FetchBufferInfo(pb, &info);
  short sw[SMAX] = {1, static_cast<short>(width), 0, 0, 0};
  Observation o = MakeObservation(&tk.heap, sw, info.tgtPK, FALSE, FALSE);
  for (int i = 0; i < info.tabLen; i++) {
    ReadAsTable(pb, i, &o);
    // The one observation is filled anew for each row, so its values are copied out before the
    // next read. Stream values start at index 1.
    t.emplace_back(o.streams[1] + 1, o.streams[1] + 1 + width);
  }
  CloseBuffer(pb);
  return t;
}

// The error is relative for reference values above 1 in size and absolute below that, so values
// near zero do not inflate it. The loops follow want, so got must have at least as many rows and
// columns.
double MaxError(const Table& got, const Table& want) {
  double worst = 0;
  for (size_t r = 0; r < want.size(); r++)
    for (size_t c = 0; c < want[r].size(); c++)
      worst = std::max(worst, std::abs(got[r][c] - want[r][c]) / std::max(1.0, std::abs(want[r][c])));
  return worst;
}

const char* kBase =
    "SOURCEKIND = WAVEFORM\nSOURCEFORMAT = WAV\nTARGETRATE = 100000.0\nWINDOWSIZE = 250000.0\n";

}  // namespace

// The fixture is built anew for each test, so a test can change rc without affecting the others.
class FeatureCoding : public testing::Test {
 protected:
  void SetUp() override { x = Synthetic(16000); }
  std::string Wav(Toolkit& tk) {
    WriteFile(tk.Path("rec.wav"), MakeWav({}, Pcm16(x)));
    return tk.Path("rec.wav");
  }
  std::vector<short> x;
  RefConfig rc;
};

TEST_F(FeatureCoding, MfccWithEnergyDeltasAndAccelerations) {
  Toolkit tk(std::string(kBase) + "TARGETKIND = MFCC_E_D_A\n");
  Table got = Coded(tk, Wav(tk), 39);
  ASSERT_EQ(got.size(), 98u);  // 1 s at 16 kHz, 25 ms windows every 10 ms
  Table want;
  for (int t = 0; t < 98; t++) {
    double E;
    auto row = Mfcc(LogBank(MelBank(x, t * rc.step, rc, &E)), rc);
    row.push_back(std::log(E));
    want.push_back(row);
  }
  // The energy in column 12 is normalised before the deltas are taken, because they are computed
  // from the normalised values.
  NormaliseEnergy(want, 12);
  AddDeltas(want, 0, 13, 2);
  // Accelerations are the deltas of columns 13 to 25 and land in columns 26 to 38.
  AddDeltas(want, 13, 13, 2);
  EXPECT_LT(MaxError(got, want), 1e-4);
  // The loudest frame's energy normalises to exactly 1.
  double top = 0;
  for (auto& r : got) top = std::max(top, r[12]);
  EXPECT_FLOAT_EQ(top, 1.0f);
  // At the edges the first and last rows stand for the missing neighbours.
  EXPECT_NEAR(got[0][13], (2 * (got[2][0] - got[0][0]) + (got[1][0] - got[0][0])) / 10.0, 1e-4);
  // Row 97 is the last, so both of its forward neighbours are row 97 itself. The divisor 10 is the
  // same norm as in AddDeltas.
  EXPECT_NEAR(got[97][13], (2 * (got[97][0] - got[95][0]) + (got[97][0] - got[96][0])) / 10.0, 1e-4);
  EXPECT_EQ(toolkitErrorFlag, 0);
}

TEST_F(FeatureCoding, MfccWithC0) {
  Toolkit tk(std::string(kBase) + "TARGETKIND = MFCC_0\n");
  Table got = Coded(tk, Wav(tk), 13);
  ASSERT_EQ(got.size(), 98u);
  Table want;
  for (int t = 0; t < 98; t++) {
    double E;
    auto lb = LogBank(MelBank(x, t * rc.step, rc, &E));
    auto row = Mfcc(lb, rc);
    double c0 = 0;
    for (int j = 1; j <= rc.chans; j++) c0 += lb[j];
    // The zeroth coefficient is the scaled sum of the log channels. It is not liftered and comes
    // after the twelve others.
    row.push_back(c0 * std::sqrt(2.0 / rc.chans));
    want.push_back(row);
  }
  EXPECT_LT(MaxError(got, want), 1e-4);
}

TEST_F(FeatureCoding, LogFilterbankWithUnnormalisedEnergy) {
  Toolkit tk(std::string(kBase) + "TARGETKIND = FBANK_E\nENORMALISE = F\nNUMCHANS = 24\n");
  // The reference must follow the NUMCHANS set in the configuration. The 24 channels and the
  // energy make up the width of 25.
  rc.chans = 24;
  Table got = Coded(tk, Wav(tk), 25);
  ASSERT_EQ(got.size(), 98u);
  Table want;
  for (int t = 0; t < 98; t++) {
    double E;
    auto lb = LogBank(MelBank(x, t * rc.step, rc, &E));
    // Entry 0 of the bank is unused and is left out here.
    std::vector<double> row(lb.begin() + 1, lb.end());
    row.push_back(std::log(E));
    want.push_back(row);
  }
  EXPECT_LT(MaxError(got, want), 1e-5);
}

// Settings out of range are refused before any buffer is sized from them
// (2200000000 channels asked for 8 GB).
TEST_F(FeatureCoding, SettingsOutOfRangeOpenNoBuffer) {
  // The channel count 2200000000 is above 2147483647, the largest 32-bit signed integer, so the
  // first case also covers a value that does not fit an int.
  const struct {
    const char* settings;
    const char* message;
  } cases[] = {
      {"TARGETKIND = MFCC\nNUMCHANS = 2200000000\n", "ValidCodeParms: unlikely num channels"},
      {"TARGETKIND = MFCC\nNUMCHANS = 20\nNUMCEPS = 40\n", "ValidCodeParms: unlikely num cep coef 40"},
      {"TARGETKIND = MFCC\nWINDOWSIZE = 2.5e57\n", "OpenWaveInput: window"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings);
    Toolkit tk(std::string(kBase) + c.settings);
    const std::string wav = Wav(tk);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ParmBuf pb = OpenBuffer(&tk.heap, wav.c_str(), 50, UNDEFF, -1, -1);
    // Standard output must be fetched to end its capture, although its text is not needed.
    testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(pb, nullptr);
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
  }
  // Warping with one cut-off of 0 is reported; the other cut-off stands for
  // it and the recording is coded.
  Toolkit tk(std::string(kBase) + "TARGETKIND = MFCC\nWARPFREQ = 1.1\nWARPLCUTOFF = 0\nWARPUCUTOFF = 3000\n");
  const std::string wav = Wav(tk);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  ParmBuf pb = OpenBuffer(&tk.heap, wav.c_str(), 50, UNDEFF, -1, -1);
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_NE(pb, nullptr) << err;
  EXPECT_NE(err.find("ValidCodeParms: invalid warping cut-off frequencies 0.000000 3000.000000"), std::string::npos)
      << err;
  EXPECT_NE(out.find("ValidCodeParms: setting warp cut-off frequencies to 3000.000000 3000.000000"),
            std::string::npos)
      << out;
  CloseBuffer(pb);
}

TEST_F(FeatureCoding, PerceptualLinearPrediction) {
  Toolkit tk(std::string(kBase) + "TARGETKIND = PLP_0\nUSEPOWER = T\nNUMCHANS = 20\nLPCORDER = 12\n");
  // This matches USEPOWER = T: the bank is fed squared magnitudes instead of magnitudes.
  rc.power = true;
  Table got = Coded(tk, Wav(tk), 13);
  ASSERT_EQ(got.size(), 98u);
  Table want;
  const int N = rc.chans, p = 12;
  auto mel = [](double f) { return 1127.0 * std::log(1 + f / 700.0); };
  double mhi = mel(256 * 1e7 / 625 / 512);
  for (int t = 0; t < 98; t++) {
    double E;
    auto fb = MelBank(x, t * rc.step, rc, &E);
    // equal loudness and cube-root compression
    std::vector<double> as(N + 3);
    for (int i = 1; i <= N; i++) {
      // The centre of channel i is found by turning its evenly spaced mel value back into Hz; the
      // equal loudness weight is then worked out at that frequency.
      double f = 700.0 * (std::exp(mhi * i / (N + 1) / 1127.0) - 1.0), f2 = f * f;
      double tt = f2 / (f2 + 1.6e5);
      double eql = tt * tt * (f2 + 1.44e6) / (f2 + 9.61e6);
      as[i + 1] = std::pow(std::max(fb[i], 1.0) * eql, 0.33);
    }
    // Channel i is stored at i + 1, which leaves room for a point at each end of the spectrum.
    // Both ends copy their neighbour.
    as[1] = as[2];
    as[N + 2] = as[N + 1];
    // autocorrelation of the symmetric auditory spectrum
    std::vector<double> r(p + 1);
    for (int k = 0; k <= p; k++) {
      // The mirrored spectrum contains the two end points once and each inner point twice. That
      // makes 2 * (N + 1) = 42 points for 20 channels, the divisor used below.
      double s = as[1] + as[N + 2] * std::cos(k * kPi);
      for (int j = 1; j <= N; j++) s += 2 * as[j + 1] * std::cos(k * kPi * j / (N + 1));
      r[k] = s / (2.0 * (N + 1));
    }
    // Levinson-Durbin with the sign convention a = -(prediction)
    std::vector<double> a(p + 1, 0.0), na(p + 1);
    double err = r[0];
    for (int i = 1; i <= p; i++) {
      double ki = r[i];
      for (int j = 1; j < i; j++) ki += a[j] * r[i - j];
      ki /= err;
      // The update works on a copy because it needs both a[j] and a[i - j] from the previous
      // order; changing a in place would mix old and new values.
      na = a;
      na[i] = -ki;
      for (int j = 1; j < i; j++) na[j] = a[j] - ki * a[i - j];
      a = na;
      // What is left of the prediction error shrinks at each order. Its logarithm ends up as the
      // last value of the row.
      err *= 1 - ki * ki;
    }
    std::vector<double> c(rc.ceps + 2, 0.0);
    for (int n = 1; n <= rc.ceps; n++) {
      double s = 0;
      for (int m = 1; m < n && m <= p; m++) s += (n - m) * a[m] * c[n - m];
      // The cepstra follow from the predictor by recursion: c[1] is -a[1] and c[2] is -(a[2] +
      // a[1] * c[1] / 2). Each one needs those before it, so n must rise.
      c[n] = -((n <= p ? a[n] : 0.0) + s / n);
    }
    std::vector<double> row;
    for (int i = 1; i <= rc.ceps; i++) row.push_back(c[i] * (1 + 11 * std::sin(kPi * i / 22)));
    row.push_back(std::log(err));
    want.push_back(row);
  }
  EXPECT_LT(MaxError(got, want), 1e-5);
}

TEST_F(FeatureCoding, ZeroMeanCepstraSubtractTheUtteranceMean) {
  Toolkit tk(std::string(kBase) + "TARGETKIND = MFCC_Z\n");
  Table got = Coded(tk, Wav(tk), 12);
  ASSERT_EQ(got.size(), 98u);
  for (int c = 0; c < 12; c++) {
    double s = 0;
    for (auto& r : got) s += r[c];
    // The mean is taken over all 98 rows of a column. The tolerance leaves room for the rounding
    // of single-precision values.
    EXPECT_NEAR(s / 98, 0.0, 1e-4);
  }
}
