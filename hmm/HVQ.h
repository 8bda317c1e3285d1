// Vector quantisation: codebooks read from text files, kept in a process
// list by file name, and the nearest-entry search per stream.
#pragma once

#include "hmm/HMem.h"
#include "hmm/HShell.h"

enum VQTreeType { linTree = 0, binTree = 1 };
enum VQCovKind { VQ_INVDIAG = 1, VQ_FULL = 2, VQ_NULL = 5 };

struct VQNodeRec;
using VQNode = VQNodeRec*;

struct VQNodeRec {
  short vqidx = 0;
  Vector mean = nullptr;
  Vector invVar = nullptr;              // covariance kind 1
  TriangularMatrix inv = nullptr;       // covariance kind 2
  float gconst = 0;
  short nid = 0, lid = 0, rid = 0;
  VQNode left = nullptr, right = nullptr;
};

struct VQTabRec;
using VQTable = VQTabRec*;

struct VQTabRec {
  char* tabFN = nullptr;
  short magic = 0;
  int type = linTree;
  int ckind = VQ_NULL;
  short swidth[5] = {0, 0, 0, 0, 0};
  short numNodes = 0;
  VQNode tree[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};
  VQTable next = nullptr;
};

void InitVQModule();
void ResetVQHeap();
VQTable CreateVQTab(const char* fn, short magic, int type, int ck, const short* swidth);
VQTable FindVQTable(const char* fn, short magic);
VQTable LoadVQTab(const char* fn, short magic);
// vectors[s] and vqidx[s] for s = 1..S.
void GetVQ(VQTable vqTab, int numS, Vector* fv, short* vqidx);
float VQNodeScore(VQNode n, Vector v, int size, int ck);
