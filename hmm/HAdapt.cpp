// Adaptation module, first half: settings, the per-component records that
// applying a transform needs, model-space and feature-space application, and
// the per-speaker step.
#include "hmm/HAdapt.h"

#include <cmath>
#include <cstring>
#include <map>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "hmm/HAdaptInternal.h"

namespace hadapt {

namespace {
// Never destroyed: a scoring may still run on its thread at exit.
auto& settings = *new Settings();
// Shared with other parts of the module through Generation(). Here, outXForm tells whether an
// output transform is being accumulated, and accCaches points into accStore, so it must be cleared
// whenever that heap is reset.
GenerationState generation;
}  // namespace

Settings& Config() { return settings; }
GenerationState& Generation() { return generation; }

// Maps a kind to its index in the per-kind settings arrays. The order must stay the same as
// kKindNames in InitAdaptModule, or one kind's configuration would be read for another. Kinds
// without a slot, such as SEMIT, give -1, which callers must test before indexing.
int KindSlot(TransformKind k) {
  switch (k) {
    case MLLRMEAN: return 0;
    case MLLRCOV: return 1;
    case CMLLR: return 2;
    default: return -1;
  }
}

// The general block size wins over the per-kind one. The result is null when neither was
// configured, and the vector belongs to settingsStore, so it lasts until the next InitAdaptModule.
IntVec BlockSizeFor(TransformKind k) {
  if (settings.blockSize != nullptr) return settings.blockSize;
  int slot = KindSlot(k);
  return slot >= 0 ? settings.kindBlockSize[slot] : nullptr;
}

// A general threshold of zero or less counts as unset and falls through to the kind's own value.
// For example, a general 0 with 500 in the CMLLR slot gives 500 for CMLLR and 0 for SEMIT, which
// has no slot.
float SplitThreshFor(TransformKind k) {
  if (settings.splitThresh > 0) return settings.splitThresh;
  int slot = KindSlot(k);
  return slot >= 0 ? settings.kindSplitThresh[slot] : 0.0f;
}

// MLLRCOV belongs here although CompXForm also applies it to the means: that kind changes both the
// observation and the model mean, so both paths must treat it.
bool IsFeatureKind(TransformKind k) { return k == MLLRCOV || k == CMLLR || k == SEMIT; }

// Gives the plain variance whichever form the component stores: a stored 4 under INVDIAGC comes
// back as 0.25, under DIAGC as 4.
double VarianceOf(MixPDF* mp, int i) {
  float v = mp->cov.var[i];
  return mp->ckind == INVDIAGC ? 1.0 / v : v;
}

}  // namespace hadapt

using namespace hadapt;

namespace {

ConfigParam* cParm[MAXGLOBS];
int nParm = 0;

// The heaps are created once per process. Later calls of InitAdaptModule reset them instead, and
// ResetAdaptHeaps does nothing until this is set.
bool heapsReady = false;
MemoryHeap infoStore;      // reset after every utterance; holds nothing lasting
MemoryHeap accStore;       // accumulation caches
MemoryHeap baseObsStore;   // observation caches of the current chain
MemoryHeap parentObsStore; // observation caches of the parent chain
// Block-structure settings: read once, used for the whole process, so they
// live apart from the heaps that are reset after every utterance.
MemoryHeap settingsStore;

// The transforms in use: their observation caches, the speakers they were
// loaded for and the set they are attached to. InitAdaptModule starts it
// afresh.
struct InUseState {
  // Heads of the lists linked through ObsCache::next. The nodes live on baseObsStore and
  // parentObsStore, so a head must be cleared or rebuilt whenever its heap is reset.
  ObsCache* baseCaches = nullptr;
  ObsCache* parentCaches = nullptr;
  // Speaker names taken from the last file names by the masks. A differing name is what triggers
  // estimation of an output transform or loading of an input or parent one.
  std::string lastOutSpkr, lastInSpkr, lastParentSpkr;
  // Counts the output speakers started so far. Zero means no speaker has gathered statistics yet,
  // so there is nothing to estimate at the first change.
  int numSpkrs = 0;
  bool curHasVar = false, parHasVar = false;
  // The set whose transforms are attached: its caches are rebuilt after each
  // reset of the cache heaps.
  HMMSet* attachedSet = nullptr;
};
// Never destroyed: a scoring may still run on its thread at exit.
auto& inUse = *new InUseState();

int Trace() { return settings.trace; }

// Looks at the whole chain, the given transform included; a null chain has no kinds.
bool ChainHas(AdaptXForm* xf, TransformKind k) {
  for (; xf != nullptr; xf = xf->parentXForm)
    if (xf->xformSet != nullptr && xf->xformSet->transformKind == k) return true;
  return false;
}

// Both chains the same length with the same base class at every level.
bool SameChain(AdaptXForm* a, AdaptXForm* b) {
  // Compares base classes by pointer and ignores the transforms themselves, because an AInfo node
  // holds just a class number and a depth. Two speakers' transforms over the same base classes can
  // therefore share the existing nodes.
  if (a == b) return true;
  for (; a != nullptr && b != nullptr; a = a->parentXForm, b = b->parentXForm)
    if (a->baseClass != b->baseClass) return false;
  // Both must have run out together; a chain that is a prefix of the other needs a different
  // number of nodes.
  return a == nullptr && b == nullptr;
}

// Returns a reference so that callers can replace the list head in the component's record, not
// just read it.
AInfo*& SlotList(XFormInfo* xi, bool parent) { return parent ? xi->parentList : xi->currentList; }
ObsCache*& SlotCache(XFormInfo* xi, bool parent) { return parent ? xi->parentCache : xi->currentCache; }

// Gives components a list of AInfo nodes that runs parallel to the transform chain: the first node
// holds the class number at the transform itself, the next one that at its parent, and so on.
// CompXForm and ApplyFeatureChain step through list and chain together, so the order of the nodes
// must follow the chain.
void RebuildAInfo(HMMSet* hset, AdaptXForm* xform, bool parent) {
  if (!hset->hasXFormInfo) AttachXFormInfo(hset);
  // Detaching clears the list heads; the nodes stay on the set's heap.
  if (xform == nullptr) {
    ForEachSetComponent(hset, [&](MixPDF* mp) {
      if (XFormInfo* xi = InfoOf(mp)) SlotList(xi, parent) = nullptr;
    });
    return;
  }
  int made = 0;
  int level = 1;
  for (AdaptXForm* x = xform; x != nullptr; x = x->parentXForm, ++level) {
    BaseClass* bc = x->baseClass;
    // Without a base class no class number can be given, so the lists end here and the transforms
    // further up the chain are not reached through them.
    if (bc == nullptr) break;
    for (int c = 1; c <= bc->numClasses; ++c)
      ForEachClassComponent(bc, c, [&](MixPDF* mp) {
        XFormInfo* xi = InfoOf(mp);
        if (xi == nullptr) return;
        AInfo*& head = SlotList(xi, parent);
        AInfo* node;
        // The first level reuses a node left from an earlier attachment, which saves memory on the
        // set's heap. Deeper levels append new ones at the tail.
        if (level == 1) {
          if (head == nullptr) {
            head = NewZeroed<AInfo>(hset->heap);
            ++made;
          }
          node = head;
        } else {
          AInfo* tail = head;
          if (tail == nullptr) return;  // not in the first level's classes
          while (tail->next != nullptr) tail = tail->next;
          node = NewZeroed<AInfo>(hset->heap);
          tail->next = node;
          ++made;
        }
        if (node == nullptr) return;
        node->classNo = c;
        node->depth = level;
        // At the first level this cuts off the nodes of the previous chain; without it the deeper
        // levels would be appended behind stale ones.
        node->next = nullptr;
      });
  }
  if (Trace() & T_ATTACH) printf("Attached %d AInfo structures\n", made);
}

// Shares one cache among the components whose features pass through the same sequence of
// transforms, so a frame is transformed once per sequence and not once per component. It reads the
// AInfo lists, so those must be in place first.
void RebuildObsCaches(HMMSet* hset, AdaptXForm* xform, bool parent) {
  MemoryHeap* heap = parent ? &parentObsStore : &baseObsStore;
  ObsCache*& list = parent ? inUse.parentCaches : inUse.baseCaches;
  ResetHeap(heap);
  // The reset heap held the old caches, so the list head and the components' pointers are cleared
  // before any of the early returns below.
  list = nullptr;
  if (hset->hasXFormInfo)
    ForEachSetComponent(hset, [&](MixPDF* mp) {
      if (XFormInfo* xi = InfoOf(mp)) SlotCache(xi, parent) = nullptr;
    });
  if (xform == nullptr || xform->baseClass == nullptr) return;
  // Size of the index space, used for the trace line. The map holds entries just for combinations
  // that occur.
  long possible = 1;
  bool anyFeature = false;
  for (AdaptXForm* x = xform; x != nullptr; x = x->parentXForm)
    if (x->xformSet != nullptr && IsFeatureKind(x->xformSet->transformKind)) {
      anyFeature = true;
      possible *= x->xformSet->numXForms + 1;
    }
  if (!anyFeature) return;
  std::map<long, ObsCache*> byIndex;
  BaseClass* bc = xform->baseClass;
  for (int c = 1; c <= bc->numClasses; ++c)
    ForEachClassComponent(bc, c, [&](MixPDF* mp) {
      XFormInfo* xi = InfoOf(mp);
      if (xi == nullptr) return;
      // The index is a mixed-radix number with one digit per feature-space level, digit 0 meaning
      // no transform. With 2 transforms at the first level and 3 at its parent, the weights are 1
      // and 3; a component using transform 2 and then 1 gets 2 + 1*3 = 5, out of 3*4 = 12 possible
      // values.
      long index = 0, d = 1;
      AInfo* node = SlotList(xi, parent);
      for (AdaptXForm* x = xform; x != nullptr && node != nullptr; x = x->parentXForm, node = node->next) {
        if (x->xformSet == nullptr || !IsFeatureKind(x->xformSet->transformKind)) continue;
        if (x->classXForm != nullptr && node->classNo >= 1 && node->classNo <= IntVecLength(x->classXForm))
          index += d * x->classXForm[node->classNo];
        // The weight grows even when this level added nothing, so that a digit keeps its place and
        // different combinations cannot fall on the same index.
        d *= x->xformSet->numXForms + 1;
      }
      // No feature-space transform applies to this component. Its cache stays null, and
      // ApplyCompFeatureXForm then hands the observation back as it came.
      if (index == 0) return;
      ObsCache*& oc = byIndex[index];
      if (oc == nullptr) {
        oc = NewZeroed<ObsCache>(heap);
        if (oc == nullptr) return;
        // Marks the cache as holding no frame, so the first request for a frame number from 0 up
        // computes the vector.
        oc->frame = -1;
        oc->vector = CreateVector(heap, VectorLength(mp->mean));
        if (oc->vector != nullptr) ClearVector(oc->vector);
        oc->det = 0.0f;
        oc->next = list;
        list = oc;
      }
      SlotCache(xi, parent) = oc;
    });
  if (Trace() & T_CACHE) printf("Created %d ObsCaches (of %ld possible)\n", static_cast<int>(byIndex.size()), possible);
}

// Gives every component the unadapted copies the chain needs.
void AttachMInfo(HMMSet* hset, AdaptXForm* xform) {
  // MLLRCOV needs the saved mean as well, since CompXForm applies it to the mean.
  bool needMean = ChainHas(xform, MLLRMEAN) || ChainHas(xform, MLLRCOV);
  bool needCov = ChainHas(xform, MLLRVAR);
  // The set has had copies made before, so this call may just be adding a mean or a covariance
  // that an earlier chain did not need.
  bool extending = hset->hasUnadapted != 0;
  int made = 0;
  ForEachSetComponent(hset, [&](MixPDF* mp) {
    XFormInfo* xi = InfoOf(mp);
    if (xi == nullptr) return;
    MInfo* mi = xi->unadapted;
    if (mi == nullptr) {
      mi = NewZeroed<MInfo>(hset->heap);
      if (mi == nullptr) return;
      xi->unadapted = mi;
    } else if ((!needMean || mi->mean != nullptr) && (!needCov || mi->cov != nullptr)) {
      return;
    }
    bool added = false;
    // Copies are made just where none exists. On a later call mp->mean may already be transformed,
    // and copying it again would lose the unadapted values that ResetComp relies on.
    if (needMean && mi->mean == nullptr && mp->mean != nullptr) {
      mi->mean = CreateVector(hset->heap, VectorLength(mp->mean));
      if (mi->mean != nullptr) CopyVector(mp->mean, mi->mean);
      added = true;
    }
    if (needCov && mi->cov == nullptr) {
      if (mp->ckind != DIAGC && mp->ckind != INVDIAGC) {
        RaiseError(999, "AccMixPDFStats: bad ckind %d", mp->ckind);
      } else {
        mi->cov = CreateVector(hset->heap, VectorLength(mp->cov.var));
        if (mi->cov != nullptr) CopyVector(mp->cov.var, mi->cov);
        // Saved together with the variances it belongs to; ResetComp puts both back together.
        mi->gConst = mp->gConst;
        added = true;
      }
    }
    if (!extending || added) ++made;
  });
  hset->hasUnadapted = TRUE;
  if (Trace() & T_ATTACH) {
    if (extending)
      printf("Attached %d additional MInfo structures\n", made);
    else
      printf("Attached %d MInfo structures\n", made);
  }
}

// The order matters: the AInfo lists come first because the cache indices are computed from them,
// and the XFormInfo records they create are needed by AttachMInfo. The old chain in the slot is
// compared with the new one, so it must still exist at this point and is replaced afterwards.
void AttachSlot(HMMSet* hset, AdaptXForm* xform, bool parent) {
  AdaptXForm*& present = parent ? hset->appliedParent : hset->appliedXForm;
  if (!hset->hasXFormInfo || !SameChain(present, xform)) RebuildAInfo(hset, xform, parent);
  // Done even when the AInfo lists were kept: the same classes can map to other transforms in the
  // new chain, and vectors computed with the old one must not be returned.
  RebuildObsCaches(hset, xform, parent);
  if (settings.storeMInfo) AttachMInfo(hset, xform);
  (parent ? inUse.parHasVar : inUse.curHasVar) = ChainHas(xform, MLLRVAR);
  present = xform;
  inUse.attachedSet = hset;
}

// Feature-space chain on v, inner transforms first; returns the summed
// halved log-determinants.
float ApplyFeatureChain(AdaptXForm* xf, AInfo* node, Vector v) {
  float det = 0.0f;
  // Recursing before the work at this level gives the order parent first, then this transform, so
  // v ends up as A(parent(x)). The list and the chain must advance together.
  if (node->next != nullptr && xf->parentXForm != nullptr) det = ApplyFeatureChain(xf->parentXForm, node->next, v);
  if (xf->adaptationKind != TREE && xf->adaptationKind != BASE) {
    RaiseError(999, "Only BASE and TREE adaptation currently supported");
    RaiseError(999, "Not currently supported");
    return det;
  }
  if (xf->classXForm == nullptr || xf->xformSet == nullptr) return det;
  if (node->classNo < 1 || node->classNo > IntVecLength(xf->classXForm)) return det;
  // Transforms are numbered from 1; 0 means that this class has none, and v passes on unchanged.
  int x = xf->classXForm[node->classNo];
  // A level of another kind, such as MLLRMEAN, is skipped here, so chains may mix model-space and
  // feature-space transforms.
  if (x > 0 && x <= xf->xformSet->numXForms && IsFeatureKind(xf->xformSet->transformKind)) {
    LinXForm* lx = xf->xformSet->xforms[x];
    ApplyLinXForm(lx, v);
    // Stored log-determinants of 0.4 here and 0.2 at the parent give 0.2 + 0.1 = 0.3 in total.
    det += 0.5f * lx->logDet;
  }
  return det;
}

// The speaker's transform macro name, and the file to look in.
std::string SpeakerFile(const char* dir, const std::string& macro) {
  // An empty result stands for "no directory given": LoadSpeakerXForm turns it into a null file
  // name. Otherwise exactly one slash is ensured, so "out" and "out/" both give "out/spk1" for the
  // macro spk1.
  if (dir == nullptr || *dir == '\0') return std::string();
  std::string d = dir;
  if (d.back() != '/') d += '/';
  return d + macro;
}

AdaptXForm* LoadSpeakerXForm(HMMSet* hset, const std::string& spkr, const char* ext, const char* dir) {
  // The extension is part of the macro name, so the same string serves as the name in the set and
  // as the file name.
  std::string macro = spkr + (ext != nullptr ? ext : "");
  std::string file = SpeakerFile(dir, macro);
  return LoadAdaptXFormMacro(hset, macro.c_str(), file.empty() ? nullptr : file.c_str());
}

// Switches every diagonal component between variances and inverse variances
// (the saved speaker models carry variances).
void ConvertSetVariances(HMMSet* hset, bool toInverse) {
  CovKind from = toInverse ? DIAGC : INVDIAGC;
  std::unordered_set<float*> done;
  ForEachSetComponent(hset, [&](MixPDF* mp) {
    if (mp->ckind != from) return;
    // Components can share a variance vector. It is inverted once, on first sight, since a second
    // inversion would undo the first; the kind is still switched on each component that refers to
    // it.
    if (done.insert(mp->cov.var).second) {
      int n = VectorLength(mp->cov.var);
      for (int i = 1; i <= n; ++i) {
        float v = mp->cov.var[i];
        // Keeps the reciprocal finite in a float: a variance of 0 becomes 1e-30 and is stored as
        // 1e30 instead of infinity.
        v = v < 1.0e-30f ? 1.0e-30f : (v > 1.0e30f ? 1.0e30f : v);
        mp->cov.var[i] = 1.0f / v;
      }
    }
    mp->ckind = toInverse ? INVDIAGC : DIAGC;
  });
}

// Form (a)/(b) of the parent set-up: the parent speaker's transform.
void LoadParent(HMMSet* hset, XFormControl* control, const char* datafn, bool onlyOnChange) {
  if (datafn == nullptr) return;  // no file, no speaker to take
  std::string spkr;
  if (!MaskMatch(control->parentSpeakerMask, spkr, datafn))
    RaiseError(999, "Parent xform mask %s does not match filename %s",
               control->parentSpeakerMask ? control->parentSpeakerMask : "", datafn);
  // Skips the load while the parent speaker stays the same. The first set-up passes false, because
  // no earlier load exists that could be kept.
  if (onlyOnChange && spkr == inUse.lastParentSpkr) return;
  inUse.lastParentSpkr = spkr;
  control->parentTransform = LoadSpeakerXForm(hset, spkr, control->parentExt, control->parentDir);
  AttachParentXForm(hset, control->parentTransform);
}

// Form (c): the set's semi-tied transform as the parent.
void SemiTiedParent(HMMSet* hset, XFormControl* control) {
  // Acts just as a fallback: a parent transform already in the control block is left in place.
  if (hset->semiTiedXForm != nullptr && control->parentTransform == nullptr) {
    control->parentTransform = hset->semiTiedXForm;
    AttachParentXForm(hset, control->parentTransform);
  }
}

void SetUpParent(HMMSet* hset, XFormControl* control, const char* datafn, bool first) {
  // At the first speaker an enabled parent is loaded unconditionally. Later calls reload it when
  // its speaker changes, and a call without a file name falls back to the semi-tied transform.
  if (first) {
    if (control->parentEnabled)
      LoadParent(hset, control, datafn, false);
    else
      SemiTiedParent(hset, control);
  } else if (datafn != nullptr && control->parentEnabled) {
    LoadParent(hset, control, datafn, true);
  } else {
    SemiTiedParent(hset, control);
  }
}

// Estimates and stores the last speaker's output transform.
void GenerateSpeakerXForm(HMMSet* hset, XFormControl* control) {
  std::string name = inUse.lastOutSpkr + (control->outExt != nullptr ? control->outExt : "");
  if (Trace() & T_GEN) printf("Generating transform %s (%i)\n", name.c_str(), inUse.numSpkrs);
  // Sums still pending for the last frame must enter the statistics before the estimation below
  // uses them.
  FlushAccumulation(nullptr);
  AdaptXForm* xf = NewOutputXForm(hset, name.c_str());
  control->outTransform = xf;
  if (xf == nullptr) return;
  EstimateAdaptXForm(hset, xf);
  // With mllrDiagCov, the transform that is stored and applied becomes the one from
  // DiagCovXForm(). The accumulators zeroed at the end still belong to xf, so the two pointers
  // must be kept apart.
  if (settings.mllrDiagCov && DiagCovXForm() != nullptr) control->outTransform = DiagCovXForm();
  AdaptXForm* out = control->outTransform;
  std::string dir = control->outDir != nullptr ? control->outDir : "";
  if (settings.keepXFormDistinct) {
    std::string file = dir.empty() ? name : SpeakerFile(dir.c_str(), name);
    SaveOneXForm(hset, out, file.c_str(), control->binarySave != 0);
  } else {
    // The transform is kept as a macro of the set; UpdateSpeakerXForms writes all of them to one
    // file at the end of the data.
    CreateXFormMacro(hset, out, name.c_str());
  }
  if (settings.saveSpkrModels) {
    // The set is adapted in place for saving: attach, since just attached transforms can be
    // applied, then apply, switch to variances, save and switch back. The means and variances stay
    // adapted afterwards; UpdateSpeakerXForms restores them or applies the next input transform,
    // which starts from the unadapted copies.
    AttachCurrentXForm(hset, out);
    ApplyXFormToModelSet(hset, out);
    ConvertSetVariances(hset, false);
    SaveHMMSet(hset, dir.empty() ? nullptr : dir.c_str(), nullptr, nullptr, control->binarySave != 0);
    ConvertSetVariances(hset, true);
    AttachCurrentXForm(hset, control->inputEnabled ? control->inTransform : nullptr);
  }
  // The next speaker must start from empty statistics. This comes last because the estimation
  // reads them.
  ZeroRegAccs(hset, xf);
}

}  // namespace

// ===========================================================================
// Records beside the model module's transform records

AdaptXFormExtra* XFormExtra(AdaptXForm* xf) {
  if (xf == nullptr) return nullptr;
  if (xf->info == nullptr) {
    // A transform without a heap of its own borrows its owner's; with neither, no record can be
    // made and the result is null.
    MemoryHeap* heap = xf->heap != nullptr ? xf->heap : (xf->owner != nullptr ? xf->owner->heap : nullptr);
    if (heap == nullptr) return nullptr;
    auto* e = static_cast<AdaptXFormExtra*>(New(heap, sizeof(AdaptXFormExtra)));
    if (e == nullptr) return nullptr;
    // New returns raw memory, so the record is constructed in place to give its members their
    // initial values. It is made on first request and found through xf->info from then on.
    new (e) AdaptXFormExtra();
    xf->info = e;
  }
  return static_cast<AdaptXFormExtra*>(xf->info);
}

RegTreeExtra* TreeExtra(HMMSet* hset, RegTree* rt) {
  // Works like XFormExtra, on the set's heap; later calls return the record already hung on the
  // tree, so callers can write to it and find the values again.
  if (rt == nullptr) return nullptr;
  if (rt->info == nullptr) {
    auto* e = static_cast<RegTreeExtra*>(New(hset->heap, sizeof(RegTreeExtra)));
    if (e == nullptr) return nullptr;
    new (e) RegTreeExtra();
    rt->info = e;
  }
  return static_cast<RegTreeExtra*>(rt->info);
}

TreeNodeExtra* NodeExtra(HMMSet* hset, TreeNode* n) {
  // One record per node, made on first request. A null node gives null, so callers can pass a
  // child pointer without testing it first.
  if (n == nullptr) return nullptr;
  if (n->info == nullptr) {
    auto* e = static_cast<TreeNodeExtra*>(New(hset->heap, sizeof(TreeNodeExtra)));
    if (e == nullptr) return nullptr;
    new (e) TreeNodeExtra();
    n->info = e;
  }
  return static_cast<TreeNodeExtra*>(n->info);
}

// ===========================================================================
// Module set-up

IntVec ParseConfIntVec(const char* text) {
  // Reads a text such as "IntVec 3 13 13 13": the type word, the count and then that many numbers.
  // The result lies on settingsStore, so InitAdaptModule must have created that heap.
  std::istringstream in(text != nullptr ? text : "");
  std::string word;
  if (!(in >> word)) {
    RaiseError(999, "ParseConfIntVec: format is  n b1 ... bn");
    return nullptr;
  }
  if (word != "IntVec") RaiseError(999, "ParseConfIntVec: format is IntVec d d d ....");
  std::string countText;
  char* end = nullptr;
  long n = 0;
  // The conversion happens inside the condition, after the word has been read. A count such as
  // "3x" leaves end on the x and is refused, as is one below 0 or above 100000.
  if (!(in >> countText) || (n = std::strtol(countText.c_str(), &end, 10), *end != '\0') || n < 0 || n > 100000) {
    RaiseError(999, "ParseConfIntVec: format is  n b1 ... bn");
    return nullptr;
  }
  IntVec v = NewIntVec(&settingsStore, static_cast<int>(n));
  if (v == nullptr) return nullptr;
  // Elements missing from the text stay 0: "IntVec 3 13 13" gives 13, 13, 0.
  for (int i = 1; i <= n; ++i) v[i] = 0;
  for (int i = 1; i <= n; ++i) {
    // The position is remembered so that a word that is no number can be put back. For "IntVec 2
    // 13 x" the loop stops at x with 13, 0, and the check for residual elements then finds the x.
    std::streampos at = in.tellg();
    std::string item;
    if (!(in >> item)) break;
    long val = std::strtol(item.c_str(), &end, 10);
    if (*end != '\0' || item.empty()) {
      // Reading the last word can set the end-of-text flag, which would make the seek and the
      // residual check fail unless it is cleared.
      in.clear();
      in.seekg(at);
      break;
    }
    v[i] = static_cast<int>(val);
  }
  std::string rest;
  if (in >> rest) RaiseError(999, "ParseConfIntVec: residual elements - format is  n b1 ... bn");
  return v;
}

// Brings the module to its starting state and can be called again. The heaps are reset and the
// state objects replaced before the configuration is read, because block sizes are parsed into
// settingsStore and would be lost in a later reset.
void InitAdaptModule(XFormControl* control) {
  RegisterModuleVersion("HAdapt", "");
  nParm = GetConfig("HADAPT", TRUE, cParm, MAXGLOBS);
  if (!heapsReady) {
    CreateHeap(&infoStore, "InfoStore", MSTAK, 1, 1.0f, 50000, 500000);
    CreateHeap(&accStore, "AccStore", MSTAK, 1, 1.0f, 50000, 500000);
    CreateHeap(&baseObsStore, "baseObsStore", MSTAK, 1, 1.0f, 50000, 500000);
    CreateHeap(&parentObsStore, "parentObsStore", MSTAK, 1, 1.0f, 50000, 500000);
    CreateHeap(&settingsStore, "adaptSettingsStore", MSTAK, 1, 1.0f, 1000, 100000);
    heapsReady = true;
  } else {
    ResetHeap(&infoStore);
    ResetHeap(&accStore);
    ResetHeap(&baseObsStore);
    ResetHeap(&parentObsStore);
    ResetHeap(&settingsStore);
  }
  // Assigns into the existing object, so references obtained from Config() stay valid. It also
  // drops the block-size pointers into the heap just reset.
  settings = Settings();
  generation = GenerationState();
  inUse = InUseState();

  if (nParm > 0) {
    int i;
    double d;
    Boolean b;
    std::string s;
    // Each value is overwritten just when its key is present, so the defaults from Settings()
    // remain for the others.
    if (LookupConfigInt(cParm, nParm, "TRACE", &i)) settings.trace = i;
    if (LookupConfigFloat(cParm, nParm, "MINOCCTHRESH", &d)) settings.minOccThresh = static_cast<float>(d);
    if (LookupConfigBool(cParm, nParm, "STOREMINFO", &b)) settings.storeMInfo = b;
    if (LookupConfigBool(cParm, nParm, "KEEPXFORMDISTINCT", &b)) settings.keepXFormDistinct = b;
    if (LookupConfigBool(cParm, nParm, "SAVESPKRMODELS", &b)) settings.saveSpkrModels = b;
    if (LookupConfigBool(cParm, nParm, "USEBIAS", &b)) settings.useBias = b;
    if (LookupConfigFloat(cParm, nParm, "SPLITTHRESH", &d)) settings.splitThresh = static_cast<float>(d);
    if (LookupConfigString(cParm, nParm, "TRANSKIND", s)) settings.xformKind = XFormKindFromName(s.c_str());
    if (LookupConfigString(cParm, nParm, "BLOCKSIZE", s)) settings.blockSize = ParseConfIntVec(s.c_str());
    if (LookupConfigString(cParm, nParm, "BASECLASS", s)) settings.baseClass = s;
    if (LookupConfigString(cParm, nParm, "REGTREE", s)) settings.regTree = s;
    if (LookupConfigString(cParm, nParm, "ADAPTKIND", s)) settings.adaptKind = AdaptKindFromName(s.c_str());
    if (LookupConfigInt(cParm, nParm, "MAXXFORMITER", &i)) settings.maxXFormIter = i;
    if (LookupConfigBool(cParm, nParm, "MLLRDIAGCOV", &b)) settings.mllrDiagCov = b;
    if (LookupConfigBool(cParm, nParm, "SWAPXFORMS", &b)) settings.swapXForms = b;
    if (LookupConfigBool(cParm, nParm, "MLLRCOV2CMLLR", &b)) settings.mllrCov2CMLLR = b;
    if (LookupConfigFloat(cParm, nParm, "SEMITIEDFLOOR", &d)) settings.semiTiedFloor = static_cast<float>(d);
    if (LookupConfigInt(cParm, nParm, "MAXSEMITIEDITER", &i)) settings.maxSemiTiedIter = i;
    if (LookupConfigBool(cParm, nParm, "SEMITIED2INPUTXFORM", &b)) settings.semiTied2InputXForm = b;
    if (LookupConfigBool(cParm, nParm, "SEMITIEDVFLOOR", &b)) settings.semiTiedVFloor = b;
    if (LookupConfigInt(cParm, nParm, "NUMNUISANCEDIM", &i)) settings.numNuisanceDim = i;
    if (LookupConfigBool(cParm, nParm, "STATICSEMITIED", &b)) settings.staticSemiTied = b;
    if (LookupConfigBool(cParm, nParm, "INITNUISANCEFR", &b)) settings.initNuisanceFR = b;
    if (LookupConfigBool(cParm, nParm, "INITNUISANCEFRIDENT", &b)) settings.initNuisanceFRIdent = b;
    // The names are in KindSlot order and are used as key prefixes, giving keys such as
    // MLLRMEANSPLITTHRESH or CMLLRBLOCKSIZE.
    static const char* const kKindNames[KIND_SLOTS] = {"MLLRMEAN", "MLLRCOV", "CMLLR"};
    for (int k = 0; k < KIND_SLOTS; ++k) {
      std::string p = kKindNames[k];
      if (LookupConfigFloat(cParm, nParm, (p + "SPLITTHRESH").c_str(), &d))
        settings.kindSplitThresh[k] = static_cast<float>(d);
      if (LookupConfigString(cParm, nParm, (p + "BLOCKSIZE").c_str(), s))
        settings.kindBlockSize[k] = ParseConfIntVec(s.c_str());
      if (LookupConfigString(cParm, nParm, (p + "BASECLASS").c_str(), s)) settings.kindBaseClass[k] = s;
      if (LookupConfigString(cParm, nParm, (p + "REGTREE").c_str(), s)) settings.kindRegTree[k] = s;
      if (LookupConfigString(cParm, nParm, (p + "ADAPTKIND").c_str(), s))
        settings.kindAdaptKind[k] = AdaptKindFromName(s.c_str());
    }
  }

  if (control != nullptr) {
    // The two values set aside here survive the reset of the control block; other fields filled in
    // by the caller before this call are lost.
    Boolean binarySave = control->binarySave;
    AdaptXForm* alignTransform = control->alignTransform;
    *control = XFormControl();
    control->outSpeakerMask = "*.%%%";
    control->binarySave = binarySave;
    control->alignTransform = alignTransform;
  }

  // The combinations are checked after all keys have been read, since each test involves more than
  // one setting. They look at the general xformKind.
  const Settings& c = settings;
  if (!c.keepXFormDistinct && c.swapXForms) RaiseError(999, "Cannot save swapped XForms in a TMF");
  if ((c.xformKind == MLLRCOV || c.xformKind == SEMIT) && c.useBias)
    RaiseError(999, "Cannot have a Bias with a Full variance transform");
  if (c.xformKind != MLLRMEAN && c.mllrDiagCov) RaiseError(999, "Cannot have mllrDiagCov and not have MLLRMEAN");
  if (c.mllrCov2CMLLR && !c.swapXForms) RaiseError(999, "Cannot save mllrCov as CMLLR");
  if (c.numNuisanceDim > 0 && c.xformKind != SEMIT) RaiseError(999, "Can only use HLDA with global SEMIT transforms");
  if (c.staticSemiTied && c.xformKind != SEMIT) RaiseError(999, "Can only use ststic semiTied  with SEMIT transforms");
}

// Memory from this heap lasts until ResetAdaptHeaps or InitAdaptModule; nothing that must outlive
// an utterance may be placed on it.
MemoryHeap* hadapt::AccStore() { return &accStore; }

void ResetAdaptHeaps() {
  if (!heapsReady) return;
  // Pending per-frame sums of the last frame belong to the statistics; fold
  // them before their caches go.
  if (generation.outXForm != nullptr) FlushAccumulation(nullptr);
  // Noted before the pointer is cleared, so that the accumulation caches are rebuilt below just
  // when they existed before.
  bool hadAccCaches = generation.accCaches != nullptr;
  ResetHeap(&infoStore);
  ResetHeap(&accStore);
  generation.accCaches = nullptr;
  // Attached transforms stay attached across utterances: their observation
  // caches are made again, empty, on the fresh heaps, so no vector stamped in
  // an earlier utterance can be handed back.
  if (inUse.attachedSet != nullptr) {
    // RebuildObsCaches resets the heap itself, so the explicit resets are needed just in the
    // branch without an attached set.
    RebuildObsCaches(inUse.attachedSet, inUse.attachedSet->appliedXForm, false);
    RebuildObsCaches(inUse.attachedSet, inUse.attachedSet->appliedParent, true);
    if (hadAccCaches) BuildAccCaches(inUse.attachedSet);
  } else {
    ResetHeap(&baseObsStore);
    ResetHeap(&parentObsStore);
    inUse.baseCaches = inUse.parentCaches = nullptr;
  }
}

// ===========================================================================
// Attaching

void AttachXFormInfo(HMMSet* hset) {
  int made = 0;
  ForEachSetComponent(
      hset,
      [&](MixPDF* mp) {
        auto* xi = NewZeroed<XFormInfo>(hset->heap);
        if (xi == nullptr) return;
        // Replaces the component's info pointer with an empty record, which drops any lists,
        // caches and copies reachable through an old one. RebuildAInfo therefore tests
        // hasXFormInfo before calling.
        mp->info = xi;
        ++made;
      },
      [] { RaiseError(7450, "AttachXFormInfo: Adaptation only available for PLAIN or SHARED systems!"); });
  if (Trace() & T_ATTACH) printf("Attached %d XFormInfo structures\n", made);
  hset->hasXFormInfo = TRUE;
}

// Fills the current slot; a null transform detaches it. Attaching changes no model parameters,
// which is left to ApplyXFormToModelSet.
void AttachCurrentXForm(HMMSet* hset, AdaptXForm* xform) { AttachSlot(hset, xform, false); }

void AttachParentXForm(HMMSet* hset, AdaptXForm* xform) {
  // The parent slot is filled first, so the accumulation caches built below see the new parent
  // chain. They are built for the MLLRCOV and CMLLR output kinds.
  AttachSlot(hset, xform, true);
  AdaptXForm* out = generation.outXForm;
  if (out != nullptr && out->xformSet != nullptr &&
      (out->xformSet->transformKind == MLLRCOV || out->xformSet->transformKind == CMLLR))
    BuildAccCaches(hset);
}

// Answers from the flag stored at attachment, so callers need not walk the chain.
Boolean CurrentChainHasVar() { return inUse.curHasVar; }
Boolean ParentChainHasVar() { return inUse.parHasVar; }

Boolean IsHardAssignment(AdaptXForm* xform) {
  return xform != nullptr && (xform->adaptationKind == TREE || xform->adaptationKind == BASE);
}

// ===========================================================================
// Model space

void ApplyLinXForm(LinXForm* lx, Vector vec) {
  // Computes A*x + b in place, with A block-diagonal. For block sizes 2 and 1 on a vector of 3,
  // the first block maps elements 1 and 2, the offset moves to 2 and the second block maps element
  // 3. Elements beyond the last block keep their value apart from the bias.
  if (lx == nullptr || vec == nullptr) return;
  int n = VectorLength(vec);
  if (lx->vecSize != n) RaiseError(999, "Transform dimension (%d) does not match mean dimension (%d)", lx->vecSize, n);
  // Each row needs the untransformed elements while vec is being overwritten, so the products read
  // from this copy. It has n + 1 entries because vectors are indexed from 1.
  std::vector<float> copy(vec, vec + n + 1);
  int nb = lx->blockSize != nullptr ? IntVecLength(lx->blockSize) : 0;
  int o = 0;
  for (int b = 1; b <= nb && o < n; ++b) {
    int bs = lx->blockSize[b];
    Matrix m = lx->blocks[b];
    for (int k = 1; k <= bs && o + k <= n; ++k) {
      float s = 0.0f;
      for (int l = 1; l <= bs && o + l <= n; ++l) s += m[k][l] * copy[o + l];
      vec[o + k] = s;
    }
    o += bs;
  }
  if (lx->bias != nullptr) {
    int bn = VectorLength(lx->bias);
    for (int i = 1; i <= n && i <= bn; ++i) vec[i] += lx->bias[i];
  }
}

// Puts back what AttachMInfo saved. A component without saved copies keeps its present values, so
// transforms applied to it can be undone just when storeMInfo was on at attachment.
void ResetComp(MixPDF* mp) {
  XFormInfo* xi = InfoOf(mp);
  if (xi == nullptr || xi->unadapted == nullptr) return;
  MInfo* mi = xi->unadapted;
  if (mi->mean != nullptr) CopyVector(mi->mean, mp->mean);
  if (mp->ckind != DIAGC && mp->ckind != INVDIAGC) {
    RaiseError(999, "ResetComp: bad ckind %d", mp->ckind);
    return;
  }
  // The constant depends on the variances, so the two are restored as a pair.
  if (mi->cov != nullptr) {
    CopyVector(mi->cov, mp->cov.var);
    mp->gConst = mi->gConst;
  }
}

// Recurses to the far end of the chain, resets the component there and applies the transforms on
// the way back, parents first. Repeated calls thus start from the unadapted values, where copies
// exist, and do not pile one transform on another.
void CompXForm(MixPDF* mp, AdaptXForm* xform, AInfo* node) {
  if (node == nullptr || xform == nullptr) return;
  if (node->next != nullptr && xform->parentXForm != nullptr)
    CompXForm(mp, xform->parentXForm, node->next);
  else
    ResetComp(mp);
  if (xform->adaptationKind != TREE && xform->adaptationKind != BASE) {
    RaiseError(999, "Only BASE and TREE adaptation currently supported");
    return;
  }
  if (xform->classXForm == nullptr || xform->xformSet == nullptr) return;
  if (node->classNo < 1 || node->classNo > IntVecLength(xform->classXForm)) return;
  int x = xform->classXForm[node->classNo];
  // A class without a transform leaves here with the reset, and any parent transforms, already
  // done.
  if (x <= 0 || x > xform->xformSet->numXForms) return;
  LinXForm* lx = xform->xformSet->xforms[x];
  switch (xform->xformSet->transformKind) {
    case MLLRMEAN:
    case MLLRCOV:
      // For MLLRCOV this is the model half of the work; ApplyFeatureChain applies the same matrix
      // to the observation.
      ApplyLinXForm(lx, mp->mean);
      break;
    case MLLRVAR:
      if (mp->ckind == DIAGC) {
        ApplyLinXForm(lx, mp->cov.var);
        DiagGConst(mp);
      } else if (mp->ckind == INVDIAGC) {
        int n = VectorLength(mp->cov.var);
        // The transform is meant for variances, so inverse ones are turned round, transformed and
        // turned back: a stored 0.25 becomes 4, a scale of 2 makes it 8, and 0.125 is stored. The
        // constant is then recomputed to match.
        for (int i = 1; i <= n; ++i) mp->cov.var[i] = 1.0f / mp->cov.var[i];
        ApplyLinXForm(lx, mp->cov.var);
        for (int i = 1; i <= n; ++i) mp->cov.var[i] = 1.0f / mp->cov.var[i];
        InvDiagGConst(mp);
      } else {
        RaiseError(999, "CompXForm: bad ckind %d", mp->ckind);
      }
      break;
    // Pure feature-space kinds such as CMLLR change no model parameter here.
    default:
      break;
  }
}

// Finds the component's class list by comparing the transform with the two slots of its owner, so
// it must have been attached first. If one transform fills both slots, the current list is used.
void ApplyComponentXForm(MixPDF* mp, AdaptXForm* xform) {
  if (xform == nullptr) return;
  XFormInfo* xi = InfoOf(mp);
  if (xi == nullptr) {
    RaiseError(999, "No adaptation information for component");
    return;
  }
  HMMSet* hset = xform->owner;
  AInfo* list;
  if (hset != nullptr && xform == hset->appliedXForm) {
    list = xi->currentList;
  } else if (hset != nullptr && xform == hset->appliedParent) {
    list = xi->parentList;
  } else {
    RaiseError(999, "Can only apply parent and current transform");
    return;
  }
  CompXForm(mp, xform, list);
}

void ApplyXFormToModelSet(HMMSet* hset, AdaptXForm* xform) {
  if (xform != hset->appliedXForm && xform != hset->appliedParent)
    RaiseError(999, "Can only apply parent and current transform");
  int n = 0;
  ForEachSetComponent(hset, [&](MixPDF* mp) {
    ApplyComponentXForm(mp, xform);
    ++n;
  });
  if (Trace() & T_ADAPT) printf("Adapted %d components\n", n);
}

void RestoreModelSet(HMMSet* hset) {
  // Undoes ApplyXFormToModelSet; the transforms themselves stay attached.
  ForEachSetComponent(hset, [&](MixPDF* mp) { ResetComp(mp); });
}

// ===========================================================================
// Feature space

Vector ApplyCompFeatureXForm(MixPDF* mp, Vector x, AdaptXForm* xform, float* det, int t) {
  *det = 0.0f;
  // The result is either x itself or a vector owned by a shared cache. Callers must not alter or
  // free the latter, nor keep it past the next frame, when it is overwritten. det is 0 whenever x
  // comes back untouched.
  if (xform == nullptr) return x;
  XFormInfo* xi = InfoOf(mp);
  if (xi == nullptr) {
    RaiseError(999, "No adaptation information for component");
    return x;
  }
  HMMSet* hset = xform->owner;
  AInfo* list;
  ObsCache* cache;
  if (hset != nullptr && xform == hset->appliedXForm) {
    list = xi->currentList;
    cache = xi->currentCache;
  } else if (hset != nullptr && xform == hset->appliedParent) {
    list = xi->parentList;
    cache = xi->parentCache;
  } else {
    RaiseError(999, "Can only apply parent and current transform");
    return x;
  }
  // Components whose index was 0 in RebuildObsCaches have no cache and need no transform.
  if (cache == nullptr || cache->vector == nullptr || list == nullptr) return x;
  // The frame number alone decides whether the cached vector is reused; x is not compared. Other
  // observations under the same number would get the old result, so the caches must be reset
  // before frame numbers start again.
  if (cache->frame != t) {
    int n = VectorLength(cache->vector), nx = VectorLength(x);
    // The cache has the dimension of the model mean: a longer observation is cut and a shorter one
    // is filled up with zeros.
    for (int i = 1; i <= n; ++i) cache->vector[i] = i <= nx ? x[i] : 0.0f;
    cache->det = ApplyFeatureChain(xform, list, cache->vector);
    cache->frame = t;
    if (Trace() & T_UPDATE) printf("Updated ObsCache %p at time %d\n", static_cast<void*>(cache), t);
  }
  *det = cache->det;
  return cache->vector;
}

void ResetObsCaches() {
  // Empties the caches but keeps them and their links to the components, so it is cheaper than a
  // rebuild and fits when the numbering restarts with the same transforms attached.
  for (ObsCache** list : {&inUse.baseCaches, &inUse.parentCaches})
    for (ObsCache* oc = *list; oc != nullptr; oc = oc->next) {
      oc->frame = -1;
      if (oc->vector != nullptr) ClearVector(oc->vector);
      oc->det = 0.0f;
    }
}

// ===========================================================================
// The per-speaker step

Boolean UpdateSpeakerXForms(HMMSet* hset, XFormControl* control, const char* datafn) {
  // Called with the name of each data file, and with null at the end of the data so that the last
  // speaker is finished too. With output enabled, files of speakers a, a, b and then null return
  // FALSE, FALSE, TRUE, TRUE: the third call estimates the transform for a, the last one that for
  // b.
  bool anyUse = control->outputEnabled || control->inputEnabled || control->parentEnabled;
  if (hset->hsKind != PLAINHS && hset->hsKind != SHAREDHS && anyUse)
    RaiseError(999, "Adaptation only supported for PLAINHS and SHAREDHS systems");
  bool generated = false;
  Boolean result = TRUE;
  if (control->outputEnabled) {
    std::string spkr;
    if (datafn != nullptr && !MaskMatch(control->outSpeakerMask, spkr, datafn))
      RaiseError(999, "Output xform mask %s does not match filename %s",
                 control->outSpeakerMask ? control->outSpeakerMask : "", datafn);
    if (datafn == nullptr || spkr != inUse.lastOutSpkr) {
      if (inUse.numSpkrs == 0) {
        SetUpParent(hset, control, datafn, true);
        result = FALSE;
      } else {
        // Must run before the new parent is set up and before lastOutSpkr changes, because the
        // statistics were gathered under the old parent and the transform is named after the old
        // speaker.
        GenerateSpeakerXForm(hset, control);
        generated = true;
        SetUpParent(hset, control, datafn, false);
        result = TRUE;
      }
      ++inUse.numSpkrs;
      inUse.lastOutSpkr = spkr;
    } else {
      if (control->parentEnabled && datafn != nullptr) {
        std::string pspkr;
        MaskMatch(control->parentSpeakerMask, pspkr, datafn);
        // The statistics of one output speaker must all be gathered under the same parent
        // transform, so a parent change within a speaker is reported.
        if (pspkr != inUse.lastParentSpkr)
          RaiseError(999, "Changing parent transform out of sync with output transform (%s %s)", pspkr.c_str(),
                     inUse.lastParentSpkr.c_str());
      }
      result = FALSE;
    }
  } else {
    SetUpParent(hset, control, datafn, false);
    result = TRUE;
  }

  bool done = false;
  if (datafn != nullptr && control->inputEnabled) {
    std::string spkr;
    if (!MaskMatch(control->inSpeakerMask, spkr, datafn))
      RaiseError(999, "Input xform mask %s does not match filename %s",
                 control->inSpeakerMask ? control->inSpeakerMask : "", datafn);
    // After an estimation the input transform is loaded and applied again even for the same
    // speaker, since saving speaker models may have left the set adapted by the output transform.
    if (generated || spkr != inUse.lastInSpkr) {
      std::string macro = spkr + (control->inExt != nullptr ? control->inExt : "");
      if (Trace() & T_GEN) printf("Using input transform %s\n", macro.c_str());
      inUse.lastInSpkr = spkr;
      // No directory is passed, so the file name is null and the look-up goes by macro name alone.
      control->inTransform = LoadSpeakerXForm(hset, spkr, control->inExt, nullptr);
      AttachCurrentXForm(hset, control->inTransform);
      if (control->inTransform != nullptr) ApplyXFormToModelSet(hset, control->inTransform);
      // A separate alignment set gets its own transform for the same speaker; without one,
      // alignment uses the input transform.
      if (control->alignSet != nullptr) {
        control->alignTransform = LoadSpeakerXForm(control->alignSet, spkr, control->alignExt, control->alignDir);
        AttachCurrentXForm(control->alignSet, control->alignTransform);
        if (control->alignTransform != nullptr) ApplyXFormToModelSet(control->alignSet, control->alignTransform);
      } else {
        control->alignTransform = control->inTransform;
      }
    }
  } else {
    // No input transform is going to overwrite the adapted values on this path, so the models are
    // put back explicitly.
    if (generated && (control->parentEnabled || control->inTransform != nullptr || settings.saveSpkrModels)) {
      RestoreModelSet(hset);
      done = true;
    } else if (!generated && control->inTransform != nullptr) {
      done = true;
    }
    // The semi-tied transforms serve as a default when neither case above applied and no alignment
    // transform has been chosen.
    if (!done && control->alignTransform == nullptr) {
      if (hset->semiTiedXForm != nullptr) {
        control->inTransform = hset->semiTiedXForm;
        AttachCurrentXForm(hset, control->inTransform);
      }
      if (control->alignSet != nullptr) {
        if (control->alignSet->semiTiedXForm != nullptr) {
          control->alignTransform = control->alignSet->semiTiedXForm;
          AttachCurrentXForm(control->alignSet, control->alignTransform);
        }
      } else {
        control->alignTransform = control->inTransform;
      }
    }
  }

  // At the end of the data, the transforms kept as macros by GenerateSpeakerXForm are written
  // together. With keepXFormDistinct they have already gone to separate files.
  if (datafn == nullptr && !settings.keepXFormDistinct) {
    std::string dir = control->outDir != nullptr ? control->outDir : "";
    std::string file = control->allXFormsFile != nullptr ? control->allXFormsFile : "TMF";
    std::string path = dir.empty() ? file : SpeakerFile(dir.c_str(), file);
    SaveAllXForm(hset, path.c_str(), control->binarySave != 0);
  }
  return result;
}
