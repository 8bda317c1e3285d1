// Label module: the process-wide name table, transcriptions, and the label
// and master label file readers and writers.
#pragma once

#include <bit>
#include <cstdint>
#include <cstdio>

#include "hmm/HMem.h"
#include "hmm/HShell.h"
#include "hmm/HWave.h"

// Number of phone models whose per-phone scores travel with each label of an
// alignment result, in the phone order of the model data.
constexpr int NUMPHONES = 44;

// ---------------------------------------------------------------------------
// Names

struct NameEntry {
  char* text;       // private copy on "namecellHeap"
  void* aux;        // owner data other modules may hang on a name
  NameEntry* next;  // next cell of the same bucket
};
using LabId = NameEntry*;

// Buckets of the name table (a prime): chains stay short for a whole
// dictionary.
constexpr unsigned NAMETABLESIZE = 250007;

// Hash of a text as the name table and the master label file index use it,
// before the bucket modulo.
unsigned LabelHash(const char* s);

// Which of a hash table's N buckets hold a chain: a bit a bucket, and a bit
// for each word of those that has one set. A table of many buckets then
// pays only for the few it uses: a look-up reads no head of an empty bucket
// (a page of heads never used is never touched), and a walk steps from used
// bucket to used bucket, in bucket order. All zero, it holds no bucket.
template <unsigned N>
struct BucketUse {
  static constexpr unsigned kWords = (N + 63) / 64;
  static constexpr unsigned kSummaryWords = (kWords + 63) / 64;
  uint64_t summary[kSummaryWords];  // bit w: words[w] is not 0
  uint64_t words[kWords];           // bit b % 64 of word b / 64: bucket b

  bool used(unsigned b) const { return (words[b / 64] >> (b % 64) & 1) != 0; }

  void mark(unsigned b) {
    words[b / 64] |= uint64_t{1} << (b % 64);
    summary[b / 4096] |= uint64_t{1} << (b / 64 % 64);
  }

  // The first used bucket from b on; N when there is none.
  unsigned next(unsigned b) const {
    if (b >= N) return N;
    unsigned w = b / 64;
    uint64_t bits = words[w] & (~uint64_t{0} << (b % 64));
    if (bits == 0) {
      if (++w >= kWords) return N;
      unsigned s = w / 64;
      uint64_t nonEmpty = summary[s] & (~uint64_t{0} << (w % 64));
      while (nonEmpty == 0) {
        if (++s >= kSummaryWords) return N;
        nonEmpty = summary[s];
      }
      w = s * 64 + static_cast<unsigned>(std::countr_zero(nonEmpty));
      bits = words[w];
    }
    return w * 64 + static_cast<unsigned>(std::countr_zero(bits));
  }
};

// ---------------------------------------------------------------------------
// Transcriptions

struct Label {
  LabId name;
  float score;
  float score2;
  double* phoneScores;  // NUMPHONES values, owned by whoever filled them
  LabId* auxNames;      // 1-based, auxLevels entries
  float* auxScores;     // 1-based
  float* auxScores2;    // 1-based
  double start, end;    // 100 ns units; negative when not given
  Label* next;
  Label* prev;
};

struct LabelList {
  Label* head;  // sentinel
  Label* tail;  // sentinel
  LabelList* next;
  int auxLevels;
};

struct Transcription {
  LabelList* head;
  LabelList* tail;
  int numLists;
};

// Kinds of the label pattern in the master label file index.
enum MLFPatternKind { FixedPattern = 0, AnyPathPattern = 1, GeneralPattern = 2 };
enum MLFDefKind { ImmediateDefinition = 0, SubdirectoryDefinition = 1, FullSubdirectoryDefinition = 2 };

struct MLFIndexEntry {
  char* pattern;
  int patternKind;
  unsigned patternHash;
  int definitionKind;
  int fileIndex;      // immediate definitions: always 0, the one open MLF
  long long offset;   // immediate definitions: start of the body in the MLF
  char* subdir;       // subdirectory definitions
  MLFIndexEntry* next;
};

// ---------------------------------------------------------------------------
// Module

void InitLabelModule();
LabId LookupLabId(const char* name, bool create);

Transcription* NewTranscription(MemoryHeap* x);
LabelList* NewLabelList(MemoryHeap* x, int auxLevels);
Label* NewLabel(MemoryHeap* x, int auxLevels);
LabelList* AppendLabelList(Transcription* t, LabelList* ll);
LabelList* GetLabelList(Transcription* t, int n);
Label* GetLabN(LabelList* ll, int n);
int CountLabels(LabelList* ll);
void DeleteLabel(Label* l);
double AuxLabelEndTime(Label* l, int level);
void StripTriphoneContext(char* s);

void ResetLabelHeaps();
void CloseMLFFile();

// Label files and master label files.
ReturnStatus LoadMasterFile(const char* fname);
Transcription* LOpen(MemoryHeap* x, const char* fname, DataFileFormat fmt);
int LSave(const char* fname, Transcription* t, DataFileFormat fmt, int perPhone);

// Number of entries indexed from the loaded master label file.
int NumMLFEntries();
