// The feature front end: parameter kinds and observations, stored
// parameter files, the parameter buffer that codes a recording into
// feature vectors, the speech detector, and the per-speaker normalization
// files and input transforms.
#pragma once

#include <cstdint>
#include <cstdio>

#include "hmm/HAudio.h"
#include "hmm/HMem.h"
#include "hmm/HShell.h"
#include "hmm/HSigP.h"
#include "hmm/HVQ.h"
#include "hmm/HWave.h"

// ------------------------------------------------------------ kinds

using ParmKind = short;

// The values run from 0 to 12 and so fit in the low six bits that BASEMASK keeps, leaving 0x0040
// and up for the qualifiers. A kind is the base OR'ed with its qualifiers: MFCC (6) with _E and _D
// is 0x0146, and masking that with BASEMASK gives 6 again. A base above 63 would run into _E.
enum BaseParmKind {
  WAVEFORM = 0, LPC, LPREFC, LPCEPSTRA, LPDELCEP, IREFC, MFCC, FBANK, MELSPEC, USER, DISCRETE,
  PLP, ANON
};

constexpr int HASENERGY = 0x0040;  // _E
constexpr int HASNULLE = 0x0080;   // _N
constexpr int HASDELTA = 0x0100;   // _D
constexpr int HASACCS = 0x0200;    // _A
constexpr int HASCOMPX = 0x0400;   // _C
constexpr int HASZEROM = 0x0800;   // _Z
constexpr int HASCRCC = 0x1000;    // _K
constexpr int HASZEROC = 0x2000;   // _0
constexpr int HASVQ = 0x4000;      // _V
// This is the sign bit of the 16-bit ParmKind, so a kind holding _T is negative once stored.
// Testing it with & still works after promotion to int, but comparing the stored kind for equality
// with an int expression that contains HASTHIRD fails, unless that expression is cast to ParmKind
// first.
constexpr int HASTHIRD = 0x8000;   // _T
constexpr int BASEMASK = 0x003f;

constexpr int SMAX = 5;  // stream arrays hold elements 0..4; at most 4 streams

ParmKind Str2ParmKind(const char* str);
// No length is passed for buf, so the caller must provide room for the base name, the qualifiers
// and the terminating null. Ten qualifiers of two characters each would already need 20.
char* ParmKindToString(ParmKind kind, char* buf);
int HasVQQualifier(ParmKind kind);
Boolean ValidParmConversion(ParmKind src, ParmKind tgt);

// Columns (0-based) of the groups of a full vector; -1 where absent.
struct ComponentSpans {
  // Column 0 is a real column, so a group's presence must be tested against -1 and not by truth
  // value. The energy and c0 entries are one column each and need a single index.
  short stat[2] = {-1, -1};
  short c0 = -1;
  short e = -1;
  short del[2] = {-1, -1};
  short acc[2] = {-1, -1};
  short third[2] = {-1, -1};
  short fourth[2] = {-1, -1};
};
ComponentSpans LocateComponents(ParmKind kind, int size);
int CountEnergyBlocks(ParmKind kind);
int TotalVectorSize(int statics, ParmKind kind);

// ------------------------------------------------------------ observations

struct Observation {
  Boolean energyStream = FALSE;
  short streamWidths[SMAX] = {0, 0, 0, 0, 0};
  ParmKind kind = ANON;
  ParmKind bufferKind = ANON;
  short vqIndex[SMAX] = {-1, -1, -1, -1, -1};
  // These are pointers, and the struct has no copy operation of its own: assigning one Observation
  // to another makes both refer to the same vectors, so writing through one changes the other.
  Vector streams[SMAX] = {nullptr, nullptr, nullptr, nullptr, nullptr};
};

void ZeroStreamWidths(int numS, short* swidth);
void SetStreamWidths(ParmKind pk, int size, short* swidth, Boolean* eSep);
// swidth and eSep are what SetStreamWidths writes through its pointers, so that call comes first
// when the widths are derived from a kind and a size.
Observation MakeObservation(MemoryHeap* x, const short* swidth, ParmKind pkind,
                            Boolean forceDisc, Boolean eSep);
void ShowObservation(int index, const Observation& o, int valuesPerLine);

// ------------------------------------------------------------ buffers

enum PBStateKind { PB_INIT = 0, PB_WAITING, PB_STOPPING, PB_FILLING, PB_STOPPED, PB_CLEARED };
// No value is 0, so a zero-filled field does not pass for a valid source.
enum ChannelKind { ck_audio = 4, ck_wave = 5, ck_parm = 6 };

// The header uses these three types through pointers alone, so the names are enough here. Code
// that looks inside one needs its definition.
struct InputXForm;
struct AdaptXForm;
struct HMMSet;

// Configuration and coding state of one buffer (a copy of the default
// channel's at open).
struct IOConfig {
  ParmKind srcPK = ANON;
  DataFileFormat srcFF = NATIVE;
  double srcSampRate = 0;
  Boolean zMeanSrc = FALSE;
  ParmKind tgtPK = ANON;
  DataFileFormat tgtFF = NATIVE;
  double tgtSampRate = 0;
  Boolean saveCompressed = FALSE;
  Boolean saveWithCRC = TRUE;
  double winDur = 256000;
  Boolean useHam = TRUE;
  float preEmph = 0.97f;
  Boolean usePower = FALSE;
  int numChans = 20;
  float loFBankFreq = -1;
  float hiFBankFreq = -1;
  float warpFreq = 1.0f;
  float warpLowerCutOff = 0;
  float warpUpperCutOff = 0;
  int lpcOrder = 12;
  float compressFact = 0.33f;
  int cepLifter = 22;
  int numCepCoef = 12;
  float cepScale = 1.0f;
  Boolean rawEnergy = TRUE;
  Boolean eNormalise = TRUE;
  float eScale = 0.1f;
  float silFloor = 50.0f;
  int delWin = 2;
  int accWin = 2;
  Boolean simpleDiffs = FALSE;
  Boolean useSilDet = FALSE;
  int selfCalSilDet = 0;
  float spThresh = 9.0f;
  float silDiscard = 0;
  float silEnergy = 0;
  int spcSeqCount = 10;
  int spcGlchCount = 0;
  int silGlchCount = 2;
  int silSeqCount = 100;
  int silMargin = 40;
  Boolean measureSil = TRUE;
  Boolean outSilWarn = TRUE;
  int audSignal = 0;
  Boolean v1Compat = FALSE;
  // Copying an IOConfig copies the address and not the text. The same holds for the other names,
  // tables and matrices below, so a copy shares them with its source, and releasing one through
  // either leaves the other dangling.
  char* vqTabFN = nullptr;
  float addDither = 0;
  Boolean doubleFFT = FALSE;
  char* varScaleFN = nullptr;
  char* cMeanDN = nullptr;
  char* cMeanMask = nullptr;
  char* cMeanPathMask = nullptr;
  char* varScaleDN = nullptr;
  char* varScaleMask = nullptr;
  char* varScalePathMask = nullptr;
  char* sideXFormMask = nullptr;
  char* sideXFormExt = nullptr;
  VQTable vqTab = nullptr;
  Matrix MatTran = nullptr;
  char* MatTranFN = nullptr;
  int thirdWin = 2;
  int fourthWin = 2;

  // coding state
  ParmKind curPK = ANON;     // kind of the frame being coded
  ParmKind unqPK = ANON;     // kind of the last converted frame
  int nUsed = 0;             // columns used by the current kind
  // The width stays apart from nUsed because a row can have columns that the current kind does not
  // fill yet. Stepping from row to row takes nCols, and nUsed must not exceed it.
  int nCols = 0;             // row width
  int nCvrt = 0;             // columns of the last coded frame
  int64_t nSamples = 0;      // source sample count
  int srcUsed = 0;           // columns per stored source vector
  int tgtUsed = 0;           // target vector size
  int style = 0;             // 0 filterbank, 1 linear prediction, 2 discrete
  int frSize = 0;
  int frRate = 0;
  Vector s = nullptr;
  ShortVector r = nullptr;
  float curVol = 0;          // level of the last frame (dB)
  Vector a = nullptr, k = nullptr, fbank = nullptr, c = nullptr;
  Vector as = nullptr, ac = nullptr, lp = nullptr, eql = nullptr;
  DMatrix cm = nullptr;
  FilterbankInfo fbInfo;
  FILE* file = nullptr;
  // Belongs to file and must be kept as long as it: FClose takes this flag with the stream, as
  // SaveLattice in HParse does.
  Boolean isPipe = FALSE;
  Boolean bSwap = FALSE;
  // Assigning to 16 unsigned bits keeps a sum modulo 65536, so 65535 plus 1 becomes 0.
  uint16_t crc = 0;
  Vector A = nullptr, B = nullptr;
  Vector varScale = nullptr;
  Vector cMeanVector = nullptr;
  Vector varScaleVector = nullptr;
  ParmKind xformKind = ANON;
  int preFrames = 0, postFrames = 0;
  Boolean preQual = FALSE;
  InputXForm* xform = nullptr;
  AdaptXForm* sideXForm = nullptr;
  int64_t fileStart = 0;     // byte offset of the first vector to read
  // With vectors stored back to back, vector i starts at fileStart + i * srcSampSize: from offset
  // 100 with 52 bytes each, vector 2 starts at 204. Both are 64-bit so that the product is not cut
  // off in files beyond 2 GB.
  int64_t srcSampSize = 0;   // bytes per stored vector
  ParmKind fileKind = ANON;
};

// The process-wide default channel.
struct ParmChannel {
  const char* name = "HPARM";
  Boolean spDetParmsSet = FALSE;
  float spDetMin = 0;
  // Starting at -1 keeps a level of 0 distinct from the initial state. spDetMin, spDetSp and
  // spDetMax start at 0 and cannot show that difference by themselves.
  float spDetSil = -1.0f;
  float spDetThresh = -1.0f;
  float spDetSp = 0;
  float spDetMax = 0;
  float chPeak = -1.0f;
  float chMean = -1.0f;
  float spDetSNR = -1.0f;
  IOConfig cf;
};

// The initial values below take effect only when the record is constructed. New hands out untyped
// memory, so a record placed on a heap must be constructed there, or have its fields assigned,
// before they are read.
struct ParmBufRec {
  MemoryHeap* mem = nullptr;
  PBStateKind state = PB_INIT;
  ParmChannel* chan = nullptr;
  // Refers to the copy made at open, so a later change to chan->cf does not reach a buffer already
  // open.
  IOConfig* cf = nullptr;
  ChannelKind srcKind = ck_wave;
  Boolean inputEnded = FALSE;
  Boolean dShort = FALSE;
  Boolean packed = FALSE;
  Wave wv = nullptr;
  AudioIn a = nullptr;
  short crcState = -1;
  int firstRow = 0;     // absolute index of the first row in the store
  // The rows held are firstRow up to firstRow + nRows - 1: with 100 and 50, rows 100 to 149, and
  // row 120 is 20 rows into the store. Dropping rows at the front must raise firstRow and lower
  // nRows by the same number, or absolute indexes no longer match.
  int nRows = 0;        // rows held
  int maxRows = 0;      // capacity
  float* data = nullptr;
  short* sdata = nullptr;
  int rowsCoded = 0;
  int nextRow = 0;
  // -1 is distinct from a source of 0 rows.
  int srcRows = -1;
  int qualRows = 0;
  int lastQual = -1;
  int qwin = 0;
  int minRows = 0;
  float* levels = nullptr;
  int lastSpeech = 0;
  int detRow = 0;
  int spCount = 0;
  int silCount = 0;
  int startRow = 0;
  int endRow = 0;
  // An index and not a count: at -1 even row 0 lies beyond it, while 0 would already admit one
  // row.
  int lastReadable = -1;
  Boolean eNormDone = FALSE;
};
using ParmBuf = ParmBufRec*;

// Levels and counts are held by value, so a filled record does not follow the buffer. A newer
// curVol needs another FetchBufferInfo.
struct ParmBufferInfo {
  ParmKind srcPK = ANON;
  DataFileFormat srcFF = NATIVE;
  double srcSampRate = 0;
  int frSize = 0;
  int frRate = 0;
  int srcVecSize = 0;
  int64_t nSamples = 0;
  int tabLen = -1;
  ParmKind tgtPK = ANON;
  DataFileFormat tgtFF = NATIVE;
  double tgtSampRate = 0;
  int tgtVecSize = 0;
  AudioIn a = nullptr;
  Wave w = nullptr;
  void* i = nullptr;
  Boolean useSilDet = FALSE;
  int audSignal = 0;
  char* vqTabFN = nullptr;
  Boolean saveCompressed = FALSE;
  Boolean saveWithCRC = FALSE;
  Boolean spDetParmsSet = FALSE;
  float spDetSil = 0;
  float chPeak = 0;
  float spDetSp = 0;
  float spDetThresh = 0;
  float curVol = 0;
  int spDetSt = 0;
  int spDetEn = 0;
  char* matTranFN = nullptr;
  InputXForm* xform = nullptr;
};

ReturnStatus InitParm();
void ResetParmHeap();
int ReadChanFiles(ParmChannel* chan);
void SetParmHMMSet(HMMSet* hset);
ParmBuf OpenBuffer(MemoryHeap* x, const char* fn, int maxObs, DataFileFormat ff, int spDet,
                   int silMeas);
void StartBuffer(ParmBuf pbuf);
PBStateKind BufferState(ParmBuf pbuf);
Boolean NextBufferObservation(ParmBuf pbuf, Observation* o);
// There is no result to report a bad index, unlike the Boolean of NextBufferObservation, so the
// caller has to pass a valid one.
void ReadAsTable(ParmBuf pbuf, int index, Observation* o);
void FetchBufferInfo(ParmBuf pbuf, ParmBufferInfo* info);
void CloseBuffer(ParmBuf pbuf);
const char* PBStateName(PBStateKind s);

// The default channel, for tests and the aligner's diagnostics.
ParmChannel* DefaultParmChannel();
Boolean ParmHighDiff();

// ------------------------------------------------------------ coding

void ValidCodeParms(IOConfig* cf);
void SetCodeStyle(IOConfig* cf);
void SetUpForCoding(MemoryHeap* x, IOConfig* cf, int frSize);
int GetFrameFromChannel(ParmBuf pbuf, ParmKind srcKind, float* row);
// The row is both input and output, so the source values must be saved first if they are still
// needed. It must have room for the larger of nStatics and numCepCoef, since 8 values turned into
// 12 need 12 columns.
void XformLPC2LPCEPSTRA(float* row, int nStatics, int numCepCoef, int cepLifter);
void XformFBANK2MFCC(float* row, int nStatics, int numCepCoef, int cepLifter);

// ------------------------------------------------------------ speech detector

struct SpDetResult {
  float min = 0, sil = 0, thresh = 0, sp = 0, max = 0, peak = 0, mean = 0, snr = 0;
};
void SetExtSpDetParms(ParmBuf pbuf, int silMeas);
SpDetResult CalibrateLevels(ParmBuf pbuf, const float* levels, int n, float mean, float peak);
void RunSilDet(ParmBuf pbuf, Boolean inputEnded);

// ------------------------------------------------------------ normalization

void AttachInputXForm(IOConfig* cf, InputXForm* xf);
void LoadVarScale(IOConfig* cf);
// The row count goes in by pointer and can come back changed, so callers should continue with
// *nRows and not with a count saved before the call.
void ApplyInputXForm(IOConfig* cf, float* data, Matrix m, int step, int* nRows);
