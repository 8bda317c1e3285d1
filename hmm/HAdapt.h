// Adaptation module: linear transforms of a model set, held and applied to
// the Gaussian components (model space) and to observations (feature space),
// the per-speaker bookkeeping of which transforms are loaded, generated and
// saved, and the generation path: accumulators filled by the forward-backward
// pass and the estimation of MLLRMEAN, MLLRCOV, CMLLR and SEMIT transforms.
//
// The transform records themselves (AdaptXForm, XFormSet, LinXForm,
// BaseClass, RegTree, InputXForm) are read and written by the model module;
// the fields of them that only this module uses hang on their `info` hooks.
#pragma once

#include "hmm/HMath.h"
#include "hmm/HMem.h"
#include "hmm/HModel.h"
#include "hmm/HShell.h"

// ---------------------------------------------------------------------------
// Records kept beside the model module's transform records

// Which statistics estimation collects for a transform.
struct AccSelect {
  Boolean wantSums = FALSE;      // occupancy-weighted sums of observations
  Boolean wantSquares = FALSE;   // ... and of their squares
  Boolean wantMatrices = FALSE;  // per-dimension weighted outer products
};

// Hung on AdaptXForm::info.
struct AdaptXFormExtra {
  AccSelect accSelect;
  RegTree* tree = nullptr;  // set for TREE adaptation
};

// Hung on RegTree::info and TreeNode::info.
struct RegTreeExtra {
  float occThreshold = 0.0f;
};
struct TreeNodeExtra {
  float occupancy = 0.0f;
  int dim = 0;
};

// Accessors: the record is made on the owner's heap on first use.
AdaptXFormExtra* XFormExtra(AdaptXForm* xf);
RegTreeExtra* TreeExtra(HMMSet* hset, RegTree* rt);
TreeNodeExtra* NodeExtra(HMMSet* hset, TreeNode* n);

// ---------------------------------------------------------------------------
// Per-component adaptation records

struct AInfo {
  int classNo;  // the component's class in that transform's base class
  int depth;    // 1 for the transform, 2 for its parent, ...
  AInfo* next;
};

struct MInfo {
  Vector mean;  // copy of the unadapted mean, or none
  Vector cov;   // copy of the unadapted variances, or none
  float gConst;
};

struct ObsCache {
  int frame;     // frame of the cached vector, -1 when empty
  Vector vector; // the transformed observation
  float det;     // sum of the halved log-determinants applied
  ObsCache* next;
};

// One per component while a transform is being generated.
struct RegAcc {
  float occupancy;
  Vector sum;      // or none
  Vector sumSq;    // or none
  // Shared by every component of a base class (none unless the transform
  // wants matrices): per dimension i, the weighted outer product of the
  // block holding i; the current frame's outer products per block; the
  // frame's per-dimension sums of occupancy / variance; the frame's vector.
  DMatrix* weightedOuter;  // 1..vecSize
  DMatrix* frameOuter;     // 1..number of blocks
  DVector frameWeights;
  Vector frameObs;
  IntVec blockSize;        // the class's blocks
};

// Used when a parent transform makes the observation differ between the
// components of one class.
struct AccCache {
  int classNo;
  DVector frameWeights;  // over all dimensions
  DMatrix* weightedOuter;  // 1..number of blocks: outer products of the frame
  IntVec blockSize;
  RegAcc* regAcc;        // the class's shared accumulators
  Boolean filled;        // outer products of this frame stored
  AccCache* next;
};

// Hung on MixPDF::info.
struct XFormInfo {
  AInfo* currentList;
  MInfo* unadapted;
  AInfo* parentList;
  RegAcc* accumulators;
  ObsCache* currentCache;
  ObsCache* parentCache;
  AccCache* classCache;
};

// ---------------------------------------------------------------------------
// The caller's per-run record

struct XFormControl {
  const char* outSpeakerMask = nullptr;
  const char* inSpeakerMask = nullptr;
  const char* parentSpeakerMask = nullptr;
  const char* outExt = nullptr;
  const char* inExt = nullptr;
  const char* parentExt = nullptr;
  const char* alignExt = nullptr;
  const char* outDir = nullptr;
  const char* parentDir = nullptr;
  const char* alignDir = nullptr;
  Boolean outputEnabled = FALSE;
  Boolean inputEnabled = FALSE;
  Boolean parentEnabled = FALSE;
  const char* allXFormsFile = nullptr;
  Boolean binarySave = FALSE;
  AdaptXForm* inTransform = nullptr;
  AdaptXForm* outTransform = nullptr;
  AdaptXForm* parentTransform = nullptr;
  HMMSet* alignSet = nullptr;
  AdaptXForm* alignTransform = nullptr;
};

// ---------------------------------------------------------------------------
// Transforms in use

void InitAdaptModule(XFormControl* control);
IntVec ParseConfIntVec(const char* text);
void ResetAdaptHeaps();
Boolean UpdateSpeakerXForms(HMMSet* hset, XFormControl* control, const char* datafn);
void AttachXFormInfo(HMMSet* hset);
void AttachCurrentXForm(HMMSet* hset, AdaptXForm* xform);
void AttachParentXForm(HMMSet* hset, AdaptXForm* xform);
void ApplyXFormToModelSet(HMMSet* hset, AdaptXForm* xform);
void RestoreModelSet(HMMSet* hset);
void ApplyComponentXForm(MixPDF* mp, AdaptXForm* xform);
void CompXForm(MixPDF* mp, AdaptXForm* xform, AInfo* node);
void ResetComp(MixPDF* mp);
// The observation x as component mp must score it at frame t; *det gets the
// log-determinant term. The result must not be changed by the caller.
Vector ApplyCompFeatureXForm(MixPDF* mp, Vector x, AdaptXForm* xform, float* det, int t);
void ApplyLinXForm(LinXForm* linXForm, Vector vec);
void ResetObsCaches();
Boolean IsHardAssignment(AdaptXForm* xform);

// TRUE when the current (parent) chain holds an MLLRVAR transform.
Boolean CurrentChainHasVar();
Boolean ParentChainHasVar();

// ---------------------------------------------------------------------------
// Statistics and estimation

// Estimation accumulators of one class or tree node (double precision).
struct AdaptAccs {
  double occupancy = 0.0;
  int dim = 0;
  IntVec blockSize = nullptr;
  TransformKind kind = MLLRMEAN;
  DVector* K = nullptr;  // 1..dim
  DMatrix* G = nullptr;  // 1..dim (full symmetric)
  DVector D = nullptr;   // 1..dim, MLLRDIAGCOV only
};

AdaptXForm* NewAdaptXForm(HMMSet* hset, const char* name);
AdaptXForm* NewOutputXForm(HMMSet* hset, const char* name);
AdaptXForm* OutputXForm();  // the transform under construction, or none
void AccumulateAdaptFrame(HMMSet* hset, Vector x, MixPDF* mp, int t, float gamma);
void FlushAccumulation(Vector x);
void AccMixPDFStats(HMMSet* hset, MixPDF* mp, AdaptAccs* accs);
Boolean EstimateAdaptXForm(HMMSet* hset, AdaptXForm* xform);
void EstimateLinXForm(AdaptAccs* accs, AdaptXForm* xform, IntVec classes);
void ZeroRegAccs(HMMSet* hset, AdaptXForm* xform);
// c = a x b in single precision; the target may be a or b. Mismatched
// sizes are reported and leave c as it was.
void MatrixMult(Matrix a, Matrix b, Matrix c);
AdaptXForm* CopyAdaptXForm(MemoryHeap* heap, AdaptXForm* xform);
XFormSet* CopyXFormSet(MemoryHeap* heap, XFormSet* set);
LinXForm* CopyLinXForm(MemoryHeap* heap, LinXForm* linXForm);
// The diagonal-variance companion of the last output transform, or none.
AdaptXForm* DiagCovXForm();
