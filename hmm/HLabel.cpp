// Label module: name table, transcriptions, label files and master label
// files.
#include "hmm/HLabel.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// Module state

MemoryHeap namecellHeap;
// Holds the index entries with their patterns and directories. Names live on namecellHeap instead,
// so emptying this heap leaves LabIds valid.
MemoryHeap mlfHeap;
bool labelModuleReady = false;

// Zero-initialised static storage: only the pages of the buckets names fall
// into are ever touched, as a look-up reads the head of a used bucket only.
NameEntry* hashTab[NAMETABLESIZE];
BucketUse<NAMETABLESIZE> nameBucketUse;
// A look-up starts at one trial and adds one per entry that does not match, so a hit on the third
// entry of a chain counts 3 and a miss in an unused bucket counts 1.
long long numAccesses = 0;
long long numTrials = 0;

ConfigParam* cParm[MAXGLOBS];
int nParm = 0;

int trace = 0;
bool stripTriPhones = false;
bool v1Compat = false;
char labelQuote = 0;
// 0 stores every level of a NATIVE file; n stores only the n-th, counted from 1.
int transAlt = 0;
// 0 leaves a transcription as read. A value k from 1 up makes LOpen call FilterLevel with k - 1,
// so 1 keeps the main names and drops the auxiliary levels.
int transLev = 0;
// Multiplied into NATIVE times on loading and divided out on saving, so a file loaded and saved
// under one setting keeps its times.
double nativeLabelTimeScale = 1.0;

constexpr int T_MLF = 0x01;   // search and load messages
constexpr int T_HSH = 0x02;   // hash values of a search
constexpr int T_MAT = 0x04;   // pattern comparisons
constexpr int T_SUB = 0x08;   // file names tried
constexpr int T_NATIVE = 0x10;   // reading NATIVE label lists
constexpr int T_NAM = 0x20;   // name table statistics
constexpr int T_SAV = 0x40;   // saving message

// Upper limit on the auxiliary levels stored for one label.
constexpr int MAXAUXFIELDS = 99;
constexpr int MLFLINE = 1024;

// Master label file index, on mlfHeap and emptied with it.
struct MlfIndex {
  // Entries stay in the order they were added, and a search from the head takes the first one that
  // matches and can be opened.
  MLFIndexEntry* head = nullptr;
  MLFIndexEntry* tail = nullptr;
  MLFIndexEntry* resume = nullptr;  // where the next search starts
  int count = 0;
};
MlfIndex mlf;
// Immediate definitions are read by seeking in this handle, so it stays open after LoadMasterFile
// returns.
FILE* mlfFile = nullptr;
Boolean mlfIsPipe = FALSE;
// Set by IsEndLine while a file is indexed and reported once at the end, however many lines had
// spaces.
bool mlfSpaceWarn = false;

// Token reader state.
enum LabelToken {
  NoToken = 0,
  NumberToken = 1,
  NameToken = 2,
  LineEndToken = 3,
  LevelSeparatorToken = 4,
  CommaToken = 5,
  EndToken = 6
};
// NoToken tells GetLabTok that no character of the source has been read yet.
LabelToken curtok = NoToken;
double curnum = 0.0;
// Never destroyed: a scoring may still run on its thread at exit.
auto& curtext = *new std::string();
// One character of look-ahead: after a token is read, this is the first character behind it.
int curch = ' ';

// The heap the current reader allocates on.
MemoryHeap* readHeap = nullptr;

}  // namespace

// ---------------------------------------------------------------------------
// Names

unsigned LabelHash(const char* s) {
  // Unsigned arithmetic wraps on long names, and the signed cast gives bytes above 127 the same
  // hash whatever sign plain char has. Example: "ab" gives 97 * 31 + 98 = 3105.
  unsigned h = 0;
  for (const char* p = s; *p; ++p) h = h * 31u + static_cast<unsigned>(static_cast<signed char>(*p));
  return h;
}

// LookupLabId counts the access before it calls this, so the divisor is at least 1.
static void PrintNameTabStats() {
  printf("Name Table Statistics:\n");
  printf("Total Accesses: %lld\n", numAccesses);
  printf("Ave Search Len: %f\n", static_cast<double>(static_cast<float>(numTrials) / static_cast<float>(numAccesses)));
  PrintHeapStats(&namecellHeap);
  printf("\n");
  fflush(stdout);
}

// Equal texts give the same entry, so callers can compare names by pointer. The result is null for
// a null name, for an unknown name when create is false, and when the heap gives no memory.
LabId LookupLabId(const char* name, bool create) {
  if (name == nullptr) return nullptr;
  ++numAccesses;
  ++numTrials;
  if ((trace & T_NAM) && numAccesses % 100 == 0) PrintNameTabStats();
  const unsigned bucket = LabelHash(name) % NAMETABLESIZE;
  NameEntry*& head = hashTab[bucket];
  // The head of an unmarked bucket must not be relied on, so this flag guards both the search and
  // the link made for a new entry.
  const bool used = nameBucketUse.used(bucket);
  for (NameEntry* e = used ? head : nullptr; e != nullptr; e = e->next) {
    if (strcmp(e->text, name) == 0) return e;
    ++numTrials;
  }
  if (!create) return nullptr;
  auto* e = static_cast<NameEntry*>(New(&namecellHeap, sizeof(NameEntry)));
  if (e == nullptr) return nullptr;
  e->text = CopyString(&namecellHeap, name);
  e->aux = nullptr;
  e->next = used ? head : nullptr;
  // New names go to the front of the chain. The bucket is marked only after the head is written,
  // which keeps the rule that a marked bucket has a usable head.
  head = e;
  nameBucketUse.mark(bucket);
  return e;
}

// Must run before the first look-up that creates a name or the first LoadMasterFile, since both
// allocate on the heaps made here.
void InitLabelModule() {
  // The name table and its heap live for the process: a second call only
  // re-reads the settings, so LabIds handed out earlier stay valid.
  if (!labelModuleReady) {
    RegisterModuleVersion("HLabel", "");
    CreateHeap(&namecellHeap, "namecellHeap", MSTAK, 1, 0.5, 5000, 20000);
    CreateHeap(&mlfHeap, "mlfHeap", MSTAK, 1, 0.5, 10000, 50000);
    labelModuleReady = true;
  }
  // Settings return to their defaults first, so a key that is no longer configured does not keep
  // the value of an earlier call.
  trace = 0;
  stripTriPhones = false;
  v1Compat = false;
  labelQuote = 0;
  transAlt = 0;
  transLev = 0;
  nativeLabelTimeScale = 1.0;
  nParm = GetConfig("HLABEL", true, cParm, MAXGLOBS);
  if (nParm > 0) {
    int i;
    Boolean b;
    double d;
    char buf[MAXSTRLEN];
    if (LookupConfigInt(cParm, nParm, "TRACE", &i)) trace = i;
    if (LookupConfigBool(cParm, nParm, "STRIPTRIPHONES", &b)) stripTriPhones = b;
    if (LookupConfigBool(cParm, nParm, "V1COMPAT", &b)) v1Compat = b;
    if (LookupConfigString(cParm, nParm, "LABELSQUOTE", buf)) labelQuote = buf[0];
    if (LookupConfigInt(cParm, nParm, "TRANSALT", &i)) transAlt = i;
    if (LookupConfigInt(cParm, nParm, "TRANSLEV", &i)) transLev = i;
    if (LookupConfigFloat(cParm, nParm, "NATIVELABELTIMESCALE", &d)) nativeLabelTimeScale = d;
  }
}

// ---------------------------------------------------------------------------
// Transcriptions

Transcription* NewTranscription(MemoryHeap* x) {
  // New hands out raw memory and runs no constructor, so every field has to be set by hand here
  // and in the functions below.
  auto* t = static_cast<Transcription*>(New(x, sizeof(Transcription)));
  if (t == nullptr) return nullptr;
  t->head = t->tail = nullptr;
  t->numLists = 0;
  return t;
}

// The auxiliary arrays have auxLevels + 1 elements because levels count from 1; element 0 is never
// a level. With auxLevels 0 the three pointers stay null, so readers must check the level count or
// the pointer first.
Label* NewLabel(MemoryHeap* x, int auxLevels) {
  auto* l = static_cast<Label*>(New(x, sizeof(Label)));
  if (l == nullptr) return nullptr;
  l->name = nullptr;
  l->score = l->score2 = 0.0f;
  l->phoneScores = nullptr;
  l->start = l->end = 0.0;
  l->next = l->prev = nullptr;
  l->auxNames = nullptr;
  l->auxScores = l->auxScores2 = nullptr;
  if (auxLevels >= 1) {
    l->auxNames = static_cast<LabId*>(New(x, sizeof(LabId) * (auxLevels + 1)));
    l->auxScores = static_cast<float*>(New(x, sizeof(float) * (auxLevels + 1)));
    l->auxScores2 = static_cast<float*>(New(x, sizeof(float) * (auxLevels + 1)));
    for (int i = 0; i <= auxLevels; ++i) {
      l->auxNames[i] = nullptr;
      l->auxScores[i] = l->auxScores2[i] = 0.0f;
    }
  }
  return l;
}

LabelList* NewLabelList(MemoryHeap* x, int auxLevels) {
  auto* ll = static_cast<LabelList*>(New(x, sizeof(LabelList)));
  if (ll == nullptr) return nullptr;
  // Two sentinel labels bracket the list, so inserting and unlinking need no special case at the
  // ends. An empty list is one where head->next is tail.
  ll->head = NewLabel(x, 0);
  ll->tail = NewLabel(x, 0);
  ll->head->next = ll->tail;
  ll->tail->prev = ll->head;
  ll->next = nullptr;
  ll->auxLevels = auxLevels;
  return ll;
}

LabelList* AppendLabelList(Transcription* t, LabelList* ll) {
  // A null list is passed over without being counted. LoadNativeList returns null for a level
  // TRANSALT leaves out, so a three-level file read with TRANSALT 2 ends with numLists 1.
  if (ll == nullptr) return nullptr;
  if (t->head == nullptr) {
    t->head = t->tail = ll;
  } else {
    t->tail->next = ll;
    t->tail = ll;
  }
  ll->next = nullptr;
  ++t->numLists;
  return ll;
}

// Lists count from 1. A number past the end is an error and gives null, while a number below 1
// gives the first list because the loop does not run.
LabelList* GetLabelList(Transcription* t, int n) {
  if (n > t->numLists) {
    RaiseError(6570, "GetLabelList: n[%d] > numLists[%d]", n, t->numLists);
    return nullptr;
  }
  LabelList* ll = t->head;
  for (int i = 1; i < n && ll != nullptr; ++i) ll = ll->next;
  return ll;
}

// Walks from the front on each call, so stepping through a long list by index is quadratic; follow
// the next pointers instead.
Label* GetLabN(LabelList* ll, int n) {
  if (ll != nullptr && n >= 1) {
    int i = 1;
    for (Label* l = ll->head->next; l != nullptr && l != ll->tail; l = l->next, ++i)
      if (i == n) return l;
  }
  RaiseError(6571, "GetLabN: %d'th label nonexistent", n);
  return nullptr;
}

int CountLabels(LabelList* ll) {
  if (ll == nullptr) return 0;
  int n = 0;
  for (Label* l = ll->head->next; l != nullptr && l != ll->tail; l = l->next) ++n;
  return n;
}

void DeleteLabel(Label* l) {
  // Only the sentinels lack a neighbour on one side, which is how they are recognised.
  if (l->prev == nullptr || l->next == nullptr) {
    RaiseError(6571, "DeleteLabel: attempt to delete sentinel");
    return;
  }
  // The label is only unlinked. Its memory stays on its heap and its own next and prev still point
  // into the list.
  l->prev->next = l->next;
  l->next->prev = l->prev;
}

// An auxiliary name sits on the first label it covers and runs until the next label with a name at
// that level. Example: labels end at 10, 20 and 30, with names on the first and third; the first
// then ends at 20 and the third at 30. The level must not exceed the list's auxLevels.
double AuxLabelEndTime(Label* l, int level) {
  if (level == 0) return l->end;
  double end = l->end;
  // The tail sentinel has no next, so this test stops before its zero end time is taken.
  for (Label* p = l->next; p != nullptr && p->next != nullptr; p = p->next) {
    if (p->auxNames != nullptr && p->auxNames[level] != nullptr) break;
    end = p->end;
  }
  return end;
}

// Cuts at the first '-' and then at the last '+' of what remains: "a-b+c" becomes "b", and a name
// with neither sign is unchanged.
void StripTriphoneContext(char* s) {
  const char* centre = strchr(s, '-');
  centre = centre ? centre + 1 : s;
  std::string c(centre);
  size_t plus = c.rfind('+');
  if (plus != std::string::npos) c.resize(plus);
  // The centre is always at most as long as the name, so it fits in place.
  memmove(s, c.c_str(), c.size() + 1);
}

// ---------------------------------------------------------------------------
// Resets

void ResetLabelHeaps() {
  if (labelModuleReady) ResetHeap(&mlfHeap);
  // The index points into the heap just emptied, so both have to be cleared together. The open MLF
  // handle is not touched.
  mlf = MlfIndex();
}

// The index survives this call, but OpenLabFile passes over immediate definitions while no MLF is
// open.
void CloseMLFFile() {
  if (mlfFile != nullptr) FClose(mlfFile, mlfIsPipe);
  mlfFile = nullptr;
  mlfIsPipe = FALSE;
}

int NumMLFEntries() { return mlf.count; }

// ---------------------------------------------------------------------------
// Master label file index

namespace {

bool IsMLFSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::string Trim(const char* s) {
  std::string t(s);
  size_t a = 0;
  while (a < t.size() && IsMLFSpace(static_cast<unsigned char>(t[a]))) ++a;
  size_t b = t.size();
  while (b > a && IsMLFSpace(static_cast<unsigned char>(t[b - 1]))) --b;
  return t.substr(a, b - a);
}

// The body of an immediate definition ends at a line that is exactly ".".
bool IsEndLine(const char* line) {
  // One newline and one carriage return are removed, so files with either line ending are
  // recognised.
  std::string t(line);
  if (!t.empty() && t.back() == '\n') t.pop_back();
  if (!t.empty() && t.back() == '\r') t.pop_back();
  if (t == ".") return true;
  // In this mode blanks around the "." are accepted too. A "///" with blanks only raises the
  // warning flag, since it separates levels and does not end the body.
  if (v1Compat) {
    std::string tr = Trim(line);
    if (tr == "." || tr == "///") {
      if (tr.size() != t.size()) mlfSpaceWarn = true;
      return tr == ".";
    }
  }
  return false;
}

int ClassifyPattern(const std::string& p) {
  if (p.find('?') != std::string::npos) return GeneralPattern;
  if (p.find('*') != std::string::npos) {
    if (p.size() > 2 && p.compare(0, 2, "*/") == 0 && p.find('*', 2) == std::string::npos) return AnyPathPattern;
    return GeneralPattern;
  }
  return FixedPattern;
}

void AddMLFEntry(const std::string& pattern, int defKind, const std::string& subdir, long long offset) {
  auto* e = static_cast<MLFIndexEntry*>(New(&mlfHeap, sizeof(MLFIndexEntry)));
  if (e == nullptr) return;
  e->patternKind = ClassifyPattern(pattern);
  std::string pat = e->patternKind == AnyPathPattern ? pattern.substr(2) : pattern;
  e->pattern = CopyString(&mlfHeap, pat.c_str());
  // A wildcard pattern matches many names, so no hash can stand for it; MatchEntry does not look
  // at this field for such entries.
  e->patternHash = e->patternKind == GeneralPattern ? 0 : LabelHash(e->pattern);
  e->definitionKind = defKind;
  e->fileIndex = 0;
  e->offset = offset;
  e->subdir = defKind == ImmediateDefinition ? nullptr : CopyString(&mlfHeap, subdir.c_str());
  e->next = nullptr;
  if (mlf.tail == nullptr)
    mlf.head = e;
  else
    mlf.tail->next = e;
  mlf.tail = e;
  ++mlf.count;
}

// A pattern line: returns false for any other line.
bool ParsePatternLine(const char* line, std::string* pattern, const char** rest) {
  // The pattern is the text between the first two quotes, and rest is left just behind the closing
  // one so the caller can look for an arrow there.
  const char* q1 = strchr(line, '"');
  if (q1 == nullptr || q1[1] == '\0') return false;
  const char* q2 = strchr(q1 + 1, '"');
  if (q2 == nullptr) return false;
  pattern->assign(q1 + 1, q2 - q1 - 1);
  *rest = q2 + 1;
  return true;
}

}  // namespace

// Reads the file once to index its pattern lines, skipping the bodies, and leaves it open so
// OpenLabFile can seek to a body later. New entries are added behind those already in the index.
ReturnStatus LoadMasterFile(const char* fname) {
  Boolean isPipe = FALSE;
  FILE* f = FOpen(fname, HLABELFILTER, &isPipe);
  if (f == nullptr) {
    RaiseError(6510, "LoadMasterFile: cannot open MLF %s", fname);
    return FAIL;
  }
  char line[MLFLINE];
  if (fgets(line, MLFLINE, f) == nullptr) {
    FClose(f, isPipe);
    RaiseError(6513, "LoadMasterFile: MLF file is empty");
    return FAIL;
  }
  if (Trim(line) != "#!MLF!#") RaiseError(6551, "LoadMasterFile: MLF file header is missing");
  // The one open MLF: an earlier one stays open until CloseMLFFile, so
  // close it here rather than lose its handle.
  if (mlfFile != nullptr) CloseMLFFile();
  mlfFile = f;
  mlfIsPipe = isPipe;
  mlfSpaceWarn = false;
  bool inEntry = false;
  while (fgets(line, MLFLINE, f) != nullptr) {
    // Inside a body nothing is parsed, or a quoted label name would be taken for a pattern.
    if (inEntry) {
      if (IsEndLine(line)) inEntry = false;
      continue;
    }
    std::string pattern;
    const char* rest = nullptr;
    if (!ParsePatternLine(line, &pattern, &rest)) continue;
    const char* gt = rest[0] != '\0' ? strchr(rest + 1, '>') : nullptr;
    int defKind = ImmediateDefinition;
    if (gt != nullptr && gt[-1] == '-') defKind = SubdirectoryDefinition;
    if (gt != nullptr && gt[-1] == '=') defKind = FullSubdirectoryDefinition;
    if (defKind == ImmediateDefinition) {
      // Taken right after the pattern line was read, so it is the position of the body's first
      // line. A read before this point would shift it.
      long long pos = ftell(f);
      if (pos < 0) RaiseError(6521, "LoadMasterFile: cant ftell on MLF file");
      AddMLFEntry(pattern, defKind, "", pos);
      inEntry = true;
    } else {
      std::string dir;
      const char* dummy = nullptr;
      // gt cannot be null here, as the kind only changes from immediate when an arrow was found.
      if (!ParsePatternLine(gt + 1, &dir, &dummy)) {
        std::string shown(line);
        while (!shown.empty() && (shown.back() == '\n' || shown.back() == '\r')) shown.pop_back();
        RaiseError(6551, "LoadMasterFile: Missing subdir in MLF\n(%s)", shown.c_str());
        continue;
      }
      // A definition of this kind has no body in the MLF, so its offset is a marker and is never
      // sought to.
      AddMLFEntry(pattern, defKind, dir, -1);
    }
  }
  if (mlfSpaceWarn) RaiseError(-6551, "LoadMasterFile: . or %s on line with spaces in %s", "///", fname);
  return SUCCESS;
}

// ---------------------------------------------------------------------------
// Token reader

namespace {

// Must start with a digit or sign and end with a digit. "-12.5" and "1e7" are numbers; "3.", ".5"
// and "+" are names.
bool IsLabelNumber(const std::string& s) {
  if (s.empty()) return false;
  char c0 = s[0];
  if (!(isdigit(static_cast<unsigned char>(c0)) || c0 == '+' || c0 == '-')) return false;
  if (!isdigit(static_cast<unsigned char>(s.back()))) return false;
  for (size_t i = 1; i + 1 < s.size(); ++i) {
    char c = s[i];
    if (!(isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.' || c == 'E' || c == 'e'))
      return false;
  }
  return true;
}

// Is the rest of the line (after blanks) empty? Peeks without consuming
// anything but blanks, which a token never starts with.
bool RestOfLineEmpty(InputSource* src) {
  while (curch == ' ' || curch == '\t') curch = NextSourceChar(src);
  // End of file counts as the end of the line, so a final separator without a newline is still
  // seen.
  return curch == '\n' || curch == '\r' || curch == EOF;
}

// Each call replaces curtok, curtext and curnum, so a caller must use them before asking for the
// next token. End of input keeps returning EndToken.
LabelToken GetLabTok(InputSource* src, bool native) {
  curnum = 0.0;
  curtext.clear();
  if (curtok == NoToken) curch = NextSourceChar(src);
  // True only for a token in the first column. Leading blanks clear it, so an indented "." or
  // "///" is ordinary text unless V1COMPAT is on.
  bool lineStart = curtok == NoToken || curtok == LineEndToken;
  while (curch == ' ' || curch == '\t') {
    curch = NextSourceChar(src);
    lineStart = false;
  }
  // A comment is skipped up to its line end but not past it, so the line still yields a
  // LineEndToken.
  if (!native && curch == ';') {
    while (curch != '\n' && curch != '\r' && curch != EOF) curch = NextSourceChar(src);
  }
  if (curch == EOF) return curtok = EndToken;
  if (curch == '\n') {
    curch = NextSourceChar(src);
    return curtok = LineEndToken;
  }
  if (curch == '\r') {
    curch = NextSourceChar(src);
    // A carriage return and newline pair counts as one line end; a second one would look like a
    // blank line and stop the label loops early.
    if (curch == '\n') curch = NextSourceChar(src);
    return curtok = LineEndToken;
  }
  if (!native && curch == ',') {
    curch = NextSourceChar(src);
    return curtok = CommaToken;
  }
  bool quoted = false;
  if (native) {
    // With an MLF index loaded, a "." alone on a line ends the transcription; otherwise the reader
    // would run on into the next entry of the MLF.
    if (lineStart && mlf.count > 0 && curch == '.') {
      int c2 = NextSourceChar(src);
      if (c2 == '\n' || c2 == '\r') {
        curch = c2;
        return curtok = EndToken;
      }
      // The character read last goes back first and curch follows below, so ReadString meets them
      // in their original order.
      PushBackSourceChar(c2, src);
    }
    PushBackSourceChar(curch, src);
    char buf[MAXSTRLEN];
    if (!ReadString(src, buf)) return curtok = EndToken;
    // A quoted token is never turned into a number, so a label named "12" can be written in
    // quotes.
    quoted = src->wasQuoted;
    curtext = buf;
    curch = NextSourceChar(src);
    if (lineStart && curtext == "///" && (curch == '\n' || curch == '\r')) return curtok = LevelSeparatorToken;
  } else {
    // Only blanks, tabs, line ends and commas end a word here: any other
    // character (a form feed, say) is taken into it, so every token moves on.
    while (curch != EOF && curch != ' ' && curch != '\t' && curch != '\n' && curch != '\r' && curch != ',' &&
           curtext.size() < MAXSTRLEN - 1) {
      curtext.push_back(static_cast<char>(curch));
      curch = NextSourceChar(src);
    }
  }
  if (!quoted && IsLabelNumber(curtext)) {
    curnum = atof(curtext.c_str());
    return curtok = NumberToken;
  }
  // Tested before context stripping so the separators are compared as written. RestOfLineEmpty
  // uses up trailing blanks, leaving curch at the line end.
  if (native && v1Compat && (curtext == "///" || curtext == ".") && RestOfLineEmpty(src))
    return curtok = curtext == "." ? EndToken : LevelSeparatorToken;
  // Applies to every name token of every format, auxiliary names included. The copy is needed
  // because the function edits a character buffer in place.
  if (stripTriPhones) {
    std::vector<char> b(curtext.begin(), curtext.end());
    b.push_back('\0');
    StripTriphoneContext(b.data());
    curtext = b.data();
  }
  return curtok = NameToken;
}

void StartReader() {
  // Drops the look-ahead of the previous file. Without this the first token would begin with a
  // character from the old source.
  curtok = NoToken;
  curch = ' ';
}

Label* AppendLabel(LabelList* ll, LabId name, double start, double end, float score) {
  // Room is made for the levels the list has now; LoadNativeList calls ExtendAux when a line
  // brings more. readHeap must be set, which LOpen does before any loader runs.
  Label* l = NewLabel(readHeap, ll->auxLevels);
  if (l == nullptr) return nullptr;
  l->name = name;
  l->start = start;
  l->end = end;
  l->score = score;
  // Inserted just before the tail sentinel, which keeps the labels in file order.
  l->prev = ll->tail->prev;
  l->next = ll->tail;
  ll->tail->prev->next = l;
  ll->tail->prev = l;
  return l;
}

// Gives every label of the list room for n auxiliary levels.
void ExtendAux(LabelList* ll, int n) {
  if (trace & T_NATIVE) printf("HLabel:     aux extended from %d to %d\n", ll->auxLevels, n);
  for (Label* l = ll->head->next; l != ll->tail; l = l->next) {
    auto* names = static_cast<LabId*>(New(readHeap, sizeof(LabId) * (n + 1)));
    auto* s1 = static_cast<float*>(New(readHeap, sizeof(float) * (n + 1)));
    auto* s2 = static_cast<float*>(New(readHeap, sizeof(float) * (n + 1)));
    for (int i = 0; i <= n; ++i) {
      // Existing levels are copied and new ones start as null names with zero scores. Old arrays
      // are left on the heap, not released.
      bool old = i >= 1 && i <= ll->auxLevels && l->auxNames != nullptr;
      names[i] = old ? l->auxNames[i] : nullptr;
      s1[i] = old ? l->auxScores[i] : 0.0f;
      s2[i] = old ? l->auxScores2[i] : 0.0f;
    }
    l->auxNames = names;
    l->auxScores = s1;
    l->auxScores2 = s2;
  }
  ll->auxLevels = n;
}

// Takes the current token's text as a name where one is due, consuming it
// unless it ends the line.
LabId TakeName() {
  // curtok stays as it is; callers step past the name with GetLabTok.
  std::string name = curtext;
  return LookupLabId(name.c_str(), true);
}

// Each line holds an optional start and end, a name, an optional score, then auxiliary names each
// with an optional score. On entry the first token has already been read; on return curtok is the
// token that stopped the list.
LabelList* LoadNativeList(InputSource* src, int n) {
  // A level that is not wanted is still parsed, because that is the only way to reach the
  // separator behind it.
  bool store = transAlt == 0 || transAlt == n;
  LabelList* ll = store ? NewLabelList(readHeap, 0) : nullptr;
  if (trace & T_NATIVE) printf("HLabel: looking for lab list\n");
  while (curtok == NumberToken || curtok == NameToken) {
    // -1 marks a missing time, and SaveNativeList writes no time that is negative.
    double start = -1.0, end = -1.0;
    float score = 0.0f;
    if (curtok == NumberToken) {
      // With a scale of 100, the line "5 8 a" gives a start of 500 and an end of 800.
      start = curnum * nativeLabelTimeScale;
      GetLabTok(src, true);
      if (curtok == NumberToken) {
        end = curnum * nativeLabelTimeScale;
        GetLabTok(src, true);
      }
    }
    LabId name;
    if (curtok == NameToken) {
      name = TakeName();
      GetLabTok(src, true);
    } else {
      RaiseError(6550, "LoadNativeList: Label Name Expected");
      name = TakeName();
      if (curtok == NumberToken) GetLabTok(src, true);
    }
    if (curtok == NumberToken) {
      score = static_cast<float>(curnum);
      GetLabTok(src, true);
    }
    if (trace & T_NATIVE) printf("HLabel: adding %.0f %.0f %s %f\n", start, end, name->text, score);
    // Collected first and stored afterwards, since the number of levels is known only at the end
    // of the line.
    std::vector<LabId> auxNames;
    std::vector<float> auxScores;
    while (curtok != LineEndToken && curtok != EndToken) {
      if (curtok != NameToken) RaiseError(6550, "LoadNativeList: Aux Label Name Expected");
      LabId an = TakeName();
      GetLabTok(src, true);
      float as = 0.0f;
      if (curtok == NumberToken) {
        as = static_cast<float>(curnum);
        GetLabTok(src, true);
      }
      if (static_cast<int>(auxNames.size()) >= MAXAUXFIELDS) {
        // Only the name vector grows past the limit. The score vector stops at 99, and the level
        // count below is taken from it.
        auxNames.push_back(nullptr);  // counted, not stored
        continue;
      }
      if (trace & T_NATIVE) {
        printf("HLabel:   adding aux lab %d = %s\n", static_cast<int>(auxNames.size()) + 1, an->text);
        printf("HLabel:   adding aux score %d = %f\n", static_cast<int>(auxNames.size()) + 1, as);
      }
      auxNames.push_back(an);
      auxScores.push_back(as);
    }
    if (static_cast<int>(auxNames.size()) >= MAXAUXFIELDS)
      RaiseError(6570, "ExtendAux: Too many auxiliary fields in label file");
    if (store) {
      int levels = static_cast<int>(auxScores.size());
      Label* l = AppendLabel(ll, name, start, end, score);
      if (l != nullptr) {
        // Must come before the copy, as the label was made with the list's old level count. If the
        // third line is the first with two auxiliary names, all three labels get room for two
        // levels.
        if (levels > ll->auxLevels) ExtendAux(ll, levels);
        for (int i = 1; i <= levels; ++i) {
          l->auxNames[i] = auxNames[i - 1];
          l->auxScores[i] = auxScores[i - 1];
        }
      }
    }
    if (curtok != LineEndToken) break;
    // A blank line, a separator or the end of input now ends the loop, since none of them starts a
    // label.
    GetLabTok(src, true);
  }
  return ll;
}

void LoadNativeLabels(Transcription* t, InputSource* src) {
  GetLabTok(src, true);
  // An input without labels leaves the transcription with no list at all, not with an empty one.
  if (curtok == NumberToken || curtok == NameToken) {
    int n = 1;
    AppendLabelList(t, LoadNativeList(src, n));
    while (curtok == LevelSeparatorToken) {
      // The separator's own line end has to be consumed before the first token of the next level
      // is read.
      GetLabTok(src, true);
      if (curtok != LineEndToken) RaiseError(6550, "LoadNativeList: End of Line after /// Expected");
      GetLabTok(src, true);
      AppendLabelList(t, LoadNativeList(src, ++n));
    }
  }
  while (curtok == LineEndToken) GetLabTok(src, true);
  if (curtok != EndToken) RaiseError(6550, "LoadNativeLabels: Junk at end of NATIVE transcription");
}

void LoadTIMITLabels(Transcription* t, InputSource* src) {
  LabelList* ll = NewLabelList(readHeap, 0);
  AppendLabelList(t, ll);
  GetLabTok(src, false);
  while (curtok == NumberToken) {
    // File positions are scaled by 625, so 1600 becomes 1000000.
    double start = curnum * 625.0;
    GetLabTok(src, false);
    if (curtok != NumberToken) RaiseError(6552, "LoadTIMITLabels: End Time expected in TIMIT Label File");
    double end = curnum * 625.0;
    // Moves on only from a number or name, so a line that is cut short does not swallow its line
    // end and run into the next one.
    if (curtok == NumberToken || curtok == NameToken) GetLabTok(src, false);
    if (curtok != NameToken) RaiseError(6552, "LoadTIMITLabels: Label Name expected in TIMIT Label File");
    LabId name = TakeName();
    if (curtok == NumberToken || curtok == NameToken) GetLabTok(src, false);
    AppendLabel(ll, name, start, end, 0.0f);
    if (curtok == LineEndToken) GetLabTok(src, false);
  }
}

bool IsScribeMarker() {
  // Only lines carrying one of these markers hold a label; the loader skips everything between
  // them.
  return curtok == NameToken && (curtext == "LBB:" || curtext == "LBA:" || curtext == "UTS:");
}

void LoadSCRIBELabels(Transcription* t, InputSource* src) {
  LabelList* ll = NewLabelList(readHeap, 0);
  AppendLabelList(t, ll);
  // 500 applies unless SOURCERATE is configured.
  double rate = 500.0;
  LookupConfigFloat(cParm, nParm, "SOURCERATE", &rate);
  GetLabTok(src, false);
  while (curtok != EndToken && !IsScribeMarker()) GetLabTok(src, false);
  if (curtok == EndToken) {
    RaiseError(6554, "LoadSCRIBELabels: Unexpected EOF");
    return;
  }
  // The first marker settles the layout for the whole file: one comma between the indices after
  // "UTS:", two after the others. At rate 500, "LBB: 100,,200,a b" gives a label a_b from 50000 to
  // 100000.
  bool doubleComma = curtext != "UTS:";
  // Each round starts with a marker as the current token and skips ahead to the next marker at its
  // end.
  while (curtok != EndToken) {
    GetLabTok(src, false);
    if (curtok != NumberToken) RaiseError(6554, "LoadSCRIBELabels: Start Index expected [%d]\n", curtok);
    double start = curnum * rate;
    GetLabTok(src, false);
    if (curtok != CommaToken) RaiseError(6554, "LoadSCRIBELabels: Comma expected [%d]\n", curtok);
    if (doubleComma) {
      GetLabTok(src, false);
      if (curtok != CommaToken) RaiseError(6554, "LoadSCRIBELabels: Comma expected [%d]\n", curtok);
    }
    GetLabTok(src, false);
    if (curtok != NumberToken) RaiseError(6554, "LoadSCRIBELabels: End Index expected [%d]\n", curtok);
    double end = curnum * rate;
    GetLabTok(src, false);
    if (curtok != CommaToken) RaiseError(6554, "LoadSCRIBELabels: Comma expected [%d]\n", curtok);
    GetLabTok(src, false);
    if (curtok != NameToken) RaiseError(6554, "LoadSCRIBELabels: Label expected [%d]\n", curtok);
    std::string name;
    // A label of several words becomes one name joined by underscores.
    while (curtok == NameToken) {
      if (!name.empty()) name += "_";
      name += curtext;
      GetLabTok(src, false);
    }
    // Cut to a length that fits a MAXSTRLEN buffer with its terminator.
    if (name.size() > MAXSTRLEN - 1) name.resize(MAXSTRLEN - 1);
    if (curtok != LineEndToken && curtok != EndToken)
      RaiseError(6554, "LoadSCRIBELabels: End of Line expected [%d]\n", curtok);
    AppendLabel(ll, LookupLabId(name.c_str(), true), start, end, 0.0f);
    while (curtok != EndToken && !IsScribeMarker()) GetLabTok(src, false);
  }
}

void LoadESPSLabels(Transcription* t, InputSource* src) {
  LabelList* ll = NewLabelList(readHeap, 0);
  AppendLabelList(t, ll);
  GetLabTok(src, false);
  // The header runs up to a token that starts with '#'. Only its nfields entry is checked, because
  // one label per line is all the loop below can read.
  while (curtok != EndToken && !(curtok == NameToken && curtext[0] == '#')) {
    if (curtok == NameToken && curtext == "nfields") {
      GetLabTok(src, false);
      if (curtok != NumberToken)
        RaiseError(6553, "LoadESPSLabels: Expecting field number");
      else if (curnum != 1.0)
        RaiseError(6553, "LoadESPSLabels: Can only read single field label files.");
    }
    GetLabTok(src, false);
  }
  if (curtok == EndToken) {
    RaiseError(6553, "LoadESPSLabels: Unexpected EOF in ESPS Waves Label file.");
    return;
  }
  GetLabTok(src, false);
  while (curtok != EndToken && curtok != NumberToken) GetLabTok(src, false);
  // The format gives end times only, so each label starts where the one before ended. Times 0.5
  // and 0.8 give the spans 0 to 5000000 and 5000000 to 8000000.
  double prev = 0.0;
  while (curtok == NumberToken) {
    double time = curnum * 10000000.0;
    GetLabTok(src, false);  // colour
    GetLabTok(src, false);
    if (curtok != NameToken) RaiseError(6553, "LoadESPSLabels: Expecting label string in ESPS Waves Label file.");
    LabId name = TakeName();
    if (time < prev) RaiseError(-6553, "LoadESPSLabels: time stamps out of order.");
    AppendLabel(ll, name, prev, time, 0.0f);
    prev = time;
    if (curtok == NameToken || curtok == NumberToken) GetLabTok(src, false);
    if (curtok != LineEndToken && curtok != EndToken) {
      RaiseError(6553, "LoadESPSLabels: End-of-line expected in ESPS Waves Label file.");
      while (curtok != LineEndToken && curtok != EndToken) GetLabTok(src, false);
    }
    if (curtok == LineEndToken) GetLabTok(src, false);
  }
}

// Makes auxiliary level lev the main level: labels without a name there are removed, the others
// take its name and score and stretch over the labels removed behind them. Level 0 keeps the main
// names.
void FilterLevel(Transcription* t, int lev) {
  for (LabelList* ll = t->head; ll != nullptr; ll = ll->next) {
    if (ll->auxLevels < lev) {
      // Promoting a level the list does not have would read past the
      // auxiliary arrays: report, and leave the list as it is.
      RaiseError(6570, "FilterLevel: level %d > max[%d]", lev, ll->auxLevels);
      continue;
    }
    if (lev >= 1) {
      for (Label* l = ll->head->next; l != ll->tail;) {
        Label* nxt = l->next;
        if (l->auxNames[lev] != nullptr) {
          l->name = l->auxNames[lev];
          l->score = l->auxScores[lev];
          // Reads the labels that follow, so it has to run before they are unlinked; walking
          // forwards ensures that.
          l->end = AuxLabelEndTime(l, lev);
        } else {
          DeleteLabel(l);
        }
        l = nxt;
      }
    }
    // The arrays are still there, but code that goes by auxLevels no longer sees them.
    ll->auxLevels = 0;
  }
}

// Hashes are compared first because that is cheap, and strcmp then rules out two names sharing a
// hash. Wildcard patterns are matched against the whole requested name.
bool MatchEntry(MLFIndexEntry* e, const char* fname, unsigned fixedHash, const char* base, unsigned anyHash) {
  switch (e->patternKind) {
    case FixedPattern:
      if (trace & T_MAT) printf("HLabel:  fixed match against %s[%d]\n", e->pattern, static_cast<int>(e->patternHash));
      return e->patternHash == fixedHash && strcmp(e->pattern, fname) == 0;
    case AnyPathPattern:
      if (trace & T_MAT) printf("HLabel:  anypath match against %s[%d]\n", e->pattern, static_cast<int>(e->patternHash));
      return e->patternHash == anyHash && strcmp(e->pattern, base) == 0;
    default:
      if (trace & T_MAT) printf("HLabel:  general match against %s\n", e->pattern);
      return WildcardMatch(fname, e->pattern);
  }
}

// Tries the directory of a subdirectory definition; the open file or none.
FILE* TrySubdir(MLFIndexEntry* e, const char* fname, bool* isPipe) {
  // Takes components off the end of the name and tries longer and longer tails. For x/y/a.lab and
  // directory d it tries d/a.lab, then d/y/a.lab, then d/x/y/a.lab.
  std::string remain(fname);
  if (remain.size() > MLFLINE - 1) remain.resize(MLFLINE - 1);
  std::string tail;
  while (!remain.empty()) {
    size_t slash = remain.rfind('/');
    std::string comp = slash == std::string::npos ? remain : remain.substr(slash + 1);
    remain = slash == std::string::npos ? std::string() : remain.substr(0, slash);
    tail = tail.empty() ? comp : comp + "/" + tail;
    while (!remain.empty() && remain.back() == '/') remain.pop_back();
    std::string path = e->subdir;
    if (path.empty() || path.back() != '/') path += "/";
    path += tail;
    if (trace & T_SUB) printf("HLabel: trying %s\n", path.c_str());
    FILE* f = FOpenRegular(path.c_str());
    if (f != nullptr) {
      *isPipe = false;
      if (trace & T_MLF) printf("HLabel: Loading Label File %s [Pattern %s]\n", path.c_str(), e->pattern);
      return f;
    }
    // The plain subdirectory kind stops after the bare file name; only the full kind goes on to
    // longer tails.
    if (e->definitionKind == SubdirectoryDefinition) break;
  }
  return nullptr;
}

// Finds the label file: master label file entries first, then the file
// system. Returns the open file (possibly the MLF, positioned at the body).
FILE* OpenLabFile(const char* fname, bool* isMLF, bool* isPipe) {
  *isMLF = false;
  *isPipe = false;
  unsigned fixedHash = LabelHash(fname);
  const char* slash = strrchr(fname, '/');
  const char* base = slash ? slash + 1 : fname;
  unsigned anyHash = LabelHash(base);
  if (trace & T_MLF) printf("HLabel: Searching for label file %s\n", fname);
  if (trace & T_HSH)
    printf("HLabel:  anypath hash = %d;  fixed hash = %d\n", static_cast<int>(anyHash), static_cast<int>(fixedHash));
  // The entry after the last immediate match is tried first, so files requested in MLF order are
  // found at once. Two entries with the same pattern are also served in turn by two successive
  // requests.
  bool fromResume = mlf.resume != nullptr;
  MLFIndexEntry* e = fromResume ? mlf.resume : mlf.head;
  while (e != nullptr) {
    if (MatchEntry(e, fname, fixedHash, base, anyHash)) {
      if (e->definitionKind == ImmediateDefinition) {
        if (mlfFile != nullptr) {
          if (fseek(mlfFile, static_cast<long>(e->offset), SEEK_SET) != 0)
            RaiseError(6521, "OpenLabFile: cant seek to label def in MLF");
          if (trace & T_MLF) printf("HLabel: Loading Immediate Def [Pattern %s]\n", e->pattern);
          mlf.resume = e->next;
          *isMLF = true;
          return mlfFile;
        }
      } else {
        // A match whose directory lacks the file does not end the search; later entries and
        // finally the name itself are still tried.
        FILE* f = TrySubdir(e, fname, isPipe);
        if (f != nullptr) return f;
      }
    }
    // Only one entry is tried at the resume point. After a miss the whole index is searched from
    // its head.
    if (fromResume) {
      fromResume = false;
      mlf.resume = nullptr;
      e = mlf.head;
    } else {
      e = e->next;
    }
  }
  if (trace & T_SUB) printf("HLabel: trying actual file %s\n", fname);
  FILE* f = FOpenRegular(fname);
  if (f != nullptr && (trace & T_MLF)) printf("HLabel: Loading Actual Label File %s\n", fname);
  return f;
}

DataFileFormat ResolveFormat(DataFileFormat fmt, const char* key) {
  // An explicit format wins, then the configured one, and NATIVE is the fallback.
  if (fmt != UNDEFF) return fmt;
  char buf[MAXSTRLEN];
  if (LookupConfigString(cParm, nParm, key, buf)) return Str2Format(buf);
  return NATIVE;
}

}  // namespace

// After a reported format or open error the result is an empty transcription, not null, so a
// caller should look at numLists. Null means the heap gave no memory.
Transcription* LOpen(MemoryHeap* x, const char* fname, DataFileFormat fmt) {
  Transcription* t = NewTranscription(x);
  if (t == nullptr) return nullptr;
  fmt = ResolveFormat(fmt, "SOURCELABEL");
  if (fmt != NATIVE && fmt != TIMIT && fmt != SCRIBE && fmt != ESPS) {
    RaiseError(6572, "LOpen: Illegal label file format [%d]", static_cast<int>(fmt));
    return t;
  }
  bool isMLF = false, isPipe = false;
  FILE* f = OpenLabFile(fname, &isMLF, &isPipe);
  if (f == nullptr) {
    RaiseError(6510, "LOpen: Unable to open label file %s", fname);
    return t;
  }
  InputSource src;
  WrapFileAsSource(f, &src);
  src.name = fname;
  // The loaders allocate through this pointer, so it is set before any of them runs and cleared
  // once they are done.
  readHeap = x;
  StartReader();
  switch (fmt) {
    case NATIVE: LoadNativeLabels(t, &src); break;
    case TIMIT: LoadTIMITLabels(t, &src); break;
    case SCRIBE: LoadSCRIBELabels(t, &src); break;
    default: LoadESPSLabels(t, &src); break;
  }
  // The reader may hold one character pushed back into the stream; the next
  // search seeks anyway, so nothing is lost.
  if (!isMLF) FClose(f, isPipe);
  readHeap = nullptr;
  // TRANSLEV counts the main names as 1 while auxiliary levels start at 1, hence the subtraction.
  if (transLev >= 1) FilterLevel(t, transLev - 1);
  return t;
}

// ---------------------------------------------------------------------------
// Saving

namespace {

void SaveNativeList(FILE* f, LabelList* ll, bool perPhone) {
  // The first pass finds which score columns are needed. If one label has a non-zero score, every
  // line gets the column, zeros included.
  bool anyScore = false;
  std::vector<bool> anyAux(ll->auxLevels + 1, false);
  for (Label* l = ll->head->next; l != ll->tail; l = l->next) {
    if (l->score != 0.0f) anyScore = true;
    for (int i = 1; i <= ll->auxLevels; ++i)
      if (l->auxScores != nullptr && l->auxScores[i] != 0.0f) anyAux[i] = true;
  }
  for (Label* l = ll->head->next; l != ll->tail; l = l->next) {
    // An end time is written only behind a start time, because a lone number would be read back as
    // a start.
    if (l->start >= 0.0) {
      fprintf(f, "%.0f ", l->start / nativeLabelTimeScale);
      if (l->end >= 0.0) fprintf(f, "%.0f ", l->end / nativeLabelTimeScale);
    }
    WriteQuotedString(f, l->name != nullptr ? l->name->text : "", labelQuote);
    if (anyScore) {
      fprintf(f, " %f", l->score);
      // The per-phone columns depend on the score column and are left out when all scores are
      // zero.
      if (perPhone) {
        fprintf(f, " %f", l->score2);
        // A label without its per-phone vector still gets the full column
        // count, so a reader counting fields stays in step.
        for (int p = 0; p < NUMPHONES; ++p) fprintf(f, " %f", l->phoneScores != nullptr ? l->phoneScores[p] : 0.0);
      }
    }
    for (int i = 1; i <= ll->auxLevels; ++i) {
      if (l->auxNames == nullptr || l->auxNames[i] == nullptr) continue;
      fputc(' ', f);
      WriteQuotedString(f, l->auxNames[i]->text, labelQuote);
      if (anyAux[i]) fprintf(f, " %f %f", l->auxScores[i], l->auxScores2[i]);
    }
    fputc('\n', f);
  }
}

void SaveESPSLabels(FILE* f, Transcription* t) {
  if (t->numLists > 1) RaiseError(6572, "SaveESPSLabels: can't save multiple level transcription.");
  fprintf(f, "#\n");
  // Only the first list is written.
  LabelList* ll = t->head;
  if (ll == nullptr) return;
  for (Label* l = ll->head->next; l != ll->tail; l = l->next)
    fprintf(f, "%f 121 %s\n", (l->end + 0.5) * 0.0000001, l->name != nullptr ? l->name->text : "");
}

}  // namespace

int LSave(const char* fname, Transcription* t, DataFileFormat fmt, int perPhone) {
  Boolean isPipe = FALSE;
  FILE* f = FOpen(fname, HLABELOFILTER, &isPipe);
  if (f == nullptr) {
    ReportRecoverableError(6511, "LSave 1: Unable to create label file %s", fname);
    return -1;
  }
  fmt = ResolveFormat(fmt, "TARGETLABEL");
  if (trace & T_SAV) printf("HLabel: Saving transcription to %s in format %s\n", fname, Format2Str(fmt));
  if (fmt == NATIVE) {
    // The "///" goes between lists and not after the last, matching the separator GetLabTok
    // recognises on loading.
    for (LabelList* ll = t->head; ll != nullptr; ll = ll->next) {
      SaveNativeList(f, ll, perPhone != 0);
      if (ll->next != nullptr) fprintf(f, "///\n");
    }
  } else if (fmt == ESPS) {
    SaveESPSLabels(f, t);
  } else {
    // The file was opened before the format was known, so it has to be closed on this path too.
    FClose(f, isPipe);
    ReportRecoverableError(6572, "LSave: Illegal label file format.");
    return -1;
  }
  FClose(f, isPipe);
  return 0;
}
