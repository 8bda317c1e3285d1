// HShell: the bottom layer of the toolkit.
//
// Error reporting with the process-wide error flag, the configuration store
// every module reads its settings from, the argument vector of one tool run
// (options, script files, extended file names), and the toolkit's file layer:
// opening files by kind (optionally through a filter command), the buffered
// character source used by every text reader, quoted strings, binary and text
// number arrays with the toolkit byte order, file names and name matching.
//
// Nothing here ends the process: errors print, set toolkitErrorFlag and
// return. All state is process-global and nothing is re-entrant.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// ---------------------------------------------------------------------------
// Basic types and result convention

using Boolean = int;  // 32-bit truth value, 0 or 1
#ifndef TRUE
constexpr Boolean TRUE = 1;
#endif
#ifndef FALSE
constexpr Boolean FALSE = 0;
#endif

enum ReturnStatus { SUCCESS = 0, FAIL = -1 };

constexpr int MAXSTRLEN = 256;    // text buffers of names and values (255 chars + end)
constexpr int MAXFNAMELEN = 1024; // file names and filter commands
constexpr int MAXGLOBS = 256;     // settings one module collects with GetConfig

// ---------------------------------------------------------------------------
// Errors

// 1 once any RaiseError with a code above 0 has run; never cleared here.
extern int toolkitErrorFlag;

// Code <= 0: " WARNING [%+d]  <msg> in <prog>" on stdout, flag untouched.
// Code > 0: "  ERROR [%+d]  <msg>" and "\n FATAL ERROR - Terminating program
// <prog>" on stderr; sets toolkitErrorFlag and returns all the same: the
// toolkit runs inside the engine's process, which must go on.
void RaiseError(int code, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
// Warnings as RaiseError; errors print "  ERROR [%+d]  <msg>" and leave the
// flag alone. Callers return FAIL afterwards.
void ReportRecoverableError(int code, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

void RegisterModuleVersion(const char *version, const char *sccsId);

// ---------------------------------------------------------------------------
// Configuration

enum ConfigKind { StrCKind = 0, IntCKind = 1, FltCKind = 2, BoolCKind = 3, AnyCKind = 4 };

struct ConfigParam {
  char *user;       // module name (upper case), or nullptr for a global setting
  char *name;       // parameter name (upper case)
  ConfigKind kind;
  union {
    char *s;
    int i;
    double f;
    Boolean b;
  } val;
  int seen;         // set once a module looked the setting up
  ConfigParam *next;
};

ReturnStatus ReadConfigFile(const char *fname);
// Fills list (when not null) with up to max matches: the module's own
// settings first, then (withGlobals, or no module) the global ones. Returns
// the number stored; entries beyond max raise 5071 and are skipped.
int GetConfig(const char *user, Boolean withGlobals, ConfigParam **list, int max);
int FindConfParm(ConfigParam **list, int size, const char *name, ConfigKind kind);
Boolean HasConfParm(ConfigParam **list, int size, const char *name);
// Copies at most size-1 characters (values are at most 255 characters, so a
// MAXSTRLEN buffer always takes the whole value).
Boolean LookupConfigString(ConfigParam **list, int size, const char *name, char *str,
                           size_t strSize = MAXSTRLEN);
Boolean LookupConfigString(ConfigParam **list, int size, const char *name, std::string &str);
Boolean LookupConfigBool(ConfigParam **list, int size, const char *name, Boolean *b);
Boolean LookupConfigInt(ConfigParam **list, int size, const char *name, int *ival);
Boolean LookupConfigFloat(ConfigParam **list, int size, const char *name, double *fval);
void PrintConfig();

// ---------------------------------------------------------------------------
// Arguments of one tool run

enum ArgKind { SwitchArg = 0, StringArg = 1, IntArg = 2, FloatArg = 3, NoArg = 4 };

ReturnStatus InitShell(int argc, const char *const argv[]);
void FreeShellArgs();
void ResetArgIndex();
int ArgsRemaining();
ArgKind PeekArgKind();
// Returns the next argument text, or nullptr when there is none. The text
// stays valid until the next InitShell/FreeShellArgs (script words: until the
// next script word is read).
const char *GetNextArg(Boolean consume);
const char *TakeStringArg();
void ArgError(const char *kind);
ReturnStatus SetScriptFile(const char *fname);
const char *ScriptWord();

// Extended file names: "log=phys[s,e]", "phys[s,e]" or "log=phys".
const char *RegisterExtFileName(const char *s);
Boolean GetFileNameExt(const char *logfn, std::string &actfn, long *st, long *en);
Boolean GetFileNameExt(const char *logfn, char *actfn, long *st, long *en,
                       size_t actfnSize = MAXFNAMELEN);

Boolean PrVInfo();
void PrintStandardOptions(const char *opts);
// Prints the configuration when asked to with "-D" and returns: the toolkit
// never ends the process, so the caller returns the status itself.
void ExitProgram(int status);
Boolean KeyPressed();

// The program name that error lines show.
const char *ProgramName();

// Shell settings read by InitShell (HSHELL section), exposed for the readers.
extern Boolean hostIsLittleEndian;
Boolean NumEscapesOff();    // NONUMESCAPES
Boolean NaturalReadOrder(); // NATURALREADORDER
Boolean NaturalWriteOrder();// NATURALWRITEORDER
Boolean ExtendFileNames();  // EXTENDFILENAMES
int MaxTryOpen();           // MAXTRYOPEN
// The byte-order rule: swap binary values read (written) from (to) files.
Boolean MustSwapOnRead();
Boolean MustSwapOnWrite();

// Test support: forget every setting, argument, extended name and script
// file, and put the shell settings back to their defaults.
void ResetShellState();

// ---------------------------------------------------------------------------
// File input and output

enum IOFilter {
  WaveFilter = 0, ParmFilter, LangModFilter, HMMListFilter, HMMDefFilter, LabelFilter,
  NetFilter, DictFilter, LGramFilter, LWMapFilter, LCMapFilter, LMTextFilter, NoFilter,
  WaveOFilter, ParmOFilter, LangModOFilter, HMMListOFilter, HMMDefOFilter, LabelOFilter,
  NetOFilter, DictOFilter, LGramOFilter, LWMapOFilter, LCMapOFilter, NoOFilter
};
// The names the kinds carry in configuration and the environment.
constexpr IOFilter HWAVEFILTER = WaveFilter, HPARMFILTER = ParmFilter,
                   HLANGMODFILTER = LangModFilter, HMMLISTFILTER = HMMListFilter,
                   HMMDEFFILTER = HMMDefFilter, HLABELFILTER = LabelFilter,
                   HNETFILTER = NetFilter, HDICTFILTER = DictFilter, LGRAMFILTER = LGramFilter,
                   LWMAPFILTER = LWMapFilter, LCMAPFILTER = LCMapFilter,
                   LMTEXTFILTER = LMTextFilter, HNOFILTER = NoFilter,
                   HWAVEOFILTER = WaveOFilter, HPARMOFILTER = ParmOFilter,
                   HLANGMODOFILTER = LangModOFilter, HMMLISTOFILTER = HMMListOFilter,
                   HMMDEFOFILTER = HMMDefOFilter, HLABELOFILTER = LabelOFilter,
                   HNETOFILTER = NetOFilter, HDICTOFILTER = DictOFilter,
                   LGRAMOFILTER = LGramOFilter, LWMAPOFILTER = LWMapOFilter,
                   LCMAPOFILTER = LCMapOFilter, HNOOFILTER = NoOFilter;

struct InputSource {
  std::string name;
  FILE *f = nullptr;
  Boolean isPipe = FALSE;
  Boolean pbValid = FALSE;    // a pushed-back character is held
  Boolean wasQuoted = FALSE;  // the last ReadString read a quoted string
  Boolean wasNewline = FALSE; // SkipSourceWhiteSpace passed a line end
  int putback = 0;            // the held character (-1 is end of file)
  int chcount = 0;            // characters read
};

// Opens a file to read or write, through the kind's filter command when one
// is set (HWAVEFILTER and the like, from the environment or the settings).
// A file to read without a filter is a regular file only (FOpenRegular).
FILE *FOpen(const char *fname, IOFilter filter, Boolean *isPipe);
void FClose(FILE *f, Boolean isPipe);

// Every file the toolkit and the scoring engine read is opened by these,
// so none ever waits on what is not a file: a FIFO, a device or a socket in
// a file's place is known before it is opened (opening a FIFO to read waits
// for a writer, a device may act on its open) and refused, and so is one
// that takes the file's place before the open, checked on the descriptor.
// A symlink in the file's own place is refused as well, unless followLinks
// (a file its user names, as a learner's recording, may be a link): then
// the file it leads to is checked and opened in its place.
//
// The descriptor of the regular file name in the open folder dir (AT_FDCWD:
// a path), open to read; its status in *st when st is given. -1 otherwise,
// with errno ENOENT when nothing is there, EINVAL when something other
// than a regular file is, or the open's own error.
int OpenRegularFileAt(int dir, const char *name, struct stat *st = nullptr, bool followLinks = false);
int OpenRegularFile(const char *fname, bool followLinks = false);

// A path through a folder this process holds open: "/proc/self/fd/N/NAME"
// is NAME in the folder open as descriptor N, as the system's view of a
// process's descriptors names it. Every file the toolkit and the scoring
// engine open, create or remove by a path of that form, N a folder held
// here (HoldFolder), is reached from the descriptor itself (openat,
// unlinkat), never looked up by name: so it needs no /proc mounted (a
// container, a chroot), and no folder on the way swapped for a link can
// lead it elsewhere. Any other path, one of that form through a descriptor
// not held here included, is a plain one, opened as given.
//
// The open folder dir held: "/proc/self/fd/N", reached from dir until
// ReleaseHeldFolder(dir), which comes before dir is closed (its number goes
// to the next file opened). named is the folder's own path, for messages.
std::string HoldFolder(int dir, std::string named = {});
void ReleaseHeldFolder(int dir);
// The folder to resolve fname from and the name in it: N and NAME ("."
// for the folder itself) for a path through a held folder, else AT_FDCWD
// and fname itself.
int PathBase(const char *fname, const char **name);
// fname as a user finds it: a path through a held folder given a name by
// that folder's own path, the one to look for when something there went
// wrong; any other path as it is.
std::string NamedPath(const std::string &fname);
// fname created or emptied, open to write (as fopen's "w" makes it, or
// with extraFlags added to the open's, such as O_NOFOLLOW, and a new file's
// mode); -1 with errno otherwise.
int CreateFileToWrite(const char *fname, int extraFlags = 0, mode_t mode = 0666);
// fname removed (a file, not a folder): 0, or -1 with errno.
int RemoveFile(const char *fname);
// The same as a stream ("rb"); nullptr otherwise.
FILE *FOpenRegular(const char *fname);
// fname as a stream to write ("wb"): CreateFileToWrite's file; nullptr
// otherwise.
FILE *FOpenToWrite(const char *fname);
ReturnStatus InitSource(const char *fname, InputSource *src, IOFilter filter);
void WrapFileAsSource(FILE *file, InputSource *src);
void ReleaseSource(InputSource *src);
int NextSourceChar(InputSource *src);
void PushBackSourceChar(int c, InputSource *src);
Boolean SkipLine(InputSource *src);
void SkipSourceWhiteSpace(InputSource *src);
void SkipComments(InputSource *src);
std::string DescribeSourcePosition(InputSource *src);
char *DescribeSourcePosition(InputSource *src, char *buf, size_t bufSize = MAXSTRLEN);

// buf holds MAXSTRLEN characters.
Boolean ReadString(InputSource *src, char *buf);
Boolean ReadString(InputSource *src, std::string &s);
Boolean ReadStringWithLen(InputSource *src, char *buf, int len);
const char *ParseQuotedToken(const char *text, std::string &out);
const char *ParseQuotedToken(const char *text, char *out, size_t outSize = MAXSTRLEN);
void WriteQuotedString(FILE *f, const char *s, int q);
// out == nullptr: a static buffer of 1024 characters reused by every call.
// The result is cut at outSize-1 characters.
char *QuoteString(const char *s, char *out, int q, size_t outSize = 1024);
std::string QuotedText(const char *s, int q);

Boolean ReadShortArray(InputSource *src, short *buf, int n, Boolean binary);
Boolean ReadIntArray(InputSource *src, int *buf, int n, Boolean binary);
Boolean ReadFloatArray(InputSource *src, float *buf, int n, Boolean binary);
Boolean ReadShortBlock(InputSource *src, short *buf, int n, Boolean binary, Boolean swap);
Boolean ReadIntBlock(InputSource *src, int *buf, int n, Boolean binary, Boolean swap);
Boolean ReadFloatBlock(InputSource *src, float *buf, int n, Boolean binary, Boolean swap);
void WriteShort(FILE *f, const short *buf, int n, Boolean binary);
void WriteInt(FILE *f, const int *buf, int n, Boolean binary);
void WriteFloat(FILE *f, const float *buf, int n, Boolean binary);
void Swap32(void *p);
void Swap16(void *p);

std::string PathBaseName(const char *path);
std::string PathStem(const char *path);
std::string PathDirName(const char *path);
std::string PathExtension(const char *path);
std::string ComposeFileName(const char *path, const char *dir, const char *ext);
// Buffer forms: the result is cut at bufSize-1 characters.
char *PathBaseName(const char *path, char *buf, size_t bufSize = MAXFNAMELEN);
char *PathStem(const char *path, char *buf, size_t bufSize = MAXFNAMELEN);
char *PathDirName(const char *path, char *buf, size_t bufSize = MAXFNAMELEN);
char *PathExtension(const char *path, char *buf, size_t bufSize = MAXFNAMELEN);
char *ComposeFileName(const char *path, const char *dir, const char *ext, char *buf,
                      size_t bufSize = MAXFNAMELEN);

Boolean WildcardMatch(const char *s, const char *p);
Boolean MaskMatch(const char *mask, std::string &out, const char *name);
Boolean MaskMatch(const char *mask, char *out, const char *name); // out holds MAXSTRLEN
