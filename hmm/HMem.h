// HMem: the toolkit's memory.
//
// Every toolkit record lives on a named heap: element pools (MHEAP) for
// fixed-size records, stacks (MSTAK) for everything built per run and thrown
// away in one go, and system-allocator heaps (CMALLOC) for items freed one by
// one. On top of them: 1-based vectors and matrices with their size in
// element 0, shared variants with a use count, and heap copies of texts.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hmm/HShell.h"

enum HeapKind { MHEAP = 0, MSTAK = 1, CMALLOC = 2 };

// Units are elements in a pool and bytes in a stack.
struct MemoryBlock {
  size_t numFree;   // free elements (bytes)
  size_t firstFree; // first free element; in a stack, the offset of the top
  size_t numElem;   // elements (bytes) in the block
  unsigned char *used; // one bit per element, pools only
  unsigned char *data;
  MemoryBlock *next;
};

struct MemoryHeap {
  char *name = nullptr;
  HeapKind kind = MHEAP;
  float growf = 0.0f;
  size_t elemSize = 0; // 0 until CreateHeap
  size_t numInit = 0;
  size_t numMax = 0;   // SIZE_MAX: no limit
  size_t numCur = 0;
  size_t used = 0;      // elements (MHEAP) or bytes
  size_t allocated = 0; // elements (MHEAP) or bytes (CMALLOC: with headers)
  MemoryBlock *firstBlock = nullptr; // in a stack, the block with the top
  Boolean protect = FALSE;
};

struct MemHeapRec {
  MemoryHeap *heap;
  MemHeapRec *next;
};

constexpr size_t MAX_HEAP_ELEMS = SIZE_MAX; // maximum elements meaning "no limit"

extern MemoryHeap globalStack; // "Global Stack", reset after every utterance
extern MemoryHeap gcheap;      // "Global C Stack", a stack kept for the process

void InitMemModule();
void CreateHeap(MemoryHeap *x, const char *name, HeapKind kind, size_t elemSize, float growf,
                size_t numInit, size_t numMax);
void *New(MemoryHeap *x, size_t size);
void Dispose(MemoryHeap *x, void *p);
void ResetHeap(MemoryHeap *x);
void DeleteHeap(MemoryHeap *x);
void ResetGlobalStack();
void PrintHeapStats(MemoryHeap *x);
void PrintHeapStatistics();
// Number of blocks a heap holds (statistics and tests).
int HeapBlockCount(const MemoryHeap *x);
// Calls visit with every element of pool x in use, block by block; a stack
// or a system-allocator heap has no elements to visit.
void ForEachInUse(const MemoryHeap *x, void (*visit)(void *elem));

// ---------------------------------------------------------------------------
// Vectors and matrices: the address of element 0, which holds the count.

using ShortVector = short *;
using IntVec = int *;
using Vector = float *;
using DVector = double *;
using Matrix = float **;
using DMatrix = double **;
using TriangularMatrix = float **; // row i holds i elements
using TriMat = TriangularMatrix;
using SharedVector = Vector;
using SharedMatrix = Matrix;
using SharedTriangularMatrix = TriangularMatrix;
using SVector = SharedVector;
using SMatrix = SharedMatrix;
using STriMat = SharedTriangularMatrix;

ShortVector NewShortVector(MemoryHeap *x, int n);
IntVec NewIntVec(MemoryHeap *x, int n);
Vector CreateVector(MemoryHeap *x, int n);
DVector NewDVector(MemoryHeap *x, int n);
SharedVector NewSharedVector(MemoryHeap *x, int n);
Matrix CreateMatrix(MemoryHeap *x, int nrows, int ncols);
DMatrix NewDMatrix(MemoryHeap *x, int nrows, int ncols);
SharedMatrix NewSharedMatrix(MemoryHeap *x, int nrows, int ncols);
TriangularMatrix NewTriangularMatrix(MemoryHeap *x, int n);
SharedTriangularMatrix NewSharedTriangularMatrix(MemoryHeap *x, int n);

int ShortVectorLength(ShortVector v);
int IntVecLength(IntVec v);
int VectorLength(Vector v);
int DVectorLength(DVector v);
int MatrixRows(Matrix m);
int MatrixColumns(Matrix m);
int DMatrixRows(DMatrix m);
int DMatrixColumns(DMatrix m);
int TriangularMatrixDimension(TriangularMatrix m);

void ReleaseShortVector(MemoryHeap *x, ShortVector v);
void ReleaseIntVec(MemoryHeap *x, IntVec v);
void ReleaseVector(MemoryHeap *x, Vector v);
void ReleaseDVector(MemoryHeap *x, DVector v);
void ReleaseMatrix(MemoryHeap *x, Matrix m);
void ReleaseDMatrix(MemoryHeap *x, DMatrix m);
void ReleaseTriangularMatrix(MemoryHeap *x, TriangularMatrix m);
// Shared structures: the heap item begins at their header.
void ReleaseSharedVector(MemoryHeap *x, SharedVector v);
void ReleaseSharedMatrix(MemoryHeap *x, SharedMatrix m);

// Shared structures (any of the three shared kinds).
void SetSharedHook(void *m, void *hook);
void *GetSharedHook(void *m);
void IncSharedUse(void *m);
int SharedUseCount(void *m);
void MarkShared(void *m);
void UnmarkShared(void *m);
Boolean IsSharedMarked(void *m);

char *CopyString(MemoryHeap *x, const char *s);
char *NewStringBuffer(MemoryHeap *x, int length);
