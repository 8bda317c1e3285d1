// HRec: the Viterbi recogniser and its results.
//
// Token passing over a recognition network (HNet). The same pass serves
// forced alignment and free recognition; in alignment mode every token also
// carries the sum of its output log likelihoods and, per phone of the
// 132-slot state table, the summed log likelihood of each frame under that
// phone's state at the token's state position. CompleteRecognition turns the
// surviving history into a lattice, TranscriptionFromLattice into labels.
#pragma once

#include "hmm/HAdapt.h"
#include "hmm/HDict.h"
#include "hmm/HLabel.h"
#include "hmm/HMem.h"
#include "hmm/HModel.h"
#include "hmm/HNet.h"
#include "hmm/HParm.h"

struct Path;
struct NxtPath;
struct Align;

// One hypothesis. The per-phone sums travel inside the token, so passing a
// token on copies them and nothing outlives the frame that made it.
struct Token {
  double like;       // total log likelihood
  float lm;          // unscaled network likelihood since the last word end
  Path *path;
  Align *align;
  double outLike;    // alignment mode: sum of output log likelihoods
  double phoneLikes[NUMPHONES];
};

// An N-best alternative, held relative to its set's best token. The set's
// first relative token is the best itself (relative likelihood 0).
struct RelToken {
  float like;         // relative to the set's best
  double outLike;     // alignment mode: relative to the best's
  double *phoneLikes; // alignment mode: relative sums on the global stack, null = zeros
  float lm;
  Path *path;
};

struct TokenSet {
  short n;           // 0 when N-best is off, else the relative tokens held
  RelToken *set;     // nBestSize entries when N-best is on
  Token tok;
};

struct NodeInst {
  NodeInst *link, *knil;  // active list
  NetNode *node;
  TokenSet *state;        // states 2..N-1 at state[0..N-3]; entry at state[-1]
  TokenSet *entry;
  TokenSet *exit;
  float wdlk;             // best route from the exit to a word end, no frame
  float max;
  Boolean pxd;            // entry propagated this frame
  Boolean ooo;            // may be out of order
  int ipos;
};

// History records keep what a collection reads (the mark, the count, the
// list links and the predecessor) together at their start: a collection
// walks many of them and reads little else.
struct Path {
  Path *prev;
  Boolean used;       // marked by a collection: a token holds it
  int usage;          // references from other records; lattice building keeps -node number here
  Path *link, *knil;
  Align *align;
  NxtPath *chain;     // N-best alternatives of this word end
  NetNode *node;
  int frame;
  float lm;
  double like;
  double outLike;
  double phoneLikes[NUMPHONES];
};

// An alternative predecessor of a word end.
struct NxtPath {
  Path *prev;
  double like;
  double outLike;
  double phoneLikes[NUMPHONES];
  float lm;
  NxtPath *chain;
};

struct Align {
  Align *prev;
  Boolean used;       // marked by a collection: a token holds it
  int usage;          // references from other records
  Align *link, *knil;
  int state;          // -1 for a model-level record
  int frame;
  NetNode *node;
  double like;
  double outLike;
  double phoneLikes[NUMPHONES];
};

// A record of the caller's per-frame allocation chain (kept for the entry
// point's interface; tokens carry their own per-phone sums, so the chain
// stays empty).
struct PhoneScoreScratch {
  double *vec;
  PhoneScoreScratch *next;
};

struct StateCacheEntry {
  int id;
  float like;
};

struct MixtureBlocks;

struct ModelSetRecInfo {
  MemoryHeap heap;
  HMMSet *hset;
  int maxStates;           // largest state count - 1
  int nsc;                 // state cache entries (stateIndex 1..)
  StateCacheEntry *sCache;
  int nmc;                 // mixture cache entries (mixIndex 1..)
  StateCacheEntry *mCache;
  Boolean shared;          // numbered components exist
  int nTrans;
  short **seIndex;         // per transIndex: [j] = {first, last} source of state j
  int *stHeapIdx;          // per state count 0..maxStates, -1 when unused
  int nStHeaps;
  MixtureBlocks *blocks;   // states' components laid out for evaluation together
};

struct PrivateRecInfo;

struct VisibleRecInfo {
  MemoryHeap heap;
  PrivateRecInfo *pri;
  double frameDur;
  Boolean noTokenSurvived;
  int maxBeam;             // active limit, 0 none
  float genBeam, wordBeam, nBeam, tmBeam;
  int pCollThresh, aCollThresh;
  int frame;
  int nact;
  NetNode *genMaxNode, *wordMaxNode;
  Token genMaxTok, wordMaxTok;
};

void InitRecModule();
ModelSetRecInfo *InitModelSetRecInfo(HMMSet *hset);
void FreeModelSetRecInfo(ModelSetRecInfo *psi);
// nToks is the N-best size: up to 1 means none, above 1024 means 1024.
VisibleRecInfo *InitVisibleRecInfo(ModelSetRecInfo *psi, int nToks, Boolean models, Boolean states);
void DeleteVisibleRecInfo(VisibleRecInfo *vri);
void SetPruningLevels(VisibleRecInfo *vri, int maxBeam, float genBeam, float wordBeam, float nBeam,
                      float tmBeam);
void StartRecognition(VisibleRecInfo *vri, Network *net, float scale, float penalty, float pScale);
// xform: the input transform every scored component sees the frame through
// (none: the observation as it is).
int ProcessObservation(VisibleRecInfo *vri, Observation *obs, int id, AdaptXForm *xform,
                       StateMacroTable table, PhoneScoreScratch **chain, Boolean alignMode);
Lattice *CompleteRecognition(VisibleRecInfo *vri, double frameDur, MemoryHeap *heap,
                             Boolean alignMode);
Transcription *TranscriptionFromLattice(MemoryHeap *heap, Lattice *lat, int N);
// Edits every label of every list in place; frameDur is in label time units.
void FormatResultLabels(Transcription *trans, double frameDur, Boolean states, Boolean models,
                        Boolean stripContexts, Boolean normScores, Boolean clearScores,
                        Boolean centreTimes, Boolean clearTimes, Boolean dropWords,
                        Boolean dropModels);

// The names the aligner entry uses.
inline ModelSetRecInfo *NewModelSetInfo(HMMSet *hset) { return InitModelSetRecInfo(hset); }
inline void FreeModelSetInfo(ModelSetRecInfo *psi) { FreeModelSetRecInfo(psi); }
inline VisibleRecInfo *NewRecogniser(ModelSetRecInfo *psi, int nToks, Boolean models, Boolean states) {
  return InitVisibleRecInfo(psi, nToks, models, states);
}
inline void FreeRecogniser(VisibleRecInfo *vri) { DeleteVisibleRecInfo(vri); }
inline void SetRecogniserPruning(VisibleRecInfo *vri, int maxBeam, float genBeam, float wordBeam,
                                 float nBeam, float tmBeam) {
  SetPruningLevels(vri, maxBeam, genBeam, wordBeam, nBeam, tmBeam);
}
