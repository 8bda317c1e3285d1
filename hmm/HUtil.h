// HUtil: visiting the parts of a model set once each, variance forms,
// physical model names and small integer sets.
#pragma once

#include "hmm/HMem.h"
#include "hmm/HModel.h"

struct HMMScan {
  HMMSet *hset = nullptr;
  bool isCont = false;
  int h = -1;                // bucket of the macro table
  Macro *mac = nullptr;
  HMMDef *hmm = nullptr;
  int N = 0;
  int i = 0;                 // state 2..N-1
  StateInfo *si = nullptr;
  int S = 0, s = 0;          // streams
  StreamEntry *ste = nullptr;
  int M = 0, m = 0;          // mixtures of the current stream
  MixtureEntry *me = nullptr;
  MixPDF *mp = nullptr;
  bool stateFresh = false, mixFresh = false;
};

void InitUtilModule();
void ResetUtilHeaps();
void ResetItemListHeap();

void NewHMMScan(HMMSet *hset, HMMScan *sc);
void EndModelScan(HMMScan *sc);
Boolean ScanNextModel(HMMScan *sc);
Boolean ScanNextState(HMMScan *sc, Boolean stay);
Boolean ScanNextStream(HMMScan *sc, Boolean stay);
Boolean GoNextMix(HMMScan *sc, Boolean stay);

void SwitchVarianceForm(HMMSet *hset, Boolean convData);
void RestoreVarianceForm(HMMSet *hset);
const char *HMMPhysName(HMMSet *hset, HMMDef *hmm);

struct IntSet {
  int nMembers = 0;
  char *set = nullptr;  // 1..nMembers
};
IntSet NewIntSet(int n);
Boolean IsMember(const IntSet &s, int x);
void AddMember(IntSet &s, int x);
