/*
 * Carves items out of malloc'ed blocks that hang in a list from each heap, and lays vectors,
 * matrices and strings over those items. New takes room through GetElem, calling GrowCurrent and
 * AllocBlock when there is none; Dispose finds the block an address lies in and gives the room
 * back. The C kind has no blocks and goes straight to malloc, with a size word in front of the
 * item. A heap must pass through CreateHeap before New; elemSize 0 marks one that has not, or that
 * has been deleted. The trace mask, the protection switch and the list of heaps are state shared
 * by the whole module.
 */
#include "hmm/HMem.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

MemoryHeap globalStack;
MemoryHeap gcheap;

namespace {

// Bit mask: 1 traces heaps and new blocks, 2 pool items, 4 system-allocator items, 8 stack items
// and the stack blocks Dispose frees.
int memTrace = 0;              // HMEM TRACE
// CreateHeap copies this into the heap, so a change affects only heaps created afterwards.
Boolean protectStaks = FALSE;  // HMEM PROTECTSTAKS
// Newest heap first. The nodes point at heap records they do not own, so a record must stay in
// place until DeleteHeap unlists it.
MemHeapRec *heapList = nullptr;

// Holds the requested size, which Dispose reads back to correct the counters.
constexpr size_t kCHeader = 8;  // size header before a CMALLOC item
constexpr size_t kGuard = 8;    // guard word at the end of a protected stack item
constexpr size_t kSharedHeader = 16;

const char *HeapName(const MemoryHeap *x) { return x->name ? x->name : "Unnamed"; }

char KindLetter(HeapKind k) {
  switch (k) {
    case MHEAP: return 'M';
    case MSTAK: return 'S';
    case CMALLOC: return 'C';
  }
  return '?';
}

// Adds 7 and clears the low three bits: 13 becomes 20 and then 16, while 16 stays 16. Keeping
// stack sizes at multiples of 8 keeps every stack item aligned for doubles and pointers.
size_t RoundUp8(size_t n) { return (n + 7) & ~size_t(7); }

// The next block size: current grown by the growth factor, at most the maximum.
void GrowCurrent(MemoryHeap *x) {
  // With numCur 100 and growf 1.0 this gives 200, then 400. New grows before it allocates, so even
  // the first block is already one step larger than numInit; growf 0 keeps the size constant.
  // Comparing as doubles before the cast keeps a huge product from being converted out of range.
  double grown = std::floor(double(x->numCur) * (double(x->growf) + 1.0) + 0.5);
  x->numCur = grown >= double(x->numMax) ? x->numMax : size_t(grown);
}

Boolean IsRecorded(const MemoryHeap *x) {
  for (const MemHeapRec *r = heapList; r; r = r->next)
    if (r->heap == x) return TRUE;
  return FALSE;
}

void UnRecordHeap(MemoryHeap *x) {
  // Walks the links rather than the nodes, so removing the head needs no special case. A heap that
  // is not listed is left alone.
  for (MemHeapRec **pp = &heapList; *pp; pp = &(*pp)->next) {
    if ((*pp)->heap == x) {
      MemHeapRec *r = *pp;
      *pp = r->next;
      std::free(r);
      return;
    }
  }
}

// Lists the heap as the newest; a record filled again while listed moves to
// the front rather than being listed twice.
void RecordHeap(MemoryHeap *x) {
  UnRecordHeap(x);
  auto *r = static_cast<MemHeapRec *>(std::malloc(sizeof(MemHeapRec)));
  if (!r) {
    RaiseError(5105, "RecordHeap: Cannot allocate memory for MemHeapRec");
    return;
  }
  r->heap = x;
  r->next = heapList;
  heapList = r;
}

// Returns an unlinked block, or null after reporting. The caller links it into the heap and adds
// it to the allocated count, so a failure here leaves both unchanged.
MemoryBlock *AllocBlock(size_t elemSize, size_t num, HeapKind kind, const char *heapName) {
  if (memTrace & 1) printf("HMem: AllocBlock of %zu bytes\n", elemSize * num);
  if (kind != MHEAP && kind != MSTAK) {
    RaiseError(5190, "AllocBlock: bad type %d", int(kind));
    return nullptr;
  }
  auto *p = static_cast<MemoryBlock *>(std::malloc(sizeof(MemoryBlock)));
  if (!p) {
    RaiseError(5105, "AllocBlock: Cannot allocate Block");
    return nullptr;
  }
  size_t bytes = 0;
  // Dividing instead of multiplying detects a product that would wrap to a small size and yield a
  // block shorter than its element count claims.
  if (num != 0 && elemSize > SIZE_MAX / num) {
    std::free(p);
    RaiseError(5105, "AllocBlock: Cannot allocate block data of %zu bytes for heap %s", SIZE_MAX,
               heapName);
    return nullptr;
  }
  bytes = elemSize * num;
  // malloc(0) may return null, which would look like exhausted memory, so an empty block still
  // asks for one byte.
  p->data = static_cast<unsigned char *>(std::malloc(bytes ? bytes : 1));
  if (!p->data) {
    std::free(p);
    RaiseError(5105, "AllocBlock: Cannot allocate block data of %zu bytes for heap %s", bytes,
               heapName);
    return nullptr;
  }
  p->used = nullptr;
  if (kind == MHEAP) {
    // One bit per element, rounded up to bytes; calloc makes them all start as free. The spare
    // byte keeps the request above zero when num is 0.
    p->used = static_cast<unsigned char *>(std::calloc((num + 7) / 8 + 1, 1));
    if (!p->used) {
      std::free(p->data);
      std::free(p);
      RaiseError(5105, "AllocBlock: Cannot allocate block used array");
      return nullptr;
    }
  }
  p->numFree = num;
  p->firstFree = 0;
  p->numElem = num;
  p->next = nullptr;
  return p;
}

void FreeBlock(MemoryBlock *b) {
  std::free(b->used);
  std::free(b->data);
  std::free(b);
}

// Element 10, for example, is bit 2 of byte 1.
bool BitSet(const MemoryBlock *b, size_t i) { return (b->used[i / 8] >> (i % 8)) & 1; }

// Takes n bytes (stack) or one element (pool) from a block, or none.
void *GetElem(MemoryBlock *b, size_t elemSize, HeapKind kind, size_t n) {
  if (!b) return nullptr;
  switch (kind) {
    case MSTAK: {
      // The stack takes its n bytes in one piece or not at all; what is left at the end of a block
      // is not split across two blocks.
      if (b->numFree < n) return nullptr;
      void *e = b->data + b->firstFree;
      b->firstFree += n;
      b->numFree -= n;
      return e;
    }
    case MHEAP: {
      if (b->numFree == 0) return nullptr;
      size_t i = b->firstFree;
      void *e = b->data + i * elemSize;
      b->used[i / 8] |= static_cast<unsigned char>(1u << (i % 8));
      --b->numFree;
      // firstFree is the lowest free index, so everything below i is in use and the search for the
      // next free element can start at i + 1. A full block parks it at numElem, which lets Dispose
      // lower it with a plain comparison.
      if (b->numFree == 0) {
        b->firstFree = b->numElem;
      } else {
        size_t j = i + 1;
        while (j < b->numElem && BitSet(b, j)) ++j;
        b->firstFree = j;
      }
      return e;
    }
    default:
      RaiseError(5190, "GetElem: bad type %d", int(kind));
      return nullptr;
  }
}

// For stack blocks, where elements are bytes. The end address counts as inside because a zero-byte
// item taken from a full block begins exactly there.
bool InBlock(const MemoryBlock *b, const unsigned char *p) {
  return p >= b->data && p <= b->data + b->numElem;
}

// Sits directly before the structure whose address callers hold. Its 16 bytes, fixed by the
// assertion below, leave the data behind it aligned to 8; a negative use means marked.
struct SharedHeader {
  void *hook;
  int32_t use;
  int32_t pad;
};
static_assert(sizeof(SharedHeader) == kSharedHeader);

SharedHeader *HeaderOf(void *m) {
  return reinterpret_cast<SharedHeader *>(static_cast<unsigned char *>(m) - kSharedHeader);
}

// Stores the bits of an int in element 0, whatever the element type. That slot must be read with
// GetCount: taken as a float or double it is not the count. Copying bytes avoids accessing the
// slot through a wrong type.
template <class T>
void PutCount(T *slot, int n) {
  std::memcpy(slot, &n, sizeof(int));
}

int GetCount(const void *slot) {
  int n;
  std::memcpy(&n, slot, sizeof(int));
  return n;
}

// Lays out a matrix in one item: nrows+1 row addresses, then the rows, each
// of ncols(i)+1 elements of type T with the count in element 0.
template <class T, class Cols>
T **LayMatrix(unsigned char *item, int nrows, Cols cols) {
  // The item must have been sized by MatrixBytes or TriBytes for the same shape, since nothing is
  // checked here. For 2 rows of 3 floats with 8-byte pointers, the addresses take 24 bytes and the
  // rows start at bytes 24 and 40, ending at 56.
  auto **m = reinterpret_cast<T **>(item);
  PutCount(&m[0], nrows);
  auto *row = reinterpret_cast<T *>(item + (size_t(nrows) + 1) * sizeof(T *));
  for (int i = 1; i <= nrows; ++i) {
    int n = cols(i);
    m[i] = row;
    PutCount(row, n);
    row += n + 1;
  }
  return m;
}

// Bytes of a matrix item: header, nrows+1 row addresses and the rows; SIZE_MAX
// when that does not fit in a size_t (New then refuses it).
size_t MatrixBytes(size_t header, int nrows, int ncols, size_t elem) {
  size_t cells, bytes;
  // Two int dimensions can exceed 64 bits together: about 2^31 rows of 2^31 doubles need 2^65
  // bytes. The sum is checked as well, because the row addresses come on top of the cells.
  if (__builtin_mul_overflow(size_t(nrows), (size_t(ncols) + 1) * elem, &cells) ||
      __builtin_add_overflow(cells, (size_t(nrows) + 1) * sizeof(void *) + header, &bytes))
    return SIZE_MAX;
  return bytes;
}

// Row i needs i elements plus its count. For n = 3 with 8-byte pointers that is 32 bytes of
// addresses and (2 + 3 + 4) * 4 = 36 bytes of rows, 68 in all.
size_t TriBytes(int n) {
  size_t bytes = (size_t(n) + 1) * sizeof(float *);
  for (int i = 1; i <= n; ++i) bytes += (size_t(i) + 1) * sizeof(float);
  return bytes;
}

// Applied before any size is computed, as a negative int converted to size_t would become
// enormous. A size of 0 still gives a valid structure holding just its count.
int NonNeg(int n) { return n < 0 ? 0 : n; }

}  // namespace

// May be called again: heaps left from an earlier call are deleted first, which invalidates
// everything allocated on them.
void InitMemModule() {
  if (globalStack.elemSize != 0) DeleteHeap(&globalStack);
  if (gcheap.elemSize != 0) DeleteHeap(&gcheap);
  CreateHeap(&globalStack, "Global Stack", MSTAK, 1, 0.0f, 500000, MAX_HEAP_ELEMS);
  CreateHeap(&gcheap, "Global C Stack", MSTAK, 1, 0.0f, 100000, MAX_HEAP_ELEMS);
  memTrace = 0;
  protectStaks = FALSE;
  ConfigParam *cParm[MAXGLOBS];
  // Read after both stacks exist, so PROTECTSTAKS as configured here reaches only heaps created
  // later.
  int nParm = GetConfig("HMEM", TRUE, cParm, MAXGLOBS);
  if (nParm > 0) {
    int i;
    Boolean b;
    if (LookupConfigInt(cParm, nParm, "TRACE", &i)) memTrace = i;
    if (LookupConfigBool(cParm, nParm, "PROTECTSTAKS", &b)) protectStaks = b;
  }
}

void CreateHeap(MemoryHeap *x, const char *name, HeapKind kind, size_t elemSize, float growf,
                size_t numInit, size_t numMax) {
  // Bad arguments are reported and corrected, so the heap stays usable.
  if (growf < 0.0f) {
    RaiseError(5170, "CreateHeap: -ve grow factor in heap %s", name);
    growf = 0.0f;
  }
  if (numInit > numMax) {
    RaiseError(5170, "CreateHeap: init num elem > max elem in heap %s", name);
    numMax = numInit;
  }
  if (elemSize == 0) {
    RaiseError(5170, "CreateHeap: elem size = %zu in heap %s", elemSize, name);
    elemSize = 1;
  }
  if (kind == MSTAK && elemSize != 1) {
    RaiseError(5170, "CreateHeap: elem size = %zu in MSTAK heap %s", elemSize, name);
    elemSize = 1;
  }
  if (kind == CMALLOC) elemSize = 1;
  size_t len = std::strlen(name);
  // The heap owns its copy, so the caller's text need not outlive this call. If the copy fails,
  // messages call the heap Unnamed.
  char *copy = static_cast<char *>(std::malloc(len + 1));
  if (copy) std::memcpy(copy, name, len + 1);
  // A record filled again while still listed (a system-allocator heap, which
  // cannot be deleted, made again by each run of its module) gives back the
  // copy of its old name.
  if (IsRecorded(x)) std::free(x->name);
  x->name = copy;
  x->kind = kind;
  x->growf = growf;
  x->elemSize = elemSize;
  x->numInit = numInit;
  x->numMax = numMax;
  x->numCur = numInit;
  x->used = 0;
  x->allocated = 0;
  // Any earlier block list is dropped without being freed, so a pool or stack in use must go
  // through DeleteHeap before it is created again, as InitMemModule does.
  x->firstBlock = nullptr;
  // The global stack is exempt from guard words whatever the configuration says.
  x->protect = (x == &globalStack) ? FALSE : protectStaks;
  RecordHeap(x);
  if (memTrace & 1)
    printf("HMem: Create Heap %s[%c] %zu %.1f %zu %zu\n", name, KindLetter(kind), elemSize,
           double(growf), numInit, numMax);
}

// Returns uninitialised memory, or null after reporting an error. In a pool, size 0 asks for one
// element of whatever size the pool holds.
void *New(MemoryHeap *x, size_t size) {
  if (x->elemSize == 0) {
    RaiseError(5174, "New: heap %s not initialised", HeapName(x));
    return nullptr;
  }
  if (size > SIZE_MAX / 2) {  // no allocator serves it, and sizes below would wrap
    RaiseError(5105, "New: memory exhausted in heap %s", HeapName(x));
    return nullptr;
  }
  switch (x->kind) {
    case CMALLOC: {
      auto *q = static_cast<unsigned char *>(std::malloc(size + kCHeader));
      if (!q) {
        RaiseError(5105, "New: memory exhausted in heap %s", HeapName(x));
        return nullptr;
      }
      std::memcpy(q, &size, sizeof(size_t));
      x->used += size;
      x->allocated += size + kCHeader;
      if (memTrace & 4)
        printf("HMem: %s[C] %zu+%zu bytes at %p allocated\n", HeapName(x), kCHeader, size,
               static_cast<void *>(q));
      return q + kCHeader;
    }
    case MSTAK: {
      // The guard is added before rounding so that it fills the last 8 bytes: a 10-byte request on
      // a protected heap gives 24 bytes, with the guard at offset 16.
      size_t n = RoundUp8(size + (x->protect ? kGuard : 0));
      // Only the front block is tried. Room left in older blocks lies below the stack top and is
      // used again only once the newer blocks are gone.
      auto *q = static_cast<unsigned char *>(GetElem(x->firstBlock, 1, MSTAK, n));
      if (!q) {
        GrowCurrent(x);
        // An item larger than the normal block size gets a block of its own size, while numCur
        // stays as it was for the blocks that follow.
        size_t bsize = RoundUp8(n > x->numCur ? n : x->numCur);
        MemoryBlock *b = AllocBlock(1, bsize, MSTAK, HeapName(x));
        if (!b) return nullptr;
        x->allocated += bsize;
        // The new block must become the front one, because the list order is the stack order and
        // Dispose pops from the front.
        b->next = x->firstBlock;
        x->firstBlock = b;
        q = static_cast<unsigned char *>(GetElem(b, 1, MSTAK, n));
        if (!q) {
          RaiseError(5191, "New: null elem but just made block in heap %s", HeapName(x));
          return nullptr;
        }
      }
      x->used += n;
      if (memTrace & 8)
        printf("HMem: %s[S] %zu bytes at %p allocated\n", HeapName(x), n, static_cast<void *>(q));
      // The guard holds the item's own address, so Dispose can tell from the last 8 used bytes
      // which item is on top.
      if (x->protect) std::memcpy(q + n - kGuard, &q, sizeof(q));
      return q;
    }
    case MHEAP: {
      if (size != 0 && size != x->elemSize) {
        RaiseError(5173, "New: MHEAP req for %zu size elem from heap %s size %zu", size,
                   HeapName(x), x->elemSize);
        // An element smaller than the request would be written past its end.
        if (size > x->elemSize) return nullptr;
      }
      void *q = nullptr;
      // Both counters are in elements here, so used below allocated means some block in the list
      // has a free element and the search below finds it.
      if (x->used < x->allocated) {
        MemoryBlock *b = x->firstBlock;
        if (b->numFree == 0) {
          MemoryBlock *prev = b;
          for (b = b->next; b && b->numFree == 0; b = b->next) prev = b;
          if (b) {  // move the block with room to the front
            prev->next = b->next;
            b->next = x->firstBlock;
            x->firstBlock = b;
          }
        }
        q = GetElem(b, x->elemSize, MHEAP, 1);
      } else {
        GrowCurrent(x);
        // Growing multiplies, so a pool created with numInit 0 would otherwise stay at blocks of
        // no elements.
        if (x->numCur == 0) x->numCur = 1;
        MemoryBlock *b = AllocBlock(x->elemSize, x->numCur, MHEAP, HeapName(x));
        if (!b) return nullptr;
        x->allocated += x->numCur;
        b->next = x->firstBlock;
        x->firstBlock = b;
        q = GetElem(b, x->elemSize, MHEAP, 1);
      }
      if (!q) {
        RaiseError(5191, "New: null elem but just made block in heap %s", HeapName(x));
        return nullptr;
      }
      ++x->used;
      if (memTrace & 2)
        printf("HMem: %s[M] %zu bytes at %p allocated\n", HeapName(x), x->elemSize, q);
      return q;
    }
  }
  return nullptr;
}

// The heap must be the one the item came from. On a stack, disposing of an item also releases
// everything allocated after it; in a pool or system-allocator heap just the one item goes.
void Dispose(MemoryHeap *x, void *p) {
  if (x->used == 0) RaiseError(5105, "Dispose: heap %s is empty", HeapName(x));
  auto *item = static_cast<unsigned char *>(p);
  switch (x->kind) {
    case CMALLOC: {
      if (!item) return;
      unsigned char *q = item - kCHeader;
      size_t size;
      std::memcpy(&size, q, sizeof(size_t));
      // Clamped at zero, since these unsigned counters would otherwise wrap to huge values.
      x->used -= size < x->used ? size : x->used;
      x->allocated -= (size + kCHeader) < x->allocated ? size + kCHeader : x->allocated;
      if (memTrace & 4)
        printf("HMem: %s[C] %zu+%zu bytes at %p de-allocated\n", HeapName(x), kCHeader, size,
               static_cast<void *>(q));
      std::free(q);
      return;
    }
    case MSTAK: {
      if (x->protect) {
        MemoryBlock *b = x->firstBlock;
        // Disposing of the only item in the newest block leaves that block in place but empty, so
        // the top item is then in the next one.
        if (b && b->firstFree == 0) b = b->next;
        if (!b) {
          RaiseError(5175, "Dispose: empty stack");
        } else if (b->firstFree >= kGuard) {
          void *top;
          std::memcpy(&top, b->data + b->firstFree - kGuard, sizeof(top));
          if (top != p)
            RaiseError(-5175, "Dispose: violation of stack discipline in %s [%p != %p]",
                       HeapName(x), top, p);
        }
      }
      // Look the item up first: an unknown address changes nothing.
      MemoryBlock *home = x->firstBlock;
      while (home && !InBlock(home, item)) home = home->next;
      // The search above ran from the newest block to the oldest without changing anything, so the
      // heap is intact when the address belongs to none of them.
      if (!home) {
        RaiseError(5175, "Dispose: Item to free in MSTAK %s not found", HeapName(x));
        return;
      }
      if (item > home->data + home->firstFree) {
        RaiseError(5175, "Dispose: item to free in MSTAK %s is above stack top", HeapName(x));
        return;
      }
      // Blocks in front of home hold only newer items, so they are freed whole; firstFree is
      // exactly what each contributed to used.
      while (x->firstBlock != home) {
        MemoryBlock *b = x->firstBlock;
        x->allocated -= b->numElem;
        x->used -= b->firstFree;
        x->firstBlock = b->next;
        FreeBlock(b);
        if (memTrace & 8) printf("HMem: deleleting block in %s[S]\n", HeapName(x));
      }
      // Everything from the item up to the top goes. With items at offsets 0 and 16 and the top at
      // 40, disposing of the second frees 24 bytes, and disposing of the first frees all 40.
      size_t size = size_t(home->data + home->firstFree - item);
      home->firstFree -= size;
      home->numFree += size;
      x->used -= size;
      if (memTrace & 8)
        printf("HMem: %s[S] %zu bytes at %p de-allocated\n", HeapName(x), size, p);
      return;
    }
    case MHEAP: {
      // prev trails b so that a block which becomes empty can be unlinked from the single-linked
      // list.
      MemoryBlock *prev = nullptr, *b = x->firstBlock;
      size_t i = 0;
      for (; b; prev = b, b = b->next) {
        // The test for zero elements comes first because numElem - 1 would wrap.
        if (b->numElem == 0 || item < b->data || item > b->data + (b->numElem - 1) * x->elemSize)
          continue;
        size_t off = size_t(item - b->data);
        i = off / x->elemSize;
        // A misplaced or already free element is not one of ours.
        if (off % x->elemSize == 0 && BitSet(b, i)) break;
      }
      if (!b) {
        RaiseError(5175, "Dispose: Item to free in MHEAP %s not found", HeapName(x));
        return;
      }
      b->used[i / 8] &= static_cast<unsigned char>(~(1u << (i % 8)));
      // Keeps firstFree at the lowest free index, which GetElem relies on, and makes the pool
      // reuse low elements first.
      if (i < b->firstFree) b->firstFree = i;
      ++b->numFree;
      --x->used;
      // An empty block goes back to the system at once, so a pool whose last element is disposed
      // of holds no blocks and its next New allocates one.
      if (b->numFree == b->numElem) {
        if (prev)
          prev->next = b->next;
        else
          x->firstBlock = b->next;
        x->allocated -= b->numElem;
        FreeBlock(b);
      }
      if (memTrace & 2)
        printf("HMem: %s[M] %zu bytes at %p de-allocated\n", HeapName(x), x->elemSize, p);
      return;
    }
  }
}

// Discards all items in one go, so every pointer into a stack or pool is invalid afterwards. The
// heap itself stays created and ready for New.
void ResetHeap(MemoryHeap *x) {
  switch (x->kind) {
    case MSTAK: {
      if (memTrace & 1) printf("HMem: ResetHeap %s[S]\n", HeapName(x));
      MemoryBlock *b = x->firstBlock;
      // Frees from the newest block on and keeps the last in the list, the oldest, so a stack that
      // is reset and refilled repeatedly need not allocate each time.
      while (b && b->next) {
        MemoryBlock *next = b->next;
        x->allocated -= b->numElem;
        FreeBlock(b);
        b = next;
      }
      x->firstBlock = b;
      if (b) {
        b->numFree = b->numElem;
        b->firstFree = 0;
      }
      // Growth starts over from the initial size, although the kept block may be larger than that.
      x->numCur = x->numInit;
      x->used = 0;
      break;
    }
    case MHEAP: {
      if (memTrace & 1) printf("HMem: ResetHeap %s[M]\n", HeapName(x));
      MemoryBlock *b = x->firstBlock;
      while (b) {
        MemoryBlock *next = b->next;
        FreeBlock(b);
        b = next;
      }
      x->firstBlock = nullptr;
      x->numCur = x->numInit;
      x->allocated = 0;
      x->used = 0;
      break;
    }
    case CMALLOC:
      RaiseError(5172, "ResetHeap: cannot reset C heap");
      x->used = 0;
      break;
  }
}

void DeleteHeap(MemoryHeap *x) {
  if (x->kind == CMALLOC) RaiseError(5172, "DeleteHeap: cant delete C Heap %s", HeapName(x));
  if (memTrace & 1) printf("HMem: DeleteHeap %s\n", HeapName(x));
  ResetHeap(x);
  // ResetHeap leaves a stack with one block, which is freed here; a pool has none left by now.
  if (x->firstBlock) {
    x->allocated -= x->firstBlock->numElem;
    FreeBlock(x->firstBlock);
    x->firstBlock = nullptr;
  }
  UnRecordHeap(x);
  std::free(x->name);
  x->name = nullptr;
  x->elemSize = 0;  // later use reports "not initialised"
}

void ResetGlobalStack() { ResetHeap(&globalStack); }

int HeapBlockCount(const MemoryHeap *x) {
  int n = 0;
  for (MemoryBlock *b = x->firstBlock; b; b = b->next) ++n;
  return n;
}

// visit must not dispose of elements of this pool: emptying a block frees it while the loop is
// still reading it.
void ForEachInUse(const MemoryHeap *x, void (*visit)(void *elem)) {
  if (x->kind != MHEAP) return;
  for (const MemoryBlock *b = x->firstBlock; b; b = b->next)
    for (size_t i = 0; i < b->numElem; ++i)
      if (BitSet(b, i)) visit(b->data + i * x->elemSize);
}

// alloc is converted to bytes but used stays in the heap's own unit: a pool of 40-byte elements
// with 7 of 100 in use prints used=7 and alloc=4000.
void PrintHeapStats(MemoryHeap *x) {
  printf("nblk=%3d, siz=%6zu*%-3zu, used=%9zu, alloc=%9zu : %s[%c]\n", HeapBlockCount(x),
         x->numCur, x->elemSize, x->used, x->elemSize * x->allocated, HeapName(x),
         KindLetter(x->kind));
  fflush(stdout);
}

void PrintHeapStatistics() {
  printf("\n---------------------- Heap Statistics ------------------------\n");
  for (MemHeapRec *r = heapList; r; r = r->next) PrintHeapStats(r->heap);
  printf("---------------------------------------------------------------\n");
  fflush(stdout);
}

// ---------------------------------------------------------------------------
// Vectors and matrices

ShortVector NewShortVector(MemoryHeap *x, int n) {
  n = NonNeg(n);
  // One slot more than n, because element 0 holds the count and the data runs from 1 to n. The
  // elements themselves are not cleared, here or in the constructors below.
  auto *v = static_cast<short *>(New(x, (size_t(n) + 1) * sizeof(short)));
  if (v) v[0] = static_cast<short>(n);
  return v;
}

IntVec NewIntVec(MemoryHeap *x, int n) {
  n = NonNeg(n);
  auto *v = static_cast<int *>(New(x, (size_t(n) + 1) * sizeof(int)));
  if (v) v[0] = n;
  return v;
}

// Vectors, matrices and strings have varying sizes, so they belong on a stack or system-allocator
// heap; a pool refuses any request larger than its element.
Vector CreateVector(MemoryHeap *x, int n) {
  n = NonNeg(n);
  auto *v = static_cast<float *>(New(x, (size_t(n) + 1) * sizeof(float)));
  if (v) PutCount(v, n);
  return v;
}

DVector NewDVector(MemoryHeap *x, int n) {
  n = NonNeg(n);
  auto *v = static_cast<double *>(New(x, (size_t(n) + 1) * sizeof(double)));
  if (v) PutCount(v, n);
  return v;
}

// The returned address lies 16 bytes into the heap item, so it must be released through
// ReleaseSharedVector and not ReleaseVector.
SharedVector NewSharedVector(MemoryHeap *x, int n) {
  n = NonNeg(n);
  auto *item = static_cast<unsigned char *>(New(x, (size_t(n) + 1) * sizeof(float) + kSharedHeader));
  if (!item) return nullptr;
  auto *h = reinterpret_cast<SharedHeader *>(item);
  h->hook = nullptr;
  h->use = 0;
  auto *v = reinterpret_cast<float *>(item + kSharedHeader);
  PutCount(v, n);
  return v;
}

// Addresses and rows share one item, so a single Dispose releases the whole matrix. An overflowing
// size arrives at New as SIZE_MAX and comes back as null.
Matrix CreateMatrix(MemoryHeap *x, int nrows, int ncols) {
  nrows = NonNeg(nrows);
  ncols = NonNeg(ncols);
  size_t bytes = MatrixBytes(0, nrows, ncols, sizeof(float));
  auto *item = static_cast<unsigned char *>(New(x, bytes));
  if (!item) return nullptr;
  return LayMatrix<float>(item, nrows, [ncols](int) { return ncols; });
}

DMatrix NewDMatrix(MemoryHeap *x, int nrows, int ncols) {
  nrows = NonNeg(nrows);
  ncols = NonNeg(ncols);
  size_t bytes = MatrixBytes(0, nrows, ncols, sizeof(double));
  auto *item = static_cast<unsigned char *>(New(x, bytes));
  if (!item) return nullptr;
  return LayMatrix<double>(item, nrows, [ncols](int) { return ncols; });
}

SharedMatrix NewSharedMatrix(MemoryHeap *x, int nrows, int ncols) {
  nrows = NonNeg(nrows);
  ncols = NonNeg(ncols);
  size_t bytes = MatrixBytes(kSharedHeader, nrows, ncols, sizeof(float));
  auto *item = static_cast<unsigned char *>(New(x, bytes));
  if (!item) return nullptr;
  auto *h = reinterpret_cast<SharedHeader *>(item);
  h->hook = nullptr;
  h->use = 0;
  return LayMatrix<float>(item + kSharedHeader, nrows, [ncols](int) { return ncols; });
}

// Uses the same layout as a full matrix, but row i reports i columns, so only the lower triangle
// with the diagonal is stored.
TriangularMatrix NewTriangularMatrix(MemoryHeap *x, int n) {
  n = NonNeg(n);
  auto *item = static_cast<unsigned char *>(New(x, TriBytes(n)));
  if (!item) return nullptr;
  return LayMatrix<float>(item, n, [](int i) { return i; });
}

SharedTriangularMatrix NewSharedTriangularMatrix(MemoryHeap *x, int n) {
  n = NonNeg(n);
  auto *item = static_cast<unsigned char *>(New(x, kSharedHeader + TriBytes(n)));
  if (!item) return nullptr;
  auto *h = reinterpret_cast<SharedHeader *>(item);
  h->hook = nullptr;
  h->use = 0;
  return LayMatrix<float>(item + kSharedHeader, n, [](int i) { return i; });
}

int ShortVectorLength(ShortVector v) { return v[0]; }
int IntVecLength(IntVec v) { return v[0]; }
int VectorLength(Vector v) { return GetCount(v); }
int DVectorLength(DVector v) { return GetCount(v); }
int MatrixRows(Matrix m) { return GetCount(m); }
// Takes the width from row 1, which does not exist in a matrix without rows; hence the test.
int MatrixColumns(Matrix m) { return MatrixRows(m) > 0 ? VectorLength(m[1]) : 0; }
int DMatrixRows(DMatrix m) { return GetCount(m); }
int DMatrixColumns(DMatrix m) { return DMatrixRows(m) > 0 ? DVectorLength(m[1]) : 0; }
int TriangularMatrixDimension(TriangularMatrix m) { return GetCount(m); }

// The plain releases pass the address on unchanged, because these structures start at the
// beginning of their heap item. On a stack heap they also release everything allocated later.
void ReleaseShortVector(MemoryHeap *x, ShortVector v) { Dispose(x, v); }
void ReleaseIntVec(MemoryHeap *x, IntVec v) { Dispose(x, v); }
void ReleaseVector(MemoryHeap *x, Vector v) { Dispose(x, v); }
void ReleaseDVector(MemoryHeap *x, DVector v) { Dispose(x, v); }
void ReleaseMatrix(MemoryHeap *x, Matrix m) { Dispose(x, m); }
void ReleaseDMatrix(MemoryHeap *x, DMatrix m) { Dispose(x, m); }
void ReleaseTriangularMatrix(MemoryHeap *x, TriangularMatrix m) { Dispose(x, m); }
// Steps back to the header, where the heap item begins. The use count is not consulted, so the
// caller decides when the last user is gone.
void ReleaseSharedVector(MemoryHeap *x, SharedVector v) { Dispose(x, HeaderOf(v)); }
void ReleaseSharedMatrix(MemoryHeap *x, SharedMatrix m) { Dispose(x, HeaderOf(m)); }

// This and the functions below reach 16 bytes in front of m, so m must come from one of the shared
// constructors.
void SetSharedHook(void *m, void *hook) { HeaderOf(m)->hook = hook; }
void *GetSharedHook(void *m) { return HeaderOf(m)->hook; }
// Meant for unmarked structures: a count of 3 is held as -3 while marked, and incrementing that
// would move it towards zero.
void IncSharedUse(void *m) { ++HeaderOf(m)->use; }
int SharedUseCount(void *m) { return HeaderOf(m)->use; }

// The mark is the sign of the use count, so it needs no field of its own: 3 becomes -3. Zero has
// no negative, so INT32_MIN stands for a marked count of 0. Marking twice changes nothing.
void MarkShared(void *m) {
  SharedHeader *h = HeaderOf(m);
  if (h->use > 0)
    h->use = -h->use;
  else if (h->use == 0)
    h->use = INT32_MIN;
}

// Reverses MarkShared. INT32_MIN is tested first because negating it would overflow; an unmarked
// structure is left as it is.
void UnmarkShared(void *m) {
  SharedHeader *h = HeaderOf(m);
  if (h->use == INT32_MIN)
    h->use = 0;
  else if (h->use < 0)
    h->use = -h->use;
}

Boolean IsSharedMarked(void *m) { return HeaderOf(m)->use < 0; }

// s must be a terminated string. The copy includes the terminator and lives as long as its item on
// heap x.
char *CopyString(MemoryHeap *x, const char *s) {
  size_t len = std::strlen(s);
  auto *t = static_cast<char *>(New(x, len + 1));
  if (t) std::memcpy(t, s, len + 1);
  return t;
}

// length excludes the terminator, for which a byte is added. Only the first character is set, so
// the buffer reads as an empty string while the rest is uninitialised.
char *NewStringBuffer(MemoryHeap *x, int length) {
  auto *t = static_cast<char *>(New(x, size_t(NonNeg(length)) + 1));
  if (t) t[0] = '\0';
  return t;
}
