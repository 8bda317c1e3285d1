/*
 * Turns speech frames into filterbank, cepstral and linear-prediction features. Vectors are
 * indexed from 1 and carry their own length, from which the routines take many of their sizes.
 * InitFilterBank builds its tables once; Wave2FBank then applies them to each frame through
 * RealFFT, and its channels go on either to FBankToMFCC or through EqualLoudnessCompress to
 * ASpec2LPCep, which ends in DurbinRecursion and LPCToCepstrum. The Hamming and lifter weights are
 * cached in one shared struct on a module heap, so InitSigPModule must run before windowing or
 * liftering.
 */
#include "hmm/HSigP.h"

#include <cmath>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979;
constexpr double kTwoPi = 6.28318530717959;

MemoryHeap sigpHeap;
int sigpTrace = 0;

// Hamming window of the last frame size and lifter weights of the last
// lifter value and length; both live on sigpHeap and go with it.
struct Windows {
  // The vector may be longer than hamWinSize, because a longer one is reused; hamWinSize is the
  // frame size its values were computed for.
  Vector hamWin = nullptr;
  int hamWinSize = 0;
  // Holds good only for lifter value cepWinL and its first cepWinSize elements.
  Vector cepWin = nullptr;
  int cepWinL = 0;
  int cepWinSize = 0;
};
Windows windows;

// The weights are 0.54 - 0.46 cos(2 pi (i - 1) / (frameSize - 1)): 0.08 at both ends and 1 in the
// middle of an odd frame. frameSize must be at least 2, since the step divides by frameSize - 1.
void GenHamWindow(int frameSize) {
  // Going from 400 to 200 samples allocates nothing. Growing leaves the shorter vector on the heap
  // until the heap is reset.
  if (windows.hamWin == nullptr || VectorLength(windows.hamWin) < frameSize)
    windows.hamWin = CreateVector(&sigpHeap, frameSize);
  float a = static_cast<float>(kTwoPi / (frameSize - 1));
  for (int i = 1; i <= frameSize; i++)
    windows.hamWin[i] = static_cast<float>(0.54 - 0.46 * std::cos(a * (i - 1)));
  windows.hamWinSize = frameSize;
}

// The weight of coefficient i is 1 + L/2 sin(i pi / L). With L = 22 it climbs to 12 at i = 11 and
// is back at about 1 at i = 22.
void GenCepWin(int cepLiftering, int count) {
  if (windows.cepWin == nullptr || VectorLength(windows.cepWin) < count)
    windows.cepWin = CreateVector(&sigpHeap, count);
  float a = static_cast<float>(kPi / cepLiftering);
  float l2 = cepLiftering / 2.0f;
  for (int i = 1; i <= count; i++) windows.cepWin[i] = static_cast<float>(1.0 + l2 * std::sin(i * a));
  windows.cepWinL = cepLiftering;
  windows.cepWinSize = count;
}

// Hertz to mel; 1000 Hz comes out at about 1000 mel. InitFilterBank inverts it with 700 (exp(m /
// 1127) - 1).
float Mel(double f) { return static_cast<float>(1127.0 * std::log(1.0 + f / 700.0)); }

}  // namespace

void InitSigPModule() {
  ConfigParam* cParm[MAXGLOBS];
  int nParm = GetConfig("HSIGP", TRUE, cParm, MAXGLOBS);
  int i;
  if (nParm > 0 && LookupConfigInt(cParm, nParm, "TRACE", &i)) sigpTrace = i;
  // A nonzero element size is the sign of an earlier start, whose heap is deleted before a new one
  // is made in its place.
  if (sigpHeap.elemSize != 0) DeleteHeap(&sigpHeap);
  CreateHeap(&sigpHeap, "sigpHeap", MSTAK, 1, 0.0f, 5000, 5000);
  // The cached pointers led into the old heap; clearing them makes the next use compute its window
  // again.
  windows = Windows();
}

// Heap and cache must be emptied together: a window left in the cache would still match its size
// and be used after its storage was given back.
void ResetSigPHeap() {
  ResetHeap(&sigpHeap);
  windows = Windows();
}

void ZeroMeanSamples(Vector s) {
  int n = VectorLength(s);
  float sum = 0.0f;
  for (int i = 1; i <= n; i++) sum += s[i];
  float mean = sum / n;
  for (int i = 1; i <= n; i++) s[i] -= mean;
}

// Runs from the last sample down, so that s[i - 1] still has its old value when it is subtracted.
// The first sample has no predecessor and stands in for it: with k = 0.97 the samples 100, 100
// become 3, 3. The vector needs at least one element.
void PreEmphasise(Vector s, float k) {
  int n = VectorLength(s);
  for (int i = n; i >= 2; i--) s[i] -= k * s[i - 1];
  s[1] *= 1.0f - k;
}

// The window is recomputed whenever the length differs from the last one, so frames of alternating
// sizes pay for it at every call.
void ApplyHammingWindow(Vector s) {
  int n = VectorLength(s);
  if (windows.hamWin == nullptr || windows.hamWinSize != n) GenHamWindow(n);
  for (int i = 1; i <= n; i++) s[i] *= windows.hamWin[i];
}

// Solves for the predictor one order at a time and returns the residual energy. The signs are such
// that a sample is predicted by minus the sum of a[j] times the sample j back. With r0 = 1 and
// r[1] = 0.5, k[1] is 0.5, a[1] is -0.5 and the result is 0.75. k may be null, a may not; r[0] is
// not read, and r0 must not be 0 because the first step divides by it.
float DurbinRecursion(Vector k, Vector a, const float* r, int p, float r0) {
  // Kept between calls, so that repeated calls of the same order need no new storage.
  static thread_local std::vector<float> newA;
  newA.assign(p + 1, 0.0f);
  float E = r0;
  for (int i = 1; i <= p; i++) {
    float ki = r[i];
    for (int j = 1; j < i; j++) ki += a[j] * r[i - j];
    ki /= E;
    if (k != nullptr) k[i] = ki;
    newA[i] = -ki;
    // Uses a[j] and a[i - j] of the previous order, hence the second array: updating a in place
    // would overwrite values still to be read.
    for (int j = 1; j < i; j++) newA[j] = a[j] - ki * a[i - j];
    for (int j = 1; j <= i; j++) a[j] = newA[j];
    E *= 1.0f - ki * ki;
  }
  return E;
}

// The order is the length of a, or of k when a is null; with both given, k must be at least as
// long as a. te receives the lag 0 energy and re what the prediction leaves of it.
void Wave2LPC(Vector s, Vector a, Vector k, float* re, float* te) {
  if (a == nullptr && k == nullptr) {
    RaiseError(5320, "Wave2LPC: Null a and k vectors in WaveToLPC");
    return;
  }
  int p = (a != nullptr) ? VectorLength(a) : VectorLength(k);
  int n = VectorLength(s);
  static thread_local std::vector<float> r, aa;
  r.assign(p + 1, 0.0f);
  for (int i = 0; i <= p; i++) {
    float sum = 0.0f;
    // Plain sums, not divided by the number of terms: the samples 1, 2, 3 give 14, 8 and 3 for
    // lags 0, 1 and 2.
    for (int j = 1; j <= n - i; j++) sum += s[j] * s[j + i];
    r[i] = sum;
  }
  *te = r[0];
  Vector work = a;
  // The recursion needs room for the coefficients even when only k is wanted. The scratch has p +
  // 1 elements so that it can be indexed from 1 like a Vector.
  if (work == nullptr) {
    aa.assign(p + 1, 0.0f);
    work = aa.data();
  }
  *re = DurbinRecursion(k, work, r.data(), p, r[0]);
}

// Runs the Durbin recursion backwards: the last coefficient of order i is -k[i], and removing its
// share gives the predictor of order i - 1. The division needs each such coefficient to differ
// from 1 and -1.
void LPCToRefl(Vector a, Vector k) {
  int p = VectorLength(a);
  // Element 0 is copied too, so that w keeps the 1-based indices; a itself stays unchanged.
  std::vector<float> w(a, a + p + 1), nw(p + 1);
  for (int i = p; i >= 1; i--) {
    float ai = w[i];
    k[i] = -ai;
    float den = 1.0f - ai * ai;
    for (int j = 1; j < i; j++) nw[j] = (w[j] - ai * w[i - j]) / den;
    for (int j = 1; j < i; j++) w[j] = nw[j];
  }
}

// The order-raising step of DurbinRecursion with k already known, the inverse of LPCToRefl. For k
// = 0.5, 0.2 the first pass gives a[1] = -0.5, the second a = -0.4, -0.2.
void ReflToLPC(Vector k, Vector a) {
  int p = VectorLength(k);
  std::vector<float> nw(p + 1);
  for (int i = 1; i <= p; i++) {
    float ki = k[i];
    nw[i] = -ki;
    for (int j = 1; j < i; j++) nw[j] = a[j] - ki * a[i - j];
    for (int j = 1; j <= i; j++) a[j] = nw[j];
  }
}

// Each c[n] is built from the earlier ones, so the order must be ascending. c may be longer than
// a, whose missing coefficients count as 0: a = -0.5 alone gives c[1] = 0.5 and c[2] = 0.125.
void LPCToCepstrum(Vector a, Vector c) {
  int p = VectorLength(a);
  int nc = VectorLength(c);
  for (int n = 1; n <= nc; n++) {
    float sum = 0.0f;
    for (int m = 1; m < n; m++) {
      if (m > p) break;
      sum += (n - m) * a[m] * c[n - m];
    }
    float an = (n <= p) ? a[n] : 0.0f;
    c[n] = -(an + sum / n);
  }
}

// Solves the recursion of LPCToCepstrum for a[n] instead, with cepstra past the end of c taken as
// 0.
void CepstrumToLPC(Vector c, Vector a) {
  int p = VectorLength(a);
  int nc = VectorLength(c);
  for (int n = 1; n <= p; n++) {
    float sum = 0.0f;
    for (int m = 1; m < n; m++) {
      // Here the index n - m falls as m grows, so later terms can be in range again and the loop
      // must go on.
      if (n - m > nc) continue;
      sum += (n - m) * a[m] * c[n - m];
    }
    float cn = (n <= nc) ? c[n] : 0.0f;
    a[n] = -(cn + sum / n);
  }
}

// In-place radix-2 complex FFT over VectorLength(s)/2 interleaved points.
void ComplexFFT(Vector s, Boolean invert) {
  // Counts floats, two for each complex point with the real part at the odd index. The number of
  // points must be a power of two.
  int n = VectorLength(s);
  int nn = n / 2;
  // bit reversal of the complex points
  int j = 1;
  // j is the bit-reversed partner of i. Swapping only when j > i moves each pair once; with 4
  // points just the second and third change places.
  for (int ii = 1; ii <= nn; ii++) {
    int i = 2 * ii - 1;
    if (j > i) {
      std::swap(s[j], s[i]);
      std::swap(s[j + 1], s[i + 1]);
    }
    int m = nn;
    // Adds one to a counter whose bits are reversed, so the carry runs from the highest bit
    // downwards.
    while (m >= 2 && j > m) {
      j -= m;
      m /= 2;
    }
    j += m;
  }
  // Each stage joins neighbouring blocks of limit floats into blocks twice as long. The forward
  // transform turns by a positive angle.
  for (int limit = 2; limit < n; limit *= 2) {
    int inc = 2 * limit;
    double theta = kTwoPi / limit;
    if (invert) theta = -theta;
    double x = std::sin(0.5 * theta);
    // wpr is cos(theta) - 1 written as a sine squared, which keeps its digits when theta is small;
    // the twiddle is then stepped by recurrence.
    double wpr = -2.0 * x * x, wpi = std::sin(theta);
    double wr = 1.0, wi = 0.0;
    for (int ii = 1; ii <= limit / 2; ii++) {
      int m = 2 * ii - 1;
      // the twiddles run in double; the butterflies in the data's precision
      const float fr = static_cast<float>(wr), fi = static_cast<float>(wi);
      for (int i = m; i <= n; i += inc) {
        int jj = i + limit;
        float xre = fr * s[jj] - fi * s[jj + 1];
        float xri = fr * s[jj + 1] + fi * s[jj];
        s[jj] = s[i] - xre;
        s[jj + 1] = s[i + 1] - xri;
        s[i] += xre;
        s[i + 1] += xri;
      }
      double wx = wr;
      wr = wr * wpr - wi * wpi + wr;
      wi = wi * wpr + wx * wpi + wi;
    }
  }
  // Dividing by the number of points makes a forward and an inverse transform return the original
  // data.
  if (invert)
    for (int i = 1; i <= n; i++) s[i] /= nn;
}

// Spectrum of N real samples through an N/2-point complex transform and the
// split step; DC in element 1, 0 in element 2.
void RealFFT(Vector s) {
  int n = VectorLength(s);
  ComplexFFT(s, FALSE);
  double theta = kTwoPi / n;  // the same sign as the forward complex transform
  double wtemp = std::sin(0.5 * theta);
  double wpr = -2.0 * wtemp * wtemp, wpi = std::sin(theta);
  // The loop starts at the second bin, so the twiddle starts one step round.
  double wr = 1.0 + wpr, wi = wpi;
  int n2p3 = n + 3;
  // Handles a bin and its mirror image together, since both come from the same four values. With n
  // = 8 only elements 3, 4 and 7, 8 pair up; the middle bin, elements 5 and 6, is its own mirror
  // and already right.
  for (int i = 2; i <= n / 4; i++) {
    int i1 = i + i - 1, i2 = i1 + 1, i3 = n2p3 - i2, i4 = i3 + 1;
    double h1r = 0.5 * (s[i1] + s[i3]);
    double h1i = 0.5 * (s[i2] - s[i4]);
    double h2r = 0.5 * (s[i2] + s[i4]);
    double h2i = -0.5 * (s[i1] - s[i3]);
    s[i1] = static_cast<float>(h1r + wr * h2r - wi * h2i);
    s[i2] = static_cast<float>(h1i + wr * h2i + wi * h2r);
    s[i3] = static_cast<float>(h1r - wr * h2r + wi * h2i);
    s[i4] = static_cast<float>(-h1i + wr * h2i + wi * h2r);
    double wt = wr;
    wr = wr * wpr - wi * wpi + wr;
    wi = wi * wpr + wt * wpi + wi;
  }
  // The packed transform holds the sum of the odd-placed samples in s[1] and of the others in
  // s[2], so together they give the DC value. The half-rate term is not kept.
  float h1r = s[1];
  s[1] = h1r + s[2];
  s[2] = 0.0f;
}

// Piecewise linear warp: slope 1/alpha between the two cuts, and outer pieces that keep minFreq
// and maxFreq in place. With alpha = 0.5, fcu = 3000 and maxFreq = 8000 the upper cut is 2000,
// which maps to 4000, while 8000 stays 8000. The cuts must not coincide with the band edges, or a
// slope divides by 0.
float WarpFrequency(float fcl, float fcu, float freq, float minFreq, float maxFreq, float alpha) {
  if (alpha == 1.0f) return freq;
  float scale = 1.0f / alpha;
  float cu = fcu * 2 / (1 + scale);
  float cl = fcl * 2 / (1 + scale);
  float au = (maxFreq - cu * scale) / (maxFreq - cu);
  float al = (cl * scale - minFreq) / (cl - minFreq);
  if (freq > cu) return au * (freq - cu) + scale * cu;
  if (freq < cl) return al * (freq - minFreq) + minFreq;
  return scale * freq;
}

// Computes all that Wave2FBank needs for one frame size. The vectors live on heap x, so the result
// and its copies are valid only as long as that heap keeps them. A negative lopass or hipass means
// no cut at that end.
FilterbankInfo InitFilterBank(MemoryHeap* x, int frameSize, long sampPeriod, int numChans,
                              Boolean usePower, Boolean takeLogs, Boolean doubleFFT, float lopass,
                              float hipass, float warpFactor, float warpLowCut, float warpUpCut) {
  FilterbankInfo fb;
  fb.frameSize = frameSize;
  fb.numChans = numChans;
  fb.sampPeriod = sampPeriod;
  fb.usePower = usePower;
  fb.takeLogs = takeLogs;
  // The smallest power of two that holds the frame, such as 512 for 400 samples, or 1024 with
  // doubleFFT.
  fb.fftN = 2;
  while (frameSize > fb.fftN) fb.fftN *= 2;
  if (doubleFFT) fb.fftN *= 2;
  int Nby2 = fb.fftN / 2;
  // Bin spacing divided by 700, so that (k - 1) * fres goes straight into the mel logarithm. A
  // period of 625 with 512 points gives 31.25 Hz, hence about 0.0446.
  fb.fres = static_cast<float>(1.0E7 / (static_cast<double>(sampPeriod) * fb.fftN * 700.0));
  int maxChan = numChans + 1;
  // Bin 1 is DC and stays out.
  fb.klo = 2;
  fb.khi = Nby2;
  float mlo = 0;
  float mhi = static_cast<float>(1127.0 * std::log(1.0 + Nby2 * static_cast<double>(fb.fres)));
  if (lopass >= 0.0f) {
    mlo = Mel(lopass);
    // Bin k lies at k - 1 spacings. With a spacing of 31.25 Hz a lopass of 100 gives 3.2 + 2.5,
    // cut to bin 5, which lies at 125 Hz.
    fb.klo = static_cast<int>((sampPeriod * 1.0e-7 * fb.fftN * lopass) + 2.5);
    if (fb.klo < 2) fb.klo = 2;
  }
  if (hipass >= 0.0f) {
    mhi = Mel(hipass);
    fb.khi = static_cast<int>((sampPeriod * 1.0e-7 * fb.fftN * hipass) + 0.5);
    if (fb.khi > Nby2) fb.khi = Nby2;
  }
  if (sigpTrace & 2) {
    printf("FFT passband %d to %d out of 1 to %d\n", fb.klo, fb.khi, Nby2);
    printf("Mel passband %f to %f\n", mlo, mhi);
  }
  float ms = mhi - mlo;
  // One centre more than there are channels: the last one is the upper edge of the top channel.
  fb.cf = CreateVector(x, maxChan);
  for (int chan = 1; chan <= maxChan; chan++) {
    if (warpFactor == 1.0f) {
      fb.cf[chan] = static_cast<float>(chan) * ms / maxChan + mlo;
    } else {
      // The warp works in Hz, so each evenly spaced mel centre is converted, warped and converted
      // back.
      float minFreq = static_cast<float>(700.0 * (std::exp(mlo / 1127.0) - 1.0));
      float maxFreq = static_cast<float>(700.0 * (std::exp(mhi / 1127.0) - 1.0));
      float cf = static_cast<float>(chan) * ms / maxChan + mlo;
      cf = static_cast<float>(700.0 * (std::exp(cf / 1127.0) - 1.0));
      fb.cf[chan] = Mel(WarpFrequency(warpLowCut, warpUpCut, cf, minFreq, maxFreq, warpFactor));
    }
  }
  fb.loChan = NewShortVector(x, Nby2);
  int chan = 1;
  // loChan is the last channel centred below the bin, 0 below the first centre and -1 outside the
  // passband. chan is not set back, because the mel value only rises with k.
  for (int k = 1; k <= Nby2; k++) {
    float melk = static_cast<float>(1127.0 * std::log(1.0 + (k - 1) * static_cast<double>(fb.fres)));
    if (k < fb.klo || k > fb.khi) {
      fb.loChan[k] = -1;
    } else {
      while (chan <= maxChan && fb.cf[chan] < melk) ++chan;
      fb.loChan[k] = static_cast<short>(chan - 1);
    }
  }
  fb.loWt = CreateVector(x, Nby2);
  for (int k = 1; k <= Nby2; k++) {
    int ch = fb.loChan[k];
    float melk = static_cast<float>(1127.0 * std::log(1.0 + (k - 1) * static_cast<double>(fb.fres)));
    if (k < fb.klo || k > fb.khi || ch > numChans) {
      fb.loWt[k] = 0.0f;
    } else if (ch > 0) {
      // The share falls linearly in mel from 1 at the lower centre to 0 at the upper. A bin at 130
      // between centres 100 and 200 gives 0.7 to the lower channel, and Wave2FBank gives the other
      // 0.3 to the upper.
      fb.loWt[k] = (fb.cf[ch + 1] - melk) / (fb.cf[ch + 1] - fb.cf[ch]);
    } else {
      // Below the first centre there is no lower channel; the weight is then the part of the bin
      // that is dropped.
      fb.loWt[k] = (fb.cf[1] - melk) / (fb.cf[1] - mlo);
    }
  }
  fb.x = CreateVector(x, fb.fftN);
  return fb;
}

// Frame and output lengths must match info. Although info is const, its buffer x is overwritten,
// so two calls must not share one info, or copies of it, at the same time.
void Wave2FBank(Vector s, Vector fbank, float* te, const FilterbankInfo& info) {
  if (info.frameSize != VectorLength(s)) {
    RaiseError(5321, "Wave2FBank: frame size mismatch");
    return;
  }
  if (info.numChans != VectorLength(fbank)) {
    RaiseError(5321, "Wave2FBank: num channels mismatch");
    return;
  }
  if (te != nullptr) {
    float e = 0.0f;
    for (int k = 1; k <= info.frameSize; k++) e += s[k] * s[k];
    *te = e;
  }
  Vector x = info.x;
  for (int k = 1; k <= info.frameSize; k++) x[k] = s[k];
  for (int k = info.frameSize + 1; k <= info.fftN; k++) x[k] = 0.0f;
  RealFFT(x);
  for (int m = 1; m <= info.numChans; m++) fbank[m] = 0.0f;
  for (int k = info.klo; k <= info.khi; k++) {
    float re = x[2 * k - 1], im = x[2 * k];
    float ek = info.usePower ? re * re + im * im : std::sqrt(re * re + im * im);
    int bin = info.loChan[k];
    // Rounding can put a bin above the upper edge of the last channel; such a bin counts nowhere.
    if (bin < 0 || bin > info.numChans) continue;
    float t1 = info.loWt[k] * ek;
    if (bin > 0) fbank[bin] += t1;
    if (bin < info.numChans) fbank[bin + 1] += ek - t1;
  }
  if (info.takeLogs) {
    for (int m = 1; m <= info.numChans; m++) {
      float v = fbank[m];
      // The floor of 1 keeps the logarithm finite and never negative.
      if (v < 1.0f) v = 1.0f;
      fbank[m] = std::log(v);
    }
  }
}

// Cosine transform of the channels, scaled by sqrt(2 / channels), for coefficients 1 to n.
// Coefficient 0 comes from FBankC0.
void FBankToMFCC(Vector fbank, Vector c, int n) {
  int numChan = VectorLength(fbank);
  double mfnorm = std::sqrt(2.0 / numChan);
  // The cosines depend only on the sizes; they are computed once per size.
  static thread_local std::vector<float> table;
  static thread_local int tableChans = 0, tableCeps = 0;
  // A row depends on its coefficient and the channel count, not on n, so a table made for 13
  // coefficients also serves 12.
  if (tableChans != numChan || tableCeps < n) {
    float piDivN = static_cast<float>(kPi / numChan);
    table.assign(static_cast<size_t>(n) * numChan, 0.0f);
    for (int j = 1; j <= n; j++) {
      float pj = j * piDivN;
      for (int k = 1; k <= numChan; k++)
        table[static_cast<size_t>(j - 1) * numChan + k - 1] = static_cast<float>(std::cos(pj * (k - 0.5)));
    }
    tableChans = numChan;
    tableCeps = n;
  }
  for (int j = 1; j <= n; j++) {
    const float* row = &table[static_cast<size_t>(j - 1) * numChan];
    float sum = 0.0f;
    for (int k = 1; k <= numChan; k++) sum += fbank[k] * row[k - 1];
    c[j] = static_cast<float>(sum * mfnorm);
  }
}

// Coefficient 0 of the same transform: its cosines are all 1, which leaves the scaled sum.
float FBankC0(Vector fbank) {
  int numChan = VectorLength(fbank);
  double mfnorm = std::sqrt(2.0 / numChan);
  float sum = 0.0f;
  for (int k = 1; k <= numChan; k++) sum += fbank[k];
  return static_cast<float>(sum * mfnorm);
}

void FBankToMelSpec(Vector fbank) {
  int n = VectorLength(fbank);
  for (int i = 1; i <= n; i++) fbank[i] = std::exp(fbank[i]);
}

// Undoes FBankToMelSpec with the floor of Wave2FBank; values below 1 come out as 0.
void MelSpecToFBank(Vector melspec) {
  int n = VectorLength(melspec);
  for (int i = 1; i <= n; i++) {
    float v = melspec[i];
    melspec[i] = std::log(v < 1.0f ? 1.0f : v);
  }
}

// Fills the equal-loudness weight of each channel and the cosine matrix that ASpec2LPCep
// multiplies by. eql needs one element per channel, cm lpcOrder + 1 rows of channels + 2 columns.
void InitPLPTables(const FilterbankInfo& info, int lpcOrder, Vector eql, DMatrix cm) {
  int nc = info.numChans;
  for (int i = 1; i <= nc; i++) {
    double f = 700.0 * (std::exp(info.cf[i] / 1127.0) - 1.0);
    double f2 = f * f;
    double t = f2 / (f2 + 1.6e5);
    eql[i] = static_cast<float>(t * t * (f2 + 1.44e6) / (f2 + 9.61e6));
  }
  double base = kPi / (nc + 1);
  for (int r = 0; r <= lpcOrder; r++) {
    double* row = cm[r + 1];
    row[1] = 1.0;
    // The spectrum is one half of a symmetric one: inner points occur twice in the whole, the two
    // end points once.
    for (int j = 1; j <= nc; j++) row[j + 1] = 2.0 * std::cos(r * base * j);
    row[nc + 2] = std::cos((nc + 1) * r * base);
  }
}

// Weights the channels and raises them to compressFact. fbank is floored at 1 in place, so the
// caller sees changed values; as must hold two elements more than there are channels.
void EqualLoudnessCompress(Vector fbank, Vector as, Vector eql, const FilterbankInfo& info,
                           float compressFact) {
  int nc = info.numChans;
  for (int i = 1; i <= nc; i++) {
    if (fbank[i] < 1.0f) fbank[i] = 1.0f;
    as[i + 1] = static_cast<float>(std::pow(static_cast<double>(fbank[i] * eql[i]), compressFact));
  }
  // The two band edges have no channel of their own and copy their neighbours.
  as[1] = as[2];
  as[nc + 2] = as[nc + 1];
}

// Goes from spectrum to autocorrelation, then to predictor and cepstrum. The last element of c
// takes the log gain, so c needs one element more than the cepstra wanted.
void ASpec2LPCep(Vector as, Vector ac, Vector lp, Vector c, DMatrix cm) {
  int nAuto = VectorLength(ac);   // order + 1 lags
  int nFreq = VectorLength(as);   // channels + 2
  int order = nAuto - 1;
  // Length of the whole symmetric spectrum: 26 points stand for 50.
  double norm = 2.0 * (nFreq - 1);
  for (int r = 0; r < nAuto; r++) {
    double sum = 0.0;
    for (int j = 1; j <= nFreq; j++) sum += cm[r + 1][j] * as[j];
    ac[r + 1] = static_cast<float>(sum / norm);
  }
  // lp may be one element longer than the order; the recursion does not fill that element, yet
  // LPCToCepstrum reads it.
  lp[VectorLength(lp)] = 0.0f;
  // The offset of one puts lag i at index i, as the recursion expects; lag 0 goes in separately.
  float gain = DurbinRecursion(nullptr, lp, ac + 1, order, ac[1]);
  if (gain <= 0) RaiseError(-5323, "ASpec2LPCep: Negative lpcgain");
  LPCToCepstrum(lp, c);
  // Must follow LPCToCepstrum, which writes every element of c.
  c[VectorLength(c)] = static_cast<float>(std::log(static_cast<double>(gain)));
}

// Scales c[start] to c[start + count - 1], with the first weight always on c[start]. A cached
// window for more coefficients is reused, as its weights depend only on position and lifter value.
void WeightCepstrum(Vector c, int start, int count, int cepLiftering) {
  if (windows.cepWin == nullptr || windows.cepWinL != cepLiftering || windows.cepWinSize < count)
    GenCepWin(cepLiftering, count);
  for (int i = 1, j = start; i <= count; i++, j++) c[j] *= windows.cepWin[i];
}

// Divides by the very weights WeightCepstrum applies, so it needs the same count and lifter value.
void UnweightCepstrum(Vector c, int start, int count, int cepLiftering) {
  if (windows.cepWin == nullptr || windows.cepWinL != cepLiftering || windows.cepWinSize < count)
    GenCepWin(cepLiftering, count);
  for (int i = 1, j = start; i <= count; i++, j++) c[j] /= windows.cepWin[i];
}

// Subtracts from each of the first vSize columns its mean over n rows; what lies beyond them in a
// row is left alone.
void ZeroMeanColumns(float* data, int vSize, int n, int step) {
  if (n <= 0) return;
  for (int c = 0; c < vSize; c++) {
    double sum = 0.0;
    for (int t = 0; t < n; t++) sum += data[t * step + c];
    float mean = static_cast<float>(sum / n);
    for (int t = 0; t < n; t++) data[t * step + c] -= mean;
  }
}

// Writes the slope of cols source columns over time into the target columns. head and tail tell
// how many rows before and after the n given ones may be read as context; past those the nearest
// edge row is repeated.
void AddRegression(float* data, int n, int step, int srcCol, int tgtCol, int cols, int win,
                   int head, int tail, Boolean v1Compat, Boolean simpleDiffs) {
  // A window of 0 has no neighbours to difference: the coefficients are 0.
  if (win <= 0) {
    for (int t = 0; t < n; t++)
      for (int c = 0; c < cols; c++) data[t * step + tgtCol + c] = 0.0f;
    return;
  }
  // Twice the sum of squares. For win = 2 it is 10, and values rising by 1 per row sum to 1 * 2 +
  // 2 * 4 = 10, a slope of 1.
  float sigmaT2 = 0.0f;
  for (int l = 1; l <= win; l++) sigmaT2 += static_cast<float>(l * l);
  sigmaT2 *= 2.0f;
  int first = -head, last = n - 1 + tail;
  for (int t = 0; t < n; t++) {
    float* row = data + t * step;
    for (int c = 0; c < cols; c++) {
      float d = 0.0f;
      // In this mode a row whose window reaches past the context takes the plain difference to one
      // neighbour, provided there are more than 2 * win rows in all.
      if (v1Compat && n + head + tail > 2 * win && (t - win < first || t + win > last)) {
        if (t - win < first)
          d = data[(t + 1 <= last ? t + 1 : last) * step + srcCol + c] - row[srcCol + c];
        else
          d = row[srcCol + c] - data[(t - 1 >= first ? t - 1 : first) * step + srcCol + c];
      } else if (simpleDiffs) {
        int fw = t + win > last ? last : t + win;
        int bw = t - win < first ? first : t - win;
        d = (data[fw * step + srcCol + c] - data[bw * step + srcCol + c]) / (2.0f * win);
      } else {
        float sum = 0.0f;
        for (int l = 1; l <= win; l++) {
          int fw = t + l > last ? last : t + l;
          int bw = t - l < first ? first : t - l;
          sum += l * (data[fw * step + srcCol + c] - data[bw * step + srcCol + c]);
        }
        d = sum / sigmaT2;
      }
      // The source columns of later rows are still to be read, so source and target columns must
      // not overlap.
      row[tgtCol + c] = d;
    }
  }
}

void NormaliseLogEnergy(float* data, int n, int step, float silFloor, float escale) {
  if (n <= 0) return;
  float max = data[0];
  for (int t = 1; t < n; t++)
    if (data[t * step] > max) max = data[t * step];
  float minE = static_cast<float>(max - (silFloor * std::log(10.0)) / 10.0);
  for (int t = 0; t < n; t++) {
    float e = data[t * step];
    if (e < minE) e = minE;
    data[t * step] = 1.0f - (max - e) * escale;
  }
}
