// HParse: the grammar compiler (see HParse.h).
//
// Every record of a run lives on the run's own heaps: grammar nodes, link
// sets and their link arrays, sub-network definitions and the node
// information of the lattice numbering. The heaps are deleted when the run
// ends, whatever ended it; only the system-allocator heap of large link
// arrays, which cannot be deleted, stays (empty) for the next run.
#include "hmm/HParse.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "hmm/HDict.h"
#include "hmm/HLabel.h"
#include "hmm/HMem.h"
#include "hmm/HNet.h"
#include "hmm/HShell.h"

namespace {

constexpr int MAXIDENT = 80;  // characters of one name
// Nodes of a network with every variable expanded: far beyond any grammar of
// sentences, well short of what nested definitions can multiply to.
constexpr size_t kMaxNetworkNodes = 200000;
constexpr int kMaxLinks = INT16_MAX;  // what a set's 16-bit count holds
constexpr int kChunkLinks = 3;        // links of one chunk, and of a new set at least
constexpr size_t kMaxLoopName = 63;   // characters of a tri-loop alternative's name
constexpr size_t kFirstLineRoom = 256;

enum GrammarSymbol {
  NameSym = 0, VarSym = 1, LParSym = 3, RParSym = 4, LBraceSym = 5, RBraceSym = 6,
  LAngleSym = 7, RAngleSym = 8, LBrakSym = 9, RBrakSym = 10, LTriSym = 11, RTriSym = 12,
  EqualsSym = 13, SemiSym = 14, BarSym = 15, PercentSym = 16, EofSym = 17
};

enum NodeKind { Unclassified = 0, InternalNode = 1, WordNode = 2, WordBeginNode = 3,
                WordEndNode = 4, NullNode = 5 };

struct GrammarNode;
struct SubNetDef;

struct GrammarNodeInfo {
  int32_t kind;
  Boolean seen;
  int latNode;  // lattice number, -1 for none
};

// The links of one side of one or more nodes.
struct LinkSet {
  int32_t shareCount;  // nodes sharing the set
  int16_t nLinks;
  int16_t maxLinks;
  GrammarNode **links;    // 1-based: links[1] .. links[nLinks]
  GrammarNodeInfo *info;  // the null node of a shared successor set
};

struct GrammarNode {
  LabId name;  // none for a glue node
  LabId extName;
  LinkSet *succ;
  LinkSet *pred;
  GrammarNode *chain;  // next node of its node list
  GrammarNodeInfo *info;
  // Of a reference node: the definition its variable had when it was read,
  // so that "$x = $x c ;" refers to the earlier $x and not to itself.
  SubNetDef *def;
};

struct SubNetDef {
  LabId var;
  GrammarNode *entry;
  GrammarNode *exit;
  GrammarNode *nodes;   // its node list
  size_t expandedSize;  // nodes once every reference is expanded (saturating)
  SubNetDef *next;      // the definition read before it
};

// A node list: chained through the nodes, with its last node for appending.
struct NodeList {
  GrammarNode *head;
  GrammarNode *tail;
};

// ------------------------------------------------------------ run state
MemoryHeap nodeHeap;       // "HParse Node Heap"
MemoryHeap linkSetHeap;    // "HParse LinkSet Heap"
MemoryHeap linkChunkHeap;  // "HParse Link Chunk Heap": arrays of up to 3 links
MemoryHeap largeLinksHeap; // "HParse Large Links Heap": larger arrays, and items of any size
MemoryHeap subNetHeap;     // "HParse SubNet Heap"
MemoryHeap nodeInfoHeap;   // "HParse Node Info Heap"
// Heaps of one tri-loop.
MemoryHeap splitNameHeap;    // "HParse Split Name Heap": parts of the alternatives' names
MemoryHeap subNetStoreHeap;  // "HParse SubNetStore Heap": the alternatives and their sets
MemoryHeap jMatHeap;         // "HParse JMat Heap": which alternative may follow which

int trace = 0;
Boolean v1Compat = FALSE;
// A report has ended this run's work: what follows it only unwinds.
Boolean runFailed = FALSE;

LabId enterId, exitId, wdBeginId, wdEndId, subNetId, enterExitId, tloopBeginId, tloopEndId;

// Scanner: the current line (of any length: the engine writes a whole
// grammar as one line), the position in it and the current symbol.
FILE *netFile = nullptr;
char *lineBuf = nullptr;
size_t lineLen = 0, lineRoom = 0, linePos = 0;
Boolean atEof = FALSE;
char curCh = ' ';
int curSym = EofSym;
LabId curIdent = nullptr;

SubNetDef *subNetDefs = nullptr;  // newest first
NodeList network;
GrammarNode *netEntry = nullptr, *netExit = nullptr;

// Marks of the sets already relinked while one node is removed, kept in the
// set's info slot, which is unused before the lattice numbering.
GrammarNodeInfo mergedMark, replacedMark;

void Fail() { runFailed = TRUE; }

// ------------------------------------------------------------ heaps
void CreateRunHeaps() {
  CreateHeap(&nodeHeap, "HParse Node Heap", MHEAP, sizeof(GrammarNode), 0.0f, 512, 512);
  CreateHeap(&linkSetHeap, "HParse LinkSet Heap", MHEAP, sizeof(LinkSet), 0.0f, 1024, 1024);
  CreateHeap(&linkChunkHeap, "HParse Link Chunk Heap", MHEAP, kChunkLinks * sizeof(GrammarNode *),
             0.0f, 1024, 1024);
  // A system-allocator heap cannot be deleted: made again by every run, it
  // stays between runs, empty.
  CreateHeap(&largeLinksHeap, "HParse Large Links Heap", CMALLOC, 1, 0.0f, 0, 0);
}

void DeleteIfCreated(MemoryHeap *x) {
  if (x->elemSize != 0) DeleteHeap(x);
}

// ------------------------------------------------------------ link sets
GrammarNode **NewLinkArray(int room) {
  void *p = room <= kChunkLinks ? New(&linkChunkHeap, 0)
                                : New(&largeLinksHeap, size_t(room) * sizeof(GrammarNode *));
  return static_cast<GrammarNode **>(p) - 1;
}

void FreeLinkArray(LinkSet *s) {
  if (!s->links) return;
  Dispose(s->maxLinks <= kChunkLinks ? &linkChunkHeap : &largeLinksHeap, s->links + 1);
  s->links = nullptr;
  s->maxLinks = 0;
}

// Moves the links to an array of the given room (at least nLinks).
void ResizeLinkArray(LinkSet *s, int room) {
  GrammarNode **a = NewLinkArray(room);
  if (s->nLinks > 0) std::memcpy(a + 1, s->links + 1, size_t(s->nLinks) * sizeof(GrammarNode *));
  FreeLinkArray(s);
  s->links = a;
  s->maxLinks = int16_t(room);
}

LinkSet *CreateLinkSet(int room) {
  auto *s = static_cast<LinkSet *>(New(&linkSetHeap, 0));
  room = std::clamp(room, kChunkLinks, kMaxLinks);
  s->shareCount = 0;
  s->nLinks = 0;
  s->maxLinks = int16_t(room);
  s->links = NewLinkArray(room);
  s->info = nullptr;
  return s;
}

void ReportTooManyLinks() {
  if (!runFailed) RaiseError(3132, "AddLink: link set of more than %d links", kMaxLinks);
  Fail();
}

// Appends a link; a full set grows by half. False (reported) past what the
// count holds.
Boolean AddLink(LinkSet *s, GrammarNode *n) {
  if (s->nLinks == s->maxLinks) {
    if (s->nLinks >= kMaxLinks) {
      ReportTooManyLinks();
      return FALSE;
    }
    ResizeLinkArray(s, std::min(s->nLinks + s->nLinks / 2 + 1, kMaxLinks));
  }
  s->links[++s->nLinks] = n;
  return TRUE;
}

// A node leaves the set it holds on one side (and holds none there).
void LeaveSet(LinkSet **side) {
  if (!*side) return;
  --(*side)->shareCount;
  *side = nullptr;
}

// A node takes set s on one side, leaving the one it held.
void TakeSet(LinkSet **side, LinkSet *s) {
  LeaveSet(side);
  *side = s;
  ++s->shareCount;
}

// A new set of one node's side, holding n.
void AddToSide(LinkSet **side, GrammarNode *n) {
  if (!*side) TakeSet(side, CreateLinkSet(1));
  AddLink(*side, n);
}

Boolean HasLinks(const LinkSet *s) { return s && s->nLinks > 0; }

Boolean IsMember(const LinkSet *s, const GrammarNode *n) {
  for (int i = 1; i <= s->nLinks; ++i)
    if (s->links[i] == n) return TRUE;
  return FALSE;
}

// Removes every link to n, keeping the order of the others.
void DeleteLink(LinkSet *s, const GrammarNode *n) {
  int k = 0;
  for (int i = 1; i <= s->nLinks; ++i)
    if (s->links[i] != n) s->links[++k] = s->links[i];
  s->nLinks = int16_t(k);
}

// The target keeps its members other than g that are not in the source,
// followed by all members of the source; a target without room gets an
// array with room for half as much again.
void MergeLinkSets(LinkSet *target, const GrammarNode *g, const LinkSet *source) {
  if (target == source) return;
  const int nSource = source ? source->nLinks : 0;
  auto stays = [&](const GrammarNode *x) { return x != g && !(source && IsMember(source, x)); };
  int kept = 0;
  for (int i = 1; i <= target->nLinks; ++i)
    if (stays(target->links[i])) ++kept;
  const int needed = kept + nSource;
  if (needed > kMaxLinks) {
    ReportTooManyLinks();
    return;
  }
  const int room = needed > target->maxLinks ? std::min(needed + needed / 2, kMaxLinks) : target->maxLinks;
  GrammarNode **to = room != target->maxLinks ? NewLinkArray(room) : target->links;
  int k = 0;
  for (int i = 1; i <= target->nLinks; ++i)
    if (stays(target->links[i])) to[++k] = target->links[i];
  for (int i = 1; i <= nSource; ++i) to[++k] = source->links[i];
  if (to != target->links) {
    FreeLinkArray(target);
    target->links = to;
    target->maxLinks = int16_t(room);
  }
  target->nLinks = int16_t(k);
}

// Fits a set's link array to its links.
void ShrinkLinkSet(LinkSet *s) {
  if (!s || s->maxLinks == s->nLinks) return;
  if (s->nLinks == 0)
    FreeLinkArray(s);
  else if (s->nLinks <= kChunkLinks && s->maxLinks <= kChunkLinks)
    s->maxLinks = s->nLinks;  // the same chunk
  else
    ResizeLinkArray(s, s->nLinks);
}

// Gives back the large link arrays of every set still on the set heap: the
// heap of large arrays outlives the run, while a set left by glue removal or
// a loop is held by no node any more, so only the heap knows it.
void FreeLargeLinkArrays() {
  ForEachInUse(&linkSetHeap, [](void *item) {
    auto *s = static_cast<LinkSet *>(item);
    if (s->maxLinks > kChunkLinks) FreeLinkArray(s);
  });
}

void DeleteRunHeaps() {
  FreeLargeLinkArrays();
  DeleteIfCreated(&subNetHeap);
  DeleteIfCreated(&nodeHeap);
  DeleteIfCreated(&linkSetHeap);
  DeleteIfCreated(&linkChunkHeap);
  DeleteIfCreated(&nodeInfoHeap);
}

// ------------------------------------------------------------ nodes
GrammarNode *NewGrammarNode(LabId name, NodeList *list) {
  auto *n = static_cast<GrammarNode *>(New(&nodeHeap, 0));
  n->name = name;
  n->extName = name;
  n->succ = n->pred = nullptr;
  n->chain = nullptr;
  n->info = nullptr;
  n->def = nullptr;
  if (list->tail)
    list->tail->chain = n;
  else
    list->head = n;
  list->tail = n;
  return n;
}

void FreeGrammarNode(GrammarNode *n) { Dispose(&nodeHeap, n); }

// Takes n out of its list, prev being the node before it (none at the head).
void UnlinkNode(NodeList *list, GrammarNode *prev, GrammarNode *n) {
  if (prev)
    prev->chain = n->chain;
  else
    list->head = n->chain;
  if (list->tail == n) list->tail = prev;
  n->chain = nullptr;
}

void AppendList(NodeList *to, const NodeList &from) {
  if (!from.head) return;
  if (to->tail)
    to->tail->chain = from.head;
  else
    to->head = from.head;
  to->tail = from.tail;
}

void Join(GrammarNode *a, GrammarNode *b) {
  AddToSide(&a->succ, b);
  AddToSide(&b->pred, a);
}

// ------------------------------------------------------------ scanner
void ReadLine() {
  lineLen = 0;
  linePos = 0;
  int c;
  while ((c = std::fgetc(netFile)) != EOF && c != '\n') {
    if (lineLen + 2 > lineRoom) {  // room for the line end's space as well
      const size_t room = lineRoom * 2;
      auto *b = static_cast<char *>(New(&largeLinksHeap, room));
      std::memcpy(b, lineBuf, lineLen);
      Dispose(&largeLinksHeap, lineBuf);
      lineBuf = b;
      lineRoom = room;
    }
    lineBuf[lineLen++] = char(c);
  }
  if (c == EOF && lineLen == 0) {
    atEof = TRUE;
    return;
  }
  lineBuf[lineLen++] = ' ';  // a line end counts as a space
}

void InitScan() {
  lineRoom = kFirstLineRoom;
  lineBuf = static_cast<char *>(New(&largeLinksHeap, lineRoom));
  lineLen = linePos = 0;
  atEof = FALSE;
  curCh = ' ';
}

void EndScan() {
  if (lineBuf) Dispose(&largeLinksHeap, lineBuf);
  lineBuf = nullptr;
  lineLen = lineRoom = linePos = 0;
  if (netFile) std::fclose(netFile);
  netFile = nullptr;
}

void ReadGrammarChar() {
  if (atEof) {
    curCh = '\0';
    return;
  }
  while (linePos >= lineLen) {
    ReadLine();
    if (atEof) {
      curCh = '\0';
      return;
    }
  }
  curCh = lineBuf[linePos++];
}

Boolean IsDelimiter(char c) { return std::strchr("%()/;<=>[]{|}", c) != nullptr; }
Boolean IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

void ParseError(int n) {
  static const char *const kMessages[] = {
      "ParseError: Unknown error number!!!", "ParseError: Unexpected EOF",
      "ParseError: Garbage at end of file", "ParseError: Factor expected",
      "ParseError: variable expected", "ParseError: = expected", "ParseError: ; expected",
      "ParseError: ) expected", "ParseError: ] expected", "ParseError: } expected",
      "ParseError: > expected", "ParseError: >> expected",
      "ParseError: External name expected", "ParseError: ( expected"};
  size_t shown = lineLen;
  while (shown > 0 && lineBuf[shown - 1] == ' ') --shown;
  std::printf("%.*s\n", int(shown), lineBuf);
  for (long i = long(linePos) - 2; i > 0; --i) std::putchar(' ');
  std::printf("^  *** Error %d\n", n);
  RaiseError(3150, "%s", kMessages[(n >= 1 && n <= 13) ? n : 0]);
  Fail();
}

Boolean SkipSpaceAndComments() {
  for (;;) {
    while (curCh != '\0' && IsSpace(curCh)) ReadGrammarChar();
    if (curCh == '/' && linePos < lineLen && lineBuf[linePos] == '*') {
      ReadGrammarChar();
      ReadGrammarChar();
      char prev = '\0';
      while (!(prev == '*' && curCh == '/')) {
        if (curCh == '\0') {  // a comment still open at the end of the file
          ParseError(1);
          return FALSE;
        }
        prev = curCh;
        ReadGrammarChar();
      }
      ReadGrammarChar();
      continue;
    }
    return TRUE;
  }
}

void ReadName() {
  char s[MAXIDENT + 1];
  size_t len = 0;
  if (IsDelimiter(curCh)) {  // a lone "/" that opens no comment
    s[len++] = curCh;
    ReadGrammarChar();
  }
  while (curCh != '\0' && !IsSpace(curCh) && !IsDelimiter(curCh)) {
    if (curCh == '\\') {
      ReadGrammarChar();
      if (curCh == '\0') break;
    }
    if (len < MAXIDENT) s[len++] = curCh;
    ReadGrammarChar();
  }
  s[len] = '\0';
  curIdent = LookupLabId(s, true);
}

// "<" or ">", doubled or single.
Boolean AngleSymbol(char c, int doubled, int single) {
  ReadGrammarChar();
  curSym = curCh == c ? doubled : single;
  if (curCh == c) ReadGrammarChar();
  return TRUE;
}

// The next symbol; false after a report.
Boolean NextSymbol() {
  if (!SkipSpaceAndComments()) return FALSE;
  switch (curCh) {
    case '\0': curSym = EofSym; return TRUE;
    case '(': curSym = LParSym; break;
    case ')': curSym = RParSym; break;
    case '{': curSym = LBraceSym; break;
    case '}': curSym = RBraceSym; break;
    case '[': curSym = LBrakSym; break;
    case ']': curSym = RBrakSym; break;
    case '|': curSym = BarSym; break;
    case '=': curSym = EqualsSym; break;
    case ';': curSym = SemiSym; break;
    case '%': curSym = PercentSym; break;
    case '<': return AngleSymbol('<', LTriSym, LAngleSym);
    case '>': return AngleSymbol('>', RTriSym, RAngleSym);
    case '$':
      ReadGrammarChar();
      ReadName();
      curSym = VarSym;
      return TRUE;
    default:
      ReadName();
      curSym = NameSym;
      return TRUE;
  }
  ReadGrammarChar();
  return TRUE;
}

// Reports error n unless the symbol is the expected one, else moves on.
Boolean Expect(int sym, int n) {
  if (curSym != sym) {
    ParseError(n);
    return FALSE;
  }
  return NextSymbol();
}

// ------------------------------------------------------------ trace
const char *Label(const GrammarNode *n) { return n->name ? n->name->text : "<Blank>"; }

void PrintLinkSet(const char *what, const LinkSet *s) {
  std::printf("%s", what);
  if (!s) {
    std::printf(" ---\n");
    return;
  }
  std::printf("[U:%d] ", s->shareCount);
  for (int i = 1; i <= s->nLinks && i <= 20; ++i) std::printf("%s ", Label(s->links[i]));
  std::printf("\n");
}

void PrintNetwork(const GrammarNode *head) {
  for (const GrammarNode *n = head; n; n = n->chain) {
    std::printf("%s\n", Label(n));
    PrintLinkSet("  Pred: ", n->pred);
    PrintLinkSet("  Succ: ", n->succ);
  }
}

// ------------------------------------------------------------ glue removal
// Relinks the neighbours on one side of g, which is being removed: with
// predSide, g's predecessors' successor sets take g's successors; else g's
// successors' predecessor sets take g's predecessors. A neighbour's set that
// held nothing but g becomes g's own set (then shared); any other is merged
// once for every node sharing it.
void RelinkNeighbours(GrammarNode *g, Boolean predSide) {
  LinkSet *own = predSide ? g->pred : g->succ;
  if (!own || own->nLinks == 0) return;
  LinkSet *replacement = predSide ? g->succ : g->pred;
  auto **marked = static_cast<LinkSet **>(New(&largeLinksHeap, size_t(own->nLinks) * sizeof(LinkSet *)));
  int nMarked = 0;
  for (int i = 1; i <= own->nLinks; ++i) {
    GrammarNode *p = own->links[i];
    if (p == g) continue;
    LinkSet **side = predSide ? &p->succ : &p->pred;
    LinkSet *s = *side;
    if (!s || s->info == &mergedMark) continue;
    if (s->info == &replacedMark) {
      TakeSet(side, replacement);
      continue;
    }
    marked[nMarked++] = s;
    Boolean onlyG = TRUE;
    for (int k = 1; k <= s->nLinks && onlyG; ++k) onlyG = s->links[k] == g;
    if (onlyG && replacement) {
      s->info = replacement == s ? &mergedMark : &replacedMark;
      TakeSet(side, replacement);
    } else {
      MergeLinkSets(s, g, replacement);
      s->info = &mergedMark;
    }
  }
  for (int k = 0; k < nMarked; ++k) marked[k]->info = nullptr;
  Dispose(&largeLinksHeap, marked);
}

// Removes glue node g (already out of its list), joining its predecessors to
// its successors. A link of g to itself goes with it.
void RemoveNode(GrammarNode *g) {
  if (g->pred) DeleteLink(g->pred, g);
  if (g->succ) DeleteLink(g->succ, g);
  RelinkNeighbours(g, TRUE);
  RelinkNeighbours(g, FALSE);
  LeaveSet(&g->succ);
  LeaveSet(&g->pred);
  FreeGrammarNode(g);
}

Boolean AllNamed(const LinkSet *s) {
  for (int i = 1; i <= s->nLinks; ++i)
    if (!s->links[i]->name) return FALSE;
  return TRUE;
}

Boolean GlueToRemove(const GrammarNode *n) {
  if (!HasLinks(n->succ) || AllNamed(n->succ) || !HasLinks(n->pred) || AllNamed(n->pred))
    return TRUE;
  return n->pred->nLinks == 1 && n->succ->nLinks == 1;
}

void RemoveGlue(NodeList *list, GrammarNode *entry, GrammarNode *exit) {
  const Boolean tmpEntry = !entry->name, tmpExit = !exit->name;
  if (tmpEntry) entry->name = enterExitId;
  if (tmpExit) exit->name = enterExitId;
  Boolean removeAll = FALSE;
  int iter = 0;
  for (;;) {
    if (trace & 8) {
      std::printf("RemoveGlue Iteration: %d\n", ++iter);
      PrintNetwork(list->head);
    }
    int removed = 0, left = 0;
    GrammarNode *prev = nullptr;
    for (GrammarNode *n = list->head, *next; n; n = next) {
      next = n->chain;
      if (!n->name && (removeAll || GlueToRemove(n))) {
        UnlinkNode(list, prev, n);
        RemoveNode(n);
        ++removed;
        continue;
      }
      if (!n->name) ++left;
      prev = n;
    }
    if (left == 0) break;
    if (removed == 0) removeAll = TRUE;
  }
  if (tmpEntry) entry->name = nullptr;
  if (tmpExit) exit->name = nullptr;
}

// ------------------------------------------------------------ sub-networks
// Source and copy of one node or one set, sorted by the source's address.
struct ClonePair {
  const void *from;
  void *to;
};

ClonePair *FindPair(ClonePair *pairs, int n, const void *from) {
  ClonePair *p = std::lower_bound(pairs, pairs + n, from,
                                  [](const ClonePair &a, const void *b) { return std::less<>()(a.from, b); });
  return p != pairs + n && p->from == from ? p : nullptr;
}

// Copies a definition's network onto the end of out, keeping shared sets
// shared.
void CloneNetwork(const SubNetDef *def, GrammarNode **entry, GrammarNode **exit, NodeList *out) {
  int nNodes = 0;
  for (GrammarNode *n = def->nodes; n; n = n->chain) ++nNodes;
  auto *nodes = static_cast<ClonePair *>(New(&largeLinksHeap, size_t(nNodes) * sizeof(ClonePair)));
  auto *sets = static_cast<ClonePair *>(New(&largeLinksHeap, 2 * size_t(nNodes) * sizeof(ClonePair)));
  int nSets = 0, k = 0;
  for (GrammarNode *n = def->nodes; n; n = n->chain, ++k) {
    GrammarNode *c = NewGrammarNode(n->name, out);
    c->extName = n->extName;
    c->def = n->def;
    nodes[k] = {n, c};
    if (n->succ) sets[nSets++] = {n->succ, nullptr};
    if (n->pred) sets[nSets++] = {n->pred, nullptr};
  }
  auto byFrom = [](const ClonePair &a, const ClonePair &b) { return std::less<>()(a.from, b.from); };
  std::sort(nodes, nodes + nNodes, byFrom);
  std::sort(sets, sets + nSets, byFrom);
  nSets = int(std::unique(sets, sets + nSets, [](const ClonePair &a, const ClonePair &b) {
                return a.from == b.from;
              }) - sets);
  // The copy's side takes the copy of s, made the first time s is met.
  auto copySet = [&](LinkSet **side, const LinkSet *s) {
    if (!s) return;
    ClonePair *sp = FindPair(sets, nSets, s);
    if (!sp->to) {
      LinkSet *c = CreateLinkSet(s->nLinks);
      for (int i = 1; i <= s->nLinks; ++i)
        if (ClonePair *np = FindPair(nodes, nNodes, s->links[i])) AddLink(c, static_cast<GrammarNode *>(np->to));
      sp->to = c;
    }
    TakeSet(side, static_cast<LinkSet *>(sp->to));
  };
  for (GrammarNode *n = def->nodes; n; n = n->chain) {
    auto *c = static_cast<GrammarNode *>(FindPair(nodes, nNodes, n)->to);
    copySet(&c->succ, n->succ);
    copySet(&c->pred, n->pred);
  }
  *entry = static_cast<GrammarNode *>(FindPair(nodes, nNodes, def->entry)->to);
  *exit = static_cast<GrammarNode *>(FindPair(nodes, nNodes, def->exit)->to);
  Dispose(&largeLinksHeap, sets);
  Dispose(&largeLinksHeap, nodes);
}

Boolean IsReference(const GrammarNode *n) { return n->extName == subNetId; }

// The nodes a list expands to, a reference counting as its definition's
// network; SIZE_MAX when past what size_t holds.
size_t ExpandedSize(const GrammarNode *head) {
  size_t total = 0;
  for (const GrammarNode *n = head; n; n = n->chain) {
    const size_t one = IsReference(n) && n->def ? n->def->expandedSize : 1;
    total = one > SIZE_MAX - total ? SIZE_MAX : total + one;
  }
  return total;
}

// Gives the copy of a reference's definition the reference's links.
void RelinkReference(GrammarNode *ref, GrammarNode *ce, GrammarNode *cx) {
  if (ref->pred)
    for (int i = 1; i <= ref->pred->nLinks; ++i) {
      GrammarNode *p = ref->pred->links[i];
      if (!p->succ) continue;
      for (int k = 1; k <= p->succ->nLinks; ++k)
        if (p->succ->links[k] == ref) p->succ->links[k] = ce;
    }
  if (ref->succ)
    for (int i = 1; i <= ref->succ->nLinks; ++i) {
      GrammarNode *s = ref->succ->links[i];
      // A reference that follows itself was just relinked to the entry above.
      if (s == ce) s = ref;
      if (!s->pred) continue;
      for (int k = 1; k <= s->pred->nLinks; ++k)
        if (s->pred->links[k] == ref) s->pred->links[k] = cx;
    }
  // The copy holds the reference's sets in its place: their counts stand.
  ce->pred = ref->pred;
  cx->succ = ref->succ;
}

// A code of its own: under the undefined variable's 3130 a reader would look
// for a missing definition in a grammar that defines everything it uses.
void ReportTooManyNodes(const char *count) {
  RaiseError(3133, "ExpandSubNetDefs: network of more than %zu nodes%s", kMaxNetworkNodes, count);
  Fail();
}

// Replaces every reference node by a copy of its definition, copies within
// copies too, in reading order. Nesting multiplies ("$x = $x $x $x $x ;"
// four times a level), so the network is sized first and refused past
// kMaxNetworkNodes before anything is copied.
Boolean ExpandSubNetDefs(NodeList *list) {
  if (const size_t size = ExpandedSize(list->head); size > kMaxNetworkNodes) {
    char count[40];
    if (size == SIZE_MAX)
      std::snprintf(count, sizeof count, " (too many)");
    else
      std::snprintf(count, sizeof count, " (%zu)", size);
    ReportTooManyNodes(count);
    return FALSE;
  }
  size_t kept = 0;
  GrammarNode *prev = nullptr;
  for (GrammarNode *ref = list->head; ref;) {
    if (!IsReference(ref)) {
      if (kept++ >= kMaxNetworkNodes) {
        ReportTooManyNodes("");
        return FALSE;
      }
      prev = ref;
      ref = ref->chain;
      continue;
    }
    if (!ref->def) {
      RaiseError(3130, "ExpandSubNetDefs: Variable %s is undefined", ref->name->text);
      Fail();
      return FALSE;
    }
    GrammarNode *ce, *cx;
    NodeList copy = {nullptr, nullptr};
    CloneNetwork(ref->def, &ce, &cx, &copy);
    RelinkReference(ref, ce, cx);
    // The copy takes the reference's place in the list, and is examined next.
    copy.tail->chain = ref->chain;
    if (prev)
      prev->chain = copy.head;
    else
      list->head = copy.head;
    if (list->tail == ref) list->tail = copy.tail;
    FreeGrammarNode(ref);
    ref = copy.head;
  }
  return TRUE;
}

// Frees the definitions' nodes and clears their variables.
void FreeSubNetDefs() {
  for (SubNetDef *d = subNetDefs; d; d = d->next) {
    for (GrammarNode *n = d->nodes, *next; n; n = next) {
      next = n->chain;
      FreeGrammarNode(n);
    }
    d->var->aux = nullptr;
  }
  subNetDefs = nullptr;
  if (subNetHeap.elemSize != 0) ResetHeap(&subNetHeap);
}

// ------------------------------------------------------------ parser
Boolean PExpr(GrammarNode **entry, GrammarNode **exit, NodeList *list);
Boolean MakeTriLoop(GrammarNode **entry, GrammarNode **exit, NodeList *list);

Boolean StartsFactor(int s) {
  return s == NameSym || s == VarSym || s == LParSym || s == LBrakSym || s == LBraceSym ||
         s == LAngleSym || s == LTriSym;
}

Boolean PFactor(GrammarNode **entry, GrammarNode **exit, NodeList *list) {
  GrammarNode *e1, *e2;
  switch (curSym) {
    case NameSym: {
      GrammarNode *n = NewGrammarNode(curIdent, list);
      *entry = *exit = n;
      if (!NextSymbol()) return FALSE;
      if (curSym != PercentSym) return TRUE;
      if (!NextSymbol()) return FALSE;
      if (curSym == PercentSym) {
        n->extName = nullptr;
      } else if (curSym == NameSym) {
        n->extName = curIdent;
      } else {
        ParseError(12);
        return FALSE;
      }
      return NextSymbol();
    }
    case VarSym: {
      if (!curIdent->aux) {
        RaiseError(3130, "PVariable: Variable %s is undefined", curIdent->text);
        Fail();
        return FALSE;
      }
      GrammarNode *n = NewGrammarNode(curIdent, list);
      n->extName = subNetId;
      n->def = static_cast<SubNetDef *>(curIdent->aux);
      *entry = *exit = n;
      return NextSymbol();
    }
    case LParSym:
      return NextSymbol() && PExpr(entry, exit, list) && Expect(RParSym, 7);
    case LBrakSym: {
      if (!NextSymbol() || !PExpr(&e1, &e2, list) || !Expect(RBrakSym, 8)) return FALSE;
      GrammarNode *g = NewGrammarNode(nullptr, list);
      Join(e1, g);
      Join(e2, g);
      *entry = e1;
      *exit = g;
      return !runFailed;
    }
    case LBraceSym: {
      if (!NextSymbol() || !PExpr(&e1, &e2, list) || !Expect(RBraceSym, 9)) return FALSE;
      GrammarNode *g = NewGrammarNode(nullptr, list);
      Join(g, e1);
      Join(e2, g);
      *entry = *exit = g;
      return !runFailed;
    }
    case LAngleSym:
      if (!NextSymbol() || !PExpr(&e1, &e2, list) || !Expect(RAngleSym, 10)) return FALSE;
      Join(e2, e1);
      *entry = e1;
      *exit = e2;
      return !runFailed;
    case LTriSym:
      return NextSymbol() && MakeTriLoop(entry, exit, list) && Expect(RTriSym, 11);
    case EofSym:
      ParseError(1);
      return FALSE;
    default:
      ParseError(3);
      return FALSE;
  }
}

Boolean PSequence(GrammarNode **entry, GrammarNode **exit, NodeList *list) {
  GrammarNode *e1, *e2, *e3, *e4;
  if (!PFactor(&e1, &e2, list)) return FALSE;
  while (StartsFactor(curSym)) {
    if (!PFactor(&e3, &e4, list)) return FALSE;
    Join(e2, e3);
    e2 = e4;
  }
  // A loop back into the entry, or out of the exit, gets a glue node of its own.
  if (HasLinks(e1->pred)) {
    GrammarNode *g = NewGrammarNode(nullptr, list);
    Join(g, e1);
    e1 = g;
  }
  if (HasLinks(e2->succ)) {
    GrammarNode *g = NewGrammarNode(nullptr, list);
    Join(e2, g);
    e2 = g;
  }
  *entry = e1;
  *exit = e2;
  return !runFailed;
}

// Gives n the glue node g on one side, through the set that the nodes
// without links there share (*shared), and records n on g.
void LinkAlternative(GrammarNode *n, Boolean predSide, GrammarNode *g, LinkSet **shared) {
  LinkSet **side = predSide ? &n->pred : &n->succ;
  if (*side) {
    AddLink(*side, g);
  } else if (*shared) {
    TakeSet(side, *shared);
  } else {
    AddToSide(side, g);
    *shared = *side;
  }
  AddToSide(predSide ? &g->succ : &g->pred, n);
}

// The alternatives get a glue entry and a glue exit; their entries share one
// predecessor set and their exits one successor set.
Boolean PExpr(GrammarNode **entry, GrammarNode **exit, NodeList *list) {
  GrammarNode *e1, *e2;
  if (!PSequence(&e1, &e2, list)) return FALSE;
  *entry = NewGrammarNode(nullptr, list);
  *exit = NewGrammarNode(nullptr, list);
  LinkSet *sharedPred = nullptr, *sharedSucc = nullptr;
  for (;;) {
    LinkAlternative(e1, TRUE, *entry, &sharedPred);
    LinkAlternative(e2, FALSE, *exit, &sharedSucc);
    if (curSym != BarSym) return !runFailed;
    if (!NextSymbol() || !PSequence(&e1, &e2, list)) return FALSE;
  }
}

// ------------------------------------------------------------ tri-loops
// One alternative of a loop, its name split as left-centre+right; a missing
// context is none.
struct LoopAlt {
  GrammarNode *node;      // the alternative
  GrammarNode *in, *out;  // where links enter and leave it
  const char *left, *centre, *right;
  Boolean replaced;  // by a copy of its centre's network
};

void CreateLoopHeaps() {
  CreateHeap(&splitNameHeap, "HParse Split Name Heap", MSTAK, 1, 0.0f, 2000, 20000);
  CreateHeap(&subNetStoreHeap, "HParse SubNetStore Heap", MSTAK, 1, 0.0f, 4000, 40000);
  CreateHeap(&jMatHeap, "HParse JMat Heap", MSTAK, 1, 0.0f, 4000, 40000);
}

void DeleteLoopHeaps() {
  DeleteHeap(&splitNameHeap);
  DeleteHeap(&subNetStoreHeap);
  DeleteHeap(&jMatHeap);
}

Boolean BadTriLoop() {
  RaiseError(3131, "MakeTriLoop: Incorrectly formed tri-loop detected");
  Fail();
  return FALSE;
}

char *CopyPart(const char *from, size_t len) {
  char *s = NewStringBuffer(&splitNameHeap, int(len));
  std::memcpy(s, from, len);
  s[len] = '\0';
  return s;
}

Boolean SplitLoopName(const char *text, LoopAlt *a) {
  size_t len = std::strlen(text);
  if (len > kMaxLoopName) return FALSE;
  a->left = a->right = nullptr;
  if (const char *plus = std::strrchr(text, '+')) {
    a->right = CopyPart(plus + 1, std::strlen(plus + 1));
    len = size_t(plus - text);
  }
  const char *minus = static_cast<const char *>(std::memchr(text, '-', len));
  if (minus) {
    a->left = CopyPart(text, size_t(minus - text));
    a->centre = CopyPart(minus + 1, len - size_t(minus - text) - 1);
  } else {
    a->centre = CopyPart(text, len);
  }
  return TRUE;
}

// The definition a "$name" text refers to, or none.
SubNetDef *LoopVariable(const char *text) {
  if (text[0] != '$' || text[1] == '\0') return nullptr;
  LabId id = LookupLabId(text + 1, false);
  return id ? static_cast<SubNetDef *>(id->aux) : nullptr;
}

// A missing context matches anything, a name itself, a variable every name
// that follows its definition's entry.
Boolean ContextMatches(const char *context, const char *name) {
  if (!context || std::strcmp(context, name) == 0) return TRUE;
  if (SubNetDef *def = LoopVariable(context)) {
    if (LinkSet *s = def->entry->succ)
      for (int i = 1; i <= s->nLinks; ++i)
        if (s->links[i]->name && std::strcmp(name, s->links[i]->name->text) == 0) return TRUE;
  }
  return FALSE;
}

// Drops the alternative at index k, keeping the order of the others.
LoopAlt TakeAlt(LoopAlt *alts, int *n, int k) {
  LoopAlt a = alts[k];
  std::memmove(alts + k, alts + k + 1, size_t(*n - k - 1) * sizeof(LoopAlt));
  --*n;
  return a;
}

// The loop's limit alternative of this name (the last such), made when missing.
LoopAlt TakeLimit(LoopAlt *alts, int *n, LabId name, NodeList *loop) {
  int idx = -1;
  for (int i = 0; i < *n; ++i)
    if (std::strcmp(alts[i].centre, name->text) == 0) idx = i;
  if (idx < 0) {
    GrammarNode *node = NewGrammarNode(name, loop);
    alts[*n] = {node, node, node, nullptr, name->text, nullptr, FALSE};
    idx = (*n)++;
  }
  return TakeAlt(alts, n, idx);
}

// A bit matrix of n rows of n bits, each row a run of words.
struct BitMatrix {
  uint64_t *bits;
  int words;
};

BitMatrix NewBitMatrix(int n) {
  BitMatrix m;
  m.words = (n + 63) / 64;
  const size_t bytes = size_t(n) * size_t(m.words) * sizeof(uint64_t);
  m.bits = static_cast<uint64_t *>(New(&jMatHeap, bytes));
  std::memset(m.bits, 0, bytes);
  return m;
}
uint64_t *Row(const BitMatrix &m, int i) { return m.bits + size_t(i) * size_t(m.words); }
void SetBit(const BitMatrix &m, int i, int j) { Row(m, i)[j / 64] |= uint64_t(1) << (j % 64); }
Boolean GetBit(const BitMatrix &m, int i, int j) { return (Row(m, i)[j / 64] >> (j % 64)) & 1; }
Boolean RowEmpty(const BitMatrix &m, int i) {
  for (int w = 0; w < m.words; ++w)
    if (Row(m, i)[w]) return FALSE;
  return TRUE;
}

// Gives every alternative the set its row of m allows (successors with
// succSide, else predecessors); alternatives with equal rows share one set.
void BuildLoopSets(LoopAlt *alts, int n, const BitMatrix &m, Boolean succSide) {
  auto **made = static_cast<LinkSet **>(New(&subNetStoreHeap, size_t(n) * sizeof(LinkSet *)));
  for (int i = 0; i < n; ++i) {
    LinkSet **side = succSide ? &alts[i].out->succ : &alts[i].in->pred;
    LeaveSet(side);
    made[i] = nullptr;
    if (RowEmpty(m, i)) continue;
    LinkSet *set = nullptr;
    for (int k = 0; k < i && !set; ++k)
      if (made[k] && std::memcmp(Row(m, k), Row(m, i), size_t(m.words) * sizeof(uint64_t)) == 0)
        set = made[k];
    if (!set) {
      int count = 0;
      for (int j = 0; j < n; ++j) count += GetBit(m, i, j);
      set = CreateLinkSet(count);
      for (int j = 0; j < n; ++j)
        if (GetBit(m, i, j)) AddLink(set, succSide ? alts[j].in : alts[j].out);
    }
    made[i] = set;
    TakeSet(side, set);
  }
}

// Builds the loop of the alternatives (the successors of en, each one named
// node that ex is entered from) into loop; the rest of own is freed.
Boolean BuildTriLoop(GrammarNode *en, GrammarNode *ex, NodeList *own, NodeList *loop,
                     GrammarNode **entry, GrammarNode **exit) {
  const LinkSet *firsts = en->succ, *lasts = ex->pred;
  if (firsts->nLinks != lasts->nLinks) return BadTriLoop();
  for (int i = 1; i <= firsts->nLinks; ++i)
    if (!IsMember(lasts, firsts->links[i]) || !IsMember(firsts, lasts->links[i])) return BadTriLoop();
  int n = 0;
  auto *alts = static_cast<LoopAlt *>(New(&subNetStoreHeap, (size_t(firsts->nLinks) + 2) * sizeof(LoopAlt)));
  for (int i = 1; i <= firsts->nLinks; ++i) {
    GrammarNode *node = firsts->links[i];
    LoopAlt a = {node, node, node, nullptr, nullptr, nullptr, FALSE};
    if (!node->name || !SplitLoopName(node->name->text, &a)) return BadTriLoop();
    alts[n++] = a;
  }
  // The alternatives leave own for the loop's list, in their order there.
  GrammarNode *prev = nullptr;
  for (GrammarNode *g = own->head, *next; g; g = next) {
    next = g->chain;
    if (IsMember(firsts, g)) {
      UnlinkNode(own, prev, g);
      NodeList one = {g, g};
      AppendList(loop, one);
    } else {
      prev = g;
    }
  }
  // The loop's begin and end go last, the begin without a left context and
  // the end without a right one.
  LoopAlt b = TakeLimit(alts, &n, tloopBeginId, loop);
  LoopAlt e = TakeLimit(alts, &n, tloopEndId, loop);
  b.left = "";
  e.right = "";
  alts[n++] = b;
  alts[n++] = e;
  const int nb = n - 2, ne = n - 1;
  // An alternative whose centre is a variable becomes a copy of its network.
  for (int i = 0; i < nb; ++i) {
    LoopAlt &a = alts[i];
    if (a.centre[0] != '$') continue;
    SubNetDef *def = LoopVariable(a.centre);
    if (!def) {
      RaiseError(3130, "PVariable: Variable %s is undefined", a.centre + 1);
      Fail();
      return FALSE;
    }
    a.replaced = TRUE;
    CloneNetwork(def, &a.in, &a.out, loop);
  }
  // Which alternative may follow which, and (transposed) which it may follow.
  BitMatrix follows = NewBitMatrix(n), followed = NewBitMatrix(n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      const LoopAlt &x = alts[i], &y = alts[j];
      Boolean ok;
      if (j == nb || i == ne || (i == nb && j == ne))
        ok = FALSE;
      else if (i == nb)
        ok = ContextMatches(x.right, y.centre);
      else if (j == ne)
        ok = ContextMatches(y.left, x.centre);
      else
        ok = ContextMatches(x.right, y.centre) && ContextMatches(y.left, x.centre);
      if (ok) {
        SetBit(follows, i, j);
        SetBit(followed, j, i);
      }
    }
  BuildLoopSets(alts, n, follows, TRUE);
  BuildLoopSets(alts, n, followed, FALSE);
  // The alternatives replaced by copies go, and so does the rest of own.
  prev = nullptr;
  for (GrammarNode *g = loop->head, *next; g; g = next) {
    next = g->chain;
    Boolean replaced = FALSE;
    for (int i = 0; i < nb && !replaced; ++i) replaced = alts[i].replaced && alts[i].node == g;
    if (!replaced) {
      prev = g;
      continue;
    }
    UnlinkNode(loop, prev, g);
    FreeGrammarNode(g);
  }
  for (GrammarNode *g = own->head, *next; g; g = next) {
    next = g->chain;
    FreeGrammarNode(g);
  }
  own->head = own->tail = nullptr;
  GrammarNode *tb = alts[nb].node, *te = alts[ne].node;
  tb->name = tb->extName = nullptr;
  te->name = te->extName = nullptr;
  *entry = tb;
  *exit = te;
  return !runFailed;
}

// << e >>: the alternatives of e, each followed by those whose contexts agree
// with it, between a loop begin and a loop end (which become glue).
Boolean MakeTriLoop(GrammarNode **entry, GrammarNode **exit, NodeList *list) {
  NodeList own = {nullptr, nullptr};
  GrammarNode *en, *ex;
  if (!PExpr(&en, &ex, &own) || !ExpandSubNetDefs(&own)) return FALSE;
  // Past the glue at the entry and the exit.
  while (!en->name && en->succ && en->succ->nLinks == 1 && !en->succ->links[1]->name)
    en = en->succ->links[1];
  while (!ex->name && ex->pred && ex->pred->nLinks == 1 && !ex->pred->links[1]->name)
    ex = ex->pred->links[1];
  if (en->name || ex->name || !HasLinks(en->succ) || !HasLinks(ex->pred)) return BadTriLoop();
  NodeList loop = {nullptr, nullptr};
  CreateLoopHeaps();
  const Boolean ok = BuildTriLoop(en, ex, &own, &loop, entry, exit);
  DeleteLoopHeaps();
  if (ok) AppendList(list, loop);
  return ok;
}

// ------------------------------------------------------------ whole network
// The definitions, then the main network between its entry and exit nodes,
// with every reference expanded.
Boolean ParseGrammar() {
  CreateHeap(&subNetHeap, "HParse SubNet Heap", MHEAP, sizeof(SubNetDef), 1.5f, 1000, 10000);
  curCh = ' ';
  if (!NextSymbol()) return FALSE;
  while (curSym != LParSym && curSym != EofSym) {
    if (curSym != VarSym) {
      ParseError(4);
      return FALSE;
    }
    LabId var = curIdent;
    if (!NextSymbol() || !Expect(EqualsSym, 5)) return FALSE;
    NodeList nodes = {nullptr, nullptr};
    GrammarNode *entry, *exit;
    if (!PExpr(&entry, &exit, &nodes) || !Expect(SemiSym, 6)) return FALSE;
    RemoveGlue(&nodes, entry, exit);
    auto *def = static_cast<SubNetDef *>(New(&subNetHeap, 0));
    *def = {var, entry, exit, nodes.head, ExpandedSize(nodes.head), subNetDefs};
    subNetDefs = def;
    var->aux = def;
  }
  if (!Expect(LParSym, 13)) return FALSE;
  network = {nullptr, nullptr};
  netEntry = NewGrammarNode(enterId, &network);
  netExit = NewGrammarNode(exitId, &network);
  GrammarNode *e1, *e2;
  if (!PExpr(&e1, &e2, &network) || !Expect(RParSym, 7)) return FALSE;
  if (curSym != EofSym) {
    ParseError(2);
    return FALSE;
  }
  Join(netEntry, e1);
  Join(e2, netExit);
  return ExpandSubNetDefs(&network);
}

// Removes, until none is left, every node other than the entry and exit that
// lacks successors or predecessors.
void Prune() {
  for (Boolean again = TRUE; again;) {
    again = FALSE;
    GrammarNode *prev = nullptr;
    for (GrammarNode *n = network.head, *next; n; n = next) {
      next = n->chain;
      if (n == netEntry || n == netExit || (HasLinks(n->succ) && HasLinks(n->pred))) {
        prev = n;
        continue;
      }
      if (n->pred)
        for (int i = 1; i <= n->pred->nLinks; ++i)
          if (LinkSet *s = n->pred->links[i]->succ) DeleteLink(s, n);
      if (n->succ)
        for (int i = 1; i <= n->succ->nLinks; ++i)
          if (LinkSet *s = n->succ->links[i]->pred) DeleteLink(s, n);
      LeaveSet(&n->succ);
      LeaveSet(&n->pred);
      UnlinkNode(&network, prev, n);
      FreeGrammarNode(n);
      again = TRUE;
    }
  }
}

// ------------------------------------------------------------ lattice
GrammarNodeInfo *NewNodeInfo(int kind) {
  auto *info = static_cast<GrammarNodeInfo *>(New(&nodeInfoHeap, 0));
  info->kind = kind;
  info->seen = FALSE;
  info->latNode = -1;
  return info;
}

Boolean IsSharedSet(const LinkSet *s) { return s && s->shareCount > 1; }

// Every node gets its information; a successor set shared by several nodes
// gets that of the null node it becomes.
void CreateNodeInfo() {
  CreateHeap(&nodeInfoHeap, "HParse Node Info Heap", MHEAP, sizeof(GrammarNodeInfo), 1.5f, 500, 5000);
  for (GrammarNode *n = network.head; n; n = n->chain) {
    n->info = NewNodeInfo(Unclassified);
    if (IsSharedSet(n->succ) && !n->succ->info) n->succ->info = NewNodeInfo(NullNode);
  }
}

int KindOf(const GrammarNode *n) { return n->info->kind; }

// A growable stack of nodes on the large links heap.
struct NodeStack {
  GrammarNode **items;
  size_t n, room;
};

void Push(NodeStack *st, GrammarNode *x) {
  if (st->n == st->room) {
    const size_t room = st->room ? st->room * 2 : 64;
    auto **items = static_cast<GrammarNode **>(New(&largeLinksHeap, room * sizeof(GrammarNode *)));
    if (st->n) std::memcpy(items, st->items, st->n * sizeof(GrammarNode *));
    if (st->items) Dispose(&largeLinksHeap, st->items);
    st->items = items;
    st->room = room;
  }
  st->items[st->n++] = x;
}

void FreeStack(NodeStack *st) {
  if (st->items) Dispose(&largeLinksHeap, st->items);
  *st = {nullptr, 0, 0};
}

// Marks the models of a word, from a word begin's successor up to its word
// ends.
Boolean LabelInternal(GrammarNode *from) {
  NodeStack todo = {nullptr, 0, 0};
  Push(&todo, from);
  Boolean ok = TRUE;
  while (ok && todo.n > 0) {
    GrammarNode *n = todo.items[--todo.n];
    if (KindOf(n) == WordEndNode || KindOf(n) == InternalNode) continue;
    if (KindOf(n) != Unclassified) {
      int index = 0;
      for (GrammarNode *m = network.head; m && m != n; m = m->chain) ++index;
      RaiseError(3131, "LabelInternal: incorrect WD_BEGIN/WD_END node connection, node %d is %d",
                 index, KindOf(n));
      ok = FALSE;
      break;
    }
    n->info->kind = InternalNode;
    if (n->succ)
      for (int i = 1; i <= n->succ->nLinks; ++i) Push(&todo, n->succ->links[i]);
  }
  FreeStack(&todo);
  return ok;
}

Boolean ReportWordBeginConnection() {
  RaiseError(3131, "FindNodeTypes: incorrect WD_BEGIN node connection");
  Fail();
  return FALSE;
}

Boolean FindNodeTypes() {
  int begins = 0, ends = 0;
  if (v1Compat)
    for (GrammarNode *n = network.head; n; n = n->chain) {
      if (n->name == wdBeginId) {
        n->info->kind = WordBeginNode;
        ++begins;
      } else if (n->name == wdEndId) {
        n->info->kind = WordEndNode;
        ++ends;
      }
    }
  netEntry->info->kind = NullNode;
  netExit->info->kind = NullNode;
  if (v1Compat) {
    if (begins != ends) {
      RaiseError(3131, "FindNodeTypes: Different num WD_BEGIN (%d) & WD_END nodes (%d)", begins,
                 ends);
      return FALSE;
    }
    if (trace > 0) std::printf("%d WD_BEGIN/WD_END pairs\n", begins);
    for (GrammarNode *n = network.head; n; n = n->chain) {
      if (KindOf(n) != WordBeginNode || !n->succ) continue;
      for (int i = 1; i <= n->succ->nLinks; ++i)
        if (!LabelInternal(n->succ->links[i])) return FALSE;
    }
    for (GrammarNode *n = network.head; n; n = n->chain) {
      if (KindOf(n) != WordBeginNode) continue;
      Boolean ok = HasLinks(n->succ);
      for (int i = 1; ok && i <= n->succ->nLinks; ++i) ok = KindOf(n->succ->links[i]) == InternalNode;
      if (!ok) return ReportWordBeginConnection();
    }
  }
  for (GrammarNode *n = network.head; n; n = n->chain)
    if (KindOf(n) == Unclassified) n->info->kind = WordNode;
  return TRUE;
}

// The lattice number of the word end a word begin leads to through its
// models, first successors first; -1 when there is none.
int FindWordEndNumber(GrammarNode *begin) {
  NodeStack todo = {nullptr, 0, 0}, seen = {nullptr, 0, 0};
  Push(&todo, begin);
  int found = -1;
  while (todo.n > 0) {
    GrammarNode *n = todo.items[--todo.n];
    if (KindOf(n) == WordEndNode) {
      found = n->info->latNode;
      break;
    }
    if (n->info->seen || !n->succ) continue;
    n->info->seen = TRUE;
    Push(&seen, n);
    for (int i = n->succ->nLinks; i >= 1; --i) {
      GrammarNode *s = n->succ->links[i];
      if (KindOf(s) == InternalNode || KindOf(s) == WordEndNode) Push(&todo, s);
    }
  }
  for (size_t i = 0; i < seen.n; ++i) seen.items[i]->info->seen = FALSE;
  FreeStack(&seen);
  FreeStack(&todo);
  return found;
}

// Word, word-end and null nodes are lattice nodes; a word begin stands for
// its word end, the models inside a word vanish.
Boolean IsNumbered(const GrammarNode *n) {
  return KindOf(n) == WordNode || KindOf(n) == WordEndNode || KindOf(n) == NullNode;
}

Lattice *CreateLattice(Vocabulary *voc) {
  int nn = 0;
  for (GrammarNode *n = network.head; n; n = n->chain) {
    if (!IsNumbered(n)) continue;
    n->info->latNode = nn++;
    if (IsSharedSet(n->succ) && n->succ->info->latNode < 0) n->succ->info->latNode = nn++;
  }
  for (GrammarNode *n = network.head; n; n = n->chain)
    if (KindOf(n) == WordBeginNode && (n->info->latNode = FindWordEndNumber(n)) < 0) {
      ReportWordBeginConnection();
      return nullptr;
    }
  // Arcs: one to a shared set's null node, plus that node's arcs once (its
  // seen flag marks it counted); one per member of an unshared set.
  int na = 0;
  for (GrammarNode *n = network.head; n; n = n->chain) {
    if (!IsNumbered(n) || !n->succ) continue;
    for (int i = 1; i <= n->succ->nLinks; ++i)
      if (n->succ->links[i]->info->latNode < 0) {
        ReportWordBeginConnection();
        return nullptr;
      }
    if (IsSharedSet(n->succ)) {
      if (!n->succ->info->seen) {
        n->succ->info->seen = TRUE;
        na += n->succ->nLinks;
      }
      na += 1;
    } else {
      na += n->succ->nLinks;
    }
  }
  Lattice *lat = AllocLattice(&globalStack, nn, na);
  lat->voc = voc;
  lat->lmscale = 1.0f;
  lat->wdpenalty = 0.0f;
  lat->prscale = 1.0f;
  if (trace > 0) std::printf("Generating Lattice with %d nodes and %d links\n", nn, na);
  auto nullNode = [&](int k) {
    LatticeNode *ln = &lat->lnodes[k];
    ln->n = k;
    ln->v = -1;
    ln->word = voc->nullWord;
  };
  for (GrammarNode *n = network.head; n; n = n->chain) {
    if (!IsNumbered(n)) continue;
    LatticeNode *ln = &lat->lnodes[n->info->latNode];
    ln->n = n->info->latNode;
    ln->v = -1;
    if (KindOf(n) == NullNode)
      ln->word = voc->nullWord;
    else if (KindOf(n) == WordEndNode)
      ln->word = n->extName ? LookupWord(voc, n->extName, TRUE) : voc->nullWord;
    else
      ln->word = LookupWord(voc, n->name, TRUE);
    if (IsSharedSet(n->succ)) nullNode(n->succ->info->latNode);
  }
  int k = 0;
  auto arc = [&](int s, int e, float like) {
    LatticeArc *la = &lat->larcs[k++];
    la->start = &lat->lnodes[s];
    la->end = &lat->lnodes[e];
    la->lmlike = like;
    la->farc = la->start->foll;
    la->start->foll = la;
    la->parc = la->end->pred;
    la->end->pred = la;
  };
  // A shared set's arcs are made the first time (its seen flag still set
  // from the count), and the flag cleared.
  for (GrammarNode *n = network.head; n; n = n->chain) {
    LinkSet *s = n->succ;
    if (!IsNumbered(n) || !s || s->nLinks == 0) continue;
    const float like = -float(std::log(double(s->nLinks)));
    if (IsSharedSet(s)) {
      arc(n->info->latNode, s->info->latNode, 0.0f);
      if (s->info->seen) {
        s->info->seen = FALSE;
        for (int i = 1; i <= s->nLinks; ++i) arc(s->info->latNode, s->links[i]->info->latNode, like);
      }
    } else {
      for (int i = 1; i <= s->nLinks; ++i) arc(n->info->latNode, s->links[i]->info->latNode, like);
    }
  }
  return lat;
}

void SaveLattice(Lattice *lat, const char *latFn) {
  if (trace > 0) std::printf("Writing Word Lattice to %s\n", latFn);
  Boolean isPipe = FALSE;
  FILE *out = latFn[0] ? FOpen(latFn, HNETOFILTER, &isPipe) : nullptr;
  if (!out) {
    RaiseError(3111, "SaveLattice : Cannot create new lattice file  %s", latFn);
    return;
  }
  if (WriteLattice(lat, out, 0) < 0) RaiseError(3111, "SaveLattice : WriteLattice failed");
  FClose(out, isPipe);
}

void PrintHParseUsage() {
  std::printf("\nUSAGE: HParse [options] netFile latFile\n");
  std::printf(" Option                                       Default\n");
  std::printf(" -b      output lattice in binary               off\n");
  std::printf(" -c      set V1 compatibility mode              off\n");
  std::printf(" -d s    define s as the lattice's word list      \n");
  std::printf(" -l      output lattice in NATIVE V2 format     off\n");
  PrintStandardOptions("ADTV");
  std::printf("\n");
}

void ReadHParseConfig() {
  trace = 0;
  v1Compat = FALSE;
  ConfigParam *cParm[MAXGLOBS];
  int nParm = GetConfig("HPARSE", TRUE, cParm, MAXGLOBS);
  if (nParm > 0) {
    int i;
    Boolean b;
    if (LookupConfigInt(cParm, nParm, "TRACE", &i)) trace = i;
    if (LookupConfigBool(cParm, nParm, "V1COMPAT", &b)) v1Compat = b;
  }
}

void EnterReservedNames() {
  enterId = LookupLabId("$$$HPARSE_ENTER", true);
  exitId = LookupLabId("$$$HPARSE_EXIT", true);
  wdBeginId = LookupLabId("WD_BEGIN", true);
  wdEndId = LookupLabId("WD_END", true);
  subNetId = LookupLabId("$$$HParse_SubNet", true);
  enterExitId = LookupLabId("$$$HPARSE_ENTEREXITNODE", true);
  tloopBeginId = LookupLabId("TLOOP_BEGIN", true);
  tloopEndId = LookupLabId("TLOOP_END", true);
}

// Compiles the grammar into the lattice file; what is left of the run is
// freed by the caller.
void CompileGrammar(const char *gramFn, const char *latFn) {
  EnterReservedNames();
  if (trace > 0) std::printf("Creating HParse net from file %s\n", gramFn);
  CreateRunHeaps();
  if (!(netFile = FOpenRegular(gramFn))) {
    RaiseError(3110, "InitScan: Cannot open Network Defn file %s", gramFn);
    return;
  }
  InitScan();
  const Boolean parsed = ParseGrammar();
  FreeSubNetDefs();
  EndScan();
  if (!parsed) return;  // nothing is written for a grammar that did not parse
  Prune();
  RemoveGlue(&network, netEntry, netExit);
  for (GrammarNode *n = network.head; n; n = n->chain) {
    ShrinkLinkSet(n->pred);
    ShrinkLinkSet(n->succ);
  }
  if (trace & 4) {
    std::printf("Memory statistics after generating HParse network:\n");
    PrintHeapStatistics();
  }
  if (trace & 2) PrintNetwork(network.head);
  CreateNodeInfo();
  if (!FindNodeTypes()) return;
  Vocabulary voc;
  SetupVocabulary(&voc);
  // The lattice is built on the global stack and given back at the end of
  // the run, so compilations between utterances do not pile up there.
  void *stackMark = New(&globalStack, 1);
  // A word grouping that does not close writes nothing.
  if (Lattice *lat = CreateLattice(&voc)) SaveLattice(lat, latFn);
  Dispose(&globalStack, stackMark);
  ClearVocabulary(&voc);
}

}  // namespace

int HParse(int argc, const char *const argv[]) {
  ResetArgIndex();
  if (InitShell(argc, argv) < SUCCESS) RaiseError(3100, "HParse: InitShell failed");
  if (!PrVInfo() && ArgsRemaining() == 0) PrintHParseUsage();
  if (ArgsRemaining() == 0) {
    // The end of the run: in a library the process goes on.
    ExitProgram(0);
    FreeShellArgs();
    return 0;
  }
  ReadHParseConfig();
  if (PeekArgKind() != StringArg) {
    RaiseError(3119, "HParse: network file name expected");
    FreeShellArgs();
    return 0;
  }
  // The argument texts stay valid until the shell's arguments are freed.
  const char *gramFn = TakeStringArg();
  const char *latFn = ArgsRemaining() > 0 ? TakeStringArg() : "";
  runFailed = FALSE;
  CompileGrammar(gramFn, latFn);
  EndScan();
  FreeSubNetDefs();
  DeleteRunHeaps();
  network = {nullptr, nullptr};
  netEntry = netExit = nullptr;
  FreeShellArgs();
  return 0;
}
