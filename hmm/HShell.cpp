/*
 * Process-wide services for the toolkit: arguments, configuration settings, script files, opening
 * files and filter pipes, character sources, quoted strings, number blocks, path pieces and
 * wildcard matching. InitShell reads configuration files through the same InputSource and
 * ReadString code offered to other readers, keeps the arguments it does not use itself, and copies
 * the HSHELL settings into the flags that FOpen, QuotedText and the byte-order tests consult.
 * GetNextArg then hands out the saved arguments, followed by the words of the script file. The
 * functions share one ShellState without a lock; the table of held folders has its own. Error
 * reports return to their caller, so code after a report still has to leave a usable result.
 */
#include "hmm/HShell.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

// Handed to posix_spawnp, so a filter command runs with this process's environment.
extern char **environ;

// RaiseError returns instead of ending the process, so this flag is what remains to show that a
// fatal error was reported. VReport sets it for positive codes that are not recoverable, and it
// stays set until ResetShellState.
int toolkitErrorFlag = 0;
// FALSE until InitShell has probed the host. Before that MustSwapOnRead and MustSwapOnWrite answer
// FALSE, so binary numbers would pass through in host order.
Boolean hostIsLittleEndian = FALSE;

namespace {

// ---------------------------------------------------------------------------
// Shell state

constexpr int kMaxConfigDepth = 16;
// The limit also holds for ReadString and script words, but going over it differs: ReadConfName
// returns FALSE, ReadString reports an error, and ScriptWord drops the surplus characters.
constexpr int kMaxName = 255;  // names and values in configuration files
// Slots are reused in a circle, so the name returned by RegisterExtFileName is overwritten by the
// fifth registration after it.
constexpr int kExtSlots = 5;
constexpr const char *kUninitialised = "<Uninitialised>";

// What one run of the shell holds: the arguments, the script file, the
// configuration read and the shell's own settings. ResetShellState puts
// every field back to these values.
struct ShellState {
  // Saved argument vector of the current run. Entry 0 is the program name.
  std::vector<std::string> savedArgs = {kUninitialised, ""};
  // Counts the program name too, hence 1 for no arguments. nextArg runs on past this count while
  // script words are handed out, which is what ArgsRemaining relies on.
  int argCount = 1;  // saved arguments
  int nextArg = 1;   // index of the next argument to hand out
  // The program name error lines show; kept past FreeShellArgs so reports
  // made after the run still name it.
  std::string progName = kUninitialised;

  FILE *scriptFile = nullptr;
  // Words in the whole script file, counted once by SetScriptFile. It does not go down as words
  // are taken; nextArg goes up instead.
  int scriptWords = 0;
  // TRUE while scriptWord holds a word that was read but not consumed, so repeated peeks return
  // the same word instead of reading on through the file.
  Boolean scriptPending = FALSE;
  // Whether the current argument was a quoted script word. It makes PeekArgKind call a quoted 12 a
  // string rather than a number.
  Boolean scriptQuoted = FALSE;

  // Newest setting first. The list owns its records with their user, name and text value, and
  // ResetShellState frees them. A null user marks a global setting.
  ConfigParam *configList = nullptr;
  int numConfigParms = 0;
  int configDepth = 0;
  int numShellParms = 0;  // of shellParms

  int shellTrace = 0;
  Boolean noNumEscapes = FALSE;
  Boolean abortOnError = FALSE;
  Boolean natReadOrder = FALSE;
  Boolean natWriteOrder = FALSE;
  Boolean extendFileNames = TRUE;
  int maxTryOpen = 1;

  Boolean versionFlag = FALSE;
  Boolean configFlag = FALSE;
  Boolean infoPrinted = FALSE;

  int extNext = 0;  // next slot of extSlots
  int extUsed = 0;
};
// Never destroyed: a scoring may still run on its thread at exit.
auto& shell = *new ShellState();

// Buffers, valid as far as the state above says.
// Never destroyed: a scoring may still run on its thread at exit.
auto& scriptWord = *new std::string();
// Borrowed pointers into configList, valid for the first numShellParms entries. StoreSetting
// changes an existing setting in place, so a new value shows up here, while a setting added after
// InitShell does not.
ConfigParam *shellParms[MAXGLOBS];

struct ExtFileName {
  char logName[MAXFNAMELEN];
  char actName[MAXFNAMELEN];
  long start;
  long end;
};
ExtFileName extSlots[kExtSlots];

// Running filter commands by the pipe that reads or writes them.
// Never destroyed: a scoring may still run on its thread at exit.
auto& filterPids = *new std::map<FILE *, pid_t>();

// Shared by the QuoteString calls that pass no buffer: the next such call overwrites the text of
// the last one.
char quoteBuffer[1024];

// Indexed by IOFilter, so the order must follow that enum; the assertion below checks just the
// count. FOpen uses the same name for the environment variable and the configuration setting, and
// takes entries up to HNOFILTER as input.
const char *const kFilterNames[] = {
    "HWAVEFILTER",    "HPARMFILTER",  "HLANGMODFILTER", "HMMLISTFILTER",  "HMMDEFFILTER",
    "HLABELFILTER",   "HNETFILTER",   "HDICTFILTER",    "LGRAMFILTER",    "LWMAPFILTER",
    "LCMAPFILTER",    "LMTEXTFILTER", "HNOFILTER",      "HWAVEOFILTER",   "HPARMOFILTER",
    "HLANGMODOFILTER", "HMMLISTOFILTER", "HMMDEFOFILTER", "HLABELOFILTER", "HNETOFILTER",
    "HDICTOFILTER",   "LGRAMOFILTER", "LWMAPOFILTER",   "LCMAPOFILTER",   "HNOOFILTER"};
static_assert(sizeof(kFilterNames) / sizeof(kFilterNames[0]) == HNOOFILTER + 1);

const char *const kKindNames[] = {"StrCKind", "IntCKind", "FltCKind", "BoolCKind", "AnyCKind"};

// A fixed ASCII set that does not depend on the locale. EOF is not in it, so loops that skip white
// space stop at the end of a file.
bool IsSpace(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
bool IsDigit(int c) { return c >= '0' && c <= '9'; }
bool IsAlnum(int c) {
  return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsOctal(int c) { return c >= '0' && c <= '7'; }
bool IsPrint(int c) { return c >= 0x20 && c < 0x7f; }

char *NewText(const std::string &s) {
  char *t = new char[s.size() + 1];
  std::memcpy(t, s.c_str(), s.size() + 1);
  return t;
}

// Copies as much as fits and always ends the text: "abcdef" into a buffer of 4 gives "abc". A null
// or zero-sized buffer is left alone.
void CopyOut(const std::string &s, char *buf, size_t size) {
  if (!buf || size == 0) return;
  size_t n = s.size() < size - 1 ? s.size() : size - 1;
  std::memcpy(buf, s.data(), n);
  buf[n] = '\0';
}

// A text that starts with a digit (or a sign and a digit) and converts
// wholly as a floating-point number.
bool IsNumberText(const char *s) {
  // Looking at the first characters keeps out forms strtod would accept by itself, such as "inf",
  // "nan" and ".5", which therefore count as plain text. "-3" and "0x1F" pass, while "3rd" fails
  // because strtod stops before its end.
  if (!(IsDigit(s[0]) || ((s[0] == '+' || s[0] == '-') && IsDigit(s[1])))) return false;
  char *end = nullptr;
  std::strtod(s, &end);
  return end && *end == '\0';
}

// The code alone picks warning or error: zero and below goes to stdout as a warning and leaves
// toolkitErrorFlag as it was, whatever recoverable says. Flushing stdout first keeps earlier
// output ahead of the message when both streams end up in the same place.
void VReport(int code, bool recoverable, const char *fmt, va_list ap) {
  fflush(stdout);
  if (code <= 0) {
    fprintf(stdout, " WARNING [%+d]  ", code);
    vfprintf(stdout, fmt, ap);
    fprintf(stdout, " in %s\n", shell.progName.c_str());
    fflush(stdout);
    return;
  }
  fprintf(stderr, "  ERROR [%+d]  ", code);
  vfprintf(stderr, fmt, ap);
  if (recoverable) {
    fprintf(stderr, "\n");
  } else {
    fprintf(stderr, "\n FATAL ERROR - Terminating program %s\n", shell.progName.c_str());
    toolkitErrorFlag = 1;
  }
  fflush(stderr);
}

}  // namespace

// ---------------------------------------------------------------------------
// Errors

void RaiseError(int code, const char *fmt, ...) {
  // Control comes back to the caller after the report. Callers here go on with a fallback or
  // return a failure value, and new ones must do the same.
  va_list ap;
  va_start(ap, fmt);
  VReport(code, false, fmt, ap);
  va_end(ap);
}

void ReportRecoverableError(int code, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  VReport(code, true, fmt, ap);
  va_end(ap);
}

void RegisterModuleVersion(const char *, const char *) {}

const char *ProgramName() { return shell.progName.c_str(); }

// ---------------------------------------------------------------------------
// Configuration

namespace {

// Reads a configuration name (letters and digits, upper-cased). A ':' or '='
// that ends it is left in the source. FALSE when it grows beyond 255.
Boolean ReadConfName(InputSource *src, std::string &s) {
  // Any other character that ends the name is consumed. In "TRACE = 1" the blank after TRACE is
  // gone, and SkipBlanks then leads to the '='. If the first character is no letter or digit, the
  // name is empty and the result still TRUE, so callers test for an empty name.
  s.clear();
  int c;
  while ((c = NextSourceChar(src)) != EOF && IsAlnum(c)) {
    if (int(s.size()) >= kMaxName) return FALSE;
    s += char(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  }
  if (c == ':' || c == '=' || c == EOF) PushBackSourceChar(c, src);
  return TRUE;
}

// Newlines count as blanks, so a name, its '=' and its value may stand on separate lines. EOF is
// pushed back like a character, and the next read sees it again.
void SkipBlanks(InputSource *src) {
  int c;
  do c = NextSourceChar(src);
  while (IsSpace(c));
  PushBackSourceChar(c, src);
}

// The kind decides whether val.s is owned text, so this has to run before SetValue changes the
// kind.
void FreeValue(ConfigParam *p) {
  if (p->kind == StrCKind) delete[] p->val.s;
  p->val.s = nullptr;
}

// The spelling alone decides the kind: "T" and "FALSE" are booleans, "1.5" a float, "12" an int,
// "3000000000" a float because it exceeds INT_MAX, and "true" in lower case a string. Quotes are
// gone by now, so a quoted number is a number too.
void SetValue(ConfigParam *p, const std::string &v) {
  const char *s = v.c_str();
  if (v == "T" || v == "TRUE") {
    p->kind = BoolCKind;
    p->val.b = TRUE;
  } else if (v == "F" || v == "FALSE") {
    p->kind = BoolCKind;
    p->val.b = FALSE;
  } else if (IsNumberText(s)) {
    if (std::strchr(s, '.')) {
      p->kind = FltCKind;
      p->val.f = std::strtod(s, nullptr);
    } else {
      // Whole numbers beyond an int are kept as the number they are.
      const long long n = std::strtoll(s, nullptr, 0);
      if (n >= INT_MIN && n <= INT_MAX) {
        p->kind = IntCKind;
        p->val.i = int(n);
      } else {
        p->kind = FltCKind;
        p->val.f = std::strtod(s, nullptr);
      }
    }
  } else {
    p->kind = StrCKind;
    p->val.s = NewText(v);
  }
}

// The same name may exist once as a global and once per user, and these don't replace each other.
// A repeated setting takes the later value within its old record, which keeps its address and its
// seen mark, so pointers handed out by GetConfig remain valid.
void StoreSetting(const std::string &user, bool global, const std::string &name,
                  const std::string &value) {
  for (ConfigParam *p = shell.configList; p; p = p->next) {
    if (name != p->name) continue;
    if (global ? p->user != nullptr : (p->user == nullptr || user != p->user)) continue;
    FreeValue(p);
    SetValue(p, value);
    return;
  }
  auto *p = new ConfigParam{};
  p->user = global ? nullptr : NewText(user);
  p->name = NewText(name);
  p->kind = StrCKind;
  p->val.s = nullptr;
  SetValue(p, value);
  p->seen = FALSE;
  p->next = shell.configList;
  shell.configList = p;
  ++shell.numConfigParms;
}

// Comments and include lines before the next setting. FALSE when an
// included file failed.
Boolean ConfigComments(InputSource *src, const char *fname) {
  for (;;) {
    SkipBlanks(src);
    int c = NextSourceChar(src);
    if (c != '#') {
      PushBackSourceChar(c, src);
      return TRUE;
    }
    do c = NextSourceChar(src);
    while (c == ' ' || c == '\t');
    const char *word = "include";
    int i = 0;
    while (word[i] && c == word[i]) {
      ++i;
      c = NextSourceChar(src);
    }
    // On a mismatch c already holds the first character that differs, which may be the newline
    // itself. The loop therefore tests c before reading; otherwise a bare "#" line would swallow
    // the line below it.
    if (word[i] != '\0') {  // a plain comment
      while (c != '\n' && c != EOF) c = NextSourceChar(src);
      continue;
    }
    PushBackSourceChar(c, src);
    std::string inc;
    if (!ReadString(src, inc)) {
      ReportRecoverableError(5050, "ReadConfig: parameter value expected %s",
                             DescribeSourcePosition(src).c_str());
      return FALSE;
    }
    SkipLine(src);
    // A bare name is looked for beside the including file: "/a/main.cfg" including "x.cfg" reads
    // "/a/x.cfg". A name containing a '/' is used as written.
    std::string path = std::strchr(inc.c_str(), '/') ? inc : PathDirName(fname) + inc;
    // Included settings go into the same list at this point, so lines after the include override
    // them.
    if (ReadConfigFile(path.c_str()) < SUCCESS) return FALSE;
  }
}

// Reads settings of the form NAME = value or USER : NAME = value until the source ends. Each is
// stored as soon as it is complete, so those before a faulty line stay in force although the
// result is FAIL.
ReturnStatus ReadConfigBody(InputSource *src, const char *fname) {
  std::string name, user, value;
  for (;;) {
    if (!ConfigComments(src, fname)) return FAIL;
    if (!ReadConfName(src, name)) return SUCCESS;  // an over-long name ends the file
    SkipBlanks(src);
    int c = NextSourceChar(src);
    if (name.empty() && c == EOF) return SUCCESS;
    bool global = true;
    // The colon shows that the word just read was the user, and that the setting's own name is
    // still to come.
    if (c == ':') {
      global = false;
      user = name;
      SkipBlanks(src);
      if (!ReadConfName(src, name)) return SUCCESS;
      if (name.empty()) {
        ReportRecoverableError(5050, "ReadConfigFile: param name expected %s",
                               DescribeSourcePosition(src).c_str());
        return FAIL;
      }
      SkipBlanks(src);
      c = NextSourceChar(src);
    }
    if (c != '=') {
      ReportRecoverableError(5050, "ReadConfigFile: = expected %s",
                             DescribeSourcePosition(src).c_str());
      return FAIL;
    }
    if (!ReadString(src, value)) {
      ReportRecoverableError(5050, "ReadConfig: parameter value expected %s",
                             DescribeSourcePosition(src).c_str());
      return FAIL;
    }
    StoreSetting(user, global, name, value);
  }
}

}  // namespace

// configDepth counts the files open at once through nested includes, so a file that includes
// itself fails at the seventeenth level instead of recursing without end. Each way out after the
// increment has to take it back. The file is opened through FOpen, so a filter command set for
// HNOFILTER applies to it.
ReturnStatus ReadConfigFile(const char *fname) {
  if (shell.configDepth >= kMaxConfigDepth) {
    ReportRecoverableError(5050, "ReadConfigFile: max #include depth reached (%s)", fname);
    return FAIL;
  }
  ++shell.configDepth;
  InputSource src;
  if (InitSource(fname, &src, HNOFILTER) < SUCCESS) {
    --shell.configDepth;
    ReportRecoverableError(5010, "ReadConfigFile: Can't open file %s", fname);
    return FAIL;
  }
  ReturnStatus r = ReadConfigBody(&src, fname);
  ReleaseSource(&src);
  --shell.configDepth;
  return r;
}

// A null list just counts the matching settings. The user's own settings come before the globals,
// and FindConfParm takes the first name that matches, so a user's setting hides a global one of
// the same name. Beyond max, each further setting is reported and left out, and the result stays
// at max.
int GetConfig(const char *user, Boolean withGlobals, ConfigParam **list, int max) {
  int n = 0;
  auto take = [&](ConfigParam *p) {
    if (!list) {
      ++n;
    } else if (n < max) {
      list[n++] = p;
    } else {
      RaiseError(5071, "GetConfig: more than %d for user %s%s", max, user ? user : "<null>",
                 withGlobals ? "with globals" : "");
    }
  };
  if (user)
    for (ConfigParam *p = shell.configList; p; p = p->next)
      if (p->user && std::strcmp(p->user, user) == 0) take(p);
  if (withGlobals || !user)
    for (ConfigParam *p = shell.configList; p; p = p->next)
      if (!p->user) take(p);
  return n;
}

// An int is accepted where a float is wanted. Any other mismatch of kind is reported but the index
// is still returned, which is why the lookup functions convert the value themselves. A name that
// is not in the list gives -1.
int FindConfParm(ConfigParam **list, int size, const char *name, ConfigKind kind) {
  for (int i = 0; i < size; ++i) {
    ConfigParam *p = list[i];
    if (std::strcmp(p->name, name) != 0) continue;
    if (kind != AnyCKind && p->kind != kind && !(kind == FltCKind && p->kind == IntCKind))
      RaiseError(5072, "FindConfParm: %s is %s but should be type %s", name, kKindNames[p->kind],
                 kKindNames[kind]);
    // PrintConfig puts '#' before settings that lack this mark, which shows misspelt or unused
    // names.
    p->seen = TRUE;
    return i;
  }
  return -1;
}

Boolean HasConfParm(ConfigParam **list, int size, const char *name) {
  return FindConfParm(list, size, name, AnyCKind) >= 0 ? TRUE : FALSE;
}

namespace {

// The value of a setting as text, also when it is of another kind.
std::string ValueText(const ConfigParam *p) {
  char buf[64];
  switch (p->kind) {
    case StrCKind: return p->val.s ? p->val.s : "";
    case IntCKind: snprintf(buf, sizeof buf, "%d", p->val.i); return buf;
    case FltCKind: snprintf(buf, sizeof buf, "%f", p->val.f); return buf;
    case BoolCKind: return p->val.b ? "TRUE" : "FALSE";
    default: return "";
  }
}

// A setting of another kind than asked for reads as the wanted kind; a text
// reads as 0.
double ValueNumber(const ConfigParam *p) {
  switch (p->kind) {
    case IntCKind: return p->val.i;
    case FltCKind: return p->val.f;
    case BoolCKind: return p->val.b;
    default: return 0;
  }
}

}  // namespace

// When the name is not set, str is left as it was, so a caller can put its default there first.
// The other lookups keep to the same rule.
Boolean LookupConfigString(ConfigParam **list, int size, const char *name, std::string &str) {
  int i = FindConfParm(list, size, name, StrCKind);
  if (i < 0) return FALSE;
  str = ValueText(list[i]);
  return TRUE;
}

Boolean LookupConfigString(ConfigParam **list, int size, const char *name, char *str,
                           size_t strSize) {
  std::string s;
  if (!LookupConfigString(list, size, name, s)) return FALSE;
  CopyOut(s, str, strSize);
  return TRUE;
}

// A value of another kind is TRUE when its number is not 0. A text reads as 0 and so gives FALSE.
Boolean LookupConfigBool(ConfigParam **list, int size, const char *name, Boolean *b) {
  int i = FindConfParm(list, size, name, BoolCKind);
  if (i < 0) return FALSE;
  *b = list[i]->kind == BoolCKind ? list[i]->val.b : (ValueNumber(list[i]) != 0 ? TRUE : FALSE);
  return TRUE;
}

Boolean LookupConfigInt(ConfigParam **list, int size, const char *name, int *ival) {
  int i = FindConfParm(list, size, name, IntCKind);
  if (i < 0) return FALSE;
  // After the report, a float is cut toward zero and held to the range of an int: 2.7 gives 2 and
  // 3000000000 gives 2147483647. The clamp comes before the cast because converting a double
  // outside the range is undefined.
  if (list[i]->kind == IntCKind) {
    *ival = list[i]->val.i;
  } else {
    // A number of another kind, already reported: held to what an int holds.
    const double v = ValueNumber(list[i]);
    *ival = std::isnan(v) ? 0 : int(std::clamp(v, double(INT_MIN), double(INT_MAX)));
  }
  return TRUE;
}

Boolean LookupConfigFloat(ConfigParam **list, int size, const char *name, double *fval) {
  int i = FindConfParm(list, size, name, FltCKind);
  if (i < 0) return FALSE;
  *fval = ValueNumber(list[i]);
  return TRUE;
}

void PrintConfig() {
  printf("\n");
  if (shell.numConfigParms == 0) {
    printf("No NATIVE Configuration Parameters Set");
  } else {
    printf("NATIVE Configuration Parameters[%d]\n", shell.numConfigParms);
    printf("  %-14s  %-14s  %16s\n", "Module/Tool", "Parameter", "Value");
    for (ConfigParam *p = shell.configList; p; p = p->next) {
      printf("%c %-14s  %-14s  ", p->seen ? ' ' : '#', p->user ? p->user : "", p->name);
      switch (p->kind) {
        case StrCKind: printf("%16s", p->val.s); break;
        case IntCKind: printf("%16d", p->val.i); break;
        case FltCKind: printf("%16f", p->val.f); break;
        case BoolCKind: printf("%16s", p->val.b ? "TRUE" : "FALSE"); break;
        default: break;
      }
      printf("\n");
    }
  }
  printf("\n");
  fflush(stdout);
}

// ---------------------------------------------------------------------------
// Arguments

ReturnStatus InitShell(int argc, const char *const argv[]) {
  // Starts a run. The options -A, -C, -S, -V and -D are used up here wherever they stand, and the
  // other arguments go to savedArgs in their order, to be fetched by GetNextArg.
  shell.savedArgs.clear();
  shell.savedArgs.emplace_back(argc > 0 && argv[0] ? argv[0] : "");
  shell.progName = shell.savedArgs[0];
  shell.argCount = 1;
  shell.nextArg = 1;

  // Read before the arguments, so a file given with -C overrides settings from the HCONFIG one.
  if (const char *hconfig = std::getenv("HCONFIG")) {
    if (ReadConfigFile(hconfig) < SUCCESS) {
      ReportRecoverableError(5020, "InitShell: ReadConfigFile failed on file %s", hconfig);
      return FAIL;
    }
  }
  // The value 1 in two bytes has its 1 in the first byte just on a little-endian host.
  const uint16_t probe = 1;
  hostIsLittleEndian = *reinterpret_cast<const unsigned char *>(&probe) == 1 ? TRUE : FALSE;

  for (int i = 1; i < argc; ++i) {
    const char *a = argv[i] ? argv[i] : "";
    if (std::strcmp(a, "-A") == 0) {
      for (int j = 0; j < argc; ++j) printf("%s ", argv[j] ? argv[j] : "");
      printf("\n");
      fflush(stdout);
      shell.infoPrinted = TRUE;
    } else if (std::strcmp(a, "-C") == 0) {
      if (i + 1 >= argc) {
        ReportRecoverableError(5020, "InitShell: Config file name expected");
        return FAIL;
      }
      const char *cf = argv[++i];
      if (ReadConfigFile(cf) < SUCCESS) {
        ReportRecoverableError(5020, "InitShell: ReadConfigFile failed on file %s", cf);
        return FAIL;
      }
    } else if (std::strcmp(a, "-S") == 0) {
      if (i + 1 >= argc) {
        ReportRecoverableError(5020, "InitShell: Script file name expected");
        return FAIL;
      }
      const char *sf = argv[++i];
      if (SetScriptFile(sf) < SUCCESS) {
        ReportRecoverableError(5020, "InitShell: SetScriptFile failed on file %s", sf);
        return FAIL;
      }
    } else if (std::strcmp(a, "-V") == 0) {
      shell.versionFlag = TRUE;
      shell.infoPrinted = TRUE;
    } else if (std::strcmp(a, "-D") == 0) {
      shell.configFlag = TRUE;
      shell.infoPrinted = TRUE;
    } else {
      shell.savedArgs.emplace_back(a);
      ++shell.argCount;
    }
  }
  // Comes before the HSHELL lookups below, so settings which those would mark as seen still print
  // with '#' here.
  if (shell.configFlag) PrintConfig();

  // Fetched after all configuration files are read, since settings added later would not be in
  // this array.
  shell.numShellParms = GetConfig("HSHELL", TRUE, shellParms, MAXGLOBS);
  if (shell.numShellParms == 0) return SUCCESS;
  int i;
  Boolean b;
  if (LookupConfigInt(shellParms, shell.numShellParms, "TRACE", &i)) shell.shellTrace = i;
  if (LookupConfigBool(shellParms, shell.numShellParms, "NONUMESCAPES", &b)) shell.noNumEscapes = b;
  if (LookupConfigBool(shellParms, shell.numShellParms, "ABORTONERR", &b)) shell.abortOnError = b;
  if (LookupConfigBool(shellParms, shell.numShellParms, "NATURALREADORDER", &b)) shell.natReadOrder = b;
  if (LookupConfigBool(shellParms, shell.numShellParms, "NATURALWRITEORDER", &b)) shell.natWriteOrder = b;
  if (LookupConfigBool(shellParms, shell.numShellParms, "EXTENDFILENAMES", &b)) shell.extendFileNames = b;
  if (LookupConfigInt(shellParms, shell.numShellParms, "MAXTRYOPEN", &i)) {
    // An out-of-range value is reported and replaced by 1, a single try.
    if (i < 1 || i > 3) {
      ReportRecoverableError(5073, "InitShell: MAXTRYOPEN out of range (%d)", i);
      i = 1;
    }
    shell.maxTryOpen = i;
  }
  return SUCCESS;
}

// Pointers that GetNextArg returned for saved arguments are no longer valid after this.
void FreeShellArgs() {
  shell.savedArgs.clear();
  shell.savedArgs.shrink_to_fit();
  shell.argCount = 1;
  shell.nextArg = 1;
}

void ResetArgIndex() { shell.nextArg = 1; }

// With two saved arguments and three script words, argCount is 3 and nextArg starts at 1, giving 3
// + 3 - 1 = 5.
int ArgsRemaining() { return shell.argCount + shell.scriptWords - shell.nextArg; }

// Saved arguments come first, then a script word already peeked at, then a fresh one. Without
// consume nothing moves, so the next call returns the same argument. A script word lives in the
// shared scriptWord buffer and lasts until the next one is read.
const char *GetNextArg(Boolean consume) {
  const char *s = nullptr;
  if (shell.nextArg < shell.argCount && shell.nextArg < int(shell.savedArgs.size())) {
    s = shell.savedArgs[shell.nextArg].c_str();
    shell.scriptQuoted = FALSE;
  } else if (shell.scriptPending) {
    s = scriptWord.c_str();
  } else {
    s = ScriptWord();
  }
  if (consume) {
    ++shell.nextArg;
    shell.scriptPending = FALSE;
  }
  return s;
}

// The number test comes before the '-' test, so "-3" is an IntArg and "-n" a SwitchArg. "1.5" is a
// FloatArg because of its point. Empty and quoted words are strings whatever they look like.
ArgKind PeekArgKind() {
  if (shell.argCount + shell.scriptWords <= shell.nextArg) return NoArg;
  const char *s = GetNextArg(FALSE);
  if (!s) return NoArg;
  if (shell.scriptQuoted || s[0] == '\0') return StringArg;
  if (IsNumberText(s)) return std::strchr(s, '.') ? FloatArg : IntArg;
  if (s[0] == '-') return SwitchArg;
  return StringArg;
}

// An argument of the wrong kind is reported and then taken all the same; with none left the result
// is an empty text, not null. The pointer may lead into an extended-name slot, a saved argument or
// scriptWord, so a caller that keeps the name needs a copy.
const char *TakeStringArg() {
  if (PeekArgKind() != StringArg) ArgError("String");
  const char *s = nullptr;
  if (ArgsRemaining() > 0) s = GetNextArg(TRUE);
  if (!s) return "";
  return shell.extendFileNames ? RegisterExtFileName(s) : s;
}

void ArgError(const char *kind) {
  const char *next = ArgsRemaining() > 0 ? GetNextArg(FALSE) : nullptr;
  if (!next)
    RaiseError(5020, "ArgError: %s arg requested but no args left", kind);
  else
    RaiseError(5021, "ArgError: %s arg requested but next is %s", kind, next);
}

// The new file is opened before the old one is closed, so a failure leaves the old script in use.
// The words are counted by reading the file to its end, after which it is rewound for the real
// reading.
ReturnStatus SetScriptFile(const char *fname) {
  FILE *f = FOpenRegular(fname);
  if (!f) {
    ReportRecoverableError(5010, "SetScriptFile: Cannot open script file %s", fname);
    return FAIL;
  }
  if (shell.scriptFile) std::fclose(shell.scriptFile);
  shell.scriptFile = f;
  shell.scriptWords = 0;
  while (ScriptWord()) ++shell.scriptWords;
  std::rewind(shell.scriptFile);
  // Counting leaves the mark set by the last word. Uncleared, GetNextArg would hand out that last
  // word first.
  shell.scriptPending = FALSE;
  return SUCCESS;
}

// Returns null without a script file or at its end. A word in quotes may contain blanks or be
// empty; a backslash has no special meaning here, unlike in ReadString.
const char *ScriptWord() {
  if (!shell.scriptFile) return nullptr;
  int c;
  do c = std::fgetc(shell.scriptFile);
  while (IsSpace(c));
  if (c == EOF) return nullptr;
  scriptWord.clear();
  // Words beyond 255 characters keep their first 255.
  auto add = [](int ch) {
    if (int(scriptWord.size()) < kMaxName) scriptWord += char(ch);
  };
  if (c == '"' || c == '\'') {
    int q = c;
    shell.scriptQuoted = TRUE;
    while ((c = std::fgetc(shell.scriptFile)) != EOF && c != q) add(c);
    if (c == EOF) RaiseError(5051, "ScriptWord: Closing quote missing in script file");
  } else {
    shell.scriptQuoted = FALSE;
    do add(c);
    while ((c = std::fgetc(shell.scriptFile)) != EOF && !IsSpace(c));
  }
  shell.scriptPending = TRUE;
  return scriptWord.c_str();
}

// ---------------------------------------------------------------------------
// Extended file names

const char *RegisterExtFileName(const char *s) {
  // "x.lab=long.wav[10,20]" is stored as logical name "x.lab", actual name "long.wav", start 10
  // and end 20, and the logical name is returned. The index is cut off before the split at '='.
  // Without '=' both names are the same, and without an index start and end are -1. A text with
  // neither sign comes back untouched.
  if (!shell.extendFileNames || (!std::strchr(s, '=') && !std::strchr(s, '['))) return s;
  if (shell.shellTrace & 4) printf("Ext File Name: %s\n", s);
  std::string rest = s;
  long st = -1, en = -1;
  size_t lb = rest.find('[');
  if (lb != std::string::npos) {
    std::string idx = rest.substr(lb + 1);
    rest.erase(lb);
    size_t comma = idx.find(',');
    if (comma == std::string::npos) {
      RaiseError(5024, "RegisterExtFileName: comma missing in index spec");
    } else {
      st = std::strtol(idx.c_str(), nullptr, 10);
      size_t rb = idx.find(']', comma);
      if (rb == std::string::npos)
        RaiseError(5024, "RegisterExtFileName: ] missing in index spec");
      else
        en = std::strtol(idx.c_str() + comma + 1, nullptr, 10);
    }
  }
  std::string logical = rest, physical = rest;
  size_t eq = rest.find('=');
  if (eq != std::string::npos) {
    logical = rest.substr(0, eq);
    physical = rest.substr(eq + 1);
  }
  // A name too long for a slot stays a plain name.
  if (logical.size() >= MAXFNAMELEN || physical.size() >= MAXFNAMELEN) return s;
  ExtFileName &slot = extSlots[shell.extNext];
  shell.extNext = (shell.extNext + 1) % kExtSlots;
  if (shell.extUsed < kExtSlots) ++shell.extUsed;
  CopyOut(logical, slot.logName, sizeof slot.logName);
  CopyOut(physical, slot.actName, sizeof slot.actName);
  slot.start = st;
  slot.end = en;
  if (shell.shellTrace & 4) {
    printf("%s=%s", slot.logName, slot.actName);
    if (st >= 0) printf("[%ld,%ld]", st, en);
    printf("\n");
  }
  return slot.logName;
}

// A pointer that RegisterExtFileName returned identifies its slot by address, which is exact even
// when several slots share a logical name. A copy of the name has to be compared as text, and then
// the newest match wins. actfn, st and en are set just when the result is TRUE.
Boolean GetFileNameExt(const char *logfn, std::string &actfn, long *st, long *en) {
  if (shell.extUsed == 0 || !logfn) return FALSE;
  const ExtFileName *found = nullptr;
  bool ambiguous = false;
  for (int i = 0; i < shell.extUsed; ++i)
    if (logfn == extSlots[i].logName) found = &extSlots[i];
  if (!found) {
    int matches = 0;
    // Walks back from the newest slot. With two slots filled extNext is 2, so the order is 1, 0,
    // 4, 3, 2, and the last three are skipped because they are not below extUsed.
    int i = (shell.extNext + kExtSlots - 1) % kExtSlots;
    for (int k = 0; k < kExtSlots; ++k, i = (i + kExtSlots - 1) % kExtSlots) {
      if (i >= shell.extUsed || std::strcmp(extSlots[i].logName, logfn) != 0) continue;
      if (!found) found = &extSlots[i];
      ++matches;
    }
    if (!found) return FALSE;
    ambiguous = matches > 1;
  }
  actfn = found->actName;
  *st = found->start;
  *en = found->end;
  if (shell.shellTrace & 4)
    printf("%sFile Ext found: %s=%s[%ld,%ld]\n", ambiguous ? "Ambiguous " : "", found->logName,
           found->actName, found->start, found->end);
  if (ambiguous)
    RaiseError(-1, "GetFileNameExt: ambiguous extended file name %s=%s[%ld,%ld]", found->logName,
               found->actName, found->start, found->end);
  return TRUE;
}

Boolean GetFileNameExt(const char *logfn, char *actfn, long *st, long *en, size_t actfnSize) {
  std::string s;
  if (!GetFileNameExt(logfn, s, st, en)) return FALSE;
  CopyOut(s, actfn, actfnSize);
  return TRUE;
}

// ---------------------------------------------------------------------------
// Listings and small services

Boolean PrVInfo() {
  if (shell.versionFlag) {
    printf("\nNative Version Information\n");
    char name[64] = "", ver[64] = "", who[64] = "", date[64] = "";
    sscanf("!HVER!Module:  Version [Who Date]", "!HVER!%63s %63s [%63s %63s", name, ver, who, date);
    size_t n = std::strlen(name);
    if (n && name[n - 1] == ':') name[n - 1] = '\0';
    n = std::strlen(date);
    if (n && date[n - 1] == ']') date[n - 1] = '\0';
    printf("%-10s %-10s %-6s %-9s : %s\n", name, ver, who, date, "CVS Info");
    printf("\n");
    fflush(stdout);
  }
  // -A and -D set this as well as -V, so the result tells whether an information option was given,
  // not whether a version was printed here.
  return shell.infoPrinted;
}

// opts names the optional switches to list by their letters. -A, -C, -D, -S, -T and -V are printed
// whatever it holds.
void PrintStandardOptions(const char *opts) {
  auto has = [opts](char c) { return opts && std::strchr(opts, c) != nullptr; };
  const char *xformCont = "         and optional extension                 ";
  printf(" -A      Print command line arguments         off\n");
  if (has('B')) printf(" -B      Save HMMs/transforms as binary       off\n");
  printf(" -C cf   Set config file to cf                default\n");
  printf(" -D      Display configuration variables      off\n");
  if (has('E')) printf(" -E s [s] set dir for parent xform to s       off\n%s\n", xformCont);
  if (has('F')) printf(" -F fmt  Set source data format to fmt        as config\n");
  if (has('G')) printf(" -G fmt  Set source label format to fmt       as config\n");
  if (has('H')) printf(" -H mmf  Load HMM macro file mmf\n");
  if (has('I')) printf(" -I mlf  Load master label file mlf\n");
  if (has('J')) printf(" -J s [s] set dir for input xform to s        none\n%s\n", xformCont);
  if (has('K')) printf(" -K s [s] set dir for output xform to s       none\n%s\n", xformCont);
  if (has('L')) printf(" -L dir  Set input label (or net) dir         current\n");
  if (has('M')) printf(" -M dir  Dir to write HMM macro files         current\n");
  if (has('O')) printf(" -O      Set target data format to fmt        as config\n");
  if (has('P')) printf(" -P      Set target label format to fmt       as config\n");
  if (has('Q')) printf(" -Q      Print command summary\n");
  printf(" -S f    Set script file to f                 none\n");
  printf(" -T N    Set trace flags to N                 0\n");
  printf(" -V      Print version information            off\n");
  if (has('X')) printf(" -X ext  Set input label (or net) file ext    lab\n");
  fflush(stdout);
}

// Returns to the caller and does not end the process. With -D the settings are listed a second
// time, and now '#' marks those that no lookup asked for during the run.
void ExitProgram(int status) {
  if (status == 0 && shell.configFlag) PrintConfig();
  fflush(stdout);
}

// FIONREAD asks how many bytes are waiting, so the read below does not block. One waiting byte is
// used up by each call that returns TRUE.
Boolean KeyPressed() {
  fflush(stdout);
  int n = 0;
  if (ioctl(0, FIONREAD, &n) != 0 || n <= 0) return FALSE;
  char c;
  if (read(0, &c, 1) != 1) return FALSE;
  return TRUE;
}

Boolean NumEscapesOff() { return shell.noNumEscapes; }
Boolean NaturalReadOrder() { return shell.natReadOrder; }
Boolean NaturalWriteOrder() { return shell.natWriteOrder; }
Boolean ExtendFileNames() { return shell.extendFileNames; }
int MaxTryOpen() { return shell.maxTryOpen; }
// Binary data is taken as big-endian unless natural order is configured, so a little-endian host
// swaps by default and a big-endian one does not.
Boolean MustSwapOnRead() { return hostIsLittleEndian && !shell.natReadOrder ? TRUE : FALSE; }
Boolean MustSwapOnWrite() { return hostIsLittleEndian && !shell.natWriteOrder ? TRUE : FALSE; }

// Pointers obtained from GetConfig are invalid after this. shellParms still holds old ones, but
// numShellParms returns to 0 with the rest and keeps them from being used.
void ResetShellState() {
  for (ConfigParam *p = shell.configList; p;) {
    ConfigParam *next = p->next;
    FreeValue(p);
    delete[] p->user;
    delete[] p->name;
    delete p;
    p = next;
  }
  // ShellState does not own the stream, so it must be closed before the assignment below drops the
  // pointer.
  if (shell.scriptFile) std::fclose(shell.scriptFile);
  shell = ShellState();
  hostIsLittleEndian = FALSE;
  toolkitErrorFlag = 0;
}

// ---------------------------------------------------------------------------
// Opening files

namespace {

// Splits a filter command into words (blanks separate, quotes group) and puts
// the file name in place of every '$'. The command runs without a shell, so
// a file name is always one argument and never command text.
std::vector<std::string> FilterArgs(const std::string &cmd, const char *fname) {
  // The command "gunzip -c $" with the file "a b.gz" gives the three words "gunzip", "-c" and "a
  // b.gz". Just the command is scanned, so blanks, quotes or a '$' in the file name have no
  // effect. Inside quotes of either sort '$' is still replaced, and a pair of empty quotes makes
  // an empty argument.
  std::vector<std::string> args;
  std::string word;
  bool inWord = false;
  int quote = 0;
  for (char c : cmd) {
    if (quote) {
      if (c == quote) quote = 0;
      else if (c == '$') word += fname;
      else word += c;
      continue;
    }
    if (IsSpace(static_cast<unsigned char>(c))) {
      if (inWord) args.push_back(word);
      word.clear();
      inWord = false;
      continue;
    }
    inWord = true;
    if (c == '"' || c == '\'') quote = c;
    else if (c == '$') word += fname;
    else word += c;
  }
  if (inWord) args.push_back(word);
  return args;
}

// Starts the command with its stdout (input) or stdin (output) joined to a pipe and returns our
// end as a stream, or null. The process is recorded in filterPids, so the stream must go to FClose
// with isPipe set for the process to be waited for.
FILE *StartFilter(const std::vector<std::string> &args, bool input) {
  if (args.empty()) return nullptr;
  if (!input) {
    // A filter that stops reading must turn writes into reported failures,
    // not end the process with a broken-pipe signal.
    struct sigaction old {};
    // A handler the host program installed is kept; just the default, which would end the process,
    // is replaced. The change stays in force after this filter has finished.
    if (sigaction(SIGPIPE, nullptr, &old) == 0 && old.sa_handler == SIG_DFL)
      signal(SIGPIPE, SIG_IGN);
  }
  int fds[2];
  // Close-on-exec keeps the raw pipe ends out of this filter and of others started later. A child
  // holding a spare write end would keep a reader from ever seeing the end of the data. The dup2
  // copy on stdin or stdout doesn't carry the flag and survives.
  if (pipe2(fds, O_CLOEXEC) != 0) return nullptr;
  int parentEnd = input ? fds[0] : fds[1];
  int childEnd = input ? fds[1] : fds[0];
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, childEnd, input ? STDOUT_FILENO : STDIN_FILENO);
  std::vector<char *> argv;
  for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  // The filter itself gets the default broken-pipe behaviour back.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // An ignored signal stays ignored in a started program, so SIGPIPE is put back to its default
  // explicitly.
  sigset_t def;
  sigemptyset(&def);
  sigaddset(&def, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &def);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  pid_t pid;
  int rc = posix_spawnp(&pid, argv[0], &fa, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&fa);
  // If this process kept the write end of an input filter, its own reads would never reach end of
  // file.
  close(childEnd);
  if (rc != 0) {
    close(parentEnd);
    return nullptr;
  }
  FILE *f = fdopen(parentEnd, input ? "r" : "w");
  if (!f) {
    close(parentEnd);
    waitpid(pid, nullptr, 0);
    return nullptr;
  }
  // Looked up by FClose to find the process to wait for.
  filterPids[f] = pid;
  return f;
}

}  // namespace

// A filter from the environment takes precedence over one from the configuration, and either
// replaces opening the file directly: the name is just put into the command, with no retries.
// isPipe is set on each path and has to be passed to FClose with the stream. Returns null on
// failure.
FILE *FOpen(const char *fname, IOFilter filter, Boolean *isPipe) {
  bool input = filter <= HNOFILTER;
  std::string cmd;
  bool haveFilter = false;
  if (filter >= 0 && filter <= HNOOFILTER) {
    const char *name = kFilterNames[filter];
    if (const char *env = std::getenv(name)) {
      cmd = env;
      haveFilter = true;
    } else if (shell.numShellParms > 0) {
      haveFilter = LookupConfigString(shellParms, shell.numShellParms, name, cmd);
    }
  }
  if (haveFilter) {
    *isPipe = TRUE;
    if (shell.shellTrace & 2)
      printf("HShell: FOpen - file %s %s pipe %s\n", fname, input ? "<-" : "->", cmd.c_str());
    return StartFilter(FilterArgs(cmd, fname), input);
  }
  *isPipe = FALSE;
  const char *bmode = input ? "rb" : "wb";
  // Up to maxTryOpen attempts with five seconds between them and no wait after the last.
  for (int i = 1; i <= shell.maxTryOpen; ++i) {
    if (FILE *f = input ? FOpenRegular(fname) : FOpenToWrite(fname)) return f;
    // What is there is no file, and trying again will not make it one.
    if (input && errno == EINVAL) {
      if (shell.shellTrace & 2) printf("HShell: FOpen - %s is not a regular file\n", fname);
      return nullptr;
    }
    if (shell.shellTrace & 2)
      printf("HShell: FOpen - try %d failed on %s in mode %s\n", i, fname, bmode);
    if (i < shell.maxTryOpen) sleep(5);
  }
  return nullptr;
}

// Returns a read-only descriptor that the caller must close, or -1 with errno set. EINVAL stands
// for something that exists but is not a regular file, which FOpen uses to give up at once. st may
// be null.
int OpenRegularFileAt(int dir, const char *name, struct stat *st, bool followLinks) {
  struct stat found {};
  // Testing before opening avoids the side effects that merely opening a device or a FIFO can
  // have.
  if (fstatat(dir, name, &found, followLinks ? 0 : AT_SYMLINK_NOFOLLOW) != 0) return -1;
  if (!S_ISREG(found.st_mode)) {
    errno = EINVAL;
    return -1;
  }
  // The name may have come to mean something else since the test above. O_NONBLOCK keeps the open
  // from waiting on a FIFO, and O_NOCTTY from acquiring a controlling terminal.
  const int fd = openat(dir, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW));
  if (fd < 0) {
    // With O_NOFOLLOW a symbolic link fails with ELOOP; it is reported like other things that are
    // not regular files.
    if (errno == ELOOP) errno = EINVAL;
    return -1;
  }
  // Tests the opened file itself, which can no longer change to another one, and this is the state
  // passed back in st.
  if (fstat(fd, &found) != 0 || !S_ISREG(found.st_mode)) {
    close(fd);
    errno = EINVAL;
    return -1;
  }
  if (st) *st = found;
  return fd;
}

int OpenRegularFile(const char *fname, bool followLinks) {
  const char *name = fname;
  const int dir = PathBase(fname, &name);
  return OpenRegularFileAt(dir, name, nullptr, followLinks);
}

namespace {

constexpr std::string_view kHeldFolderPrefix = "/proc/self/fd/";

// The descriptors handed out by HoldFolder and not yet released, with the
// folders' own paths. Never destroyed: a scoring may still run on its
// thread at exit.
std::mutex heldFoldersLock;
auto &heldFolders = *new std::map<int, std::string>();

// Takes heldFoldersLock, which is not recursive, so neither this nor PathBase may be called with
// the lock held.
bool IsHeldFolder(int dir) {
  const std::lock_guard<std::mutex> hold(heldFoldersLock);
  return heldFolders.count(dir) != 0;
}

}  // namespace

// Registers the descriptor and returns a path for it, such as "/proc/self/fd/7" for 7. Names below
// that path are then resolved by PathBase relative to the descriptor. The descriptor still belongs
// to the caller, as nothing here duplicates or closes it. Holding the same number again replaces
// the stored path.
std::string HoldFolder(int dir, std::string named) {
  const std::lock_guard<std::mutex> hold(heldFoldersLock);
  heldFolders[dir] = std::move(named);
  return std::string(kHeldFolderPrefix) + std::to_string(dir);
}

// Does not close the descriptor. Releasing it before closing matters because the system reuses
// numbers: an entry left behind would apply to whatever is opened next under that number.
void ReleaseHeldFolder(int dir) {
  const std::lock_guard<std::mutex> hold(heldFoldersLock);
  heldFolders.erase(dir);
}

int PathBase(const char *fname, const char **name) {
  *name = fname;
  const std::string_view path(fname);
  if (path.substr(0, kHeldFolderPrefix.size()) != kHeldFolderPrefix) return AT_FDCWD;
  const char *digits = fname + kHeldFolderPrefix.size();
  const char *end = fname + path.size();
  // from_chars would accept a minus sign, so the first character has to be a digit.
  if (digits == end || *digits < '0' || *digits > '9') return AT_FDCWD;
  int dir = -1;
  const auto [after, ec] = std::from_chars(digits, end, dir);
  // The number as the system's view spells it: digits alone, no leading
  // zero, ended by the path or a "/". Only a folder held here: any other
  // descriptor's path (a learner's "/proc/self/fd/0", standard input) is
  // the user's own, opened as given.
  if (ec != std::errc() || (*digits == '0' && after - digits > 1) ||
      (after != end && *after != '/') || !IsHeldFolder(dir))
    return AT_FDCWD;
  // With 7 held, "/proc/self/fd/7/a/b" gives 7 and "a/b", and the bare folder gives 7 and ".". The
  // slashes must go because openat ignores the folder when the name is absolute.
  const char *rest = after;
  while (*rest == '/') ++rest;
  *name = *rest ? rest : ".";
  return dir;
}

// Turns a held path back into the folder's own: with "/data" stored for 7, "/proc/self/fd/7/a"
// gives "/data/a". Other paths, and folders held under an empty name, come back unchanged.
std::string NamedPath(const std::string &fname) {
  const char *name = nullptr;
  const int dir = PathBase(fname.c_str(), &name);
  if (dir == AT_FDCWD) return fname;
  // Locked after the PathBase call, which takes the same lock. The folder may have been released
  // in between, so the entry is looked up again.
  const std::lock_guard<std::mutex> hold(heldFoldersLock);
  const auto found = heldFolders.find(dir);
  if (found == heldFolders.end() || found->second.empty()) return fname;
  return std::strcmp(name, ".") == 0 ? found->second : found->second + "/" + name;
}

// An existing file is emptied, unless extraFlags prevents it. mode applies just to a file created
// here and is reduced by the umask.
int CreateFileToWrite(const char *fname, int extraFlags, mode_t mode) {
  const char *name = fname;
  const int dir = PathBase(fname, &name);
  return openat(dir, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | extraFlags, mode);
}

int RemoveFile(const char *fname) {
  const char *name = fname;
  const int dir = PathBase(fname, &name);
  return unlinkat(dir, name, 0);
}

namespace {

// The open file as a stream, or nullptr with the descriptor closed.
FILE *StreamOf(int fd, const char *mode) {
  // Returns straight away, so errno still has the value from the failed open that FOpen tests.
  if (fd < 0) return nullptr;
  FILE *f = fdopen(fd, mode);
  if (!f) close(fd);
  return f;
}

}  // namespace

FILE *FOpenToWrite(const char *fname) { return StreamOf(CreateFileToWrite(fname), "wb"); }

FILE *FOpenRegular(const char *fname) { return StreamOf(OpenRegularFile(fname), "rb"); }

// Closes streams from FOpen. Null is ignored. A stream marked as a pipe that no filter was
// recorded for, as WrapFileAsSource allows, is simply closed.
void FClose(FILE *f, Boolean isPipe) {
  if (!f) return;
  if (isPipe) {
    auto it = filterPids.find(f);
    // Must come before the wait: an output filter sees the end of its input when this end closes,
    // and waiting first would leave both processes waiting for each other.
    std::fclose(f);
    if (it != filterPids.end()) {
      int status;
      // Starts the wait again when a signal interrupts it, so the finished filter does not remain
      // as a zombie.
      while (waitpid(it->second, &status, 0) < 0 && errno == EINTR) {
      }
      filterPids.erase(it);
    }
    return;
  }
  // Buffered data is written out by fclose, so a full disk may show up here first.
  if (std::fclose(f) != 0) RaiseError(5010, "FClose: closing file failed");
}

// ---------------------------------------------------------------------------
// Input sources

namespace {

void StartSource(InputSource *src) {
  src->pbValid = FALSE;
  src->wasQuoted = FALSE;
  src->wasNewline = FALSE;
  src->chcount = 0;
}

}  // namespace

ReturnStatus InitSource(const char *fname, InputSource *src, IOFilter filter) {
  src->name = fname;
  src->f = FOpen(fname, filter, &src->isPipe);
  if (!src->f) {
    ReportRecoverableError(5010, "InitSource: Cannot open source file %s", fname);
    return FAIL;
  }
  StartSource(src);
  return SUCCESS;
}

// Marking the source as a pipe keeps DescribeSourcePosition from rewinding a stream that came from
// elsewhere. ReleaseSource still closes the file, so the source takes it over.
void WrapFileAsSource(FILE *file, InputSource *src) {
  src->name = "attachment";
  src->f = file;
  src->isPipe = TRUE;
  StartSource(src);
}

// Clearing f makes a second release do nothing and later reads return EOF.
void ReleaseSource(InputSource *src) {
  FClose(src->f, src->isPipe);
  src->f = nullptr;
}

// A pushed-back character is returned first and not counted again; chcount goes up with each read
// from the stream, the one that meets EOF included.
int NextSourceChar(InputSource *src) {
  if (src->pbValid) {
    src->pbValid = FALSE;
    return src->putback;
  }
  if (!src->f) return EOF;
  ++src->chcount;
  // A source's file is read by its one reader: no lock per character.
  return getc_unlocked(src->f);
}

// One character fits in the slot. When a second is pushed back, the first moves into the stream,
// so reading a, b and then pushing back b and a yields a, b once more. Its count is taken back
// because it will be read from the stream again.
void PushBackSourceChar(int c, InputSource *src) {
  if (src->pbValid && src->f) {
    std::ungetc(src->putback, src->f);
    --src->chcount;
  }
  src->putback = c;
  src->pbValid = TRUE;
}

Boolean SkipLine(InputSource *src) {
  int c;
  while ((c = NextSourceChar(src)) != EOF)
    if (c == '\n') return TRUE;
  return FALSE;
}

// Sets wasNewline when the skipped white space contained a newline or ran to the end of the file.
// If there was no white space to skip, the flag keeps its earlier value.
void SkipSourceWhiteSpace(InputSource *src) {
  int c = NextSourceChar(src);
  if (IsSpace(c)) {
    src->wasNewline = FALSE;
    while (IsSpace(c)) {
      if (c == '\n') src->wasNewline = TRUE;
      c = NextSourceChar(src);
    }
    if (c == EOF) src->wasNewline = TRUE;
  }
  PushBackSourceChar(c, src);
}

void SkipComments(InputSource *src) {
  for (;;) {
    int c;
    do c = NextSourceChar(src);
    while (IsSpace(c));
    if (c != '#') {
      PushBackSourceChar(c, src);
      return;
    }
    while (c != '\n' && c != EOF) c = NextSourceChar(src);
  }
}

// Lines are not counted while reading, so the file is read again from its start up to the current
// position. This is done just for files that can be rewound and within the first 100000
// characters; otherwise the text gives the character count alone.
std::string DescribeSourcePosition(InputSource *src) {
  char buf[64];
  long pos = (!src->isPipe && src->chcount <= 100000 && src->f) ? std::ftell(src->f) : -1;
  if (pos < 0) {
    snprintf(buf, sizeof buf, "char %d in ", src->chcount);
    return buf + src->name;
  }
  std::rewind(src->f);
  int line = 1, col = 0;
  for (long i = 0; i <= pos; ++i) {
    int c = std::getc(src->f);
    if (c == '\n') {
      ++line;
      col = 0;
    } else {
      ++col;
    }
  }
  snprintf(buf, sizeof buf, "line %d/col %d/char %ld in ", line, col, pos);
  return buf + src->name;
}

char *DescribeSourcePosition(InputSource *src, char *buf, size_t bufSize) {
  CopyOut(DescribeSourcePosition(src), buf, bufSize);
  return buf;
}

// ---------------------------------------------------------------------------
// Strings

namespace {

// How a token read ended.
enum TokenResult { TokOk, TokNone, TokBad, TokEofInQuote, TokTooLong };

// Decodes one token with the toolkit's quoting and escape rules from a
// character reader (next() gives a character or EOF, unget(c) returns one).
template <class Next, class Unget>
TokenResult DecodeToken(Next next, Unget unget, std::string &out, size_t maxChars,
                        Boolean *quoted) {
  // White space before the token is skipped. Quotes count just at its start, so ab"c is an
  // ordinary word. A closing quote is consumed, while the blank that ends an unquoted word is
  // given back for the caller.
  out.clear();
  *quoted = FALSE;
  int c;
  do c = next();
  while (IsSpace(c));
  if (c == EOF) return TokNone;
  int q = 0;
  if (c == '"' || c == '\'') {
    q = c;
    *quoted = TRUE;
    c = next();
  }
  for (;;) {
    if (q) {
      if (c == EOF) return TokEofInQuote;
      if (c == q) return TokOk;
    } else if (c == EOF || IsSpace(c)) {
      unget(c);
      return TokOk;
    }
    if (c == '\\') {
      // The escaped character is added without the tests at the top of the loop, so an escaped
      // quote or blank doesn't end the token. An octal escape needs exactly three digits: \101
      // gives 64 + 1 = 65, the letter A, while \7 followed by a letter is a bad token.
      c = next();
      if (c == EOF) return TokBad;
      if (IsOctal(c)) {
        int v = c - '0';
        for (int k = 0; k < 2; ++k) {
          c = next();
          if (!IsOctal(c)) return TokBad;
          v = v * 8 + (c - '0');
        }
        c = v & 0xff;
      }
    }
    // Tested before adding, so a token of exactly maxChars passes. For a longer one reading stops
    // here and the rest of it stays in the source.
    if (out.size() >= maxChars) return TokTooLong;
    out += char(c);
    c = next();
  }
}

TokenResult SourceToken(InputSource *src, std::string &out, size_t maxChars) {
  return DecodeToken([src] { return NextSourceChar(src); },
                     [src](int c) { PushBackSourceChar(c, src); }, out, maxChars,
                     &src->wasQuoted);
}

// End of file and a bad escape give FALSE without a message, since running out of tokens is often
// just the end of a list. Callers that need a token report it themselves, as ReadConfigBody does.
Boolean ReadStringReport(InputSource *src, std::string &s, size_t maxChars, const char *who) {
  switch (SourceToken(src, s, maxChars)) {
    case TokOk: return TRUE;
    case TokEofInQuote:
      RaiseError(5013, "ReadString: File end within quoted string");
      return FALSE;
    case TokTooLong:
      RaiseError(5013, "%s: String too long", who);
      return FALSE;
    default: return FALSE;
  }
}

}  // namespace

Boolean ReadString(InputSource *src, std::string &s) {
  return ReadStringReport(src, s, kMaxName, "ReadString");
}

Boolean ReadString(InputSource *src, char *buf) {
  std::string s;
  Boolean ok = ReadString(src, s);
  // buf must have room for MAXSTRLEN bytes. It holds an empty text after a failure, never part of
  // a token.
  CopyOut(ok ? s : std::string(), buf, MAXSTRLEN);
  return ok;
}

Boolean ReadStringWithLen(InputSource *src, char *buf, int len) {
  std::string s;
  // len counts the terminating zero, so 10 allows nine characters. A longer token is an error and
  // is not cut short.
  size_t maxChars = len > 1 ? size_t(len - 1) : 0;
  Boolean ok = ReadStringReport(src, s, maxChars, "ReadStringWithLen");
  if (len > 0) CopyOut(ok ? s : std::string(), buf, size_t(len));
  return ok;
}

// Returns the position after the token, so calls can be chained through one text, or null when
// there is no token or a faulty one.
const char *ParseQuotedToken(const char *text, std::string &out) {
  const char *p = text;
  Boolean quoted;
  TokenResult r = DecodeToken(
      [&p] { return *p ? int(static_cast<unsigned char>(*p++)) : EOF; },
      [&p](int c) {
        // The reader doesn't advance at the end of the text, so giving back EOF must not step back
        // over the last character.
        if (c != EOF) --p;
      },
      out, std::string::npos, &quoted);
  // An escape such as \000 decodes to a zero byte, which would cut the text short for users of
  // plain C strings.
  if (r != TokOk || out.find('\0') != std::string::npos) {
    out.clear();
    return nullptr;
  }
  return p;
}

const char *ParseQuotedToken(const char *text, char *out, size_t outSize) {
  std::string s;
  const char *p = ParseQuotedToken(text, s);
  if (p && s.size() >= outSize) p = nullptr;  // would not fit
  CopyOut(p ? s : std::string(), out, outSize);
  return p;
}

// Writes s so that DecodeToken can read it back. q may force a quote character; a backslash as q
// means no enclosing quotes, just escapes. With any other q, quotes are added just when s itself
// starts with one, and the other sort is used: "a becomes '"a'.
std::string QuotedText(const char *s, int q) {
  int quote = 0;
  if (q == '"' || q == '\'' || q == '\\')
    quote = q;
  else if (s[0] == '"')
    quote = '\'';
  else if (s[0] == '\'')
    quote = '"';
  std::string out;
  // In backslash mode a quote needs escaping in first place alone, because DecodeToken gives it no
  // meaning further on.
  bool delimit = quote != 0 && quote != '\\';
  if (delimit) out += char(quote);
  for (const char *p = s; *p; ++p) {
    int c = static_cast<unsigned char>(*p);
    if (c == '\\') {
      out += "\\\\";
    } else if ((quote && c == quote) || (quote == '\\' && p == s && (c == '"' || c == '\''))) {
      out += '\\';
      out += char(c);
    } else if (IsPrint(c) || shell.noNumEscapes) {
      out += char(c);
    } else {
      char esc[5];
      // Always three digits, as DecodeToken requires: a newline, byte 10, becomes \012. With the
      // zero that fills esc.
      snprintf(esc, sizeof esc, "\\%03o", c);
      out += esc;
    }
  }
  if (delimit) out += char(quote);
  return out;
}

void WriteQuotedString(FILE *f, const char *s, int q) {
  std::string t = QuotedText(s, q);
  std::fwrite(t.data(), 1, t.size(), f);
}

// Without out the text goes to the shared quoteBuffer, whatever outSize says. A text too long for
// the buffer is cut, and the cut may fall inside an escape or lose the closing quote.
char *QuoteString(const char *s, char *out, int q, size_t outSize) {
  if (!out) {
    out = quoteBuffer;
    outSize = sizeof quoteBuffer;
  }
  CopyOut(QuotedText(s, q), out, outSize);
  return out;
}

// ---------------------------------------------------------------------------
// Numbers

void Swap16(void *p) {
  auto *b = static_cast<unsigned char *>(p);
  std::swap(b[0], b[1]);
}

void Swap32(void *p) {
  auto *b = static_cast<unsigned char *>(p);
  std::swap(b[0], b[3]);
  std::swap(b[1], b[2]);
}

namespace {

// Room for every number a model file writes; a longer token goes on in a
// string of its own.
constexpr size_t kNumberTokenRoom = 512;

// Taking in all letters keeps "1e-5" and "nan" whole. It also keeps a typo such as "12x" in one
// token, so the conversion can reject it instead of leaving "x" for the next read.
bool IsNumberChar(int c) { return c != EOF && (IsAlnum(c) || c == '+' || c == '-' || c == '.'); }

// Reads one whitespace-separated number token into text; false at end of
// file.
bool NumberToken(InputSource *src, std::string &tok) {
  // A character that no number contains, such as '<', also gives false when it comes first. It is
  // pushed back, so the caller can still read it.
  tok.clear();
  int c;
  do c = NextSourceChar(src);
  while (IsSpace(c));
  while (IsNumberChar(c)) {
    tok += char(c);
    c = NextSourceChar(src);
  }
  PushBackSourceChar(c, src);
  return !tok.empty();
}

// NumberToken and strtof over n numbers of a text source whose pushed-back
// character is back in its stream: the same characters read and counted,
// with the stream read directly (model sets are mostly these numbers).
Boolean ReadFloatText(InputSource *src, float *buf, int n) {
  FILE *f = src->f;
  const auto next = [&] {
    ++src->chcount;
    return getc_unlocked(f);
  };
  char room[kNumberTokenRoom];
  std::string longToken;
  // c is always one character ahead of what has been used, so each way out has to push it back.
  int c = next();
  for (int i = 0; i < n; ++i) {
    while (IsSpace(c)) c = next();
    size_t len = 0;
    while (len < kNumberTokenRoom && IsNumberChar(c)) {
      room[len++] = char(c);
      c = next();
    }
    const char *tok = room;
    if (IsNumberChar(c)) {  // longer than the room: the rest into a string
      longToken.assign(room, len);
      while (IsNumberChar(c)) {
        longToken += char(c);
        c = next();
      }
      tok = longToken.data();
      len = longToken.size();
    }
    // The character after the token is the next token's first, as
    // NumberToken's push-back makes it.
    if (len == 0) {
      PushBackSourceChar(c, src);
      return FALSE;
    }
    // Both round correctly, so the fast reader gives the same value; what
    // it does not take whole (a sign, hex, out of range) strtof reads.
    const auto [ptr, ec] = std::from_chars(tok, tok + len, buf[i]);
    if (ec != std::errc() || ptr != tok + len) {
      const std::string text(tok, len);
      char *end = nullptr;
      buf[i] = std::strtof(text.c_str(), &end);
      // The token has to convert as a whole. On failure it has been consumed, and the numbers
      // before it are already in buf.
      if (end != text.c_str() + len) {
        PushBackSourceChar(c, src);
        return FALSE;
      }
    }
  }
  PushBackSourceChar(c, src);
  return TRUE;
}

template <class T>
Boolean ReadBlock(InputSource *src, T *buf, int n, Boolean binary, Boolean swap) {
  // An empty block succeeds without touching the source.
  if (n <= 0) return TRUE;
  if (binary) {
    // fread goes to the stream directly and does not see a pushed-back character, so that has to
    // be read before a binary block starts.
    if (!src->f || std::fread(buf, sizeof(T), size_t(n), src->f) != size_t(n)) return FALSE;
    if (swap) {
      for (int i = 0; i < n; ++i) {
        if constexpr (sizeof(T) == 2)
          Swap16(&buf[i]);
        else
          Swap32(&buf[i]);
      }
    }
    src->chcount += n * int(sizeof(T));
    return TRUE;
  }
  if (src->pbValid && src->f) {  // the text reader takes it from the stream
    src->pbValid = FALSE;
    // Putting the character back into the stream lets ReadFloatText read the stream alone. It is
    // uncounted here because it is counted again when read.
    std::ungetc(src->putback, src->f);
    --src->chcount;
  }
  if constexpr (std::is_same_v<T, float>) {
    if (src->f) return ReadFloatText(src, buf, n);
  }
  std::string tok;
  for (int i = 0; i < n; ++i) {
    if (!NumberToken(src, tok)) return FALSE;
    char *end = nullptr;
    if constexpr (std::is_floating_point_v<T>)
      buf[i] = std::strtof(tok.c_str(), &end);
    else
      buf[i] = static_cast<T>(std::strtol(tok.c_str(), &end, 10));
    if (!end || *end != '\0') return FALSE;
  }
  return TRUE;
}

template <class T>
void WriteBlock(FILE *f, const T *buf, int n, Boolean binary, const char *who) {
  if (n <= 0) return;
  if (binary) {
    // Swapping works in place and the caller's numbers must stay as they are, so a copy is
    // written.
    std::vector<T> tmp(buf, buf + n);
    if (MustSwapOnWrite()) {
      for (T &v : tmp) {
        if constexpr (sizeof(T) == 2)
          Swap16(&v);
        else
          Swap32(&v);
      }
    }
    if (std::fwrite(tmp.data(), sizeof(T), tmp.size(), f) != tmp.size())
      RaiseError(5014, "%s: cant write to file", who);
    return;
  }
  // The leading blank separates the numbers for NumberToken. %e writes seven significant digits,
  // so a float read back from text can differ slightly, unlike one from a binary block.
  for (int i = 0; i < n; ++i) {
    if constexpr (std::is_floating_point_v<T>)
      fprintf(f, " %e", double(buf[i]));
    else
      fprintf(f, " %d", int(buf[i]));
  }
}

}  // namespace

Boolean ReadShortBlock(InputSource *src, short *buf, int n, Boolean binary, Boolean swap) {
  return ReadBlock(src, buf, n, binary, swap);
}
Boolean ReadIntBlock(InputSource *src, int *buf, int n, Boolean binary, Boolean swap) {
  return ReadBlock(src, buf, n, binary, swap);
}
Boolean ReadFloatBlock(InputSource *src, float *buf, int n, Boolean binary, Boolean swap) {
  return ReadBlock(src, buf, n, binary, swap);
}
// The Array readers take the byte order from the shell's settings, while the Block readers let the
// caller decide.
Boolean ReadShortArray(InputSource *src, short *buf, int n, Boolean binary) {
  return ReadBlock(src, buf, n, binary, MustSwapOnRead());
}
Boolean ReadIntArray(InputSource *src, int *buf, int n, Boolean binary) {
  return ReadBlock(src, buf, n, binary, MustSwapOnRead());
}
Boolean ReadFloatArray(InputSource *src, float *buf, int n, Boolean binary) {
  return ReadBlock(src, buf, n, binary, MustSwapOnRead());
}
void WriteShort(FILE *f, const short *buf, int n, Boolean binary) {
  WriteBlock(f, buf, n, binary, "WriteShort");
}
void WriteInt(FILE *f, const int *buf, int n, Boolean binary) {
  WriteBlock(f, buf, n, binary, "WriteInt");
}
void WriteFloat(FILE *f, const float *buf, int n, Boolean binary) {
  WriteBlock(f, buf, n, binary, "WriteFloat");
}

// ---------------------------------------------------------------------------
// File names

std::string PathBaseName(const char *path) {
  const char *slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

std::string PathStem(const char *path) {
  // Just the last dot of the base name counts: "d.x/a.tar.gz" gives "a.tar", "d.x/a" gives "a",
  // and ".rc" gives an empty stem.
  std::string base = PathBaseName(path);
  size_t dot = base.rfind('.');
  return dot == std::string::npos ? base : base.substr(0, dot);
}

std::string PathDirName(const char *path) {
  const char *slash = std::strrchr(path, '/');
  // The final slash is kept, so a file name can be appended directly. A path without a slash gives
  // an empty text.
  return slash ? std::string(path, size_t(slash - path) + 1) : std::string();
}

std::string PathExtension(const char *path) {
  std::string base = PathBaseName(path);
  size_t dot = base.rfind('.');
  return dot == std::string::npos ? std::string() : base.substr(dot + 1);
}

std::string ComposeFileName(const char *path, const char *dir, const char *ext) {
  // A null dir or ext keeps the part from path, while an empty one removes it. "a/b.wav" with
  // "out" and "lab" gives "out/b.lab", with null and "lab" it gives "a/b.lab", and with an empty
  // dir and ext just "b".
  std::string d = dir ? dir : PathDirName(path);
  if (!d.empty() && d.back() != '/') d += '/';
  std::string e = ext ? ext : PathExtension(path);
  std::string out = d + PathStem(path);
  if (!e.empty()) out += "." + e;
  return out;
}

char *PathBaseName(const char *path, char *buf, size_t bufSize) {
  CopyOut(PathBaseName(path), buf, bufSize);
  return buf;
}
char *PathStem(const char *path, char *buf, size_t bufSize) {
  CopyOut(PathStem(path), buf, bufSize);
  return buf;
}
char *PathDirName(const char *path, char *buf, size_t bufSize) {
  CopyOut(PathDirName(path), buf, bufSize);
  return buf;
}
char *PathExtension(const char *path, char *buf, size_t bufSize) {
  CopyOut(PathExtension(path), buf, bufSize);
  return buf;
}
char *ComposeFileName(const char *path, const char *dir, const char *ext, char *buf,
                      size_t bufSize) {
  CopyOut(ComposeFileName(path, dir, ext), buf, bufSize);
  return buf;
}

// ---------------------------------------------------------------------------
// Matching

namespace {

// Matches the text against the pattern, counting fixed pattern characters
// and stars still to come so hopeless branches stop at once. In mask mode
// '%' captures one character and stars are greedy. Whether a (text, pattern)
// position can match does not depend on the way there, so failed positions
// are remembered: the first success in the tried order is the same, without
// the exponential cost of patterns with many stars.
class Matcher {
 public:
  Matcher(const char *s, const char *p, bool mask, std::string *cap)
      : s_(s), p_(p), sl_(std::strlen(s)), pl_(std::strlen(p)), mask_(mask), cap_(cap),
        failed_((sl_ + 1) * (pl_ + 1), 0) {}

  bool Run() {
    size_t stars = 0, fixed = 0;
    for (size_t i = 0; i < pl_; ++i) (p_[i] == '*' ? stars : fixed)++;
    return Rest(0, 0, fixed, stars);
  }

 private:
  // Tests whether the text from si matches the pattern from pi. fixed and stars follow from pi
  // alone, so the failure table needs just the two positions. Each fixed character uses up one
  // text character: too short a rest fails at once, and without stars the lengths must be equal.
  bool Rest(size_t si, size_t pi, size_t fixed, size_t stars) {
    size_t sl = sl_ - si;
    if (sl < fixed) return false;
    if (stars == 0 && sl != fixed) return false;
    if (pi == pl_) return sl == 0;
    // One row per text position, with pl_ + 1 entries each, because both positions may stand at
    // their end.
    char &failed = failed_[si * (pl_ + 1) + pi];
    if (failed) return false;
    bool ok = Step(si, pi, sl, fixed, stars);
    if (!ok) failed = 1;
    return ok;
  }

  bool Step(size_t si, size_t pi, size_t sl, size_t fixed, size_t stars) {
    char pc = p_[pi];
    if (pc == '*') {
      auto takeOneEnd = [&] { return sl > 0 && Rest(si + 1, pi + 1, fixed, stars - 1); };
      auto takeNone = [&] { return Rest(si, pi + 1, fixed, stars - 1); };
      auto takeOneStay = [&] { return sl > 0 && Rest(si + 1, pi, fixed, stars); };
      // The order decides what '%' captures. Letting the star take more first makes the mask "*%%"
      // on "abcd" capture "cd". In plain mode the order affects just the time taken, not the
      // answer.
      if (mask_) return takeOneStay() || takeNone() || takeOneEnd();
      return takeOneEnd() || takeNone() || takeOneStay();
    }
    if (sl == 0) return false;
    // Outside mask mode '%' is an ordinary character and cap_ may be null. '?' matches any
    // character in both modes without capturing it.
    bool capture = mask_ && pc == '%';
    if (!(capture || pc == '?' || pc == s_[si])) return false;
    if (capture) cap_->push_back(s_[si]);
    if (Rest(si + 1, pi + 1, fixed - 1, stars)) return true;
    // Undoes the capture before another way is tried, so cap_ holds just the characters of the
    // successful match.
    if (capture) cap_->pop_back();
    return false;
  }

  const char *s_, *p_;
  size_t sl_, pl_;
  bool mask_;
  std::string *cap_;
  std::vector<char> failed_;
};

bool Match(const char *s, const char *p, bool mask, std::string *cap) {
  return Matcher(s, p, mask, cap).Run();
}

}  // namespace

Boolean WildcardMatch(const char *s, const char *p) {
  if (!s || !p) return FALSE;
  return Match(s, p, false, nullptr) ? TRUE : FALSE;
}

// out receives the characters under the '%' signs in order and is empty on failure. A mask without
// '%' can match and leave it empty too, so the result has to be tested, not the text.
Boolean MaskMatch(const char *mask, std::string &out, const char *name) {
  out.clear();
  if (!mask || !name) return FALSE;
  int n = 0;
  for (const char *q = mask; *q; ++q)
    if (*q == '%') ++n;
  // A match captures exactly one character for each '%', so this count is the length of the
  // result. It must leave room for the final zero in the MAXSTRLEN buffer used by the overload
  // below.
  if (n >= MAXSTRLEN) {
    RaiseError(3390, "MaskMatch: Speaker name too long %d vs %d", n, MAXSTRLEN);
    return FALSE;
  }
  if (!Match(name, mask, true, &out)) {
    out.clear();
    return FALSE;
  }
  return TRUE;
}

Boolean MaskMatch(const char *mask, char *out, const char *name) {
  std::string s;
  Boolean ok = MaskMatch(mask, s, name);
  CopyOut(s, out, MAXSTRLEN);
  return ok;
}
