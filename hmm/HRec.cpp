// HRec: the Viterbi recogniser and its results (see HRec.h).
#include "hmm/HRec.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstddef>
#include <cstring>
#include <vector>

#include "hmm/HAdapt.h"
#include "hmm/HMath.h"
#include "hmm/HShell.h"

namespace {

int trace = 0;
Boolean forceOut = FALSE;

// The phone sums are copied and cleared in vector moves written out: for
// their size the compiler would use string instructions, slow here.
inline void CopyPhoneLikes(double *dst, const double *src) {
  for (int p = 0; p < NUMPHONES; ++p) dst[p] = src[p];
}

inline void ClearPhoneLikes(double *dst) {
  for (int p = 0; p < NUMPHONES; ++p) dst[p] = 0.0;
}

void NullToken(Token *t) {
  t->like = LZERO;
  t->lm = 0.0f;
  t->path = nullptr;
  t->align = nullptr;
  t->outLike = LZERO;
  ClearPhoneLikes(t->phoneLikes);
}

const char *NameOf(LabId id) { return id ? id->text : ""; }

}  // namespace

// The components of one state's stream laid out lane by lane: per group of
// kLanes components their gConsts, then for each dimension the means and
// then the inverse variances. The compiler evaluates a group's components
// side by side, and each lane sums its dimensions in the order
// InvDiagLogProb does, so the densities are the same to the bit.
constexpr int kLanes = 8;

struct StreamBlock {
  int groups = 0;
  int dims = 0;
  std::vector<float> data;
  // Each component's weight as LogMixWeight gives it, taken once for the
  // whole utterance rather than for every frame.
  std::vector<float> logWeights;
};

struct MixtureBlocks {
  int streams = 0;
  // Per stateIndex and stream (1-based, streams + 1 a state): one plus the
  // index of the stream's block, 0 when it is evaluated one by one.
  std::vector<int> index;
  std::vector<StreamBlock> blocks;
};

namespace {

// A block of the stream when every component has a diagonal inverse
// covariance of the stream's width and there is more than one.
bool MakeStreamBlock(HMMSet *hset, const StreamEntry &se, int width, StreamBlock *b) {
  const int M = std::abs(se.nMix);
  if (M < 2 || se.cpdf == nullptr) return false;
  for (int m = 1; m <= M; ++m) {
    const MixPDF *mp = se.cpdf[m].pdf;
    if (!mp || mp->ckind != INVDIAGC || VectorLength(mp->mean) != width) return false;
  }
  b->groups = (M + kLanes - 1) / kLanes;
  b->dims = width;
  for (int m = 1; m <= M; ++m) b->logWeights.push_back(LogMixWeight(hset, se.cpdf[m].weight));
  b->data.assign(size_t(b->groups) * kLanes * (1 + 2 * size_t(width)), 0.0f);
  float *p = b->data.data();
  for (int g = 0; g < b->groups; ++g) {
    for (int l = 0; l < kLanes; ++l) {
      const int m = g * kLanes + l + 1;
      if (m > M) break;
      const MixPDF *mp = se.cpdf[m].pdf;
      p[l] = mp->gConst;
      for (int i = 1; i <= width; ++i) {
        p[kLanes * (2 * i - 1) + l] = mp->mean[i];
        p[kLanes * 2 * i + l] = mp->cov.var[i];
      }
    }
    p += kLanes * (1 + 2 * width);
  }
  return true;
}

MixtureBlocks *MakeMixtureBlocks(HMMSet *hset, int nsc) {
  if (hset->hsKind != PLAINHS && hset->hsKind != SHAREDHS) return nullptr;
  auto *mb = new MixtureBlocks;
  mb->streams = hset->swidth[0];
  mb->index.assign(size_t(nsc) * size_t(mb->streams + 1), 0);
  ForEachMacro(hset, [&](Macro *m) {
    if (m->type != 'h') return;
    auto *hmm = static_cast<HMMDef *>(m->structure);
    for (int j = 2; j < hmm->numStates; ++j) {
      StateInfo *si = hmm->states[j];
      if (!si || !si->streams || si->stateIndex <= 0 || si->stateIndex >= nsc) continue;
      for (int s = 1; s <= mb->streams; ++s) {
        int &slot = mb->index[size_t(si->stateIndex) * size_t(mb->streams + 1) + size_t(s)];
        if (slot != 0) continue;
        StreamBlock b;
        if (!MakeStreamBlock(hset, si->streams[s], hset->swidth[s], &b)) continue;
        mb->blocks.push_back(std::move(b));
        slot = int(mb->blocks.size());
      }
    }
  });
  return mb;
}

// The components of a group side by side, one lane each: one vector
// register, or two where the machine's registers are narrower.
using LaneVector = float __attribute__((vector_size(kLanes * sizeof(float))));

#if defined(__x86_64__) && defined(__GNUC__)
// Asked once, at start-up: the processor's feature table may not be filled
// yet when this runs, so it is filled first.
bool HasAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}
const bool kWide = HasAvx2();
#endif

// Groups of components evaluated together: four independent sums the
// processor overlaps.
constexpr int kGroupsAtOnce = 4;

// The densities of up to kGroupsAtOnce groups of components of dims
// dimensions at x, their additions interleaved; group k's values go to
// out + k * kLanes. Each lane does InvDiagLogProb's operations in its order
// (no fused multiply-add), so the wide form gives the plain one's values.
// Always inline: the wide copy below is this code compiled for AVX2.
[[gnu::always_inline]] inline void BlockLogProbs4Body(const float *const *group, int n, int dims, const float *x,
                                                      float *out) {
  const float *p[kGroupsAtOnce];
  LaneVector acc[kGroupsAtOnce];
  for (int k = 0; k < kGroupsAtOnce; ++k) {
    p[k] = group[k < n ? k : 0];
    std::memcpy(&acc[k], p[k], sizeof acc[k]);
    p[k] += kLanes;
  }
  for (int i = 1; i <= dims; ++i) {
    const float xi = x[i];
    for (int k = 0; k < kGroupsAtOnce; ++k) {
      LaneVector mean, ivar;
      std::memcpy(&mean, p[k], sizeof mean);
      std::memcpy(&ivar, p[k] + kLanes, sizeof ivar);
      const LaneVector d = xi - mean;
      acc[k] += d * d * ivar;
      p[k] += 2 * kLanes;
    }
  }
  for (int k = 0; k < n; ++k) {
    acc[k] = -0.5f * acc[k];
    std::memcpy(out + k * kLanes, &acc[k], sizeof acc[k]);
  }
}

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx2"))) void BlockLogProbs4Wide(const float *const *group, int n, int dims, const float *x,
                                                        float *out) {
  BlockLogProbs4Body(group, n, dims, x, out);
}
#endif

void BlockLogProbs4(const float *const *group, int n, int dims, const float *x, float *out) {
#if defined(__x86_64__) && defined(__GNUC__)
  if (kWide) return BlockLogProbs4Wide(group, n, dims, x, out);
#endif
  BlockLogProbs4Body(group, n, dims, x, out);
}

// The log densities of every component of the block at x (1-based), in
// component order; out has room for groups * kLanes.
void BlockLogProbs(const StreamBlock &b, const float *x, float *out) {
  const size_t groupSize = kLanes * (1 + 2 * size_t(b.dims));
  for (int g = 0; g < b.groups; g += kGroupsAtOnce) {
    const int n = std::min(kGroupsAtOnce, b.groups - g);
    const float *group[kGroupsAtOnce];
    for (int k = 0; k < n; ++k) group[k] = b.data.data() + size_t(g + k) * groupSize;
    BlockLogProbs4(group, n, b.dims, x, out + g * kLanes);
  }
}

}  // namespace

// History records of one kind between a head and a tail sentinel.
template <typename R>
struct RecordList {
  R head{}, tail{};
  void Clear() {
    head.link = &tail;
    tail.knil = &head;
  }
};

struct PrivateRecInfo {
  VisibleRecInfo *vri = nullptr;
  ModelSetRecInfo *psi = nullptr;
  HMMSet *hset = nullptr;
  Network *net = nullptr;
  Observation *obs = nullptr;
  AdaptXForm *xform = nullptr;  // input transform of this frame, or none
  int nToks = 0;
  Boolean models = FALSE, states = FALSE;
  float scale = 1, wordpen = 0, pscale = 1;
  int frame = 0, id = 0, recId = 0;
  NetNode *genMaxNode = nullptr, *wordMaxNode = nullptr;
  Token genMaxTok{}, wordMaxTok{};
  float genThresh = float(LSMALL), wordThresh = float(LSMALL), nThresh = float(LSMALL);
  MemoryHeap instHeap, pathHeap, alignHeap;
  MemoryHeap relHeap, nxtHeap;   // the first only with N-best on
  std::vector<MemoryHeap> stHeap;
  int npth = 0, cpth = 0, nalign = 0, calign = 0;
  // Records other records refer to (usage above 0), and the rest.
  RecordList<Path> refPaths, unrefPaths;
  RecordList<Align> refAligns, unrefAligns;
  int nact = 0;
  long long tact = 0;
  NodeInst head{}, tail{};
  NodeInst *nxtInst = nullptr, *prevInst = nullptr;
  int ipos = 0;
  StateMacroTable table = nullptr;
  Boolean alignMode = FALSE;
  std::vector<float> sortBuf;
  std::vector<TokenSet> work;   // working sets of one model step
  std::vector<RelToken> workRel;  // their relative tokens (N-best)
  TokenSet cand{};              // a token set passed over a link (N-best)
  std::vector<RelToken> candRel, mergeRel;
  std::vector<NetNode *> keys;  // last word end of each relative token of a merge
  double frameLikes[3][NUMPHONES]; // per-phone likelihoods of this frame, by state position
  int frameLikesId[3] = {-1, -1, -1};
};

namespace {

PrivateRecInfo *pri = nullptr;  // the recogniser of the current call

// ---------------------------------------------------------------------------
// Output probabilities with per-frame caches

// The component's log density of x as the input transform presents it to
// that component, with the transform's log-determinant term.
float MixLogProb(MixPDF *mp, Vector x) {
  float det;
  Vector xv = ApplyCompFeatureXForm(mp, x, pri->xform, &det, pri->id);
  return MixtureLogProb(xv, mp) + det;
}

float CachedMixLogProb(MixPDF *mp, Vector x) {
  ModelSetRecInfo *psi = pri->psi;
  if (psi->shared && mp->mixIndex > 0 && mp->mixIndex < psi->nmc) {
    StateCacheEntry &e = psi->mCache[mp->mixIndex];
    if (e.id != pri->id) {
      e.like = MixLogProb(mp, x);
      e.id = pri->id;
    }
    return e.like;
  }
  return MixLogProb(mp, x);
}

// The stream's block when its components are evaluated together: only
// without an input transform, which gives each component its own input.
const StreamBlock *BlockOf(int stateIndex, int s) {
  const MixtureBlocks *mb = pri->psi->blocks;
  if (!mb || pri->xform || stateIndex <= 0 || stateIndex >= pri->psi->nsc) return nullptr;
  const int slot = mb->index[size_t(stateIndex) * size_t(mb->streams + 1) + size_t(s)];
  return slot ? &mb->blocks[size_t(slot - 1)] : nullptr;
}

// Component m's share added to a mixture's running log sum, from its
// density as BlockLogProbs gives it.
inline double AddComponent(const StreamBlock &b, int m, const float *dens, double sum) {
  float wt = b.logWeights[size_t(m - 1)];
  // The density as MixLogProb gives it: with no transform, plus a
  // determinant term of 0.
  return wt > LMINMIX ? LogSum(sum, wt + (dens[m - 1] + 0.0f)) : sum;
}

// The stream's mixture from its components' densities (BlockLogProbs).
float BlockMixtureSum(const StreamBlock &b, const float *dens) {
  double bx = LZERO;
  for (int m = 1; m <= int(b.logWeights.size()); ++m) bx = AddComponent(b, m, dens, bx);
  return float(bx);
}

// States whose mixtures are summed side by side: each sum is a chain of
// log-adds, and the processor overlaps the chains.
constexpr int kSumsAtOnce = 4;

// The sums of BlockMixtureSum of n (up to kSumsAtOnce) whole states' blocks,
// the densities of block k at d[k].
void BlockMixtureSums(const StreamBlock *const *bl, const float *const *d, int n, float *likes) {
  int M[kSumsAtOnce] = {}, most = 0;
  double xs[kSumsAtOnce];
  for (int k = 0; k < kSumsAtOnce; ++k) xs[k] = LZERO;
  for (int k = 0; k < n; ++k) most = std::max(most, M[k] = int(bl[k]->logWeights.size()));
  for (int m = 1; m <= most; ++m)
    for (int k = 0; k < kSumsAtOnce; ++k)
      if (m <= M[k]) xs[k] = AddComponent(*bl[k], m, d[k], xs[k]);
  for (int k = 0; k < n; ++k) likes[k] = float(xs[k]);
}

float CachedStreamOutP(int s, StreamEntry *se, int stateIndex) {
  HMMSet *hset = pri->hset;
  Observation *obs = pri->obs;
  if (hset->hsKind == TIEDHS) return SOutP(hset, s, obs, se);
  if (hset->hsKind != PLAINHS && hset->hsKind != SHAREDHS) {
    RaiseError(7071, "SOutP: bad hsKind %d\n", int(hset->hsKind));
    return float(LZERO);
  }
  Vector x = obs->streams[s];
  int M = std::abs(se->nMix);
  if (M == 1) return CachedMixLogProb(se->cpdf[1].pdf, x);
  double bx = LZERO;
  const StreamBlock *b = BlockOf(stateIndex, s);
  if (b && b->dims == VectorLength(x)) {
    float dens[kLanes * 8];
    std::vector<float> more;
    float *out = dens;
    if (b->groups > 8) {
      more.resize(size_t(b->groups) * kLanes);
      out = more.data();
    }
    BlockLogProbs(*b, x, out);
    return BlockMixtureSum(*b, out);
  }
  for (int m = 1; m <= M; ++m) {
    MixtureEntry &me = se->cpdf[m];
    float wt = LogMixWeight(hset, me.weight);
    if (wt > LMINMIX && me.pdf) bx = LogSum(bx, wt + CachedMixLogProb(me.pdf, x));
  }
  return float(bx);
}

float CachedStateOutP(StateInfo *si) {
  if (!si) return float(LZERO);
  ModelSetRecInfo *psi = pri->psi;
  StateCacheEntry *e = nullptr;
  if (si->stateIndex > 0 && si->stateIndex < psi->nsc) {
    e = &psi->sCache[si->stateIndex];
    if (e->id == pri->id) return e->like;
  }
  HMMSet *hset = pri->hset;
  float like;
  int S = hset->swidth[0];
  if (hset->hsKind == DISCRETEHS) {
    like = StateLogProb(hset, pri->obs, si);
  } else if (S == 1 && !si->streamWeights) {
    like = CachedStreamOutP(1, &si->streams[1], si->stateIndex);
  } else {
    double sum = 0;
    for (int s = 1; s <= S; ++s) {
      float w = si->streamWeights ? si->streamWeights[s] : 1.0f;
      sum += w * CachedStreamOutP(s, &si->streams[s], si->stateIndex);
    }
    like = float(sum);
  }
  if (e) {
    e->like = like;
    e->id = pri->id;
  }
  return like;
}

// The block of a state evaluated as a whole (one stream, no stream weight,
// at most kGroupsAtOnce groups of components, not yet cached this frame),
// else null.
const StreamBlock *WholeStateBlock(const StateInfo *si) {
  if (!si || si->streamWeights || pri->hset->swidth[0] != 1) return nullptr;
  if (si->stateIndex <= 0 || si->stateIndex >= pri->psi->nsc) return nullptr;
  if (pri->psi->sCache[si->stateIndex].id == pri->id) return nullptr;
  const StreamBlock *b = BlockOf(si->stateIndex, 1);
  return b && b->groups <= kGroupsAtOnce && b->dims == VectorLength(pri->obs->streams[1]) ? b : nullptr;
}

// The output log likelihoods of n states into their caches, as
// CachedStateOutP gives them. The groups of whole-state blocks are evaluated
// kGroupsAtOnce at a time and their mixtures kSumsAtOnce states at a time:
// one state alone is a chain of dependent additions the processor waits on.
void CacheStatesOutP(StateInfo *const *states, int n) {
  const float *x = pri->obs->streams[1];
  const int dims = VectorLength(pri->obs->streams[1]);
  const size_t groupSize = kLanes * (1 + 2 * size_t(dims));
  // Room for kSumsAtOnce states of two groups.
  constexpr int kBatch = 2 * kGroupsAtOnce;
  StateInfo *batch[kBatch];
  const StreamBlock *blocks[kBatch];
  int first[kBatch];  // each state's first group in the batch
  const float *groups[kBatch];
  alignas(32) float dens[kBatch * kLanes];
  float likes[kBatch];
  int k = 0, nb = 0;  // groups and states in the batch
  auto flush = [&] {
    for (int g = 0; g < k; g += kGroupsAtOnce)
      BlockLogProbs4(groups + g, std::min(kGroupsAtOnce, k - g), dims, x, dens + g * kLanes);
    for (int i = 0; i < nb; i += kSumsAtOnce) {
      const int m = std::min(kSumsAtOnce, nb - i);
      const float *d[kSumsAtOnce];
      for (int j = 0; j < m; ++j) d[j] = dens + first[i + j] * kLanes;
      BlockMixtureSums(blocks + i, d, m, likes + i);
    }
    for (int i = 0; i < nb; ++i) {
      StateCacheEntry &e = pri->psi->sCache[batch[i]->stateIndex];
      e.like = likes[i];
      e.id = pri->id;
    }
    k = nb = 0;
  };
  const bool blocksUsable = pri->psi->blocks && !pri->xform && pri->hset->hsKind != DISCRETEHS &&
                            pri->hset->hsKind != TIEDHS;
  for (int i = 0; i < n; ++i) {
    const StreamBlock *b = blocksUsable ? WholeStateBlock(states[i]) : nullptr;
    if (!b) continue;
    if (k + b->groups > kBatch) flush();
    // A state twice in a batch is evaluated twice, to the same value.
    batch[nb] = states[i];
    blocks[nb] = b;
    first[nb++] = k;
    for (int g = 0; g < b->groups; ++g) groups[k++] = b->data.data() + size_t(g) * groupSize;
    if (k == kBatch) flush();
  }
  if (k > 0) flush();
}

// Frame log likelihoods under state position pos (0..2) of every phone.
const double *PhoneStateLikelihoods(int pos) {
  if (pri->frameLikesId[pos] != pri->id) {
    StateInfo *states[NUMPHONES];
    for (int p = 0; p < NUMPHONES; ++p) states[p] = pri->table ? pri->table[3 * p + pos] : nullptr;
    CacheStatesOutP(states, NUMPHONES);
    for (int p = 0; p < NUMPHONES; ++p)
      pri->frameLikes[pos][p] = states[p] ? double(CachedStateOutP(states[p])) : LZERO;
    pri->frameLikesId[pos] = pri->id;
  }
  return pri->frameLikes[pos];
}

// ---------------------------------------------------------------------------
// History records
//
// A record that another record refers to (a word end's predecessor and
// alignment, an alternative's predecessor, an alignment's predecessor) is
// kept alive by that reference, counted in its usage, and lives in its
// kind's referenced list; every other record lives in the unreferenced list
// and is kept only while a token holds it. A collection therefore marks what
// tokens hold, not their histories, and sweeps only the unreferenced
// records: its cost follows the records made since the last one and the
// live tokens, never the length of the history.

template <typename R>
void UnlinkRecord(R *r) {
  r->knil->link = r->link;
  r->link->knil = r->knil;
}

template <typename R>
void InsertAfter(R *at, R *r) {
  r->knil = at;
  r->link = at->link;
  at->link->knil = r;
  at->link = r;
}

template <typename R>
void AppendRecord(RecordList<R> &list, R *r) {
  InsertAfter(list.tail.knil, r);
}

// The first reference moves a record to its referenced list.
template <typename R>
void Ref(RecordList<R> &referenced, R *r) {
  if (!r || r->usage++ > 0) return;
  UnlinkRecord(r);
  AppendRecord(referenced, r);
}

void RefPath(Path *p) { Ref(pri->refPaths, p); }
void RefAlign(Align *a) { Ref(pri->refAligns, a); }

// The last reference gone, the record waits at the end of the unreferenced
// list, so that a sweep in progress still reaches it.
template <typename R>
void DeRef(RecordList<R> &unreferenced, R *r, const char *unreferencedMessage) {
  if (!r) return;
  if (r->usage <= 0) {
    RaiseError(8591, "%s", unreferencedMessage);
    return;
  }
  if (--r->usage > 0) return;
  UnlinkRecord(r);
  AppendRecord(unreferenced, r);
}

void DeRefAlign(Align *a) { DeRef(pri->unrefAligns, a, "DeRefAlign: Align not referenced"); }
void DeRefPathPrev(Path *p) { DeRef(pri->unrefPaths, p, "DeRefPathPrev: Path not referenced"); }

Path *NewPath(const Token &tok, NetNode *node) {
  Path *p = static_cast<Path *>(New(&pri->pathHeap, sizeof(Path)));
  p->prev = tok.path;
  p->like = tok.like;
  p->lm = tok.lm;
  p->outLike = tok.outLike;
  CopyPhoneLikes(p->phoneLikes, tok.phoneLikes);
  p->chain = nullptr;
  p->node = node;
  p->frame = pri->frame;
  p->align = tok.align;
  p->used = FALSE;
  p->usage = 0;
  AppendRecord(pri->unrefPaths, p);
  RefPath(p->prev);
  RefAlign(p->align);
  ++pri->npth;
  return p;
}

Align *NewAlign(NetNode *node, int state, int frame, Align *prev, double like, double outLike,
                const double *phoneLikes) {
  Align *a = static_cast<Align *>(New(&pri->alignHeap, sizeof(Align)));
  a->state = state;
  a->node = node;
  a->prev = prev;
  a->like = like;
  a->outLike = pri->alignMode ? outLike : 0.0;
  if (pri->alignMode && phoneLikes)
    CopyPhoneLikes(a->phoneLikes, phoneLikes);
  else
    ClearPhoneLikes(a->phoneLikes);
  a->frame = frame;
  a->used = FALSE;
  a->usage = 0;
  AppendRecord(pri->unrefAligns, a);
  RefAlign(prev);
  ++pri->nalign;
  return a;
}

// Marks a record a token holds. A referenced one moves to the front of its
// list, so that the marks there end at the first unmarked record.
template <typename R>
void MarkRecord(RecordList<R> &referenced, R *r) {
  if (!r || r->used) return;
  r->used = TRUE;
  if (r->usage <= 0) return;
  UnlinkRecord(r);
  InsertAfter(&referenced.head, r);
}

void MarkToken(const Token &t) {
  MarkRecord(pri->refAligns, t.align);
  MarkRecord(pri->refPaths, t.path);
}

// state: the set's state number, 0 for the exit set.
void MarkTokenSet(const TokenSet &ts, int state) {
  MarkToken(ts.tok);
  for (int k = 0; k < ts.n; ++k) MarkRecord(pri->refPaths, ts.set[k].path);
  if (ts.n == 0 || ts.set[0].path == ts.tok.path) return;
  if (state > 0)
    RaiseError(8590, "CollectPaths: Top path mismatch in state %d", state);
  else
    RaiseError(8590, "CollectPaths: Top path mismatch in state N");
}

void FreeRecord(Path *p) {
  DeRefAlign(p->align);
  DeRefPathPrev(p->prev);
  for (NxtPath *x = p->chain; x;) {
    NxtPath *next = x->chain;
    DeRefPathPrev(x->prev);
    Dispose(&pri->nxtHeap, x);
    x = next;
  }
  Dispose(&pri->pathHeap, p);
}

void FreeRecord(Align *a) {
  if (a->usage > 0) {
    // Kept, where its references expect it.
    RaiseError(8591, "UnlinkAlign: Freeing referenced align record");
    AppendRecord(pri->refAligns, a);
    return;
  }
  DeRefAlign(a->prev);
  Dispose(&pri->alignHeap, a);
}

// Frees the unmarked unreferenced records and clears every mark. A record
// freed may leave its predecessors unreferenced: they join the end of the
// list and are swept in the same pass.
template <typename R>
void Sweep(RecordList<R> &unreferenced, RecordList<R> &referenced) {
  for (R *r = unreferenced.head.link; r != &unreferenced.tail;) {
    if (r->used) {
      r->used = FALSE;
      r = r->link;
      continue;
    }
    R *before = r->knil;
    UnlinkRecord(r);
    FreeRecord(r);
    r = before->link;
  }
  for (R *r = referenced.head.link; r != &referenced.tail && r->used; r = r->link) r->used = FALSE;
}

// Frees history that no live token can reach any more.
void CollectPaths() {
  for (NodeInst *inst = pri->head.link; inst != &pri->tail; inst = inst->link) {
    int n = IsModelNode(inst->node) ? inst->node->hmm->numStates - 1 : 1;
    for (int i = 0; i < n; ++i) MarkTokenSet(inst->entry[i], i + 1);
    MarkTokenSet(*inst->exit, 0);
  }
  MarkToken(pri->genMaxTok);
  MarkToken(pri->wordMaxTok);
  Sweep(pri->unrefPaths, pri->refPaths);
  pri->cpth = pri->npth;
  Sweep(pri->unrefAligns, pri->refAligns);
  pri->calign = pri->nalign;
}

// ---------------------------------------------------------------------------
// Token sets and the N-best merge

bool NBest() { return pri->nToks > 0; }

// dst = src, written out: the compiler copies a whole token with a string
// instruction slow for its size.
static_assert(offsetof(Token, phoneLikes) + sizeof(Token::phoneLikes) == sizeof(Token),
              "CopyToken copies the phone sums last");
inline void CopyToken(Token &dst, const Token &src) {
  std::memcpy(static_cast<void *>(&dst), &src, offsetof(Token, phoneLikes));
  CopyPhoneLikes(dst.phoneLikes, src.phoneLikes);
}

void ResetSet(TokenSet *ts) {
  NullToken(&ts->tok);
  if (NBest()) {
    ts->n = 1;
    ts->set[0] = RelToken{0.0f, 0.0, nullptr, 0.0f, nullptr};
  } else {
    ts->n = 0;
  }
}

void CopySet(TokenSet *dst, const TokenSet &src) {
  CopyToken(dst->tok, src.tok);
  dst->n = src.n;
  if (src.n > 0) std::memcpy(dst->set, src.set, sizeof(RelToken) * size_t(src.n));
}

// The word-end node of the newest word with a pronunciation on a history.
NetNode *LastWordEnd(Path *p) {
  for (; p; p = p->prev)
    if (p->node->pron) return p->node;
  return nullptr;
}

// The relative sums of an alternative moved from one best token to another.
double *Rebased(const double *rel, const Token &from, const Token &to) {
  auto *v = static_cast<double *>(New(&globalStack, sizeof(double) * NUMPHONES));
  for (int p = 0; p < NUMPHONES; ++p)
    v[p] = (rel ? rel[p] : 0.0) + from.phoneLikes[p] - to.phoneLikes[p];
  return v;
}

// Merges relative tokens held against inBest into res, which keeps one
// alternative per last word and its alternatives in descending order.
void MergeRelTokens(TokenSet *res, const Token &inBest, const RelToken *in, int nIn) {
  if (res->tok.like < inBest.like) {
    RaiseError(8590, "TokSetMerge: Tokens not exchanged");
    return;
  }
  std::vector<NetNode *> &keys = pri->keys;
  for (int k = 0; k < res->n; ++k) keys[size_t(k)] = LastWordEnd(res->set[k].path);
  double diff = res->tok.like - inBest.like;
  for (int i = 0; i < nIn; ++i) {
    const RelToken &r = in[i];
    if (inBest.like + r.like < pri->nThresh) break;
    float like = float(r.like - diff);
    NetNode *key = LastWordEnd(r.path);
    int pos = -1;
    for (int k = 0; k < res->n; ++k)
      if (keys[size_t(k)] == key) {
        pos = k;
        break;
      }
    if (pos < 0) {
      if (res->n < pri->nToks) {
        pos = res->n++;
        res->set[pos].like = float(LZERO);
      } else {
        pos = res->n - 1;
      }
    }
    if (!(like > res->set[pos].like)) continue;
    RelToken &c = res->set[pos];
    c.like = like;
    c.lm = r.lm;
    c.path = r.path;
    if (pri->alignMode) {
      c.outLike = r.outLike + inBest.outLike - res->tok.outLike;
      c.phoneLikes = Rebased(r.phoneLikes, inBest, res->tok);
    } else {
      c.outLike = 0.0;
      c.phoneLikes = nullptr;
    }
    keys[size_t(pos)] = key;
    while (pos > 0 && res->set[pos - 1].like < like) {
      if (pos == 1) {
        RaiseError(8590, "TokSetMerge: Tried to shift max token");
        break;
      }
      std::swap(res->set[pos - 1], res->set[pos]);
      std::swap(keys[size_t(pos - 1)], keys[size_t(pos)]);
      --pos;
    }
  }
}

// Merges an incoming token with its relative tokens into a set; true when
// the incoming token became the set's best.
bool TokSetMerge(TokenSet *res, const Token &tok, const TokenSet &src) {
  if (res->n == 0) {
    RaiseError(8590, "TokSetMerge: Not doing NBest");
    return false;
  }
  if (src.n == 0) {
    RaiseError(8590, "TokSetMerge: TokenSet size mismatch");
    return false;
  }
  if (tok.like <= pri->nThresh) return false;
  if (tok.like >= res->tok.like) {
    if (res->tok.like <= pri->nThresh) {
      res->tok = tok;
      res->n = src.n;
      std::memcpy(res->set, src.set, sizeof(RelToken) * size_t(src.n));
    } else {
      Token old = res->tok;
      int nOld = res->n;
      std::memcpy(pri->mergeRel.data(), res->set, sizeof(RelToken) * size_t(nOld));
      res->tok = tok;
      res->n = src.n;
      std::memcpy(res->set, src.set, sizeof(RelToken) * size_t(src.n));
      MergeRelTokens(res, old, pri->mergeRel.data(), nOld);
    }
    return true;
  }
  MergeRelTokens(res, tok, src.set, src.n);
  return false;
}

// ---------------------------------------------------------------------------
// Instances

float LikeToWord(NetNode *node) {
  float best = float(LZERO);
  for (int i = 0; i < node->nlinks; ++i) {
    NetNode *d = node->links[i].node;
    if (!(d->type & n_tr0)) break;
    float v = node->links[i].like * pri->scale;
    if (v <= best) continue;
    if (d->type == n_word) {
      best = v;
    } else if (d->type & n_wd0) {
      if (d->type != (n_hmm | n_tr0 | n_wd0)) {
        RaiseError(8521, "LikeToWord: Node should be hmm & tr0 & wd0 (%d)", d->type);
        continue;
      }
      int N = d->hmm->numStates;
      float off = v + d->hmm->transMat[1][N] + LikeToWord(d);
      if (off > best) best = off;
    }
  }
  return best;
}

void InsertBeforeTail(NodeInst *inst) {
  inst->knil = pri->tail.knil;
  inst->link = &pri->tail;
  inst->knil->link = inst;
  pri->tail.knil = inst;
}

void Unlink(NodeInst *inst) {
  inst->knil->link = inst->link;
  inst->link->knil = inst->knil;
}

void MoveToRecent(NetNode *node) {
  NodeInst *ni = node->inst;
  if (!ni || !ni->ooo) return;
  ni->ooo = FALSE;
  for (int i = 0; i < node->nlinks; ++i) {
    NetNode *d = node->links[i].node;
    if (!(d->type & n_tr0)) break;
    NodeInst *inst = d->inst;
    if (!inst) continue;
    if (inst == pri->prevInst && inst != ni) {
      RaiseError(8521, "MoveToRecent: Loop resulted in circular move");
      return;
    }
    if (inst == pri->nxtInst) pri->nxtInst = inst->knil;
    Unlink(inst);
    InsertBeforeTail(inst);
    inst->pxd = FALSE;
    inst->ooo = TRUE;
    inst->ipos = ++pri->ipos;
  }
  for (int i = 0; i < node->nlinks; ++i) {
    NetNode *d = node->links[i].node;
    if (!(d->type & n_tr0)) break;
    if (d->inst) MoveToRecent(d);
  }
}

bool AttachInst(NetNode *node) {
  ModelSetRecInfo *psi = pri->psi;
  int n = IsModelNode(node) ? node->hmm->numStates - 1 : 1;
  if (n < 1 || n > psi->maxStates || psi->stHeapIdx[n] < 0) {
    RaiseError(8592, "AttachInst: State heap not created for %d states", n);
    return false;
  }
  NodeInst *inst = static_cast<NodeInst *>(New(&pri->instHeap, sizeof(NodeInst)));
  inst->node = node;
  inst->entry = static_cast<TokenSet *>(New(&pri->stHeap[size_t(psi->stHeapIdx[n])], 0));
  inst->state = inst->entry + 1;
  inst->exit = static_cast<TokenSet *>(New(&pri->stHeap[size_t(psi->stHeapIdx[1])], 0));
  for (int i = 0; i <= n; ++i) {
    TokenSet *ts = i < n ? &inst->entry[i] : inst->exit;
    ts->set = NBest() ? static_cast<RelToken *>(New(&pri->relHeap, 0)) : nullptr;
    ResetSet(ts);
  }
  inst->max = float(LZERO);
  InsertBeforeTail(inst);
  inst->wdlk = (node->type & n_wd0) ? LikeToWord(node) : float(LZERO);
  ++pri->nact;
  inst->pxd = FALSE;
  inst->ooo = TRUE;
  inst->ipos = ++pri->ipos;
  pri->prevInst = inst;
  node->inst = inst;
  MoveToRecent(node);
  return true;
}

void DetachInst(NetNode *node) {
  NodeInst *inst = node->inst;
  --pri->nact;
  if (!inst || inst->node != node) {
    RaiseError(8591, "DetachInst: Node/Inst mismatch");
    return;
  }
  Unlink(inst);
  ModelSetRecInfo *psi = pri->psi;
  int n = IsModelNode(node) ? node->hmm->numStates - 1 : 1;
  if (NBest()) {
    for (int i = 0; i < n; ++i) Dispose(&pri->relHeap, inst->entry[i].set);
    Dispose(&pri->relHeap, inst->exit->set);
  }
  Dispose(&pri->stHeap[size_t(psi->stHeapIdx[1])], inst->exit);
  Dispose(&pri->stHeap[size_t(psi->stHeapIdx[n])], inst->entry);
  Dispose(&pri->instHeap, inst);
  node->inst = nullptr;
}

// ---------------------------------------------------------------------------
// One frame

void StepWordNode(NodeInst *inst) {
  ResetSet(&inst->entry[0]);
  ResetSet(inst->exit);
  inst->max = float(LZERO);
}

// The best of the sources s..e of a state into w: the working set starts as
// a copy of state s and takes each later source that beats it.
void BestOfSources(NodeInst *inst, Matrix trP, int s, int e, int j, TokenSet *w) {
  if (NBest()) {
    CopySet(w, inst->entry[s - 1]);
    w->tok.like += trP[s][j];
    for (int i = s + 1; i <= e; ++i) {
      const TokenSet &src = inst->entry[i - 1];
      Token t = src.tok;
      t.like += trP[i][j];
      TokSetMerge(w, t, src);
    }
    return;
  }
  // The winner first, then one copy of it: a token is large in alignment.
  int best = s;
  double bestLike = inst->entry[s - 1].tok.like + trP[s][j];
  for (int i = s + 1; i <= e; ++i) {
    double cand = inst->entry[i - 1].tok.like + trP[i][j];
    if (cand > bestLike) {
      best = i;
      bestLike = cand;
    }
  }
  CopyToken(w->tok, inst->entry[best - 1].tok);
  w->tok.like = bestLike;
}

// Whether no state of the model takes a token from a later state: then the
// states can be stepped in place from the last down, each reading sources
// not yet stepped.
bool ForwardOnly(const short *se, int N) {
  for (int j = 2; j < N; ++j)
    if (se[2 * j + 1] > j) return false;
  return true;
}

void StepModel(NodeInst *inst) {
  NetNode *node = inst->node;
  HMMDef *hmm = node->hmm;
  int N = hmm->numStates;
  Matrix trP = hmm->transMat;
  short *se = pri->psi->seIndex[hmm->transIndex];
  std::vector<TokenSet> &work = pri->work;
  double best = LZERO;
  int bestState = -1;
  // In place, each state's token is copied only when another state's wins
  // (a token is large in alignment); else through the working sets.
  const bool inPlace = !NBest() && ForwardOnly(se, N);
  // state(i) is inst->entry[i - 1]: entry state 1 then states 2..N-1.
  for (int k = 2; k < N; ++k) {
    const int j = inPlace ? N + 1 - k : k;
    TokenSet &ws = inPlace ? inst->entry[j - 1] : work[size_t(j)];
    if (inPlace) {
      int from = se[2 * j];
      double like = inst->entry[from - 1].tok.like + trP[from][j];
      for (int i = from + 1; i <= se[2 * j + 1]; ++i) {
        const double cand = inst->entry[i - 1].tok.like + trP[i][j];
        if (cand > like) {
          from = i;
          like = cand;
        }
      }
      if (from != j) CopyToken(ws.tok, inst->entry[from - 1].tok);
      ws.tok.like = like;
    } else {
      BestOfSources(inst, trP, se[2 * j], se[2 * j + 1], j, &ws);
    }
    Token &w = ws.tok;
    if (w.like > pri->genThresh) {
      // The phones' likelihoods first: they evaluate the frame's states
      // together, this one among them.
      const double *frameLikes = pri->alignMode && j - 2 < 3 ? PhoneStateLikelihoods(j - 2) : nullptr;
      float out = CachedStateOutP(hmm->states[j]);
      w.like += out;
      if (pri->alignMode) {
        w.outLike += out;
        if (frameLikes)
          for (int p = 0; p < NUMPHONES; ++p) w.phoneLikes[p] += frameLikes[p];
      }
      // The first state of the best likelihood, whichever way they run.
      if (w.like > best || (inPlace && w.like == best && bestState > 0)) {
        best = w.like;
        bestState = j;
      }
      if (pri->states && (!w.align || w.align->state != j || w.align->node != node)) {
        double before[NUMPHONES];
        for (int p = 0; p < NUMPHONES; ++p)
          before[p] = w.phoneLikes[p] - (frameLikes ? frameLikes[p] : 0.0);
        w.align = NewAlign(node, j, pri->frame - 1, w.align, w.like - out - w.lm * pri->scale,
                           w.outLike - out, before);
      }
    } else {
      ResetSet(&ws);
    }
  }
  if (!inPlace)
    for (int j = 2; j < N; ++j) CopySet(&inst->entry[j - 1], work[size_t(j)]);
  ResetSet(&inst->entry[0]);
  if (bestState > 0 && best > pri->genMaxTok.like) {
    CopyToken(pri->genMaxTok, inst->entry[bestState - 1].tok);
    pri->genMaxNode = node;
  }
  inst->max = float(best);
  // Exit state.
  Token &x = inst->exit->tok;
  BestOfSources(inst, trP, se[2 * N], se[2 * N + 1], N, inst->exit);
  if (x.like > LSMALL) {
    if (x.like + inst->wdlk > pri->wordMaxTok.like) {
      CopyToken(pri->wordMaxTok, x);
      pri->wordMaxTok.like += inst->wdlk;
      if (pri->alignMode) {
        pri->wordMaxTok.outLike += inst->wdlk;
        for (double &v : pri->wordMaxTok.phoneLikes) v += inst->wdlk;
      }
      pri->wordMaxNode = node;
    }
    if (!(node->type & n_tr0) && pri->models)
      x.align = NewAlign(node, -1, pri->frame, x.align, x.like - x.lm * pri->scale, x.outLike,
                         x.phoneLikes);
  } else {
    ResetSet(inst->exit);
  }
  inst->pxd = FALSE;
}

void SetEntryState(NetNode *node) {
  NodeInst *inst = node->inst;
  TokenSet *exitSet = inst->exit;
  Token &exit = exitSet->tok;
  const TokenSet &entrySet = inst->entry[0];
  const Token &entry = entrySet.tok;
  if (node->type == n_word) {
    CopySet(exitSet, entrySet);
    if (node->pron || node->tag) {
      if (node->pron) exit.like += pri->wordpen + node->pron->prob * pri->pscale;
      if (exit.like > LSMALL) {
        Path *p = NewPath(exit, node);
        exit.path = p;
        exit.lm = 0.0f;
        exit.align = nullptr;
        if (NBest()) {
          // The alternatives that reached this word end become its
          // alternative predecessors; the set goes on with the path alone.
          NxtPath **tail = &p->chain;
          for (int k = 1; k < entrySet.n; ++k) {
            const RelToken &r = entrySet.set[k];
            auto *x = static_cast<NxtPath *>(New(&pri->nxtHeap, 0));
            x->prev = r.path;
            RefPath(x->prev);
            x->like = p->like + r.like;
            x->outLike = p->outLike + r.outLike;
            for (int q = 0; q < NUMPHONES; ++q)
              x->phoneLikes[q] = p->phoneLikes[q] + (r.phoneLikes ? r.phoneLikes[q] : 0.0);
            x->lm = r.lm;
            x->chain = nullptr;
            *tail = x;
            tail = &x->chain;
          }
          exitSet->n = 1;
          exitSet->set[0] = RelToken{0.0f, 0.0, nullptr, 0.0f, p};
        }
      }
    }
  } else if (node->type & n_tr0) {
    int N = node->hmm->numStates;
    double cand = entry.like + node->hmm->transMat[1][N];
    if (NBest()) {
      Token t = entry;
      t.like = cand;
      TokSetMerge(exitSet, t, entrySet);
    } else if (cand > exit.like) {
      CopyToken(exit, entry);
      exit.like = cand;
    }
    // The model's record of this frame, whether its exit token came through
    // its states or straight from its entry; once, though the entry pass may
    // come back to the node within the frame.
    const Align *last = exit.align;
    bool recorded = last && last->node == node && last->state < 0 && last->frame == pri->frame;
    if (pri->models && exit.like > LSMALL && !recorded)
      exit.align = NewAlign(node, -1, pri->frame, exit.align, exit.like - exit.lm * pri->scale,
                            exit.outLike, exit.phoneLikes);
  }
  if (node->type == n_word && exit.like < pri->wordThresh) ResetSet(exitSet);
  if (exit.like > pri->genThresh) {
    for (int i = 0; i < node->nlinks; ++i) {
      NetNode *dest = node->links[i].node;
      float l = node->links[i].like;
      double like = exit.like + l * pri->scale;
      if (like <= pri->genThresh) continue;
      if (!dest->inst && !AttachInst(dest)) continue;
      NodeInst *di = dest->inst;
      if (NBest()) {
        TokenSet &c = pri->cand;
        CopySet(&c, *exitSet);
        c.tok.like = like;
        c.tok.lm = exit.lm + l;
        for (int k = 0; k < c.n; ++k) c.set[k].lm += l;
        if ((c.n == 0) != (di->entry[0].n == 0))
          RaiseError(8590, "SetEntryState: TokenSet size mismatch");
        else
          TokSetMerge(&di->entry[0], c.tok, c);
      } else if (like > di->entry[0].tok.like) {
        Token &entryTok = di->entry[0].tok;
        CopyToken(entryTok, exit);
        entryTok.like = like;
        entryTok.lm = exit.lm + l;
      }
      if (like > di->max) di->max = float(like);
      if (dest->type == n_word &&
          (!pri->wordMaxNode || !pri->wordMaxNode->inst || like > pri->wordMaxNode->inst->max))
        pri->wordMaxNode = dest;
    }
  }
  inst->pxd = TRUE;
}

void EntryPass() {
  for (NodeInst *inst = pri->head.link; inst != &pri->tail;) {
    if (inst->max < pri->genThresh) {
      NodeInst *next = inst->link;
      DetachInst(inst->node);
      inst = next;
      continue;
    }
    pri->nxtInst = inst;
    SetEntryState(inst->node);
    inst = pri->nxtInst->link;
  }
}

void MaxModelPruning(VisibleRecInfo *vri) {
  int limit = vri->maxBeam;
  if (limit <= 0 || pri->nact <= limit) return;
  std::vector<float> &buf = pri->sortBuf;
  buf.clear();
  for (NodeInst *inst = pri->head.link; inst != &pri->tail; inst = inst->link)
    buf.push_back(inst->max);
  buf.push_back(float(LZERO));
  if (int(buf.size()) < limit + 1) return;
  std::nth_element(buf.begin(), buf.begin() + limit, buf.end(), std::greater<float>());
  float cut = buf[size_t(limit)];
  if (cut <= LSMALL) return;
  for (NodeInst *inst = pri->head.link; inst != &pri->tail;) {
    NodeInst *next = inst->link;
    if (inst->max < cut) DetachInst(inst->node);
    inst = next;
  }
}

// ---------------------------------------------------------------------------
// Lattice from the surviving history

struct LatBuild {
  Lattice *lat;
  int arcs;
  Boolean alignMode;
  std::vector<char> filled;
};

// One way into a word end: the path itself or one of its alternatives.
struct PathAlt {
  Path *prev;
  double like;
  float lm;
  double outLike;
  const double *phoneLikes;
};

// Walks a word-end history depth first, the path's own predecessor before
// its alternatives' (the order the lattice numbers its nodes and arcs in).
// enter(p) says whether to descend into p; each way in is handed to arc().
template <typename Enter, typename Arc>
void WalkPaths(Path *top, Enter enter, Arc arc) {
  struct Item {
    Path *p;
    NxtPath *next;
    bool selfDone;
  };
  std::vector<Item> stack;
  if (enter(top)) stack.push_back({top, top->chain, false});
  while (!stack.empty()) {
    Item &it = stack.back();
    Path *P = it.p;
    PathAlt alt;
    bool first = !it.selfDone;
    if (first) {
      it.selfDone = true;
      alt = {P->prev, P->like, P->lm, P->outLike, P->phoneLikes};
    } else if (it.next) {
      NxtPath *x = it.next;
      it.next = x->chain;
      alt = {x->prev, x->like, x->lm, x->outLike, x->phoneLikes};
    } else {
      stack.pop_back();
      continue;
    }
    arc(P, alt, first);
    if (alt.prev && enter(alt.prev)) stack.push_back({alt.prev, alt.prev->chain, false});
  }
}

void CountPathNodes(Path *top, int &nn, int &na) {
  WalkPaths(
      top,
      [&](Path *p) {
        if (p->usage < 0) return false;
        p->usage = -(nn++);
        return true;
      },
      [&](Path *, const PathAlt &, bool) { ++na; });
}

double *StackVector(const double *src) {
  double *v = static_cast<double *>(New(&globalStack, sizeof(double) * NUMPHONES));
  if (src)
    std::memcpy(v, src, sizeof(double) * NUMPHONES);
  else
    std::memset(v, 0, sizeof(double) * NUMPHONES);
  return v;
}

double *StackDifference(const double *a, const double *b) {
  double *v = static_cast<double *>(New(&globalStack, sizeof(double) * NUMPHONES));
  for (int p = 0; p < NUMPHONES; ++p) v[p] = a[p] - (b ? b[p] : 0.0);
  return v;
}

LabId ModelName(NetNode *node) {
  Macro *m = LookupMacroByStructure(pri->hset, 'h', node->hmm);
  if (!m) {
    RaiseError(8520, "LatFromPaths: Cannot find hmm in hset");
    return nullptr;
  }
  return m->id;
}

void FillLatNode(Path *P, Lattice *lat) {
  int n = -P->usage;
  LatticeNode *ne = &lat->lnodes[n];
  Pron pron = P->node->pron;
  ne->n = n;
  ne->time = P->frame * lat->frameDuration;
  ne->word = pron ? pron->word : lat->voc->nullWord;
  ne->tag = P->node->tag;
  ne->v = pron ? pron->pronNumber : 1;
  ne->score = P->like;
}

// The arc of one way into P's node; the first way (the path itself) also
// gets the segments of the word from its alignment records.
void AddPathArc(Path *P, const PathAlt &alt, bool first, LatBuild &b) {
  Lattice *lat = b.lat;
  LatticeNode *ne = &lat->lnodes[-P->usage];
  Pron pron = P->node->pron;
  LatticeArc *la = &lat->larcs[b.arcs++];
  la->start = alt.prev ? &lat->lnodes[-alt.prev->usage] : &lat->lnodes[0];
  la->end = ne;
  double ac = alt.like - (alt.prev ? alt.prev->like : 0.0) - alt.lm * pri->scale;
  if (ne->word && ne->word != lat->voc->nullWord) ac -= pri->wordpen;
  if (pron) ac -= pron->prob * pri->pscale;
  la->aclike = float(ac);
  la->prlike = pron ? pron->prob : 0.0f;
  la->lmlike = alt.lm;
  la->score = float(alt.like);
  if (b.alignMode) {
    la->outLike = alt.outLike;
    la->phoneLikes = StackVector(alt.phoneLikes);
  }
  la->farc = la->start->foll;
  la->start->foll = la;
  la->parc = la->end->pred;
  la->end->pred = la;
  if (!first) return;
  // Segments of the word from its alignment records, newest first.
  int count = 0;
  for (Align *a = P->align; a; a = a->prev) ++count;
  if (count > 0) {
    la->nAlign = short(count);
    la->lAlign = static_cast<LatticeAlign *>(New(lat->heap, sizeof(LatticeAlign) * size_t(count)));
    for (int i = 0; i < count; ++i) new (&la->lAlign[i]) LatticeAlign{};
    int k = count;
    double refLike = P->like - P->lm * pri->scale -
                     ((ne->word && ne->word != lat->voc->nullWord) ? pri->wordpen : 0.0);
    int refFrame = P->frame;
    double refOut = P->outLike;
    const double *refVec = P->phoneLikes;
    Align *pending = nullptr;
    auto close = [&](int frame, double like, double out, const double *vec) {
      LatticeAlign &e = la->lAlign[--k];
      e.state = -1;
      e.label = ModelName(pending->node);
      e.dur = float(lat->frameDuration * (pending->frame - frame));
      e.like = float(pending->like - like);
      if (b.alignMode) {
        e.outLike = float(pending->outLike - out);
        e.phoneLikes = StackDifference(pending->phoneLikes, vec);
      }
    };
    for (Align *a = P->align; a; a = a->prev) {
      if (a->state > 0) {
        LatticeAlign &e = la->lAlign[--k];
        e.state = a->state;
        char buf[MAXSTRLEN];
        if (pri->models)
          std::snprintf(buf, sizeof buf, "s%d", a->state);
        else
          std::snprintf(buf, sizeof buf, "%s[%d]", NameOf(ModelName(a->node)), a->state);
        e.label = LookupLabId(buf, true);
        e.dur = float(lat->frameDuration * (refFrame - a->frame));
        e.like = float(refLike - a->like);
        if (b.alignMode) {
          e.outLike = float(refOut - a->outLike);
          e.phoneLikes = StackDifference(refVec, a->phoneLikes);
        }
        refLike = a->like;
        refFrame = a->frame;
        refOut = a->outLike;
        refVec = a->phoneLikes;
      } else {
        // The first model record met only waits for its start; each later
        // one closes the waiting model and becomes the reference.
        if (pending) {
          close(a->frame, a->like, a->outLike, a->phoneLikes);
          refLike = a->like;
          refFrame = a->frame;
          refOut = a->outLike;
          refVec = a->phoneLikes;
        }
        pending = a;
      }
    }
    if (pending) {
      if (P->prev)
        close(P->prev->frame, P->prev->like, P->prev->outLike, P->prev->phoneLikes);
      else {
        static const double zeros[NUMPHONES] = {};
        close(0, 0.0, 0.0, zeros);
      }
    }
    if (k != 0) {
      // Fewer entries were made than records met: keep only the made ones.
      la->nAlign = short(count - k);
      la->lAlign += k;
    }
  }
}

void LatFromPaths(Path *top, LatBuild &b) {
  WalkPaths(
      top,
      [&](Path *p) {
        int n = -p->usage;
        if (b.filled[size_t(n)]) return false;
        b.filled[size_t(n)] = 1;
        FillLatNode(p, b.lat);
        return true;
      },
      [&](Path *P, const PathAlt &alt, bool first) { AddPathArc(P, alt, first, b); });
}

Lattice *CreateLattice(MemoryHeap *heap, TokenSet *res, Boolean alignMode, double frameDur) {
  static PronEntry emptyPron;
  emptyPron = PronEntry{};
  NetNode pseudoNode{};
  pseudoNode.type = n_word;
  pseudoNode.pron = &emptyPron;
  Path pseudo{};
  pseudo.prev = res->tok.path;
  pseudo.like = res->tok.like;
  pseudo.lm = res->tok.lm;
  pseudo.align = res->tok.align;
  pseudo.frame = pri->frame;
  pseudo.node = &pseudoNode;
  pseudo.outLike = alignMode ? res->tok.outLike : 0.0;
  if (alignMode) std::memcpy(pseudo.phoneLikes, res->tok.phoneLikes, sizeof(pseudo.phoneLikes));
  // The other tokens that reached the end are alternatives of its node.
  NxtPath **tail = &pseudo.chain;
  for (int k = 1; k < res->n; ++k) {
    const RelToken &r = res->set[k];
    auto *x = static_cast<NxtPath *>(New(&pri->nxtHeap, 0));
    x->prev = r.path;
    x->like = res->tok.like + r.like;
    x->lm = r.lm;
    x->outLike = alignMode ? res->tok.outLike + r.outLike : 0.0;
    for (int q = 0; q < NUMPHONES; ++q)
      x->phoneLikes[q] =
          alignMode ? res->tok.phoneLikes[q] + (r.phoneLikes ? r.phoneLikes[q] : 0.0) : 0.0;
    x->chain = nullptr;
    *tail = x;
    tail = &x->chain;
  }
  int nn = 1, na = 0;
  CountPathNodes(&pseudo, nn, na);
  Lattice *lat = AllocLattice(heap, nn, na);
  lat->voc = pri->net->vocab;
  lat->lmscale = pri->scale;
  lat->wdpenalty = pri->wordpen;
  lat->prscale = pri->pscale;
  lat->frameDuration = frameDur;
  lat->lnodes[0].time = 0;
  lat->lnodes[0].word = nullptr;
  lat->lnodes[0].score = 0;
  LatBuild b{lat, 0, alignMode, std::vector<char>(size_t(nn), 0)};
  LatFromPaths(&pseudo, b);
  // The pseudo end node carries no word.
  lat->lnodes[-pseudo.usage].word = nullptr;
  if (b.arcs != na)
    RaiseError(8522, "CreateLattice: Size mismatch (nl (%d) != ln (%d))", na, b.arcs);
  return lat;
}

}  // namespace

// ---------------------------------------------------------------------------
// Module and records

void InitRecModule() {
  RegisterModuleVersion("HRec", "Viterbi recogniser");
  ConfigParam *cParm[MAXGLOBS];
  int n = GetConfig("HREC", TRUE, cParm, MAXGLOBS);
  if (n > 0) {
    int i;
    Boolean b;
    if (LookupConfigInt(cParm, n, "TRACE", &i)) trace = i;
    if (LookupConfigBool(cParm, n, "FORCEOUT", &b)) forceOut = b;
  }
}

ModelSetRecInfo *InitModelSetRecInfo(HMMSet *hset) {
  auto *psi = new ModelSetRecInfo{};
  CreateHeap(&psi->heap, "PRI-0 Heap", MSTAK, 1, 1.0f, 1000, 8000);
  psi->hset = hset;
  psi->maxStates = LargestStateCount(hset) - 1;
  if (psi->maxStates < 1) psi->maxStates = 1;
  psi->stHeapIdx = static_cast<int *>(New(&psi->heap, sizeof(int) * size_t(psi->maxStates + 1)));
  for (int i = 0; i <= psi->maxStates; ++i) psi->stHeapIdx[i] = -1;
  psi->stHeapIdx[1] = 0;
  psi->nTrans = hset->transMatCount;
  psi->seIndex = static_cast<short **>(New(&psi->heap, sizeof(short *) * size_t(psi->nTrans + 1)));
  for (int i = 0; i <= psi->nTrans; ++i) psi->seIndex[i] = nullptr;
  ForEachMacro(hset, [&](Macro *m) {
    if (m->type != 'h') return;
    auto *hmm = static_cast<HMMDef *>(m->structure);
    int N = hmm->numStates;
    if (N < 2 || N - 1 > psi->maxStates) return;
    psi->stHeapIdx[N - 1] = 0;
    if (hmm->transIndex < 1 || hmm->transIndex > psi->nTrans) return;
    if (psi->seIndex[hmm->transIndex]) return;
    short *se = static_cast<short *>(New(&psi->heap, sizeof(short) * size_t(2 * (N + 1))));
    for (int j = 2; j <= N; ++j) {
      int from = (j == N) ? 2 : 1, first = -1, last = -1;
      for (int i = from; i < N; ++i)
        if (hmm->transMat[i][j] > LSMALL) {
          first = i;
          break;
        }
      for (int i = N - 1; i >= 1; --i)
        if (hmm->transMat[i][j] > LSMALL) {
          last = i;
          break;
        }
      if (first < 0 || last < 0) {
        RaiseError(-8520, "CreateSEIndex: No transitions to state %d", j);
        first = from;
        last = N - 1;
      }
      se[2 * j] = short(first);
      se[2 * j + 1] = short(last);
    }
    psi->seIndex[hmm->transIndex] = se;
  });
  psi->nsc = hset->stateCount + 1;
  psi->sCache = static_cast<StateCacheEntry *>(New(&psi->heap, sizeof(StateCacheEntry) * size_t(psi->nsc)));
  for (int i = 0; i < psi->nsc; ++i) psi->sCache[i] = {-1, 0.0f};
  psi->shared = (hset->sharedMixtureCount > 0 && (hset->hsKind == PLAINHS || hset->hsKind == SHAREDHS))
                    ? TRUE : FALSE;
  psi->nmc = psi->shared ? hset->mixtureCount + 1 : 0;
  psi->mCache = psi->nmc ? static_cast<StateCacheEntry *>(
                               New(&psi->heap, sizeof(StateCacheEntry) * size_t(psi->nmc)))
                         : nullptr;
  for (int i = 0; i < psi->nmc; ++i) psi->mCache[i] = {-1, 0.0f};
  psi->nStHeaps = 0;
  for (int n = 1; n <= psi->maxStates; ++n)
    if (psi->stHeapIdx[n] >= 0) psi->stHeapIdx[n] = psi->nStHeaps++;
  psi->blocks = MakeMixtureBlocks(hset, psi->nsc);
  return psi;
}

void FreeModelSetRecInfo(ModelSetRecInfo *psi) {
  if (!psi) return;
  delete psi->blocks;
  DeleteHeap(&psi->heap);
  delete psi;
}

VisibleRecInfo *InitVisibleRecInfo(ModelSetRecInfo *psi, int nToks, Boolean models, Boolean states) {
  auto *vri = new VisibleRecInfo{};
  CreateHeap(&vri->heap, "VRI-0 Heap", MSTAK, 1, 1.0f, 1000, 8000);
  auto *p = new PrivateRecInfo{};
  vri->pri = p;
  p->vri = vri;
  p->psi = psi;
  p->hset = psi->hset;
  p->nToks = nToks <= 1 ? 0 : std::min(nToks, 1024);
  p->models = models;
  p->states = states;
  p->stHeap.resize(size_t(psi->nStHeaps));
  for (int n = 1; n <= psi->maxStates; ++n) {
    int idx = psi->stHeapIdx[n];
    if (idx < 0) continue;
    char name[64];
    std::snprintf(name, sizeof name, "State Heap: numStates=%d", n);
    CreateHeap(&p->stHeap[size_t(idx)], name, MHEAP, sizeof(TokenSet) * size_t(n), 1.0f, 100, 1600);
  }
  if (p->nToks > 0)
    CreateHeap(&p->relHeap, "RelToken Heap", MHEAP, sizeof(RelToken) * size_t(p->nToks), 1.0f,
               200, 1600);
  CreateHeap(&p->instHeap, "Inst Heap", MHEAP, sizeof(NodeInst), 1.0f, 200, 1600);
  CreateHeap(&p->nxtHeap, "NxtPath Heap", MHEAP, sizeof(NxtPath), 1.0f, 200, 1600);
  CreateHeap(&p->pathHeap, "Path Heap", MHEAP, sizeof(Path), 1.0f, 200, 1600);
  CreateHeap(&p->alignHeap, "Align Heap", MHEAP, sizeof(Align), 1.0f, 200, 3200);
  p->work.resize(size_t(psi->maxStates + 2));
  if (p->nToks > 0) {
    size_t n = size_t(p->nToks);
    p->workRel.resize(p->work.size() * n);
    for (size_t j = 0; j < p->work.size(); ++j) p->work[j].set = &p->workRel[j * n];
    p->candRel.resize(n);
    p->cand.set = p->candRel.data();
    p->mergeRel.resize(n);
    p->keys.resize(n);
  }
  p->head.link = &p->tail;
  p->tail.knil = &p->head;
  p->head.max = p->tail.max = float(LZERO);
  for (RecordList<Path> *l : {&p->refPaths, &p->unrefPaths}) {
    l->Clear();
    l->head.frame = l->tail.frame = -2;
  }
  for (RecordList<Align> *l : {&p->refAligns, &p->unrefAligns}) {
    l->Clear();
    l->head.state = l->tail.state = -2;
  }
  NullToken(&p->genMaxTok);
  NullToken(&p->wordMaxTok);
  vri->maxBeam = 0;
  vri->genBeam = vri->wordBeam = vri->nBeam = 1e10f;
  vri->tmBeam = -1e10f;
  vri->pCollThresh = vri->aCollThresh = 1024;
  NullToken(&vri->genMaxTok);
  NullToken(&vri->wordMaxTok);
  for (int i = 0; i < psi->nsc; ++i) psi->sCache[i].id = -1;
  for (int i = 0; i < psi->nmc; ++i) psi->mCache[i].id = -1;
  // Frame ids restart with every run, so transformed observations cached by
  // an earlier run must not answer for this one.
  ResetObsCaches();
  return vri;
}

void DeleteVisibleRecInfo(VisibleRecInfo *vri) {
  if (!vri) return;
  PrivateRecInfo *p = vri->pri;
  if (p) {
    for (MemoryHeap &h : p->stHeap) DeleteHeap(&h);
    if (p->nToks > 0) DeleteHeap(&p->relHeap);
    DeleteHeap(&p->instHeap);
    DeleteHeap(&p->nxtHeap);
    DeleteHeap(&p->pathHeap);
    DeleteHeap(&p->alignHeap);
    if (pri == p) pri = nullptr;
    delete p;
  }
  DeleteHeap(&vri->heap);
  delete vri;
}

void SetPruningLevels(VisibleRecInfo *vri, int maxBeam, float genBeam, float wordBeam, float nBeam,
                      float tmBeam) {
  vri->maxBeam = maxBeam;
  vri->genBeam = genBeam;
  vri->wordBeam = wordBeam;
  vri->nBeam = nBeam;
  vri->tmBeam = tmBeam;
}

void StartRecognition(VisibleRecInfo *vri, Network *net, float scale, float penalty, float pScale) {
  if (!vri || !vri->pri) {
    RaiseError(8570, "StartRecognition: Visible recognition info not initialised");
    return;
  }
  pri = vri->pri;
  vri->noTokenSurvived = TRUE;
  pri->net = net;
  pri->scale = scale;
  pri->wordpen = penalty;
  pri->pscale = pScale;
  for (NetNode *n = net->chain; n; n = n->chain) n->inst = nullptr;
  net->initial.inst = net->final.inst = nullptr;
  ModelSetRecInfo *psi = pri->psi;
  for (int i = 0; i < psi->nsc; ++i) psi->sCache[i].id = -1;
  for (int i = 0; i < psi->nmc; ++i) psi->mCache[i].id = -1;
  pri->frameLikesId[0] = pri->frameLikesId[1] = pri->frameLikesId[2] = -1;
  pri->frame = 0;
  pri->nact = 0;
  pri->tact = 0;
  pri->ipos = 0;
  pri->alignMode = FALSE;
  if (!AttachInst(&net->initial)) return;
  NodeInst *inst = net->initial.inst;
  inst->max = 0.0f;
  ResetSet(&inst->entry[0]);
  Token &t = inst->entry[0].tok;
  t.like = 0.0;
  t.outLike = 0.0;
  std::memset(t.phoneLikes, 0, sizeof(t.phoneLikes));
  t.lm = 0.0f;
  t.path = nullptr;
  t.align = nullptr;
  pri->genMaxNode = pri->wordMaxNode = nullptr;
  NullToken(&pri->genMaxTok);
  NullToken(&pri->wordMaxTok);
  vri->genMaxNode = vri->wordMaxNode = nullptr;
  NullToken(&vri->genMaxTok);
  NullToken(&vri->wordMaxTok);
  pri->genThresh = pri->wordThresh = pri->nThresh = float(LSMALL);
  EntryPass();
}

int ProcessObservation(VisibleRecInfo *vri, Observation *obs, int id, AdaptXForm *xform,
                       StateMacroTable table, PhoneScoreScratch ** /*chain*/, Boolean alignMode) {
  if (!vri || !vri->pri) {
    RaiseError(8570, "ProcessObservation: Visible recognition info not initialised");
    return 1;
  }
  pri = vri->pri;
  if (!pri->net) {
    RaiseError(8570, "ProcessObservation: Recognition not started");
    return 1;
  }
  HMMSet *hset = pri->hset;
  ++pri->frame;
  pri->obs = obs;
  pri->xform = xform;
  pri->table = table;
  pri->alignMode = alignMode;
  pri->id = id < 0 ? pri->frame + (pri->recId << 20) : id;
  int S = hset->swidth[0];
  if (obs->streamWidths[0] != S) {
    RaiseError(8571, "ProcessObservation: incompatible number of streams (%d vs %d)",
               int(obs->streamWidths[0]), S);
  } else if (pri->psi->shared) {
    for (int s = 1; s <= S; ++s)
      if (obs->streamWidths[s] != hset->swidth[s])
        RaiseError(8571, "ProcessObservatio: incompatible stream widths for %d (%d vs %d)", s,
                   int(obs->streamWidths[s]), int(hset->swidth[s]));
  }
  MaxModelPruning(vri);
  if (hset->hsKind == TIEDHS) PrecomputeTMix(hset, obs, vri->tmBeam, 0);
  NullToken(&pri->genMaxTok);
  NullToken(&pri->wordMaxTok);
  pri->genMaxNode = pri->wordMaxNode = nullptr;
  for (NodeInst *inst = pri->head.link; inst != &pri->tail; inst = inst->link) {
    if (IsModelNode(inst->node))
      StepModel(inst);
    else
      StepWordNode(inst);
  }
  pri->wordThresh = float(std::max(pri->wordMaxTok.like - vri->wordBeam, LSMALL));
  pri->genThresh = float(std::max(pri->genMaxTok.like - vri->genBeam, LSMALL));
  if (NBest()) pri->nThresh = float(std::max(pri->genMaxTok.like - vri->nBeam, LSMALL / 2));
  EntryPass();
  if (pri->npth - pri->cpth > vri->pCollThresh || pri->nalign - pri->calign > vri->aCollThresh)
    CollectPaths();
  pri->tact += pri->nact;
  vri->frame = pri->frame;
  vri->nact = pri->nact;
  vri->genMaxNode = pri->genMaxNode;
  vri->wordMaxNode = pri->wordMaxNode;
  vri->genMaxTok = pri->genMaxTok;
  vri->wordMaxTok = pri->wordMaxTok;
  return 1;
}

Lattice *CompleteRecognition(VisibleRecInfo *vri, double frameDur, MemoryHeap *heap,
                             Boolean alignMode) {
  if (!vri || !vri->pri) {
    RaiseError(8570, "CompleteRecognition: Visible recognition info not initialised");
    return nullptr;
  }
  pri = vri->pri;
  if (!pri->net) {
    RaiseError(8570, "CompleteRecognition: Recognition not started");
    return nullptr;
  }
  if (pri->frame == 0) RaiseError(-8570, "CompleteRecognition: No observations processed");
  vri->frameDur = frameDur;
  Lattice *lat = nullptr;
  if (heap) {
    vri->noTokenSurvived = TRUE;
    NetNode *fin = &pri->net->final;
    if (fin->inst && fin->inst->exit->tok.path) {
      lat = CreateLattice(heap, fin->inst->exit, alignMode, frameDur);
      vri->noTokenSurvived = FALSE;
    } else if (forceOut) {
      TokenSet ts{};
      RelToken best{0.0f, 0.0, nullptr, pri->genMaxTok.lm, pri->genMaxTok.path};
      ts.tok = pri->genMaxTok;
      std::memset(ts.tok.phoneLikes, 0, sizeof(ts.tok.phoneLikes));
      ts.n = NBest() ? 1 : 0;
      ts.set = &best;
      lat = CreateLattice(heap, &ts, alignMode, frameDur);
    }
  }
  for (NodeInst *inst = pri->head.link; inst != &pri->tail; inst = inst->link)
    inst->node->inst = nullptr;
  pri->head.link = &pri->tail;
  pri->tail.knil = &pri->head;
  pri->npth = pri->cpth = pri->nalign = pri->calign = 0;
  pri->frame = 0;
  pri->nact = 0;
  pri->refPaths.Clear();
  pri->unrefPaths.Clear();
  pri->refAligns.Clear();
  pri->unrefAligns.Clear();
  vri->frame = 0;
  vri->genMaxNode = vri->wordMaxNode = nullptr;
  NullToken(&vri->genMaxTok);
  NullToken(&vri->wordMaxTok);
  if (NBest()) ResetHeap(&pri->relHeap);
  ResetHeap(&pri->instHeap);
  for (MemoryHeap &h : pri->stHeap) ResetHeap(&h);
  ResetHeap(&pri->alignHeap);
  ResetHeap(&pri->nxtHeap);
  ResetHeap(&pri->pathHeap);
  pri->net = nullptr;
  return lat;
}

// ---------------------------------------------------------------------------
// Transcriptions from lattices

namespace {

struct Hyp {
  double total;    // partial score + best score from the last node
  double partial;
  LatticeArc *arc;
  int prev;        // index of the hypothesis this one extends, -1 for none
};

}  // namespace

Transcription *TranscriptionFromLattice(MemoryHeap *heap, Lattice *lat, int N) {
  Transcription *trans = NewTranscription(heap);
  if (!lat || lat->nn == 0) return trans;
  int nn = lat->nn;
  Word nullWord = lat->voc ? lat->voc->nullWord : nullptr;
  std::vector<double> score(static_cast<size_t>(nn));
  for (int i = 0; i < nn; ++i) score[size_t(i)] = lat->lnodes[i].foll ? LZERO : 0.0;
  // Topological order: depth first along preceding arcs.
  std::vector<int> order, number(size_t(nn), -1);
  std::vector<char> state(static_cast<size_t>(nn), 0);
  for (int i = 0; i < nn; ++i) {
    if (state[size_t(i)]) continue;
    std::vector<std::pair<int, LatticeArc *>> stack{{i, lat->lnodes[i].pred}};
    state[size_t(i)] = 1;
    while (!stack.empty()) {
      auto &[n, arc] = stack.back();
      if (arc) {
        LatticeArc *a = arc;
        arc = a->parc;
        int s = int(a->start - lat->lnodes);
        if (!state[size_t(s)]) {
          state[size_t(s)] = 1;
          stack.push_back({s, lat->lnodes[s].pred});
        }
      } else {
        number[size_t(n)] = int(order.size());
        order.push_back(n);
        stack.pop_back();
      }
    }
  }
  auto arcScore = [&](LatticeArc *a) {
    float s = a->aclike * lat->acscale + a->lmlike * lat->lmscale + a->prlike * lat->prscale;
    double d = s;
    if (a->end->word && a->end->word != nullWord) d += lat->wdpenalty;
    return d;
  };
  for (int i = 0; i < lat->na; ++i) {
    LatticeArc *a = &lat->larcs[i];
    if (number[size_t(a->start - lat->lnodes)] > number[size_t(a->end - lat->lnodes)]) {
      RaiseError(8522, "TranscriptionFromLattice: Arcs not properly directed");
      return trans;
    }
  }
  for (int k = nn - 1; k >= 1; --k) {
    int n = order[size_t(k)];
    for (LatticeArc *a = lat->lnodes[n].pred; a; a = a->parc) {
      int s = int(a->start - lat->lnodes);
      double v = score[size_t(n)] + arcScore(a);
      if (v > score[size_t(s)]) score[size_t(s)] = v;
    }
  }
  // Best-first search.
  std::vector<Hyp> hyps;
  std::vector<int> list;  // indices into hyps, by decreasing total
  auto insert = [&](const Hyp &h) {
    hyps.push_back(h);
    int idx = int(hyps.size()) - 1;
    auto it = list.begin();
    while (it != list.end() && hyps[size_t(*it)].total > h.total) ++it;
    list.insert(it, idx);
  };
  for (int i = 0; i < nn; ++i) {
    LatticeNode *ln = &lat->lnodes[i];
    if (ln->pred) continue;
    if (score[size_t(i)] < LSMALL) {
      RaiseError(8522, "TranscriptionFromLattice: No route through lattice");
      continue;
    }
    for (LatticeArc *a = ln->foll; a; a = a->farc) {
      double p = arcScore(a);
      double total = p + score[size_t(a->end - lat->lnodes)];
      if (total >= LSMALL) insert({total, p, a, -1});
    }
  }
  std::vector<int> kept;
  auto words = [&](int h) {
    std::vector<Word> w;
    for (; h >= 0; h = hyps[size_t(h)].prev) w.push_back(hyps[size_t(h)].arc->end->word);
    return w;
  };
  int expansions = 0;
  while (!list.empty() && int(kept.size()) < N) {
    int h = list.front();
    list.erase(list.begin());
    ++expansions;
    LatticeNode *end = hyps[size_t(h)].arc->end;
    if (end->foll) {
      for (LatticeArc *a = end->foll; a; a = a->farc) {
        double p = hyps[size_t(h)].partial + arcScore(a);
        double total = p + score[size_t(a->end - lat->lnodes)];
        if (total >= LSMALL) insert({total, p, a, h});
      }
    } else {
      std::vector<Word> w = words(h);
      bool dup = false;
      for (int k : kept)
        if (words(k) == w) dup = true;
      if (!dup) kept.push_back(h);
    }
  }
  if (trace & 1)
    std::printf("HLat:      %d NBest generation %d exp, %d ent\n", N, expansions, int(hyps.size()));
  for (int h : kept) {
    std::vector<LatticeArc *> arcs;
    for (int k = h; k >= 0; k = hyps[size_t(k)].prev) arcs.push_back(hyps[size_t(k)].arc);
    std::reverse(arcs.begin(), arcs.end());
    if (!arcs.empty()) arcs.pop_back();  // the arc into the end node
    bool models = false, states = false;
    bool anyWithout = false;
    for (LatticeArc *a : arcs) {
      if (a->end->word == nullWord) continue;
      if (a->nAlign == 0) anyWithout = true;
      for (int i = 0; i < a->nAlign; ++i) (a->lAlign[i].state < 0 ? models : states) = true;
    }
    if (anyWithout) models = states = false;
    int levels = (models && states) ? 2 : (models || states) ? 1 : 0;
    LabelList *ll = NewLabelList(heap, levels);
    auto append = [&](Label *lab) {
      lab->prev = ll->tail->prev;
      lab->next = ll->tail;
      ll->tail->prev->next = lab;
      ll->tail->prev = lab;
    };
    for (LatticeArc *a : arcs) {
      Word w = a->end->word;
      if (w == nullWord) continue;
      if (levels > 0) {
        double t = a->start->time * 1e7;
        bool first = true;
        LabId pendingModel = nullptr;
        float pendingLike = 0;
        for (int i = 0; i < a->nAlign; ++i) {
          LatticeAlign &e = a->lAlign[i];
          if (levels == 2 && e.state < 0) {
            pendingModel = e.label;
            pendingLike = e.like;
            continue;
          }
          Label *lab = NewLabel(heap, levels);
          lab->name = e.label;
          lab->score = e.like;
          lab->score2 = e.outLike;
          lab->phoneScores = e.phoneLikes;
          lab->start = t;
          lab->end = t + double(e.dur) * 1e7;
          t = lab->end;
          if (levels == 2 && pendingModel) {
            lab->auxNames[1] = pendingModel;
            lab->auxScores[1] = pendingLike;
            pendingModel = nullptr;
          }
          if (first && w) {
            lab->auxNames[levels] = w->wordName;
            lab->auxScores[levels] = a->lmlike * lat->lmscale + lat->wdpenalty;
            first = false;
          }
          append(lab);
        }
      } else {
        Pron pron = nullptr;
        if (w)
          for (Pron p = w->pron; p; p = p->next)
            if (p->pronNumber == a->end->v) pron = p;
        if (!w || !pron || !pron->outputSymbol || pron->outputSymbol->text[0] == '\0') continue;
        Label *lab = NewLabel(heap, 0);
        lab->name = pron->outputSymbol;
        lab->score = float(arcScore(a));
        lab->score2 = float(a->outLike);
        lab->phoneScores = a->phoneLikes;
        lab->start = a->start->time * 1e7;
        lab->end = a->end->time * 1e7;
        append(lab);
      }
    }
    AppendLabelList(trans, ll);
  }
  return trans;
}

namespace {

LabId Stripped(LabId id, bool keepState) {
  if (!id) return id;
  std::string text = id->text;
  std::string state;
  size_t b = text.rfind('[');
  if (keepState && b != std::string::npos) {
    state = text.substr(b);
    text.resize(b);
  }
  std::vector<char> buf(text.begin(), text.end());
  buf.push_back('\0');
  StripTriphoneContext(buf.data());
  return LookupLabId((std::string(buf.data()) + state).c_str(), true);
}

int FrameCount(double span, double frameDur) {
  return frameDur > 0 ? int(span / frameDur + 0.4) : 0;
}

}  // namespace

void FormatResultLabels(Transcription *trans, double frameDur, Boolean states, Boolean models,
                        Boolean stripContexts, Boolean normScores, Boolean clearScores,
                        Boolean centreTimes, Boolean clearTimes, Boolean dropWords,
                        Boolean dropModels) {
  if (!trans) return;
  for (LabelList *ll = trans->head; ll; ll = ll->next) {
    int levels = ll->auxLevels;
    for (Label *l = ll->head->next; l && l != ll->tail; l = l->next) {
      if (clearScores) {
        l->score = 0.0f;
        for (int k = 1; k <= levels; ++k) l->auxScores[k] = 0.0f;
      }
      if (stripContexts) {
        bool keepState = states && !models;
        l->name = Stripped(l->name, keepState);
        for (int k = 1; k <= levels; ++k) l->auxNames[k] = Stripped(l->auxNames[k], keepState);
      }
      if (normScores) {
        int n = FrameCount(l->end - l->start, frameDur);
        l->score = n > 0 ? l->score / float(n) : 0.0f;
        if (states && models && levels >= 1 && l->auxNames[1]) {
          int m = FrameCount(AuxLabelEndTime(l, 1) - l->start, frameDur);
          l->auxScores[1] = m > 0 ? l->auxScores[1] / float(m) : 0.0f;
        }
      }
      if (clearTimes) l->start = l->end = -1.0;
      if (centreTimes) {
        l->start += frameDur / 2;
        l->end -= frameDur / 2;
      }
      if (dropWords && levels > 0) l->auxNames[levels] = nullptr;
      if (dropModels && states && models && levels == 2) {
        l->auxNames[1] = l->auxNames[2];
        l->auxScores[1] = l->auxScores[2];
        l->auxNames[2] = nullptr;
        l->auxScores[2] = 0.0f;
      }
    }
  }
}
