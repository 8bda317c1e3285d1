// HUtil: model-set scans, variance forms, names and integer sets (see HUtil.h).
#include "hmm/HUtil.h"

#include <cstdlib>

#include "hmm/HShell.h"

namespace {

MemoryHeap itemHeap;
MemoryHeap setHeap;
struct ItemSlot {
  void *a, *b, *c;
};

void CreateItemHeap() {
  CreateHeap(&itemHeap, "HUtil: ItemList Heap", MHEAP, sizeof(ItemSlot), 1.0f, 200, 8000);
}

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
    TMixRec &tr = sc->hset->tiedMixRecords[sc->s];
    sc->mp = tr.mixes ? tr.mixes[1] : nullptr;
  }
}

void SetState(HMMScan *sc) {
  sc->si = sc->hmm->states ? sc->hmm->states[sc->i] : nullptr;
  sc->s = 1;
  sc->stateFresh = true;
  SetStream(sc);
}

}  // namespace

void InitUtilModule() {
  RegisterModuleVersion("HUtil", "model set utilities");
  CreateItemHeap();
  CreateHeap(&setHeap, "HUtil: IntSet Heap", MSTAK, 1, 1.0f, 2000, 16000);
}

void ResetUtilHeaps() {
  ResetHeap(&itemHeap);
  ResetHeap(&setHeap);
}

void ResetItemListHeap() {
  DeleteHeap(&itemHeap);
  CreateItemHeap();
}

Boolean ScanNextModel(HMMScan *sc) {
  Macro *m = sc->mac ? sc->mac->next : nullptr;
  for (;;) {
    while (!m) {
      if (++sc->h >= int(MACHASHSIZE)) {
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
  if (sc->N > 2) SetState(sc);
  return TRUE;
}

void NewHMMScan(HMMSet *hset, HMMScan *sc) {
  *sc = HMMScan{};
  sc->hset = hset;
  sc->isCont = hset->hsKind == PLAINHS || hset->hsKind == SHAREDHS;
  sc->S = hset->swidth[0];
  if (!hset->macroTable || !ScanNextModel(sc))
    RaiseError(7220, "NewHMMScan: cannot find any physical HMMs to scan");
}

void EndModelScan(HMMScan *sc) {
  if (sc->hset) ClearMarks(sc->hset, 3);
  sc->si = nullptr;
  sc->ste = nullptr;
  sc->me = nullptr;
  sc->mp = nullptr;
}

Boolean ScanNextState(HMMScan *sc, Boolean stay) {
  for (;;) {
    if (!sc->hmm) return FALSE;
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

void ChangeVariances(HMMSet *hset, bool restoreOnly) {
  if (hset->hsKind == TIEDHS || hset->hsKind == DISCRETEHS) return;
  HMMScan sc;
  NewHMMScan(hset, &sc);
  if (!sc.hmm) return;
  do {
    MixPDF *mp = sc.mp;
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
    if (convert && v && !IsSharedMarked(v)) {
      int n = VectorLength(v);
      for (int k = 1; k <= n; ++k) {
        float x = v[k];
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
