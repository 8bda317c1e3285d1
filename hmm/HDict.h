// HDict: pronunciation dictionaries.
//
// A dictionary file gives, one line per pronunciation, a word, an optional
// output symbol "[sym]" and probability, then the phones. Words, phones and
// symbols are names of the label module's name table. Records live on the
// vocabulary's three heaps and go when those heaps are deleted.
#pragma once

#include "hmm/HLabel.h"
#include "hmm/HMem.h"
#include "hmm/HShell.h"

constexpr int VHASHSIZE = 701;   // buckets of the word table
constexpr int MAXPHONES = 256;   // phones of one pronunciation
constexpr int DICTSLOTS = MAXPHONES + 3; // word, symbol, phones, end marker

struct WordEntry;

struct PronEntry {
  short pronNumber = 0; // 1-based position within its word
  short phoneCount = 0;
  LabId *phones = nullptr;
  float prob = 0.0f;    // natural log of the pronunciation probability
  LabId outputSymbol = nullptr;
  WordEntry *word = nullptr;
  PronEntry *next = nullptr;
  void *aux = nullptr;
};
using Pron = PronEntry *;

struct WordEntry {
  LabId wordName = nullptr;
  PronEntry *pron = nullptr;
  int pronCount = 0;
  WordEntry *next = nullptr;
  void *aux = nullptr;
};
using Word = WordEntry *;

struct Vocabulary {
  int wordCount = 0;
  int pronCount = 0;
  Word nullWord = nullptr;
  Word subLatticeWord = nullptr;
  Word *wordTable = nullptr;
  MemoryHeap wordHeap;
  MemoryHeap pronHeap;
  MemoryHeap phonesHeap;
};

void InitDictModule();
void SetupVocabulary(Vocabulary *voc);
// Deletes the three heaps of a vocabulary (what the aligner does after
// every utterance).
void ClearVocabulary(Vocabulary *voc);
ReturnStatus ReadDict(const char *dictFn, Vocabulary *voc);
// slots[0] word, slots[1] output symbol or null, slots[2..] phones then null;
// *num is -1 at the end of the file. 0 for an entry or the end, -1 malformed.
int ReadDictEntry(InputSource *src, LabId slots[DICTSLOTS], float *prob, int *num);
Word LookupWord(Vocabulary *voc, LabId id, Boolean create);
// The same look-up under the name the lattice reader and the network
// builder call it by: a word of the vocabulary by its label, added empty when
// asked and absent.
inline Word FindWord(Vocabulary *voc, LabId id, Boolean create) { return LookupWord(voc, id, create); }
void AddPronunciation(Vocabulary *voc, Word w, int nPhones, const LabId *phones, LabId outSym,
                      float prob);
void PrintVocabulary(Vocabulary *voc);
