// Forward-backward module: for one utterance and its model-level
// transcription, the forward (alpha) and backward (beta) log probabilities
// over the concatenated models with a beam on both passes, and from them the
// occupancy of every state and Gaussian component at every frame, added to
// the statistics the caller asks for.
#pragma once

#include "hmm/HAdapt.h"
#include "hmm/HLabel.h"
#include "hmm/HMath.h"
#include "hmm/HMem.h"
#include "hmm/HModel.h"
#include "hmm/HParm.h"
#include "hmm/HShell.h"

// What a pass accumulates.
constexpr int UPMEANS = 1;
constexpr int UPVARS = 2;
constexpr int UPTRANS = 4;
constexpr int UPMIXES = 8;
constexpr int UPXFORM = 16;
constexpr int UPSEMIT = 64;

// ---------------------------------------------------------------------------
// Hooks on the model set

// On a component's hook: its log density at one frame.
struct PreComp {
  int time;    // frame of the value, -1 when none
  float prob;
};

// On a stream's hook: mixture-weight counts and the stream's output cache
// (element 0 the stream total, then the component values).
struct WtAcc {
  float occ;
  Vector c;      // count per component
  int time;      // frame of the cached values, -1 when none
  float* prob;   // the cached values, or none
};

// On a transition matrix's shared hook.
struct TrAcc {
  Matrix tran;   // N x N transition counts
  Vector occ;    // state occupations
  short minDur;  // the model's minimum duration
};

// Mean and variance accumulators a caller may hang on the shared hooks of a
// component's mean and variance vectors: sums of occupancy x (x - mean) and
// of its square (diagonal) or outer product (full).
struct MuAcc {
  float occ;
  Vector mu;
};
struct VaAcc {
  float occ;
  Vector diag;   // or none
  DMatrix full;  // or none
};

// ---------------------------------------------------------------------------
// Pass records

struct BeamLimits {
  short* topModel;     // 1..T
  short* bottomModel;  // 1..T
  int widestBeam;
  double bestValue;
  double worstValue;
  double betaThreshold;
};

// Output log probabilities of one emitting state at one frame: the state's
// value and, per stream, element 0 the stream's share and the component
// values after it.
struct StateOutP {
  float total;
  float** streams;  // 1..S
};

struct PassWork {
  MemoryHeap heap;  // "AlphaBetaFB"
  BeamLimits beam;
  int T = 0;
  int Q = 0;
  HMMDef** alignModels = nullptr;   // 1..Q
  HMMDef** updateModels = nullptr;  // 1..Q
  LabId* names = nullptr;           // 1..Q
  short* minDuration = nullptr;     // 1..Q
  DVector* alphaNow = nullptr;      // per model, per state
  DVector* alphaPrev = nullptr;
  DVector** beta = nullptr;         // per frame, per model inside the beam
  StateOutP*** outProbs = nullptr;  // per frame, per model, states 2..N-1
  int betaTries = 0;                // beta passes the last utterance took
};

struct PassSetup {
  int separateSets = 0;
  HMMSet* updateSet = nullptr;
  HMMSet* alignSet = nullptr;
  ModelSetKind hsKind = PLAINHS;
  int updateFlags = 0;
  int maxComponents = 0;
  int maxStreamComponents[SMAX] = {0, 0, 0, 0, 0};
  PassWork* work = nullptr;
  AdaptXForm* updateXForm = nullptr;
  AdaptXForm* alignXForm = nullptr;
  AdaptXForm* accumulationXForm = nullptr;
};

struct UtteranceData {
  MemoryHeap transStore;
  MemoryHeap dataStore;
  MemoryHeap dataStore2;
  Transcription* transcription = nullptr;
  ParmBuf buffer = nullptr;
  ParmBuf buffer2 = nullptr;
  int labelCount = 0;
  int twoBuffers = 0;
  int streamCount = 0;
  int frameCount = 0;
  Observation observation;
  Observation observation2;
  double logProb = 0.0;
};

// ---------------------------------------------------------------------------
// Operations

void InitialiseForwardBackward(PassSetup* setup, MemoryHeap* heap, HMMSet* hset, int updateFlags,
                               double betaStart, double betaStep, double betaLimit, float alphaMargin);
void InitUtteranceData(UtteranceData* data, int twoBuffers);
void SetMinDurs(HMMSet* hset);
// 1 on success, 0 on failure; datafn only names the file in messages.
int ForwardBackwardUtterance(PassSetup* setup, UtteranceData* data, const char* datafn);

// Per-component pre-computation records and per-stream caches for a set,
// every one made afresh. `trace` is the calling aligner's trace setting: its
// bit T_PRECOMPS prints how many of each were made.
constexpr int T_PRECOMPS = 128;
void AttachPreComps(HMMSet* hset, MemoryHeap* heap, int trace = 0);
// Empties the output caches of one model (before a new utterance uses it).
void ResetHMMPreComps(HMMDef* hmm, HMMSet* hset);

// Test support: the module's beam settings back to their start values.
void ResetForwardBackwardSettings();
