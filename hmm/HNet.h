// HNet: word lattices and recognition networks.
//
// Lattices hold words at nodes and language-model scores on arcs; they are
// read from and written to text lattice files, built from a label list for
// alignment, and expanded into the network of model, word-end and null nodes
// that the Viterbi recogniser decodes. Everything lives on the caller's heaps.
#pragma once

#include <cstdio>

#include "hmm/HDict.h"
#include "hmm/HLabel.h"
#include "hmm/HMem.h"
#include "hmm/HModel.h"
#include "hmm/HShell.h"

// Lattice format bits.
using LatFormat = unsigned;
constexpr LatFormat LAT_ARCWORDS = 0x0001;
constexpr LatFormat LAT_BINARY = 0x0002;
constexpr LatFormat LAT_TIMES = 0x0008;
constexpr LatFormat LAT_VARIANTS = 0x0010;
constexpr LatFormat LAT_ACSCORES = 0x0020;
constexpr LatFormat LAT_LMSCORES = 0x0040;
constexpr LatFormat LAT_ALIGN = 0x0080;
constexpr LatFormat LAT_ALIGNDUR = 0x0100;
constexpr LatFormat LAT_ALIGNLIKE = 0x0200;
constexpr LatFormat LAT_PRSCORES = 0x0400;
constexpr LatFormat LAT_TAGS = 0x0800;
constexpr LatFormat LAT_UNSORTED = 0x1000;
constexpr LatFormat LAT_TOPONLY = 0x2000;
constexpr LatFormat LAT_SHORTARCS = 0x4000;

struct Lattice;
struct LatticeArc;

// One model or state segment inside an arc.
struct LatticeAlign {
  int state = -1;           // -1 for a model segment
  LabId label = nullptr;
  float dur = 0;            // seconds
  float like = 0;
  float outLike = 0;        // alignment mode only
  double *phoneLikes = nullptr; // NUMPHONES values, alignment mode only
};

struct LatticeNode {
  int n = 0;                // index work field (output position when writing)
  Word word = nullptr;
  char *tag = nullptr;
  int v = -1;               // pronunciation variant, -1 when none
  Lattice *sub = nullptr;   // sub-lattice of a sub-lattice node
  double time = 0;          // seconds
  LatticeArc *foll = nullptr;
  LatticeArc *pred = nullptr;
  double score = 0;
  void *hook = nullptr;
};

struct LatticeArc {
  LatticeNode *start = nullptr;
  LatticeNode *end = nullptr;
  float lmlike = 0;
  LatticeArc *farc = nullptr; // next arc leaving start
  LatticeArc *parc = nullptr; // next arc entering end
  float aclike = 0;
  float prlike = 0;
  float score = 0;
  double outLike = 0;
  double *phoneLikes = nullptr;
  short nAlign = 0;
  LatticeAlign *lAlign = nullptr;
};

struct SubLatUse;

struct Lattice {
  MemoryHeap *heap = nullptr;
  LatFormat format = 0;
  Vocabulary *voc = nullptr;
  int nn = 0, na = 0;
  LatticeNode *lnodes = nullptr;
  LatticeArc *larcs = nullptr;
  LabId subLatId = nullptr;
  SubLatUse *subList = nullptr; // sub-lattices this one uses
  SubLatUse *refList = nullptr; // uses of this one by others
  Lattice *chain = nullptr;
  char *utterance = nullptr, *vocab = nullptr, *hmms = nullptr, *net = nullptr;
  float acscale = 1, lmscale = 1, wdpenalty = 0, prscale = 0;
  float logbase = 1, tscale = 1;
  double frameDuration = 0;
};

struct SubLatUse {
  Lattice *lat = nullptr;   // the lattice used
  Lattice *user = nullptr;  // the lattice using it
  int count = 0;
  SubLatUse *next = nullptr;    // in user's subList
  SubLatUse *refNext = nullptr; // in lat's refList
};

Lattice *AllocLattice(MemoryHeap *heap, int nn, int na);
int WriteLattice(Lattice *lat, FILE *file, LatFormat format);
Lattice *ReadLattice(FILE *file, MemoryHeap *heap, Vocabulary *voc, Boolean shortArc,
                     Boolean addToDict);
Lattice *LatticeFromLabels(LabelList *ll, LabId bndId, Vocabulary *voc, MemoryHeap *heap);

// Number classes of ClassifyNumber.
constexpr int NUM_OTHER = 1, NUM_INT = 2, NUM_FLOAT = 3;
int ClassifyNumber(const char *text, double *value);

// ---------------------------------------------------------------------------
// Recognition network

// Node kinds: model nodes have 2, word-end and null nodes exactly 4; a model
// with an entry-to-exit transition adds 4, one from which a word end can be
// reached without a frame adds 1.
constexpr int n_hmm = 2;
constexpr int n_word = 4;
constexpr int n_tr0 = 4;
constexpr int n_wd0 = 1;

struct NetNode;
struct NodeInst;

struct NetLink {
  NetNode *node = nullptr;
  float like = 0;
};

struct NetNode {
  int type = 0;
  HMMDef *hmm = nullptr;    // model nodes
  Pron pron = nullptr;      // word-end nodes (none for null nodes)
  char *tag = nullptr;
  int nlinks = 0;
  NetLink *links = nullptr;
  NetNode *chain = nullptr;
  NodeInst *inst = nullptr; // the recogniser's active instance
  void *aux = nullptr;      // expansion work field
};

inline bool IsWordEnd(const NetNode *n) { return n->type == n_word; }
inline bool IsModelNode(const NetNode *n) { return (n->type & n_hmm) != 0; }

struct Network {
  MemoryHeap *heap = nullptr;
  Vocabulary *vocab = nullptr;
  Word nullWord = nullptr;
  Boolean teeWords = FALSE;
  NetNode initial;
  NetNode final;
  NetNode *chain = nullptr;
  int numNode = 0, numLink = 0;
};

void InitNetModule();
Network *ExpandWordNet(MemoryHeap *heap, Lattice *lat, Vocabulary *voc, HMMSet *hset);
