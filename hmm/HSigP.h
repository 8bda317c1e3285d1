// Signal processing for the speech front end: windowing, pre-emphasis,
// FFT, mel filterbank, cepstra, linear prediction, PLP, liftering and the
// whole-utterance regression and normalization primitives.
#pragma once

#include "hmm/HMem.h"
#include "hmm/HShell.h"

// Mel filterbank description shared by the coder of every filterbank kind.
struct FilterbankInfo {
  int frameSize = 0;      // samples per frame
  int numChans = 0;       // number of channels
  long sampPeriod = 0;    // sample period in 100 ns units
  int fftN = 0;           // FFT size
  int klo = 0, khi = 0;   // first and last FFT bin used (1-based)
  Boolean usePower = FALSE;  // power instead of magnitude
  Boolean takeLogs = FALSE;  // log of the channel outputs
  float fres = 0;         // frequency resolution (scaled for the mel formula)
  Vector cf = nullptr;         // channel centres in mel, NUMCHANS + 1
  ShortVector loChan = nullptr;  // lower channel of each bin, N/2
  Vector loWt = nullptr;       // weight of the lower channel, N/2
  Vector x = nullptr;          // FFT buffer, N
};

void InitSigPModule();
void ResetSigPHeap();

void ZeroMeanSamples(Vector s);
void PreEmphasise(Vector s, float k);
void ApplyHammingWindow(Vector s);

// Linear prediction by autocorrelation; a or k may be none, not both.
void Wave2LPC(Vector s, Vector a, Vector k, float* re, float* te);
// autoco[i] holds the lag-i autocorrelation for i = 1..p.
float DurbinRecursion(Vector k, Vector a, const float* autoco, int p, float r0);
void LPCToRefl(Vector a, Vector k);
void ReflToLPC(Vector k, Vector a);
void LPCToCepstrum(Vector a, Vector c);
void CepstrumToLPC(Vector c, Vector a);

FilterbankInfo InitFilterBank(MemoryHeap* x, int frameSize, long sampPeriod, int numChans,
                              Boolean usePower, Boolean takeLogs, Boolean doubleFFT, float lopass,
                              float hipass, float warpFactor, float warpLowCut, float warpUpCut);
void Wave2FBank(Vector s, Vector fbank, float* te, const FilterbankInfo& info);
void RealFFT(Vector s);
void ComplexFFT(Vector s, Boolean invert);
float WarpFrequency(float fcl, float fcu, float freq, float minFreq, float maxFreq, float alpha);
void FBankToMFCC(Vector fbank, Vector c, int n);
float FBankC0(Vector fbank);
void FBankToMelSpec(Vector fbank);
void MelSpecToFBank(Vector melspec);

void InitPLPTables(const FilterbankInfo& info, int lpcOrder, Vector eql, DMatrix cm);
void EqualLoudnessCompress(Vector fbank, Vector as, Vector eql, const FilterbankInfo& info,
                           float compressFact);
void ASpec2LPCep(Vector as, Vector ac, Vector lp, Vector c, DMatrix cm);

void WeightCepstrum(Vector c, int start, int count, int cepLiftering);
void UnweightCepstrum(Vector c, int start, int count, int cepLiftering);

// Whole-utterance steps over rows of `step` floats.
void ZeroMeanColumns(float* data, int vSize, int n, int step);
void AddRegression(float* data, int n, int step, int srcCol, int tgtCol, int cols, int win,
                   int head, int tail, Boolean v1Compat, Boolean simpleDiffs);
void NormaliseLogEnergy(float* data, int n, int step, float silFloor, float escale);
