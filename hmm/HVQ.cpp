/*
 * Reads vector quantisation codebooks from text files, keeps them in a list keyed by file name,
 * and maps the vector of each stream to the index of a matching codebook entry. Loading parses a
 * header and then a flat run of nodes, sorts the nodes into one list per stream, and links each
 * list into a tree by node id. GetVQ later walks those trees, with VQNodeScore as the distance,
 * where lower is better. InitVQModule has to run first, because it creates the heap that tables,
 * nodes and vectors are allocated from.
 */
#include "hmm/HVQ.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "hmm/HMath.h"

namespace {

// The codebooks outlive the per-utterance resets of "vqHeap": they are kept
// on a heap of their own that nothing resets.
MemoryHeap vqHeap;
MemoryHeap vqTabHeap;
VQTable vqList = nullptr;
int trace = 0;

constexpr double kLog2Pi = 1.8378770664093453;

// Reads one integer and accepts it only within lo..hi, both ends included. On failure it reports
// the source position and leaves *out untouched, so calls can be chained with && and stop at the
// first bad field.
bool GetVal(InputSource* src, const char* what, int lo, int hi, int* out) {
  int v;
  char pos[MAXSTRLEN];
  if (!ReadIntArray(src, &v, 1, FALSE)) {
    RaiseError(6150, "GetVal: cant read %s at %s", what, DescribeSourcePosition(src, pos));
    return false;
  }
  if (v < lo || v > hi) {
    RaiseError(6151, "GetVal: %s out of range at %s", what, DescribeSourcePosition(src, pos));
    return false;
  }
  *out = v;
  return true;
}

bool CKCheck(int ck) {
  if (ck != VQ_INVDIAG && ck != VQ_FULL && ck != VQ_NULL) {
    RaiseError(6172, "CKCheck: bad covkind %d", ck);
    return false;
  }
  return true;
}

}  // namespace

void InitVQModule() {
  ConfigParam* cParm[MAXGLOBS];
  int nParm = GetConfig("HVQ", TRUE, cParm, MAXGLOBS);
  int i;
  if (nParm > 0 && LookupConfigInt(cParm, nParm, "TRACE", &i)) trace = i;
  // A non-zero elemSize marks a heap created by an earlier call. Deleting vqTabHeap takes the old
  // tables with it, so the list head must be cleared as well or it would point into freed memory.
  if (vqHeap.elemSize != 0) DeleteHeap(&vqHeap);
  if (vqTabHeap.elemSize != 0) DeleteHeap(&vqTabHeap);
  CreateHeap(&vqHeap, "vqHeap", MSTAK, 1, 0.2f, 2000, 10000);
  CreateHeap(&vqTabHeap, "vqTabHeap", MSTAK, 1, 0.2f, 2000, 10000);
  vqList = nullptr;
}

void ResetVQHeap() { ResetHeap(&vqHeap); }

VQTable CreateVQTab(const char* fn, short magic, int type, int ck, const short* swidth) {
  for (VQTable t = vqList; t != nullptr; t = t->next)
    if (std::strcmp(t->tabFN, fn) == 0) {
      RaiseError(6171, "CreateVQTab: VQ table %s already exists", fn);
      break;
    }
  CKCheck(ck);
  VQTable t = static_cast<VQTable>(New(&vqTabHeap, sizeof(VQTabRec)));
  // The heap hands back raw storage; placement new runs the member initialisers, so the tree
  // pointers start null, which GetVQ tests for.
  new (t) VQTabRec();
  t->tabFN = CopyString(&vqTabHeap, fn);
  t->magic = magic;
  t->type = type;
  t->ckind = ck;
  // Five entries are copied, so the caller's array must hold at least five: the stream count in
  // [0], then the widths of streams 1 to 4.
  for (int s = 0; s <= 4; s++) t->swidth[s] = swidth[s];
  t->next = vqList;
  vqList = t;
  return t;
}

VQTable FindVQTable(const char* fn, short magic) {
  for (VQTable t = vqList; t != nullptr; t = t->next) {
    if (std::strcmp(t->tabFN, fn) != 0) continue;
    // A magic of 0 means the caller accepts whatever the table carries.
    if (magic != 0 && magic != t->magic)
      RaiseError(6170, "FindVQTable: %s has magic=%d but new magic=%d", fn, t->magic, magic);
    return t;
  }
  return nullptr;
}

VQTable LoadVQTab(const char* fn, short magic) {
  VQTable t = FindVQTable(fn, magic);
  // A table already in the list is returned as it is, without opening the file again.
  if (t != nullptr) return t;
  InputSource src;
  if (InitSource(fn, &src, NoFilter) < SUCCESS) {
    RaiseError(6110, "LoadVQTab: Can't open file %s", fn);
    return nullptr;
  }
  int mg, type, ck, nNodes, nS;
  short sw[5] = {0, 0, 0, 0, 0};
  bool ok = GetVal(&src, "magic number", -32768, 32767, &mg) && GetVal(&src, "tree type", 0, 1, &type) &&
            GetVal(&src, "cov kind", 0, 5, &ck) && GetVal(&src, "number of nodes", 1, 5000, &nNodes) &&
            GetVal(&src, "number of streams", 1, 5, &nS);
  if (ok) {
    sw[0] = static_cast<short>(nS);
    for (int s = 1; ok && s <= nS && s <= 4; s++) {
      int w;
      ok = GetVal(&src, "stream width", 1, 10000, &w);
      sw[s] = static_cast<short>(w);
    }
  }
  if (ok && magic != 0 && magic != mg) {
    RaiseError(6170, "LoadVQTab: %s has magic=%d but reqd magic=%d", fn, mg, magic);
    ok = false;
  }
  // The range check let 0 to 5 through; this narrows it to the three kinds handled here: 1, 2 and
  // 5.
  if (ok) ok = CKCheck(ck);
  if (!ok || nS > 4) {
    ReleaseSource(&src);
    return nullptr;
  }
  t = CreateVQTab(fn, static_cast<short>(mg), type, ck, sw);
  std::vector<VQNode> lists[5];
  char pos[MAXSTRLEN];
  for (int i = 0; ok && i < nNodes; i++) {
    int s, idx, nid, lid, rid;
    ok = GetVal(&src, "stream index", 1, nS, &s) && GetVal(&src, "VQ Index", -32768, 32767, &idx) &&
         GetVal(&src, "Node Id", -32768, 32767, &nid) && GetVal(&src, "Left Id", -32768, 32767, &lid) &&
         GetVal(&src, "Right Id", -32768, 32767, &rid);
    if (!ok) break;
    int w = sw[s];
    VQNode n = static_cast<VQNode>(New(&vqTabHeap, sizeof(VQNodeRec)));
    new (n) VQNodeRec();
    n->vqidx = static_cast<short>(idx);
    n->nid = static_cast<short>(nid);
    n->lid = static_cast<short>(lid);
    n->rid = static_cast<short>(rid);
    n->mean = CreateVector(&vqTabHeap, w);
    if (!ReadVectorValues(&src, n->mean, FALSE)) {
      RaiseError(6150, "GetNode: cannot read mean vector at %s", DescribeSourcePosition(&src, pos));
      ok = false;
      break;
    }
    if (ck == VQ_INVDIAG) {
      n->invVar = CreateVector(&vqTabHeap, w);
      if (!ReadVectorValues(&src, n->invVar, FALSE)) {
        RaiseError(6150, "GetNode: cannot read variance vector at %s", DescribeSourcePosition(&src, pos));
        ok = false;
        break;
      }
      double g = w * kLog2Pi;
      // The constant is the log of the Gaussian's normalising term, built from inverse variances.
      // With w = 1 and invVar = 4 it is 1.8379 - 1.3863 = 0.4516. It is computed once here so that
      // scoring only has to add it.
      for (int k = 1; k <= w; k++) g -= std::log(n->invVar[k]);
      n->gconst = static_cast<float>(g);
    } else if (ck == VQ_FULL) {
      n->inv = NewTriangularMatrix(&vqTabHeap, w);
      bool rd = true;
      // Only the lower triangle is in the file: row r supplies r values.
      for (int r = 1; rd && r <= w; r++)
        rd = ReadFloatArray(&src, n->inv[r] + 1, r, FALSE) != 0;
      if (!rd) {
        RaiseError(6150, "GetNode: cannot read covariance matrix at %s", DescribeSourcePosition(&src, pos));
        ok = false;
        break;
      }
      n->gconst = static_cast<float>(w * kLog2Pi - CovDet(n->inv));
    }
    lists[s].insert(lists[s].begin(), n);
  }
  ReleaseSource(&src);
  if (!ok) return t;
  // Build each stream's tree from its list.
  for (int s = 1; s <= nS; s++) {
    // Finds a node by id and removes it from the list, so a node gets at most one parent and the
    // links cannot form a loop. Id 0 stands for no child.
    auto take = [&](int id) -> VQNode {
      if (id == 0) return nullptr;
      for (size_t i = 0; i < lists[s].size(); i++)
        if (lists[s][i]->nid == id) {
          VQNode n = lists[s][i];
          lists[s].erase(lists[s].begin() + static_cast<long>(i));
          return n;
        }
      RaiseError(6173, "SortEntries: cannot find node %d", id);
      return nullptr;
    };
    if (lists[s].empty()) continue;
    // The root of each stream's tree is the node with id 1.
    VQNode root = take(1);
    t->tree[s] = root;
    std::vector<VQNode> todo;
    if (root != nullptr) todo.push_back(root);
    // An explicit stack replaces recursion, so a linear codebook, one long chain of right links,
    // does not deepen the call stack.
    while (!todo.empty()) {
      VQNode n = todo.back();
      todo.pop_back();
      n->left = take(n->lid);
      n->right = take(n->rid);
      if (n->left != nullptr) todo.push_back(n->left);
      if (n->right != nullptr) todo.push_back(n->right);
    }
  }
  t->numNodes = static_cast<short>(nNodes);
  return t;
}

// Returns the squared distance weighted by the inverse covariance, plus gconst. For the null kind
// gconst stays 0, leaving the plain squared Euclidean distance.
float VQNodeScore(VQNode n, Vector v, int size, int ck) {
  double sum = 0.0;
  switch (ck) {
    case VQ_INVDIAG:
      for (int i = 1; i <= size; i++) {
        double d = v[i] - n->mean[i];
        sum += n->invVar[i] * d * d;
      }
      break;
    case VQ_FULL: {
      for (int j = 1; j <= size; j++) {
        double dj = v[j] - n->mean[j];
        sum += dj * dj * n->inv[j][j];
        // Each off-diagonal term is stored once but counts twice in the symmetric matrix. With
        // differences 1 and 2 and rows (2) and (0.5, 1), the sum is 2 + 4 + 2 = 8.
        for (int k = 1; k < j; k++) sum += 2.0 * dj * (v[k] - n->mean[k]) * n->inv[j][k];
      }
      break;
    }
    case VQ_NULL:
      for (int i = 1; i <= size; i++) {
        double d = v[i] - n->mean[i];
        sum += d * d;
      }
      break;
    default:
      RaiseError(6172, "VQNodeScore: bad kind %d", ck);
      return 0.0f;
  }
  return static_cast<float>(sum + n->gconst);
}

void GetVQ(VQTable vqTab, int numS, Vector* fv, short* vqidx) {
  for (int s = 1; s <= numS; s++) {
    VQNode n = (s <= 4) ? vqTab->tree[s] : nullptr;
    if (n == nullptr) {
      RaiseError(6174, "GetVQ: null tree in stream %d", s);
      continue;
    }
    int size = VectorLength(fv[s]);
    if (size != vqTab->swidth[s]) {
      RaiseError(6174, "GetVQ: stream %d width incompatible", s);
      continue;
    }
    // A linear table is searched in full along the right links; the strict comparison keeps the
    // earlier entry on a tie.
    if (vqTab->type == linTree) {
      VQNode best = n;
      float bestScore = VQNodeScore(n, fv[s], size, vqTab->ckind);
      for (VQNode m = n->right; m != nullptr; m = m->right) {
        float x = VQNodeScore(m, fv[s], size, vqTab->ckind);
        if (x < bestScore) {
          bestScore = x;
          best = m;
        }
      }
      vqidx[s] = best->vqidx;
    } else {
      // A binary tree is descended greedily, scoring just the two children at each level, so the
      // result need not be the nearest entry overall. A tie goes left, and the walk ends at a node
      // without a right child.
      while (n->right != nullptr) {
        if (n->left == nullptr) {
          n = n->right;
          continue;
        }
        float l = VQNodeScore(n->left, fv[s], size, vqTab->ckind);
        float r = VQNodeScore(n->right, fv[s], size, vqTab->ckind);
        n = (r < l) ? n->right : n->left;
      }
      vqidx[s] = n->vqidx;
    }
  }
}
