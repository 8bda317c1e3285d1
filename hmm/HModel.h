// Model-set module: HMM sets, macros, model lists, the model definition file
// reader and writer, and output probabilities.
#pragma once

#include <cstdio>

#include "hmm/HLabel.h"
#include "hmm/HMath.h"
#include "hmm/HMem.h"
#include "hmm/HParm.h"
#include "hmm/HShell.h"

// ---------------------------------------------------------------------------
// Constants

constexpr int MAXMACROTYPES = 128;
constexpr unsigned MACHASHSIZE = 250007;  // macro table buckets (a prime)
constexpr unsigned PTRHASHSIZE = 513;     // structure map buckets
constexpr float MINMIX = 1.0e-5f;         // MinMixWeight
constexpr double LMINMIX = -11.5129254649702;  // log of MinMixWeight
constexpr double LOG2PI = 1.837877066409346;
constexpr double DLOGSCALE = -2371.8;     // discrete log weight scale
constexpr short DLOGZERO = 32767;

// ---------------------------------------------------------------------------
// The per-phone state table: slot k is phone k / 3 of the phone list, and
// emitting state 2 + k mod 3.

constexpr int STATEMACROCOUNT = 3 * NUMPHONES;

// The phones of the state table, in slot order (the order of the per-phone
// values downstream).
inline constexpr const char* kStatePhones[NUMPHONES] = {
    "aa", "ae", "ah", "ao", "aw", "ax", "ay", "b",  "ch", "d",  "dh", "ea", "eh", "er", "ey",
    "f",  "g",  "hh", "ia", "ih", "iy", "jh", "k",  "l",  "m",  "n",  "ng", "oh", "ow", "oy",
    "p",  "r",  "s",  "sh", "sil", "t", "th", "uh", "uw", "v",  "w",  "y",  "z",  "zh"};

// The names whose final number is not 1: (phone, state, number).
struct StateMacroException {
  const char* phone;
  int state;
  int number;
};
inline constexpr StateMacroException kStateMacroExceptions[16] = {
    {"ch", 3, 10}, {"dh", 4, 4}, {"er", 3, 49}, {"f", 4, 29},  {"g", 3, 4},  {"ia", 3, 8},
    {"ih", 2, 9},  {"jh", 4, 6}, {"k", 4, 3},   {"oy", 2, 5},  {"s", 4, 10}, {"t", 3, 27},
    {"t", 4, 26},  {"v", 2, 15}, {"y", 2, 7},   {"zh", 2, 4}};

// Name of the ~s macro of a slot: "ST_<phone>_<state>_<n>". Writes at most
// len bytes into buf and returns it.
inline char* StateMacroNameOf(int slot, char* buf, int len) {
  const char* phone = kStatePhones[slot / 3];
  int state = 2 + slot % 3;
  int n = 1;
  for (const auto& e : kStateMacroExceptions) {
    const char* a = e.phone;
    const char* b = phone;
    while (*a && *a == *b) ++a, ++b;
    if (*a == *b && e.state == state) n = e.number;
  }
  snprintf(buf, len, "ST_%s_%d_%d", phone, state, n);
  return buf;
}

// ---------------------------------------------------------------------------
// Kinds

enum ModelSetKind { PLAINHS = 0, SHAREDHS = 1, TIEDHS = 2, DISCRETEHS = 3 };
enum CovKind { DIAGC = 0, INVDIAGC = 1, FULLC = 2, XFORMC = 3, LLTC = 4, NULLC = 5 };
enum DurKind { NULLD = 0, POISSOND = 1, GAMMAD = 2, RELD = 3, GEND = 4 };
enum TransformKind { MLLRMEAN = 0, MLLRCOV = 1, MLLRVAR = 2, CMLLR = 3, SEMIT = 4 };
enum AdaptKind { TREE = 0, BASE = 1 };
enum BaseClassKind { MIXBASE = 0, MEANBASE = 1, COVBASE = 2 };

// ---------------------------------------------------------------------------
// Records

struct HMMSet;

union Covariance {
  Vector var;                 // DIAGC: variances; INVDIAGC: inverse variances
  TriangularMatrix inv;       // FULLC: inverse covariance; LLTC: Choleski factor
  Matrix xform;               // XFORMC
};

struct MixPDF {
  Vector mean;  // shared vector
  CovKind ckind;
  Covariance cov;
  float gConst;
  int mixIndex;
  int useCount;
  void* hook;
  void* info;
  Vector vFloor;  // variance floor of the component's semi-tied class
};

struct MixtureEntry {
  float weight;
  MixPDF* pdf;
};

struct StreamEntry {
  int nMix;
  MixtureEntry* cpdf;  // PLAINHS, SHAREDHS: 1..nMix
  Vector tpdf;         // TIEDHS: nMix tied weights
  ShortVector dpdf;    // DISCRETEHS: nMix discrete log weights
  void* hook;
};

struct StateInfo {
  Vector streamWeights;  // shared vector of S weights, or none
  StreamEntry* streams;  // 1..S
  Vector duration;
  int stateIndex;
  int useCount;
  void* hook;
};

struct HMMDef {
  HMMSet* owner;
  short numStates;
  StateInfo** states;  // 2..numStates-1
  Vector duration;
  Matrix transMat;  // shared matrix of log probabilities
  int transIndex;
  int useCount;
  void* hook;
};

struct Macro {
  Macro* next;
  char type;
  short fileIndex;
  LabId id;
  void* structure;
};

struct MMFEntry {
  bool loaded;
  char* fileName;
  int fileIndex;
  MMFEntry* next;
};

struct StructureMapEntry {
  StructureMapEntry* next;
  void* structure;
  Macro* macro;
};

struct TMProb {
  short index;
  float prob;
};

struct TMixRec {
  LabId mixId;
  short nMix;
  short topCount;
  MixPDF** mixes;  // 1..nMix
  float maxLogProb;
  TMProb* probs;   // 1..nMix
};

// Transforms: read and written here, held and applied by the adaptation
// module.
struct LinXForm {
  int vecSize;
  IntVec blockSize;
  Matrix* blocks;  // 1..number of blocks, shared matrices
  Vector bias;
  float logDet;
  int useCount;
  Vector varFloor;
};

struct XFormSet {
  int numXForms;
  TransformKind transformKind;
  LinXForm** xforms;  // 1..numXForms
  int useCount;
};

struct InputXForm {
  char* xformName;
  char* mmfIdMask;
  char* fileName;
  ParmKind parmKind;
  bool preQual;
  LinXForm* xform;
  int useCount;
};

struct ItemLink {
  HMMDef* owner;
  MixtureEntry* item;
  ItemLink* next;
};

struct BaseClass {
  char* mmfIdMask;
  BaseClassKind baseClassKind;
  IntVec swidth;
  int numClasses;
  ItemLink** classes;  // 1..numClasses
  int useCount;
  char* fileName;
};

struct TreeNode {
  int number;
  int childCount;
  TreeNode** children;  // 1..childCount
  IntVec leafClasses;   // terminal nodes
  void* info;
};

struct RegTree {
  int innerCount;
  int leafCount;
  BaseClass* baseClass;
  TreeNode* top;
  bool valid;
  char* fileName;
  void* info;
};

struct AdaptXForm {
  char* xformName;
  char* fileName;
  MemoryHeap* heap;
  AdaptKind adaptationKind;
  BaseClass* baseClass;
  int useCount;
  AdaptXForm* parentXForm;
  XFormSet* xformSet;
  IntVec classXForm;
  HMMSet* owner;
  AdaptXForm* swapped;
  void* info;
};

// The used buckets of a set's macro table: a set of a few hundred macros
// pays nothing for the table's empty buckets.
using MacroBucketUse = BucketUse<MACHASHSIZE>;

struct HMMSet {
  MemoryHeap* heap;
  void* freeMark;
  char* setId;
  MMFEntry* mmfList;
  int logicalCount;
  int physicalCount;
  int fileCount;
  int macroCount;
  Macro** macroTable;
  unsigned macroBuckets;  // of macroTable
  MacroBucketUse* macroBucketUse;  // of macroTable; none: every bucket is walked
  StructureMapEntry** structureMap;
  bool allowTeeModels;
  bool optionsFrozen;
  short vecSize;
  short swidth[SMAX];
  ParmKind parmKind;
  DurKind durKind;
  CovKind covKind;
  ModelSetKind hsKind;
  TMixRec tiedMixRecords[SMAX];
  int stateCount;
  int sharedStateCount;
  int mixtureCount;
  int sharedMixtureCount;
  int transMatCount;
  int covKindUsage[6];
  InputXForm* inputXForm;
  AdaptXForm* semiTiedXForm;
  short projSize;
  int hasAccumulators;
  int hasXFormInfo;
  int hasUnadapted;
  AdaptXForm* appliedXForm;
  AdaptXForm* appliedParent;
  bool logWeights;
  char* semiTiedMacroName;
};

// The caller's 132 state slots (see StateMacroNameOf).
using StateMacroTable = StateInfo**;

// ---------------------------------------------------------------------------
// Scanner token

enum KeywordCode {
  BEGINHMM = 0, USEHMM = 1, ENDHMM = 2, NUMMIXES = 3, NUMSTATES = 4, STREAMINFO = 5, VECSIZE = 6,
  NDUR = 7, PDUR = 8, GDUR = 9, RDUR = 10, GENDUR = 11, DIAGCOV = 12, FULLCOV = 13, XFORMCOV = 14,
  STATE = 15, TMIX = 16, MIXTURE = 17, STREAM = 18, SWEIGHTS = 19, MEAN = 20, VARIANCE = 21,
  INVCOVAR = 22, XFORM = 23, GCONST = 24, DURATION = 25, INVDIAGCOV = 26, TRANSP = 27, DPROB = 28,
  LLTCOV = 29, LLTCOVAR = 30, PROJSIZE = 31, XFORMKIND = 90, PARENTXFORM = 91, NUMXFORMS = 92,
  XFORMSET = 93, LINXFORM = 94, OFFSET = 95, BIAS = 96, LOGDET = 97, BLOCKINFO = 98, BLOCK = 99,
  BASECLASS = 100, CLASS = 101, XFORMWGTSET = 102, CLASSXFORM = 103, MMFIDMASK = 104, PARAMETERS = 105,
  NUMCLASSES = 106, ADAPTKIND = 107, PREQUAL = 108, INPUTXFORM = 109, RCLASS = 110, REGTREE = 111,
  NODE = 112, TNODE = 113, HMMSETID = 119, PARMKIND = 120, MACRO = 121, EOFSYM = 122, NULLSYM = 123
};

struct DefinitionToken {
  KeywordCode sym;
  bool binary;
  ParmKind itemParmKind;
  char macroType;
};

// ---------------------------------------------------------------------------
// Module and sets

void InitModel();
void SetupHMMSet(HMMSet* hset, MemoryHeap* heap, bool allowTeeModels);
MMFEntry* RegisterMMFFile(HMMSet* hset, const char* fname);
ReturnStatus MakeHMMSet(HMMSet* hset, const char* fname);
ReturnStatus LoadHMMSet(HMMSet* hset, const char* hmmDir, const char* hmmExt, StateMacroTable table);
void ResetModelHeaps();

// Name of slot k of the state table as InitModel set it.
const char* StateMacroName(int slot);

// The first bucket of the set's macro table, from `bucket` on, that holds a
// macro; macroBuckets when none does.
unsigned NextUsedMacroBucket(const HMMSet* hset, unsigned bucket);

// Walks every macro of the set in bucket order, each chain from its head.
template <class F>
void ForEachMacro(HMMSet* hset, F&& f) {
  if (hset->macroTable == nullptr) return;
  for (unsigned b = NextUsedMacroBucket(hset, 0); b < hset->macroBuckets; b = NextUsedMacroBucket(hset, b + 1))
    for (Macro* m = hset->macroTable[b]; m != nullptr; m = m->next) f(m);
}

Macro* NewMacro(HMMSet* hset, short fidx, char type, LabId id, void* structure);
Macro* LookupMacro(HMMSet* hset, char type, LabId id);
Macro* LookupMacroByStructure(HMMSet* hset, char type, void* structure);
bool CollectMacroTypes(HMMSet* hset, char* buf);
Macro* CreateXFormMacro(HMMSet* hset, AdaptXForm* xform, const char* name);

InputXForm* LoadInputXForm(HMMSet* hset, const char* macroName, const char* fname);
AdaptXForm* LoadAdaptXFormMacro(HMMSet* hset, const char* macroName, const char* fname);
BaseClass* LoadBaseClassMacro(HMMSet* hset, const char* macroName, const char* fname);
RegTree* LoadRegTreeMacro(HMMSet* hset, const char* macroName, const char* fname);

int LargestMixtureCount(HMMSet* hset);
int LargestMixtureCountInStream(HMMSet* hset, int s);
int LargestMixtureCountOfModel(HMMDef* hmm);
int LargestStateCount(HMMSet* hset);

bool IsMarked(int useCount);
void MarkCount(int* useCount);
void ClearMarks(HMMSet* hset, int level);

// The item-list parser of base classes lives in the utilities module, above
// this one; it registers itself here. Without it base classes cannot be read.
using ItemListParser = ReturnStatus (*)(ItemLink** list, char type, HMMSet* hset, InputSource* src, bool trace);
void SetItemListParser(ItemListParser parser);

TransformKind XFormKindFromName(const char* name);
AdaptKind AdaptKindFromName(const char* name);
BaseClassKind BaseClassKindFromName(const char* name);
char* XFormKindName(TransformKind kind, char* buf);

// ---------------------------------------------------------------------------
// Reader

ReturnStatus GetToken(InputSource* src, DefinitionToken* tok);
void HMError(InputSource* src, const char* message);
ReturnStatus LoadAllMacros(HMMSet* hset);
ReturnStatus GetOptions(HMMSet* hset, InputSource* src, DefinitionToken* tok, int* numStates);
ReturnStatus GetOption(HMMSet* hset, InputSource* src, DefinitionToken* tok, int* numStates);
void FreezeOptions(HMMSet* hset);
ReturnStatus GetHMMDef(HMMSet* hset, InputSource* src, DefinitionToken* tok, HMMDef* hmm, int numStates);
ReturnStatus CheckModelSet(HMMSet* hset);

// ---------------------------------------------------------------------------
// Output probabilities

void DiagGConst(MixPDF* mp);
void InvDiagGConst(MixPDF* mp);
float MixtureLogProb(Vector x, MixPDF* mp);
float DiagLogProb(Vector x, int n, MixPDF* mp);
float InvDiagLogProb(Vector x, int n, MixPDF* mp);
float FullCovLogProb(Vector x, int n, MixPDF* mp);
float XFormCovLogProb(Vector x, int n, MixPDF* mp);
bool PartialDistanceLogProb(Vector x, MixPDF* mp, float* logP, float offset);
float SOutP(HMMSet* hset, int s, Observation* x, StreamEntry* se);
float StateLogProb(HMMSet* hset, Observation* x, StateInfo* si);
void PrecomputeTMix(HMMSet* hset, Observation* x, float threshold, int topM);
float LinearMixWeight(HMMSet* hset, float weight);
// Inline: the recogniser asks for every component's weight on every frame.
inline float LogMixWeight(HMMSet* hset, float weight) {
  if (hset->logWeights) return weight;
  return weight < MINMIX ? static_cast<float>(LZERO) : std::log(weight);
}

// ---------------------------------------------------------------------------
// Writer

ReturnStatus SaveHMMSet(HMMSet* hset, const char* hmmDir, const char* hmmExt, const char* macroExt, bool binary);
void SaveAllXForm(HMMSet* hset, const char* fname, bool binary);
void SaveOneXForm(HMMSet* hset, AdaptXForm* xform, const char* fname, bool binary);
void FixOrphanMacros(HMMSet* hset);
void PutMacroHdr(HMMSet* hset, FILE* f, Macro* m, char type, void* structure, bool binary);
