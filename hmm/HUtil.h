// HUtil: visiting the parts of a model set once each, variance forms,
// physical model names and small integer sets.
#pragma once

#include <string>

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

// One item of an item list: a model and one of its parts (the model itself,
// its transition matrix, a state, a state's duration or weight vector, a
// stream, a mixture, its mean or its covariance).
struct ItemRec {
  HMMDef *owner = nullptr;
  void *item = nullptr;
  ItemRec *next = nullptr;
};
using ItemList = ItemRec *;

// 1: model patterns of item lists match physical names, 0 logical names.
void SetItemListPhysical(Boolean physical);
// Parses "{ ... }" from the source, adds its items to the list and keeps or
// narrows the type letter (' ' for none yet, 'a' for any covariance).
// Returns the item-list text read.
std::string ParseItemList(ItemList *list, char *type, HMMSet *hset, InputSource *src, Boolean trace);

struct IntSet {
  int nMembers = 0;
  char *set = nullptr;  // 1..nMembers
};
IntSet NewIntSet(int n);
Boolean IsMember(const IntSet &s, int x);
void AddMember(IntSet &s, int x);
