// Forward-backward module: beam-pruned alpha and beta passes over the
// concatenated models of a transcription, and the occupancies they give.
#include "hmm/HFB.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

// Beam settings shared by every pass, in natural-log units. A beta pass starts with betaStart;
// each time it fails, betaStep is added until betaLimit is passed. The value 1.0e20 stands for
// "not set". With these defaults a failed first try makes the threshold 2.0e20, which is over the
// limit, so there is no second try.
double betaStart = 1.0e20;
double betaStep = 1.0e20;
double betaLimit = 1.0e20;
// Used twice: to trim models at the edges of the alpha beam, and to skip mixture components of
// tiny occupancy. At 10 a component counts from about exp(-10), or 0.000045, upwards.
float alphaMargin = 10.0f;

// Zeroed bytes stand for null pointers and zero counts, which later code tests for. Callers ask
// for one element more than they need because models, frames, states and streams are numbered from
// 1.
template <class T>
T* NewZeroed(MemoryHeap* x, size_t n = 1) {
  auto* p = static_cast<T*>(New(x, sizeof(T) * n));
  if (p != nullptr) std::memset(static_cast<void*>(p), 0, sizeof(T) * n);
  return p;
}

// A tee model has a direct transition from entry to exit, so it can be passed without using a
// frame. The passes below handle that case at the same frame rather than the next one.
bool IsTee(HMMDef* hmm) { return hmm->transMat[1][hmm->numStates] > LSMALL; }

const char* ModelName(HMMSet* hset, HMMDef* hmm) {
  Macro* m = LookupMacroByStructure(hset, 'h', hmm);
  return m != nullptr && m->id != nullptr ? m->id->text : "?";
}

// Every physical model of a set.
template <class F>
void ForEachModel(HMMSet* hset, F&& f) {
  ForEachMacro(hset, [&](Macro* m) {
    if (m->type == 'h') f(static_cast<HMMDef*>(m->structure));
  });
}

// Every distinct state of a set.
template <class F>
void ForEachState(HMMSet* hset, F&& f) {
  // Tied states are reached through several models; the set makes the callback run once per state.
  // States 1 and numStates emit nothing and are left out.
  std::unordered_set<StateInfo*> seen;
  ForEachModel(hset, [&](HMMDef* hmm) {
    for (int j = 2; j < hmm->numStates; ++j)
      if (hmm->states[j] != nullptr && seen.insert(hmm->states[j]).second) f(hmm->states[j]);
  });
}

// Sums that include LZERO land a little above or below it. Snapping everything under LSMALL back
// to LZERO keeps the "> LSMALL" tests reliable and stops the values drifting further down frame by
// frame.
double Clamp(double v) { return v < LSMALL ? LZERO : v; }

// ---------------------------------------------------------------------------
// One pass

class Pass {
 public:
  Pass(PassSetup* s, UtteranceData* d, const char* fn)
      : setup(s), data(d), datafn(fn), hset(s->alignSet), pw(s->work), S(s->alignSet->swidth[0]) {}

  int Run();

 private:
  bool CreateInsts();
  bool SetBeamFromDurations();
  double BetaPass(double theta);
  void BetaAt(int t, int q);
  void AlphaPass();
  void AlphaAt(int t, int q, bool first);
  void Accumulate(int t, int lo, int hi);
  void LoadObs(int t);
  StateOutP* OutP(int t, int q);
  float CompLogProb(MixPDF* mp, Vector x, int t, bool cache);
  double BestBeta(int t, int q);
  double BestAlphaBeta(int t, int q);
  void Fail();

  PassSetup* setup;
  UtteranceData* data;
  const char* datafn;
  HMMSet* hset;
  PassWork* pw;
  int S;
  int T = 0, Q = 0;
  // Frame now held in data->observation, -1 for none. There is room for one frame at a time, so
  // code that reads the observation must know which one was loaded last.
  int obsFrame = -1;
  // Total log probability of the utterance from the beta pass. The alpha pass prunes against it
  // and Accumulate divides by it, so it must be set before either runs.
  double logProb = LZERO;
  std::vector<short> durTop, durBottom;  // limits from minimum durations
};

// Resetting the heap ends the life of every array of the pass, so callers return 0 straight after
// this.
void Pass::Fail() {
  RaiseError(-7324, "StepBack: File %s - bad data or over pruning\n", datafn != nullptr ? datafn : "");
  ResetHeap(&pw->heap);
}

// Lays out the models of the transcription in arrays indexed 1 to Q. It returns false for an
// unknown label, a failed allocation or an empty transcription.
bool Pass::CreateInsts() {
  LabelList* ll = data->transcription != nullptr ? data->transcription->head : nullptr;
  Q = ll != nullptr ? CountLabels(ll) : 0;
  pw->Q = Q;
  pw->alignModels = NewZeroed<HMMDef*>(&pw->heap, Q + 1);
  pw->updateModels = NewZeroed<HMMDef*>(&pw->heap, Q + 1);
  pw->names = NewZeroed<LabId>(&pw->heap, Q + 1);
  pw->minDuration = NewZeroed<short>(&pw->heap, Q + 1);
  if (pw->alignModels == nullptr || pw->updateModels == nullptr || pw->names == nullptr || pw->minDuration == nullptr)
    return false;
  for (int q = 1; q <= Q; ++q) {
    Label* lab = GetLabN(ll, q);
    LabId name = lab != nullptr ? lab->name : nullptr;
    const char* text = name != nullptr ? name->text : "";
    Macro* m = name != nullptr ? LookupMacro(hset, 'l', name) : nullptr;
    if (m == nullptr) {
      RaiseError(7321, "CreateInsts: Unknown label %s", text);
      return false;
    }
    auto* hmm = static_cast<HMMDef*>(m->structure);
    HMMDef* up = hmm;
    // With separate sets the same label name is looked up in both, and the two models are expected
    // to agree in their number of states.
    if (setup->separateSets) {
      Macro* um = LookupMacro(setup->updateSet, 'l', name);
      if (um == nullptr) {
        RaiseError(2321, "CreateInsts: Unknown update label %s", text);
        return false;
      }
      up = static_cast<HMMDef*>(um->structure);
      if (up->numStates != hmm->numStates)
        RaiseError(999, "Num states differ in align and update models (%d %d)", hmm->numStates, up->numStates);
    }
    pw->alignModels[q] = hmm;
    pw->updateModels[q] = up;
    pw->names[q] = name;
    auto* ta = static_cast<TrAcc*>(GetSharedHook(hmm->transMat));
    // SetMinDurs leaves the duration in the transition accumulator. Without one, a tee model
    // counts as 0 frames and any other as 1.
    pw->minDuration[q] = ta != nullptr ? ta->minDur : (IsTee(hmm) ? 0 : 1);
    if (q > 1 && IsTee(hmm) && IsTee(pw->alignModels[q - 1]))
      RaiseError(7332, "CreateInsts: Cannot have successive Tee models");
    // The stream caches point into the pass heap, which Run resets before each try. Clearing them
    // here keeps a vector of an earlier try or utterance from being taken for a current one with
    // the same frame number.
    ResetHMMPreComps(hmm, hset);
  }
  if (Q > 0 && (IsTee(pw->alignModels[1]) || IsTee(pw->alignModels[Q])))
    RaiseError(7332, "CreateInsts: Cannot have Tee models at start or end of transcription");
  return Q > 0;
}

// Finds which models can be active at each frame if every model gets its minimum duration. With
// three models of 3 frames and T = 10, frame 5 allows just model 2: model 3 cannot start before
// frame 7, and model 1 must end by frame 4. Returns false if the utterance is shorter than the sum
// of the minimums.
bool Pass::SetBeamFromDurations() {
  std::vector<int> cum(Q + 1, 0);
  for (int q = 1; q <= Q; ++q) cum[q] = cum[q - 1] + pw->minDuration[q];
  if (T < cum[Q]) return false;
  durTop.assign(T + 1, 0);
  durBottom.assign(T + 1, 0);
  for (int t = 1; t <= T; ++t) {
    int top = 1;
    // The sums do not decrease with q, so the last match is the highest model that can have been
    // entered by frame t.
    for (int q = 1; q <= Q; ++q)
      if (cum[q - 1] < t) top = q;
    int bottom = Q;
    // The mirror image: the lowest model after which the remaining models still fit into the
    // remaining T - t frames.
    for (int q = Q; q >= 1; --q)
      if (cum[Q] - cum[q] <= T - t) bottom = q;
    durTop[t] = static_cast<short>(top);
    durBottom[t] = static_cast<short>(bottom);
  }
  return true;
}

void Pass::LoadObs(int t) {
  if (obsFrame == t) return;
  // Frames count from 1 here and from 0 in the buffer.
  ReadAsTable(data->buffer, t - 1, &data->observation);
  if (hset->hsKind == TIEDHS) PrecomputeTMix(hset, &data->observation, 10.0f, 0);
  obsFrame = t;
}

// Log probability of one component after the alignment transform, with the transform's det term
// added. When caching is asked for and a record is hung on the component, the value is kept with
// its frame number, so components shared between states are worked out once per frame.
float Pass::CompLogProb(MixPDF* mp, Vector x, int t, bool cache) {
  auto* pc = cache ? static_cast<PreComp*>(mp->hook) : nullptr;
  if (pc != nullptr && pc->time == t) return pc->prob;
  float det;
  Vector xt = ApplyCompFeatureXForm(mp, x, setup->alignXForm, &det, t);
  float v = MixtureLogProb(xt, mp) + det;
  if (pc != nullptr) {
    pc->time = t;
    pc->prob = v;
  }
  return v;
}

// Gives the output log probabilities of all emitting states of model q at frame t. There are two
// caches: the row per frame and model, which the alpha pass reuses after the beta pass, and the
// vector per stream, which tied states share within a frame. Returns null if the row cannot be
// allocated.
StateOutP* Pass::OutP(int t, int q) {
  StateOutP*& row = pw->outProbs[t][q];
  if (row != nullptr) return row;
  HMMDef* hmm = pw->alignModels[q];
  int N = hmm->numStates;
  row = NewZeroed<StateOutP>(&pw->heap, N + 1);
  if (row == nullptr) return nullptr;
  LoadObs(t);
  Observation* obs = &data->observation;
  bool plain = hset->hsKind == PLAINHS || hset->hsKind == SHAREDHS;
  for (int j = 2; j < N; ++j) {
    StateInfo* si = hmm->states[j];
    StateOutP& so = row[j];
    so.streams = NewZeroed<float*>(&pw->heap, S + 1);
    double total = 0.0;
    for (int s = 1; s <= S; ++s) {
      StreamEntry* se = &si->streams[s];
      auto* wa = static_cast<WtAcc*>(se->hook);
      float* vec;
      // Another state using this stream has already filled the vector for this frame.
      if (wa != nullptr && wa->time == t && wa->prob != nullptr) {
        vec = wa->prob;
      } else {
        // Slot 0 holds the stream total and slots 1 to M the component values. For set kinds other
        // than plain and shared there is slot 0 alone, which is why Accumulate skips component
        // counts for them.
        int M = plain ? se->nMix : 0;
        vec = NewZeroed<float>(&pw->heap, M + 1);
        if (vec == nullptr) return row;
        if (!plain) {
          vec[0] = SOutP(hset, s, obs, se);
        } else if (M == 1) {
          // A lone component is the whole stream, so its weight is not applied and total and
          // component value are the same.
          vec[1] = vec[0] = CompLogProb(se->cpdf[1].pdf, obs->streams[s], t, true);
        } else {
          // Without shared components the stream cache already prevents repeated work, so the
          // component records are left alone.
          bool cacheComps = hset->sharedMixtureCount > 0;
          double sum = LZERO;
          for (int m = 1; m <= M; ++m) {
            float lw = LogMixWeight(hset, se->cpdf[m].weight);
            if (lw <= LMINMIX || se->cpdf[m].pdf == nullptr) {
              vec[m] = static_cast<float>(LZERO);
              continue;
            }
            // Kept without its weight; the weight enters the sum below, and Accumulate adds it
            // again when it forms the component's posterior.
            vec[m] = CompLogProb(se->cpdf[m].pdf, obs->streams[s], t, cacheComps);
            sum = LogSum(sum, lw + vec[m]);
          }
          vec[0] = static_cast<float>(sum);
        }
        if (wa != nullptr) {
          // Stamped once the vector is complete, so a match on the frame number means the values
          // can be used.
          wa->time = t;
          wa->prob = vec;
        }
      }
      so.streams[s] = vec;
      // Streams are treated as independent, so their log probabilities add.
      total += vec[0];
    }
    so.total = static_cast<float>(Clamp(total));
  }
  return row;
}

double Pass::BestBeta(int t, int q) {
  DVector b = pw->beta[t][q];
  // A null vector marks a model outside the beam or pruned from it.
  if (b == nullptr) return LZERO;
  double best = LZERO;
  for (int i = 1; i <= DVectorLength(b); ++i) best = std::max(best, b[i]);
  return best;
}

// Fills the beta vector of one model at frame t. For an emitting state it covers the frames after
// t, but the entry value b[1] also includes the output at t, so the preceding model can take it at
// t - 1 as its exit value. The tee cases read model q + 1 at this same frame, so that model must
// be done first.
void Pass::BetaAt(int t, int q) {
  HMMDef* hmm = pw->alignModels[q];
  int N = hmm->numStates;
  Matrix a = hmm->transMat;
  DVector b = NewDVector(&pw->heap, N);
  if (b == nullptr) return;
  pw->beta[t][q] = b;
  // Exit after this frame: the next model entered at the next frame (its
  // entry takes any tee model after it); at the last frame only a chain of
  // tee models may follow.
  double x = LZERO;
  if (q == Q) {
    x = t == T ? 0.0 : LZERO;
  } else if (t < T) {
    if (pw->beta[t + 1][q + 1] != nullptr) x = pw->beta[t + 1][q + 1][1];
  } else {
    HMMDef* next = pw->alignModels[q + 1];
    if (IsTee(next) && pw->beta[t][q + 1] != nullptr)
      x = next->transMat[1][next->numStates] + pw->beta[t][q + 1][next->numStates];
  }
  b[N] = Clamp(x);
  // If the model was pruned at t + 1, its states can go on only through the exit.
  DVector bn = t < T ? pw->beta[t + 1][q] : nullptr;
  StateOutP* on = bn != nullptr ? OutP(t + 1, q) : nullptr;
  for (int i = N - 1; i >= 2; --i) {
    double v = a[i][N] > LSMALL ? a[i][N] + b[N] : LZERO;
    if (bn != nullptr && on != nullptr)
      for (int j = 2; j < N; ++j)
        if (a[i][j] > LSMALL) v = LogSum(v, a[i][j] + on[j].total + bn[j]);
    b[i] = Clamp(v);
  }
  StateOutP* o = OutP(t, q);
  // Entry at this frame: through the states, or past a tee model into the
  // next model's entry at the same frame.
  double v = LZERO;
  if (a[1][N] > LSMALL && q < Q && pw->beta[t][q + 1] != nullptr) v = a[1][N] + pw->beta[t][q + 1][1];
  if (o != nullptr)
    for (int j = 2; j < N; ++j)
      if (a[1][j] > LSMALL) v = LogSum(v, a[1][j] + o[j].total + b[j]);
  b[1] = Clamp(v);
}

// Runs from the last frame to the first, keeping a range lo to hi of models per frame. Returns the
// total log probability, or LZERO when the beam lost the start of the utterance, which makes Run
// try again with a wider threshold.
double Pass::BetaPass(double theta) {
  BeamLimits& bl = pw->beam;
  bl.betaThreshold = theta;
  int lo = durBottom[T], hi = std::min<int>(Q, durTop[T]);
  for (int t = T; t >= 1; --t) {
    if (t < T) {
      // From the models kept at t+1: one model back, and through tee models.
      int nlo = lo - 1;
      while (nlo > 1 && IsTee(pw->alignModels[nlo])) --nlo;
      // Example: if model 5 is the lowest kept at t + 1 and model 4 is a tee, the walk goes on to
      // model 3. The duration limit may then raise lo again.
      lo = std::max<int>(std::max(nlo, 1), durBottom[t]);
      hi = std::min<int>(hi, durTop[t]);
    }
    if (lo > hi) {
      RaiseError(7323, "SetBeta: Beta prune failed on taper sq < 1");
      return LZERO;
    }
    // Downwards, because BetaAt reads the vector of q + 1 at the same frame.
    for (int q = hi; q >= lo; --q) BetaAt(t, q);
    // Models at either edge whose best beta lies more than theta below the frame's best are
    // dropped by nulling their vector. At least one model stays, and a weak model between two
    // strong ones is kept.
    double g = LZERO;
    for (int q = lo; q <= hi; ++q) g = std::max(g, BestBeta(t, q));
    while (lo < hi && BestBeta(t, lo) < g - theta) pw->beta[t][lo++] = nullptr;
    while (hi > lo && BestBeta(t, hi) < g - theta) pw->beta[t][hi--] = nullptr;
    if (lo < 1) {
      RaiseError(7323, "SetBeta: Beta prune failed sq < 1");
      return LZERO;
    }
    // The alpha pass stays inside these limits, since models outside them have no beta to combine
    // with.
    bl.topModel[t] = static_cast<short>(hi);
    bl.bottomModel[t] = static_cast<short>(lo);
    bl.widestBeam = std::max(bl.widestBeam, hi - lo + 1);
    bl.bestValue = std::max(bl.bestValue, g);
    bl.worstValue = std::min(bl.worstValue, g);
  }
  return pw->beta[1][1] != nullptr ? pw->beta[1][1][1] : LZERO;
}

// Best log probability of a path through an emitting state of model q at frame t. Less logProb, it
// is the log occupancy of that state.
double Pass::BestAlphaBeta(int t, int q) {
  DVector b = pw->beta[t][q];
  if (b == nullptr) return LZERO;
  DVector a = pw->alphaNow[q];  // still frame t: the swap comes after the range
  double best = LZERO;
  for (int i = 2; i < DVectorLength(a); ++i) best = std::max(best, a[i] + b[i]);
  return best;
}

// Fills the alpha vector of one model: entry first, then emitting states, then exit. The entry
// comes from the previous model's exit one frame earlier, or from its entry at this frame if it is
// a tee, so models must be taken in rising order.
void Pass::AlphaAt(int t, int q, bool first) {
  HMMDef* hmm = pw->alignModels[q];
  int N = hmm->numStates;
  Matrix a = hmm->transMat;
  DVector an = pw->alphaNow[q], ap = pw->alphaPrev[q];
  double entry = LZERO;
  // The utterance can start only in model 1. Other models get an entry at frame 1 solely by way of
  // tee models before them.
  if (first && q == 1) {
    entry = 0.0;
  } else if (q > 1) {
    HMMDef* prev = pw->alignModels[q - 1];
    int pN = prev->numStates;
    if (!first) entry = pw->alphaPrev[q - 1][pN];
    if (IsTee(prev)) entry = LogSum(entry, pw->alphaNow[q - 1][1] + prev->transMat[1][pN]);
  }
  an[1] = Clamp(entry);
  StateOutP* o = OutP(t, q);
  if (o == nullptr) {
    if (first)
      RaiseError(7322, "InitAlpha: Outprob NULL in model %d in InitAlpha", q);
    else
      RaiseError(7322, "StepAlpha: Outprob NULL at time %d model %d in StepAlpha", t, q);
    // Leaves the model with no probability, so its neighbours and the next frame get nothing from
    // it.
    for (int j = 1; j <= N; ++j) an[j] = LZERO;
    return;
  }
  for (int j = 2; j < N; ++j) {
    double v = a[1][j] > LSMALL ? an[1] + a[1][j] : LZERO;
    if (!first)
      for (int i = 2; i < N; ++i)
        if (a[i][j] > LSMALL) v = LogSum(v, ap[i] + a[i][j]);
    // The output at frame t is part of alpha and not of beta, so adding the two counts it once.
    an[j] = Clamp(v + o[j].total);
  }
  // Exit after emitting this frame; a tee passage reaches the next model's
  // entry at this same frame instead.
  double x = LZERO;
  for (int i = 2; i < N; ++i)
    if (a[i][N] > LSMALL) x = LogSum(x, an[i] + a[i][N]);
  an[N] = Clamp(x);
}

// Turns alpha and beta at frame t into occupancies and adds them to the accumulators of states,
// components and transitions. It needs alphaNow for frame t, alphaPrev for t - 1 and the
// observation loaded with frame t.
void Pass::Accumulate(int t, int lo, int hi) {
  int flags = setup->updateFlags;
  bool comps = (flags & (UPMEANS | UPVARS | UPMIXES | UPXFORM | UPSEMIT)) != 0;
  bool plain = hset->hsKind == PLAINHS || hset->hsKind == SHAREDHS;
  Observation* obs = &data->observation;
  for (int q = lo; q <= hi; ++q) {
    DVector bt = pw->beta[t][q];
    if (bt == nullptr) continue;
    HMMDef* hmm = pw->alignModels[q];
    int N = hmm->numStates;
    Matrix a = hmm->transMat;
    DVector an = pw->alphaNow[q], ap = pw->alphaPrev[q];
    StateOutP* o = OutP(t, q);
    if (o == nullptr) continue;
    auto* ta = (flags & UPTRANS) ? static_cast<TrAcc*>(GetSharedHook(hmm->transMat)) : nullptr;
    for (int j = 2; j < N; ++j) {
      // Log of the share of all paths that are in state j at this frame. Below MINEARG it is
      // counted as zero.
      double L = an[j] + bt[j] - logProb;
      double occ = L < MINEARG ? 0.0 : std::exp(L);
      if (ta != nullptr) ta->occ[j] += static_cast<float>(occ);
      if (!comps || !plain || occ == 0.0) continue;
      // Alpha rebuilt without the output at t, because a component's posterior replaces the stream
      // total inside alpha by that one component. Frame 1 has no earlier frame to come from.
      double entry = a[1][j] > LSMALL ? an[1] + a[1][j] : LZERO;
      if (t > 1)
        for (int i = 2; i < N; ++i)
          if (a[i][j] > LSMALL) entry = LogSum(entry, ap[i] + a[i][j]);
      StateInfo* si = hmm->states[j];
      for (int s = 1; s <= S; ++s) {
        StreamEntry* se = &si->streams[s];
        float* vec = o[j].streams[s];
        // What the other streams contribute; it is the same for every component of stream s.
        double others = o[j].total - vec[0];
        auto* wa = static_cast<WtAcc*>(se->hook);
        for (int m = 1; m <= se->nMix; ++m) {
          MixPDF* mp = se->cpdf[m].pdf;
          float lw = LogMixWeight(hset, se->cpdf[m].weight);
          if (mp == nullptr || lw <= LMINMIX) continue;
          // Example: two components with weight 0.5 and equal values in a state with L = 0 each
          // get H = -0.693, so g = 0.5, and together they give the state's occupancy of 1.
          double H = se->nMix == 1 ? L : entry + lw + vec[m] + others + bt[j] - logProb;
          if (H <= -alphaMargin) continue;
          double g = std::exp(H);
          float det;
          // The statistics use their own transform, which may differ from the one used for
          // alignment, so x can differ from the vector that was scored.
          Vector x = ApplyCompFeatureXForm(mp, obs->streams[s], setup->accumulationXForm, &det, t);
          int n = std::min(VectorLength(x), VectorLength(mp->mean));
          if (flags & UPXFORM) AccumulateAdaptFrame(setup->updateSet, x, mp, t, static_cast<float>(g));
          // The record hangs on the mean vector itself, so components that share a mean add to the
          // same sums.
          auto* ma = static_cast<MuAcc*>(GetSharedHook(mp->mean));
          auto* va = mp->ckind == DIAGC || mp->ckind == INVDIAGC ? static_cast<VaAcc*>(GetSharedHook(mp->cov.var))
                                                                 : nullptr;
          // This mode gathers full second-order sums and takes the place of the separate mean and
          // variance updates, so no frame is counted twice in the same record.
          if (flags & UPSEMIT) {
            if (ma != nullptr && ma->mu != nullptr) {
              ma->occ += static_cast<float>(g);
              for (int k = 1; k <= n; ++k) ma->mu[k] += static_cast<float>(g * (x[k] - mp->mean[k]));
            }
            if (va != nullptr && va->full != nullptr) {
              va->occ += static_cast<float>(g);
              for (int k = 1; k <= n && k <= DMatrixRows(va->full); ++k)
                for (int l = 1; l <= n && l <= DMatrixColumns(va->full); ++l)
                  va->full[k][l] += g * (x[k] - mp->mean[k]) * (x[l] - mp->mean[l]);
            }
          } else {
            if ((flags & UPMEANS) && ma != nullptr && ma->mu != nullptr) {
              ma->occ += static_cast<float>(g);
              // Sums are of differences from the present mean, so the re-estimated mean is the
              // present one plus mu / occ.
              for (int k = 1; k <= n; ++k) ma->mu[k] += static_cast<float>(g * (x[k] - mp->mean[k]));
            }
            if ((flags & UPVARS) && va != nullptr) {
              va->occ += static_cast<float>(g);
              if (va->diag != nullptr)
                for (int k = 1; k <= n && k <= VectorLength(va->diag); ++k) {
                  double d = x[k] - mp->mean[k];
                  va->diag[k] += static_cast<float>(g * d * d);
                }
              if (va->full != nullptr)
                for (int k = 1; k <= n && k <= DMatrixRows(va->full); ++k)
                  for (int l = 1; l <= n && l <= DMatrixColumns(va->full); ++l)
                    va->full[k][l] += g * (x[k] - mp->mean[k]) * (x[l] - mp->mean[l]);
            }
          }
          if ((flags & UPMIXES) && wa != nullptr && wa->c != nullptr) {
            wa->c[m] += static_cast<float>(g);
            wa->occ += static_cast<float>(g);
          }
        }
      }
    }
    if (ta != nullptr) {
      // Takes the log probability of all paths using the transition and adds its share of the
      // total, leaving out values too small for the exponential.
      auto add = [&](int i, int j, double lv) {
        lv -= logProb;
        if (lv >= MINEARG) ta->tran[i][j] += static_cast<float>(std::exp(lv));
      };
      // The entry beta already contains the output at this frame, so no output term is added.
      double e = an[1] + bt[1] - logProb;
      if (e >= MINEARG) ta->occ[1] += static_cast<float>(std::exp(e));
      for (int j = 2; j < N; ++j)
        if (a[1][j] > LSMALL) add(1, j, an[1] + a[1][j] + o[j].total + bt[j]);
      // The tee transition uses no frame: it joins this model's entry to the next model's entry at
      // the same frame.
      if (a[1][N] > LSMALL && q < Q && pw->beta[t][q + 1] != nullptr)
        add(1, N, an[1] + a[1][N] + pw->beta[t][q + 1][1]);
      for (int i = 2; i < N; ++i)
        if (a[i][N] > LSMALL) add(i, N, an[i] + a[i][N] + bt[N]);
      // A transition between emitting states is counted at the frame it leaves, with the output of
      // the frame it reaches, so the last frame has none.
      if (t < T && pw->beta[t + 1][q] != nullptr) {
        // The beta pass has already made this row wherever a beta vector exists, so the call does
        // not load frame t + 1 over the current observation.
        StateOutP* on = OutP(t + 1, q);
        DVector bn = pw->beta[t + 1][q];
        for (int i = 2; i < N; ++i)
          for (int j = 2; j < N; ++j)
            if (a[i][j] > LSMALL && on != nullptr) add(i, j, an[i] + a[i][j] + on[j].total + bn[j]);
      }
    }
  }
}

// Runs forward with two sets of vectors, for this frame and the one before, and accumulates at
// each frame as soon as its alphas are ready.
void Pass::AlphaPass() {
  pw->alphaNow = NewZeroed<DVector>(&pw->heap, Q + 1);
  pw->alphaPrev = NewZeroed<DVector>(&pw->heap, Q + 1);
  for (int q = 1; q <= Q; ++q) {
    int N = pw->alignModels[q]->numStates;
    pw->alphaNow[q] = NewDVector(&pw->heap, N);
    pw->alphaPrev[q] = NewDVector(&pw->heap, N);
    for (int i = 1; i <= N; ++i) pw->alphaNow[q][i] = pw->alphaPrev[q][i] = LZERO;
  }
  BeamLimits& bl = pw->beam;
  int lo = 1, hi = bl.topModel[1];
  LoadObs(1);
  for (int q = lo; q <= hi; ++q) AlphaAt(1, q, true);
  Accumulate(1, lo, hi);
  for (int t = 2; t <= T; ++t) {
    LoadObs(t);
    // The range is trimmed on the alphas of t - 1, still in alphaNow. Edge models go if their best
    // path lies more than alphaMargin below the total.
    int sq = std::max<int>(lo, bl.bottomModel[t - 1]);
    int qHi = std::min<int>(hi, bl.topModel[t - 1]);
    while (sq <= qHi && logProb - BestAlphaBeta(t - 1, sq) > alphaMargin) ++sq;
    if (sq > qHi) {
      RaiseError(7390, "StepAlpha: Alpha prune failed sq(%d) > qHi(%d)", sq, qHi);
      sq = qHi;
    }
    int eq = qHi;
    while (eq > sq && logProb - BestAlphaBeta(t - 1, eq) > alphaMargin) --eq;
    if (eq < sq) RaiseError(7390, "StepAlpha: Alpha prune failed eq(%d) < sq(%d)", eq, sq);
    // Paths move up one model per frame, and further over tee models. If eq is 4 and model 5 is a
    // tee, model 6 must be included too.
    int nhi = std::min(eq + 1, Q);
    while (nhi < Q && IsTee(pw->alignModels[nhi])) ++nhi;
    lo = std::max<int>(sq, bl.bottomModel[t]);
    hi = std::min<int>(nhi, bl.topModel[t]);
    std::swap(pw->alphaNow, pw->alphaPrev);
    // After the swap alphaNow holds values of frame t - 2. Models outside the range are set to
    // LZERO so that neither their neighbours nor the next frame pick up old values.
    for (int q = 1; q <= Q; ++q)
      if (q < lo || q > hi)
        for (int i = 1; i <= DVectorLength(pw->alphaNow[q]); ++i) pw->alphaNow[q][i] = LZERO;
    for (int q = lo; q <= hi; ++q) AlphaAt(t, q, false);
    if (t == T) {
      // The exit of the last model must give the same total as the beta pass. The tolerance is
      // 0.001 per frame, so 0.3 for 300 frames; a larger gap is reported and accumulation still
      // goes on.
      double fwd = pw->alphaNow[Q][pw->alignModels[Q]->numStates];
      if (std::fabs(fwd - logProb) / T > 0.001)
        RaiseError(-7391, "StepAlpha: Forward/Backward Disagree %f/%f", fwd, logProb);
    }
    Accumulate(t, lo, hi);
  }
  // With one frame the loop above does not run, so the same check is made here.
  if (T == 1) {
    double fwd = pw->alphaNow[Q][pw->alignModels[Q]->numStates];
    if (std::fabs(fwd - logProb) > 0.001) RaiseError(-7391, "StepAlpha: Forward/Backward Disagree %f/%f", fwd, logProb);
  }
}

// Processes one utterance: beta passes with a growing threshold until one succeeds, then a single
// alpha pass. Nothing is added to the accumulators until a beta pass has succeeded. Returns 1 when
// the statistics were added and 0 otherwise.
int Pass::Run() {
  ResetObsCaches();
  // Statistics pending from the last frame of an earlier utterance belong to
  // that utterance.
  if (OutputXForm() != nullptr) FlushAccumulation(nullptr);
  T = data->frameCount;
  pw->T = T;
  pw->betaTries = 0;
  // Frames are read back from the buffer: it must hold all of them.
  if (data->buffer == nullptr || data->observation.streams[1] == nullptr) {
    Fail();
    return 0;
  }
  ParmBufferInfo info;
  FetchBufferInfo(data->buffer, &info);
  // A negative tabLen skips this test.
  if (info.tabLen >= 0 && T > info.tabLen) {
    Fail();
    return 0;
  }
  double theta = betaStart;
  for (;;) {
    // Each try starts from an empty heap, so models, limits and all cached rows are built again.
    ResetHeap(&pw->heap);
    ++pw->betaTries;
    pw->beam = BeamLimits{nullptr, nullptr, 0, LZERO, 1.0, theta};
    obsFrame = -1;
    if (!CreateInsts()) {
      ResetHeap(&pw->heap);
      return 0;
    }
    if (T <= 0 || !SetBeamFromDurations()) {
      Fail();
      return 0;
    }
    pw->beam.topModel = NewZeroed<short>(&pw->heap, T + 1);
    pw->beam.bottomModel = NewZeroed<short>(&pw->heap, T + 1);
    pw->beta = NewZeroed<DVector*>(&pw->heap, T + 1);
    pw->outProbs = NewZeroed<StateOutP**>(&pw->heap, T + 1);
    if (pw->beam.topModel == nullptr || pw->beta == nullptr || pw->outProbs == nullptr) {
      Fail();
      return 0;
    }
    for (int t = 1; t <= T; ++t) {
      pw->beta[t] = NewZeroed<DVector>(&pw->heap, Q + 1);
      pw->outProbs[t] = NewZeroed<StateOutP*>(&pw->heap, Q + 1);
    }
    logProb = BetaPass(theta);
    if (logProb > LSMALL) break;
    // Example: start 250, step 150 and limit 1000 give tries at 250, 400, 550, 700, 850 and 1000,
    // then failure. A step of 0 means a single try.
    theta += betaStep;
    if (betaStep != 0 && theta <= betaLimit) continue;
    Fail();
    return 0;
  }
  data->logProb = logProb;
  AlphaPass();
  // From here the pointers in the work record and in the stream caches are stale; CreateInsts
  // clears the caches of the models it uses before the next pass reads them.
  ResetHeap(&pw->heap);
  return 1;
}

}  // namespace

// ===========================================================================

void ResetForwardBackwardSettings() {
  // The settings outlive a setup, so without this call a later one that passes 1.0e20 would
  // inherit the earlier beam.
  betaStart = betaStep = betaLimit = 1.0e20;
  alphaMargin = 10.0f;
}

namespace {

// Gives each distinct state's streams their weight and output-cache record
// and, in a plain or shared set, each distinct component its
// pre-computation record: every one afresh, or only where none is hung yet.
void AttachStreamAndCompRecords(HMMSet* hset, MemoryHeap* heap, bool onlyMissing, int* wt, int* pr) {
  std::unordered_set<MixPDF*> seen;
  bool plain = hset->hsKind == PLAINHS || hset->hsKind == SHAREDHS;
  *wt = *pr = 0;
  ForEachState(hset, [&](StateInfo* si) {
    for (int s = 1; s <= hset->swidth[0]; ++s) {
      StreamEntry* se = &si->streams[s];
      if (se->hook == nullptr || !onlyMissing) {
        auto* wa = NewZeroed<WtAcc>(heap);
        if (wa == nullptr) continue;
        // At least one element, even for a stream without components.
        wa->c = CreateVector(heap, std::max(se->nMix, 1));
        if (wa->c != nullptr) ClearVector(wa->c);
        // Frames count from 1, so -1 matches none of them.
        wa->time = -1;
        se->hook = wa;
        ++*wt;
      }
      if (!plain || se->cpdf == nullptr) continue;
      for (int m = 1; m <= se->nMix; ++m) {
        MixPDF* mp = se->cpdf[m].pdf;
        // Components may be shared between states; the set gives each one record.
        if (mp == nullptr || !seen.insert(mp).second || (mp->hook != nullptr && onlyMissing)) continue;
        auto* pc = NewZeroed<PreComp>(heap);
        if (pc == nullptr) continue;
        pc->time = -1;
        pc->prob = static_cast<float>(LZERO);
        mp->hook = pc;
        ++*pr;
      }
    }
  });
}

}  // namespace

// Replaces records that are already hung, so counts held in the old ones can no longer be reached
// through the set.
void AttachPreComps(HMMSet* hset, MemoryHeap* heap, int trace) {
  int wt, pr;
  AttachStreamAndCompRecords(hset, heap, false, &wt, &pr);
  if (trace & T_PRECOMPS) printf("AttachPreComps:  %d wt, %d pr\n", wt, pr);
}

// Clears the cached outputs of one model and leaves the accumulated weights and occupancies as
// they are.
void ResetHMMPreComps(HMMDef* hmm, HMMSet* hset) {
  bool plain = hset->hsKind == PLAINHS || hset->hsKind == SHAREDHS;
  for (int j = 2; j < hmm->numStates; ++j) {
    StateInfo* si = hmm->states[j];
    if (si == nullptr) continue;
    for (int s = 1; s <= hset->swidth[0]; ++s) {
      StreamEntry* se = &si->streams[s];
      if (auto* wa = static_cast<WtAcc*>(se->hook)) {
        wa->time = -1;
        wa->prob = nullptr;
      }
      if (!plain || se->cpdf == nullptr) continue;
      // Frame numbers restart with every utterance: a stamp left from an
      // earlier one must not match.
      for (int m = 1; m <= se->nMix; ++m)
        if (se->cpdf[m].pdf != nullptr)
          if (auto* pc = static_cast<PreComp*>(se->cpdf[m].pdf->hook)) {
            pc->time = -1;
            pc->prob = static_cast<float>(LZERO);
          }
    }
  }
}

// Works out the fewest frames needed to cross each model and stores it in the transition
// accumulator, which must therefore be attached first.
void SetMinDurs(HMMSet* hset) {
  ForEachModel(hset, [&](HMMDef* hmm) {
    int N = hmm->numStates;
    if (N < 2 || hmm->transMat == nullptr) return;
    Matrix a = hmm->transMat;
    // Number the states by a walk backwards from the exit, predecessors
    // first.
    std::vector<int> order;
    std::vector<char> visited(N + 1, 0);
    std::vector<std::pair<int, int>> stack;  // state, next predecessor to try
    visited[N] = 1;
    stack.push_back({N, 1});
    while (!stack.empty()) {
      // These references may dangle once push_back grows the vector, so the loop breaks right
      // after a push and the top is read afresh further down.
      auto& [j, next] = stack.back();
      bool pushed = false;
      while (next <= N) {
        int i = next++;
        if (i != j && !visited[i] && a[i][j] > LSMALL) {
          visited[i] = 1;
          stack.push_back({i, 1});
          pushed = true;
          break;
        }
      }
      if (!pushed) {
        order.push_back(stack.back().first);
        stack.pop_back();
      }
    }
    // N means "not reached". Entering an emitting state costs one frame and the exit none. For a
    // five-state chain 1-2-3-4-5 the distances are 0, 1, 2, 3, 3; a skip from 2 to 4 lowers the
    // result to 2.
    std::vector<int> d(N + 1, N);
    d[1] = 0;
    for (int i : order) {
      if (i == 1) continue;
      for (int j = 1; j <= N; ++j)
        if (j != i && a[j][i] > LSMALL && d[j] < N) d[i] = std::min(d[i], d[j] + (i == N ? 0 : 1));
    }
    if (static_cast<int>(order.size()) < N) {
      std::string list;
      for (int i = 1; i <= N; ++i)
        if (d[i] == N && list.size() < 4096) list += std::to_string(i) + " ";
      if (list.size() > 4096) list.resize(4096);
      RaiseError(-7332, "SetMinDurs: HMM-%s with %d/%d unreachable states ( %s)", ModelName(hset, hmm),
                 N - static_cast<int>(order.size()), N, list.c_str());
    }
    int minDur = d[N];
    // The exit was not reached from the entry, so the plain default of 0 or 1 frame is used.
    if (minDur < 0 || minDur >= N) {
      RaiseError(-7333, "SetMinDurs: Transition matrix with discontinuity");
      minDur = IsTee(hmm) ? 0 : 1;
    }
    if (auto* ta = static_cast<TrAcc*>(GetSharedHook(hmm->transMat))) ta->minDur = static_cast<short>(minDur);
  });
}

// Prepares a set for accumulation. Records are attached before SetMinDurs, which writes into them.
// One set serves for both alignment and update until the caller changes the setup.
void InitialiseForwardBackward(PassSetup* setup, MemoryHeap* heap, HMMSet* hset, int updateFlags, double bStart,
                               double bStep, double bLimit, float aMargin) {
  setup->updateFlags = updateFlags;
  setup->updateSet = setup->alignSet = hset;
  setup->separateSets = 0;
  setup->hsKind = hset->hsKind;
  setup->maxComponents = LargestMixtureCount(hset);
  for (int s = 1; s < SMAX && s <= hset->swidth[0]; ++s)
    setup->maxStreamComponents[s] = LargestMixtureCountInStream(hset, s);
  // Transition accumulators, one per distinct matrix.
  ForEachModel(hset, [&](HMMDef* hmm) {
    // A hook already there belongs to a matrix shared with an earlier model or to an earlier call;
    // it is kept with its counts.
    if (hmm->transMat == nullptr || GetSharedHook(hmm->transMat) != nullptr) return;
    int N = hmm->numStates;
    auto* ta = NewZeroed<TrAcc>(heap);
    if (ta == nullptr) return;
    ta->tran = CreateMatrix(heap, N, N);
    ta->occ = CreateVector(heap, N);
    if (ta->tran != nullptr) ClearMatrix(ta->tran);
    if (ta->occ != nullptr) ClearVector(ta->occ);
    ta->minDur = 0;
    SetSharedHook(hmm->transMat, ta);
  });
  int wt, pr;
  AttachStreamAndCompRecords(hset, heap, true, &wt, &pr);
  SetMinDurs(hset);
  auto* pw = static_cast<PassWork*>(New(heap, sizeof(PassWork)));
  if (pw != nullptr) {
    // Constructed in place, since the heap hands out raw memory.
    new (pw) PassWork();
    CreateHeap(&pw->heap, "AlphaBetaFB", MSTAK, 1, 1.0f, 100000, 5000000);
  }
  setup->work = pw;
  // An argument of 1.0e20 leaves the present settings alone. The message below reports the
  // settings in force, not the arguments.
  if (bStart < 1.0e20) {
    betaStart = bStart;
    betaStep = bStep;
    betaLimit = bLimit;
  }
  if (aMargin < 1.0e20f) alphaMargin = aMargin;
  if (betaStart < 1.0e20) {
    if (betaStep == 0)
      printf("Pruning-On[%.1f]\n", betaStart);
    else
      printf("Pruning-On[%.1f %.1f %.1f]\n", betaStart, betaStep, betaLimit);
  } else {
    printf("Pruning-Off\n");
  }
}

// Creates the heaps and clears the buffer pointers. The caller must supply the buffer, frame
// count, observation and transcription before running a pass; a null buffer makes it fail.
void InitUtteranceData(UtteranceData* data, int twoBuffers) {
  CreateHeap(&data->transStore, "transStore", MSTAK, 1, 0.5f, 1000, 10000);
  CreateHeap(&data->dataStore, "dataStore", MSTAK, 1, 0.5f, 1000, 10000);
  if (twoBuffers) CreateHeap(&data->dataStore2, "dataStore2", MSTAK, 1, 0.5f, 1000, 10000);
  data->twoBuffers = twoBuffers;
  data->transcription = nullptr;
  data->buffer = nullptr;
  data->buffer2 = nullptr;
}

// Returns 0 without touching anything if the setup is incomplete, for instance when its work
// record could not be allocated.
int ForwardBackwardUtterance(PassSetup* setup, UtteranceData* data, const char* datafn) {
  if (setup == nullptr || setup->work == nullptr || data == nullptr || setup->alignSet == nullptr) return 0;
  Pass pass(setup, data, datafn);
  return pass.Run();
}
