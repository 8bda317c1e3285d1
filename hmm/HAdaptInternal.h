// State and helpers shared by the two halves of the adaptation module
// (transforms in use, HAdapt.cpp; statistics and estimation,
// HAdaptEstimate.cpp). Not for other modules.
#pragma once

#include <cstring>
#include <string>
#include <unordered_set>

#include "hmm/HAdapt.h"

namespace hadapt {

constexpr int T_CACHE = 1;    // caches created
constexpr int T_ADAPT = 2;    // components adapted
constexpr int T_ATTACH = 4;   // records attached
constexpr int T_TREE = 8;     // regression nodes used
constexpr int T_EST = 16;     // estimation summary
constexpr int T_GEN = 32;     // generation and input transform use
constexpr int T_UPDATE = 64;  // cache updates
constexpr int T_SWAP = 128;   // swapping

// Index of the per-kind settings: MLLRMEAN, MLLRCOV, CMLLR.
constexpr int KIND_SLOTS = 3;
int KindSlot(TransformKind k);  // -1 for the kinds without own settings

struct Settings {
  int trace = 0;
  float minOccThresh = 0.0f;
  bool storeMInfo = true;
  bool keepXFormDistinct = true;
  bool saveSpkrModels = false;
  bool useBias = true;
  float splitThresh = -1000.0f;
  TransformKind xformKind = MLLRMEAN;
  IntVec blockSize = nullptr;
  std::string baseClass;
  std::string regTree;
  AdaptKind adaptKind = BASE;
  double maxXFormIter = 10;
  bool mllrDiagCov = false;
  bool swapXForms = false;
  bool mllrCov2CMLLR = false;
  float semiTiedFloor = 0.1f;
  int maxSemiTiedIter = 10;
  bool semiTied2InputXForm = false;
  bool semiTiedVFloor = true;
  int numNuisanceDim = 0;
  bool staticSemiTied = false;
  bool initNuisanceFR = true;
  bool initNuisanceFRIdent = false;
  float kindSplitThresh[KIND_SLOTS] = {1000.0f, 1000.0f, 1000.0f};
  IntVec kindBlockSize[KIND_SLOTS] = {nullptr, nullptr, nullptr};
  std::string kindBaseClass[KIND_SLOTS];
  std::string kindRegTree[KIND_SLOTS];
  AdaptKind kindAdaptKind[KIND_SLOTS] = {BASE, BASE, BASE};
};

Settings& Config();

// The block structure, base class, regression tree and threshold that apply
// to a kind: the general setting when given, else the kind's own.
IntVec BlockSizeFor(TransformKind k);
float SplitThreshFor(TransformKind k);

bool IsFeatureKind(TransformKind k);

// A zeroed record on a heap, or none.
template <class T>
T* NewZeroed(MemoryHeap* x) {
  auto* p = static_cast<T*>(New(x, sizeof(T)));
  if (p != nullptr) std::memset(static_cast<void*>(p), 0, sizeof(T));
  return p;
}  // MLLRCOV, CMLLR, SEMIT
inline XFormInfo* InfoOf(MixPDF* mp) { return static_cast<XFormInfo*>(mp->info); }

// Every distinct component of a plain or shared set, once each; each stream
// without components (of a tied or discrete set) is reported to
// `noComponents`.
template <class F, class G>
void ForEachSetComponent(HMMSet* hset, F&& f, G&& noComponents) {
  std::unordered_set<MixPDF*> seen;
  int S = hset->swidth[0];
  ForEachMacro(hset, [&](Macro* m) {
    if (m->type != 'h') return;
    auto* hmm = static_cast<HMMDef*>(m->structure);
    for (int j = 2; j < hmm->numStates; ++j) {
      StateInfo* si = hmm->states[j];
      if (si == nullptr) continue;
      for (int s = 1; s <= S; ++s) {
        StreamEntry* se = &si->streams[s];
        if (se->cpdf == nullptr) {
          noComponents();
          continue;
        }
        for (int k = 1; k <= se->nMix; ++k) {
          MixPDF* mp = se->cpdf[k].pdf;
          if (mp != nullptr && seen.insert(mp).second) f(mp);
        }
      }
    }
  });
}

template <class F>
void ForEachSetComponent(HMMSet* hset, F&& f) {
  ForEachSetComponent(hset, f, [] {});
}

// The components of class c of a base class.
template <class F>
void ForEachClassComponent(BaseClass* bc, int c, F&& f) {
  for (ItemLink* p = bc->classes[c]; p != nullptr; p = p->next)
    if (p->item != nullptr && p->item->pdf != nullptr) f(p->item->pdf);
}

// Scratch space on the global stack, released when the mark goes.
class StackMark {
 public:
  StackMark() : mark_(New(&globalStack, 1)) {}
  ~StackMark() {
    if (mark_ != nullptr) Dispose(&globalStack, mark_);
  }
  StackMark(const StackMark&) = delete;
  StackMark& operator=(const StackMark&) = delete;

 private:
  void* mark_;
};

// Accumulation state of the output transform under construction.
struct GenerationState {
  AdaptXForm* outXForm = nullptr;
  AdaptXForm* diagCovXForm = nullptr;
  AccCache* accCaches = nullptr;
  int lastFolded = -1;
};
GenerationState& Generation();
MemoryHeap* AccStore();

// Builds the accumulation caches of the output transform against the set's
// parent transform (on "AccStore").
void BuildAccCaches(HMMSet* hset);

// The variance in dimension i of a diagonal or inverse-diagonal component.
double VarianceOf(MixPDF* mp, int i);

}  // namespace hadapt
