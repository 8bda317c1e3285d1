// Signal-processing primitives.
#include <gtest/gtest.h>

#include "test_hparm_support.h"

using namespace frontend;

// Toolkit vectors count from 1, so sample i goes to s[i + 1]. The transform works in place and is
// compared, by magnitude, with a sum computed in double precision.
TEST(SignalProcessing, RealFFTMatchesTheDirectTransform) {
  Toolkit tk;
  const int N = 512;
  Vector s = CreateVector(&tk.heap, N);
  std::vector<double> x(N);
  uint32_t seed = 3;
  for (int i = 0; i < N; i++) {
    seed = seed * 1664525u + 1013904223u;
    // The top twelve bits, less 2048, give samples from -2048 to 2047.
    x[i] = static_cast<int>(seed >> 20) - 2048;
    s[i + 1] = static_cast<float>(x[i]);
  }
  RealFFT(s);
  EXPECT_EQ(s[2], 0.0f);
  for (int k = 0; k < N / 2; k++) {
    double re = 0, im = 0;
    for (int n = 0; n < N; n++) {
      re += x[n] * std::cos(2 * M_PI * k * n / N);
      im += x[n] * std::sin(2 * M_PI * k * n / N);
    }
    double want = std::hypot(re, im);
    // Bin k lies in s[2k + 1] and s[2k + 2]; bin 0 is real and sits in s[1] alone.
    double got = k == 0 ? std::abs(s[1]) : std::hypot(s[2 * k + 1], s[2 * k + 2]);
    // The fixed part of the tolerance covers bins close to zero, where a relative bound would be
    // too strict for floats.
    EXPECT_NEAR(got, want, 1e-4 * want + 0.05) << k;
  }
}

TEST(SignalProcessing, FilterbankBands) {
  Toolkit tk;
  FilterbankInfo fb = InitFilterBank(&tk.heap, 400, 625, 20, FALSE, TRUE, FALSE, -1, -1, 1.0f, 0, 0);
  // The 400 samples are padded to the next power of two; the seventh argument, set for dbl below,
  // doubles that size.
  EXPECT_EQ(fb.fftN, 512);
  EXPECT_NEAR(fb.fres, 1e7 / (625.0 * 512 * 700), 1e-7);
  EXPECT_EQ(fb.klo, 2);
  EXPECT_EQ(fb.khi, 256);
  EXPECT_NEAR(fb.cf[21], 2840.0, 1.0);  // the top edge, mhi
  FilterbankInfo band = InitFilterBank(&tk.heap, 400, 625, 20, FALSE, TRUE, FALSE, 64, 8000, 1.0f, 0, 0);
  // Bins are 31.25 Hz apart and number 1 is 0 Hz, so 64 Hz falls between bins 3 and 4.
  EXPECT_EQ(band.klo, 4);
  EXPECT_EQ(band.khi, 256);
  FilterbankInfo dbl = InitFilterBank(&tk.heap, 400, 625, 20, FALSE, TRUE, TRUE, -1, -1, 1.0f, 0, 0);
  EXPECT_EQ(dbl.fftN, 1024);
  // A frame of zeros floors every channel at ln(1) = 0 and has no energy.
  Vector s = CreateVector(&tk.heap, 400);
  Vector f = CreateVector(&tk.heap, 20);
  ClearVector(s);
  // Starting from -1 shows that the energy is really written.
  float e = -1;
  Wave2FBank(s, f, &e, fb);
  EXPECT_EQ(e, 0.0f);
  for (int i = 1; i <= 20; i++) EXPECT_EQ(f[i], 0.0f);
}

TEST(SignalProcessing, RegressionClampsAtTheEdges) {
  // Three rows, one column, window 2: row 1 uses rows 1, 1, 2, 3 for t-2..t+2.
  float rows[3][2] = {{1, 0}, {4, 0}, {9, 0}};
  AddRegression(&rows[0][0], 3, 2, 0, 1, 1, 2, 0, 0, FALSE, FALSE);
  // The divisor is 2 * (1 + 4) = 10, so the first row gives (3 + 16) / 10 = 1.9.
  EXPECT_FLOAT_EQ(rows[0][1], ((4 - 1) + 2 * (9 - 1)) / 10.0f);
  EXPECT_FLOAT_EQ(rows[1][1], ((9 - 1) + 2 * (9 - 1)) / 10.0f);
  EXPECT_FLOAT_EQ(rows[2][1], ((9 - 4) + 2 * (9 - 1)) / 10.0f);
  AddRegression(&rows[0][0], 3, 2, 0, 1, 1, 1, 0, 0, FALSE, TRUE);
  EXPECT_FLOAT_EQ(rows[1][1], (9 - 1) / 2.0f);
  AddRegression(&rows[0][0], 3, 2, 0, 1, 1, 0, 0, 0, FALSE, FALSE);  // no neighbours: 0
  EXPECT_EQ(rows[1][1], 0.0f);
}

TEST(SignalProcessing, LogEnergyNormalisation) {
  float e[4] = {10.0f, 0.0f, -1e10f, 8.0f};
  NormaliseLogEnergy(e, 4, 1, 50.0f, 0.1f);
  // The floor lies 50 dB below the maximum: 10 - 11.51 = -1.51. Each value then becomes 1 - (10 -
  // e) * 0.1, so 8 gives 0.8.
  const float floor = static_cast<float>(10.0 - 50.0 * std::log(10.0) / 10.0);
  EXPECT_FLOAT_EQ(e[0], 1.0f);
  EXPECT_NEAR(e[1], 0.0f, 1e-6);
  EXPECT_FLOAT_EQ(e[2], 1.0f - (10.0f - floor) * 0.1f);  // log 0 is floored
  EXPECT_FLOAT_EQ(e[3], 0.8f);
}

TEST(SignalProcessing, LinearPredictionRoundTrips) {
  Toolkit tk;
  Vector s = CreateVector(&tk.heap, 400);
  auto x = Synthetic(400);
  for (int i = 1; i <= 400; i++) s[i] = x[i - 1];
  Vector a = CreateVector(&tk.heap, 8), k = CreateVector(&tk.heap, 8), a2 = CreateVector(&tk.heap, 8);
  float re, te;
  Wave2LPC(s, a, nullptr, &re, &te);
  // The prediction leaves a residual smaller than the total energy, but not zero.
  EXPECT_GT(te, re);
  EXPECT_GT(re, 0.0f);
  LPCToRefl(a, k);
  ReflToLPC(k, a2);
  for (int i = 1; i <= 8; i++) EXPECT_NEAR(a2[i], a[i], 1e-4);
  Vector c = CreateVector(&tk.heap, 8), a3 = CreateVector(&tk.heap, 8);
  LPCToCepstrum(a, c);
  CepstrumToLPC(c, a3);
  for (int i = 1; i <= 8; i++) EXPECT_NEAR(a3[i], a[i], 1e-4);
}
