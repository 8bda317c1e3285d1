// Model-set module: HMM sets, macros, model lists, the model definition file
// reader and writer, and output probabilities.
#include "hmm/HModel.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

// ===========================================================================
// Module state and settings

namespace {

// Filled by GetConfig in InitModel, with the number of entries in nParm. The lookups run only when
// nParm is above zero, so a configuration without HMODEL entries leaves the defaults below in
// force.
ConfigParam* cParm[MAXGLOBS];
int nParm = 0;

// The HMODEL settings, put back to these values and read again by InitModel.
struct ModelSettings {
  // A bit mask tested against the T_ constants below, so several kinds of tracing combine by
  // adding their values: 0x0028 shows both reader steps and macro handling.
  int trace = 0;
  bool checking = true;
  // Combined by OR with the caller's binary flag in SaveHMMSet, SaveAllXForm and SaveOneXForm.
  // Setting it forces binary output, while leaving it off does not override a caller that asks for
  // binary.
  bool saveBinary = false;
  // When set, FixOrphanMacros leaves models with file index 0 alone, and SaveHMMSet then writes
  // such a model to a file of its own instead of gathering it into a macro file.
  bool keepDistinct = false;
  bool saveGlobOpts = true;
  bool saveRegTree = false;
  bool saveBaseClass = false;
  bool saveInputXForm = true;
  // Decides what LoadMacroFile does with a model definition whose name is not in the model list:
  // parse it and drop the result, or fail the load.
  bool allowOthers = true;
  // Affects SOutP for discrete sets: a table entry equal to DLOGZERO is then reported as LZERO
  // instead of as the entry divided by DLOGSCALE.
  bool discreteLZero = false;
  bool reorderComps = false;
  // Holds up to 100 characters and the terminator. FixOrphanMacros uses it as the file name when a
  // set has orphans to place but no registered macro file.
  char orphanMacFile[101] = "newMacros";
  // Kept apart from cfkind because PLAINHS is both the default of cfkind and a value a user may
  // configure. LoadHMMSet imposes cfkind only when this flag is set, and otherwise derives the
  // kind from the macros it finds.
  bool hsKindConfigured = false;
  ModelSetKind cfkind = PLAINHS;
  // Last dimension of the first and of the second block summed by PartialDistanceLogProb. With the
  // defaults and 39 dimensions the blocks are 1 to 13, 14 to 26 and 27 to 39.
  int pde1BlockEnd = 13;
  int pde2BlockEnd = 26;
  // Limits compared with offset + 0.5 * (running sum) after the first and after the second block.
  // Reaching the limit rejects the component.
  float pdeTh1 = -5.0f;
  float pdeTh2 = 0.0f;
};
ModelSettings settings;

// Bits for settings.trace. The values must stay distinct powers of two, since the code tests them
// with a bitwise AND.
constexpr int T_CHK = 0x0002;  // set checking
constexpr int T_TOK = 0x0004;  // every token
constexpr int T_PAR = 0x0008;  // reader steps
constexpr int T_PMP = 0x0010;  // structure map
constexpr int T_MAC = 0x0020;  // files and macros
constexpr int T_ORP = 0x0040;  // orphan macros
constexpr int T_XFM = 0x0200;  // transform macros used
constexpr int T_XFD = 0x0400;  // transform files not opened
constexpr int T_TOP = 0x0001;  // transform files opened

// Memory for transforms read without a model set. SetHeap picks it when the set pointer is null,
// and ResetModelHeaps releases everything in it at once, so pointers from LoadInputXForm with a
// null set do not outlive that call.
MemoryHeap xformStore;
// Guards the one-time work in InitModel. A later InitModel call skips the heap creation and the
// version registration but still rebuilds the name tables and rereads the settings.
bool modelModuleReady = false;

// Names of the state macros the caller's table is indexed by. InitModel fills the slots, and
// NumberSetComponentsImpl compares them with the ~s macro names to decide which slot a state goes
// into.
char stateMacroNames[STATEMACROCOUNT][40];

// Keyword names by code.
const char* symNames[NULLSYM + 1];

// One keyword as spelled between < and > and the code that stands for it in memory and in binary
// files.
struct KeywordEntry {
  const char* name;
  KeywordCode sym;
};
// Searched in order by GetToken and turned into symNames by InitModel. The spelling can differ
// from the code's name: <NULLD> gives NDUR and <DIAGC> gives DIAGCOV. The last entry has an empty
// name, so the code NULLSYM prints as nothing. A new keyword needs an entry here to be both read
// and written.
const KeywordEntry kKeywords[] = {
    {"BEGINHMM", BEGINHMM},   {"USE", USEHMM},          {"ENDHMM", ENDHMM},       {"NUMMIXES", NUMMIXES},
    {"NUMSTATES", NUMSTATES}, {"STREAMINFO", STREAMINFO}, {"VECSIZE", VECSIZE},   {"NULLD", NDUR},
    {"POISSOND", PDUR},       {"GAMMAD", GDUR},         {"RELD", RDUR},           {"GEND", GENDUR},
    {"DIAGC", DIAGCOV},       {"FULLC", FULLCOV},       {"XFORMC", XFORMCOV},     {"STATE", STATE},
    {"TMIX", TMIX},           {"MIXTURE", MIXTURE},     {"STREAM", STREAM},       {"SWEIGHTS", SWEIGHTS},
    {"MEAN", MEAN},           {"VARIANCE", VARIANCE},   {"INVCOVAR", INVCOVAR},   {"XFORM", XFORM},
    {"GCONST", GCONST},       {"DURATION", DURATION},   {"INVDIAGC", INVDIAGCOV}, {"TRANSP", TRANSP},
    {"DPROB", DPROB},         {"LLTC", LLTCOV},         {"LLTCOVAR", LLTCOVAR},   {"PROJSIZE", PROJSIZE},
    {"RCLASS", RCLASS},       {"REGTREE", REGTREE},     {"NODE", NODE},           {"TNODE", TNODE},
    {"HMMSETID", HMMSETID},   {"PARMKIND", PARMKIND},   {"MACRO", MACRO},         {"EOF", EOFSYM},
    {"XFORMKIND", XFORMKIND}, {"PARENTXFORM", PARENTXFORM}, {"NUMXFORMS", NUMXFORMS}, {"XFORMSET", XFORMSET},
    {"LINXFORM", LINXFORM},   {"OFFSET", OFFSET},       {"BIAS", BIAS},           {"LOGDET", LOGDET},
    {"BLOCKINFO", BLOCKINFO}, {"BLOCK", BLOCK},         {"BASECLASS", BASECLASS}, {"CLASS", CLASS},
    {"XFORMWGTSET", XFORMWGTSET}, {"CLASSXFORM", CLASSXFORM}, {"MMFIDMASK", MMFIDMASK},
    {"PARAMETERS", PARAMETERS}, {"NUMCLASSES", NUMCLASSES}, {"ADAPTKIND", ADAPTKIND}, {"PREQUAL", PREQUAL},
    {"INPUTXFORM", INPUTXFORM}, {"", NULLSYM}};

// Width of the last empty component made per stream number.
int emptyMixWidth[SMAX] = {0, 0, 0, 0, 0};

// Set by NumberSetComponents once it ran.
bool componentsNumbered = false;

// Name of the file the reader is reading (for transforms' fileName).
const char* currentFileName = "";

}  // namespace

// An index outside 0..STATEMACROCOUNT-1 gives an empty string instead of a null pointer, so the
// result can be printed or compared directly. The names are filled in by InitModel.
const char* StateMacroName(int slot) {
  return slot >= 0 && slot < STATEMACROCOUNT ? stateMacroNames[slot] : "";
}

// Must run before models are read or written: it creates the heap for transforms without a set and
// fills the keyword and state macro names that the reader, the writer and the numbering use. It
// can be called again to pick up a changed configuration.
void InitModel() {
  if (!modelModuleReady) {
    RegisterModuleVersion("HModel", "");
    CreateHeap(&xformStore, "XFormStore", MSTAK, 1, 0.5, 100, 1000);
    modelModuleReady = true;
  }
  // Codes without a keyword entry must still hold a printable string, because the trace output of
  // GetToken prints symNames for whatever code a binary file contains. Clearing first and filling
  // second gives the gaps an empty name.
  for (auto& n : symNames) n = "";
  for (const auto& k : kKeywords) symNames[k.sym] = k.name;
  for (int k = 0; k < STATEMACROCOUNT; ++k) StateMacroNameOf(k, stateMacroNames[k], sizeof(stateMacroNames[k]));

  // Starting again from the defaults means that a setting missing from the new configuration does
  // not keep its value from an earlier call.
  settings = ModelSettings();
  nParm = GetConfig("HMODEL", true, cParm, MAXGLOBS);
  if (nParm > 0) {
    int i;
    Boolean b;
    double d;
    char buf[MAXSTRLEN];
    // Each lookup writes its output only into a local, which is copied to the setting when the
    // lookup reports success. A missing entry thus keeps the default.
    if (LookupConfigInt(cParm, nParm, "TRACE", &i)) settings.trace = i;
    if (LookupConfigBool(cParm, nParm, "CHKHMMDEFS", &b)) settings.checking = b;
    if (LookupConfigBool(cParm, nParm, "SAVEBINARY", &b)) settings.saveBinary = b;
    if (LookupConfigBool(cParm, nParm, "KEEPDISTINCT", &b)) settings.keepDistinct = b;
    if (LookupConfigBool(cParm, nParm, "SAVEGLOBOPTS", &b)) settings.saveGlobOpts = b;
    if (LookupConfigBool(cParm, nParm, "SAVEREGTREE", &b)) settings.saveRegTree = b;
    if (LookupConfigBool(cParm, nParm, "SAVEBASECLASS", &b)) settings.saveBaseClass = b;
    if (LookupConfigBool(cParm, nParm, "SAVEINPUTXFORM", &b)) settings.saveInputXForm = b;
    if (LookupConfigBool(cParm, nParm, "ALLOWOTHERHMMS", &b)) settings.allowOthers = b;
    if (LookupConfigBool(cParm, nParm, "DISCRETELZERO", &b)) settings.discreteLZero = b;
    if (LookupConfigBool(cParm, nParm, "REORDERCOMPS", &b)) settings.reorderComps = b;
    LookupConfigString(cParm, nParm, "ORPHANMACFILE", settings.orphanMacFile, sizeof(settings.orphanMacFile));
    // The names are compared exactly, including case. An accepted name sets both the flag and the
    // kind, and LoadHMMSet later checks the kind against what the files turned out to contain.
    if (LookupConfigString(cParm, nParm, "HMMSETKIND", buf)) {
      settings.hsKindConfigured = true;
      if (strcmp(buf, "PLAIN") == 0)
        settings.cfkind = PLAINHS;
      else if (strcmp(buf, "SHARED") == 0)
        settings.cfkind = SHAREDHS;
      else if (strcmp(buf, "TIED") == 0)
        settings.cfkind = TIEDHS;
      else if (strcmp(buf, "DISCRETE") == 0)
        settings.cfkind = DISCRETEHS;
      else
        RaiseError(7070, "InitModel: Unknown HMM kind %s", buf);
    }
    if (LookupConfigInt(cParm, nParm, "PDE1BLOCKEND", &i)) settings.pde1BlockEnd = i;
    if (LookupConfigInt(cParm, nParm, "PDE2BLOCKEND", &i)) settings.pde2BlockEnd = i;
    if (LookupConfigFloat(cParm, nParm, "PDETHRESHOLD1", &d)) settings.pdeTh1 = static_cast<float>(d);
    if (LookupConfigFloat(cParm, nParm, "PDETHRESHOLD2", &d)) settings.pdeTh2 = static_cast<float>(d);
  }
}

// Before InitModel has run there is no heap to reset, so the flag is tested first. Afterwards this
// frees the transforms that were loaded without a model set in one step.
void ResetModelHeaps() {
  if (modelModuleReady) ResetHeap(&xformStore);
}

// ===========================================================================
// Marks

bool IsMarked(int useCount) { return useCount < 0; }

// The sign of a use count doubles as a visited mark, so no extra field is needed: 3 becomes -3.
// Zero has no sign, so it is stored as INT32_MIN. Marking twice changes nothing, because a
// negative value matches neither branch. While marks are set, a plain test for a count above zero
// gives the wrong answer.
void MarkCount(int* useCount) {
  if (*useCount == 0)
    *useCount = INT32_MIN;
  else if (*useCount > 0)
    *useCount = -*useCount;
}

namespace {

// Reverses MarkCount: -3 becomes 3 and INT32_MIN becomes 0. INT32_MIN has to be tested first,
// since negating it would overflow an int. Positive counts are left as they are, so unmarking a
// structure reached twice does no harm.
void UnmarkCount(int* useCount) {
  if (*useCount == INT32_MIN)
    *useCount = 0;
  else if (*useCount < 0)
    *useCount = -*useCount;
}

// Walks every state 2..N-1 of every physical model (a shared state once per
// use).
template <class F>
void ForEachState(HMMSet* hset, F f) {
  // Logical names point to the same HMMDef as a physical name, so visiting only type 'h' reaches a
  // model once. As a shared state is passed once per use, a callback that counts or numbers must
  // recognise a state it has already handled, as the numbering does with stateIndex < 0.
  ForEachMacro(hset, [&](Macro* m) {
    if (m->type != 'h') return;
    auto* hmm = static_cast<HMMDef*>(m->structure);
    for (int i = 2; i < hmm->numStates; ++i)
      if (hmm->states[i] != nullptr) f(m, hmm, i, hmm->states[i]);
  });
}

// Walks every mixture component of the continuous streams.
template <class F>
void ForEachComponent(HMMSet* hset, F f) {
  // The callback gets the model, state, stream and mixture number with the entry itself. Entries
  // with a null pdf are passed on too, so callbacks test the pointer. The loop bound is nMix, so a
  // stream whose nMix is negative because of a mark yields nothing.
  int S = hset->swidth[0];
  ForEachState(hset, [&](Macro* m, HMMDef* hmm, int i, StateInfo* si) {
    if (si->streams == nullptr) return;
    for (int s = 1; s <= S; ++s) {
      StreamEntry* se = &si->streams[s];
      if (se->cpdf == nullptr) continue;
      for (int j = 1; j <= se->nMix; ++j) f(m, hmm, i, s, j, &se->cpdf[j]);
    }
  });
}

}  // namespace

// Puts marked counts back to their plain values. Level 0 covers model durations and transition
// matrices, 1 adds states with their weights and durations, 2 adds the mixture counts of streams,
// and 3 adds mixture components with their means and covariances. CheckModelSet ends with level 3,
// because it marks both states and components.
void ClearMarks(HMMSet* hset, int level) {
  int S = hset->swidth[0];
  // The mark is tested before it is removed because a shared vector or matrix can be reached
  // through several owners, and the first visit has already cleared it.
  auto unmarkShared = [](void* p) {
    if (p != nullptr && IsSharedMarked(p)) UnmarkShared(p);
  };
  auto unmarkPDF = [&](MixPDF* mp) {
    if (mp == nullptr) return;
    UnmarkCount(&mp->useCount);
    unmarkShared(mp->mean);
    unmarkShared(mp->cov.var);
  };
  ForEachMacro(hset, [&](Macro* m) {
    if (m->type != 'h') return;
    auto* hmm = static_cast<HMMDef*>(m->structure);
    unmarkShared(hmm->duration);
    unmarkShared(hmm->transMat);
    if (level < 1) return;
    for (int i = 2; i < hmm->numStates; ++i) {
      StateInfo* si = hmm->states[i];
      if (si == nullptr) continue;
      UnmarkCount(&si->useCount);
      unmarkShared(si->streamWeights);
      unmarkShared(si->duration);
      if (level < 2 || si->streams == nullptr) continue;
      for (int s = 1; s <= S; ++s) {
        StreamEntry* se = &si->streams[s];
        // Must come before the component loop below, which uses nMix as its upper bound: a count
        // still negative from a mark would skip the components and leave their marks in place.
        UnmarkCount(&se->nMix);
        if (level < 3 || se->cpdf == nullptr) continue;
        if (hset->hsKind == PLAINHS || hset->hsKind == SHAREDHS)
          for (int j = 1; j <= se->nMix; ++j) unmarkPDF(se->cpdf[j].pdf);
      }
    }
  });
  // In a tied set the components hang off the per-stream codebooks and not off the states, so the
  // walk above does not reach them. One pass over the codebooks is enough.
  if (level >= 3 && hset->hsKind == TIEDHS)
    for (int s = 1; s <= S; ++s) {
      TMixRec& tr = hset->tiedMixRecords[s];
      if (tr.mixes != nullptr)
        for (int m = 1; m <= tr.nMix; ++m) unmarkPDF(tr.mixes[m]);
    }
}

// ===========================================================================
// Sets and macros

namespace {

// Clears `bytes` bytes at p. The whole pages inside are handed back to the
// system rather than written: they read as zeros again and take no memory
// until a bucket on them is used, so a fresh table costs no page it does
// not use.
void ClearUntouched(void* p, size_t bytes) {
  // The start is rounded up and the end rounded down to a page boundary. With 4096-byte pages, a
  // block of 20000 bytes at address 5000 ends at 25000, giving first 8192 and last 24576: 16384
  // bytes go back to the system, while 3192 bytes before and 424 bytes after are written by hand.
  const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<uintptr_t>(p);
  const uintptr_t first = (start + page - 1) / page * page;
  const uintptr_t last = (start + bytes) / page * page;
  // A block without one whole page inside it, or a refused request, falls back to clearing the
  // full range. The zero reads after MADV_DONTNEED rely on Linux behaviour for private anonymous
  // memory, so the heap behind the block must be of that sort.
  if (last <= first || madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED) != 0) {
    memset(p, 0, bytes);
    return;
  }
  memset(p, 0, first - start);
  memset(reinterpret_cast<void*>(last), 0, start + bytes - last);
}

// Empties a set after a failed load. The order matters: the buckets are walked while the use map
// is still intact, and the macro memory is released last. The table and the use map come from
// SetupHMMSet, before the mark was taken, so they survive and the set can be filled again.
void ResetHMMSetTables(HMMSet* hset) {
  if (hset->macroTable != nullptr) {
    // Visits just the buckets recorded as used, so the untouched pages of a large table stay
    // untouched. The use map is cleared after the loop because the loop reads it.
    for (unsigned b = NextUsedMacroBucket(hset, 0); b < hset->macroBuckets; b = NextUsedMacroBucket(hset, b + 1))
      hset->macroTable[b] = nullptr;
    if (hset->macroBucketUse != nullptr) memset(hset->macroBucketUse, 0, sizeof(MacroBucketUse));
  }
  if (hset->structureMap != nullptr)
    for (unsigned b = 0; b < PTRHASHSIZE; ++b) hset->structureMap[b] = nullptr;
  hset->logicalCount = hset->physicalCount = hset->fileCount = hset->macroCount = 0;
  hset->mmfList = nullptr;
  // The state table slots may still point into the freed part of the heap,
  // so the caller's table is wiped by LoadHMMSet on failure.
  if (hset->freeMark != nullptr) Dispose(hset->heap, hset->freeMark);
  // With the mark cleared, a second reset of the same set does not release the same memory again.
  hset->freeMark = nullptr;
  // The map lives after the mark and is gone with it.
  hset->structureMap = nullptr;
  for (auto& tr : hset->tiedMixRecords) tr = TMixRec{nullptr, 0, 0, nullptr, 0.0f, nullptr};
}

// Depends on the name alone, so macros of different types with one name share a bucket. That is
// why LookupMacro compares the type as well as the label.
unsigned MacroHash(const HMMSet* hset, const char* name) { return LabelHash(name) % hset->macroBuckets; }

// Works on the low 32 bits of the address. Different structures can land in one bucket, so the
// lookup compares the full pointer.
unsigned PtrHash(void* p) {
  return static_cast<unsigned>(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p))) % PTRHASHSIZE;
}

// Inserts at the head of the bucket chain, so when several macros of one type name the same
// structure, the one added last is found first. If the heap gives no entry, the macro is left out
// of the map without a report.
void AddToStructureMap(HMMSet* hset, Macro* m) {
  auto* e = static_cast<StructureMapEntry*>(New(hset->heap, sizeof(StructureMapEntry)));
  if (e == nullptr) return;
  unsigned h = PtrHash(m->structure);
  e->structure = m->structure;
  e->macro = m;
  e->next = hset->structureMap[h];
  hset->structureMap[h] = e;
}

// Supplies the source file for the duplicate messages in NewMacro and CreateXFormMacro. Types
// outside the three listed give an empty string.
const char* XFormFileName(Macro* m) {
  switch (m->type) {
    case 'r': return static_cast<RegTree*>(m->structure)->fileName;
    case 'b': return static_cast<BaseClass*>(m->structure)->fileName;
    case 'a': return static_cast<AdaptXForm*>(m->structure)->fileName;
    default: return "";
  }
}

// A null on either side counts as different, even when both are null. Two transforms of unknown
// origin are therefore not taken for copies from the same file.
bool SameText(const char* a, const char* b) {
  return a != nullptr && b != nullptr && strcmp(a, b) == 0;
}

}  // namespace

// Gives the first bucket at or after the given one that may hold macros, and macroBuckets as the
// end value, which is also the loop condition of its callers. Without a use map each bucket counts
// as used, so a walk still works but visits the whole table.
unsigned NextUsedMacroBucket(const HMMSet* hset, unsigned bucket) {
  if (bucket >= hset->macroBuckets) return hset->macroBuckets;
  return hset->macroBucketUse != nullptr ? hset->macroBucketUse->next(bucket) : bucket;
}

// Prepares an empty set on the given heap. It must come before RegisterMMFFile, MakeHMMSet and
// LoadHMMSet. The caller's record is overwritten without looking at its old content, so a set that
// is still in use must not be passed in.
void SetupHMMSet(HMMSet* hset, MemoryHeap* heap, bool allowTeeModels) {
  memset(static_cast<void*>(hset), 0, sizeof(HMMSet));
  // Component numbers belong to one set: a second set in the same process
  // must number its own components before its base classes are read.
  componentsNumbered = false;
  hset->heap = heap;
  hset->macroBuckets = MACHASHSIZE;
  hset->macroTable = static_cast<Macro**>(New(heap, sizeof(Macro*) * MACHASHSIZE));
  // Clearing through whole-page release avoids paying for the pages of a large, sparsely used
  // table. The small use map below is simply overwritten with zeros.
  if (hset->macroTable != nullptr) ClearUntouched(hset->macroTable, sizeof(Macro*) * MACHASHSIZE);
  hset->macroBucketUse = static_cast<MacroBucketUse*>(New(heap, sizeof(MacroBucketUse)));
  if (hset->macroBucketUse != nullptr) memset(hset->macroBucketUse, 0, sizeof(MacroBucketUse));
  hset->structureMap = nullptr;
  hset->allowTeeModels = allowTeeModels;
  hset->optionsFrozen = false;
  hset->parmKind = 0;
  hset->durKind = NULLD;
  hset->covKind = NULLC;
  hset->hsKind = PLAINHS;
  hset->logWeights = false;
}

// Registering the same name twice returns the first entry. New entries go to the end of the list,
// so the position in the list equals fileIndex. SaveHMMSet relies on this order when it counts
// files and picks the macros whose index matches.
MMFEntry* RegisterMMFFile(HMMSet* hset, const char* fname) {
  MMFEntry* last = nullptr;
  for (MMFEntry* p = hset->mmfList; p != nullptr; p = p->next) {
    if (strcmp(p->fileName, fname) == 0) return p;
    last = p;
  }
  auto* e = static_cast<MMFEntry*>(New(hset->heap, sizeof(MMFEntry)));
  if (e == nullptr) return nullptr;
  // LoadAllMacros reads entries whose flag is still false, so files can be registered after an
  // earlier load and be picked up by the next one.
  e->loaded = false;
  e->fileName = CopyString(hset->heap, fname);
  e->fileIndex = ++hset->fileCount;
  e->next = nullptr;
  if (last == nullptr)
    hset->mmfList = e;
  else
    last->next = e;
  return e;
}

// A null label is accepted and finds nothing, which lets callers pass on the result of a label
// lookup that may have failed. Labels are compared by address, so the id must come from
// LookupLabId and not from a private copy of the text.
Macro* LookupMacro(HMMSet* hset, char type, LabId id) {
  if (id == nullptr || hset->macroTable == nullptr) return nullptr;
  const unsigned h = MacroHash(hset, id->text);
  // A clear use bit answers the question without reading the table slot, which keeps unused pages
  // of the table from being touched.
  if (hset->macroBucketUse != nullptr && !hset->macroBucketUse->used(h)) return nullptr;
  for (Macro* m = hset->macroTable[h]; m != nullptr; m = m->next)
    if (m->id == id && m->type == type) return m;
  return nullptr;
}

// Enters a structure under a type and a label. The file index tells the writer where it belongs: 0
// for no file yet, a positive number for a macro file, -1 for a transform made in memory and -2
// for one read from a transform file.
Macro* NewMacro(HMMSet* hset, short fidx, char type, LabId id, void* structure) {
  Macro* old = LookupMacro(hset, type, id);
  // A repeated transform need not be an error. For ~r and ~a a second copy from the same file is
  // reported and the first is kept. For ~b the first is kept even when the files differ. Other
  // clashes raise an error. Callers that need the registered structure should use the returned
  // macro, since it may not hold the one they passed in.
  if (old != nullptr) {
    if (type == 'r' && SameText(XFormFileName(old), static_cast<RegTree*>(structure)->fileName)) {
      ReportRecoverableError(7036, "Duplicate copy of ~r macro %s loaded from %s", id->text, XFormFileName(old));
      return old;
    }
    if (type == 'b') {
      const char* nf = static_cast<BaseClass*>(structure)->fileName;
      if (SameText(XFormFileName(old), nf))
        ReportRecoverableError(7036, "Duplicate copy of ~b macro %s loaded from %s", id->text, nf);
      else
        ReportRecoverableError(7036, "WARNING: Duplicate copies of ~b macro %s loaded from %s and %s", id->text,
                               XFormFileName(old), nf ? nf : "");
      return old;
    }
    if (type == 'a' && SameText(XFormFileName(old), static_cast<AdaptXForm*>(structure)->fileName)) {
      ReportRecoverableError(7036, "Duplicate copy of ~a macro %s loaded from %s", id->text, XFormFileName(old));
      return old;
    }
    RaiseError(7036, "NewMacro: macro or model name %s already exists", id->text);
  }
  auto* m = static_cast<Macro*>(New(hset->heap, sizeof(Macro)));
  if (m == nullptr) return nullptr;
  // Three separate counts are kept: logical names, physical models and other macros.
  // CreateXFormMacro lowers macroCount by hand when it retires an entry, to balance the increase
  // made here.
  if (type == 'l')
    ++hset->logicalCount;
  else if (type == 'h')
    ++hset->physicalCount;
  else
    ++hset->macroCount;
  m->type = type;
  m->fileIndex = fidx;
  m->id = id;
  m->structure = structure;
  unsigned h = MacroHash(hset, id->text);
  MacroBucketUse* use = hset->macroBucketUse;
  // The slot is read as the next link only if its use bit is set; otherwise the chain starts here.
  // The bit has to be marked after this test, or an empty bucket would look occupied.
  m->next = use == nullptr || use->used(h) ? hset->macroTable[h] : nullptr;
  hset->macroTable[h] = m;
  if (use != nullptr) use->mark(h);
  // The reverse map exists only after the first LookupMacroByStructure call. From then on new
  // macros must be added here, or the writer would not find their names.
  if (hset->structureMap != nullptr) AddToStructureMap(hset, m);
  return m;
}

// Answers the reverse question, which name a structure goes by, as the writer needs for
// references. The map is built on the first call from the macros present and kept up to date by
// NewMacro afterwards. The type is compared too, since an HMMDef is filed under both 'h' and 'l'.
Macro* LookupMacroByStructure(HMMSet* hset, char type, void* structure) {
  if (hset->structureMap == nullptr) {
    if (settings.trace & T_PMP) printf("HModel: creating pointer map hash table\n");
    hset->structureMap = static_cast<StructureMapEntry**>(New(hset->heap, sizeof(StructureMapEntry*) * PTRHASHSIZE));
    if (hset->structureMap == nullptr) return nullptr;
    for (unsigned b = 0; b < PTRHASHSIZE; ++b) hset->structureMap[b] = nullptr;
    int n = 0;
    ForEachMacro(hset, [&](Macro* m) {
      AddToStructureMap(hset, m);
      ++n;
    });
    if (settings.trace & T_PMP) printf("HModel: %d pointers hashed\n", n);
  }
  for (StructureMapEntry* e = hset->structureMap[PtrHash(structure)]; e != nullptr; e = e->next)
    if (e->structure == structure && e->macro->type == type) return e->macro;
  return nullptr;
}

// Lists the letters in use in a fixed order, not in table order. With the 21 letters of kOrder,
// buf needs room for 22 characters. A null buf is allowed when only the result matters, which
// tells whether the set holds macros other than model names. LoadHMMSet uses the list to detect
// sharing.
bool CollectMacroTypes(HMMSet* hset, char* buf) {
  static const char kOrder[] = "abcdfghijlmorstuvwxy*";
  bool present[MAXMACROTYPES] = {};
  bool any = false;
  ForEachMacro(hset, [&](Macro* m) {
    present[static_cast<unsigned char>(m->type) % MAXMACROTYPES] = true;
    if (m->type != 'h' && m->type != 'l') any = true;
  });
  if (buf != nullptr) {
    char* p = buf;
    for (const char* t = kOrder; *t; ++t)
      if (present[static_cast<unsigned char>(*t)]) *p++ = *t;
    *p = '\0';
  }
  return any;
}

// Registers a transform under a name even if that name is taken. The old macro stays in the table
// but gets type '*', so lookups for 'a' no longer match it, and NewMacro then finds no duplicate.
// File index -1 makes SaveAllXForm include the new one.
Macro* CreateXFormMacro(HMMSet* hset, AdaptXForm* xform, const char* name) {
  LabId id = LookupLabId(name, true);
  Macro* old = LookupMacro(hset, 'a', id);
  if (old != nullptr) {
    ReportRecoverableError(999, "CreateXFormMacro: macroname %s previously loaded from %s", name, XFormFileName(old));
    --hset->macroCount;
    old->type = '*';
  }
  return NewMacro(hset, -1, 'a', id, xform);
}

// ===========================================================================
// Model list

namespace {

// Links a logical name to a physical model, creating the model on first mention. For the list
// lines "x1 p" and "x2 p", the first creates p with a use count of 2, one for p and one for x1,
// and the second raises it to 3. A line with p alone gives 1.
ReturnStatus CreateHMM(HMMSet* hset, LabId lname, LabId pname) {
  // A logical name may appear once in a list. A physical name may be repeated, because several
  // logical models can share it.
  if (LookupMacro(hset, 'l', lname) != nullptr) {
    ReportRecoverableError(7036, "CreateHMM: multiple use of logical HMM name %s", lname->text);
    return FAIL;
  }
  HMMDef* hmm;
  Macro* pm = LookupMacro(hset, 'h', pname);
  if (pm != nullptr) {
    hmm = static_cast<HMMDef*>(pm->structure);
    ++hmm->useCount;
  } else {
    hmm = static_cast<HMMDef*>(New(hset->heap, sizeof(HMMDef)));
    if (hmm == nullptr) return FAIL;
    // The zeroed record is a placeholder. numStates of 0 means the model is listed but not yet
    // defined, and LoadHMMSet later looks for such models to read them from files of their own.
    memset(static_cast<void*>(hmm), 0, sizeof(HMMDef));
    hmm->owner = hset;
    hmm->numStates = 0;
    hmm->useCount = 1;
    // File index 0 says that the model belongs to no macro file. LoadMacroFile replaces it when a
    // definition is found in one, and SaveHMMSet writes models that still have 0 to separate
    // files.
    if (NewMacro(hset, 0, 'h', pname, hmm) == nullptr) {
      ReportRecoverableError(7091, "CreateHMM: NewMacro (Physical) failed");
      return FAIL;
    }
    if (pname != lname) ++hmm->useCount;
  }
  if (NewMacro(hset, 0, 'l', lname, hmm) == nullptr) {
    ReportRecoverableError(7091, "CreateHMM: NewMacro (Logical) failed");
    return FAIL;
  }
  return SUCCESS;
}

// Skips white space; true when a line end or the end of the file was passed.
bool SkipToNextItem(InputSource* src) {
  // The first character that is not white space is pushed back, so the next read sees it. For "x1
  // p" followed by a line end, the call after x1 returns false and the call after p returns true.
  // The end of the file counts as a line end, so the last line needs no newline.
  bool passed = false;
  int c = NextSourceChar(src);
  while (c != EOF && isspace(c)) {
    if (c == '\n' || c == '\r') passed = true;
    c = NextSourceChar(src);
  }
  if (c == EOF) passed = true;
  PushBackSourceChar(c, src);
  return passed;
}

ReturnStatus InitHMMSet(HMMSet* hset, const char* fname) {
  // A one-byte allocation that records how full the heap is. ResetHMMSetTables disposes back to
  // it, releasing everything allocated for the set from here on.
  hset->freeMark = New(hset->heap, 1);
  InputSource src;
  if (InitSource(fname, &src, HMMLISTFILTER) < SUCCESS) {
    ReportRecoverableError(7010, "InitHMMSet: Can't open list file %s", fname);
    return FAIL;
  }
  char buf[MAXSTRLEN];
  SkipToNextItem(&src);
  while (ReadString(&src, buf)) {
    // The label is taken before the second read because buf is reused for the physical name. A
    // line with a single word uses that word for both names.
    LabId lname = LookupLabId(buf, true);
    LabId pname = lname;
    bool lineEnd = SkipToNextItem(&src);
    if (!lineEnd) {
      if (!ReadString(&src, buf)) {
        ReleaseSource(&src);
        ReportRecoverableError(7060, "InitHMMSet: Expected a physical name for %d'th HMM", hset->logicalCount);
        return FAIL;
      }
      pname = LookupLabId(buf, true);
      lineEnd = SkipToNextItem(&src);
    }
    if (CreateHMM(hset, lname, pname) < SUCCESS) {
      ReleaseSource(&src);
      ReportRecoverableError(7060, "InitHMMSet: Error in CreateHMM");
      return FAIL;
    }
    // A third word on a line is an error. The pair has been entered by then, which does not matter
    // because MakeHMMSet empties the set on failure.
    if (!lineEnd) {
      ReleaseSource(&src);
      ReportRecoverableError(7060, "InitHMMSet: Expected newline after %d'th HMM", hset->logicalCount);
      return FAIL;
    }
  }
  ReleaseSource(&src);
  return SUCCESS;
}

}  // namespace

// Reads the names only; the parameters come later through LoadHMMSet. On failure the tables are
// emptied, including the list of registered macro files, so those files have to be registered
// again before another try.
ReturnStatus MakeHMMSet(HMMSet* hset, const char* fname) {
  if (InitHMMSet(hset, fname) < SUCCESS) {
    ResetHMMSetTables(hset);
    return FAIL;
  }
  return SUCCESS;
}

// ===========================================================================
// Reader: scanner

void HMError(InputSource* src, const char* message) {
  // Flushing standard output first keeps trace lines ahead of the error message when both streams
  // go to the same place.
  fflush(stdout);
  // The position is described from a copy, so working out the place in the file does not alter the
  // state of the source the caller is reading.
  InputSource copy = *src;
  char pos[MAXSTRLEN * 4];
  DescribeSourcePosition(&copy, pos);
  fprintf(stderr, "HMM Def Error: %s at %s\n", message, pos);
  fflush(stderr);
  ReportRecoverableError(7050, "HMError:");
}

namespace {

// HMError with a formatted message.
void HMErrorF(InputSource* src, const char* fmt, ...) {
  // A message longer than 1023 characters is cut by vsnprintf, not written past the buffer.
  char buf[1024];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof(buf), fmt, ap);
  va_end(ap);
  HMError(src, buf);
}

// HMError for the readers that return a record or a status.
std::nullptr_t HMFail(InputSource* src, const char* message) {
  // The nullptr_t result converts to whatever pointer type the calling reader returns, so
  // reporting and returning fit into one statement. HMFailS does the same for readers that return
  // a status.
  HMError(src, message);
  return nullptr;
}
ReturnStatus HMFailS(InputSource* src, const char* message) {
  HMError(src, message);
  return FAIL;
}

void TraceStep(const char* what) {
  if (settings.trace & T_PAR) {
    printf("HModel: %s\n", what);
    fflush(stdout);
  }
}

// The zero test is needed because strchr also finds the terminator of the string. The letter 'l'
// is not in the list, so logical names come from the model list and a ~l in a definition file is
// rejected by GetToken.
bool IsMacroLetter(int c) { return c != 0 && strchr("abcdfghijmorstuvwxy", c) != nullptr; }

}  // namespace

// Splits the input into tokens by their first character. The forms may be mixed within one file,
// since the choice is made anew at each token. The binary flag, set for the ':' form alone, tells
// the caller how the values after this keyword are stored, so it must be read before the token is
// replaced by the next one.
ReturnStatus GetToken(InputSource* src, DefinitionToken* tok) {
  tok->binary = false;
  SkipSourceWhiteSpace(src);
  int c = NextSourceChar(src);
  // The end of the input is a successful token, not an error. Callers notice it because EOFSYM is
  // not the symbol they expect.
  if (c == EOF) {
    tok->sym = EOFSYM;
    if (settings.trace & T_TOK) printf("HModel:   tok=<EOF>\n");
    return SUCCESS;
  }
  if (c == '~') {
    c = tolower(NextSourceChar(src));
    if (!IsMacroLetter(c)) return HMFailS(src, "GetToken: Illegal macro type");
    tok->sym = MACRO;
    tok->macroType = static_cast<char>(c);
    if (settings.trace & T_TOK) printf("HModel:   MACRO ~%c\n", c);
    return SUCCESS;
  }
  if (c == '#') {
    // The older header #!MMF!# is treated as ~h, so a model name is expected next. Reading stops
    // after 39 characters, which bounds the work when the closing '#' is missing.
    std::string hdr;
    while ((c = NextSourceChar(src)) != EOF && c != '#' && hdr.size() < 39) hdr.push_back(static_cast<char>(c));
    if (c != '#' || hdr != "!MMF!") return HMFailS(src, "GetToken: expecting V1 style MMF header #!MMF!#");
    tok->sym = MACRO;
    tok->macroType = 'h';
    if (settings.trace & T_TOK) printf("HModel:   MACRO ~h (#!MMF!#)\n");
    return SUCCESS;
  }
  // A lone period also introduces a model name, unless only white space follows it, in which case
  // it is the end of the file. The look-ahead character is put back because it is the start of the
  // name.
  if (c == '.') {
    SkipSourceWhiteSpace(src);
    c = NextSourceChar(src);
    if (c == EOF) {
      tok->sym = EOFSYM;
      if (settings.trace & T_TOK) printf("HModel:   tok=.<EOF>\n");
      return SUCCESS;
    }
    PushBackSourceChar(c, src);
    tok->sym = MACRO;
    tok->macroType = 'h';
    if (settings.trace & T_TOK) printf("HModel:   MACRO ~h (.)\n");
    return SUCCESS;
  }
  if (c == ':') {
    // In the binary form the byte after the colon is the keyword code itself. It is range-checked
    // before it is used, as the trace line indexes symNames with it.
    tok->binary = true;
    c = NextSourceChar(src);
    if (c == EOF || c > 119) return HMFailS(src, "GetToken: Unknown symbol ");
    tok->sym = static_cast<KeywordCode>(c);
    if (settings.trace & T_TOK) printf("HModel:   tok=:%s\n", symNames[c]);
    return SUCCESS;
  }
  if (c == '<') {
    std::string name;
    // Upper-casing makes text keywords independent of case. A name that reaches 39 characters
    // before the '>' ends the loop on a different character and is reported as a missing bracket.
    while ((c = NextSourceChar(src)) != EOF && c != '>' && name.size() < 39)
      name.push_back(static_cast<char>(toupper(c)));
    if (c != '>') return HMFailS(src, "GetToken: > missing in symbol");
    for (const auto& k : kKeywords) {
      if (name == k.name) {
        tok->sym = k.sym;
        if (settings.trace & T_TOK) printf("HModel:   tok=<%s>\n", k.name);
        return SUCCESS;
      }
    }
    // Names that are no keyword are tried as a parameter kind, such as <MFCC_E>. A match comes
    // back as PARMKIND with the value in itemParmKind. Keywords are tried first, so a new keyword
    // must not have the spelling of a parameter kind.
    ParmKind pk = Str2ParmKind(name.c_str());
    if (pk == ANON) {
      HMErrorF(src, "GetToken: Unknown symbol %s", name.c_str());
      return FAIL;
    }
    tok->sym = PARMKIND;
    tok->itemParmKind = pk;
    if (settings.trace & T_TOK) printf("HModel:   tok=SK[%s]\n", name.c_str());
    return SUCCESS;
  }
  HMError(src, "GetToken: Symbol expected");
  return FAIL;
}

// ===========================================================================
// Reader: constructs

namespace {

void StartToken(DefinitionToken* tok) {
  tok->sym = NULLSYM;
  tok->macroType = ' ';
  tok->binary = false;
  tok->itemParmKind = 0;
}

bool ReadShort1(InputSource* src, short* v, bool binary) { return ReadShortArray(src, v, 1, binary); }
bool ReadInt1(InputSource* src, int* v, bool binary) { return ReadIntArray(src, v, 1, binary); }
bool ReadFloat1(InputSource* src, float* v, bool binary) { return ReadFloatArray(src, v, 1, binary); }

// Reads the name of a macro and returns its structure of the given type.
void* GetStructure(HMMSet* hset, InputSource* src, char type) {
  // The label is looked up without creating it, so a misspelt name leaves no trace in the label
  // table. A macro must have been stored before it is referred to, which fixes the order of
  // definitions within a file and between files.
  char buf[MAXSTRLEN];
  if (!ReadString(src, buf)) {
    ReportRecoverableError(7013, "GetStructure: cannot read macro name");
    return nullptr;
  }
  LabId id = LookupLabId(buf, false);
  if (id == nullptr) {
    ReportRecoverableError(7035, "GetStructure: undef macro name %s, type %c", buf, type);
    return nullptr;
  }
  Macro* m = LookupMacro(hset, type, id);
  if (m == nullptr) {
    ReportRecoverableError(7035, "GetStructure: no macro %s, type %c exists", buf, type);
    return nullptr;
  }
  if (settings.trace & T_MAC) printf("HModel: getting structure ~%c %s -> %p\n", type, buf, m->structure);
  return m->structure;
}

bool IsRef(DefinitionToken* tok, char type) { return tok->sym == MACRO && tok->macroType == type; }

// A reference to a shared vector or matrix macro: the structure with its use
// count raised.
template <class T>
T GetSharedRef(HMMSet* hset, InputSource* src, char type, const char* failMsg) {
  // Raising the count is what makes the writer treat the structure as shared and write a reference
  // instead of the values. The token after the name is left unread here, for the caller to fetch.
  auto m = static_cast<T>(GetStructure(hset, src, type));
  if (m == nullptr) return HMFail(src, failMsg);
  IncSharedUse(m);
  return m;
}

ReturnStatus NextToken(InputSource* src, DefinitionToken* tok, const char* msg = "GetToken failed") {
  if (GetToken(src, tok) < SUCCESS) return HMFailS(src, msg);
  return SUCCESS;
}

// A reference to a transform record macro: the record with its use count
// raised, and the next token read.
template <class T>
T* GetRecordRef(HMMSet* hset, InputSource* src, DefinitionToken* tok, char type) {
  // Transform records keep their count in a field of their own, unlike the shared vectors and
  // matrices above. This variant also reads the next token, so its callers can return straight
  // away.
  auto* r = static_cast<T*>(GetStructure(hset, src, type));
  if (r == nullptr) return HMFail(src, "GetStructure failed");
  ++r->useCount;
  return NextToken(src, tok) < SUCCESS ? nullptr : r;
}

MemoryHeap* SetHeap(HMMSet* hset) { return hset != nullptr ? hset->heap : &xformStore; }

// What distinguishes one kind of shared vector from another: its keyword, its macro letter and its
// messages. The reading itself is done in one place, GetSharedVector.
struct VectorSyntax {
  KeywordCode sym;
  char type;
  const char* name;
  const char* noKeyword;
  const char* noSize;
  const char* noValues;
};
const VectorSyntax kMeanSyntax{MEAN, 'u', "GetMean", "<Mean> symbol expected in GetMean", "Size of Mean Vector expected",
                               "Mean Vector expected"};
const VectorSyntax kVarSyntax{VARIANCE, 'v', "GetVariance", "<Variance> symbol expected in GetVariance",
                              "Size of Variance Vector expected", "Variance Vector expected"};
const VectorSyntax kSWeightsSyntax{SWEIGHTS, 'w', "GetSWeights", "<SWeights> symbol expected in GetSWeights",
                                   "Num stream weights expected", "Stream Weights expected"};
const VectorSyntax kDurSyntax{DURATION, 'd', "GetDuration", "<Duration> symbol expected in GetDuration",
                              "Size of Duration Vector expected", "Duration Vector expected"};
const VectorSyntax kBiasSyntax{BIAS, 'y', "GetBias", "<BIAS> symbol expected in GetBias", "Size of Bias Vector expected",
                               "Bias Vector expected"};

// A shared vector: its keyword, a short length and the values, or a
// reference to a macro of its type.
Vector GetSharedVector(HMMSet* hset, InputSource* src, DefinitionToken* tok, const VectorSyntax& syn) {
  // Like the other construct readers, this expects tok to hold the first token of the construct
  // and leaves in it the token that follows. A reader that breaks this rule makes its caller
  // misread the next construct.
  TraceStep(syn.name);
  Vector v;
  if (IsRef(tok, syn.type)) {
    v = GetSharedRef<Vector>(hset, src, syn.type, "GetStructure Failed");
    if (v == nullptr) return nullptr;
  } else {
    if (tok->sym != syn.sym) return HMFail(src, syn.noKeyword);
    short n;
    // A length of zero is accepted here; whether the length fits is checked by the callers that
    // care, such as GetStateInfo for stream weights and CheckMix for means. The values are read in
    // the form, text or binary, that the keyword had.
    if (!ReadShort1(src, &n, tok->binary) || n < 0) return HMFail(src, syn.noSize);
    v = NewSharedVector(SetHeap(hset), n);
    if (v == nullptr || !ReadVectorValues(src, v, tok->binary)) return HMFail(src, syn.noValues);
  }
  if (NextToken(src, tok) < SUCCESS) return nullptr;
  return v;
}

Matrix GetTransform(HMMSet* hset, InputSource* src, DefinitionToken* tok) {
  TraceStep("GetTransform");
  Matrix m;
  if (IsRef(tok, 'x')) {
    m = GetSharedRef<Matrix>(hset, src, 'x', "GetStructure Failed");
    if (m == nullptr) return nullptr;
  } else {
    if (tok->sym != XFORM) return HMFail(src, "<Xform> symbol expected in GetTransform");
    short r, c;
    if (!ReadShort1(src, &r, tok->binary) || r <= 0) return HMFail(src, "Num Rows in Xform matrix expected");
    if (!ReadShort1(src, &c, tok->binary) || c <= 0) return HMFail(src, "Num Cols in Xform matrix expected");
    m = NewSharedMatrix(SetHeap(hset), r, c);
    if (m == nullptr || !ReadMatrixValues(src, m, tok->binary)) return HMFail(src, "Transform Matrix expected");
  }
  if (NextToken(src, tok) < SUCCESS) return nullptr;
  return m;
}

TriangularMatrix GetCovar(HMMSet* hset, InputSource* src, DefinitionToken* tok) {
  TraceStep("GetCovar");
  TriangularMatrix m;
  // ~i and ~c hold the same triangular storage, so one reader serves both, and the letter found in
  // the token selects the macro type. The result does not say which kind it is; GetMixPDF has to
  // note that before calling.
  if (IsRef(tok, 'i') || IsRef(tok, 'c')) {
    m = GetSharedRef<TriangularMatrix>(hset, src, tok->macroType, "GetStructure Failed");
    if (m == nullptr) return nullptr;
  } else {
    if (tok->sym != INVCOVAR && tok->sym != LLTCOVAR) return HMFail(src, "<InvCovar>/<LLTCovar> symbol expected in GetCovar");
    short n;
    if (!ReadShort1(src, &n, tok->binary) || n <= 0) return HMFail(src, "Size of Inv Covariance expected");
    m = NewSharedTriangularMatrix(hset->heap, n);
    if (m == nullptr || !ReadTriangularMatrixValues(src, m, tok->binary)) return HMFail(src, "Inverse/LLT Covariance Matrix expected");
  }
  if (NextToken(src, tok) < SUCCESS) return nullptr;
  return m;
}

// Reads linear probabilities but returns a matrix of logarithms, with LZERO for impossible
// transitions. A reference gives a matrix that was converted when its macro was read, so nothing
// is converted twice. PutTransMat turns the values back.
Matrix GetTransMat(HMMSet* hset, InputSource* src, DefinitionToken* tok) {
  TraceStep("GetTransMat");
  Matrix m;
  if (IsRef(tok, 't')) {
    m = GetSharedRef<Matrix>(hset, src, 't', "GetStructure failed");
    if (m == nullptr) return nullptr;
  } else {
    if (tok->sym != TRANSP) return HMFail(src, "<TransP> symbol expected in GetTransMat");
    short n;
    if (!ReadShort1(src, &n, tok->binary)) return HMFail(src, "Size of Transition matrix expected");
    if (n <= 0) {
      ReportRecoverableError(7031, "GetTransMat: Bad size of transition matrix: %d\n", n);
      return nullptr;
    }
    m = NewSharedMatrix(hset->heap, n, n);
    if (m == nullptr || !ReadMatrixValues(src, m, tok->binary)) return HMFail(src, "Transition Matrix expected");
    // When tee models are not allowed, the direct step from entry to exit is removed and the rest
    // of row 1 rescaled. A first row of 0, 0.9, 0.1 becomes 0, 1, 0. If nothing else is left in
    // the row, it stays zero and fails the sum check below.
    if (!hset->allowTeeModels && m[1][n] > 0.0f) {
      m[1][n] = 0.0f;
      double sum = 0.0;
      for (int j = 1; j < n; ++j) sum += m[1][j];
      if (sum > 0.0)
        for (int j = 1; j < n; ++j) m[1][j] = static_cast<float>(m[1][j] / sum);
    }
    // The sum is taken from the linear values before they are replaced by logs. Values at or below
    // MINLARG become LZERO, which avoids the logarithm of zero. Sums from 0.99 to 1.01 pass, to
    // allow for rounding in text files.
    for (int i = 1; i < n; ++i) {
      double sum = 0.0;
      for (int j = 1; j <= n; ++j) {
        float p = m[i][j];
        sum += p;
        m[i][j] = p <= MINLARG ? static_cast<float>(LZERO) : logf(p);
      }
      if (sum < 0.99 || sum > 1.01) {
        ReportRecoverableError(7031, "GetTransMat: Bad Trans Mat Sum in Row %d\n", i);
        return nullptr;
      }
    }
    // The exit state has no transitions out, so row n is set to LZERO whatever the file holds, and
    // it takes no part in the sum check.
    for (int j = 1; j <= n; ++j) m[n][j] = static_cast<float>(LZERO);
  }
  if (NextToken(src, tok) < SUCCESS) return nullptr;
  return m;
}

// The repeat count after a run value: in binary one byte when the value was
// flagged, in text an optional "*" and a short.
bool ReadRepeat(InputSource* src, bool binary, bool flagged, int* r) {
  *r = 1;
  // In binary a value that is not flagged stands alone and no count byte follows it, so nothing
  // may be read. A flagged value is followed by one byte holding the count.
  if (binary) {
    if (!flagged) return true;
    int c = NextSourceChar(src);
    *r = c;
    return c != EOF;
  }
  // In text the next character shows whether there is a repeat: "0.25*3" has one, "0.25 0.5" does
  // not. A character other than '*' belongs to the next item and is put back.
  int c = NextSourceChar(src);
  if (c != '*') {
    PushBackSourceChar(c, src);
    return true;
  }
  short rr;
  if (!ReadShort1(src, &rr, false)) return false;
  *r = rr;
  return true;
}

// Reads M run-length coded values into v[1..M]: tied weights (floats; a
// binary run is the value minus 2) or discrete values (shorts; a binary run
// has the top bit set).
template <class T>
ReturnStatus GetWeightRuns(InputSource* src, DefinitionToken* tok, int M, T* v, bool tied) {
  // Expands runs until M values are stored. A tied weight of 0.25 repeated three times is stored
  // in binary as -1.75 with a count byte of 3, and -1.75 + 2 gives 0.25 back. A discrete value of
  // 100 in a run is stored as 100 with the top bit set, which the mask 0x7FFF removes.
  int i = 1;
  while (i <= M) {
    T w;
    bool flagged;
    if (tied) {
      float f;
      if (!ReadFloat1(src, &f, tok->binary))
        return HMFailS(src, tok->binary ? "Tied Weight expected" : "Discrete Weight expected");
      flagged = f < 0.0f;
      w = static_cast<T>(tok->binary && flagged ? f + 2.0f : f);
    } else {
      short d;
      if (!ReadShort1(src, &d, tok->binary)) return HMFailS(src, "Discrete Weight expected");
      flagged = (d & 0x8000) != 0;
      w = static_cast<T>(tok->binary && flagged ? (d & 0x7FFF) : d);
    }
    int r;
    if (!ReadRepeat(src, tok->binary, flagged, &r)) return HMFailS(src, "Discrete Repeat Count expected");
    // The second condition cuts a run that would go past M, so a wrong count in the file cannot
    // write outside v. A count of zero stores nothing, and reading goes on with the next value.
    for (int k = 0; k < r && i <= M; ++k) v[i++] = w;
  }
  return NextToken(src, tok);
}

// The first state that uses a stream's codebook builds it, and later states must name the same
// macro and the same number of components. The weights that follow belong to the state and go into
// tv, while the components are shared through tiedMixRecords.
ReturnStatus GetTiedMixtures(HMMSet* hset, InputSource* src, DefinitionToken* tok, int s, int M, Vector tv) {
  TraceStep("GetTiedMixtures");
  char base[MAXSTRLEN];
  if (!ReadString(src, base)) return HMFailS(src, "Tied Mix macro name expected");
  LabId id = LookupLabId(base, true);
  TMixRec& tr = hset->tiedMixRecords[s];
  if (tr.mixId != nullptr) {
    if (tr.mixId != id) return HMFailS(src, "Bad Generic ~m Macro Name in TMix");
    if (tr.nMix != M) return HMFailS(src, "Inconsistent Num Mixtures in TMix");
  } else {
    // The codebook arrays have M + 1 places because components are numbered from 1. topCount stays
    // 0 until PrecomputeTMix has scored an observation, and SOutP gives LZERO until then.
    tr.nMix = static_cast<short>(M);
    tr.topCount = 0;
    tr.mixes = static_cast<MixPDF**>(New(hset->heap, sizeof(MixPDF*) * (M + 1)));
    tr.probs = static_cast<TMProb*>(New(hset->heap, sizeof(TMProb) * (M + 1)));
    if (tr.mixes == nullptr || tr.probs == nullptr) return FAIL;
    tr.mixId = id;
    // Component macros are named by the base name and a number: base "mix" with M = 3 needs ~m
    // macros mix1, mix2 and mix3, stored earlier. If one is missing, mixId is cleared again,
    // because a set mixId is what marks the codebook as complete.
    for (int i = 1; i <= M; ++i) {
      std::string name = std::string(base) + std::to_string(i);
      LabId mid = LookupLabId(name.c_str(), false);
      if (mid == nullptr) {
        ReportRecoverableError(7035, "GetTiedMixtures: Unknown tied mix macro name %s", name.c_str());
        tr.mixId = nullptr;
        return FAIL;
      }
      Macro* m = LookupMacro(hset, 'm', mid);
      if (m == nullptr) {
        ReportRecoverableError(7035, "GetTiedMixtures: no macro %s in this set", name.c_str());
        tr.mixId = nullptr;
        return FAIL;
      }
      tr.mixes[i] = static_cast<MixPDF*>(m->structure);
    }
  }
  if (settings.trace & T_PAR) printf("HModel: GetTiedWeights: M=%d\n", M);
  if (GetWeightRuns<float>(src, tok, M, tv, true) < SUCCESS) return HMFailS(src, "GetTiedWeights failed");
  return SUCCESS;
}

MixPDF* EmptyMixPDF(HMMSet* hset, int vSize, int s) {
  if (s >= 0 && s < SMAX) {
    if (emptyMixWidth[s] != 0 && emptyMixWidth[s] != vSize) {
      ReportRecoverableError(7090, "EmptyMixPDF: Size mismatch %d vs %d in EmptyDiagMixPDF", vSize, emptyMixWidth[s]);
      return nullptr;
    }
    emptyMixWidth[s] = vSize;
  }
  auto* mp = static_cast<MixPDF*>(New(hset->heap, sizeof(MixPDF)));
  if (mp == nullptr) return nullptr;
  memset(static_cast<void*>(mp), 0, sizeof(MixPDF));
  mp->mean = NewSharedVector(hset->heap, vSize);
  mp->cov.var = NewSharedVector(hset->heap, vSize);
  for (int i = 1; i <= vSize; ++i) {
    mp->mean[i] = 0.0f;
    mp->cov.var[i] = 1.0f;
  }
  mp->ckind = DIAGC;
  // LZERO in gConst means that the constant has not been worked out. CheckMix recognises the value
  // and computes it.
  mp->gConst = static_cast<float>(LZERO);
  mp->mixIndex = 0;
  return mp;
}

// Reads a component: a reference to ~m, or a mean, one form of covariance and an optional
// constant. The covariance kind is set from the keyword or macro letter found, which later decides
// which member of cov is used.
MixPDF* GetMixPDF(HMMSet* hset, InputSource* src, DefinitionToken* tok) {
  TraceStep("GetMixPDF");
  MixPDF* mp;
  if (IsRef(tok, 'm')) {
    mp = static_cast<MixPDF*>(GetStructure(hset, src, 'm'));
    if (mp == nullptr) return HMFail(src, "GetStructure Failed");
    ++mp->useCount;
    if (NextToken(src, tok) < SUCCESS) return nullptr;
    return mp;
  }
  mp = static_cast<MixPDF*>(New(hset->heap, sizeof(MixPDF)));
  if (mp == nullptr) return nullptr;
  memset(static_cast<void*>(mp), 0, sizeof(MixPDF));
  mp->gConst = static_cast<float>(LZERO);
  // A negative index means not yet numbered. NumberSetComponentsImpl gives an index to components
  // below zero and leaves others alone.
  mp->mixIndex = -1;
  if ((mp->mean = GetSharedVector(hset, src, tok, kMeanSyntax)) == nullptr) return HMFail(src, "GetMean Failed");
  // A kind that differs from the one in the set options is reported, but the component keeps the
  // kind it was read with. NULLC in the set means that no kind was announced, so anything is
  // accepted quietly.
  auto setKind = [&](CovKind k, const char* msg) {
    if (hset->covKind != k && hset->covKind != NULLC) ReportRecoverableError(7032, "%s", msg);
    mp->ckind = k;
  };
  if (tok->sym == VARIANCE || IsRef(tok, 'v')) {
    if ((mp->cov.var = GetSharedVector(hset, src, tok, kVarSyntax)) == nullptr) return HMFail(src, "GetVariance Failed");
    setKind(DIAGC, "GetMixPDF: trying to change global cov type to DiagC");
  } else if (tok->sym == INVCOVAR || IsRef(tok, 'i') || tok->sym == LLTCOVAR || IsRef(tok, 'c')) {
    // This has to be worked out before GetCovar runs, because GetCovar moves tok on to the next
    // token.
    bool llt = tok->sym == LLTCOVAR || IsRef(tok, 'c');
    if ((mp->cov.inv = GetCovar(hset, src, tok)) == nullptr) return HMFail(src, "GetCovar Failed");
    if (llt)
      setKind(LLTC, "GetMixPDF: trying to change global cov type to LLTC");
    else
      setKind(FULLC, "GetMixPDF: trying to change global cov type to FullC");
  } else if (tok->sym == XFORM || IsRef(tok, 'x')) {
    if ((mp->cov.xform = GetTransform(hset, src, tok)) == nullptr) return HMFail(src, "GetTransform Failed");
    setKind(XFORMC, "GetMixPDF: trying to change global cov type to XFormC");
  } else {
    HMError(src, "Variance or Xform expected in GetMixPDF");
    return nullptr;
  }
  if (tok->sym == GCONST) {
    if (!ReadFloat1(src, &mp->gConst, tok->binary)) return HMFail(src, "Float Expected");
    if (NextToken(src, tok) < SUCCESS) return nullptr;
  }
  return mp;
}

ReturnStatus GetMixture(HMMSet* hset, InputSource* src, DefinitionToken* tok, StreamEntry* se) {
  TraceStep("GetMixture");
  // A stream with one component may leave out the <MIXTURE> keyword; number 1 with weight 1 is
  // then assumed. The index is checked against nMix because it addresses cpdf, which has room for
  // 1 to nMix.
  short m = 1;
  float w = 1.0f;
  if (tok->sym == MIXTURE) {
    if (!ReadShort1(src, &m, tok->binary)) return HMFailS(src, "Mixture Index expected");
    if (m <= 0 || m > se->nMix) return HMFailS(src, "Mixture index out of range");
    if (!ReadFloat1(src, &w, tok->binary)) return HMFailS(src, "Mixture Weight expected");
    if (NextToken(src, tok) < SUCCESS) return FAIL;
  } else if (m > se->nMix) {
    HMError(src, "Mixture index out of range");
    return FAIL;
  }
  se->cpdf[m].weight = w;
  if ((se->cpdf[m].pdf = GetMixPDF(hset, src, tok)) == nullptr) return HMFailS(src, "Regression Class Number expected");
  return SUCCESS;
}

ReturnStatus GetStream(HMMSet* hset, InputSource* src, DefinitionToken* tok, StreamEntry* streams, short* nMix) {
  int S = hset->swidth[0];
  if (settings.trace & T_PAR) {
    printf("HModel: GetStream - nMix =");
    for (int s = 1; s <= S; ++s) printf(" %d", nMix[s]);
    printf("\n");
  }
  // The <STREAM> keyword may be missing, in which case the data is for stream 1. Both the read and
  // the assumed number go through the same range check before they index the arrays.
  short s = 1;
  if (tok->sym == STREAM) {
    if (!ReadShort1(src, &s, tok->binary)) return HMFailS(src, "Stream Index expected");
    if (NextToken(src, tok) < SUCCESS) return FAIL;
  }
  // The default stream 1 too: a set with no stream layout has none.
  if (s <= 0 || s > S) return HMFailS(src, "Stream Index out of range");
  StreamEntry* se = &streams[s];
  int M = nMix[s];
  // The count from the file is kept as read, while cnt, which is not below zero, sizes the arrays.
  // The stream's data form is decided next by its keyword: a discrete table, tied weights, or
  // plain mixtures.
  se->nMix = M;
  int cnt = std::max(M, 0);
  // The first <DPROB> turns a plain set into a discrete one. A set that has already become tied
  // cannot change, since a set has one kind and SOutP chooses the stream field to read from it.
  // <TMIX> below follows the same rule for tied sets.
  if (tok->sym == DPROB) {
    if (hset->hsKind == PLAINHS) hset->hsKind = DISCRETEHS;
    if (hset->hsKind != DISCRETEHS) {
      ReportRecoverableError(7032, "GetStream: change to DISCRETEHS from other than PLAINHS");
      return FAIL;
    }
    se->dpdf = NewShortVector(hset->heap, cnt);
    for (int i = 1; i <= cnt; ++i) se->dpdf[i] = 0;
    if (settings.trace & T_PAR) printf("HModel: GetDiscreteWeights: M=%d\n", cnt);
    if (GetWeightRuns<short>(src, tok, cnt, se->dpdf, false) < SUCCESS) return HMFailS(src, "GetDiscreteWeights failed");
    return SUCCESS;
  }
  if (tok->sym == TMIX) {
    if (hset->hsKind == PLAINHS) hset->hsKind = TIEDHS;
    if (hset->hsKind != TIEDHS) {
      ReportRecoverableError(7032, "GetStream: change to TIEDHS from other than PLAINHS");
      return FAIL;
    }
    se->tpdf = CreateVector(hset->heap, cnt);
    for (int i = 1; i <= cnt; ++i) se->tpdf[i] = 0.0f;
    if (GetTiedMixtures(hset, src, tok, s, cnt, se->tpdf) < SUCCESS) return HMFailS(src, "GetTiedMixtures failed");
    return SUCCESS;
  }
  // The entries start with a null pdf, and that is how the loop further down tells which mixture
  // numbers were not given.
  se->cpdf = static_cast<MixtureEntry*>(New(hset->heap, sizeof(MixtureEntry) * (cnt + 1)));
  if (se->cpdf == nullptr) return FAIL;
  for (int i = 0; i <= cnt; ++i) se->cpdf[i] = MixtureEntry{0.0f, nullptr};
  // Runs at least once, as the first component may come without its keyword. GetMixture leaves the
  // next token in tok, so the loop goes on while another <MIXTURE> follows.
  do {
    if (GetMixture(hset, src, tok, se) < SUCCESS) return HMFailS(src, "GetMixtures failed");
  } while (tok->sym == MIXTURE);
  // Fills the gaps so that each entry has a pdf to point to. With four mixtures announced and only
  // 1 and 3 given, 2 and 4 become empty components of weight 0. The writer leaves out such
  // low-weight entries, so the gaps come back when its files are read.
  for (int i = 1; i <= cnt; ++i) {
    if (se->cpdf[i].pdf == nullptr) {
      se->cpdf[i].weight = 0.0f;
      if ((se->cpdf[i].pdf = EmptyMixPDF(hset, hset->swidth[s], s)) == nullptr) return HMFailS(src, "EmptyMixPDF failed");
    }
  }
  return SUCCESS;
}

StateInfo* GetStateInfo(HMMSet* hset, InputSource* src, DefinitionToken* tok) {
  TraceStep("GetStateInfo");
  int S = hset->swidth[0];
  // A state before the stream layout (no <STREAMINFO> or <VECSIZE> yet) has
  // no streams to read into.
  if (S < 1 || S >= SMAX) {
    ReportRecoverableError(7032, "GetStateInfo: stream widths not set");
    return HMFail(src, "State before stream layout");
  }
  // One component per stream is the default when <NUMMIXES> is missing, and PutStateInfo omits the
  // keyword in that case. Place 0 is not used, as streams count from 1.
  short nMix[SMAX] = {1, 1, 1, 1, 1};
  StateInfo* si;
  if (tok->sym == NUMMIXES) {
    if (!ReadShortArray(src, nMix + 1, S, tok->binary)) return HMFail(src, "Num Mix in Each Stream expected");
    if (NextToken(src, tok) < SUCCESS) return nullptr;
  } else if (IsRef(tok, 's')) {
    si = static_cast<StateInfo*>(GetStructure(hset, src, 's'));
    if (si == nullptr) return HMFail(src, "GetStructure failed");
    ++si->useCount;
    if (NextToken(src, tok) < SUCCESS) return nullptr;
    return si;
  }
  si = static_cast<StateInfo*>(New(hset->heap, sizeof(StateInfo)));
  if (si == nullptr) return nullptr;
  memset(static_cast<void*>(si), 0, sizeof(StateInfo));
  // Negative until the numbering gives the state its index.
  si->stateIndex = -1;
  si->streams = static_cast<StreamEntry*>(New(hset->heap, sizeof(StreamEntry) * (S + 1)));
  if (si->streams == nullptr) return nullptr;
  for (int s = 0; s <= S; ++s) si->streams[s] = StreamEntry{0, nullptr, nullptr, nullptr, nullptr};
  if (tok->sym == SWEIGHTS || IsRef(tok, 'w')) {
    if ((si->streamWeights = GetSharedVector(hset, src, tok, kSWeightsSyntax)) == nullptr) return HMFail(src, "GetSWeights failed");
    // The weights are indexed by stream number later on, so their length has to equal the number
    // of streams.
    if (VectorLength(si->streamWeights) != S) return HMFail(src, "Incorrect number of stream weights");
  }
  do {
    if (GetStream(hset, src, tok, si->streams, nMix) < SUCCESS) return HMFail(src, "GetStream failed");
  } while (tok->sym == STREAM);
  if (tok->sym == DURATION || IsRef(tok, 'd')) {
    if ((si->duration = GetSharedVector(hset, src, tok, kDurSyntax)) == nullptr) return HMFail(src, "GetDuration failed");
  }
  // With several streams a state must have weights, which CheckAllModels insists on, so missing
  // ones become 1.0 each. A single-stream state keeps a null pointer, and StateLogProb uses that
  // to skip the weighting.
  if (S >= 2 && si->streamWeights == nullptr) {
    si->streamWeights = NewSharedVector(hset->heap, S);
    for (int s = 1; s <= S; ++s) si->streamWeights[s] = 1.0f;
  }
  return si;
}

}  // namespace

// ===========================================================================
// Reader: options and models

namespace {

// Decides where the option list of a ~o macro ends: GetOptions reads on while this returns true
// and leaves the first other token to its caller.
bool IsOptionSym(KeywordCode sym) {
  switch (sym) {
    case NUMSTATES: case STREAMINFO: case VECSIZE: case NDUR: case PDUR: case GDUR: case RDUR: case GENDUR:
    case DIAGCOV: case FULLCOV: case XFORMCOV: case INVDIAGCOV: case PROJSIZE: case PARENTXFORM:
    case INPUTXFORM: case HMMSETID: case PARMKIND:
      return true;
    default:
      return false;
  }
}

// Speaks up only when the options were already frozen and the value differs. It does not stop the
// change, since GetOption stores the new value afterwards in either case.
void OWarn(HMMSet* hset, bool changed, const char* field) {
  if (hset->optionsFrozen && changed) ReportRecoverableError(-7032, "OWarn: change HMM Set %s", field);
}

InputXForm* GetInputXForm(HMMSet* hset, InputSource* src, DefinitionToken* tok);

}  // namespace

// Handles one option. On entry tok holds its keyword, and on a successful return it holds the
// token after the option's values. numStates is written only for <NUMSTATES>, so callers set it to
// 0 beforehand to see whether it was given.
ReturnStatus GetOption(HMMSet* hset, InputSource* src, DefinitionToken* tok, int* numStates) {
  short v;
  char buf[MAXSTRLEN];
  switch (tok->sym) {
    case NUMSTATES:
      if (!ReadShort1(src, &v, tok->binary)) return HMFailS(src, "NumStates Expected");
      *numStates = v;
      break;
    case STREAMINFO: {
      if (!ReadShort1(src, &v, tok->binary)) return HMFailS(src, "Num Streams Expected");
      // Stream arrays have SMAX places with place 0 reserved for the count, so SMAX - 1 streams is
      // the limit. The widths go to a local array first, and the set's layout changes only when
      // they have been read completely.
      if (v >= SMAX || v < 1) return HMFailS(src, "Stream limit exceeded");
      short w[SMAX] = {0, 0, 0, 0, 0};
      if (!ReadShortArray(src, w + 1, v, tok->binary)) return HMFailS(src, "Stream Widths Expected");
      OWarn(hset, hset->swidth[0] != v, "swidth[0]");
      hset->swidth[0] = v;
      for (int s = 1; s <= v; ++s) hset->swidth[s] = w[s];
      break;
    }
    case VECSIZE:
      if (!ReadShort1(src, &v, tok->binary)) return HMFailS(src, "Vector Size Expected");
      OWarn(hset, hset->vecSize != v, "vecSize");
      hset->vecSize = v;
      break;
    case PROJSIZE:
      if (!ReadShort1(src, &v, tok->binary)) return HMFailS(src, "Projection vector Size Expected");
      OWarn(hset, hset->projSize != v, "projSize");
      hset->projSize = v;
      break;
    case NDUR: case PDUR: case GDUR: case RDUR: case GENDUR: {
      // Relies on the duration keywords having consecutive codes from NDUR on, in the order of
      // DurKind. PutOptions does the reverse sum, so both places depend on that order.
      auto k = static_cast<DurKind>(tok->sym - NDUR);
      OWarn(hset, hset->durKind != k, "durKind");
      hset->durKind = k;
      break;
    }
    case DIAGCOV: case INVDIAGCOV: case FULLCOV: case XFORMCOV: case LLTCOV: {
      CovKind k = tok->sym == DIAGCOV ? DIAGC
                  : tok->sym == INVDIAGCOV ? INVDIAGC
                  : tok->sym == FULLCOV ? FULLC
                  : tok->sym == XFORMCOV ? XFORMC
                                         : LLTC;
      OWarn(hset, hset->covKind != k, "covKind");
      hset->covKind = k;
      break;
    }
    case PARENTXFORM: {
      // Only the name is stored here. The transform itself is fetched at the end of LoadHMMSet,
      // because its base classes refer to components that have not been read or numbered at this
      // point.
      DefinitionToken t2;
      StartToken(&t2);
      if (GetToken(src, &t2) < SUCCESS || !IsRef(&t2, 'a')) {
        RaiseError(7013, "GetOption: semi-tied macro expected");
        return FAIL;
      }
      if (!ReadString(src, buf)) {
        RaiseError(7013, "GetOption: semi-tied macro name expected");
        return FAIL;
      }
      hset->semiTiedMacroName = CopyString(hset->heap, buf);
      break;
    }
    case INPUTXFORM: {
      if (GetToken(src, tok) < SUCCESS) return HMFailS(src, "GetOption: GetToken failed");
      // After <INPUTXFORM> comes either a ~j reference or the body itself. A reference is loaded
      // without a file name, so it has to name a macro that is already in the set.
      if (IsRef(tok, 'j')) {
        if (!ReadString(src, buf)) {
          RaiseError(7013, "GetOption: cannot read input xform macro name");
          return FAIL;
        }
        hset->inputXForm = LoadInputXForm(hset, buf, nullptr);
      } else {
        hset->inputXForm = GetInputXForm(hset, src, tok);
        if (hset->inputXForm == nullptr) return FAIL;
        // A body written in place has no macro name, so the name of the file it was read from
        // serves as one.
        hset->inputXForm->xformName = CopyString(hset->heap, currentFileName);
        return SUCCESS;  // the body reader has read the next token
      }
      break;
    }
    case HMMSETID:
      if (!ReadString(src, buf)) return HMFailS(src, "HMM identifier expected");
      hset->setId = CopyString(hset->heap, buf);
      SkipSourceWhiteSpace(src);
      break;
    case PARMKIND:
      OWarn(hset, hset->parmKind != tok->itemParmKind, "parmKind");
      hset->parmKind = tok->itemParmKind;
      break;
    default:
      HMError(src, "GetOption: Ilegal Option Symbol");
      return FAIL;
  }
  if (GetToken(src, tok) < SUCCESS) return HMFailS(src, "GetOption: GetToken failed");
  return SUCCESS;
}

// Completes and locks the set's layout; later calls return at once. There is no status result: a
// failure is reported and leaves optionsFrozen false, which makes LoadMacroFile refuse macros that
// depend on the layout.
void FreezeOptions(HMMSet* hset) {
  if (hset->optionsFrozen) return;
  if (hset->vecSize == 0) {
    if (hset->swidth[0] < 1 || hset->swidth[1] < 1) {
      ReportRecoverableError(7032, "FreezeOptions: vecSize not set");
      return;
    }
    // Without <VECSIZE> the vector size is the sum of the stream widths: widths of 13, 13 and 1
    // give 27.
    int sum = 0;
    for (int s = 1; s <= hset->swidth[0]; ++s) sum += hset->swidth[s];
    hset->vecSize = static_cast<short>(sum);
  }
  if (hset->projSize < 0 || hset->projSize > hset->vecSize) {
    ReportRecoverableError(7032, "FreezeOptions: vecSize not set");
    return;
  }
  // Without a projection and without <STREAMINFO>, the whole vector becomes one stream. With a
  // projection, the stream layout must have been given and must consist of exactly one stream.
  if (hset->projSize == 0) {
    if (hset->swidth[0] == 0) {
      hset->swidth[0] = 1;
      hset->swidth[1] = hset->vecSize;
    }
  } else if (hset->swidth[0] != 1) {
    ReportRecoverableError(7032, "FreezeOptions: vecSize not set");
    return;
  }
  if (hset->parmKind == 0) {
    ReportRecoverableError(7032, "FreezeOptions: parmKind not set");
    return;
  }
  hset->optionsFrozen = true;
}

ReturnStatus GetOptions(HMMSet* hset, InputSource* src, DefinitionToken* tok, int* numStates) {
  *numStates = 0;
  if (GetToken(src, tok) < SUCCESS) return HMFailS(src, "GetOptions: GetToken failed");
  // Options are taken until another token appears. The largest state count seen is returned and
  // serves as the default for models read later in the same file.
  while (IsOptionSym(tok->sym)) {
    int ns = 0;
    if (GetOption(hset, src, tok, &ns) < SUCCESS) return HMFailS(src, "GetOptions: GetOption failed");
    if (ns > *numStates) *numStates = ns;
  }
  FreezeOptions(hset);
  return SUCCESS;
}

// Reads a model body into an existing record, which may be the placeholder made from the model
// list or a scratch record. numStates is the count from an earlier ~o, or 0 if there was none.
ReturnStatus GetHMMDef(HMMSet* hset, InputSource* src, DefinitionToken* tok, HMMDef* hmm, int numStates) {
  TraceStep("GetHMMDef");
  if (tok->sym != BEGINHMM) return HMFailS(src, "<BeginHMM> symbol expected");
  if (GetToken(src, tok) < SUCCESS) return HMFailS(src, "GetHMMDef: GetToken failed");
  if (tok->sym == USEHMM) {
    char buf[MAXSTRLEN];
    if (!ReadString(src, buf)) {
      ReportRecoverableError(7013, "GetHMMDef: cannot read USE macro name");
      return FAIL;
    }
    if (GetToken(src, tok) < SUCCESS) return HMFailS(src, "GetHMMDEf: GetToken failed");
  }
  int N = numStates;
  // Options are allowed inside a model before its first state. A token that is neither an option
  // nor <STATE> ends in the error of GetOption. The larger of the inherited and the local state
  // count is used.
  while (tok->sym != STATE) {
    int ns = 0;
    if (GetOption(hset, src, tok, &ns) < SUCCESS) return HMFailS(src, "GetHMMDef: GetOption failed");
    if (ns > N) N = ns;
  }
  // A model can be the first to give the layout options, so they are frozen here too, before the
  // states that depend on them are read.
  FreezeOptions(hset);
  // A negative count from the file is no count either.
  if (N <= 0) return HMFailS(src, "NumStates not set");
  // From here on numStates is no longer 0, so the model counts as defined and LoadHMMSet does not
  // look for a separate file.
  hmm->numStates = static_cast<short>(N);
  hmm->states = static_cast<StateInfo**>(New(hset->heap, sizeof(StateInfo*) * (N + 1)));
  if (hmm->states == nullptr) return FAIL;
  // Places 1 and N stay null because the entry and exit states have no output distribution. A
  // state missing from the file stays null as well, and CheckAllModels reports it.
  for (int i = 0; i <= N; ++i) hmm->states[i] = nullptr;
  while (tok->sym == STATE) {
    short i;
    if (!ReadShort1(src, &i, tok->binary)) return HMFailS(src, "States index expected");
    // With N = 5 the file may define states 2, 3 and 4. The check also protects the array, which
    // the index addresses directly.
    if (i <= 1 || i >= N) return HMFailS(src, "State index out of range");
    if (GetToken(src, tok) < SUCCESS) return HMFailS(src, "GetToken failed");
    if ((hmm->states[i] = GetStateInfo(hset, src, tok)) == nullptr) return HMFailS(src, "GetStateInfo failed");
  }
  if (tok->sym != TRANSP && !IsRef(tok, 't')) return HMFailS(src, "Transition Matrix Missing");
  if ((hmm->transMat = GetTransMat(hset, src, tok)) == nullptr) return HMFailS(src, "GetTransMat failed");
  // The matrix may come from a shared ~t macro made for another number of states, so its size is
  // compared with this model's N.
  if (MatrixRows(hmm->transMat) != N || MatrixColumns(hmm->transMat) != N) {
    ReportRecoverableError(7030, "GetHMMDef: Trans Mat Dimensions not %d x %d", N, N);
    return FAIL;
  }
  hmm->duration = nullptr;
  if (tok->sym == DURATION || IsRef(tok, 'd')) {
    if ((hmm->duration = GetSharedVector(hset, src, tok, kDurSyntax)) == nullptr) return HMFailS(src, "GetDuration Failed");
  }
  if (tok->sym != ENDHMM) return HMFailS(src, "<EndHMM> symbol expected");
  // Moves on to the token after the model, which the loop in LoadMacroFile needs to find the next
  // macro.
  if (GetToken(src, tok) < SUCCESS) return HMFailS(src, "GetToken failed");
  return SUCCESS;
}

// ===========================================================================
// Reader: transforms

namespace {

// Stays null until SetItemListParser is called. GetBaseClass fails without it, so the registration
// has to happen before base classes are read.
ItemListParser itemListParser = nullptr;

// Expects the keyword; reports msg through HMError otherwise.
bool Expect(InputSource* src, DefinitionToken* tok, KeywordCode sym, const char* msg) {
  // Only compares and does not advance. The caller still reads the keyword's values and then asks
  // for the next token.
  if (tok->sym != sym) {
    HMError(src, msg);
    return false;
  }
  return true;
}

char* CopyName(HMMSet* hset, const char* s) { return CopyString(SetHeap(hset), s); }

// Reads one linear transform: vector size, optional bias, optional log determinant, the blocks and
// an optional variance floor. Optional parts that are missing stay null or 0 from the cleared
// record, and PutLinXForm leaves them out again.
LinXForm* GetLinXForm(HMMSet* hset, InputSource* src, DefinitionToken* tok) {
  TraceStep("GetLinXForm");
  if (IsRef(tok, 'f')) return GetRecordRef<LinXForm>(hset, src, tok, 'f');
  if (!Expect(src, tok, VECSIZE, "<VECSIZE> symbol expected in GetXFormSet")) return nullptr;
  auto* xf = static_cast<LinXForm*>(New(SetHeap(hset), sizeof(LinXForm)));
  if (xf == nullptr) return nullptr;
  memset(static_cast<void*>(xf), 0, sizeof(LinXForm));
  if (!ReadInt1(src, &xf->vecSize, tok->binary)) {
    ReportRecoverableError(7013, "GetLinXForm: cannot read vector size");
    return nullptr;
  }
  if (NextToken(src, tok) < SUCCESS) return nullptr;
  if (tok->sym == OFFSET) {
    // <OFFSET> merely announces the bias; the bias itself follows as <BIAS> with values or as a ~y
    // reference.
    if (NextToken(src, tok) < SUCCESS) return nullptr;
    if ((xf->bias = GetSharedVector(hset, src, tok, kBiasSyntax)) == nullptr) return nullptr;
  }
  if (tok->sym == LOGDET) {
    if (!ReadFloat1(src, &xf->logDet, tok->binary)) return HMFail(src, "Determinant of transform expected");
    if (NextToken(src, tok) < SUCCESS) return nullptr;
  }
  if (!Expect(src, tok, BLOCKINFO, "<BLOCKINFO> symbol expected")) return nullptr;
  int B;
  if (!ReadInt1(src, &B, tok->binary) || B <= 0) return HMFail(src, "Number of transform blocks expected");
  // Block sizes are held in an integer vector counted from 1, hence the + 1 when its values are
  // read and the extra place in the blocks array.
  xf->blockSize = NewIntVec(SetHeap(hset), B);
  if (!ReadIntArray(src, xf->blockSize + 1, B, tok->binary)) return HMFail(src, "Size of blocks expected");
  xf->blocks = static_cast<Matrix*>(New(SetHeap(hset), sizeof(Matrix) * (B + 1)));
  if (NextToken(src, tok) < SUCCESS) return nullptr;
  for (int b = 1; b <= B; ++b) {
    if (!Expect(src, tok, BLOCK, "<BLOCK> symbol expected")) return nullptr;
    int bn;
    if (!ReadInt1(src, &bn, tok->binary)) return HMFail(src, "Weight class expected");
    // Blocks must be numbered 1 to B in that order. The number in the file serves as a consistency
    // check and is not used to place the block.
    if (bn != b) return HMFail(src, "Inconsistency in transform definition");
    if (NextToken(src, tok) < SUCCESS) return nullptr;
    if ((xf->blocks[b] = GetTransform(hset, src, tok)) == nullptr) return nullptr;
  }
  if (tok->sym == VARIANCE) {
    if ((xf->varFloor = GetSharedVector(hset, src, tok, kVarSyntax)) == nullptr) return HMFail(src, "Get VFloor in transform Failed");
  }
  xf->useCount = 0;
  return xf;
}

// Reads a set of numbered transforms of one kind, or a reference to a ~g macro. As with blocks,
// the numbers must run from 1 upwards without gaps.
XFormSet* GetXFormSet(HMMSet* hset, InputSource* src, DefinitionToken* tok) {
  TraceStep("GetXFormSet");
  if (IsRef(tok, 'g')) return GetRecordRef<XFormSet>(hset, src, tok, 'g');
  if (!Expect(src, tok, XFORMKIND, "<XFORMKIND> symbol expected in GetXFormSet")) return nullptr;
  char buf[MAXSTRLEN];
  if (!ReadString(src, buf)) {
    ReportRecoverableError(7013, "GetXFormSet: cannot read Transform Kind");
    return nullptr;
  }
  auto* xs = static_cast<XFormSet*>(New(SetHeap(hset), sizeof(XFormSet)));
  if (xs == nullptr) return nullptr;
  memset(static_cast<void*>(xs), 0, sizeof(XFormSet));
  xs->transformKind = XFormKindFromName(buf);
  if (NextToken(src, tok) < SUCCESS) return nullptr;
  if (!Expect(src, tok, NUMXFORMS, "<NUMXFORMS> symbol expected")) return nullptr;
  if (!ReadInt1(src, &xs->numXForms, tok->binary) || xs->numXForms < 0) return HMFail(src, "Baseclasse number for regression base class expected");
  xs->xforms = static_cast<LinXForm**>(New(SetHeap(hset), sizeof(LinXForm*) * (xs->numXForms + 1)));
  if (NextToken(src, tok) < SUCCESS) return nullptr;
  for (int i = 1; i <= xs->numXForms; ++i) {
    if (!Expect(src, tok, LINXFORM, "<LINXFORM> symbol expected")) return nullptr;
    int n;
    if (!ReadInt1(src, &n, tok->binary)) return HMFail(src, "Transform number expected");
    if (n != i) return HMFail(src, "Inconsistency in transform definition");
    if (NextToken(src, tok) < SUCCESS) return nullptr;
    if ((xs->xforms[i] = GetLinXForm(hset, src, tok)) == nullptr) return nullptr;
  }
  return xs;
}

// The set may be null, for a transform used on the input alone. References are then not
// recognised, since there is no macro table to search, and memory comes from xformStore through
// SetHeap.
InputXForm* GetInputXForm(HMMSet* hset, InputSource* src, DefinitionToken* tok) {
  TraceStep("GetXForm");
  if (hset != nullptr && IsRef(tok, 'j')) return GetRecordRef<InputXForm>(hset, src, tok, 'j');
  if (!Expect(src, tok, MMFIDMASK, "<MMFIDMASK> symbol expected in GetInputXForm")) return nullptr;
  auto* xf = static_cast<InputXForm*>(New(SetHeap(hset), sizeof(InputXForm)));
  if (xf == nullptr) return nullptr;
  memset(static_cast<void*>(xf), 0, sizeof(InputXForm));
  xf->fileName = CopyName(hset, currentFileName);
  char buf[MAXSTRLEN];
  if (!ReadString(src, buf)) {
    ReportRecoverableError(7013, "GetInputXForm: cannot read MMFIDMASK");
    return nullptr;
  }
  xf->mmfIdMask = CopyName(hset, buf);
  if (NextToken(src, tok) < SUCCESS) return nullptr;
  if (!Expect(src, tok, PARMKIND, "parameter kind symbol expected")) return nullptr;
  xf->parmKind = tok->itemParmKind;
  if (NextToken(src, tok) < SUCCESS) return nullptr;
  if (tok->sym == PREQUAL) {
    xf->preQual = true;
    if (NextToken(src, tok) < SUCCESS) return nullptr;
  }
  if (!Expect(src, tok, LINXFORM, "<LINXFORM> symbol expected")) return nullptr;
  if (NextToken(src, tok) < SUCCESS) return nullptr;
  if ((xf->xform = GetLinXForm(hset, src, tok)) == nullptr) return nullptr;
  xf->useCount = 0;
  return xf;
}

// Declared early because GetBaseClass may have to number the components before the load sequence
// gets to it.
void NumberSetComponentsImpl(HMMSet* hset, StateMacroTable table);

// Reads a partition of the set's mixture components into classes. Each class list is reduced to
// distinct, numbered components, and at the end the classes together must cover the numbered
// components exactly once.
BaseClass* GetBaseClass(HMMSet* hset, InputSource* src, DefinitionToken* tok) {
  TraceStep("GetBaseClass");
  if (IsRef(tok, 'b')) return GetRecordRef<BaseClass>(hset, src, tok, 'b');
  if (!Expect(src, tok, MMFIDMASK, "<MMFIDMASK> symbol expected in GetBaseClass")) return nullptr;
  auto* bc = static_cast<BaseClass*>(New(hset->heap, sizeof(BaseClass)));
  if (bc == nullptr) return nullptr;
  memset(static_cast<void*>(bc), 0, sizeof(BaseClass));
  bc->fileName = CopyString(hset->heap, currentFileName);
  char buf[MAXSTRLEN];
  if (!ReadString(src, buf)) {
    ReportRecoverableError(7013, "GetBaseClass: cannot read MMFIDMASK");
    return nullptr;
  }
  bc->mmfIdMask = CopyString(hset->heap, buf);
  if (NextToken(src, tok) < SUCCESS) return nullptr;
  if (tok->sym != PARAMETERS || !ReadString(src, buf)) return HMFail(src, "<PARAMETERS> symbol expected in GetBaseClass");
  bc->baseClassKind = BaseClassKindFromName(buf);
  if (NextToken(src, tok) < SUCCESS) return nullptr;
  int S = hset->swidth[0];
  if (tok->sym == STREAMINFO) {
    int ns;
    if (!ReadInt1(src, &ns, tok->binary)) return HMFail(src, "Num Streams Expected");
    if (ns >= SMAX || ns < 1) return HMFail(src, "Stream limit exceeded");
    bc->swidth = NewIntVec(hset->heap, ns);
    if (!ReadIntArray(src, bc->swidth + 1, ns, tok->binary)) return HMFail(src, "Stream Widths Expected");
    // The class definition may carry stream widths of its own, which have to agree with the set's.
    // They are stored because GetRegTree uses them to judge whether its tree can be valid.
    for (int s = 1; s <= ns; ++s)
      if (bc->swidth[s] != hset->swidth[s]) {
        RaiseError(999, "Stream width %d [%d] does not match model set [%d]", s, bc->swidth[s], hset->swidth[s]);
        return nullptr;
      }
    if (NextToken(src, tok) < SUCCESS) return nullptr;
  } else if (S > 1) {
    RaiseError(999, "<STREAMINFO> must be specified in multiple stream base classes");
  }
  if (!Expect(src, tok, NUMCLASSES, "<NUMCLASSES> symbol expected in GetBaseClass")) return nullptr;
  if (!ReadInt1(src, &bc->numClasses, tok->binary) || bc->numClasses < 0) return HMFail(src, "Number of baseclasses for regression base class expected");
  // The clean-up below uses mixIndex > 0 to recognise real components, so the numbers must exist
  // first. This happens when base classes are read from a macro file, before LoadHMMSet has done
  // its own numbering. Passing a null table numbers without filling any state slots.
  if (!componentsNumbered) NumberSetComponentsImpl(hset, nullptr);
  bc->classes = static_cast<ItemLink**>(New(hset->heap, sizeof(ItemLink*) * (bc->numClasses + 1)));
  for (int i = 0; i <= bc->numClasses; ++i) bc->classes[i] = nullptr;
  if (NextToken(src, tok) < SUCCESS) return nullptr;
  for (int i = 1; i <= bc->numClasses; ++i) {
    if (!Expect(src, tok, CLASS, "<CLASS> symbol expected in GetBaseClass")) return nullptr;
    int c;
    if (!ReadInt1(src, &c, tok->binary)) return HMFail(src, "Number of class expected");
    if (c != i) RaiseError(999, "Error reading classes in BaseClass");
    ItemLink* list = nullptr;
    // Item lists name model states and components; their parser belongs to
    // the utilities module, which registers it.
    if (itemListParser == nullptr || itemListParser(&list, 'm', hset, src, (settings.trace & T_PAR) != 0) < SUCCESS) return HMFail(src, "Item list expected in GetBaseClass");
    ItemLink* kept = nullptr;
    int nKept = 0, nDel = 0;
    // Negating mixIndex marks a component as taken. For a list A, B, A the first two are kept, and
    // the second A is dropped because its index is now negative. Unnumbered components, such as
    // those with a weight too small to count, are dropped too. Kept items are pushed at the front,
    // so the order is reversed.
    for (ItemLink* p = list; p != nullptr; p = p->next) {
      MixPDF* mp = p->item->pdf;
      if (mp != nullptr && mp->mixIndex > 0 && !IsMarked(mp->mixIndex)) {
        auto* l = static_cast<ItemLink*>(New(hset->heap, sizeof(ItemLink)));
        *l = ItemLink{p->owner, p->item, kept};
        kept = l;
        mp->mixIndex = -mp->mixIndex;
        ++nKept;
      } else {
        ++nDel;
      }
    }
    // Turns the indexes positive again before the next class is read. Without this, later code
    // would take the components for unnumbered ones.
    for (ItemLink* p = kept; p != nullptr; p = p->next) {
      MixPDF* mp = p->item->pdf;
      if (mp->mixIndex > 0)
        RaiseError(999, "CompressItemList: corrupted item list");
      else
        mp->mixIndex = -mp->mixIndex;
    }
    if (nDel > 0 && (settings.trace & T_XFD))
      printf(" CompressItemList: kept %d components, deleted %d components\n", nKept, nDel);
    bc->classes[i] = kept;
    if (NextToken(src, tok) < SUCCESS) return nullptr;
  }
  // The marks above work within one class only, so repeats between classes are found here by
  // pointer. The total is then compared with mixtureCount, which reveals components that no class
  // mentions.
  std::unordered_set<MixPDF*> seen;
  int total = 0;
  bool ok = true;
  for (int i = 1; i <= bc->numClasses && ok; ++i)
    for (ItemLink* p = bc->classes[i]; p != nullptr; p = p->next, ++total)
      if (!seen.insert(p->item->pdf).second) {
        ReportRecoverableError(999, "Component specified multiple times");
        RaiseError(999, "BaseClass check failed");
        ok = false;
        break;
      }
  if (ok && total != hset->mixtureCount) {
    ReportRecoverableError(999, "Components missing from Base Class list (%d %d)", total, hset->mixtureCount);
    RaiseError(999, "BaseClass check failed");
  }
  // Starting at 1 makes the writer treat the base class as shared: a regression tree or transform
  // that uses it puts out a ~b reference instead of the whole list.
  bc->useCount = 1;
  return bc;
}

// The cleared record is a node without children or classes. Its parent creates it, and its own
// line in the file fills it in later.
TreeNode* NewTreeNode(HMMSet* hset, int number) {
  auto* n = static_cast<TreeNode*>(New(hset->heap, sizeof(TreeNode)));
  memset(static_cast<void*>(n), 0, sizeof(TreeNode));
  n->number = number;
  return n;
}

// Searches depth first by node number and returns null when no node has it. The tree is small
// enough in use that no index is kept, so the cost grows with the number of nodes per lookup.
TreeNode* FindTreeNode(TreeNode* n, int number) {
  if (n == nullptr) return nullptr;
  if (n->number == number) return n;
  for (int c = 1; c <= n->childCount; ++c)
    if (TreeNode* f = FindTreeNode(n->children[c], number)) return f;
  return nullptr;
}

RegTree* GetRegTree(HMMSet* hset, InputSource* src, DefinitionToken* tok) {
  TraceStep("GetRegTree");
  if (!Expect(src, tok, BASECLASS, "Regression Tree definition expected")) return nullptr;
  auto* rt = static_cast<RegTree*>(New(hset->heap, sizeof(RegTree)));
  memset(static_cast<void*>(rt), 0, sizeof(RegTree));
  rt->fileName = CopyString(hset->heap, currentFileName);
  if (NextToken(src, tok) < SUCCESS) return nullptr;
  if (IsRef(tok, 'b')) {
    char buf[MAXSTRLEN];
    if (!ReadString(src, buf)) {
      RaiseError(7013, "GetRegTree: cannot read base class macro name");
      return nullptr;
    }
    rt->baseClass = LoadBaseClassMacro(hset, buf, nullptr);
    if (NextToken(src, tok) < SUCCESS) return nullptr;
  } else {
    rt->baseClass = GetBaseClass(hset, src, tok);
  }
  if (rt->baseClass == nullptr) return nullptr;
  rt->valid = true;
  // A tree is usable across streams only if they have the same width. A base class without stored
  // widths leaves the tree valid.
  if (rt->baseClass->swidth != nullptr)
    for (int s = 2; s <= IntVecLength(rt->baseClass->swidth); ++s)
      if (rt->baseClass->swidth[s] != rt->baseClass->swidth[1]) rt->valid = false;
  // Node 1 exists from the start, and other nodes come into being as children of a node already
  // read. "<NODE> 1 2 2 3" gives node 1 two children, 2 and 3, and lines for 2 and 3 may follow. A
  // line for a node that no earlier line named is an error, so parents must precede children.
  rt->top = NewTreeNode(hset, 1);
  while (tok->sym == NODE || tok->sym == TNODE) {
    bool inner = tok->sym == NODE;
    int index, count;
    if (!ReadInt1(src, &index, tok->binary)) return HMFail(src, "Node index for regression tree expected");
    TreeNode* node = FindTreeNode(rt->top, index);
    if (node == nullptr) {
      RaiseError(999, "Nodes are expected in numerical order");
      return nullptr;
    }
    if (!ReadInt1(src, &count, tok->binary) || count < 0) return HMFail(src, inner ? "Number of children for regression tree expected"
                         : "Number of baseclasses for regression base class expected");
    if (inner) {
      node->childCount = count;
      node->children = static_cast<TreeNode**>(New(hset->heap, sizeof(TreeNode*) * (count + 1)));
      for (int c = 1; c <= count; ++c) {
        int ci;
        if (!ReadInt1(src, &ci, tok->binary)) return HMFail(src, "Node index of child in regression tree expected");
        node->children[c] = NewTreeNode(hset, ci);
      }
      ++rt->innerCount;
    } else {
      node->leafClasses = NewIntVec(hset->heap, count);
      if (!ReadIntArray(src, node->leafClasses + 1, count, tok->binary)) return HMFail(src, "Baseclass number for regression base class expected");
      ++rt->leafCount;
    }
    if (NextToken(src, tok) < SUCCESS) return nullptr;
  }
  return rt;
}

// Reads a transform with its base class, optional parent, transform set and class assignments. A
// ~a token means a reference: the macro is taken from the set or loaded, and its use count raised.
// Otherwise the body follows.
AdaptXForm* GetAdaptXForm(HMMSet* hset, InputSource* src, DefinitionToken* tok) {
  TraceStep("GetAdaptXForm");
  if (hset->hsKind == TIEDHS || hset->hsKind == DISCRETEHS)
    RaiseError(999, "Can only estimated transforms with PLAINHS and SHAREDHS!");
  char buf[MAXSTRLEN];
  if (IsRef(tok, 'a')) {
    if (!ReadString(src, buf)) {
      RaiseError(7013, "GetAdaptXForm: cannot read macro name");
      return nullptr;
    }
    AdaptXForm* xf;
    Macro* m = LookupMacro(hset, 'a', LookupLabId(buf, false));
    if (m != nullptr) {
      xf = static_cast<AdaptXForm*>(m->structure);
      // A transform holds pointers to components of the set it was read for, so one that belongs
      // to a different set is refused.
      if (xf->owner != hset) {
        RaiseError(7035, "GetAdaptXForm: inconsistency in HMMSet");
        return nullptr;
      }
    } else {
      xf = LoadAdaptXFormMacro(hset, buf, nullptr);
      if (xf == nullptr) return nullptr;
      if (xf->xformName == nullptr) xf->xformName = CopyString(hset->heap, buf);
    }
    ++xf->useCount;
    return NextToken(src, tok) < SUCCESS ? nullptr : xf;
  }
  if (!Expect(src, tok, ADAPTKIND, "<ADAPTKIND> symbol expected in GetXFormSet")) return nullptr;
  auto* xf = static_cast<AdaptXForm*>(New(hset->heap, sizeof(AdaptXForm)));
  memset(static_cast<void*>(xf), 0, sizeof(AdaptXForm));
  xf->fileName = CopyString(hset->heap, currentFileName);
  xf->heap = hset->heap;
  xf->owner = hset;
  if (!ReadString(src, buf)) {
    ReportRecoverableError(7013, "GetAdaptXForm: cannot read Transform Kind");
    return nullptr;
  }
  xf->adaptationKind = AdaptKindFromName(buf);
  if (NextToken(src, tok) < SUCCESS) return nullptr;
  if (!Expect(src, tok, BASECLASS, "<BASECLASS> symbol expected")) return nullptr;
  if (NextToken(src, tok) < SUCCESS) return nullptr;
  if (IsRef(tok, 'b')) {
    if (!ReadString(src, buf)) {
      RaiseError(7013, "GetAdaptXForm: cannot read base class macro name");
      return nullptr;
    }
    xf->baseClass = LoadBaseClassMacro(hset, buf, nullptr);
    if (NextToken(src, tok) < SUCCESS) return nullptr;
  } else {
    xf->baseClass = GetBaseClass(hset, src, tok);
  }
  if (xf->baseClass == nullptr) return nullptr;
  if (tok->sym == PARENTXFORM) {
    if (NextToken(src, tok) < SUCCESS) return nullptr;
    if (IsRef(tok, 'a')) {
      if (!ReadString(src, buf)) {
        RaiseError(7013, "GetAdaptXForm: cannot read parent macro name");
        return nullptr;
      }
      xf->parentXForm = LoadAdaptXFormMacro(hset, buf, nullptr);
      if (NextToken(src, tok) < SUCCESS) return nullptr;
    } else {
      // A parent written in place is read by the same function, so a chain of parents is followed
      // by recursion until one has no <PARENTXFORM>.
      xf->parentXForm = GetAdaptXForm(hset, src, tok);
    }
  }
  if (!Expect(src, tok, XFORMSET, "<XFORMSET> symbol expected")) return nullptr;
  if (NextToken(src, tok) < SUCCESS) return nullptr;
  if ((xf->xformSet = GetXFormSet(hset, src, tok)) == nullptr) return nullptr;
  if (!Expect(src, tok, XFORMWGTSET, "<XFORMWGTSET> symbol expected")) return nullptr;
  // There is one assignment per base class, in class order. The value names the transform of the
  // set to use for that class, and AttachSemiTiedFloors treats values outside 1..numXForms as
  // none.
  int nc = xf->baseClass->numClasses;
  xf->classXForm = NewIntVec(hset->heap, nc);
  if (NextToken(src, tok) < SUCCESS) return nullptr;
  for (int i = 1; i <= nc; ++i) {
    if (!Expect(src, tok, CLASSXFORM, "<CLASSXFORM> symbol expected")) return nullptr;
    int c;
    if (!ReadInt1(src, &c, tok->binary)) return HMFail(src, "Weight class expected");
    if (c != i) return HMFail(src, "Inconsistency in transform weight definition");
    if (!ReadInt1(src, &xf->classXForm[i], tok->binary)) return HMFail(src, "XForm class expected");
    if (NextToken(src, tok) < SUCCESS) return nullptr;
  }
  return xf;
}

// Reads the structure of one macro of a transform file by its letter.
void* GetXFormStructure(HMMSet* hset, InputSource* src, DefinitionToken* tok, char type) {
  // Letters without a reader here give null, which callers report as a failure to get the macro's
  // data.
  switch (type) {
    case 'a': return GetAdaptXForm(hset, src, tok);
    case 'b': return GetBaseClass(hset, src, tok);
    case 'f': return GetLinXForm(hset, src, tok);
    case 'g': return GetXFormSet(hset, src, tok);
    case 'j': return GetInputXForm(hset, src, tok);
    case 'r': return GetRegTree(hset, src, tok);
    case 'x': return GetTransform(hset, src, tok);
    case 'y': return GetSharedVector(hset, src, tok, kBiasSyntax);
    default: return nullptr;
  }
}

// Only ~a and ~j records carry a name field; for other letters this does nothing. SaveOneXForm
// needs the name for its header.
void NameXForm(HMMSet* hset, char type, void* structure, const char* name) {
  if (type == 'a') static_cast<AdaptXForm*>(structure)->xformName = CopyName(hset, name);
  if (type == 'j') static_cast<InputXForm*>(structure)->xformName = CopyName(hset, name);
}

ReturnStatus GetXFormMacros(HMMSet* hset, InputSource* src, DefinitionToken* tok, const char* fname) {
  char buf[MAXSTRLEN];
  // Stores the macros at the start of a transform file and stops, with success, at the first token
  // that is no macro. That token may begin an unnamed body, which LoadXFormMacro then reads.
  while (tok->sym == MACRO) {
    char type = tok->macroType;
    if (!ReadString(src, buf) || GetToken(src, tok) < SUCCESS) {
      ReportRecoverableError(999, "GetXFormMacros: Macro name expected in macro file %s", fname);
      return FAIL;
    }
    LabId id = LookupLabId(buf, true);
    if (strchr("abfgjrxy", type) == nullptr) {
      ReportRecoverableError(7037, "GetXFormMacros: bad macro type in xform file %s", fname);
      return FAIL;
    }
    void* structure = GetXFormStructure(hset, src, tok, type);
    if (structure == nullptr) {
      ReportRecoverableError(7035, "GetXFormMacros: Get macro data failed in %s", fname);
      return FAIL;
    }
    NameXForm(hset, type, structure, buf);
    // Index -2 marks macros that came from a transform file. It matches neither the numbered macro
    // files nor the -1 that SaveAllXForm collects by, so they are not written again by index.
    NewMacro(hset, -2, type, id, structure);
    if (settings.trace & T_MAC) printf("HModel: storing macro ~%c %s -> %p\n", type, buf, structure);
  }
  return SUCCESS;
}

// Opens a transform file for the loaders; none when it cannot be found.
bool InitXFormScanner(const char* macroName, const char* fname, InputSource* src, DefinitionToken* tok) {
  // The file is opened once as a probe, so a missing file leads to the message about the macro
  // name. It is then closed and opened again as a source. On success the source is open, tok holds
  // the first token, and the caller has to release the source.
  if (fname != nullptr && fname[0] != '\0') {
    Boolean isPipe = FALSE;
    FILE* f = FOpen(fname, HNOFILTER, &isPipe);
    if (f != nullptr) {
      FClose(f, isPipe);
      if (settings.trace & T_TOP) printf("Loading macro file %s\n", fname);
      if (InitSource(fname, src, HMMDEFFILTER) < SUCCESS) return false;
      StartToken(tok);
      SkipSourceWhiteSpace(src);
      if (GetToken(src, tok) < SUCCESS) {
        ReleaseSource(src);
        return false;
      }
      return true;
    }
    if (settings.trace & T_XFD) ReportRecoverableError(7010, "InitXFormScanner: Cannot open source file %s", fname);
  }
  // No transform directory is ever set up, so a name alone cannot be found.
  RaiseError(7035, "Failed to find macroname %s", macroName);
  return false;
}

// The shared pattern of the transform macro loaders.
void* LoadXFormMacro(HMMSet* hset, char type, const char* macroName, const char* fname, const char* what) {
  // A macro already in the set is returned without opening a file. For that reason callers may
  // pass a null file name when they expect the macro to be there.
  LabId id = LookupLabId(macroName, false);
  if (Macro* m = LookupMacro(hset, type, id)) return m->structure;
  InputSource src;
  DefinitionToken tok;
  if (!InitXFormScanner(macroName, fname, &src, &tok)) return nullptr;
  // Records read from this file copy currentFileName as their origin. The old value is saved and
  // restored because loads can be nested, one transform needing another.
  const char* saved = currentFileName;
  currentFileName = fname;
  if (GetXFormMacros(hset, &src, &tok, fname) < SUCCESS) RaiseError(999, "Error in XForm macro file %s", fname);
  id = LookupLabId(macroName, true);
  void* structure = nullptr;
  // The wanted macro may be among those just stored. If not, the rest of the file is read as a
  // body without a header and filed under the requested name, so a file holding nothing but a body
  // can be loaded by any name.
  if (Macro* m = LookupMacro(hset, type, id)) {
    structure = m->structure;
  } else {
    structure = GetXFormStructure(hset, &src, &tok, type);
    if (structure != nullptr) {
      if (type == 'a' && static_cast<AdaptXForm*>(structure)->xformName == nullptr) NameXForm(hset, type, structure, macroName);
      if (type == 'j' && static_cast<InputXForm*>(structure)->xformName == nullptr) NameXForm(hset, type, structure, macroName);
      NewMacro(hset, -2, type, id, structure);
    }
  }
  currentFileName = saved;
  ReleaseSource(&src);
  if (structure != nullptr && (settings.trace & T_XFM)) printf("  Using %s macro \"%s\" from file %s\n", what, macroName, fname);
  return structure;
}

}  // namespace

// Lets another module supply the item list syntax without this one depending on it. It must be
// called before a base class is read.
void SetItemListParser(ItemListParser parser) { itemListParser = parser; }

AdaptXForm* LoadAdaptXFormMacro(HMMSet* hset, const char* macroName, const char* fname) {
  return static_cast<AdaptXForm*>(LoadXFormMacro(hset, 'a', macroName, fname, "xform"));
}
BaseClass* LoadBaseClassMacro(HMMSet* hset, const char* macroName, const char* fname) {
  return static_cast<BaseClass*>(LoadXFormMacro(hset, 'b', macroName, fname, "baseclass"));
}
RegTree* LoadRegTreeMacro(HMMSet* hset, const char* macroName, const char* fname) {
  return static_cast<RegTree*>(LoadXFormMacro(hset, 'r', macroName, fname, "regtree"));
}

InputXForm* LoadInputXForm(HMMSet* hset, const char* macroName, const char* fname) {
  // With a set the transform becomes one of its macros and is found again on later calls. Without
  // one, the file is read anew on each call and the result is placed in xformStore.
  if (hset != nullptr) return static_cast<InputXForm*>(LoadXFormMacro(hset, 'j', macroName, fname, "input xform"));
  InputSource src;
  DefinitionToken tok;
  if (!InitXFormScanner(macroName, fname, &src, &tok)) return nullptr;
  const char* saved = currentFileName;
  currentFileName = fname;
  InputXForm* xf = nullptr;
  char buf[MAXSTRLEN];
  bool ok = true;
  // The file may start with a ~j header or go straight to the body. A header must carry the
  // requested name, since there is no macro table in which to look for another one.
  if (tok.sym == MACRO) {
    if (tok.macroType != 'j') {
      ReportRecoverableError(999, "LoadInputXForm: Only Input Transform can be specified with no model set %s", fname);
      ok = false;
    } else if (!ReadString(&src, buf)) {
      ReportRecoverableError(999, "LoadInputXForm: Input XForm macro name expected in macro file %s", fname);
      ok = false;
    } else if (strcmp(buf, macroName) != 0) {
      ReportRecoverableError(999, "LoadInputXForm: Inconsistent macro names  %s and %s in file %s", macroName, buf, fname);
      ok = false;
    } else if (GetToken(&src, &tok) < SUCCESS) {
      ok = false;
    }
  }
  if (ok && (xf = GetInputXForm(nullptr, &src, &tok)) != nullptr) xf->xformName = CopyString(&xformStore, macroName);
  currentFileName = saved;
  ReleaseSource(&src);
  if (xf != nullptr && (settings.trace & T_XFM)) printf("  Using input xform macro \"%s\" from file %s\n", macroName, fname);
  return xf;
}

TransformKind XFormKindFromName(const char* name) {
  // The position in the list becomes the enum value by a cast, so the order has to follow
  // TransformKind, here and in the matching list of XFormKindName.
  static const char* kNames[] = {"MLLRMEAN", "MLLRCOV", "MLLRVAR", "CMLLR", "SEMIT"};
  for (int i = 0; i < 5; ++i)
    if (strcmp(name, kNames[i]) == 0) return static_cast<TransformKind>(i);
  RaiseError(999, "Unknown XForm Class kind");
  return MLLRMEAN;
}

char* XFormKindName(TransformKind kind, char* buf) {
  static const char* kNames[] = {"MLLRMEAN", "MLLRCOV", "MLLRVAR", "CMLLR", "SEMIT"};
  // The longest names have 8 characters, so buf needs at least 9. A kind outside 0..4 gives an
  // empty string.
  strcpy(buf, kind >= 0 && kind <= 4 ? kNames[kind] : "");
  return buf;
}

AdaptKind AdaptKindFromName(const char* name) {
  if (strcmp(name, "TREE") == 0) return TREE;
  if (strcmp(name, "BASE") == 0) return BASE;
  RaiseError(999, "Unknown Adapt kind");
  return TREE;
}

BaseClassKind BaseClassKindFromName(const char* name) {
  if (strcmp(name, "MIXBASE") == 0) return MIXBASE;
  if (strcmp(name, "MEANBASE") == 0) return MEANBASE;
  if (strcmp(name, "COVBASE") == 0) return COVBASE;
  RaiseError(999, "Unknown BaseClass kind");
  return MIXBASE;
}

// ===========================================================================
// Loading MMFs

namespace {

// Reads the structure of a macro of an MMF by its letter.
void* GetMacroStructure(HMMSet* hset, InputSource* src, DefinitionToken* tok, char type) {
  // Covers the macro letters of model sets and passes the rest to the transform reader. ~o, ~h and
  // ~l do not arrive here, as LoadMacroFile deals with them first.
  switch (type) {
    case 'c': case 'i': return GetCovar(hset, src, tok);
    case 'd': return GetSharedVector(hset, src, tok, kDurSyntax);
    case 'm': return GetMixPDF(hset, src, tok);
    case 's': return GetStateInfo(hset, src, tok);
    case 't': return GetTransMat(hset, src, tok);
    case 'u': return GetSharedVector(hset, src, tok, kMeanSyntax);
    case 'v': return GetSharedVector(hset, src, tok, kVarSyntax);
    case 'w': return GetSharedVector(hset, src, tok, kSWeightsSyntax);
    default: return GetXFormStructure(hset, src, tok, type);
  }
}

// Reads one MMF; FAIL after the first error.
ReturnStatus LoadMacroFile(HMMSet* hset, MMFEntry* mmf, InputSource* src, short fidx) {
  // Works through the macros of one file in order. numStates set by a ~o applies to models after
  // it in this file, and starts from 0 again in the next file.
  DefinitionToken tok;
  StartToken(&tok);
  int numStates = 0;
  char buf[MAXSTRLEN];
  if (GetToken(src, &tok) < SUCCESS) return HMFailS(src, "LoadAllMacros: GetToken failed");
  while (tok.sym == MACRO) {
    char type = tok.macroType;
    // ~o has no name, so it is handled before the name is read. GetOptions has already fetched the
    // next token, hence the jump back to the loop condition.
    if (type == 'o') {
      if (GetOptions(hset, src, &tok, &numStates) < SUCCESS) return HMFailS(src, "LoadAllMacros: GetOptions Failed");
      continue;
    }
    if (!ReadString(src, buf)) return HMFailS(src, "LoadAllMacros: Macro name expected");
    LabId id = LookupLabId(buf, true);
    if (type == 'h') {
      Macro* m = LookupMacro(hset, 'h', id);
      if (m != nullptr) {
        if (settings.trace & T_MAC) printf("HModel: getting HMM Def from macro %s\n", buf);
        if (GetToken(src, &tok) < SUCCESS) return HMFailS(src, "LoadAllMacros: GetToken failed");
        if (GetHMMDef(hset, src, &tok, static_cast<HMMDef*>(m->structure), numStates) < SUCCESS) return HMFailS(src, "LoadAllMacros: GetHMMDef failed");
        // Records which file the model came from, so SaveHMMSet writes it back to the file of the
        // same number.
        m->fileIndex = fidx;
      } else {
        if (!settings.allowOthers) {
          ReportRecoverableError(7030, "LoadAllMacros: phys HMM %s unexpected in %s", buf, mmf->fileName);
          return FAIL;
        }
        if (settings.trace & T_MAC) printf("HModel: skipping HMM Def from macro %s\n", buf);
        // Read for syntax only, into scratch records on the global stack.
        HMMSet scratch = *hset;
        // The copied set lets options inside the skipped model change without touching the real
        // set, and sends new memory to the global stack. The one-byte mark below allows it to be
        // released in one go once the model has been parsed.
        scratch.heap = &globalStack;
        void* mark = New(&globalStack, 1);
        HMMDef dummy;
        memset(static_cast<void*>(&dummy), 0, sizeof(HMMDef));
        dummy.owner = hset;
        ReturnStatus r = GetToken(src, &tok);
        if (r == SUCCESS) r = GetHMMDef(&scratch, src, &tok, &dummy, numStates);
        Dispose(&globalStack, mark);
        if (r < SUCCESS) return HMFailS(src, "LoadAllMacros: GetHMMDef failed");
      }
      continue;
    }
    // The sizes of states and vectors depend on the layout, so other macros must come after the
    // options. Input transforms are exempt because the options themselves may refer to them, and
    // SaveHMMSet writes them ahead of ~o.
    if (type != 'j' && !hset->optionsFrozen) {
      ReportRecoverableError(7032, "CheckOptions: options not set in HMM Set");
      HMError(src, "LoadAllMacros: CheckOptions failed");
      return FAIL;
    }
    if (type == 'l') {
      ReportRecoverableError(7037, "LoadAllMacros: bad macro type in MMF %s", mmf->fileName);
      return FAIL;
    }
    if (GetToken(src, &tok) < SUCCESS) return HMFailS(src, "LoadAllMacros: GetToken failed");
    void* structure = GetMacroStructure(hset, src, &tok, type);
    if (structure == nullptr) {
      ReportRecoverableError(7035, "LoadAllMacros: Get macro data failed in MMF %s", mmf->fileName);
      return FAIL;
    }
    NameXForm(hset, type, structure, buf);
    NewMacro(hset, fidx, type, id, structure);
    if (settings.trace & T_MAC) printf("HModel: storing macro ~%c %s -> %p\n", type, buf, structure);
  }
  // The loop ends at the first token that is no macro. Unless that is the end of the file,
  // something stands outside a macro and the file is rejected.
  if (tok.sym != EOFSYM) return HMFailS(src, "LoadAllMacros: Macro sym expected");
  return SUCCESS;
}

}  // namespace

// Reads the registered files not loaded before. An error in one does not stop the others, so one
// run reports problems in several files, and the combined result is still FAIL.
ReturnStatus LoadAllMacros(HMMSet* hset) {
  ReturnStatus result = SUCCESS;
  short fidx = 0;
  for (MMFEntry* mmf = hset->mmfList; mmf != nullptr; mmf = mmf->next) {
    if (mmf->loaded) continue;
    // Counts the files read in this call, starting at 1, and becomes the file index of their
    // macros. On a first load it equals the file's place in the list.
    ++fidx;
    if (settings.trace & T_MAC) printf("HModel: getting Macros from %s\n", mmf->fileName);
    InputSource src;
    if (InitSource(mmf->fileName, &src, HMMDEFFILTER) < SUCCESS) {
      ReportRecoverableError(7010, "LoadAllMacros: Can't open file");
      mmf->loaded = true;
      result = FAIL;
      continue;
    }
    const char* saved = currentFileName;
    currentFileName = mmf->fileName;
    if (LoadMacroFile(hset, mmf, &src, fidx) < SUCCESS) result = FAIL;
    currentFileName = saved;
    ReleaseSource(&src);
    mmf->loaded = true;
  }
  return result;
}

// ===========================================================================
// Set check

namespace {

// Checks one component against the stream width and fills in a missing gConst, so it changes the
// data and is more than a test. The remaining numbers are there for the messages; the codebook
// check passes state 0, as a codebook belongs to no state.
ReturnStatus CheckMix(const char* name, MixPDF* mp, int j, int s, int m, int width) {
  if (settings.trace & T_CHK) {
    printf("HModel:       checking mix %d\n", m);
    fflush(stdout);
  }
  if (mp->mean == nullptr) {
    ReportRecoverableError(7030, "CheckMix: %s: pdf for s=%d,j=%d,m=%d has NULL mean", name, s, j, m);
    return FAIL;
  }
  if (VectorLength(mp->mean) != width) {
    ReportRecoverableError(7030, "CheckMix: %s: mean for s=%d,j=%d,m=%d has bad vecSize", name, s, j, m);
    return FAIL;
  }
  // The pointer is tested through cov.var whatever the kind, which relies on the covariance
  // members sharing their storage.
  if (mp->cov.var == nullptr) {
    ReportRecoverableError(7030, "CheckMix: %s: pdf for s=%d,j=%d,m=%d has NULL covariance", name, s, j, m);
    return FAIL;
  }
  switch (mp->ckind) {
    case DIAGC:
      if (VectorLength(mp->cov.var) != width) {
        ReportRecoverableError(7030, "CheckMix: %s: var for s=%d,j=%d,m=%d has bad vecSize", name, s, j, m);
        return FAIL;
      }
      break;
    case FULLC:
    case LLTC:
      if (TriangularMatrixDimension(mp->cov.inv) != width) {
        ReportRecoverableError(7030, "CheckMix: %s: inv for s=%d,j=%d,m=%d has bad dimens", name, s, j, m);
        return FAIL;
      }
      break;
    case XFORMC:
      // Only the columns must match the stream width. The number of rows is free, and
      // XFormCovLogProb takes it from the matrix.
      if (MatrixColumns(mp->cov.xform) != width) {
        ReportRecoverableError(7030, "CheckMix: %s: xform for s=%d,j=%d,m=%d has bad dimens", name, s, j, m);
        return FAIL;
      }
      break;
    default:
      break;
  }
  // The constant was not in the file. For a full covariance the stored matrix is the inverse, and
  // as the log determinant of a matrix is minus that of its inverse, the value from CovDet is
  // subtracted. For transform covariances it cannot be worked out here and is only reported.
  if (mp->gConst == static_cast<float>(LZERO)) {
    switch (mp->ckind) {
      case DIAGC: DiagGConst(mp); break;
      case FULLC: mp->gConst = static_cast<float>(width * LOG2PI - CovDet(mp->cov.inv)); break;
      case XFORMC: ReportRecoverableError(7030, "CheckMix: No GConst set for xformc covariance matrix"); break;
      case LLTC: mp->gConst = 0.0f; break;
      default: break;
    }
  }
  // The mark saves checking a shared component again for each user. CheckModelSet removes the
  // marks at the end.
  MarkCount(&mp->useCount);
  return SUCCESS;
}

ReturnStatus CheckStream(HMMSet* hset, const char* name, StreamEntry* se, int s, int j) {
  if (settings.trace & T_CHK) {
    printf("HModel:    checking stream %d, se=%p\n", s, static_cast<void*>(se));
    fflush(stdout);
  }
  if (se->cpdf == nullptr && se->tpdf == nullptr && se->dpdf == nullptr) {
    ReportRecoverableError(7030, "CheckState: %s: Stream %d missing in state %d", name, s, j);
    return FAIL;
  }
  // Sums the linear weights in the form the set's kind stores them. A stream with no mixtures
  // keeps a sum of 0 and fails the check at the end.
  double sum = 0.0;
  int M = se->nMix;
  if (M > 0) {
    switch (hset->hsKind) {
      case PLAINHS:
      case SHAREDHS:
        if (se->cpdf == nullptr) break;
        for (int m = 1; m <= M; ++m) {
          float w = LinearMixWeight(hset, se->cpdf[m].weight);
          // Entries at or below MINMIX are not checked, so the empty components made for missing
          // numbers pass. Their weights still go into the sum.
          if (w > MINMIX) {
            MixPDF* mp = se->cpdf[m].pdf;
            if (mp == nullptr) {
              ReportRecoverableError(7030, "CheckStream: %s: MixDef %d missing for s=%d, j=%d", name, m, s, j);
              return FAIL;
            }
            if (!IsMarked(mp->useCount) && CheckMix(name, mp, j, s, m, hset->swidth[s]) < SUCCESS) return FAIL;
          }
          sum += w;
        }
        break;
      case TIEDHS:
        if (se->tpdf != nullptr)
          for (int m = 1; m <= M; ++m) sum += se->tpdf[m];
        break;
      case DISCRETEHS:
        // Discrete tables hold scaled logarithms, so each value is divided by DLOGSCALE and
        // exponentiated before it is added. A table value of 0 stands for probability 1.
        if (se->dpdf != nullptr)
          for (int m = 1; m <= M; ++m) sum += exp(se->dpdf[m] / DLOGSCALE);
        break;
    }
  }
  if (sum < 0.99 || sum > 1.01) {
    ReportRecoverableError(7031, "CheckStream: %s: Mix weights sum %e for s=%d, j=%d", name, sum, s, j);
    return FAIL;
  }
  return SUCCESS;
}

ReturnStatus CheckAllModels(HMMSet* hset) {
  int S = hset->swidth[0];
  ReturnStatus result = SUCCESS;
  ForEachMacro(hset, [&](Macro* mac) {
    // The walk cannot be broken off, so once an error is found the remaining visits return at
    // once. The first problem is thus the one reported.
    if (result < SUCCESS || mac->type != 'h') return;
    auto* hmm = static_cast<HMMDef*>(mac->structure);
    const char* name = mac->id->text;
    if (settings.trace & T_CHK) {
      printf("HModel: checking HMM %s\n", name);
      fflush(stdout);
    }
    // With fewer than three states there is nothing between entry and exit, so there are no
    // distributions to check.
    if (hmm->numStates < 3) return;
    for (int j = 2; j < hmm->numStates && result == SUCCESS; ++j) {
      StateInfo* si = hmm->states[j];
      if (si == nullptr) {
        ReportRecoverableError(7030, "CheckHMM: %s: state %d has NULL info", name, j);
        result = FAIL;
        break;
      }
      if (settings.trace & T_CHK) {
        printf("HModel:  checking state %d, si=%p\n", j, static_cast<void*>(si));
        fflush(stdout);
      }
      // A marked state was already checked through another model that shares it.
      if (IsMarked(si->useCount)) continue;
      if (si->streams == nullptr) {
        ReportRecoverableError(7030, "CheckState: %s: state %d has no pdf", name, j);
        result = FAIL;
        break;
      }
      for (int s = 1; s <= S && result == SUCCESS; ++s)
        if (CheckStream(hset, name, &si->streams[s], s, j) < SUCCESS) result = FAIL;
      if (result < SUCCESS) break;
      if (S > 1 && si->streamWeights == nullptr) {
        ReportRecoverableError(7030, "CheckState: %s: Stream weights missing in state %d", name, j);
        result = FAIL;
        break;
      }
      // Set only after the state has passed, so a mark means checked and found good.
      MarkCount(&si->useCount);
    }
  });
  return result;
}

}  // namespace

// Checks the models, then the codebooks of a tied set or the stream widths of a discrete one.
// Besides its result it has a side effect that scoring needs: missing gConst values are computed.
// With CHKHMMDEFS off, LoadHMMSet skips this step.
ReturnStatus CheckModelSet(HMMSet* hset) {
  ReturnStatus result = CheckAllModels(hset);
  int S = hset->swidth[0];
  if (result == SUCCESS && hset->hsKind == TIEDHS) {
    if (settings.trace & T_CHK) {
      printf("HModel: checking tied mixture codebook\n");
      fflush(stdout);
    }
    for (int s = 1; s <= S && result == SUCCESS; ++s) {
      TMixRec& tr = hset->tiedMixRecords[s];
      if (tr.mixId == nullptr) {
        ReportRecoverableError(7030, "CheckTMRecs: no mix id set in stream %d", s);
        result = FAIL;
      } else if (tr.mixes == nullptr) {
        ReportRecoverableError(7030, "CheckTMRecs: no mixes array allocated in stream %d", s);
        result = FAIL;
      } else {
        for (int m = 1; m <= tr.nMix && result == SUCCESS; ++m)
          if (!IsMarked(tr.mixes[m]->useCount) && CheckMix("TMRec", tr.mixes[m], 0, s, m, hset->swidth[s]) < SUCCESS)
            result = FAIL;
      }
    }
  }
  // A discrete stream normally carries one number, the table index, so its width must be 1 unless
  // the parameter kind has the VQ qualifier.
  if (result == SUCCESS && hset->hsKind == DISCRETEHS)
    for (int s = 1; s <= S; ++s)
      if (hset->swidth[s] != 1 && !HasVQQualifier(hset->parmKind)) {
        ReportRecoverableError(7030, "CheckDiscrete: stream width not equal to 1 in discrete stream %d ", s);
        result = FAIL;
        break;
      }
  // Runs after failures too. Marked counts are negative, and the writer would take a shared
  // structure for an unshared one.
  ClearMarks(hset, 3);
  return result;
}

// ===========================================================================
// Numbering, counts and the load sequence

namespace {

// Gives states, components and transition matrices numbers from 1, with shared ones first. Three
// ~s macros and five unshared states get 1 to 3 and 4 to 8. The set's kind must be final by now,
// since it decides whether components are walked. A non-null table receives the named states.
void NumberSetComponentsImpl(HMMSet* hset, StateMacroTable table) {
  bool continuous = hset->hsKind == PLAINHS || hset->hsKind == SHAREDHS;
  ForEachState(hset, [](Macro*, HMMDef*, int, StateInfo* si) { si->stateIndex = -1; });
  if (continuous)
    ForEachComponent(hset, [](Macro*, HMMDef*, int, int, int, MixtureEntry* me) {
      if (me->pdf != nullptr) me->pdf->mixIndex = -1;
    });
  // Transition matrices: the shared hook carries the number while counting.
  int nTrans = 0;
  // The first model to reach a matrix puts the next number in its hook and marks it; models
  // sharing it read the same number back. The hook carries a plain integer in a pointer here, so
  // it must not be followed until it is cleared.
  ForEachMacro(hset, [&](Macro* m) {
    if (m->type != 'h') return;
    auto* hmm = static_cast<HMMDef*>(m->structure);
    if (hmm->transMat == nullptr) return;
    if (!IsSharedMarked(hmm->transMat)) {
      SetSharedHook(hmm->transMat, reinterpret_cast<void*>(static_cast<intptr_t>(++nTrans)));
      MarkShared(hmm->transMat);
    }
    hmm->transIndex = static_cast<int>(reinterpret_cast<intptr_t>(GetSharedHook(hmm->transMat)));
  });
  // A second walk removes the hooks and marks. This cannot be done in the first walk, because a
  // later model may still have to recognise the matrix.
  ForEachMacro(hset, [&](Macro* m) {
    if (m->type != 'h') return;
    auto* hmm = static_cast<HMMDef*>(m->structure);
    if (hmm->transMat == nullptr) return;
    SetSharedHook(hmm->transMat, nullptr);
    if (IsSharedMarked(hmm->transMat)) UnmarkShared(hmm->transMat);
  });
  // The macros are walked before the models, and that is what puts shared states and components at
  // the front of the numbering.
  int nss = 0, nsm = 0;
  ForEachMacro(hset, [&](Macro* m) {
    if (m->type == 's') {
      auto* si = static_cast<StateInfo*>(m->structure);
      if (si->stateIndex < 0) si->stateIndex = ++nss;
      // Every name of a state fills its slot, also a second name of a state
      // that an earlier macro already numbered.
      if (table != nullptr)
        for (int k = 0; k < STATEMACROCOUNT; ++k)
          if (strcmp(stateMacroNames[k], m->id->text) == 0) table[k] = si;
    } else if (m->type == 'm') {
      auto* mp = static_cast<MixPDF*>(m->structure);
      if (mp->mixIndex < 0) mp->mixIndex = ++nsm;
    }
  });
  int ns = nss;
  ForEachState(hset, [&](Macro*, HMMDef*, int, StateInfo* si) {
    if (si->stateIndex < 0) si->stateIndex = ++ns;
  });
  int nm = nsm;
  // Only components with a weight above MINMIX get a number, and only they count in mixtureCount.
  // The others keep -1, and base class lists leave them out for that reason.
  if (continuous)
    ForEachComponent(hset, [&](Macro*, HMMDef*, int, int, int, MixtureEntry* me) {
      if (me->pdf != nullptr && me->pdf->mixIndex < 0 && LinearMixWeight(hset, me->weight) > MINMIX)
        me->pdf->mixIndex = ++nm;
    });
  hset->stateCount = ns;
  hset->sharedStateCount = nss;
  hset->mixtureCount = nm;
  hset->sharedMixtureCount = nsm;
  hset->transMatCount = nTrans;
  componentsNumbered = true;
}

void CountCovKinds(HMMSet* hset) {
  // Counts distinct components by covariance kind. The set of pointers keeps a shared component
  // from being counted once per use. Discrete sets have no covariances, so their counts stay 0.
  for (int& c : hset->covKindUsage) c = 0;
  if (hset->hsKind == DISCRETEHS) return;
  std::unordered_set<MixPDF*> seen;
  auto count = [&](MixPDF* mp) {
    if (mp != nullptr && seen.insert(mp).second && mp->ckind >= 0 && mp->ckind < 6) ++hset->covKindUsage[mp->ckind];
  };
  if (hset->hsKind == TIEDHS) {
    for (int s = 1; s <= hset->swidth[0]; ++s) {
      TMixRec& tr = hset->tiedMixRecords[s];
      if (tr.mixes != nullptr)
        for (int m = 1; m <= tr.nMix; ++m) count(tr.mixes[m]);
    }
  } else {
    ForEachComponent(hset, [&](Macro*, HMMDef*, int, int, int, MixtureEntry* me) { count(me->pdf); });
  }
  // If the options named no covariance kind but the components agree on one, the set adopts it.
  // With two kinds in use it stays NULLC, and PutOptions then writes no kind.
  if (hset->covKind == NULLC) {
    int used = 0, kind = NULLC;
    for (int k = 0; k < 6; ++k)
      if (hset->covKindUsage[k] > 0) ++used, kind = k;
    if (used == 1) hset->covKind = static_cast<CovKind>(kind);
  }
}

// Follows each base class to its assigned transform and points the class's components at that
// transform's variance floor. The vector is shared and not copied, so it must live as long as the
// components. Classes without a transform or floor are skipped.
void AttachSemiTiedFloors(HMMSet* hset, AdaptXForm* xf) {
  BaseClass* bc = xf->baseClass;
  if (bc == nullptr || xf->xformSet == nullptr || xf->classXForm == nullptr) return;
  for (int i = 1; i <= bc->numClasses; ++i) {
    int x = xf->classXForm[i];
    if (x < 1 || x > xf->xformSet->numXForms) continue;
    LinXForm* lx = xf->xformSet->xforms[x];
    if (lx == nullptr || lx->varFloor == nullptr) continue;
    for (ItemLink* p = bc->classes[i]; p != nullptr; p = p->next)
      if (p->item->pdf != nullptr) p->item->pdf->vFloor = lx->varFloor;
  }
  (void)hset;
}

// Reads the definition file of a model that no MMF defined.
ReturnStatus LoadModelFile(HMMSet* hset, Macro* m, const char* hmmDir, const char* hmmExt) {
  const char* dir = hmmDir ? hmmDir : "";
  printf("before concat %s\n", dir);
  // Builds the path from directory, model name and extension. Directory "hmms", model "a" and
  // extension "def" give "hmms/a.def". An empty directory gives "a.def", and a null extension
  // leaves out the period.
  std::string path = dir;
  if (!path.empty() && path.back() != '/') path += "/";
  path += m->id->text;
  if (hmmExt != nullptr) {
    path += ".";
    path += hmmExt;
  }
  printf("after concat %s %s %s %s\n", dir, m->id->text, hmmExt ? hmmExt : "", path.c_str());
  InputSource src;
  if (InitSource(path.c_str(), &src, HMMDEFFILTER) < SUCCESS) {
    ReportRecoverableError(7010, "LoadHMMSet: Can't find file");
    return FAIL;
  }
  if (settings.trace & T_MAC) printf("HModel: getting HMM Def from %s\n", path.c_str());
  const char* saved = currentFileName;
  currentFileName = path.c_str();
  DefinitionToken tok;
  StartToken(&tok);
  int numStates = 0;
  // The first error text is kept here instead of returning, so that the file name is restored and
  // the source released at a single place below.
  const char* err = nullptr;
  if (GetToken(&src, &tok) < SUCCESS) err = "LoadHMMSet: GetToken failed";
  char buf[MAXSTRLEN];
  while (err == nullptr && tok.sym == MACRO) {
    // The header must name the model that was looked for. Without this check, a misplaced file
    // would define a model under the wrong name.
    if (tok.macroType == 'h') {
      if (!ReadString(&src, buf))
        err = "LoadHMMSet: Macro name failed";
      else if (strcmp(buf, m->id->text) != 0)
        err = "LoadHMMSet: Inconsistent HMM macro name";
    } else if (tok.macroType == 'o') {
      if (GetOptions(hset, &src, &tok, &numStates) < SUCCESS) err = "LoadHMMSet: GetOptions failed";
      // GetOptions has already read the next token, so the GetToken at the end of the loop must be
      // skipped.
      continue;
    } else {
      err = "LoadHMMSet: Unexpected macro in HMM def file";
    }
    if (err == nullptr && GetToken(&src, &tok) < SUCCESS) err = "LoadAllMacros: GetToken failed";
  }
  ReturnStatus r = SUCCESS;
  if (err != nullptr) {
    HMError(&src, err);
    r = FAIL;
  } else if (GetHMMDef(hset, &src, &tok, static_cast<HMMDef*>(m->structure), numStates) < SUCCESS) {
    ReportRecoverableError(7032, "LoadHMMSet: GetHMMDef failed");
    r = FAIL;
  }
  currentFileName = saved;
  ReleaseSource(&src);
  return r;
}

// A failed load leaves the set empty and the caller's table without
// pointers into it.
ReturnStatus FailLoad(HMMSet* hset, StateMacroTable table) {
  // The table holds pointers to states in the set's heap, so when that memory is released its
  // slots have to be cleared as well.
  ResetHMMSetTables(hset);
  if (table != nullptr)
    for (int k = 0; k < STATEMACROCOUNT; ++k) table[k] = nullptr;
  return FAIL;
}

}  // namespace

// Brings a set named by MakeHMMSet to a usable state: read the macro files, read models still
// undefined, settle the kind, check, number, and attach the semi-tied transform. The steps build
// on each other, so their order matters. On failure after the start the set is emptied and must be
// built again from the list.
ReturnStatus LoadHMMSet(HMMSet* hset, const char* hmmDir, const char* hmmExt, StateMacroTable table) {
  // The table is the caller's memory and may hold anything: every slot is
  // cleared first so that no slot is ever read uninitialised.
  if (table != nullptr)
    for (int k = 0; k < STATEMACROCOUNT; ++k) table[k] = nullptr;
  hset->hsKind = PLAINHS;
  if (LoadAllMacros(hset) < SUCCESS) {
    ReportRecoverableError(7050, "LoadHMMSet: Macro name expected");
    return FailLoad(hset, table);
  }
  // The undefined models are collected first and read afterwards, so the macro table is not being
  // walked while files are read into the set.
  std::vector<Macro*> undefined;
  ForEachMacro(hset, [&](Macro* m) {
    if (m->type == 'h' && static_cast<HMMDef*>(m->structure)->numStates == 0) undefined.push_back(m);
  });
  for (Macro* m : undefined)
    if (LoadModelFile(hset, m, hmmDir, hmmExt) < SUCCESS) return FailLoad(hset, table);
  // Discrete and tied kinds follow from how the data is stored, so the configuration cannot
  // replace them. Otherwise the configured kind is imposed.
  if (settings.hsKindConfigured) {
    if (hset->hsKind == DISCRETEHS && settings.cfkind != DISCRETEHS) {
      ReportRecoverableError(7032, "LoadHMMSet: cannot change DISCRETE HMM Kind");
      return FailLoad(hset, table);
    }
    if (hset->hsKind == TIEDHS && settings.cfkind != TIEDHS) {
      ReportRecoverableError(7032, "LoadHMMSet: cannot change TIED HMM Kind");
      return FailLoad(hset, table);
    }
    hset->hsKind = settings.cfkind;
  } else if (hset->hsKind == PLAINHS) {
    // A plain set that contains ~m or ~s macros shares components or states, so it is raised to
    // SHAREDHS.
    char types[MAXMACROTYPES];
    CollectMacroTypes(hset, types);
    if (strchr(types, 'm') != nullptr || strchr(types, 's') != nullptr) hset->hsKind = SHAREDHS;
  }
  // Checked before numbering, and with the final kind, because CheckStream chooses the weights to
  // sum by kind.
  if (settings.checking && CheckModelSet(hset) < SUCCESS) {
    FailLoad(hset, table);
    ReportRecoverableError(7031, "LoadHMMSet: Invalid HMM data");
    return FAIL;
  }
  NumberSetComponentsImpl(hset, table);
  CountCovKinds(hset);
  SetParmHMMSet(hset);
  if (table != nullptr) {
    // Every slot must hold its state: the recogniser reads all of them on
    // every frame of an alignment.
    for (int k = 0; k < STATEMACROCOUNT; ++k)
      if (table[k] == nullptr) {
        ReportRecoverableError(7035, "LoadHMMSet: state macro %s not defined", stateMacroNames[k]);
        FailLoad(hset, table);
        return FAIL;
      }
  }
  // Done last because the transform's base classes refer to numbered components. No file name is
  // given, so the macro must already be in the set.
  if (hset->semiTiedMacroName != nullptr) {
    hset->semiTiedXForm = LoadAdaptXFormMacro(hset, hset->semiTiedMacroName, nullptr);
    if (hset->semiTiedXForm != nullptr) AttachSemiTiedFloors(hset, hset->semiTiedXForm);
  }
  return SUCCESS;
}

int LargestStateCount(HMMSet* hset) {
  // The count includes the entry and exit states, so a model with three emitting states counts as
  // 5. An empty set gives 0.
  int n = 0;
  ForEachMacro(hset, [&](Macro* m) {
    if (m->type == 'h') n = std::max(n, static_cast<int>(static_cast<HMMDef*>(m->structure)->numStates));
  });
  return n;
}

namespace {
// Stream 0 stands for the maximum over the streams. The absolute value is taken because a mark on
// nMix makes it negative. A model without an owner is treated as having one stream.
int LargestMixtureCountOfModelInStream(HMMDef* hmm, int s0) {
  int n = 0;
  if (hmm->numStates < 3) return 0;
  int S = hmm->owner != nullptr ? hmm->owner->swidth[0] : 1;
  for (int i = 2; i < hmm->numStates; ++i) {
    StateInfo* si = hmm->states[i];
    if (si == nullptr || si->streams == nullptr) continue;
    for (int s = 1; s <= S; ++s)
      if (s0 == 0 || s == s0) n = std::max(n, std::abs(si->streams[s].nMix));
  }
  return n;
}

int LargestMixtureCountImpl(HMMSet* hset, int s0) {
  // The answer is found differently by kind: the maximum over the models, the codebook sizes for a
  // tied set, or, for a discrete set, the first model met, which stands for the rest.
  switch (hset->hsKind) {
    case PLAINHS:
    case SHAREDHS: {
      int n = 0;
      ForEachMacro(hset, [&](Macro* m) {
        if (m->type == 'h') n = std::max(n, LargestMixtureCountOfModelInStream(static_cast<HMMDef*>(m->structure), s0));
      });
      return n;
    }
    case TIEDHS: {
      int n = 0;
      for (int s = 1; s <= hset->swidth[0]; ++s)
        if (s0 == 0 || s == s0) n = std::max(n, static_cast<int>(hset->tiedMixRecords[s].nMix));
      return n;
    }
    case DISCRETEHS: {
      Macro* first = nullptr;
      ForEachMacro(hset, [&](Macro* m) {
        if (first == nullptr && m->type == 'h') first = m;
      });
      return first ? LargestMixtureCountOfModelInStream(static_cast<HMMDef*>(first->structure), s0) : 0;
    }
  }
  return 0;
}
}  // namespace

int LargestMixtureCountOfModel(HMMDef* hmm) { return LargestMixtureCountOfModelInStream(hmm, 0); }
int LargestMixtureCount(HMMSet* hset) { return LargestMixtureCountImpl(hset, 0); }
int LargestMixtureCountInStream(HMMSet* hset, int s) { return LargestMixtureCountImpl(hset, s); }

// ===========================================================================
// Output probabilities

void DiagGConst(MixPDF* mp) {
  // Computes n * ln(2 pi) plus the sum of the log variances, the part of the Gaussian that does
  // not depend on the input. For two dimensions of variance 1 this is about 3.676, and DiagLogProb
  // at the mean then gives half of it negated, about -1.838.
  int n = VectorLength(mp->cov.var);
  float z = static_cast<float>(n * LOG2PI);
  for (int i = 1; i <= n; ++i) {
    float v = mp->cov.var[i];
    z += v <= MINLARG ? static_cast<float>(LZERO) : logf(v);
  }
  mp->gConst = z;
}

void InvDiagGConst(MixPDF* mp) {
  int n = VectorLength(mp->cov.var);
  float z = static_cast<float>(n * LOG2PI);
  for (int i = 1; i <= n; ++i) {
    float u = mp->cov.var[i];
    // The values here are inverse variances, so their logs are subtracted. A value that is zero or
    // negative has no logarithm; the large constant makes the component score very low instead.
    z += u <= 0.0f ? 1.0e10f : -logf(u);
  }
  mp->gConst = z;
}

float DiagLogProb(Vector x, int n, MixPDF* mp) {
  const float* m = mp->mean;
  const float* v = mp->cov.var;
  // Starts from gConst, which must have been set by CheckMix, DiagGConst or the file. With one
  // dimension, a distance of 2 and a variance of 4 add 4 / 4 = 1 to the sum before it is halved
  // and negated.
  float sum = mp->gConst;
  for (int i = 1; i <= n; ++i) {
    float d = x[i] - m[i];
    sum += d * d / v[i];
  }
  return -0.5f * sum;
}

float InvDiagLogProb(Vector x, int n, MixPDF* mp) {
  // Same as DiagLogProb but multiplying by stored inverse variances. The kind of the component
  // must be INVDIAGC, for the field cov.var holds either form.
  const float* m = mp->mean;
  const float* u = mp->cov.var;
  float sum = mp->gConst;
  for (int i = 1; i <= n; ++i) {
    float d = x[i] - m[i];
    sum += d * d * u[i];
  }
  return -0.5f * sum;
}

float FullCovLogProb(Vector x, int n, MixPDF* mp) {
  // The differences go to a temporary vector on the global stack, which must be released again
  // before returning.
  Vector d = CreateVector(&globalStack, n);
  TriangularMatrix p = mp->cov.inv;
  for (int i = 1; i <= n; ++i) d[i] = x[i] - mp->mean[i];
  // The inverse covariance is symmetric and only the part with column up to row is stored. Each
  // off-diagonal product is therefore added once and doubled at the end, while the diagonal is
  // added once.
  float off = 0.0f, diag = 0.0f;
  for (int j = 1; j <= n; ++j) {
    for (int i = 1; i < j; ++i) off += d[i] * d[j] * p[j][i];
    diag += d[j] * d[j] * p[j][j];
  }
  float sum = 2.0f * off + mp->gConst + diag;
  Dispose(&globalStack, d);
  return -0.5f * sum;
}

// Applies the transform to the distance from the mean and sums the squares of the result, so the
// matrix plays the part of a square root of the inverse covariance. The output has as many
// dimensions as the matrix has rows.
float XFormCovLogProb(Vector x, int n, MixPDF* mp) {
  Matrix a = mp->cov.xform;
  int R = MatrixRows(a);
  Vector d = CreateVector(&globalStack, n);
  Vector y = CreateVector(&globalStack, R);
  for (int i = 1; i <= n; ++i) d[i] = x[i] - mp->mean[i];
  float sum = 0.0f;
  for (int r = 1; r <= R; ++r) {
    float yr = 0.0f;
    for (int k = 1; k <= n; ++k) yr += a[r][k] * d[k];
    y[r] = yr;
    sum += yr * yr;
  }
  // Releasing d also releases y, which was allocated after it on the same stack.
  Dispose(&globalStack, d);
  return -0.5f * (sum + mp->gConst);
}

// The dimension is taken from the observation and not compared with the component, so callers
// check the width first, as SOutP does. The constants must be up to date.
float MixtureLogProb(Vector x, MixPDF* mp) {
  int n = VectorLength(x);
  switch (mp->ckind) {
    case DIAGC: return DiagLogProb(x, n, mp);
    case INVDIAGC: return InvDiagLogProb(x, n, mp);
    case FULLC: return FullCovLogProb(x, n, mp);
    case XFORMC: return XFormCovLogProb(x, n, mp);
    case LLTC:
      RaiseError(7001, "COutP: Choleski storage not yet implemented");
      return 0.0f;
    default: return static_cast<float>(LZERO);
  }
}

// Scores a component in three blocks and gives up early when it is already poor. It multiplies by
// cov.var, so the component must hold inverse variances. The squares are not negative, so the sum
// cannot shrink after a block and an early rejection stays right. False means rejected, with logP
// set to LZERO.
bool PartialDistanceLogProb(Vector x, MixPDF* mp, float* logP, float offset) {
  int n = VectorLength(x);
  const float* m = mp->mean;
  const float* u = mp->cov.var;
  float a = mp->gConst;
  int i = 1;
  int end1 = std::min(settings.pde1BlockEnd, n);
  for (; i <= end1; ++i) {
    float d = x[i] - m[i];
    a += d * d * u[i];
  }
  // The first dimension not yet summed. If the first block covers the whole vector, it is past n,
  // and the later loops do nothing.
  int next = settings.pde1BlockEnd < 1 ? 1 : settings.pde1BlockEnd <= 1 ? 2 : settings.pde1BlockEnd + 1;
  // With the default limit of -5 and an offset of -20, a sum of 40 gives -20 + 20 = 0 and the
  // component is rejected, while a sum of 20 gives -10 and the work goes on.
  if (static_cast<double>(offset) + 0.5 * static_cast<double>(a) >= settings.pdeTh1) {
    *logP = static_cast<float>(LZERO);
    return false;
  }
  int end2 = std::min(settings.pde2BlockEnd, n);
  // If the second block ends before the first one does, it is skipped and the last loop takes the
  // remaining dimensions. No dimension is summed twice.
  if (next <= end2) {
    for (i = next; i <= end2; ++i) {
      float d = x[i] - m[i];
      a += d * d * u[i];
    }
    next = settings.pde2BlockEnd + 1;
  }
  if (static_cast<double>(offset) + 0.5 * static_cast<double>(a) >= settings.pdeTh2) {
    *logP = static_cast<float>(LZERO);
    return false;
  }
  for (i = next; i <= n; ++i) {
    float d = x[i] - m[i];
    a += d * d * u[i];
  }
  *logP = -0.5f * a;
  return true;
}

// Turns a stored weight into a linear one whether the set holds logs or not. Log weights below
// LMINMIX become exactly 0, which the comparisons with MINMIX rely on.
float LinearMixWeight(HMMSet* hset, float weight) {
  if (hset->logWeights) return weight < LMINMIX ? 0.0f : expf(weight);
  return weight;
}

// Gives the log probability of one stream, with the fields used depending on the set's kind. For a
// tied set PrecomputeTMix must have run on the same observation first, as the component scores are
// taken from its records.
float SOutP(HMMSet* hset, int s, Observation* x, StreamEntry* se) {
  switch (hset->hsKind) {
    case DISCRETEHS: {
      // The observation holds a table index from 1 to nMix; one outside that range scores LZERO.
      // The tables already hold scaled logs, so a division gives the result.
      int k = x->vqIndex[s];
      if (se->dpdf == nullptr || k < 1 || k > se->nMix) return static_cast<float>(LZERO);
      short v = se->dpdf[k];
      if (v == DLOGZERO && settings.discreteLZero) return static_cast<float>(LZERO);
      return static_cast<float>(v / DLOGSCALE);
    }
    case TIEDHS: {
      Vector v = x->streams[s];
      if (VectorLength(v) != hset->swidth[s])
        RaiseError(7071, "SOutP: incompatible stream widths %d vs %d", VectorLength(v), hset->swidth[s]);
      TMixRec& tr = hset->tiedMixRecords[s];
      double sum = 0.0;
      // The stored probabilities are relative to the best component, whose log is added back at
      // the end. With a best log of -50, relative values 1 and 0.5 and weights 0.4 and 0.2, the
      // sum is 0.5 and the result -50 + ln 0.5, about -50.69.
      for (int m = 1; m <= tr.topCount; ++m) {
        int idx = tr.probs[m].index;
        if (idx >= 1 && idx <= se->nMix) sum += tr.probs[m].prob * se->tpdf[idx];
      }
      if (tr.topCount < 1 || sum < MINLARG) return static_cast<float>(LZERO);
      return static_cast<float>(log(sum) + tr.maxLogProb);
    }
    case PLAINHS:
    case SHAREDHS: {
      Vector v = x->streams[s];
      if (VectorLength(v) != hset->swidth[s])
        RaiseError(7071, "SOutP: incompatible stream widths %d vs %d", VectorLength(v), hset->swidth[s]);
      // A single component is scored without its weight, which saves a logarithm and a LogSum
      // call.
      if (se->nMix == 1) return MixtureLogProb(v, se->cpdf[1].pdf);
      if (se->nMix < 1) return static_cast<float>(LZERO);
      // Adds up in the log domain, because the probabilities themselves could be too small for a
      // double. Components with a log weight at or below LMINMIX are passed over, the empty ones
      // among them.
      double bx = LZERO;
      for (int m = 1; m <= se->nMix; ++m) {
        float wt = LogMixWeight(hset, se->cpdf[m].weight);
        if (wt > LMINMIX) bx = LogSum(bx, wt + MixtureLogProb(v, se->cpdf[m].pdf));
      }
      return static_cast<float>(bx);
    }
  }
  RaiseError(7071, "SOutP: bad hsKind %d\n", static_cast<int>(hset->hsKind));
  return static_cast<float>(LZERO);
}

float StateLogProb(HMMSet* hset, Observation* x, StateInfo* si) {
  // The stream count comes from the observation, which must match the set. Stream weights multiply
  // the log probabilities and so act as exponents. The plain single-stream case returns early.
  int S = x->streamWidths[0];
  if (S == 1 && si->streamWeights == nullptr) return SOutP(hset, 1, x, &si->streams[1]);
  if (S < 1) return 0.0f;
  float sum = 0.0f;
  for (int s = 1; s <= S; ++s) {
    float w = si->streamWeights != nullptr ? si->streamWeights[s] : 1.0f;
    sum += w * SOutP(hset, s, x, &si->streams[s]);
  }
  return sum;
}

// Scores each stream's codebook once per observation, so that the states sharing it need only
// combine weights in SOutP. topM of 1 or more keeps that many components; otherwise those within
// threshold of the best are kept. A new observation needs a new call.
void PrecomputeTMix(HMMSet* hset, Observation* x, float threshold, int topM) {
  int S = x->streamWidths[0];
  for (int s = 1; s <= S && s < SMAX; ++s) {
    TMixRec& tr = hset->tiedMixRecords[s];
    if (tr.nMix == 0 || tr.mixes == nullptr || tr.probs == nullptr) {
      RaiseError(7092, "PrecomputeTMix: badly formed TMixRec in stream %d", s);
      // Nothing to score in a codebook without components or arrays.
      tr.topCount = 0;
      tr.maxLogProb = static_cast<float>(LZERO);
      continue;
    }
    int M = tr.nMix;
    float maxP = static_cast<float>(LZERO);
    for (int m = 1; m <= M; ++m) {
      float p = MixtureLogProb(x->streams[s], tr.mixes[m]);
      tr.probs[m].index = static_cast<short>(m);
      // The field holds a log probability at this stage and becomes a linear, scaled value only
      // for the kept entries further down.
      tr.probs[m].prob = p;
      if (m == 1 || p > maxP) maxP = p;
    }
    tr.maxLogProb = maxP;
    // Best first, with equal scores left in component order, so the result does not vary between
    // runs. Sorting moves index along with prob, and that is how SOutP finds the matching weight.
    std::stable_sort(tr.probs + 1, tr.probs + M + 1, [](const TMProb& a, const TMProb& b) { return a.prob > b.prob; });
    auto scale = [&](float p) {
      double d = static_cast<double>(p) - maxP;
      // Differences below MINEARG would vanish in the exponential, so they are set to 0 directly.
      // The best component becomes exactly 1.
      return d < MINEARG ? 0.0f : static_cast<float>(exp(d));
    };
    // Thanks to the sorting, the search by threshold can stop at the first component that misses:
    // with a best score of -50 and a threshold of 10, it goes on down to -60.
    int keep = 0;
    if (topM >= 1) {
      keep = std::min(M, topM);
    } else {
      while (keep < M && tr.probs[keep + 1].prob >= maxP - threshold) ++keep;
    }
    // Entries after keep still hold logs, so readers must stop at topCount, as SOutP does.
    for (int m = 1; m <= keep; ++m) tr.probs[m].prob = scale(tr.probs[m].prob);
    tr.topCount = static_cast<short>(keep);
  }
}

// ===========================================================================
// Writer

namespace {

// The counterpart of GetToken: a colon and the code byte in binary, the name in angle brackets in
// text. The code is a single byte, so it has to stay within what GetToken accepts.
void PutSymbol(FILE* f, KeywordCode sym, bool binary) {
  if (binary) {
    fputc(':', f);
    fputc(static_cast<int>(sym), f);
  } else {
    fprintf(f, "<%s>", symNames[sym]);
  }
}

void PutShort(FILE* f, int v, bool binary) {
  short s = static_cast<short>(v);
  WriteShort(f, &s, 1, binary);
}
void PutInt(FILE* f, int v, bool binary) { WriteInt(f, &v, 1, binary); }
void PutFloat(FILE* f, float v, bool binary) { WriteFloat(f, &v, 1, binary); }
void PutLineEnd(FILE* f, bool binary) {
  // In binary a newline would be taken for the first byte of the values that follow, so it is left
  // out there.
  if (!binary) fputc('\n', f);
}

// The rule shared by every construct writer: the header for a definition or
// a shared record; true when only a reference is to be written.
bool PutRefOrHeader(HMMSet* hset, FILE* f, Macro* m, char type, void* structure, int useCount, bool isDef,
                    bool binary) {
  // Three cases result. A definition gets its own header and the body follows. A shared structure
  // used inside another gets a ~letter reference and nothing more. An unshared one gets no header,
  // and its body is written in place. Shared means a use count above 0, so marks must be cleared
  // before writing.
  bool shared = useCount > 0;
  if (isDef || shared) PutMacroHdr(hset, f, isDef ? m : nullptr, type, structure, binary);
  return !isDef && shared;
}

void PutSharedVector(HMMSet* hset, FILE* f, Macro* m, Vector v, bool isDef, bool binary, char type, KeywordCode sym) {
  // A missing vector is simply not written. Otherwise the order is keyword, length and values, as
  // GetSharedVector reads them.
  if (v == nullptr) return;
  if (PutRefOrHeader(hset, f, m, type, v, SharedUseCount(v), isDef, binary)) return;
  PutSymbol(f, sym, binary);
  PutShort(f, VectorLength(v), binary);
  PutLineEnd(f, binary);
  WriteVectorValues(f, v, binary);
}

void PutTransform(HMMSet* hset, FILE* f, Macro* m, Matrix x, bool isDef, bool binary) {
  if (PutRefOrHeader(hset, f, m, 'x', x, SharedUseCount(x), isDef, binary)) return;
  PutSymbol(f, XFORM, binary);
  PutShort(f, MatrixRows(x), binary);
  PutShort(f, MatrixColumns(x), binary);
  PutLineEnd(f, binary);
  WriteMatrixValues(f, x, binary);
}

void PutCovar(HMMSet* hset, FILE* f, Macro* m, TriangularMatrix t, char type, bool isDef, bool binary) {
  if (PutRefOrHeader(hset, f, m, type, t, SharedUseCount(t), isDef, binary)) return;
  // ~i and ~c use the same storage, so the letter passed in selects the keyword, and through it
  // the kind the component gets when read back.
  PutSymbol(f, type == 'i' ? INVCOVAR : LLTCOVAR, binary);
  PutShort(f, TriangularMatrixDimension(t), binary);
  PutLineEnd(f, binary);
  WriteTriangularMatrixValues(f, t, binary);
}

void PutTransMat(HMMSet* hset, FILE* f, Macro* m, Matrix t, bool isDef, bool binary) {
  if (PutRefOrHeader(hset, f, m, 't', t, SharedUseCount(t), isDef, binary)) return;
  int N = MatrixRows(t);
  // The set keeps logarithms, while the file holds probabilities. The conversion works on a copy
  // because the matrix may be shared and must stay in log form.
  Matrix p = CreateMatrix(&globalStack, N, N);
  for (int i = 1; i <= N; ++i)
    for (int j = 1; j <= N; ++j) p[i][j] = t[i][j];
  for (int i = 1; i < N; ++i) {
    double sum = 0.0;
    for (int j = 1; j <= N; ++j) {
      p[i][j] = static_cast<float>(SafeExp(p[i][j]));
      sum += p[i][j];
    }
    if (sum == 0.0) {
      // Dividing by the zero sum would write non-numbers the reader cannot
      // take back: the row stays all zero.
      RaiseError(7031, "PutTransMat: Row %d of transition mat is all zero", i);
      continue;
    }
    // A row whose sum is off by more than a hundredth is reported, but it is still scaled to sum
    // to 1 below, so small rounding errors do not build up over repeated saving and loading.
    if (sum < 0.99 || sum > 1.01) RaiseError(7031, "PutTransMat: Row %d of transition mat sum = %f\n", i, sum);
    for (int j = 1; j <= N; ++j) p[i][j] = static_cast<float>(p[i][j] / sum);
  }
  // The exit row holds LZERO in memory and is written as plain zeros, which GetTransMat ignores on
  // reading.
  for (int j = 1; j <= N; ++j) p[N][j] = 0.0f;
  PutSymbol(f, TRANSP, binary);
  PutShort(f, N, binary);
  PutLineEnd(f, binary);
  WriteMatrixValues(f, p, binary);
  Dispose(&globalStack, p);
}

void PutMixPDF(HMMSet* hset, FILE* f, Macro* m, MixPDF* mp, bool isDef, bool binary) {
  if (PutRefOrHeader(hset, f, m, 'm', mp, mp->useCount, isDef, binary)) return;
  // The parts are written before the optional constant, in the order GetMixPDF expects: mean, then
  // one covariance. Shared parts come out as references.
  PutSharedVector(hset, f, nullptr, mp->mean, false, binary, 'u', MEAN);
  switch (mp->ckind) {
    case DIAGC: PutSharedVector(hset, f, nullptr, mp->cov.var, false, binary, 'v', VARIANCE); break;
    case FULLC: PutCovar(hset, f, nullptr, mp->cov.inv, 'i', false, binary); break;
    case LLTC: PutCovar(hset, f, nullptr, mp->cov.inv, 'c', false, binary); break;
    case XFORMC: PutTransform(hset, f, nullptr, mp->cov.xform, false, binary); break;
    case INVDIAGC: RaiseError(7021, "PutMixPDF: Cannot output INVDIAGC covariance"); break;
    default: RaiseError(7033, "PutMixPDF: bad ckind %d", static_cast<int>(mp->ckind)); break;
  }
  // LZERO means the constant is not known, so it is left out and CheckMix works it out after the
  // next load.
  if (mp->gConst != static_cast<float>(LZERO)) {
    PutSymbol(f, GCONST, binary);
    PutFloat(f, mp->gConst, binary);
    PutLineEnd(f, binary);
  }
}

// Writes what GetTiedMixtures reads: the keyword, the base name of the codebook and the run-length
// coded weights. The components themselves are written as ~m macros.
void PutTiedWeights(HMMSet* hset, FILE* f, int s, StreamEntry* se, bool binary) {
  PutSymbol(f, TMIX, binary);
  const char* base = hset->tiedMixRecords[s].mixId ? hset->tiedMixRecords[s].mixId->text : "";
  fprintf(f, " %s", QuoteString(base, nullptr, '"'));
  PutLineEnd(f, binary);
  int M = se->nMix;
  for (int i = 1; i <= M;) {
    float w = se->tpdf[i];
    // Counts equal neighbours, up to 255 because the count is stored in one byte. 300 equal
    // weights become a run of 255 and one of 45.
    int r = 1;
    while (i + r <= M && r < 255 && se->tpdf[i + r] == w) ++r;
    if (binary) {
      // A weight lies between 0 and 1, so subtracting 2 makes it negative, and the sign tells the
      // reader that a count byte follows.
      PutFloat(f, r > 1 ? w - 2.0f : w, true);
      if (r > 1) fputc(r, f);
    } else {
      fprintf(f, " %e", w);
      if (r > 1) fprintf(f, "*%d", r);
    }
    i += r;
  }
  PutLineEnd(f, binary);
}

void PutDiscreteWeights(FILE* f, StreamEntry* se, bool binary) {
  PutSymbol(f, DPROB, binary);
  PutLineEnd(f, binary);
  int M = se->nMix, written = 0;
  for (int i = 1; i <= M;) {
    short v = se->dpdf[i];
    int r = 1;
    while (i + r <= M && r < 255 && se->dpdf[i + r] == v) ++r;
    if (binary) {
      // The top bit marks a run, which requires the values themselves to be non-negative. In text
      // the repeat is written as "*count" instead.
      PutShort(f, r > 1 ? (v | 0x8000) : v, true);
      if (r > 1) fputc(r, f);
    } else {
      fprintf(f, " %d", v);
      if (r > 1) fprintf(f, "*%d", r);
      // A line is broken after nine items, where a run counts as one item. The last line is closed
      // after the loop if it is not full.
      if (++written % 9 == 0) fputc('\n', f);
    }
    i += r;
  }
  if (!binary && written % 9 != 0) fputc('\n', f);
}

void PutStateInfo(HMMSet* hset, FILE* f, Macro* m, StateInfo* si, bool isDef, bool binary) {
  if (PutRefOrHeader(hset, f, m, 's', si, si->useCount, isDef, binary)) return;
  int S = hset->swidth[0];
  // <NUMMIXES> is needed only if some stream has two or more components, since GetStateInfo
  // assumes one per stream without it.
  bool multi = false;
  for (int s = 1; s <= S; ++s)
    if (si->streams[s].nMix >= 2) multi = true;
  if (multi) {
    PutSymbol(f, NUMMIXES, binary);
    for (int s = 1; s <= S; ++s) PutShort(f, si->streams[s].nMix, binary);
    PutLineEnd(f, binary);
  }
  if (si->streamWeights != nullptr) PutSharedVector(hset, f, nullptr, si->streamWeights, false, binary, 'w', SWEIGHTS);
  for (int s = 1; s <= S; ++s) {
    StreamEntry* se = &si->streams[s];
    if (S > 1) {
      PutSymbol(f, STREAM, binary);
      PutShort(f, s, binary);
      PutLineEnd(f, binary);
    }
    switch (hset->hsKind) {
      case PLAINHS:
      case SHAREDHS:
        for (int j = 1; j <= se->nMix; ++j) {
          // Components with negligible weight are left out. The mixture numbers of the others are
          // kept, so the reader sees the gaps and fills them with empty components.
          if (LinearMixWeight(hset, se->cpdf[j].weight) <= MINMIX) continue;
          // A lone component is written without number and weight, and GetMixture then assumes 1
          // and 1.0.
          if (se->nMix > 1) {
            PutSymbol(f, MIXTURE, binary);
            PutShort(f, j, binary);
            PutFloat(f, se->cpdf[j].weight, binary);
            PutLineEnd(f, binary);
          }
          PutMixPDF(hset, f, nullptr, se->cpdf[j].pdf, false, binary);
        }
        break;
      case TIEDHS: PutTiedWeights(hset, f, s, se, binary); break;
      case DISCRETEHS: PutDiscreteWeights(f, se, binary); break;
    }
  }
  if (hset->durKind != NULLD && si->duration != nullptr)
    PutSharedVector(hset, f, nullptr, si->duration, false, binary, 'd', DURATION);
}

// Writes a physical model in the order GetHMMDef requires: state count, states, transition matrix,
// optional duration. States 1 and N have no distribution and are not written.
void PutHMMDef(HMMSet* hset, FILE* f, Macro* m, bool binary) {
  auto* hmm = static_cast<HMMDef*>(m->structure);
  PutMacroHdr(hset, f, m, 'h', hmm, binary);
  PutSymbol(f, BEGINHMM, binary);
  PutLineEnd(f, binary);
  PutSymbol(f, NUMSTATES, binary);
  PutShort(f, hmm->numStates, binary);
  PutLineEnd(f, binary);
  for (int i = 2; i < hmm->numStates; ++i) {
    if (hmm->states[i] == nullptr) continue;
    PutSymbol(f, STATE, binary);
    PutShort(f, i, binary);
    PutLineEnd(f, binary);
    PutStateInfo(hset, f, nullptr, hmm->states[i], false, binary);
  }
  PutTransMat(hset, f, nullptr, hmm->transMat, false, binary);
  if (hset->durKind != NULLD && hmm->duration != nullptr)
    PutSharedVector(hset, f, nullptr, hmm->duration, false, binary, 'd', DURATION);
  PutSymbol(f, ENDHMM, binary);
  PutLineEnd(f, binary);
}

void PutLinXForm(HMMSet* hset, FILE* f, Macro* m, LinXForm* xf, bool isDef, bool binary) {
  if (PutRefOrHeader(hset, f, m, 'f', xf, xf->useCount, isDef, binary)) return;
  PutSymbol(f, VECSIZE, binary);
  PutInt(f, xf->vecSize, binary);
  PutLineEnd(f, binary);
  if (xf->bias != nullptr) {
    PutSymbol(f, OFFSET, binary);
    PutSharedVector(hset, f, nullptr, xf->bias, false, binary, 'y', BIAS);
  }
  // 0 is what a transform without <LOGDET> has after reading, so leaving it out loses nothing.
  if (xf->logDet != 0.0f) {
    PutSymbol(f, LOGDET, binary);
    PutFloat(f, xf->logDet, binary);
  }
  // The number of blocks is not stored separately; it is the length of the size vector.
  int B = IntVecLength(xf->blockSize);
  PutSymbol(f, BLOCKINFO, binary);
  PutInt(f, B, binary);
  WriteInt(f, xf->blockSize + 1, B, binary);
  PutLineEnd(f, binary);
  for (int b = 1; b <= B; ++b) {
    PutSymbol(f, BLOCK, binary);
    PutInt(f, b, binary);
    PutLineEnd(f, binary);
    PutTransform(hset, f, nullptr, xf->blocks[b], false, binary);
  }
  if (xf->varFloor != nullptr) PutSharedVector(hset, f, nullptr, xf->varFloor, false, binary, 'v', VARIANCE);
}

void PutXFormSet(HMMSet* hset, FILE* f, Macro* m, XFormSet* xs, bool isDef, bool binary) {
  if (PutRefOrHeader(hset, f, m, 'g', xs, xs->useCount, isDef, binary)) return;
  char buf[MAXSTRLEN];
  PutSymbol(f, XFORMKIND, binary);
  fprintf(f, " %s\n", XFormKindName(xs->transformKind, buf));
  PutSymbol(f, NUMXFORMS, binary);
  PutInt(f, xs->numXForms, binary);
  PutLineEnd(f, binary);
  for (int i = 1; i <= xs->numXForms; ++i) {
    PutSymbol(f, LINXFORM, binary);
    PutInt(f, i, binary);
    PutLineEnd(f, binary);
    PutLinXForm(hset, f, nullptr, xs->xforms[i], false, binary);
  }
}

void PutInputXForm(HMMSet* hset, FILE* f, Macro* m, InputXForm* xf, bool isDef, bool binary) {
  if (PutRefOrHeader(hset, f, m, 'j', xf, xf->useCount, isDef, binary)) return;
  char buf[MAXSTRLEN];
  PutSymbol(f, MMFIDMASK, binary);
  // A missing mask is written as "*", since the reader expects some word after the keyword.
  fprintf(f, " %s ", xf->mmfIdMask ? xf->mmfIdMask : "*");
  fprintf(f, "<%s>", ParmKindToString(xf->parmKind, buf));
  if (xf->preQual) PutSymbol(f, PREQUAL, binary);
  PutLineEnd(f, binary);
  PutSymbol(f, LINXFORM, binary);
  PutLinXForm(hset, f, nullptr, xf->xform, false, binary);
}

// Finds where a component sits in its model: state, stream and number.
bool FindComponent(HMMDef* hmm, MixtureEntry* me, int S, int* state, int* stream, int* mix) {
  // Compares the address of the entry or of its pdf. A component shared by several entries is
  // therefore found at its first place in the model, which names the same component.
  for (int i = 2; i < hmm->numStates; ++i) {
    StateInfo* si = hmm->states[i];
    if (si == nullptr || si->streams == nullptr) continue;
    for (int s = 1; s <= S; ++s) {
      StreamEntry* se = &si->streams[s];
      if (se->cpdf == nullptr) continue;
      for (int j = 1; j <= se->nMix; ++j)
        if (&se->cpdf[j] == me || se->cpdf[j].pdf == me->pdf) {
          *state = i, *stream = s, *mix = j;
          return true;
        }
    }
  }
  return false;
}

// Writes the classes as lists of component names, such as a.state[2].mix[1], with a stream part
// added when the set has more than one stream. The names must be of the form the registered item
// list parser understands.
void PutBaseClass(HMMSet* hset, FILE* f, Macro* m, BaseClass* bc, bool isDef, bool binary) {
  if (PutRefOrHeader(hset, f, m, 'b', bc, bc->useCount, isDef, binary)) return;
  if (bc->fileName == nullptr) RaiseError(999, "Can only PutBaseClass with baseclasses that have been read");
  static const char* kKinds[] = {"MIXBASE", "MEANBASE", "COVBASE"};
  PutSymbol(f, MMFIDMASK, binary);
  fprintf(f, " %s ", bc->mmfIdMask ? bc->mmfIdMask : "*");
  PutSymbol(f, PARAMETERS, binary);
  fprintf(f, " %s\n", QuoteString(kKinds[bc->baseClassKind], nullptr, '"'));
  PutSymbol(f, NUMCLASSES, binary);
  PutInt(f, bc->numClasses, binary);
  PutLineEnd(f, binary);
  int S = hset->swidth[0];
  for (int i = 1; i <= bc->numClasses; ++i) {
    PutSymbol(f, CLASS, binary);
    PutInt(f, i, binary);
    fprintf(f, " {");
    bool first = true;
    for (ItemLink* p = bc->classes[i]; p != nullptr; p = p->next) {
      int st = 0, sm = 0, mx = 0;
      // The item stores its model, and the reverse lookup turns that into the physical name. This
      // is the use for which the structure map is built.
      Macro* hm = LookupMacroByStructure(hset, 'h', p->owner);
      if (hm == nullptr || !FindComponent(p->owner, p->item, S, &st, &sm, &mx)) {
        RaiseError(999, "GetMixPDFInfo: component not found");
        continue;
      }
      // The comma is written before an item and not after it, so a component that was skipped
      // leaves no empty place in the list.
      if (!first) fputc(',', f);
      first = false;
      if (S == 1)
        fprintf(f, "%s.state[%d].mix[%d]", hm->id->text, st, mx);
      else
        fprintf(f, "%s.state[%d].stream[%d].mix[%d]", hm->id->text, st, sm, mx);
    }
    fprintf(f, "}\n");
  }
}

void PutTreeNode(FILE* f, TreeNode* n, bool binary) {
  // A node is written before its children, because GetRegTree accepts a node's line only after its
  // parent has created it. A node without children is written as a leaf with its class numbers.
  if (n->childCount > 0) {
    PutSymbol(f, NODE, binary);
    PutInt(f, n->number, binary);
    PutInt(f, n->childCount, binary);
    for (int c = 1; c <= n->childCount; ++c) PutInt(f, n->children[c]->number, binary);
    PutLineEnd(f, binary);
    for (int c = 1; c <= n->childCount; ++c) PutTreeNode(f, n->children[c], binary);
  } else {
    PutSymbol(f, TNODE, binary);
    PutInt(f, n->number, binary);
    int k = n->leafClasses ? IntVecLength(n->leafClasses) : 0;
    PutInt(f, k, binary);
    if (k > 0) WriteInt(f, n->leafClasses + 1, k, binary);
    PutLineEnd(f, binary);
  }
}

void PutRegTree(HMMSet* hset, FILE* f, Macro* m, RegTree* rt, bool binary) {
  PutMacroHdr(hset, f, m, 'r', rt, binary);
  PutSymbol(f, BASECLASS, binary);
  PutBaseClass(hset, f, nullptr, rt->baseClass, false, binary);
  if (rt->top != nullptr) PutTreeNode(f, rt->top, binary);
}

void PutAdaptXForm(HMMSet* hset, FILE* f, Macro* m, AdaptXForm* xf, bool isDef, bool binary) {
  if (PutRefOrHeader(hset, f, m, 'a', xf, xf->useCount, isDef, binary)) return;
  PutSymbol(f, ADAPTKIND, binary);
  fprintf(f, " %s\n", xf->adaptationKind == TREE ? "TREE" : "BASE");
  PutSymbol(f, BASECLASS, binary);
  PutBaseClass(hset, f, nullptr, xf->baseClass, false, binary);
  if (xf->parentXForm != nullptr) {
    PutSymbol(f, PARENTXFORM, binary);
    // The parent is written as a reference if it is shared and otherwise in place, so a chain of
    // unshared parents is nested in the output.
    PutAdaptXForm(hset, f, nullptr, xf->parentXForm, false, binary);
  }
  PutSymbol(f, XFORMSET, binary);
  PutLineEnd(f, binary);
  PutXFormSet(hset, f, nullptr, xf->xformSet, false, binary);
  PutSymbol(f, XFORMWGTSET, binary);
  PutLineEnd(f, binary);
  // One line per base class gives the transform it uses, in the order that GetAdaptXForm checks.
  int nc = xf->classXForm ? IntVecLength(xf->classXForm) : 0;
  for (int i = 1; i <= nc; ++i) {
    PutSymbol(f, CLASSXFORM, binary);
    PutInt(f, i, binary);
    PutInt(f, xf->classXForm[i], binary);
    fputc('\n', f);
  }
}

void PutOptions(HMMSet* hset, FILE* f, bool binary) {
  char buf[MAXSTRLEN];
  if (hset->setId != nullptr) {
    PutSymbol(f, HMMSETID, binary);
    fprintf(f, " %s\n", hset->setId);
  }
  int S = hset->swidth[0];
  PutSymbol(f, STREAMINFO, binary);
  PutShort(f, S, binary);
  for (int s = 1; s <= S; ++s) PutShort(f, hset->swidth[s], binary);
  PutLineEnd(f, binary);
  PutSymbol(f, VECSIZE, binary);
  PutShort(f, hset->vecSize, binary);
  if (hset->projSize > 0) {
    PutSymbol(f, PROJSIZE, binary);
    PutShort(f, hset->projSize, binary);
  }
  // Depends on the duration codes following NDUR in the order of DurKind, the same assumption
  // GetOption makes when reading.
  PutSymbol(f, static_cast<KeywordCode>(static_cast<int>(NDUR) + static_cast<int>(hset->durKind)), binary);
  fprintf(f, "<%s>", ParmKindToString(hset->parmKind, buf));
  static const KeywordCode kCovSyms[] = {DIAGCOV, INVDIAGCOV, FULLCOV, XFORMCOV, LLTCOV};
  // The parameter and covariance kinds are written as text even in binary files. That works
  // because GetToken decides by the first character of each token. kCovSyms is indexed by the
  // kind, so its order must follow CovKind.
  if (hset->covKind != NULLC) fprintf(f, "<%s>", symNames[kCovSyms[hset->covKind]]);
  fputc('\n', f);
  if (settings.saveInputXForm && hset->inputXForm != nullptr) {
    PutSymbol(f, INPUTXFORM, binary);
    PutInputXForm(hset, f, nullptr, hset->inputXForm, false, binary);
  }
  if (hset->semiTiedXForm != nullptr) {
    PutSymbol(f, PARENTXFORM, binary);
    // Only the name is written. The transform has to be available as a macro when the set is
    // loaded again.
    fprintf(f, "~a %s", QuoteString(hset->semiTiedMacroName ? hset->semiTiedMacroName : "", nullptr, '"'));
    PutLineEnd(f, binary);
  }
}

// Writes a macro's own definition by its letter.
void PutMacroDef(HMMSet* hset, FILE* f, Macro* m, bool binary) {
  // Passes isDef as true, so the header carries this macro's own name and the body is written even
  // if the structure is shared. Types without a case, such as logical names and retired '*'
  // entries, write nothing.
  void* st = m->structure;
  switch (m->type) {
    case 'c': PutCovar(hset, f, m, static_cast<TriangularMatrix>(st), 'c', true, binary); break;
    case 'i': PutCovar(hset, f, m, static_cast<TriangularMatrix>(st), 'i', true, binary); break;
    case 'd': PutSharedVector(hset, f, m, static_cast<Vector>(st), true, binary, 'd', DURATION); break;
    case 't': PutTransMat(hset, f, m, static_cast<Matrix>(st), true, binary); break;
    case 'u': PutSharedVector(hset, f, m, static_cast<Vector>(st), true, binary, 'u', MEAN); break;
    case 'v': PutSharedVector(hset, f, m, static_cast<Vector>(st), true, binary, 'v', VARIANCE); break;
    case 'w': PutSharedVector(hset, f, m, static_cast<Vector>(st), true, binary, 'w', SWEIGHTS); break;
    case 'x': PutTransform(hset, f, m, static_cast<Matrix>(st), true, binary); break;
    case 'y': PutSharedVector(hset, f, m, static_cast<Vector>(st), true, binary, 'y', BIAS); break;
    case 'm': PutMixPDF(hset, f, m, static_cast<MixPDF*>(st), true, binary); break;
    case 's': PutStateInfo(hset, f, m, static_cast<StateInfo*>(st), true, binary); break;
    case 'h': PutHMMDef(hset, f, m, binary); break;
    case 'f': PutLinXForm(hset, f, m, static_cast<LinXForm*>(st), true, binary); break;
    case 'g': PutXFormSet(hset, f, m, static_cast<XFormSet*>(st), true, binary); break;
    case 'j': PutInputXForm(hset, f, m, static_cast<InputXForm*>(st), true, binary); break;
    case 'b': PutBaseClass(hset, f, m, static_cast<BaseClass*>(st), true, binary); break;
    case 'r': PutRegTree(hset, f, m, static_cast<RegTree*>(st), binary); break;
    case 'a': PutAdaptXForm(hset, f, m, static_cast<AdaptXForm*>(st), true, binary); break;
    default: break;
  }
}

int StructureUseCount(Macro* m) {
  switch (m->type) {
    case 'j': return static_cast<InputXForm*>(m->structure)->useCount;
    default: return 0;
  }
}

// Writes every macro of one of the given letters that belongs to file fidx.
void PutMacrosOfFile(HMMSet* hset, FILE* f, int fidx, const char* types, bool binary) {
  // A caller controls the order of types in the file by calling this several times, since one call
  // writes the listed types mixed, in table order.
  ForEachMacro(hset, [&](Macro* m) {
    if (m->fileIndex == fidx && strchr(types, m->type) != nullptr) PutMacroDef(hset, f, m, binary);
  });
}

FILE* CreateModelFile(const char* path, Boolean* isPipe) { return FOpen(path, HMMDEFOFILTER, isPipe); }

}  // namespace

void PutMacroHdr(HMMSet* hset, FILE* f, Macro* m, char type, void* structure, bool binary) {
  // Without a macro the name is found from the structure's address. This is the normal case for
  // references; definitions pass their macro in.
  if (m == nullptr) {
    m = LookupMacroByStructure(hset, type, structure);
    if (m == nullptr) {
      RaiseError(7035, "PutMacroHdr: Unable to find ~%c Macro to write", type);
      return;
    }
  }
  if (m->type != type) RaiseError(7091, "PutMacroHdr: Macro type error ~%c vs ~%c", m->type, type);
  fprintf(f, "~%c %s", type, QuoteString(m->id->text, nullptr, '"'));
  PutLineEnd(f, binary);
}

void FixOrphanMacros(HMMSet* hset) {
  // Gives a home to macros with file index 0, which no file would otherwise contain. F0 keeps the
  // original number of files, since F may grow below.
  const int F0 = hset->fileCount;
  int F = F0;
  int nMac = 0, nHmm = 0;
  // The smallest file index seen for models, states and components. F + 1 stands for none found.
  int hMin = F + 1, sMin = F + 1, mMin = F + 1;
  ForEachMacro(hset, [&](Macro* m) {
    if (m->fileIndex == 0) {
      if (m->type == 'h')
        ++nHmm;
      else if (m->type != 'l' && m->type != 'o' && m->type != '*')
        ++nMac;
    } else if (m->fileIndex > 0) {
      if (m->type == 'h') hMin = std::min(hMin, static_cast<int>(m->fileIndex));
      if (m->type == 's') sMin = std::min(sMin, static_cast<int>(m->fileIndex));
      if (m->type == 'm') mMin = std::min(mMin, static_cast<int>(m->fileIndex));
    }
  });
  // Without orphan macros there is nothing to do if models are to stay separate or there is at
  // most one, which then gets a file of its own.
  if (nMac == 0 && (settings.keepDistinct || nHmm <= 1)) return;
  if (settings.trace & T_ORP) printf("FixOrphanMacros: %d mac and %d hmm orphans to home\n", nMac, nHmm);
  if (F == 0) {
    MMFEntry* e = RegisterMMFFile(hset, settings.orphanMacFile);
    // SaveHMMSet skips entries that were not loaded, so the new file is marked as loaded although
    // nothing was read from it.
    if (e != nullptr) e->loaded = true;
    if (settings.trace & T_ORP) printf("   creating MMF %s\n", settings.orphanMacFile);
    F = 1;
  }
  // A definition must be read before it is referred to, so states go no later than models,
  // components no later than states, and other macros no later than components. With three files,
  // models first in file 3 and no states or components placed yet, states, components and the rest
  // all go to file 2.
  int h = std::min(F, hMin);
  int s = sMin;
  if (s > h) s = h > 2 ? h - 1 : h;
  int mm = std::min(mMin, s);
  int x = std::min(F0 + 1, mm);
  if (settings.trace & T_ORP) printf("  files=%d h=%d,s=%d,m=%d,x=%d\n", F, h, s, mm, x);
  // A second walk assigns the files, as the first had to see the whole set to find the smallest
  // indexes. Logical names and retired macros are left out.
  ForEachMacro(hset, [&](Macro* m) {
    if (m->fileIndex != 0) return;
    switch (m->type) {
      case 'h':
        if (!settings.keepDistinct) m->fileIndex = static_cast<short>(h);
        break;
      case 'l':
      case '*':
        return;
      case 'm': m->fileIndex = static_cast<short>(mm); break;
      case 'o': m->fileIndex = 1; break;
      case 's': m->fileIndex = static_cast<short>(s); break;
      default: m->fileIndex = static_cast<short>(x); break;
    }
    if (settings.trace & T_ORP) printf("   %s[%c] to %d\n", m->id->text, m->type, m->fileIndex);
  });
}

// Writes each loaded macro file with the macros of its number, then the models that belong to none
// into files of their own. Orphans are placed first, so their indexes in the set may have changed
// afterwards. A file that cannot be created ends the save with FAIL.
ReturnStatus SaveHMMSet(HMMSet* hset, const char* hmmDir, const char* hmmExt, const char* macroExt, bool binary) {
  binary = binary || settings.saveBinary;
  FixOrphanMacros(hset);
  if (settings.reorderComps && (hset->hsKind == PLAINHS || hset->hsKind == SHAREDHS)) {
    // A shared state is met once per use, so streams already sorted are remembered. Sorting
    // changes the mixture numbers, and components with a larger gConst come first.
    std::unordered_set<StreamEntry*> done;
    ForEachState(hset, [&](Macro*, HMMDef*, int, StateInfo* si) {
      for (int s = 1; s <= hset->swidth[0]; ++s) {
        StreamEntry* se = &si->streams[s];
        if (se->cpdf == nullptr || !done.insert(se).second) continue;
        std::stable_sort(se->cpdf + 1, se->cpdf + se->nMix + 1, [](const MixtureEntry& a, const MixtureEntry& b) {
          return a.pdf->gConst > b.pdf->gConst;
        });
      }
    });
  }
  // Counts the entries of the list, including those that are skipped, because macros refer to
  // files by that position.
  int i = 0;
  for (MMFEntry* e = hset->mmfList; e != nullptr; e = e->next) {
    ++i;
    if (!e->loaded) continue;
    char path[MAXFNAMELEN];
    ComposeFileName(e->fileName, hmmDir, macroExt, path);
    Boolean isPipe = FALSE;
    FILE* f = CreateModelFile(path, &isPipe);
    if (f == nullptr) {
      ReportRecoverableError(7011, "SaveHMMSet: Cannot create MMF file %s", path);
      return FAIL;
    }
    if (settings.trace & T_MAC) printf("HModel: saving Macros to %s\n", path);
    // Input transforms go ahead of the options, which may refer to them. Those with a negative
    // index came from outside the macro files and are written to the first file.
    if (settings.saveInputXForm)
      ForEachMacro(hset, [&](Macro* m) {
        if (m->type == 'j' && StructureUseCount(m) > 0 && (m->fileIndex == i || (i == 1 && m->fileIndex < 0)))
          PutMacroDef(hset, f, m, binary);
      });
    fprintf(f, "~o\n");
    PutOptions(hset, f, binary);
    // Vectors and matrices come first, then components, states and models, so that a reference is
    // preceded by its definition when the file is read back.
    PutMacrosOfFile(hset, f, i, "cditvuw", binary);
    PutMacrosOfFile(hset, f, i, "m", binary);
    PutMacrosOfFile(hset, f, i, "s", binary);
    PutMacrosOfFile(hset, f, i, "h", binary);
    if (settings.saveBaseClass) PutMacrosOfFile(hset, f, i, "b", binary);
    if (settings.saveRegTree) PutMacrosOfFile(hset, f, i, "r", binary);
    FClose(f, isPipe);
  }
  ReturnStatus result = SUCCESS;
  // Models still at index 0 after the orphan step each get a file named after them. The options
  // are put in front unless SAVEGLOBOPTS is off; without them the file depends on another source
  // for the layout.
  ForEachMacro(hset, [&](Macro* m) {
    if (result < SUCCESS || m->type != 'h' || m->fileIndex != 0) return;
    char path[MAXFNAMELEN];
    ComposeFileName(m->id->text, hmmDir, hmmExt, path);
    Boolean isPipe = FALSE;
    FILE* f = CreateModelFile(path, &isPipe);
    if (f == nullptr) {
      ReportRecoverableError(7011, "SaveHMMSet: Cannot create HMM file %s", path);
      result = FAIL;
      return;
    }
    if (settings.trace & T_MAC) printf("HModel: saving HMM Def to %s\n", path);
    if (settings.saveGlobOpts) {
      fprintf(f, "~o\n");
      PutOptions(hset, f, binary);
    }
    PutHMMDef(hset, f, m, binary);
    FClose(f, isPipe);
  });
  return result;
}

// Writes the transforms created in memory, those with file index -1, into one file. Parts come
// before the records that refer to them: matrices and biases, then single transforms, sets, input
// transforms and whole transforms.
void SaveAllXForm(HMMSet* hset, const char* fname, bool binary) {
  binary = binary || settings.saveBinary;
  Boolean isPipe = FALSE;
  FILE* f = CreateModelFile(fname, &isPipe);
  if (f == nullptr) {
    RaiseError(7011, "SaveAllXForm: Cannot create output file %s", fname);
    return;
  }
  if (settings.trace & T_MAC) printf("HModel: saving all XForms to %s\n", fname);
  PutMacrosOfFile(hset, f, -1, settings.saveBaseClass ? "xyb" : "xy", binary);
  if (settings.saveBaseClass)
    ForEachMacro(hset, [&](Macro* m) {
      if (m->type == 'b') PutMacroDef(hset, f, m, binary);
    });
  if (settings.saveRegTree)
    ForEachMacro(hset, [&](Macro* m) {
      if (m->type == 'r') PutMacroDef(hset, f, m, binary);
    });
  PutMacrosOfFile(hset, f, -1, "f", binary);
  PutMacrosOfFile(hset, f, -1, "g", binary);
  PutMacrosOfFile(hset, f, -1, "j", binary);
  PutMacrosOfFile(hset, f, -1, "a", binary);
  FClose(f, isPipe);
}

namespace {
void WriteOneXFormFile(HMMSet* hset, AdaptXForm* xf, const char* fname, bool binary) {
  Boolean isPipe = FALSE;
  FILE* f = CreateModelFile(fname, &isPipe);
  if (f == nullptr) {
    RaiseError(7011, "SaveOneXForm: Cannot create output file %s", fname);
    return;
  }
  if (settings.trace & T_MAC) printf("HModel: saving XForm to %s\n", fname);
  // The header is written here and not through PutMacroHdr, so the transform does not have to be
  // registered as a macro to be saved.
  fprintf(f, "~a %s", QuoteString(xf->xformName ? xf->xformName : "", nullptr, '"'));
  PutLineEnd(f, binary);
  // PutAdaptXForm would write a reference for a count above 0. The count is set aside for the call
  // and put back afterwards, so the transform looks unchanged to its other users.
  int uc = xf->useCount;
  xf->useCount = 0;  // the body, not a reference
  PutAdaptXForm(hset, f, nullptr, xf, false, binary);
  xf->useCount = uc;
  FClose(f, isPipe);
}
}  // namespace

void SaveOneXForm(HMMSet* hset, AdaptXForm* xf, const char* fname, bool binary) {
  binary = binary || settings.saveBinary;
  if (xf->useCount > 0) RaiseError(999, "Shared AdaptXForm cannot store to a single file");
  // A pair of swapped transforms goes to two files, named after the transforms and placed in the
  // directory of fname. The link is cut first, and the first transform is written before the
  // second.
  if (xf->swapped != nullptr) {
    AdaptXForm* sw = xf->swapped;
    xf->swapped = nullptr;
    char dir[MAXFNAMELEN], path[MAXFNAMELEN];
    PathDirName(fname, dir);
    ComposeFileName(xf->xformName ? xf->xformName : "", dir, nullptr, path);
    WriteOneXFormFile(hset, xf, path, binary);
    // Registers the first transform and gives it a use of 1, so if the second one names it as its
    // parent, a reference is written there and not a second copy. The reference needs the macro,
    // because its name is found through the structure's address.
    CreateXFormMacro(hset, xf, xf->xformName ? xf->xformName : "");
    xf->useCount = 1;
    ComposeFileName(sw->xformName ? sw->xformName : "", dir, nullptr, path);
    WriteOneXFormFile(hset, sw, path, binary);
    return;
  }
  WriteOneXFormFile(hset, xf, fname, binary);
}
