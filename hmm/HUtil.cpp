// HUtil: model-set scans, variance forms, names and integer sets (see HUtil.h).
#include "hmm/HUtil.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "hmm/HShell.h"

namespace {

// Declared ahead because InitUtilModule, which comes before the definition, registers it through
// SetItemListParser.
ReturnStatus ModelLoaderParser(ItemLink **list, char type, HMMSet *hset, InputSource *src, bool trace);

// Holds the cells of ItemRec lists and of the ItemLink lists built from them, so resetting or
// deleting it ends the life of both kinds.
MemoryHeap itemHeap;
MemoryHeap setHeap;
// HUTIL TRACE: bit 2 prints every part an item list names.
int utilTrace = 0;
constexpr int T_ITEMS = 2;
// Gives the one element size of itemHeap. ItemRec and ItemLink are both carved out of slots this
// big, so a field added to either beyond three pointers must be matched here, or the cells would
// overrun.
struct ItemSlot {
  void *a, *b, *c;
};

// A non-zero elemSize marks a heap that already exists. Deleting it first lets the module be
// initialised again without leaving the old blocks behind.
void CreateItemHeap() {
  if (itemHeap.elemSize != 0) DeleteHeap(&itemHeap);
  CreateHeap(&itemHeap, "HUtil: ItemList Heap", MHEAP, sizeof(ItemSlot), 1.0f, 200, 8000);
}

// Puts the scan on mixture 1 of stream s and sets mixFresh, which tells GoNextMix to consider that
// component before stepping on. Sets that are neither continuous nor tied leave mp null, as does
// an empty stream. The count goes through abs because nMix may be negative.
void SetStream(HMMScan *sc) {
  sc->ste = (sc->si && sc->si->streams) ? &sc->si->streams[sc->s] : nullptr;
  sc->M = sc->ste ? std::abs(sc->ste->nMix) : 0;
  sc->m = 1;
  sc->mixFresh = true;
  sc->me = nullptr;
  sc->mp = nullptr;
  if (!sc->ste || sc->M < 1) return;
  if (sc->isCont && sc->ste->cpdf) {
    sc->me = &sc->ste->cpdf[1];
    sc->mp = sc->me->pdf;
  } else if (sc->hset->hsKind == TIEDHS) {
    // In a tied set the components belong to a pool per stream of the set, not to the state, so me
    // stays null and only mp is filled in.
    TMixRec &tr = sc->hset->tiedMixRecords[sc->s];
    sc->mp = tr.mixes ? tr.mixes[1] : nullptr;
  }
}

// Expects hmm and i to be set. The stream index goes back to 1 before SetStream reads it, and
// stateFresh marks a state that was reached but not yet handed out.
void SetState(HMMScan *sc) {
  sc->si = sc->hmm->states ? sc->hmm->states[sc->i] : nullptr;
  sc->s = 1;
  sc->stateFresh = true;
  SetStream(sc);
}

}  // namespace

void InitUtilModule() {
  RegisterModuleVersion("HUtil", "model set utilities");
  // Cleared before the configuration is read, so that a second initialisation without a TRACE
  // entry does not keep the earlier value.
  utilTrace = 0;
  ConfigParam *cParm[MAXGLOBS];
  int n = GetConfig("HUTIL", TRUE, cParm, MAXGLOBS);
  int i;
  if (n > 0 && LookupConfigInt(cParm, n, "TRACE", &i)) utilTrace = i;
  CreateItemHeap();
  if (setHeap.elemSize != 0) DeleteHeap(&setHeap);
  CreateHeap(&setHeap, "HUtil: IntSet Heap", MSTAK, 1, 1.0f, 2000, 16000);
  SetItemListParser(ModelLoaderParser);
}

// Item lists and integer sets obtained earlier live in these heaps and must not be used after this
// call.
void ResetUtilHeaps() {
  ResetHeap(&itemHeap);
  ResetHeap(&setHeap);
}

void ResetItemListHeap() {
  DeleteHeap(&itemHeap);
  CreateItemHeap();
}

// Follows the rest of the current bucket's chain, then moves to the next used bucket, stopping
// only at 'h' macros so that a model with several logical names is met once. At the end hmm
// becomes null, which ScanNextState and the variance routines test.
Boolean ScanNextModel(HMMScan *sc) {
  Macro *m = sc->mac ? sc->mac->next : nullptr;
  for (;;) {
    while (!m) {
      sc->h = int(NextUsedMacroBucket(sc->hset, unsigned(sc->h + 1)));
      if (sc->h >= int(sc->hset->macroBuckets)) {
        sc->mac = nullptr;
        sc->hmm = nullptr;
        return FALSE;
      }
      m = sc->hset->macroTable[sc->h];
    }
    if (m->type == 'h') break;
    m = m->next;
  }
  sc->mac = m;
  sc->hmm = static_cast<HMMDef *>(m->structure);
  sc->N = sc->hmm->numStates;
  sc->i = 2;
  // States 1 and N are the entry and exit, so a model needs more than two states to have an
  // emitting one to stand on.
  if (sc->N > 2) SetState(sc);
  return TRUE;
}

// Leaves the scan on the first model, state, stream and mixture, already counted as visited.
// Callers therefore use a do-while loop: work on the position, then ask for the next. If the set
// has no models, error 7220 is raised and hmm is null, so test hmm before the loop.
void NewHMMScan(HMMSet *hset, HMMScan *sc) {
  *sc = HMMScan{};
  sc->hset = hset;
  sc->isCont = hset->hsKind == PLAINHS || hset->hsKind == SHAREDHS;
  sc->S = hset->swidth[0];
  if (!hset->macroTable || !ScanNextModel(sc)) {
    RaiseError(7220, "NewHMMScan: cannot find any physical HMMs to scan");
    return;
  }
  // The caller works on the first position before asking for the next one.
  if (sc->si) {
    // Marking the first state and clearing stateFresh keeps ScanNextState from returning it a
    // second time. The same is done for the first Gaussian below.
    MarkCount(&sc->si->useCount);
    sc->stateFresh = false;
  }
  if (sc->mp) {
    MarkCount(&sc->mp->useCount);
    sc->mixFresh = false;
  }
}

// Visits are recorded as marks in the use counts of the model set itself. They have to be cleared
// here, or the next scan would skip the states and Gaussians this one visited.
void EndModelScan(HMMScan *sc) {
  if (sc->hset) ClearMarks(sc->hset, 3);
  sc->si = nullptr;
  sc->ste = nullptr;
  sc->me = nullptr;
  sc->mp = nullptr;
}

// Hands out each shared state once, skipping those whose use count is marked. With `stay` it ends
// at the last emitting state of the current model, otherwise it goes on through the set. For N =
// 5, i runs over 2, 3 and 4.
Boolean ScanNextState(HMMScan *sc, Boolean stay) {
  for (;;) {
    if (!sc->hmm) return FALSE;
    // True after ScanNextModel has moved to a new model: its state 2 is positioned but has not
    // been returned, so it is offered before i advances.
    if (sc->stateFresh && sc->si && !IsMarked(sc->si->useCount)) {
      sc->stateFresh = false;
      MarkCount(&sc->si->useCount);
      return TRUE;
    }
    sc->stateFresh = false;
    while (sc->i + 1 < sc->N) {
      ++sc->i;
      SetState(sc);
      if (sc->si && !IsMarked(sc->si->useCount)) {
        sc->stateFresh = false;
        MarkCount(&sc->si->useCount);
        return TRUE;
      }
    }
    if (stay) return FALSE;
    if (!ScanNextModel(sc)) return FALSE;
  }
}

// Streams need no marks of their own: they belong to a state, and ScanNextState returns a state
// once. A new state starts again at stream 1 through SetState.
Boolean ScanNextStream(HMMScan *sc, Boolean stay) {
  if (sc->s < sc->S) {
    ++sc->s;
    SetStream(sc);
    return TRUE;
  }
  if (stay) return FALSE;
  if (!ScanNextState(sc, FALSE)) return FALSE;
  return TRUE;
}

// Drives the variance loops. It tries the fresh mixture 1, then the rest of the stream, then the
// next stream, state or model, whose SetStream makes mixture 1 fresh again. Marked Gaussians are
// passed over, so one shared by several states is returned once. With `stay` it ends at the
// current stream.
Boolean GoNextMix(HMMScan *sc, Boolean stay) {
  if (!sc->isCont && sc->hset->hsKind != TIEDHS) {
    RaiseError(7231, "GoNextMix: Cannot specify mixture components unless continuous");
    return FALSE;
  }
  for (;;) {
    if (sc->mixFresh) {
      sc->mixFresh = false;
      if (sc->mp && !IsMarked(sc->mp->useCount)) {
        MarkCount(&sc->mp->useCount);
        return TRUE;
      }
    }
    while (sc->m < sc->M) {
      ++sc->m;
      if (sc->isCont) {
        sc->me = &sc->ste->cpdf[sc->m];
        sc->mp = sc->me->pdf;
      } else {
        TMixRec &tr = sc->hset->tiedMixRecords[sc->s];
        sc->mp = tr.mixes ? tr.mixes[sc->m] : nullptr;
      }
      if (sc->mp && !IsMarked(sc->mp->useCount)) {
        MarkCount(&sc->mp->useCount);
        return TRUE;
      }
    }
    if (stay) return FALSE;
    if (!ScanNextStream(sc, FALSE)) return FALSE;
  }
}

namespace {

// With restoreOnly false, diagonal and inverse diagonal Gaussians swap forms; with it true, only
// inverse ones are turned back. Other covariance kinds keep their tag and data.
void ChangeVariances(HMMSet *hset, bool restoreOnly) {
  if (hset->hsKind == TIEDHS || hset->hsKind == DISCRETEHS) return;
  HMMScan sc;
  NewHMMScan(hset, &sc);
  if (!sc.hmm) return;
  do {
    MixPDF *mp = sc.mp;
    // In a do-while loop `continue` jumps to the condition, so GoNextMix still advances the scan.
    if (!mp) continue;
    bool convert = false;
    if (mp->ckind == DIAGC && !restoreOnly) {
      mp->ckind = INVDIAGC;
      convert = sc.hset != nullptr;
    } else if (mp->ckind == INVDIAGC) {
      mp->ckind = DIAGC;
      convert = true;
    }
    Vector v = mp->cov.var;
    // Several Gaussians may share one variance vector. Each gets its own tag changed, but the
    // vector is inverted once and then marked, since a second inversion would undo the first.
    if (convert && v && !IsSharedMarked(v)) {
      int n = VectorLength(v);
      for (int k = 1; k <= n; ++k) {
        float x = v[k];
        // The limits keep the reciprocal finite and non-zero in a float: a variance of 4 becomes
        // 0.25, while 0 is raised to 1e-30 and becomes about 1e30.
        if (x > 1e30f) x = 1e30f;
        if (x < 1e-30f) x = 1e-30f;
        v[k] = 1.0f / x;
      }
      MarkShared(v);
    }
  } while (GoNextMix(&sc, FALSE));
  ClearMarks(hset, 3);
  EndModelScan(&sc);
  ClearMarks(hset, 3);
}

}  // namespace

void SwitchVarianceForm(HMMSet *hset, Boolean convData) {
  if (hset->hsKind == TIEDHS || hset->hsKind == DISCRETEHS) return;
  if (convData) {
    ChangeVariances(hset, false);
    return;
  }
  // Without convData only the tags are swapped. The numbers stay as they are, so tag and data
  // agree afterwards only if the values were already in the other form.
  HMMScan sc;
  NewHMMScan(hset, &sc);
  if (!sc.hmm) return;
  do {
    if (!sc.mp) continue;
    if (sc.mp->ckind == DIAGC)
      sc.mp->ckind = INVDIAGC;
    else if (sc.mp->ckind == INVDIAGC)
      sc.mp->ckind = DIAGC;
  } while (GoNextMix(&sc, FALSE));
  EndModelScan(&sc);
  ClearMarks(hset, 3);
}

// Repeating the call changes nothing, because Gaussians already tagged DIAGC are left alone.
void RestoreVarianceForm(HMMSet *hset) { ChangeVariances(hset, true); }

const char *HMMPhysName(HMMSet *hset, HMMDef *hmm) {
  Macro *m = LookupMacroByStructure(hset, 'h', hmm);
  if (!m) {
    RaiseError(7270, "HMMPhysName: Cannot find hmm definition");
    return nullptr;
  }
  return m->id->text;
}

IntSet NewIntSet(int n) {
  IntSet s;
  s.nMembers = n;
  // One byte per member plus an unused byte 0, so members index the array directly from 1 to n.
  // Copies of an IntSet share this storage, which lasts until setHeap is reset.
  s.set = static_cast<char *>(New(&setHeap, size_t(n + 1)));
  for (int i = 0; i <= n; ++i) s.set[i] = 0;
  return s;
}

Boolean IsMember(const IntSet &s, int x) {
  if (x < 1 || x > s.nMembers) {
    RaiseError(7271, "IsMember: Illegal set member test");
    return FALSE;
  }
  return s.set[x] ? TRUE : FALSE;
}

void AddMember(IntSet &s, int x) {
  if (x < 1 || x > s.nMembers) {
    RaiseError(7271, "AddMember: Illegal set member addition");
    return;
  }
  s.set[x] = 1;
}

// ---------------------------------------------------------------------------
// Item lists

namespace {

// The parser works with one character of lookahead: ch is the next character not yet consumed.
// `list` and `type` point at the caller's variables, so results appear there as parsing goes on.
struct ItemParser {
  HMMSet *hset = nullptr;
  InputSource *src = nullptr;
  int ch = ' ';
  std::string echo;
  int maxStates = 0, maxMixes = 0;
  bool trace = false;
  ItemList *list = nullptr;
  char *type = nullptr;
};

bool itemsPhysical = false;

void NextItemCh(ItemParser &p) {
  p.ch = NextSourceChar(p.src);
  // The echo is what EdError prints and ParseItemList returns; its length is capped while reading
  // itself continues.
  if (p.ch != EOF && p.echo.size() < 1023) p.echo += char(p.ch);
}

void SkipItemSpace(ItemParser &p) {
  while (p.ch != EOF && std::isspace(p.ch)) NextItemCh(p);
}

void EdError(ItemParser &p, const char *msg) {
  std::fprintf(stderr, "%s\n", p.echo.c_str());
  for (size_t i = 0; i < p.echo.size(); ++i) std::fputc(' ', stderr);
  std::fprintf(stderr, "^\nError %s\n", msg);
  RaiseError(7230, "EdError: item list parse error");
}

enum Keyword { K_TRANSP, K_STATE, K_DUR, K_WEIGHTS, K_MIX, K_MEAN, K_STREAM, K_COV };

// Reads letters regardless of case. After reporting an error it returns K_COV, the same value as
// for a real COV keyword.
Keyword GetKey(ItemParser &p) {
  SkipItemSpace(p);
  if (p.ch == EOF || !std::isalpha(p.ch)) {
    EdError(p, "Keyword expected");
    return K_COV;
  }
  std::string k;
  int n = 0;
  while (p.ch != EOF && std::isalpha(p.ch)) {
    // Nineteen letters are stored and the error is raised once, at the twentieth. The remaining
    // letters are still consumed, so parsing resumes after the word.
    if (++n < 20) k += char(std::toupper(p.ch));
    else if (n == 20) EdError(p, "Keyword too long!");
    NextItemCh(p);
  }
  static const std::pair<const char *, Keyword> kKeys[] = {
      {"TRANSP", K_TRANSP}, {"STATE", K_STATE}, {"DUR", K_DUR},       {"WEIGHTS", K_WEIGHTS},
      {"MIX", K_MIX},       {"MEAN", K_MEAN},   {"STREAM", K_STREAM}, {"COV", K_COV}};
  for (const auto &[name, key] : kKeys)
    if (k == name) return key;
  EdError(p, "Unknown Keyword");
  return K_COV;
}

// "[" n or n-m, ... "]" within 1..bound.
std::vector<int> GetIntSet(ItemParser &p, int bound) {
  std::vector<int> set;
  SkipItemSpace(p);
  if (p.ch != '[') {
    EdError(p, "[ expected");
    return set;
  }
  NextItemCh(p);
  // Numbers are clamped to 1..bound rather than rejected: with bound 5, "0" gives 1 and "9" gives
  // 5. A missing number is reported and read as 1.
  auto getInt = [&]() {
    SkipItemSpace(p);
    if (p.ch == EOF || !std::isdigit(p.ch)) {
      EdError(p, "Int expected");
      return 1;
    }
    std::string digits;
    while (p.ch != EOF && std::isdigit(p.ch)) {
      if (digits.size() < 19) digits += char(p.ch);
      else if (digits.size() == 19) EdError(p, "Integer too long!");
      NextItemCh(p);
    }
    long v = std::strtol(digits.c_str(), nullptr, 10);
    if (v < 1) v = 1;
    if (v > bound) v = bound;
    return int(v);
  };
  for (;;) {
    int a = getInt(), b = a;
    SkipItemSpace(p);
    if (p.ch == '-') {
      NextItemCh(p);
      b = getInt();
      SkipItemSpace(p);
    }
    // With bound 5, "2-9" yields 2, 3, 4, 5. A descending range such as "4-2" adds nothing, and
    // overlapping ranges keep their duplicates.
    for (int i = a; i <= b; ++i) set.push_back(i);
    if (p.ch != ',') break;
    NextItemCh(p);
  }
  if (p.ch != ']') EdError(p, "] expected");
  else NextItemCh(p);
  return set;
}

// All items of a list must have one type, fixed by the first item. 'a' stands for a covariance of
// a kind not yet known: the first 'v' narrows it to 'v', after which an 'i' raises 7231 and is
// left out.
bool ChkType(ItemParser &p, char t) {
  char &lt = *p.type;
  if (lt == ' ' || lt == '\0' || (lt == 'a' && std::strchr("civx", t))) {
    lt = t;
    return true;
  }
  if (lt == t) return true;
  RaiseError(7231, "ChkType: Attempt to form list from different types %c and %c", t, lt);
  return false;
}

// Adds at the head, so parts end up in the reverse of the order in which they were found. An item
// of the wrong type is dropped before any cell is allocated.
void PushItem(ItemParser &p, HMMDef *owner, void *item, char t) {
  if (!ChkType(p, t)) return;
  auto *r = static_cast<ItemRec *>(New(&itemHeap, sizeof(ItemSlot)));
  *r = ItemRec{owner, item, *p.list};
  *p.list = r;
}

// A quoted name is taken verbatim up to the matching quote. A bare one ends at a space or any of .
// , ) } unless a backslash precedes it, so "a\.b" names a.b.
std::string ReadModelName(ItemParser &p) {
  SkipItemSpace(p);
  std::string name;
  if (p.ch == '"' || p.ch == '\'') {
    int q = p.ch;
    NextItemCh(p);
    while (p.ch != EOF && p.ch != q) {
      name += char(p.ch);
      NextItemCh(p);
    }
    NextItemCh(p);
    return name;
  }
  while (p.ch != EOF && !std::isspace(p.ch) && !std::strchr(".,)}", p.ch)) {
    if (p.ch == '\\') {
      NextItemCh(p);
      // A backslash and an octal digit start a three-digit code: \101 gives 1*64 + 0*8 + 1 = 65,
      // the letter A.
      if (p.ch >= '0' && p.ch <= '7') {
        int v = 0;
        for (int k = 0; k < 3; ++k) {
          if (p.ch < '0' || p.ch > '7') {
            EdError(p, "Octal digit expected");
            break;
          }
          v = v * 8 + (p.ch - '0');
          NextItemCh(p);
        }
        name += char(v);
        continue;
      }
    }
    if (name.size() >= 255) EdError(p, "String too long");
    else name += char(p.ch);
    NextItemCh(p);
  }
  return name;
}

// A pattern is tried against every macro of the chosen type; a plain name is looked up among the
// logical names whatever itemsPhysical says. A name that matches nothing adds nothing and raises
// no error here.
void MatchModels(ItemParser &p, const std::string &name, std::vector<HMMDef *> &models) {
  if (name.find_first_of("*?%") != std::string::npos) {
    char want = itemsPhysical ? 'h' : 'l';
    ForEachMacro(p.hset, [&](Macro *m) {
      if (m->type == want && WildcardMatch(m->id->text, name.c_str()))
        models.push_back(static_cast<HMMDef *>(m->structure));
    });
    return;
  }
  LabId id = LookupLabId(name.c_str(), false);
  Macro *m = id ? LookupMacro(p.hset, 'l', id) : nullptr;
  if (m) models.push_back(static_cast<HMMDef *>(m->structure));
}

void PrintPart(ItemParser &p, HMMDef *hmm, const char *fmt, int a, int b = 0, int c = 0, char d = 0) {
  if (!p.trace) return;
  const char *n = HMMPhysName(p.hset, hmm);
  // Formats that use fewer values are fine, since printf ignores surplus arguments.
  std::printf(fmt, n ? n : "", a, b, c, d);
}

// Called with the keyword "mix" just consumed. Without an index the items are whole streams ('p');
// with one they are components, means or covariances.
void MixPart(ItemParser &p, const std::vector<HMMDef *> &models, const std::vector<int> &states,
             const std::vector<int> &streams) {
  if (p.hset->hsKind == TIEDHS || p.hset->hsKind == DISCRETEHS) {
    RaiseError(7231, "PStatecomp: Cannot specify streams or mixes unless continuous");
    return;
  }
  SkipItemSpace(p);
  if (p.ch != '[') {
    for (HMMDef *h : models)
      for (int i : states)
        if (i < h->numStates)
          for (int s : streams) {
            PrintPart(p, h, " %12s.state[%d].stream[%d]\n", i, s);
            PushItem(p, h, &h->states[i]->streams[s], 'p');
          }
    return;
  }
  std::vector<int> mixes = GetIntSet(p, p.maxMixes);
  int what = 'm';
  SkipItemSpace(p);
  if (p.ch == '.') {
    NextItemCh(p);
    Keyword k = GetKey(p);
    if (k == K_MEAN) what = 'u';
    else if (k == K_COV) {
      what = 'a';
      // Opens an undecided list as "some covariance", which ChkType then narrows to the kind of
      // the first one found.
      if (*p.type == ' ' || *p.type == '\0') *p.type = 'a';
    } else EdError(p, "Mean or Cov expected");
  }
  for (HMMDef *h : models)
    for (int i : states) {
      if (i >= h->numStates) continue;
      for (int s : streams) {
        StreamEntry *se = &h->states[i]->streams[s];
        for (int m : mixes) {
          // The index set was bounded by the largest mixture count in the whole set, so this
          // stream may have fewer components.
          if (m > std::abs(se->nMix)) continue;
          MixtureEntry *me = &se->cpdf[m];
          // Components whose linear weight is no more than MINMIX are treated as absent.
          if (LinearMixWeight(p.hset, me->weight) <= MINMIX || !me->pdf) continue;
          if (what == 'm') {
            PrintPart(p, h, " %12s.state[%d].stream[%d].mix[%d]\n", i, s, m);
            PushItem(p, h, me, 'm');
          } else if (what == 'u') {
            PrintPart(p, h, " %12s.state[%d].stream[%d].mix[%d].mean\n", i, s, m);
            PushItem(p, h, me->pdf->mean, 'u');
          } else {
            // Indexed by ckind, so the order must follow the numeric values of the covariance
            // kinds up to LLTC; kinds beyond it fall back to 'v'.
            static const char kCov[] = {'v', 'v', 'i', 'x', 'c'};
            char c = me->pdf->ckind <= LLTC ? kCov[me->pdf->ckind] : 'v';
            PrintPart(p, h, " %12s.state[%d].stream[%d].mix[%d].%c\n", i, s, m, c);
            PushItem(p, h, me->pdf->cov.var, c);
          }
        }
      }
    }
}

void StatePart(ItemParser &p, const std::vector<HMMDef *> &models) {
  std::vector<int> states;
  for (int i : GetIntSet(p, p.maxStates))
    if (i >= 2) states.push_back(i);
  SkipItemSpace(p);
  if (p.ch != '.') {
    for (HMMDef *h : models)
      for (int i : states)
        if (i < h->numStates) {
          PrintPart(p, h, " %12s.state[%d]\n", i);
          PushItem(p, h, h->states[i], 's');
        }
    return;
  }
  NextItemCh(p);
  switch (GetKey(p)) {
    case K_DUR:
      for (HMMDef *h : models)
        for (int i : states)
          if (i < h->numStates) {
            PrintPart(p, h, " %12s.state[%d].dur\n", i);
            PushItem(p, h, h->states[i]->duration, 'd');
          }
      return;
    case K_WEIGHTS:
      for (HMMDef *h : models)
        for (int i : states)
          if (i < h->numStates) {
            PrintPart(p, h, " %12s.state[%d].weights\n", i);
            PushItem(p, h, h->states[i]->streamWeights, 'w');
          }
      return;
    case K_STREAM: {
      std::vector<int> streams = GetIntSet(p, SMAX);
      SkipItemSpace(p);
      if (p.ch != '.') {
        EdError(p, ". expected after stream spec");
        return;
      }
      NextItemCh(p);
      if (GetKey(p) != K_MIX) {
        EdError(p, "Mix expected after Stream index");
        return;
      }
      std::vector<int> valid;
      // GetIntSet only bounds the numbers by SMAX; this keeps those the set really has, so that
      // MixPart can index the streams directly.
      for (int s : streams)
        if (s <= p.hset->swidth[0]) valid.push_back(s);
      MixPart(p, models, states, valid);
      return;
    }
    case K_MIX:
      // "mix" without a stream means stream 1.
      MixPart(p, models, states, {1});
      return;
    default:
      EdError(p, "dur, weight, stream or mix expected");
  }
}

// Parses one name, or a bracketed list of names, and then an optional part after a dot. Expects
// the lookahead at the start of the element and leaves it on the first character it does not use.
void Element(ItemParser &p) {
  std::vector<HMMDef *> models;
  SkipItemSpace(p);
  if (p.ch == '(') {
    NextItemCh(p);
    for (;;) {
      MatchModels(p, ReadModelName(p), models);
      SkipItemSpace(p);
      if (p.ch != ',') break;
      NextItemCh(p);
    }
    if (p.ch != ')') EdError(p, ") expected");
    else NextItemCh(p);
  } else {
    MatchModels(p, ReadModelName(p), models);
  }
  if (p.trace) {
    std::printf(" Models \n  ");
    for (HMMDef *h : models) {
      const char *n = HMMPhysName(p.hset, h);
      std::printf("%s ", n ? n : "");
    }
    std::printf("\n  %d models in itemlist\n", int(models.size()));
  }
  SkipItemSpace(p);
  if (p.ch != '.') {
    // The models themselves, appended at the tail.
    ItemRec **tail = p.list;
    while (*tail) tail = &(*tail)->next;
    for (auto it = models.rbegin(); it != models.rend(); ++it) {
      // Every model here has the same type 'h', so one mismatch means the rest would fail as well.
      if (!ChkType(p, 'h')) break;
      auto *r = static_cast<ItemRec *>(New(&itemHeap, sizeof(ItemSlot)));
      *r = ItemRec{*it, *it, nullptr};
      *tail = r;
      tail = &r->next;
    }
    return;
  }
  NextItemCh(p);
  switch (GetKey(p)) {
    case K_TRANSP:
      for (HMMDef *h : models) PushItem(p, h, h->transMat, 't');
      return;
    case K_STATE:
      StatePart(p, models);
      return;
    default:
      EdError(p, "State or TransP expected");
  }
}

// Adapter for the model loader: parses an item list and relinks each entry as an ItemLink in front
// of *list, which reverses the order. The MixtureEntry cast only fits the field; what an item
// really points at depends on the list type.
ReturnStatus ModelLoaderParser(ItemLink **list, char type, HMMSet *hset, InputSource *src, bool trace) {
  ItemList items = nullptr;
  char t = type;
  // Errors are reported as the list is read; what was read still counts.
  ParseItemList(&items, &t, hset, src, trace ? TRUE : FALSE);
  for (ItemRec *r = items; r; r = r->next) {
    auto *l = static_cast<ItemLink *>(New(&itemHeap, sizeof(ItemSlot)));
    *l = ItemLink{r->owner, static_cast<MixtureEntry *>(r->item), *list};
    *list = l;
  }
  return SUCCESS;
}

}  // namespace

void SetItemListPhysical(Boolean physical) { itemsPhysical = physical != 0; }

// Parses text such as {(a,b).state[2-4].mix[1].mean}, adding to *list and settling *type across
// all its elements. Returns the characters read, whether or not errors were raised.
std::string ParseItemList(ItemList *list, char *type, HMMSet *hset, InputSource *src, Boolean trace) {
  ItemParser p;
  p.hset = hset;
  p.src = src;
  p.list = list;
  p.type = type;
  p.trace = trace != 0 || (utilTrace & T_ITEMS) != 0;
  p.maxStates = LargestStateCount(hset);
  p.maxMixes = LargestMixtureCount(hset);
  NextItemCh(p);
  SkipItemSpace(p);
  if (p.ch != '{') {
    EdError(p, "{ expected");
    return p.echo;
  }
  NextItemCh(p);
  for (;;) {
    Element(p);
    SkipItemSpace(p);
    if (p.ch != ',') break;
    NextItemCh(p);
  }
  // The closing brace is left as the last character read, so the caller continues with whatever
  // follows it in the source.
  if (p.ch != '}') EdError(p, "} expected");
  return p.echo;
}
