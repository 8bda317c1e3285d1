// Label module: the process-wide name table, transcriptions, and the label
// and master label file readers and writers.
#pragma once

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
