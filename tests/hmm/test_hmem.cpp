// Heaps: block growth, stacks, pools, system-allocator heaps, guards,
// vectors, matrices and shared structures.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <set>
#include <vector>

#include "hmm/HMem.h"
#include "test_hshell_util.h"

namespace {

// Checks the heap module through its public calls: how blocks are sized and given back, how items
// are rounded, counted and guarded, and what is reported for bad requests. The tests share one
// fixture with three heap records, which a test fills with CreateHeap and then drives with New,
// Dispose and ResetHeap while reading the used and allocated counts and the block list. Error and
// warning texts are caught with Capture, so a refused call is checked by its message as well as by
// the state it leaves. The second half builds vectors, matrices and strings on the same heaps and
// checks their layout through the bytes they take. Expected sizes assume 8-byte pointers and
// 8-byte rounding.
class Heaps : public ToolkitTest {
 protected:
  void TearDown() override {
    // Heaps leave the global heap list only through DeleteHeap (a system
    // allocator heap complains, and is removed all the same).
    Capture([this] {
      // The records are members of the fixture, which is destroyed after each test, so none may
      // stay in the global list. A zero elemSize is taken as a heap the test did not create, and
      // it is skipped.
      for (MemoryHeap *h : {&stack, &pool, &cheap})
        if (h->elemSize != 0) DeleteHeap(h);
    });
    ToolkitTest::TearDown();
  }
  // Sizes of the heap's blocks, newest first.
  static std::vector<size_t> Blocks(const MemoryHeap &h) {
    std::vector<size_t> sizes;
    for (MemoryBlock *b = h.firstBlock; b; b = b->next) sizes.push_back(b->numElem);
    return sizes;
  }
  // The names only suggest a kind. The type given to CreateHeap decides, and one test makes pool a
  // system-allocator heap.
  MemoryHeap stack, pool, cheap;
};

}  // namespace

TEST_F(Heaps, StackBlocksFollowTheInitialSizeOrTheRequest) {
  CreateHeap(&stack, "s", MSTAK, 1, 0.0f, 500000, MAX_HEAP_ELEMS);
  EXPECT_EQ(stack.firstBlock, nullptr);  // nothing until the first request
  ASSERT_NE(New(&stack, 10), nullptr);
  EXPECT_EQ(Blocks(stack), std::vector<size_t>{500000});
  // 600000 bytes do not fit in what is left of the first block, and the usual block of 500000
  // would be too small as well, so the request sets the size of the new block.
  ASSERT_NE(New(&stack, 600000), nullptr);
  EXPECT_EQ(Blocks(stack), (std::vector<size_t>{600000, 500000}));
  EXPECT_EQ(stack.allocated, 1100000u);
  // The 10 bytes count as 16 after rounding up to a multiple of 8, and 600000 is already a
  // multiple.
  EXPECT_EQ(stack.used, 600016u);
}

TEST_F(Heaps, PoolBlocksGrowByTheFactorUpToTheMaximum) {
  CreateHeap(&pool, "p", MHEAP, 40, 0.4f, 200, 2000);
  // The factor is applied before the first block too: 200 * 1.4 = 280, then 392, then 548.8, which
  // becomes 549. After 1508 the next step would be about 2111, so the maximum of 2000 holds from
  // there on.
  std::vector<size_t> want = {280, 392, 549, 769, 1077, 1508, 2000, 2000};
  size_t total = 0;
  for (size_t w : want) {
    // Exactly w elements fill the newest block, so the next round has to open another one. A block
    // of the wrong size would show in the running total at once.
    for (size_t i = 0; i < w; ++i) ASSERT_NE(New(&pool, 40), nullptr);
    total += w;
    EXPECT_EQ(pool.allocated, total);
    EXPECT_EQ(pool.firstBlock->numElem, w);
  }
  EXPECT_EQ(pool.used, total);
}

TEST_F(Heaps, StackItemsAreRoundedAndGuarded) {
  CreateHeap(&stack, "s", MSTAK, 1, 0.0f, 1000, MAX_HEAP_ELEMS);
  ASSERT_NE(New(&stack, 1), nullptr);
  EXPECT_EQ(stack.used, 8u);

  MemoryHeap guarded;
  CreateHeap(&guarded, "g", MSTAK, 1, 0.0f, 1000, MAX_HEAP_ELEMS);
  // Set after creation and before the first request, so that the item below already gets its
  // guard.
  guarded.protect = TRUE;
  auto *item = static_cast<unsigned char *>(New(&guarded, 8));
  // 8 bytes for the item and 8 for the guard pointer behind it.
  EXPECT_EQ(guarded.used, 16u);
  void *guard;
  // The guard is copied out bytewise because the storage is addressed as unsigned char. It holds
  // the address of the item it follows.
  std::memcpy(&guard, item + 8, sizeof guard);
  EXPECT_EQ(guard, item);
  // This heap is a local the fixture does not know, so it must leave the global list before the
  // record goes out of scope.
  DeleteHeap(&guarded);
}

TEST_F(Heaps, ProtectStaksSettingProtectsNewStacksButNotTheGlobalStack) {
  std::string cfg = dir.Write("c", "HMEM: PROTECTSTAKS = T\n");
  ASSERT_EQ(ReadConfigFile(cfg.c_str()), SUCCESS);
  // The setting has to be read before the module is initialised, and the stack made after that,
  // for the new stack to pick it up.
  InitMemModule();
  CreateHeap(&stack, "s", MSTAK, 1, 0.0f, 1000, MAX_HEAP_ELEMS);
  EXPECT_TRUE(stack.protect);
  EXPECT_FALSE(globalStack.protect);
  // Clears the configuration and initialises again, so that stacks made by later tests are not
  // protected.
  ResetShellState();
  InitMemModule();
}

TEST_F(Heaps, DisposingOutOfOrderWarnsAndReleasesEverythingAbove) {
  CreateHeap(&stack, "s", MSTAK, 1, 0.0f, 1000, MAX_HEAP_ELEMS);
  stack.protect = TRUE;
  void *a = New(&stack, 24);
  void *b = New(&stack, 40);
  // b still lies above a, so this release breaks the last-in, first-out order. It is a warning
  // only: both items go and used falls to 0.
  Console c = Capture([&] { Dispose(&stack, a); });
  char want[200];
  // The first address is that of the item on top, the second that of the item being released. The
  // text goes to standard output, unlike the errors in the other tests, which are looked for in
  // c.err.
  snprintf(want, sizeof want, " WARNING [-5175]  Dispose: violation of stack discipline in s [%p != %p] in <Uninitialised>\n", b, a);
  EXPECT_EQ(c.out, want);
  EXPECT_EQ(toolkitErrorFlag, 0);
  EXPECT_EQ(stack.used, 0u);

  // In order: no warning.
  a = New(&stack, 24);
  b = New(&stack, 40);
  c = Capture([&] {
    Dispose(&stack, b);
    Dispose(&stack, a);
  });
  EXPECT_EQ(c.out, "");
  EXPECT_EQ(stack.used, 0u);
}

TEST_F(Heaps, StackDisposeAcrossBlocksAndBadItems) {
  // With a grow factor of 0 the blocks stay at 64 bytes. The first 40 leave 24 free, too few for
  // another 40, and 200 exceeds a whole block.
  CreateHeap(&stack, "s", MSTAK, 1, 0.0f, 64, MAX_HEAP_ELEMS);
  auto *a = static_cast<unsigned char *>(New(&stack, 40));
  New(&stack, 40);  // a second block
  New(&stack, 200); // a third, sized by the request
  EXPECT_EQ(Blocks(stack), (std::vector<size_t>{200, 64, 64}));

  int outside = 0;
  Console c = Capture([&] { Dispose(&stack, &outside); });
  EXPECT_NE(c.err.find("Dispose: Item to free in MSTAK s not found"), std::string::npos);
  EXPECT_EQ(Blocks(stack).size(), 3u);  // nothing changed

  // a + 48 lies inside the 64 bytes of the oldest block but beyond the 40 in use, so it is found
  // in a block and refused for its position.
  c = Capture([&] { Dispose(&stack, a + 48); });
  EXPECT_NE(c.err.find("Dispose: item to free in MSTAK s is above stack top"), std::string::npos);
  EXPECT_EQ(stack.used, 40u + 40u + 200u);

  Dispose(&stack, a);  // frees the two newer blocks and everything from a
  EXPECT_EQ(Blocks(stack), std::vector<size_t>{64});
  EXPECT_EQ(stack.used, 0u);
  EXPECT_EQ(stack.allocated, 64u);
}

TEST_F(Heaps, ResetKeepsTheBottomBlockOfAStack) {
  // A factor of 1.0 doubles the size each time, starting from 100: 200, 400, 800. Each request
  // counts as 152 bytes, so the first block holds one, the second two, and the fourth request
  // opens the third.
  CreateHeap(&stack, "s", MSTAK, 1, 1.0f, 100, MAX_HEAP_ELEMS);
  for (int i = 0; i < 4; ++i) New(&stack, 150);
  EXPECT_EQ(Blocks(stack), (std::vector<size_t>{800, 400, 200}));
  // The list runs from newest to oldest, so the bottom block is the last one.
  MemoryBlock *bottom = stack.firstBlock->next->next;
  ResetHeap(&stack);
  EXPECT_EQ(stack.firstBlock, bottom);
  EXPECT_EQ(Blocks(stack), std::vector<size_t>{200});
  EXPECT_EQ(stack.allocated, 200u);
  EXPECT_EQ(stack.used, 0u);
  // The size from which growth is worked out is back at its initial value, although the kept block
  // has 200.
  EXPECT_EQ(stack.numCur, 100u);
  // A load that fits the kept block needs no new block.
  New(&stack, 150);
  EXPECT_EQ(stack.firstBlock, bottom);
}

TEST_F(Heaps, PoolsGiveBackEmptyBlocksAndReuseFreeElements) {
  CreateHeap(&pool, "p", MHEAP, 16, 0.0f, 4, 4);
  std::vector<void *> items;
  // A request of size 0 stands for one element of the pool's own size. Six of them need two blocks
  // of four.
  for (int i = 0; i < 6; ++i) items.push_back(New(&pool, 0));
  EXPECT_EQ(pool.allocated, 8u);
  for (int i = 4; i < 6; ++i) Dispose(&pool, items[i]);  // the newest block empties
  EXPECT_EQ(pool.allocated, 4u);
  EXPECT_EQ(Blocks(pool).size(), 1u);
  Dispose(&pool, items[2]);
  Dispose(&pool, items[1]);
  EXPECT_EQ(New(&pool, 16), items[1]);  // the lowest free element first
  EXPECT_EQ(New(&pool, 0), items[2]);

  int outside = 0;
  Console c = Capture([&] { Dispose(&pool, &outside); });
  EXPECT_NE(c.err.find("Dispose: Item to free in MHEAP p not found"), std::string::npos);
  Dispose(&pool, items[0]);
  // Items 1, 2 and 3 keep the block alive, so the address still lies in the pool. An element that
  // is already free counts as not found, and used stays at 3.
  c = Capture([&] { Dispose(&pool, items[0]); });  // twice
  EXPECT_NE(c.err.find("not found"), std::string::npos);
  EXPECT_EQ(pool.used, 3u);
}

TEST_F(Heaps, AVisitReachesEveryElementInUseOfAPoolOnly) {
  // Static, so that the lambda can reach it without a capture. Its contents outlast a walk, hence
  // the clear before each one.
  static std::set<void *> visited;
  auto visit = [](void *elem) { visited.insert(elem); };
  CreateHeap(&pool, "p", MHEAP, 16, 0.0f, 4, 4);
  std::vector<void *> items;
  for (int i = 0; i < 6; ++i) items.push_back(New(&pool, 0));  // two blocks
  // Leaves a free element in both blocks, so the visit must skip gaps in each. Item 5 keeps the
  // newer block from being given back.
  Dispose(&pool, items[1]);
  Dispose(&pool, items[4]);
  visited.clear();
  ForEachInUse(&pool, visit);
  EXPECT_EQ(visited, (std::set<void *>{items[0], items[2], items[3], items[5]}));
  // A stack and a system-allocator heap hold items, not elements.
  CreateHeap(&stack, "s", MSTAK, 1, 0.0f, 100, 100);
  CreateHeap(&cheap, "c", CMALLOC, 1, 0.0f, 0, 0);
  New(&stack, 10);
  void *c = New(&cheap, 10);
  visited.clear();
  ForEachInUse(&stack, visit);
  ForEachInUse(&cheap, visit);
  EXPECT_TRUE(visited.empty());
  Dispose(&cheap, c);
}

TEST_F(Heaps, PoolRequestsOfTheWrongSize) {
  CreateHeap(&pool, "p", MHEAP, 16, 0.0f, 4, 4);
  void *small = nullptr, *big = nullptr;
  Console c = Capture([&] {
    // A request smaller than the element is reported but still served; one that is larger gets
    // nullptr. Only the first adds to used.
    small = New(&pool, 8);
    big = New(&pool, 32);
  });
  EXPECT_NE(small, nullptr);  // still served from the pool
  EXPECT_EQ(big, nullptr);    // an element too small to hold it
  EXPECT_NE(c.err.find("  ERROR [+5173]  New: MHEAP req for 8 size elem from heap p size 16"), std::string::npos);
  EXPECT_EQ(pool.used, 1u);
}

TEST_F(Heaps, SystemAllocatorHeaps) {
  CreateHeap(&cheap, "c", CMALLOC, 1, 0.0f, 0, 0);
  void *a = New(&cheap, 100);
  void *b = New(&cheap, 50);
  EXPECT_EQ(cheap.used, 150u);
  // Each item costs 8 bytes beyond its size: 150 + 2 * 8 = 166.
  EXPECT_EQ(cheap.allocated, 166u);
  Dispose(&cheap, a);
  EXPECT_EQ(cheap.used, 50u);
  // The call reports a fatal error, yet under Capture the test carries on and finds the count
  // cleared.
  Console c = Capture([&] { ResetHeap(&cheap); });
  EXPECT_EQ(c.err, "  ERROR [+5172]  ResetHeap: cannot reset C heap\n FATAL ERROR - Terminating program <Uninitialised>\n");
  EXPECT_EQ(cheap.used, 0u);
  c = Capture([&] { Dispose(&cheap, b); });  // still allocated, freed one by one
  EXPECT_NE(c.err.find("Dispose: heap c is empty"), std::string::npos);
}

TEST_F(Heaps, AHeapMadeAgainWhileListedIsListedOnceAsTheNewest) {
  // A system-allocator heap cannot be deleted: a module that makes it on
  // every run fills the same record again.
  CreateHeap(&cheap, "c", CMALLOC, 1, 0.0f, 0, 0);
  CreateHeap(&pool, "pool", MHEAP, 40, 0.0f, 10, 10);
  CreateHeap(&cheap, "c again", CMALLOC, 1, 0.0f, 0, 0);
  const std::string out = Capture([] { PrintHeapStatistics(); }).out;
  // The statistics list the newest heap first, so the heap made again must come before the pool,
  // which was made after its first creation.
  const size_t againAt = out.find(": c again[C]\n"), poolAt = out.find(": pool[M]\n");
  ASSERT_NE(againAt, std::string::npos) << out;
  EXPECT_LT(againAt, poolAt) << out;
  // Searching on from one past the first hit would find a second entry for the same record.
  EXPECT_EQ(out.find(": c again[C]\n", againAt + 1), std::string::npos) << out;
  EXPECT_EQ(out.find(": c[C]\n"), std::string::npos) << out;
}

TEST_F(Heaps, BadArgumentsLeaveAUsableHeap) {
  Console c = Capture([&] {
    // One call with three mistakes: a negative factor, 10 initial elements against a maximum of 5,
    // and an element size other than 1 for a stack. Each gets its own message.
    CreateHeap(&stack, "s", MSTAK, 4, -1.0f, 10, 5);
    CreateHeap(&pool, "p", MHEAP, 0, 0.0f, 2, 2);
  });
  EXPECT_NE(c.err.find("CreateHeap: -ve grow factor in heap s"), std::string::npos);
  EXPECT_NE(c.err.find("CreateHeap: init num elem > max elem in heap s"), std::string::npos);
  EXPECT_NE(c.err.find("CreateHeap: elem size = 4 in MSTAK heap s"), std::string::npos);
  EXPECT_NE(c.err.find("CreateHeap: elem size = 0 in heap p"), std::string::npos);
  EXPECT_NE(New(&stack, 8), nullptr);
  EXPECT_NE(New(&pool, 0), nullptr);
}

TEST_F(Heaps, DeletedAndUncreatedHeapsRefuseRequests) {
  CreateHeap(&stack, "s", MSTAK, 1, 0.0f, 100, MAX_HEAP_ELEMS);
  New(&stack, 10);
  DeleteHeap(&stack);
  EXPECT_EQ(stack.firstBlock, nullptr);
  // Starts as a non-null address, so that the null below can only come from New.
  void *p = &p;
  Console c = Capture([&] { p = New(&stack, 8); });
  EXPECT_EQ(p, nullptr);
  EXPECT_NE(c.err.find("  ERROR [+5174]  New: heap Unnamed not initialised"), std::string::npos);
  CreateHeap(&stack, "again", MSTAK, 1, 0.0f, 100, MAX_HEAP_ELEMS);
  EXPECT_NE(New(&stack, 8), nullptr);
}

TEST_F(Heaps, Statistics) {
  CreateHeap(&pool, "pool", MHEAP, 40, 0.0f, 10, 10);
  New(&pool, 0);
  Console c = Capture([&] { PrintHeapStats(&pool); });
  // used counts elements while alloc counts bytes: one element in use, and 10 * 40 = 400 bytes
  // held.
  EXPECT_EQ(c.out, "nblk=  1, siz=    10*40 , used=        1, alloc=      400 : pool[M]\n");
  c = Capture([] { PrintHeapStatistics(); });
  // rfind with position 0 can only match at the start, so this asks whether the output begins with
  // the title.
  EXPECT_EQ(c.out.rfind("\n---------------------- Heap Statistics ------------------------\n", 0), 0u);
  EXPECT_NE(c.out.find(": pool[M]\n"), std::string::npos);
  EXPECT_NE(c.out.find(": Global Stack[S]\n"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Vectors and matrices

using Structures = Heaps;

TEST_F(Structures, ConstructorsRequestOneItemOfTheStatedSize) {
  CreateHeap(&stack, "s", MSTAK, 1, 0.0f, 100000, MAX_HEAP_ELEMS);
  struct Case {
    const char *what;
    std::function<void()> make;
    size_t bytes;
  };
  // Rounds up to a multiple of 8 as the stack does, for example 12 to 16 and 68 to 72.
  auto r8 = [](size_t n) { return (n + 7) & ~size_t(7); };
  // Indexing from 1 leaves slot 0 for the count: five shorts take (5 + 1) * 2 = 12 bytes. A 2 by 3
  // matrix has 3 row pointers (24) and two rows of 4 floats (32). Shared kinds add 16 bytes in
  // front. The rows of a triangular matrix of 3 take 2 + 3 + 4 floats, which is 36 bytes, after 4
  // pointers.
  const Case cases[] = {
      {"short", [&] { EXPECT_EQ(ShortVectorLength(NewShortVector(&stack, 5)), 5); }, r8(12)},
      {"int", [&] { EXPECT_EQ(IntVecLength(NewIntVec(&stack, 5)), 5); }, r8(24)},
      {"float", [&] { EXPECT_EQ(VectorLength(CreateVector(&stack, 5)), 5); }, r8(24)},
      {"double", [&] { EXPECT_EQ(DVectorLength(NewDVector(&stack, 5)), 5); }, r8(48)},
      {"shared", [&] { EXPECT_EQ(VectorLength(NewSharedVector(&stack, 5)), 5); }, r8(40)},
      {"matrix", [&] { EXPECT_EQ(MatrixRows(CreateMatrix(&stack, 2, 3)), 2); }, r8(24 + 32)},
      {"dmatrix", [&] { EXPECT_EQ(DMatrixRows(NewDMatrix(&stack, 2, 3)), 2); }, r8(24 + 64)},
      {"smatrix", [&] { EXPECT_EQ(MatrixRows(NewSharedMatrix(&stack, 2, 3)), 2); }, r8(16 + 24 + 32)},
      {"tri", [&] { EXPECT_EQ(TriangularMatrixDimension(NewTriangularMatrix(&stack, 3)), 3); }, r8(32 + 36)},
      {"stri", [&] { EXPECT_EQ(TriangularMatrixDimension(NewSharedTriangularMatrix(&stack, 3)), 3); }, r8(16 + 32 + 36)},
  };
  for (const Case &tc : cases) {
    SCOPED_TRACE(tc.what);
    size_t before = stack.used;
    tc.make();
    EXPECT_EQ(stack.used - before, tc.bytes);
  }
}

TEST_F(Structures, MatrixRowsAreVectorsInOneItem) {
  CreateHeap(&stack, "s", MSTAK, 1, 0.0f, 1000, MAX_HEAP_ELEMS);
  Matrix m = CreateMatrix(&stack, 2, 3);
  EXPECT_EQ(MatrixColumns(m), 3);
  EXPECT_EQ(VectorLength(m[1]), 3);
  EXPECT_EQ(VectorLength(m[2]), 3);
  // Rows lie back to back, each with its count slot and 3 elements, hence the distance of 4.
  EXPECT_EQ(m[2], m[1] + 4);
  for (int i = 1; i <= 2; ++i)
    for (int j = 1; j <= 3; ++j) m[i][j] = float(10 * i + j);
  EXPECT_EQ(m[2][3], 23.0f);
  EXPECT_EQ(VectorLength(m[2]), 3);  // the counts survive element writes

  TriangularMatrix t = NewTriangularMatrix(&stack, 3);
  // Row i holds only the i elements up to the diagonal.
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(VectorLength(t[i]), i);
  DMatrix d = NewDMatrix(&stack, 3, 2);
  EXPECT_EQ(DMatrixColumns(d), 2);
  ReleaseMatrix(&stack, m);  // releases everything allocated after it too
  EXPECT_EQ(stack.used, 0u);
}

TEST_F(Structures, SharedUseCountsHooksAndMarks) {
  // A system-allocator heap, so the items can be released in any order and the counts must come
  // back to zero.
  CreateHeap(&pool, "c", CMALLOC, 1, 0.0f, 0, 0);
  SharedVector v = NewSharedVector(&pool, 4);
  EXPECT_EQ(SharedUseCount(v), 0);
  EXPECT_EQ(GetSharedHook(v), nullptr);
  int owner;
  SetSharedHook(v, &owner);
  EXPECT_EQ(GetSharedHook(v), &owner);
  // Marking negates the count, so 3 becomes -3 and the number of users is still readable while
  // marked.
  for (int i = 0; i < 3; ++i) IncSharedUse(v);
  MarkShared(v);
  EXPECT_EQ(SharedUseCount(v), -3);
  EXPECT_TRUE(IsSharedMarked(v));
  MarkShared(v);  // already marked: unchanged
  EXPECT_EQ(SharedUseCount(v), -3);
  UnmarkShared(v);
  EXPECT_EQ(SharedUseCount(v), 3);
  EXPECT_FALSE(IsSharedMarked(v));

  SharedMatrix m = NewSharedMatrix(&pool, 2, 2);
  MarkShared(m);
  // Zero has no negative, so an unused structure is marked with the smallest 32-bit value, and
  // unmarking turns that back into 0.
  EXPECT_EQ(SharedUseCount(m), INT32_MIN);
  UnmarkShared(m);
  EXPECT_EQ(SharedUseCount(m), 0);
  ReleaseSharedVector(&pool, v);
  ReleaseSharedMatrix(&pool, m);
  EXPECT_EQ(pool.used, 0u);
  EXPECT_EQ(pool.allocated, 0u);
}

TEST_F(Structures, Texts) {
  CreateHeap(&stack, "s", MSTAK, 1, 0.0f, 1000, MAX_HEAP_ELEMS);
  char *s = CopyString(&stack, "phone");
  EXPECT_STREQ(s, "phone");
  // Five letters and the closing zero make 6 bytes, rounded up to 8.
  EXPECT_EQ(stack.used, 8u);
  char *b = NewStringBuffer(&stack, 20);
  EXPECT_STREQ(b, "");
  EXPECT_EQ(stack.used, 8u + 24u);
}

TEST_F(Structures, ImpossibleSizesAreRefused) {
  CreateHeap(&cheap, "c", CMALLOC, 1, 0.0f, 0, 0);
  CreateHeap(&stack, "s", MSTAK, 1, 0.0f, 100, MAX_HEAP_ELEMS);
  Vector notYetSet[1] = {nullptr};
  Matrix m = notYetSet;  // not null, so the refusal must set it
  Console c = Capture([&] {
    m = CreateMatrix(&cheap, INT_MAX, INT_MAX);  // more bytes than a size_t holds
    // Adding 7 to round this size up would wrap round to a tiny number, so a plain rounding would
    // ask for 0 bytes and seem to succeed.
    EXPECT_EQ(New(&stack, SIZE_MAX - 4), nullptr);
    // About 2 to the power 63 bytes: the size still fits in a size_t, but no allocator can provide
    // it.
    EXPECT_EQ(NewDMatrix(&stack, 1 << 30, 1 << 30), nullptr);
  });
  EXPECT_EQ(m, nullptr);
  EXPECT_NE(c.err.find("New: memory exhausted in heap c"), std::string::npos);
  EXPECT_EQ(cheap.used, 0u);
  EXPECT_EQ(stack.used, 0u);
}
