// Waveform files: opens a recording in one of the supported header formats,
// loads every sample as 16-bit mono and hands it out frame by frame.
#pragma once

#include <cstdint>
#include <cstdio>

#include "hmm/HMem.h"
#include "hmm/HShell.h"

// File formats shared by waveform, parameter and label files.
enum DataFileFormat {
  NOHEAD = 0, HAUDIO, NATIVE, TIMIT, NIST, SCRIBE, AIFF, SDES1, SUNAU8, OGI, ESPS, ESIG, WAV,
  UNUSED, ALIEN, UNDEFF
};
using FileFormat = DataFileFormat;

struct WaveRec {
  MemoryHeap* mem = nullptr;
  DataFileFormat fmt = NOHEAD;
  Boolean isPipe = FALSE;
  double sampPeriod = 0;  // 100 ns units
  int hdrSize = 0;
  int64_t nSamples = 0;
  int64_t nAvail = 0;     // 16-bit samples the buffer holds
  short* data = nullptr;
  int frSize = 0;
  int frRate = 0;
  int frIdx = 0;
};
using Wave = WaveRec*;

void InitWaveModule();

// Whether a window and a frame period (both in 100 ns units) come to at most
// ten million samples each of sampPeriod: beyond that a setting is damaged.
Boolean FramingInRange(double winDur, double frPeriod, double sampPeriod);

Wave OpenWaveInput(MemoryHeap* x, const char* fname, DataFileFormat fmt, double winDur,
                   double frPeriod, double* sampPeriod);
void CloseWaveInput(Wave w);
void GetWave(Wave w, int nFrames, float* buf);
int NumWaveFrames(Wave w);
int WaveFrameSize(Wave w);
short* GetWaveData(Wave w, int64_t* nSamples);
Wave CreateWave(MemoryHeap* x, DataFileFormat fmt);

Boolean ReadNativeHeader(FILE* f, long* nSamp, long* sampP, short* sampS, short* kind,
                         Boolean* bSwap);
Boolean ReadEsignalHeader(FILE* f, long* nSamp, long* sampP, short* sampS, short* kind,
                          Boolean* bSwap, long* hdrS, Boolean isPipe);
Boolean WaveByteSwapNeeded(int dataOrder);

DataFileFormat Str2Format(const char* fmt);
const char* Format2Str(DataFileFormat format);
void PrintWaveInfo(Wave w);

// G.711 decoding of one byte.
short MuLawDecode(unsigned char b);
short ALawDecode(unsigned char b);
