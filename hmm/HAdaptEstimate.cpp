// Adaptation module, second half: accumulators filled frame by frame by the
// forward-backward pass, and the estimation of a speaker's transforms per
// base class or regression-tree node.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "hmm/HAdapt.h"
#include "hmm/HAdaptInternal.h"
#include "hmm/HFB.h"

using namespace hadapt;

namespace {

int Trace() { return Config().trace; }

DMatrix ZeroDMatrix(MemoryHeap* x, int r, int c) {
  DMatrix m = NewDMatrix(x, r, c);
  if (m != nullptr) ClearDMatrix(m);
  return m;
}
DVector ZeroDVector(MemoryHeap* x, int n) {
  DVector v = NewDVector(x, n);
  if (v != nullptr) ClearDVector(v);
  return v;
}

int NumBlocks(IntVec bs) { return bs != nullptr ? IntVecLength(bs) : 0; }

// The block holding dimension i (1-based): its number, offset and size.
int BlockOf(IntVec bs, int i, int* offset, int* size) {
  int o = 0;
  for (int b = 1; b <= NumBlocks(bs); ++b) {
    if (i <= o + bs[b]) {
      *offset = o;
      *size = bs[b];
      return b;
    }
    o += bs[b];
  }
  *offset = 0;
  *size = 0;
  return 0;
}

// The first component of class c, or none.
MixPDF* FirstComponent(BaseClass* bc, int c) {
  for (ItemLink* p = bc->classes[c]; p != nullptr; p = p->next)
    if (p->item != nullptr && p->item->pdf != nullptr) return p->item->pdf;
  return nullptr;
}

RegAcc* ClassAcc(BaseClass* bc, int c) {
  MixPDF* mp = FirstComponent(bc, c);
  return mp != nullptr && InfoOf(mp) != nullptr ? InfoOf(mp)->accumulators : nullptr;
}

// The block structure of a class: the configured one, else one block of the
// class's vector size.
IntVec ClassBlocks(MemoryHeap* heap, TransformKind kind, int dim) {
  IntVec bs = BlockSizeFor(kind);
  if (bs != nullptr) return bs;
  IntVec one = NewIntVec(heap, 1);
  if (one != nullptr) one[1] = dim;
  return one;
}

void AddOuter(DMatrix m, const float* x, int o, int n, double w) {
  for (int k = 1; k <= n; ++k)
    for (int l = 1; l <= n; ++l) m[k][l] += w * x[o + k] * x[o + l];
}

bool BiasFor(TransformKind k) { return Config().useBias && (k == MLLRMEAN || k == CMLLR); }

void AttachRegAccs(HMMSet* hset, AdaptXForm* xf) {
  if (!hset->hasXFormInfo) AttachXFormInfo(hset);
  BaseClass* bc = xf->baseClass;
  AccSelect sel = XFormExtra(xf)->accSelect;
  MemoryHeap* heap = hset->heap;
  int made = 0;
  for (int c = 1; c <= bc->numClasses; ++c) {
    MixPDF* first = FirstComponent(bc, c);
    if (first == nullptr) continue;
    int dim = VectorLength(first->mean);
    RegAcc shared{};
    shared.blockSize = ClassBlocks(heap, xf->xformSet->transformKind, dim);
    if (sel.wantMatrices) {
      int nb = NumBlocks(shared.blockSize);
      shared.frameWeights = ZeroDVector(heap, dim);
      shared.frameObs = CreateVector(heap, dim);
      if (shared.frameObs != nullptr) ClearVector(shared.frameObs);
      shared.frameOuter = static_cast<DMatrix*>(New(heap, sizeof(DMatrix) * (nb + 1)));
      for (int b = 1; b <= nb; ++b) shared.frameOuter[b] = ZeroDMatrix(heap, shared.blockSize[b], shared.blockSize[b]);
      shared.weightedOuter = static_cast<DMatrix*>(New(heap, sizeof(DMatrix) * (dim + 1)));
      for (int i = 1; i <= dim; ++i) {
        int o, n;
        BlockOf(shared.blockSize, i, &o, &n);
        shared.weightedOuter[i] = ZeroDMatrix(heap, n, n);
      }
    }
    ForEachClassComponent(bc, c, [&](MixPDF* mp) {
      XFormInfo* xi = InfoOf(mp);
      if (xi == nullptr) return;
      auto* ra = NewZeroed<RegAcc>(heap);
      if (ra == nullptr) return;
      *ra = shared;
      ra->occupancy = 0.0f;
      int n = VectorLength(mp->mean);
      if (sel.wantSums && (ra->sum = CreateVector(heap, n)) != nullptr) ClearVector(ra->sum);
      if (sel.wantSquares && (ra->sumSq = CreateVector(heap, n)) != nullptr) ClearVector(ra->sumSq);
      xi->accumulators = ra;
      ++made;
    });
  }
  if (Trace() & T_ATTACH) printf("Attached %d RegAcc structures\n", made);
  hset->hasAccumulators = TRUE;
}

// ---------------------------------------------------------------------------
// Estimation accumulators

AdaptAccs MakeAccs(int dim, IntVec blockSize, TransformKind kind) {
  AdaptAccs a;
  a.dim = dim;
  a.blockSize = blockSize;
  a.kind = kind;
  int extra = BiasFor(kind) ? 1 : 0;
  bool wantK = kind == MLLRMEAN || kind == CMLLR;
  a.G = static_cast<DMatrix*>(New(&globalStack, sizeof(DMatrix) * (dim + 1)));
  if (wantK) a.K = static_cast<DVector*>(New(&globalStack, sizeof(DVector) * (dim + 1)));
  bool shareFirst = Config().staticSemiTied && kind == SEMIT;
  for (int i = 1; i <= dim; ++i) {
    int o, n;
    int b = BlockOf(blockSize, i, &o, &n);
    if (shareFirst && b > 1 && blockSize[1] == n) {
      a.G[i] = a.G[i - o];
    } else {
      a.G[i] = ZeroDMatrix(&globalStack, n + extra, n + extra);
    }
    if (wantK) a.K[i] = ZeroDVector(&globalStack, n + extra);
  }
  if (Config().mllrDiagCov && kind == MLLRMEAN) a.D = ZeroDVector(&globalStack, dim);
  return a;
}

// G_i as a full matrix and its pseudo-inverse.
DMatrix InverseOf(DMatrix g) {
  int n = DMatrixRows(g);
  DMatrix u = NewDMatrix(&globalStack, n, n), v = NewDMatrix(&globalStack, n, n);
  DVector w = NewDVector(&globalStack, n);
  DMatrix a = NewDMatrix(&globalStack, n, n), inv = NewDMatrix(&globalStack, n, n);
  if (u == nullptr || v == nullptr || w == nullptr || a == nullptr || inv == nullptr) return nullptr;
  CopyDMatrix(g, a);
  InvSVD(a, u, w, v, inv);
  return inv;
}

double Dot(const double* a, const double* b, int n) {
  double s = 0.0;
  for (int k = 1; k <= n; ++k) s += a[k] * b[k];
  return s;
}

double Quad(DMatrix m, const double* x, int n) {
  double s = 0.0;
  for (int k = 1; k <= n; ++k)
    for (int l = 1; l <= n; ++l) s += x[k] * m[k][l] * x[l];
  return s;
}

void MatVec(DMatrix m, const double* x, double* y, int n) {
  for (int k = 1; k <= n; ++k) {
    double s = 0.0;
    for (int l = 1; l <= n; ++l) s += m[k][l] * x[l];
    y[k] = s;
  }
}

// Auxiliary value of a row w with cofactors c.
double RowAux(double occ, DMatrix g, DVector kv, const double* c, const double* w, int n) {
  double cw = Dot(c, w, n);
  double val = occ * std::log(std::fabs(cw)) - 0.5 * Quad(g, w, n);
  if (kv != nullptr) val += Dot(w, kv, n);
  return val;
}

// The root of the scale equation with the larger value.
double ScaleRoot(double p, double q, double occ) {
  double disc = q * q + 4.0 * p * occ;
  if (disc < 0) {
    RaiseError(-1, "WARNING: accumulates incorrect (%f < 0) - resetting", disc);
    disc = 0;
  }
  if (p == 0) return 0.0;
  double r = std::sqrt(disc);
  double a1 = (r - q) / (2 * p), a2 = (-r - q) / (2 * p);
  auto f = [&](double a) { return occ * std::log(std::fabs(q + p * a)) - 0.5 * p * a * a; };
  return f(a2) > f(a1) ? a2 : a1;
}

void NotUpdating(int b, int row, int iter, double cur, double cand, double occ) {
  if (cur - cand > 1.0e-5 * std::fabs(cand))
    printf("  Not updating transform (Block: %d Row: %d Iter: %d (%f %f))\n", b, row, iter, cur / occ, cand / occ);
}

// Row-by-row update of a full block transform (MLLRCOV, SEMIT and CMLLR):
// A is the block (n x n), bias the block's bias column when present.
// Returns log |det A|.
double UpdateBlockRows(AdaptAccs* accs, int b, int o, int n, DMatrix A, double* bias, bool useK, int iters) {
  double occ = accs->occupancy;
  bool withBias = bias != nullptr;
  int m = n + (withBias ? 1 : 0);
  std::vector<DMatrix> inv(n + 1);
  for (int k = 1; k <= n; ++k) inv[k] = InverseOf(accs->G[o + k]);
  DVector c = NewDVector(&globalStack, n);
  std::vector<double> cx(m + 1, 0.0), w(m + 1), cur(m + 1), tmp(m + 1);
  for (int it = 1; it <= iters; ++it) {
    for (int k = 1; k <= n; ++k) {
      DMatrix G = accs->G[o + k];
      DVector K = useK ? accs->K[o + k] : nullptr;
      if (inv[k] == nullptr || c == nullptr) continue;
      CofactorRow(A, k, c);
      for (int l = 1; l <= n; ++l) cx[l] = c[l];
      if (withBias) cx[m] = 0.0;
      for (int l = 1; l <= n; ++l) cur[l] = A[k][l];
      if (withBias) cur[m] = bias[k];
      MatVec(inv[k], cx.data(), tmp.data(), m);
      double p = Dot(cx.data(), tmp.data(), m);
      if (useK) {
        std::vector<double> gk(m + 1);
        MatVec(inv[k], K, gk.data(), m);
        double q = Dot(cx.data(), gk.data(), m);
        double alpha = ScaleRoot(p, q, occ);
        for (int l = 1; l <= m; ++l) w[l] = alpha * tmp[l] + gk[l];
      } else {
        if (p <= 0) continue;
        double s = std::sqrt(occ / p);
        for (int l = 1; l <= m; ++l) w[l] = s * tmp[l];
      }
      double auxCur = RowAux(occ, G, K, cx.data(), cur.data(), m);
      double auxNew = RowAux(occ, G, K, cx.data(), w.data(), m);
      if (auxNew > auxCur) {
        for (int l = 1; l <= n; ++l) A[k][l] = w[l];
        if (withBias) bias[k] = w[m];
      } else {
        NotUpdating(b, k, it, auxCur, auxNew, occ);
      }
    }
  }
  if (c == nullptr) return 0.0;
  double det = CofactorRow(A, 1, c);
  return det != 0.0 ? std::log(std::fabs(det)) : 0.0;
}

// Starting rows of a CMLLR block: each a diagonal scale and bias.
void InitCMLLRRows(AdaptAccs* accs, int b, int o, int n, DMatrix A, double* bias) {
  double occ = accs->occupancy;
  bool withBias = bias != nullptr;
  for (int k = 1; k <= n; ++k) {
    DMatrix G = accs->G[o + k];
    DVector K = accs->K[o + k];
    int e = n + 1;
    double g11 = G[k][k], g12 = withBias ? G[k][e] : 0.0, g22 = withBias ? G[e][e] : 1.0;
    double k1 = K[k], k2 = withBias ? K[e] : 0.0;
    double det = withBias ? g11 * g22 - g12 * g12 : g11;
    double scale = 1.0, off = 0.0;
    if (det != 0.0) {
      // Inverse of the 1x1 or 2x2 problem; the cofactor is 1 on the scale.
      double i11 = withBias ? g22 / det : 1.0 / g11, i12 = withBias ? -g12 / det : 0.0,
             i22 = withBias ? g11 / det : 0.0;
      double p = i11;
      double q = i11 * k1 + i12 * k2;
      double alpha = ScaleRoot(p, q, occ);
      scale = i11 * (alpha + k1) + i12 * k2;
      off = withBias ? i12 * (alpha + k1) + i22 * k2 : 0.0;
    }
    auto aux = [&](double s, double t) {
      double quad = g11 * s * s + 2 * g12 * s * t + (withBias ? g22 * t * t : 0.0);
      return occ * std::log(std::fabs(s)) - (0.5 * quad - (s * k1 + t * k2));
    };
    double vNew = aux(scale, off), vId = aux(1.0, 0.0);
    for (int l = 1; l <= n; ++l) A[k][l] = 0.0;
    if (det == 0.0 || !(vNew >= vId)) {
      if (vId - vNew > 1.0e-5 * std::fabs(vNew))
        printf(" Issue in intialising row %d of block %d (%f->%f)\n", k, b, vNew / occ, vId / occ);
      scale = 1.0;
      off = 0.0;
    }
    A[k][k] = scale;
    if (withBias) bias[k] = off;
  }
}

LinXForm* NewLinXForm(MemoryHeap* heap, int dim, IntVec blockSize, bool withBias) {
  auto* lx = NewZeroed<LinXForm>(heap);
  if (lx == nullptr) return nullptr;
  int nb = NumBlocks(blockSize);
  lx->vecSize = dim;
  lx->blockSize = NewIntVec(heap, nb);
  lx->blocks = static_cast<Matrix*>(New(heap, sizeof(Matrix) * (nb + 1)));
  if (lx->blockSize == nullptr || lx->blocks == nullptr) return nullptr;
  for (int b = 1; b <= nb; ++b) {
    lx->blockSize[b] = blockSize[b];
    lx->blocks[b] = NewSharedMatrix(heap, blockSize[b], blockSize[b]);
    if (lx->blocks[b] != nullptr) ClearMatrix(lx->blocks[b]);
  }
  if (withBias) {
    lx->bias = NewSharedVector(heap, dim);
    if (lx->bias != nullptr) ClearVector(lx->bias);
  }
  return lx;
}

// Appends a transform to a set with room for numClasses; its number, or 0.
int AppendXForm(AdaptXForm* xf, LinXForm* lx) {
  XFormSet* xs = xf->xformSet;
  int room = xf->baseClass != nullptr ? xf->baseClass->numClasses : 0;
  if (lx == nullptr || xs->numXForms >= room) return 0;
  xs->xforms[++xs->numXForms] = lx;
  return xs->numXForms;
}

void AssignClasses(AdaptXForm* xf, IntVec classes, int number) {
  if (classes == nullptr) return;
  for (int c = 1; c <= IntVecLength(classes) && c <= IntVecLength(xf->classXForm); ++c)
    if (classes[c]) xf->classXForm[c] = number;
}

// Statistics of all components of the marked classes into fresh accumulators.
AdaptAccs ClassAccs(HMMSet* hset, AdaptXForm* xf, IntVec classes, int firstClass) {
  BaseClass* bc = xf->baseClass;
  TransformKind kind = xf->xformSet->transformKind;
  MixPDF* first = FirstComponent(bc, firstClass);
  int dim = first != nullptr ? VectorLength(first->mean) : 0;
  RegAcc* fra = ClassAcc(bc, firstClass);
  IntVec bs = fra != nullptr && fra->blockSize != nullptr ? fra->blockSize : ClassBlocks(&globalStack, kind, dim);
  AdaptAccs accs = MakeAccs(dim, bs, kind);
  for (int c = 1; c <= bc->numClasses; ++c) {
    if (!classes[c]) continue;
    ForEachClassComponent(bc, c, [&](MixPDF* mp) { AccMixPDFStats(hset, mp, &accs); });
    if (kind == MLLRCOV || kind == CMLLR) {
      RegAcc* ra = ClassAcc(bc, c);
      if (ra == nullptr || ra->weightedOuter == nullptr) continue;
      for (int i = 1; i <= dim; ++i) {
        int o, n;
        BlockOf(bs, i, &o, &n);
        for (int k = 1; k <= n; ++k)
          for (int l = 1; l <= n; ++l) accs.G[i][k][l] += ra->weightedOuter[i][k][l];
      }
    }
  }
  return accs;
}

// ---------------------------------------------------------------------------
// Regression trees

float NodeOccupancy(HMMSet* hset, AdaptXForm* xf, TreeNode* n) {
  TreeNodeExtra* ne = NodeExtra(hset, n);
  double occ = 0.0;
  BaseClass* bc = xf->baseClass;
  if (n->childCount == 0 && n->leafClasses != nullptr) {
    for (int k = 1; k <= IntVecLength(n->leafClasses); ++k) {
      int c = n->leafClasses[k];
      if (c < 1 || c > bc->numClasses) continue;
      ForEachClassComponent(bc, c, [&](MixPDF* mp) {
        XFormInfo* xi = InfoOf(mp);
        if (xi != nullptr && xi->accumulators != nullptr) occ += xi->accumulators->occupancy;
        int dim = VectorLength(mp->mean);
        if (ne->dim == 0) ne->dim = dim;
        if (ne->dim != dim) RaiseError(999, "Inconsistent dimensions in baseclasses (%d %d)", ne->dim, dim);
      });
    }
  } else {
    for (int k = 1; k <= n->childCount; ++k) {
      occ += NodeOccupancy(hset, xf, n->children[k]);
      TreeNodeExtra* ce = NodeExtra(hset, n->children[k]);
      if (ne->dim == 0) ne->dim = ce->dim;
    }
  }
  ne->occupancy = static_cast<float>(occ);
  return ne->occupancy;
}

void MarkLeaves(TreeNode* n, IntVec v, int numClasses) {
  if (n->childCount == 0 && n->leafClasses != nullptr) {
    for (int k = 1; k <= IntVecLength(n->leafClasses); ++k) {
      int c = n->leafClasses[k];
      if (c >= 1 && c <= numClasses) v[c] = 1;
    }
  }
}

void EstimateForNode(HMMSet* hset, AdaptXForm* xf, TreeNode* n, IntVec v) {
  int first = 0;
  for (int c = 1; c <= IntVecLength(v); ++c)
    if (v[c]) {
      first = c;
      break;
    }
  if (first == 0) return;
  if (Trace() & T_TREE) {
    printf("Using node %d (%f) to adapt baseclasses: \n", n->number, NodeExtra(hset, n)->occupancy);
    for (int c = 1; c <= IntVecLength(v); ++c)
      if (v[c]) printf(" %d", c);
    printf("\n");
  }
  AdaptAccs accs = ClassAccs(hset, xf, v, first);
  EstimateLinXForm(&accs, xf, v);
}

// Returns 1 when the node was under the threshold.
int TreeWalk(HMMSet* hset, AdaptXForm* xf, TreeNode* n, IntVec v, float threshold) {
  TreeNodeExtra* ne = NodeExtra(hset, n);
  int numClasses = xf->baseClass->numClasses;
  if (Trace() & T_TREE) printf("Node %d (%f)\n", n->number, ne->occupancy);
  if (ne->occupancy > threshold) {
    IntVec u = NewIntVec(&globalStack, numClasses);
    ClearIntVec(u);
    if (n->childCount == 0) {
      MarkLeaves(n, u, numClasses);
      EstimateForNode(hset, xf, n, u);
    } else {
      bool under = false;
      for (int k = 1; k <= n->childCount; ++k)
        if (TreeWalk(hset, xf, n->children[k], u, threshold)) under = true;
      if (under) EstimateForNode(hset, xf, n, u);
    }
    return 0;
  }
  if (n->childCount == 0)
    MarkLeaves(n, v, numClasses);
  else
    for (int k = 1; k <= n->childCount; ++k) TreeWalk(hset, xf, n->children[k], v, threshold);
  return 1;
}

void SwapXForm(HMMSet* hset, AdaptXForm* xf);
void EstimateSemiTied(HMMSet* hset, AdaptXForm* xf, IntVec classes);

}  // namespace

// ===========================================================================
// Transforms under construction

AdaptXForm* OutputXForm() { return Generation().outXForm; }
AdaptXForm* DiagCovXForm() { return Generation().diagCovXForm; }

AdaptXForm* NewAdaptXForm(HMMSet* hset, const char* name) {
  Settings& cfg = Config();
  MemoryHeap* heap = hset->heap;
  auto* xf = NewZeroed<AdaptXForm>(heap);
  auto* xs = NewZeroed<XFormSet>(heap);
  if (xf == nullptr || xs == nullptr) return nullptr;
  xf->xformName = CopyString(heap, name);
  xf->fileName = CopyString(heap, name);
  xf->heap = heap;
  xf->owner = hset;
  xf->useCount = 0;
  xs->transformKind = cfg.xformKind;
  xf->xformSet = xs;
  TransformKind kind = cfg.xformKind;
  int slot = KindSlot(kind);
  AdaptKind akind = cfg.adaptKind;
  if (akind == BASE && slot >= 0) akind = cfg.kindAdaptKind[slot];
  xf->adaptationKind = akind;
  AdaptXFormExtra* ex = XFormExtra(xf);
  if (akind == TREE) {
    std::string tree = !cfg.regTree.empty() ? cfg.regTree : (slot >= 0 ? cfg.kindRegTree[slot] : std::string());
    if (tree.empty()) {
      RaiseError(999, "GetRegTree: No regression tree macro name specified\n");
      return nullptr;
    }
    RegTree* rt = LoadRegTreeMacro(hset, PathBaseName(tree.c_str()).c_str(), tree.c_str());
    if (rt == nullptr) return nullptr;
    ex->tree = rt;
    xf->baseClass = rt->baseClass;
  } else if (akind == BASE) {
    std::string bcName = !cfg.baseClass.empty() ? cfg.baseClass : (slot >= 0 ? cfg.kindBaseClass[slot] : std::string());
    if (bcName.empty()) {
      RaiseError(-1, "No baseclass macro name specified - global transform assumed");
      bcName = "global";
    }
    xf->baseClass = LoadBaseClassMacro(hset, PathBaseName(bcName.c_str()).c_str(), bcName.c_str());
  } else {
    RaiseError(999, "Transform kind not current supported");
  }
  BaseClass* bc = xf->baseClass;
  if (bc == nullptr) return nullptr;
  std::string captured;
  if (hset->setId != nullptr && !MaskMatch(bc->mmfIdMask, captured, hset->setId))
    RaiseError(999, "HMM set ID %s is not compatible with base class mask %s", hset->setId, bc->mmfIdMask);
  xf->classXForm = NewIntVec(heap, bc->numClasses);
  if (xf->classXForm != nullptr) ClearIntVec(xf->classXForm);
  xs->xforms = static_cast<LinXForm**>(New(heap, sizeof(LinXForm*) * (bc->numClasses + 1)));
  xs->numXForms = 0;
  ex->accSelect.wantSums = kind != SEMIT;
  ex->accSelect.wantSquares = cfg.mllrDiagCov || kind == MLLRCOV || kind == CMLLR;
  ex->accSelect.wantMatrices = kind == MLLRCOV || kind == CMLLR;
  xf->parentXForm = hset->appliedParent;
  if (xf->parentXForm != nullptr) ++xf->parentXForm->useCount;
  return xf;
}

AdaptXForm* NewOutputXForm(HMMSet* hset, const char* name) {
  GenerationState& g = Generation();
  AdaptXForm* xf = NewAdaptXForm(hset, name);
  if (xf == nullptr) return nullptr;
  g.diagCovXForm = nullptr;
  if (Config().mllrDiagCov) {
    AdaptXForm* d = NewAdaptXForm(hset, name);
    if (d != nullptr) {
      d->xformSet->transformKind = MLLRVAR;
      XFormExtra(d)->accSelect = XFormExtra(xf)->accSelect;
      if (d->parentXForm != nullptr) --d->parentXForm->useCount;
      d->parentXForm = xf;
      g.diagCovXForm = d;
    }
  }
  if (!hset->hasAccumulators) AttachRegAccs(hset, xf);
  g.outXForm = xf;
  return xf;
}

// ===========================================================================
// Accumulation

void hadapt::BuildAccCaches(HMMSet* hset) {
  GenerationState& g = Generation();
  AdaptXForm* out = g.outXForm;
  g.accCaches = nullptr;
  if (out == nullptr || out->baseClass == nullptr) return;
  AdaptXForm* parent = hset->appliedParent;
  if (out->parentXForm != parent) {
    out->parentXForm = parent;
    if (parent != nullptr) ++parent->useCount;
  }
  BaseClass* bc = out->baseClass;
  long possible = bc->numClasses + 1;
  for (AdaptXForm* x = parent; x != nullptr; x = x->parentXForm)
    if (x->xformSet != nullptr && IsFeatureKind(x->xformSet->transformKind)) possible *= x->xformSet->numXForms + 1;
  std::map<long, AccCache*> byIndex;
  for (int c = 1; c <= bc->numClasses; ++c)
    ForEachClassComponent(bc, c, [&](MixPDF* mp) {
      XFormInfo* xi = InfoOf(mp);
      if (xi == nullptr || xi->accumulators == nullptr) return;
      RegAcc* ra = xi->accumulators;
      long index = c, d = bc->numClasses + 1;
      AInfo* node = xi->parentList;
      for (AdaptXForm* x = parent; x != nullptr && node != nullptr; x = x->parentXForm, node = node->next) {
        if (x->xformSet == nullptr || !IsFeatureKind(x->xformSet->transformKind)) continue;
        if (x->classXForm != nullptr && node->classNo >= 1 && node->classNo <= IntVecLength(x->classXForm))
          index += d * x->classXForm[node->classNo];
        d *= x->xformSet->numXForms + 1;
      }
      AccCache*& ac = byIndex[index];
      if (ac == nullptr) {
        ac = NewZeroed<AccCache>(AccStore());
        if (ac == nullptr) return;
        int dim = VectorLength(mp->mean);
        int nb = NumBlocks(ra->blockSize);
        ac->classNo = c;
        ac->regAcc = ra;
        ac->blockSize = ra->blockSize;
        ac->frameWeights = ZeroDVector(AccStore(), dim);
        ac->weightedOuter = static_cast<DMatrix*>(New(AccStore(), sizeof(DMatrix) * (nb + 1)));
        for (int b = 1; b <= nb; ++b) ac->weightedOuter[b] = ZeroDMatrix(AccStore(), ra->blockSize[b], ra->blockSize[b]);
        ac->next = g.accCaches;
        g.accCaches = ac;
      }
      xi->classCache = ac;
    });
  if (Trace() & T_CACHE) printf("Created %d AccCaches (of %ld possible)\n", static_cast<int>(byIndex.size()), possible);
}

void AccumulateAdaptFrame(HMMSet* hset, Vector x, MixPDF* mp, int t, float gamma) {
  XFormInfo* xi = InfoOf(mp);
  if (xi == nullptr || xi->accumulators == nullptr) return;
  RegAcc* ra = xi->accumulators;
  int n = VectorLength(x);
  ra->occupancy += gamma;
  if (ra->sum != nullptr)
    for (int i = 1; i <= n && i <= VectorLength(ra->sum); ++i) ra->sum[i] += gamma * x[i];
  if (ra->sumSq != nullptr)
    for (int i = 1; i <= n && i <= VectorLength(ra->sumSq); ++i) ra->sumSq[i] += gamma * x[i] * x[i];
  if (ra->weightedOuter == nullptr) return;
  bool changed = false;
  if (hset->appliedXForm != hset->appliedParent) {
    if (hset->appliedParent != nullptr) {
      if (CurrentChainHasVar() || ParentChainHasVar()) {
        ApplyComponentXForm(mp, hset->appliedParent);
        changed = true;
      }
    } else if (hset->appliedXForm != nullptr && CurrentChainHasVar()) {
      ResetComp(mp);
      changed = true;
    }
  }
  GenerationState& g = Generation();
  if (t != g.lastFolded) {
    FlushAccumulation(x);
    g.lastFolded = t;
  }
  if (mp->ckind == DIAGC || mp->ckind == INVDIAGC) {
    int dim = VectorLength(mp->cov.var);
    if (g.accCaches != nullptr) {
      AccCache* ac = xi->classCache;
      if (ac != nullptr) {
        if (!ac->filled) {
          int o = 0;
          for (int b = 1; b <= NumBlocks(ac->blockSize); ++b) {
            int bsz = ac->blockSize[b];
            if (o + bsz <= n) AddOuter(ac->weightedOuter[b], x, o, bsz, 1.0);
            o += bsz;
          }
          ac->filled = TRUE;
        }
        for (int i = 1; i <= dim && i <= DVectorLength(ac->frameWeights); ++i) ac->frameWeights[i] += gamma / VarianceOf(mp, i);
      }
    } else {
      for (int i = 1; i <= dim && i <= DVectorLength(ra->frameWeights); ++i) ra->frameWeights[i] += gamma / VarianceOf(mp, i);
    }
  }
  if (changed && hset->appliedXForm != nullptr) ApplyComponentXForm(mp, hset->appliedXForm);
}

void FlushAccumulation(Vector x) {
  GenerationState& g = Generation();
  AdaptXForm* out = g.outXForm;
  if (out != nullptr && out->baseClass != nullptr) {
    BaseClass* bc = out->baseClass;
    if (g.accCaches != nullptr) {
      for (AccCache* ac = g.accCaches; ac != nullptr; ac = ac->next) {
        RegAcc* ra = ac->regAcc;
        int dim = DVectorLength(ac->frameWeights);
        if (ra != nullptr && ra->weightedOuter != nullptr && dim > 0 && ac->frameWeights[1] > 0) {
          for (int i = 1; i <= dim; ++i) {
            int o, n;
            int b = BlockOf(ac->blockSize, i, &o, &n);
            if (b == 0) continue;
            DMatrix w = ra->weightedOuter[i], m = ac->weightedOuter[b];
            for (int k = 1; k <= n; ++k)
              for (int l = 1; l <= n; ++l) w[k][l] += ac->frameWeights[i] * m[k][l];
          }
        }
        ClearDVector(ac->frameWeights);
        for (int b = 1; b <= NumBlocks(ac->blockSize); ++b) ClearDMatrix(ac->weightedOuter[b]);
        ac->filled = FALSE;
      }
    } else {
      for (int c = 1; c <= bc->numClasses; ++c) {
        RegAcc* ra = ClassAcc(bc, c);
        if (ra == nullptr || ra->weightedOuter == nullptr || ra->frameWeights == nullptr) continue;
        int dim = DVectorLength(ra->frameWeights);
        if (dim > 0 && ra->frameWeights[1] > 0) {
          int o = 0;
          for (int b = 1; b <= NumBlocks(ra->blockSize); ++b) {
            ClearDMatrix(ra->frameOuter[b]);
            AddOuter(ra->frameOuter[b], ra->frameObs, o, ra->blockSize[b], 1.0);
            o += ra->blockSize[b];
          }
          for (int i = 1; i <= dim; ++i) {
            int off, n;
            int b = BlockOf(ra->blockSize, i, &off, &n);
            if (b == 0) continue;
            DMatrix w = ra->weightedOuter[i], m = ra->frameOuter[b];
            for (int k = 1; k <= n; ++k)
              for (int l = 1; l <= n; ++l) w[k][l] += ra->frameWeights[i] * m[k][l];
          }
          ClearDVector(ra->frameWeights);
        }
      }
      if (x != nullptr)
        for (int c = 1; c <= bc->numClasses; ++c) {
          RegAcc* ra = ClassAcc(bc, c);
          if (ra == nullptr || ra->frameObs == nullptr) continue;
          int n = VectorLength(ra->frameObs), nx = VectorLength(x);
          for (int i = 1; i <= n; ++i) ra->frameObs[i] = i <= nx ? x[i] : 0.0f;
        }
    }
  }
  // Without a new frame the run of frames has ended: the next frame number
  // starts a new one even if it equals the last.
  if (x == nullptr) g.lastFolded = -1;
}

void AccMixPDFStats(HMMSet* hset, MixPDF* mp, AdaptAccs* accs) {
  XFormInfo* xi = InfoOf(mp);
  if (xi == nullptr || xi->accumulators == nullptr) return;
  RegAcc* ra = xi->accumulators;
  double occ = ra->occupancy;
  if (!(occ > Config().minOccThresh)) return;
  if (mp->ckind != DIAGC && mp->ckind != INVDIAGC) {
    RaiseError(999, "AccMixPDFStats: bad ckind %d", mp->ckind);
    return;
  }
  accs->occupancy += occ;
  bool changed = false;
  if (hset->appliedParent != hset->appliedXForm) {
    if (hset->appliedParent != nullptr) {
      ApplyComponentXForm(mp, hset->appliedParent);
      changed = true;
    } else if (hset->appliedXForm != nullptr) {
      ResetComp(mp);
      changed = true;
    }
  }
  int dim = std::min(accs->dim, VectorLength(mp->mean));
  Vector mu = mp->mean;
  Vector s = ra->sum;
  bool bias = BiasFor(accs->kind);
  switch (accs->kind) {
    case MLLRMEAN:
      if (s == nullptr) break;
      for (int i = 1; i <= dim; ++i) {
        int o, n;
        if (BlockOf(accs->blockSize, i, &o, &n) == 0) continue;
        double w = 1.0 / VarianceOf(mp, i);
        int m = n + (bias ? 1 : 0);
        std::vector<double> xi2(m + 1);
        for (int k = 1; k <= n; ++k) xi2[k] = mu[o + k];
        if (bias) xi2[m] = 1.0;
        for (int k = 1; k <= m; ++k) {
          accs->K[i][k] += w * s[i] * xi2[k];
          for (int l = 1; l <= m; ++l) accs->G[i][k][l] += w * occ * xi2[k] * xi2[l];
        }
        if (accs->D != nullptr && ra->sumSq != nullptr) accs->D[i] += w * ra->sumSq[i];
      }
      break;
    case MLLRCOV:
      if (s == nullptr) break;
      for (int i = 1; i <= dim; ++i) {
        int o, n;
        if (BlockOf(accs->blockSize, i, &o, &n) == 0) continue;
        double w = 1.0 / VarianceOf(mp, i);
        for (int k = 1; k <= n; ++k)
          for (int l = 1; l <= n; ++l)
            accs->G[i][k][l] += w * (occ * mu[o + k] * mu[o + l] - s[o + k] * mu[o + l] - mu[o + k] * s[o + l]);
      }
      break;
    case CMLLR:
      if (s == nullptr) break;
      for (int i = 1; i <= dim; ++i) {
        int o, n;
        if (BlockOf(accs->blockSize, i, &o, &n) == 0) continue;
        double w = 1.0 / VarianceOf(mp, i);
        for (int k = 1; k <= n; ++k) accs->K[i][k] += w * mu[i] * s[o + k];
        if (bias) {
          int e = n + 1;
          for (int k = 1; k <= n; ++k) {
            accs->G[i][e][k] += w * s[o + k];
            accs->G[i][k][e] += w * s[o + k];
          }
          accs->K[i][e] += w * occ * mu[i];
          accs->G[i][e][e] += w * occ;
        }
      }
      break;
    case SEMIT:
      break;
    default:
      RaiseError(999, "Transform kind not currently supported");
      break;
  }
  if (changed && hset->appliedXForm != nullptr) ApplyComponentXForm(mp, hset->appliedXForm);
}

// ===========================================================================
// Estimation

void EstimateLinXForm(AdaptAccs* accs, AdaptXForm* xform, IntVec classes) {
  int dim = accs->dim;
  int total = 0;
  for (int b = 1; b <= NumBlocks(accs->blockSize); ++b) total += accs->blockSize[b];
  if (total != dim) {
    RaiseError(999, "Incompatible xform sizes %d and %d (block)", dim, total);
    return;
  }
  TransformKind kind = accs->kind;
  bool bias = BiasFor(kind);
  LinXForm* lx = NewLinXForm(xform->heap, dim, accs->blockSize, bias);
  int number = AppendXForm(xform, lx);
  if (number == 0) return;
  AssignClasses(xform, classes, number);
  StackMark mark;
  double occ = accs->occupancy;
  int iters = static_cast<int>(Config().maxXFormIter);
  double logDet = 0.0;
  int o = 0;
  for (int b = 1; b <= NumBlocks(accs->blockSize); ++b) {
    int n = accs->blockSize[b];
    switch (kind) {
      case MLLRMEAN: {
        int m = n + (bias ? 1 : 0);
        std::vector<double> w(m + 1);
        for (int k = 1; k <= n; ++k) {
          DMatrix inv = InverseOf(accs->G[o + k]);
          if (inv == nullptr) continue;
          MatVec(inv, accs->K[o + k], w.data(), m);
          for (int l = 1; l <= n; ++l) lx->blocks[b][k][l] = static_cast<float>(w[l]);
          if (bias) lx->bias[o + k] = static_cast<float>(w[m]);
          if (accs->D != nullptr && DiagCovXForm() != nullptr) {
            // Kept for the diagonal-variance companion below.
            DMatrix G = accs->G[o + k];
            accs->D[o + k] = (accs->D[o + k] - 2 * Dot(w.data(), accs->K[o + k], m) + Quad(G, w.data(), m)) / occ;
          }
        }
        break;
      }
      case MLLRCOV:
      case CMLLR: {
        DMatrix A = ZeroDMatrix(&globalStack, n, n);
        std::vector<double> bv(n + 1, 0.0);
        double* bp = kind == CMLLR && bias ? bv.data() : nullptr;
        if (kind == CMLLR) {
          InitCMLLRRows(accs, b, o, n, A, bp);
        } else {
          for (int k = 1; k <= n; ++k) {
            double g = accs->G[o + k][k][k] / occ;
            A[k][k] = g > 0 ? 1.0 / std::sqrt(g) : 1.0;
          }
        }
        logDet += UpdateBlockRows(accs, b, o, n, A, bp, kind == CMLLR, iters);
        for (int k = 1; k <= n; ++k) {
          for (int l = 1; l <= n; ++l) lx->blocks[b][k][l] = static_cast<float>(A[k][l]);
          if (bp != nullptr) lx->bias[o + k] = static_cast<float>(bv[k]);
        }
        break;
      }
      default:
        break;
    }
    o += n;
  }
  if (kind == MLLRCOV || kind == CMLLR) lx->logDet = static_cast<float>(2.0 * logDet);
  if (kind == MLLRMEAN && accs->D != nullptr && DiagCovXForm() != nullptr) {
    AdaptXForm* d = DiagCovXForm();
    IntVec ones = NewIntVec(&globalStack, dim);
    for (int i = 1; i <= dim; ++i) ones[i] = 1;
    LinXForm* dx = NewLinXForm(d->heap, dim, ones, false);
    int dn = AppendXForm(d, dx);
    if (dn > 0) {
      double ld = 0.0;
      for (int i = 1; i <= dim; ++i) {
        dx->blocks[i][1][1] = static_cast<float>(accs->D[i]);
        ld += std::log(accs->D[i] * accs->D[i]);
      }
      dx->logDet = static_cast<float>(ld);
      AssignClasses(d, classes, dn);
    }
  }
  if (Trace() & T_EST) printf("Estimated XForm %d using %f observations\n", number, occ);
}

Boolean EstimateAdaptXForm(HMMSet* hset, AdaptXForm* xform) {
  if (xform == nullptr || xform->baseClass == nullptr) return FALSE;
  BaseClass* bc = xform->baseClass;
  TransformKind kind = xform->xformSet->transformKind;
  float threshold = SplitThreshFor(kind);
  Boolean result = FALSE;
  StackMark mark;
  if (xform->adaptationKind == BASE) {
    xform->xformSet->numXForms = 0;
    IntVec classes = NewIntVec(&globalStack, bc->numClasses);
    if (kind == SEMIT) {
      ClearIntVec(classes);
      for (int c = 1; c <= bc->numClasses; ++c) classes[c] = 1;
      EstimateSemiTied(hset, xform, classes);
    } else {
      for (int c = 1; c <= bc->numClasses; ++c) {
        ClearIntVec(classes);
        classes[c] = 1;
        if (FirstComponent(bc, c) == nullptr) continue;
        AdaptAccs accs = ClassAccs(hset, xform, classes, c);
        if (!(accs.occupancy > threshold)) {
          xform->classXForm[c] = 0;
          continue;
        }
        EstimateLinXForm(&accs, xform, classes);
      }
    }
    result = TRUE;
  } else if (xform->adaptationKind == TREE) {
    RegTree* rt = XFormExtra(xform)->tree;
    if (rt != nullptr && rt->top != nullptr) {
      TreeExtra(hset, rt)->occThreshold = threshold;
      NodeOccupancy(hset, xform, rt->top);
      TreeNode* test = rt->top;
      if (!rt->valid && rt->top->childCount > 0) test = rt->top->children[1];
      if (!(NodeExtra(hset, test)->occupancy < threshold)) {
        xform->xformSet->numXForms = 0;
        ClearIntVec(xform->classXForm);
        if (kind == SEMIT) {
          RaiseError(999, "No support for semi-tied transforms with regression class trees");
        } else if (rt->valid) {
          IntVec v = NewIntVec(&globalStack, bc->numClasses);
          ClearIntVec(v);
          TreeWalk(hset, xform, rt->top, v, threshold);
        } else {
          for (int k = 1; k <= rt->top->childCount; ++k) {
            IntVec v = NewIntVec(&globalStack, bc->numClasses);
            ClearIntVec(v);
            TreeWalk(hset, xform, rt->top->children[k], v, threshold);
          }
        }
      }
    }
    result = xform->xformSet->numXForms > 0 ? TRUE : FALSE;
  } else {
    RaiseError(999, "Only TREE and BASE adaptation kinds currently supported");
    return FALSE;
  }
  if (Config().swapXForms) SwapXForm(hset, xform);
  return result;
}

void ZeroRegAccs(HMMSet* hset, AdaptXForm* xform) {
  if (!hset->hasAccumulators || xform == nullptr || xform->baseClass == nullptr) return;
  BaseClass* bc = xform->baseClass;
  for (int c = 1; c <= bc->numClasses; ++c) {
    ForEachClassComponent(bc, c, [&](MixPDF* mp) {
      XFormInfo* xi = InfoOf(mp);
      if (xi == nullptr || xi->accumulators == nullptr) return;
      RegAcc* ra = xi->accumulators;
      ra->occupancy = 0.0f;
      if (ra->sum != nullptr) ClearVector(ra->sum);
      if (ra->sumSq != nullptr) ClearVector(ra->sumSq);
    });
    RegAcc* ra = ClassAcc(bc, c);
    if (ra != nullptr && ra->weightedOuter != nullptr)
      for (int i = 1; i <= DVectorLength(ra->frameWeights); ++i) ClearDMatrix(ra->weightedOuter[i]);
  }
}

// ===========================================================================
// Copies and swapping

void MatrixMult(Matrix a, Matrix b, Matrix c) {
  int rows = MatrixRows(a), inner = MatrixColumns(a), cols = MatrixColumns(b);
  // A target of another shape would be written past its end: refused too.
  if (inner != MatrixRows(b) || MatrixRows(c) != rows || MatrixColumns(c) != cols) {
    RaiseError(999, "HMath: MatrixMult: Matrices not the same size!\n");
    return;
  }
  // Through a temporary, so the target may be one of the factors.
  std::vector<float> t(static_cast<size_t>(rows) * cols);
  for (int i = 1; i <= rows; ++i)
    for (int j = 1; j <= cols; ++j) {
      float sum = 0.0f;
      for (int k = 1; k <= inner; ++k) sum += a[i][k] * b[k][j];
      t[static_cast<size_t>(i - 1) * cols + (j - 1)] = sum;
    }
  for (int i = 1; i <= rows; ++i)
    for (int j = 1; j <= cols; ++j) c[i][j] = t[static_cast<size_t>(i - 1) * cols + (j - 1)];
}

LinXForm* CopyLinXForm(MemoryHeap* heap, LinXForm* lx) {
  if (lx == nullptr) return nullptr;
  auto* c = NewZeroed<LinXForm>(heap);
  if (c == nullptr) return nullptr;
  *c = *lx;
  int nb = NumBlocks(lx->blockSize);
  c->blockSize = NewIntVec(heap, nb);
  c->blocks = static_cast<Matrix*>(New(heap, sizeof(Matrix) * (nb + 1)));
  if (c->blockSize == nullptr || c->blocks == nullptr) return nullptr;
  CopyIntVec(lx->blockSize, c->blockSize);
  for (int b = 1; b <= nb; ++b) {
    c->blocks[b] = NewSharedMatrix(heap, lx->blockSize[b], lx->blockSize[b]);
    if (c->blocks[b] != nullptr) CopyMatrix(lx->blocks[b], c->blocks[b]);
  }
  if (lx->bias != nullptr) {
    c->bias = NewSharedVector(heap, VectorLength(lx->bias));
    if (c->bias != nullptr) CopyVector(lx->bias, c->bias);
  }
  if (lx->varFloor != nullptr) {
    c->varFloor = NewSharedVector(heap, VectorLength(lx->varFloor));
    if (c->varFloor != nullptr) CopyVector(lx->varFloor, c->varFloor);
  }
  c->useCount = 0;
  return c;
}

XFormSet* CopyXFormSet(MemoryHeap* heap, XFormSet* xs) {
  if (xs == nullptr) return nullptr;
  auto* c = NewZeroed<XFormSet>(heap);
  if (c == nullptr) return nullptr;
  *c = *xs;
  c->xforms = static_cast<LinXForm**>(New(heap, sizeof(LinXForm*) * (xs->numXForms + 1)));
  if (c->xforms == nullptr) return nullptr;
  for (int i = 1; i <= xs->numXForms; ++i) c->xforms[i] = CopyLinXForm(heap, xs->xforms[i]);
  c->useCount = 0;
  return c;
}

AdaptXForm* CopyAdaptXForm(MemoryHeap* heap, AdaptXForm* xf) {
  if (xf == nullptr) return nullptr;
  auto* c = NewZeroed<AdaptXForm>(heap);
  if (c == nullptr) return nullptr;
  *c = *xf;
  c->heap = heap;
  c->xformName = xf->xformName != nullptr ? CopyString(heap, xf->xformName) : nullptr;
  c->fileName = xf->fileName != nullptr ? CopyString(heap, xf->fileName) : nullptr;
  c->info = nullptr;
  if (AdaptXFormExtra* e = static_cast<AdaptXFormExtra*>(xf->info)) *XFormExtra(c) = *e;
  if (xf->xformSet != nullptr && xf->xformSet->useCount == 0) {
    c->xformSet = CopyXFormSet(heap, xf->xformSet);
    if (xf->classXForm != nullptr) {
      c->classXForm = NewIntVec(heap, IntVecLength(xf->classXForm));
      if (c->classXForm != nullptr) CopyIntVec(xf->classXForm, c->classXForm);
    }
  }
  c->useCount = 0;
  c->swapped = nullptr;
  return c;
}

namespace {

void SwapXForm(HMMSet* hset, AdaptXForm* xf) {
  AdaptXForm* parent = xf->parentXForm;
  if (parent == nullptr) {
    if (Trace() & T_SWAP) printf("No transform to swap for %s\n", xf->xformName ? xf->xformName : "");
    return;
  }
  AdaptXForm* copy = CopyAdaptXForm(hset->heap, parent);
  if (copy == nullptr) return;
  bool sameClasses = xf->baseClass == parent->baseClass || xf->baseClass->numClasses == 1 ||
                     parent->baseClass->numClasses == 1;
  bool kinds = xf->xformSet->transformKind == MLLRCOV && parent->xformSet->transformKind == MLLRMEAN;
  if (!sameClasses) {
    if (Trace() & T_SWAP) {
      printf("Inappropriate combination  of  baseclasses %s %s\n", xf->xformName, parent->xformName);
      printf("General case not currently supported");
    }
    return;
  }
  if (!kinds) {
    if (Trace() & T_SWAP) {
      char a[MAXSTRLEN], b[MAXSTRLEN];
      printf("Inappropriate combination of transform kinds %s %s\n", XFormKindName(xf->xformSet->transformKind, a),
             XFormKindName(parent->xformSet->transformKind, b));
      printf("General transform swapping not currently supported\n");
    }
    return;
  }
  if (xf->xformSet->numXForms == 1) {
    LinXForm* A = xf->xformSet->xforms[1];
    StackMark mark;
    for (int j = 1; j <= copy->xformSet->numXForms; ++j) {
      LinXForm* P = copy->xformSet->xforms[j];
      bool match = NumBlocks(P->blockSize) == NumBlocks(A->blockSize);
      for (int b = 1; match && b <= NumBlocks(A->blockSize); ++b) match = P->blockSize[b] == A->blockSize[b];
      if (!match) {
        RaiseError(999, "Not currently supported");
        continue;
      }
      int o = 0;
      for (int b = 1; b <= NumBlocks(A->blockSize); ++b) {
        int n = A->blockSize[b];
        Matrix a = A->blocks[b], p = P->blocks[b];
        if (Config().mllrCov2CMLLR) {
          MatrixMult(a, p, p);
        } else {
          Matrix W = CreateMatrix(&globalStack, n, n);
          Matrix ainv = CreateMatrix(&globalStack, n, n);
          MatrixMult(a, p, W);
          InvertMatrix(a, ainv);
          MatrixMult(W, ainv, p);
        }
        if (P->bias != nullptr) {
          std::vector<double> nb(n + 1);
          for (int k = 1; k <= n; ++k) {
            double s = 0;
            for (int r = 1; r <= n; ++r) s += a[k][r] * P->bias[o + r];
            nb[k] = s;
          }
          for (int k = 1; k <= n; ++k) P->bias[o + k] = static_cast<float>(nb[k]);
        }
        o += n;
      }
    }
  }
  if (Config().mllrCov2CMLLR) xf->xformSet->transformKind = CMLLR;
  xf->swapped = copy;
  copy->parentXForm = xf;
  xf->parentXForm = parent->parentXForm;
}

// Whether a semi-tied transform over `bc` can become the set's input
// transform; each reason against it is reported. The front end applies an
// input transform as one full matrix, so a block structure rules it out.
bool CanStoreAsInputXForm(HMMSet* hset, BaseClass* bc) {
  bool ok = true;
  auto refuse = [&ok](const char* why) {
    RaiseError(999, "%s", why);
    ok = false;
  };
  if (bc->numClasses != 1) refuse("Can only store as input XForm with global transform");
  if (hset->swidth[0] > 1) refuse("Can only store as input XForm with single stream");
  if (hset->inputXForm != nullptr) refuse("Can not store as input XForm if HMMSet already has an input XForm");
  if (hset->semiTiedXForm != nullptr) refuse("Can not store as input XForm if HMMSet already has an semitied XForm");
  if (NumBlocks(BlockSizeFor(SEMIT)) > 1) refuse("Can not store as input XForm if full XForm used");
  return ok;
}

// Semi-tied statistics come from the forward-backward pass's mean and full
// covariance accumulators on each component.
void EstimateSemiTied(HMMSet* hset, AdaptXForm* xf, IntVec classes) {
  Settings& cfg = Config();
  BaseClass* bc = xf->baseClass;
  int S = hset->swidth[0];
  if (cfg.numNuisanceDim > 0 && S > 1) RaiseError(999, "Can only have Nuisance Dimensions with single streams");
  // The setting only asks whether the transform could serve as the input
  // transform; the transform itself stays a semi-tied one either way.
  if (cfg.semiTied2InputXForm) CanStoreAsInputXForm(hset, bc);
  for (int c = 1; c <= bc->numClasses; ++c) {
    if (!classes[c]) continue;
    MixPDF* first = FirstComponent(bc, c);
    if (first == nullptr) continue;
    int dim = VectorLength(first->mean);
    IntVec bs = ClassBlocks(&globalStack, SEMIT, dim);
    if (cfg.numNuisanceDim > 0 && NumBlocks(bs) > 1) RaiseError(999, "Can only use HLDA projections with a single block");
    if (cfg.staticSemiTied)
      for (int b = 2; b <= NumBlocks(bs); ++b)
        if (bs[b] != bs[1]) RaiseError(999, "Inconsistent block size [1 %d] and [%d %d]", bs[1], b, bs[b]);
    // Per component: occupancy, mean and covariance about its own mean.
    struct Comp {
      MixPDF* mp;
      double occ;
      std::vector<double> mu;
      std::vector<double> W;  // dim x dim
    };
    std::vector<Comp> comps;
    ForEachClassComponent(bc, c, [&](MixPDF* mp) {
      auto* ma = static_cast<MuAcc*>(GetSharedHook(mp->mean));
      auto* va = static_cast<VaAcc*>(GetSharedHook(mp->cov.var));
      if (ma == nullptr || va == nullptr || va->full == nullptr || ma->occ <= 0) return;
      if (std::fabs(ma->occ - va->occ) > 0.1) RaiseError(999, "State-clustered systems only for semitied updates");
      Comp cp{mp, ma->occ, std::vector<double>(dim + 1), std::vector<double>((dim + 1) * (dim + 1))};
      for (int i = 1; i <= dim; ++i) cp.mu[i] = mp->mean[i] + ma->mu[i] / ma->occ;
      for (int i = 1; i <= dim; ++i)
        for (int j = 1; j <= dim; ++j) {
          double e = va->full[i][j] / ma->occ - (ma->mu[i] / ma->occ) * (ma->mu[j] / ma->occ);
          cp.W[i * (dim + 1) + j] = e * ma->occ;
        }
      comps.push_back(std::move(cp));
    });
    if (comps.empty()) continue;
    const int W1 = dim + 1;
    double total = 0;
    for (auto& cp : comps) total += cp.occ;
    // Global mean and total covariance of the class's data.
    std::vector<double> gm(W1, 0.0), tot(W1 * W1, 0.0);
    for (auto& cp : comps)
      for (int i = 1; i <= dim; ++i) gm[i] += cp.occ * cp.mu[i] / total;
    for (auto& cp : comps)
      for (int i = 1; i <= dim; ++i)
        for (int j = 1; j <= dim; ++j)
          tot[i * W1 + j] += (cp.W[i * W1 + j] + cp.occ * (cp.mu[i] - gm[i]) * (cp.mu[j] - gm[j])) / total;
    // Average within-class covariance, for the floor.
    std::vector<double> avg(W1 * W1, 0.0);
    for (auto& cp : comps)
      for (size_t k = 0; k < avg.size(); ++k) avg[k] += cp.W[k] / total;
    if (bc->numClasses > 1 && hset->semiTiedXForm != nullptr) {
      printf("WARNINING: using total baseclass variance, not average state variance\n");
      avg = tot;
    }
    int nuis = cfg.numNuisanceDim > 0 && cfg.numNuisanceDim < dim && NumBlocks(bs) == 1 ? cfg.numNuisanceDim : 0;
    DMatrix A = ZeroDMatrix(&globalStack, dim, dim);
    for (int i = 1; i <= dim; ++i) A[i][i] = 1.0;
    if (nuis > 0 && cfg.initNuisanceFR) {
      // Useful dimensions first, in descending order of their Fisher ratio.
      std::vector<double> fr(W1, 0.0);
      std::vector<int> order;
      for (int i = 1; i <= dim; ++i) {
        fr[i] = avg[i * W1 + i] > 0 ? tot[i * W1 + i] / avg[i * W1 + i] - 1.0 : 0.0;
        order.push_back(i);
      }
      std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return fr[a] > fr[b]; });
      if (cfg.initNuisanceFRIdent) std::sort(order.begin(), order.begin() + (dim - nuis));
      if (Trace() & T_CACHE) {
        printf("Initial");
        for (int i = 1; i <= dim; ++i) printf(" %f", fr[i]);
        printf("\nSelection Order");
        for (int i : order) printf(" %d", i);
        printf("\n");
      }
      for (int r = 1; r <= dim; ++r) {
        for (int k = 1; k <= dim; ++k) A[r][k] = 0.0;
        A[r][order[r - 1]] = 1.0;
      }
    }
    // Floor: a fraction of the variances of the transformed average spread.
    std::vector<double> floor(W1, 0.0);
    auto rowQuad = [&](const std::vector<double>& M, int i) {
      double q = 0;
      for (int k = 1; k <= dim; ++k)
        for (int l = 1; l <= dim; ++l) q += A[i][k] * M[k * W1 + l] * A[i][l];
      return q;
    };
    if (cfg.semiTiedVFloor)
      for (int i = 1; i <= dim; ++i) floor[i] = cfg.semiTiedFloor * rowQuad(avg, i);
    std::vector<std::vector<double>> var(comps.size(), std::vector<double>(W1, 1.0));
    // Per-component variances in the transformed space; nuisance dimensions
    // share the global one. Returns the log likelihood part of the variances.
    auto updateVars = [&]() {
      int floored = 0;
      double ll = 0;
      for (size_t m = 0; m < comps.size(); ++m) {
        for (int i = 1; i <= dim; ++i) {
          double v = i > dim - nuis ? rowQuad(tot, i) : rowQuad(comps[m].W, i) / comps[m].occ;
          if (v < floor[i]) {
            v = floor[i];
            ++floored;
          }
          var[m][i] = v > 0 ? v : 1e-10;
          ll -= 0.5 * comps[m].occ * std::log(var[m][i]);
        }
      }
      if (floored > 0) printf("  Floored %d component elements\n", floored);
      return ll;
    };
    AdaptAccs accs = MakeAccs(dim, bs, SEMIT);
    accs.occupancy = total;
    for (int it = 1; it <= cfg.maxSemiTiedIter; ++it) {
      double v0 = updateVars();
      if (it == 1) printf("Initial LogLikelihood = %f\n", v0 / total);
      for (int i = 1; i <= dim; ++i) ClearDMatrix(accs.G[i]);
      for (int i = 1; i <= dim; ++i) {
        int o, n;
        BlockOf(bs, i, &o, &n);
        if (i > dim - nuis) {
          for (int k = 1; k <= n; ++k)
            for (int l = 1; l <= n; ++l) accs.G[i][k][l] = total / var[0][i] * tot[(o + k) * W1 + o + l];
          continue;
        }
        for (size_t m = 0; m < comps.size(); ++m)
          for (int k = 1; k <= n; ++k)
            for (int l = 1; l <= n; ++l) accs.G[i][k][l] += comps[m].W[(o + k) * W1 + o + l] / var[m][i];
      }
      double ld = 0;
      int o = 0;
      for (int b = 1; b <= NumBlocks(bs); ++b) {
        int n = bs[b];
        DMatrix blk = ZeroDMatrix(&globalStack, n, n);
        for (int k = 1; k <= n; ++k)
          for (int l = 1; l <= n; ++l) blk[k][l] = A[o + k][o + l];
        ld += UpdateBlockRows(&accs, b, o, n, blk, nullptr, false, static_cast<int>(cfg.maxXFormIter));
        for (int k = 1; k <= n; ++k)
          for (int l = 1; l <= n; ++l) A[o + k][o + l] = blk[k][l];
        o += n;
      }
      printf("Iteration %d\n", it);
      double ll = updateVars() + total * ld;
      printf("  LogLikelihood = %f\n", ll / total);
    }
    LinXForm* lx = NewLinXForm(xf->heap, dim, bs, false);
    int number = AppendXForm(xf, lx);
    if (number == 0) continue;
    double ld = 0;
    int o = 0;
    for (int b = 1; b <= NumBlocks(bs); ++b) {
      int n = bs[b];
      for (int k = 1; k <= n; ++k)
        for (int l = 1; l <= n; ++l) lx->blocks[b][k][l] = static_cast<float>(A[o + k][o + l]);
      DVector cof = NewDVector(&globalStack, n);
      DMatrix blk = ZeroDMatrix(&globalStack, n, n);
      for (int k = 1; k <= n; ++k)
        for (int l = 1; l <= n; ++l) blk[k][l] = A[o + k][o + l];
      double det = CofactorRow(blk, 1, cof);
      if (det != 0) ld += std::log(std::fabs(det));
      o += n;
    }
    lx->logDet = static_cast<float>(2 * ld);
    lx->varFloor = NewSharedVector(xf->heap, dim);
    if (lx->varFloor != nullptr)
      for (int i = 1; i <= dim; ++i) lx->varFloor[i] = static_cast<float>(floor[i]);
    xf->classXForm[c] = number;
    // Each component's mean and variances move into the transformed space;
    // nuisance dimensions take the transformed global mean.
    for (size_t m = 0; m < comps.size(); ++m) {
      MixPDF* mp = comps[m].mp;
      for (int i = 1; i <= dim; ++i) {
        const std::vector<double>& src = i > dim - nuis ? gm : comps[m].mu;
        double sum = 0;
        for (int k = 1; k <= dim; ++k) sum += A[i][k] * src[k];
        mp->mean[i] = static_cast<float>(sum);
        mp->cov.var[i] = static_cast<float>(mp->ckind == INVDIAGC ? 1.0 / var[m][i] : var[m][i]);
      }
      if (mp->ckind == INVDIAGC)
        InvDiagGConst(mp);
      else
        DiagGConst(mp);
    }
  }
}

}  // namespace
