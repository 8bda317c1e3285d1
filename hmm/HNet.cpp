// HNet: word lattices and recognition networks (see HNet.h).
#include "hmm/HNet.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include <sys/stat.h>

#include "hmm/HMath.h"

namespace {

// Label of an id, or an empty string for a null id, so the result can go straight to a %s
// conversion.
const char *NameOf(LabId id) { return id ? id->text : ""; }

// Allocates n objects on the heap and value-initialises each with placement new, which also
// applies their default member values. A count of 0 gives null, so callers must go by the stored
// count and not by the pointer. No destructor is run here; the memory belongs to the heap.
template <typename T>
T *NewZeroed(MemoryHeap *heap, size_t n) {
  if (n == 0) return nullptr;
  T *p = static_cast<T *>(New(heap, sizeof(T) * n));
  if (!p) return nullptr;
  for (size_t i = 0; i < n; ++i) new (&p[i]) T{};
  return p;
}

}  // namespace

void InitNetModule() { RegisterModuleVersion("HNet", "lattice and network module"); }

// Builds an empty lattice whose node and arc arrays sit on the given heap. Negative counts are
// kept in nn and na but allocate nothing. Scales and log base start at 1, the values at which
// times and scores pass through unchanged; ReadOneLattice later replaces them with the header's
// values.
Lattice *AllocLattice(MemoryHeap *heap, int nn, int na) {
  Lattice *lat = NewZeroed<Lattice>(heap, 1);
  if (!lat) return nullptr;
  lat->heap = heap;
  lat->nn = nn;
  lat->na = na;
  lat->lnodes = NewZeroed<LatticeNode>(heap, size_t(nn > 0 ? nn : 0));
  lat->larcs = NewZeroed<LatticeArc>(heap, size_t(na > 0 ? na : 0));
  lat->acscale = 1.0f;
  lat->lmscale = 1.0f;
  lat->wdpenalty = 0.0f;
  lat->prscale = 0.0f;
  lat->logbase = 1.0f;
  lat->tscale = 1.0f;
  return lat;
}

// ---------------------------------------------------------------------------
// Writing

namespace {

// Turns a natural-log score into the lattice's own base; ToNaturalLog is the inverse and the two
// must stay in step. Base 1 leaves the score as it is, base 0 writes a plain probability, and
// another base divides by its logarithm: with base 10 a score of -4.605 becomes about -2.
double ConvertScore(const Lattice *lat, double s) {
  if (lat->logbase == 1.0f) return s;
  if (lat->logbase == 0.0f) return std::exp(s);
  return s / std::log(double(lat->logbase));
}

// The value is padded on the right to 19 columns, so short texts line up; a longer one is written
// whole. The closing blank is what separates it from the next field.
void PutText(FILE *f, const char *field, const char *text) {
  std::string q = QuotedText(text, '\\');
  std::fprintf(f, "%s=%-19s ", field, q.c_str());
}

// One numeric field: "x=" and the text, or "x~" and the binary number.
template <typename T>
void PutNum(FILE *f, char field, const char *fmt, T v, Boolean binary) {
  // The delimiter tells the reader which form follows: GetNumField reads text after "=" and one
  // binary number after "~".
  std::fprintf(f, binary ? "%c~" : "%c=", field);
  if (!binary) {
    std::fprintf(f, fmt, v);
  } else if constexpr (std::is_integral_v<T>) {
    WriteInt(f, &v, 1, TRUE);
  } else {
    // Binary reals go out as a single float because GetNumField reads back one float; writing the
    // double itself would shift everything after it.
    float x = float(v);
    WriteFloat(f, &x, 1, TRUE);
  }
  std::fputc(' ', f);
}

void PutInt(FILE *f, char field, const char *fmt, int v, Boolean binary) { PutNum(f, field, fmt, v, binary); }
void PutFlt(FILE *f, char field, const char *fmt, double v, Boolean binary) { PutNum(f, field, fmt, v, binary); }

const char *WordText(const Word w) { return w ? NameOf(w->wordName) : "!NULL"; }

// Writes the count line, the node lines and the arc lines of one lattice. As a side effect it
// renumbers the nodes: the n member of a node becomes its written position, and the arc lines take
// their S and E values from it.
void WriteOneLattice(Lattice *lat, FILE *f, LatFormat format) {
  Boolean binary = (format & LAT_BINARY) ? TRUE : FALSE;
  // Short arcs are a property of the lattice in memory, while the other choices come from the
  // caller's format. A short lattice is written in array order, without acoustic, pronunciation or
  // alignment values even when the format asks for them.
  Boolean shortArcs = (lat->format & LAT_SHORTARCS) ? TRUE : FALSE;
  std::fprintf(f, "N=%-4d L=%-5d\n", lat->nn, lat->na);
  std::vector<int> order(size_t(lat->nn));
  for (int i = 0; i < lat->nn; ++i) order[size_t(i)] = i;
  // Nodes go out by time, then score, then array index. Times 0.5, 0.0 and 0.5 at indices 0, 1 and
  // 2 give the order 1, 0, 2, so the nodes get the numbers 1, 0 and 2.
  if (!(format & LAT_UNSORTED) && !shortArcs)
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
      const LatticeNode &x = lat->lnodes[a], &y = lat->lnodes[b];
      if (x.time != y.time) return x.time < y.time;
      if (x.score != y.score) return x.score < y.score;
      return a < b;
    });
  // With words on the arcs and no times wanted, a node line would carry nothing but its number, so
  // the lines are dropped. ReadOneLattice accepts this: it wants either all node lines or none.
  Boolean nodeLines = !((format & LAT_ARCWORDS) && !(format & LAT_TIMES));
  // Gives valid numbers for the case without node lines, where the arcs then refer to array
  // indices. The loop below overwrites them with the sorted positions.
  for (int i = 0; i < lat->nn; ++i) lat->lnodes[i].n = i;
  if (nodeLines)
    for (int k = 0; k < lat->nn; ++k) {
      LatticeNode *ln = &lat->lnodes[order[size_t(k)]];
      ln->n = k;
      PutInt(f, 'I', "%-4d", k, binary);
      // Undoes the multiplication done on reading: with tscale 0.01, a stored time of 1.2 is
      // written as 120.
      if (format & LAT_TIMES) PutFlt(f, 't', "%-5.2f", ln->time / lat->tscale, binary);
      if (!(format & LAT_ARCWORDS)) {
        // The sub-lattice test has to come first, since the reader also gives such a node a
        // placeholder word, which would otherwise be written as an ordinary W field.
        if (ln->sub) {
          PutText(f, "L", NameOf(ln->sub->subLatId));
        } else if (ln->word) {
          PutText(f, "W", NameOf(ln->word->wordName));
          if ((format & LAT_VARIANTS) && ln->v >= 0) PutInt(f, 'v', "%-2d", ln->v, binary);
          if ((format & LAT_TAGS) && ln->tag) PutText(f, "s", ln->tag);
        } else {
          PutText(f, "W", "!NULL");
        }
      }
      std::fputc('\n', f);
    }
  std::vector<int> arcs(size_t(lat->na));
  for (int i = 0; i < lat->na; ++i) arcs[size_t(i)] = i;
  // Sorts by the new node numbers, end first and start second, so it must run after the node loop
  // has set them. Arcs 0-2, 0-1 and 1-2 come out as 0-1, 0-2, 1-2.
  if (!(format & LAT_UNSORTED) && !shortArcs)
    std::stable_sort(arcs.begin(), arcs.end(), [&](int a, int b) {
      const LatticeArc &x = lat->larcs[a], &y = lat->larcs[b];
      if (x.end->n != y.end->n) return x.end->n < y.end->n;
      if (x.start->n != y.start->n) return x.start->n < y.start->n;
      return a < b;
    });
  for (int k = 0; k < lat->na; ++k) {
    LatticeArc *la = &lat->larcs[arcs[size_t(k)]];
    // The J number is the place in the sorted output, not the index in larcs, so arc numbers can
    // change when a lattice is read and written again.
    PutInt(f, 'J', "%-5d", k, binary);
    PutInt(f, 'S', "%-4d", la->start->n, binary);
    PutInt(f, 'E', "%-4d", la->end->n, binary);
    // An arc carries the word of its end node, which is where the reader stores a word found on an
    // arc.
    if (format & LAT_ARCWORDS) {
      PutText(f, "W", WordText(la->end->word));
      if ((format & LAT_VARIANTS) && la->end->v >= 0) PutInt(f, 'v', "%-2d", la->end->v, binary);
    }
    if (!shortArcs && (format & LAT_ACSCORES))
      PutFlt(f, 'a', "%-9.2f", ConvertScore(lat, la->aclike), binary);
    if (format & LAT_LMSCORES) {
      // With a named language model the raw score is written, since WriteLattice puts lmscale and
      // wdpenalty in the header. Without one the header lacks them, so they are folded in here:
      // score -2, scale 5 and penalty -1 give -11.
      if (lat->net)
        PutFlt(f, 'l', "%-7.3f", ConvertScore(lat, la->lmlike), binary);
      else
        PutFlt(f, 'l', "%-8.2f", ConvertScore(lat, la->lmlike * lat->lmscale + lat->wdpenalty),
               binary);
    }
    if (!shortArcs && (format & LAT_PRSCORES))
      PutFlt(f, 'r', "%-6.2f", ConvertScore(lat, la->prlike), binary);
    // Segments are divided by ":" and the list starts and ends with one, the layout ReadAlign
    // expects. Two segments with durations look like "d=:sil,0.30:aa,0.10:".
    if (!shortArcs && (format & LAT_ALIGN) && la->nAlign > 0) {
      std::fprintf(f, "d=:");
      for (int i = 0; i < la->nAlign; ++i) {
        LatticeAlign &a = la->lAlign[i];
        std::fprintf(f, "%s", NameOf(a.label));
        if (format & LAT_ALIGNDUR) std::fprintf(f, ",%.2f", a.dur);
        if (format & LAT_ALIGNLIKE) std::fprintf(f, ",%.2f", ConvertScore(lat, a.like));
        std::fprintf(f, ":");
      }
      std::fputc(' ', f);
    }
    std::fputc('\n', f);
  }
}

// Every sub-lattice reachable from lat, each after the ones it uses.
Boolean OrderSubLats(Lattice *lat, std::vector<Lattice *> &out, int depth) {
  // Stops the recursion on sub-lattices that use each other in a circle, which would otherwise not
  // end. Nesting of up to 32 levels is accepted.
  if (depth > 32) {
    ReportRecoverableError(8253, "SubLatList: Nesting too deep (%d == recursive ?)", depth);
    return FALSE;
  }
  // A sub-lattice is appended after the recursion into it has returned, which puts its own parts
  // ahead of it. If the top uses A and B, and A uses B, the result is B, A. The starting lattice
  // itself is not added.
  for (SubLatUse *u = lat->subList; u; u = u->next) {
    if (std::find(out.begin(), out.end(), u->lat) != out.end()) continue;
    if (!OrderSubLats(u->lat, out, depth + 1)) return FALSE;
    if (std::find(out.begin(), out.end(), u->lat) == out.end()) out.push_back(u->lat);
  }
  return TRUE;
}

}  // namespace

// Writes the header, then the sub-lattices, then the main lattice. Returns 0, or -1 when the
// sub-lattices are nested too deep or one has no label; by then part of the text is already in the
// file.
int WriteLattice(Lattice *lat, FILE *file, LatFormat format) {
  std::fprintf(file, "VERSION=%s\n", "1.0");
  if (lat->utterance) std::fprintf(file, "UTTERANCE=%s\n", lat->utterance);
  if (lat->net) {
    std::fprintf(file, "lmname=%s\n", lat->net);
    std::fprintf(file, "lmscale=%-6.2f wdpenalty=%-6.2f\n", lat->lmscale, lat->wdpenalty);
  }
  if (format & LAT_PRSCORES) std::fprintf(file, "prscale=%-6.2f\n", lat->prscale);
  if (format & LAT_ACSCORES) std::fprintf(file, "acscale=%-6.2f\n", lat->acscale);
  if (lat->vocab) std::fprintf(file, "vocab=%s\n", lat->vocab);
  if (lat->hmms) std::fprintf(file, "hmms=%s\n", lat->hmms);
  // Written only when it differs from 1, the value for which ConvertScore changes nothing.
  if (lat->logbase != 1.0f) std::fprintf(file, "base=%f\n", lat->logbase);
  if (lat->tscale != 1.0f) std::fprintf(file, "tscale=%f\n", lat->tscale);
  // Sub-lattices must precede their users, because the reader resolves an L field at once against
  // the lattices it has already finished.
  if (!(format & LAT_TOPONLY)) {
    std::vector<Lattice *> subs;
    if (!OrderSubLats(lat, subs, 0)) return -1;
    for (Lattice *s : subs) {
      if (!s->subLatId) {
        ReportRecoverableError(8253, "WriteLattice: Sublats must be labelled");
        return -1;
      }
      // The SUBLAT line marks this as a part. The main lattice is written without one, and that is
      // how ReadLattice knows where to stop.
      std::fprintf(file, "SUBLAT=%s\n", NameOf(s->subLatId));
      WriteOneLattice(s, file, format);
      // The lone dot closes the sub-lattice. It must be followed by white space, or
      // GetNextFieldName will not take it as an end mark.
      std::fprintf(file, ".\n\n");
    }
  }
  WriteOneLattice(lat, file, format);
  return 0;
}

// ---------------------------------------------------------------------------
// Reading

int ClassifyNumber(const char *text, double *value) {
  // Sorts a text into integer, float or neither, and stores its value when it is a number. The
  // bytes are read as unsigned because isdigit is undefined for negative values other than EOF.
  const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
  // A digit must come first, or directly after a sign, so ".5", "inf" and "nan" are not numbers
  // here although strtod would take them.
  Boolean starts = std::isdigit(p[0]) ||
                   ((p[0] == '+' || p[0] == '-') && std::isdigit(p[1]));
  if (!starts) return NUM_OTHER;
  char *end = nullptr;
  double v = std::strtod(text, &end);
  if (end == text) return NUM_OTHER;
  if (value) *value = v;
  // The kind depends on a "." alone: "3.0" is a float, while "1e3" is an integer with the value
  // 1000.
  return std::strchr(text, '.') ? NUM_FLOAT : NUM_INT;
}

namespace {

// FieldLineEnd also stands for a comment, and for a line dropped after a bad first character.
enum FieldResult { FieldEof, FieldLineEnd, FieldDot, FieldName, FieldError };

// Reads the next field name; del receives '=' or '~'.
FieldResult GetNextFieldName(InputSource *src, std::string &name, char *del) {
  // Carriage returns are skipped with the blanks, so files with CR LF line ends read the same as
  // those with LF.
  int c;
  do c = NextSourceChar(src);
  while (c == ' ' || c == '\t' || c == '\r');
  if (c == EOF) return FieldEof;
  if (c == '\n') return FieldLineEnd;
  if (c == '#') {
    while (c != '\n' && c != EOF) c = NextSourceChar(src);
    return FieldLineEnd;
  }
  if (c == '.') {
    // A dot ends the lattice only if white space or the end of the file follows. The character
    // after it is pushed back, so a newline there is still seen as a line end by the next call.
    int d = NextSourceChar(src);
    if (d == EOF || std::isspace(d)) {
      PushBackSourceChar(d, src);
      return FieldDot;
    }
    PushBackSourceChar(d, src);
  }
  // A character that cannot start a name spoils the line: the rest is dropped and the caller sees
  // a plain line end.
  if (!std::isalnum(c)) {
    RaiseError(8250, "GetNextFieldName: Field name expected");
    while (c != '\n' && c != EOF) c = NextSourceChar(src);
    return FieldLineEnd;
  }
  name.clear();
  while (c != EOF && std::isalnum(c)) {
    name += char(c);
    c = NextSourceChar(src);
  }
  if (c == EOF) {
    RaiseError(8250, "GetNextFieldName: EOF whilst reading field name");
    return FieldEof;
  }
  // The unexpected character is put back, so the next call starts from it. NextLineField treats
  // this result as the end of the node or arc line.
  if (c != '=' && c != '~') {
    RaiseError(8250, "GetNextFieldName: Field delimiter expected %s|%c|", name.c_str(), c);
    PushBackSourceChar(c, src);
    return FieldError;
  }
  *del = char(c);
  return FieldName;
}

Boolean GetFieldValue(InputSource *src, std::string &value, Boolean *quoted) {
  int c = NextSourceChar(src);
  // Looks one character ahead without consuming it, so an empty value is reported here and not
  // filled from the text that follows. A blank straight after the delimiter therefore counts as a
  // missing value.
  PushBackSourceChar(c, src);
  if (c == EOF || std::isspace(c)) {
    RaiseError(8250, "GetFieldValue: Field value expected");
    return FALSE;
  }
  if (!ReadString(src, value)) return FALSE;
  if (quoted) *quoted = src->wasQuoted;
  return TRUE;
}

// A numeric field after "=" (text) or "~" (one binary number); the integer
// form refuses numbers written with a ".".
Boolean GetNumField(InputSource *src, char field, char del, bool integer, double *out) {
  const char *who = integer ? "GetIntField" : "GetFltField";
  if (del == '~') {
    bool ok;
    if (integer) {
      int v = 0;
      ok = ReadIntArray(src, &v, 1, TRUE);
      *out = v;
    } else {
      float v = 0;
      ok = ReadFloatArray(src, &v, 1, TRUE);
      *out = v;
    }
    if (!ok)
      RaiseError(8250, "%s: Could not read %s for %c field", who, integer ? "integer" : "float", field);
    return ok ? TRUE : FALSE;
  }
  std::string s;
  Boolean quoted = FALSE;
  if (!GetFieldValue(src, s, &quoted)) return FALSE;
  double v = 0;
  // A quoted value is refused even if it holds digits, so I="3" is an error while I=3 is not.
  int k = quoted ? NUM_OTHER : ClassifyNumber(s.c_str(), &v);
  if (k == NUM_OTHER) {
    RaiseError(8250, "%s: %c field expects numeric value (%s)", who, field, s.c_str());
    return FALSE;
  }
  if (integer && k != NUM_INT) {
    RaiseError(8250, "GetIntField: %c field expects integer value (%s==%d)", field, s.c_str(), k);
    return FALSE;
  }
  // The check must come before GetIntField converts the value, since converting a double outside
  // the range of int is undefined. A value such as 3000000000 stops here.
  if (integer && !(v >= double(INT_MIN) && v <= double(INT_MAX))) {
    ReportRecoverableError(8251, "GetIntField: %c field value out of range (%s)", field, s.c_str());
    return FALSE;
  }
  *out = v;
  return TRUE;
}

// Integers travel as a double, which holds each 32-bit value exactly. On failure the output is
// left untouched, so callers can preset -1 and test for it afterwards.
Boolean GetIntField(InputSource *src, char field, char del, int *out) {
  double v = 0;
  if (!GetNumField(src, field, del, true, &v)) return FALSE;
  *out = int(v);
  return TRUE;
}

Boolean GetFltField(InputSource *src, char field, char del, double *out) {
  return GetNumField(src, field, del, false, out);
}

// Reads the value and drops it, which leaves the source at the next field of the line.
void SkipFieldValue(InputSource *src) {
  std::string s;
  GetFieldValue(src, s, nullptr);
}

// Brings a score from the file's base to natural logs, the form in which arc scores are kept in
// memory. With base 10, -2 becomes about -4.605. For base 0 the value is a probability, and zero
// or less maps to LZERO because it has no logarithm.
double ToNaturalLog(const Lattice *lat, double v) {
  if (lat->logbase == 0.0f) return v > 0 ? std::log(v) : LZERO;
  if (lat->logbase != 1.0f) return v * std::log(double(lat->logbase));
  return v;
}

// The named lattices finished so far in one ReadLattice call. A lattice enters after its last
// line, so an L field can only refer to one that came earlier in the file.
struct SubLatTable {
  std::map<LabId, Lattice *> byName;
};

// Records that lat uses the named sub-lattice and returns that lattice through used. The lattices
// it already uses are searched first, then the table. Returns FALSE for an unknown name or a
// reference to itself.
Boolean AddSubLatUse(Lattice *lat, LabId name, SubLatTable &table, Lattice **used) {
  Lattice *sub = nullptr;
  for (SubLatUse *u = lat->subList; u; u = u->next)
    if (u->lat->subLatId == name) sub = u->lat;
  if (!sub) {
    auto it = table.byName.find(name);
    if (it == table.byName.end()) {
      ReportRecoverableError(8253, "AdjSubList: SUBLAT %s not found", NameOf(name));
      return FALSE;
    }
    sub = it->second;
  }
  // The lattice being read is not yet in the table, so its own name is usually just not found. The
  // comparison of labels catches one that repeats an earlier label and then refers to it.
  if (sub == lat || (lat->subLatId && sub->subLatId == lat->subLatId)) {
    ReportRecoverableError(8253, "AdjSubList: Circular subLat reference to %s", NameOf(name));
    return FALSE;
  }
  SubLatUse *u = lat->subList;
  while (u && u->lat != sub) u = u->next;
  // There is one record per pair of lattices, hung in two lists at once: the user's subList
  // through next and the sub-lattice's refList through refNext. Two nodes naming the same
  // sub-lattice share a record whose count is 2.
  if (!u) {
    u = NewZeroed<SubLatUse>(lat->heap, 1);
    u->lat = sub;
    u->user = lat;
    u->next = lat->subList;
    lat->subList = u;
    u->refNext = sub->refList;
    sub->refList = u;
  }
  ++u->count;
  *used = sub;
  return TRUE;
}

// The next field of a node or arc line; false at the line's end, noting the
// end of the file or of the lattice.
bool NextLineField(InputSource *src, std::string &name, char *del, Boolean *atEof, Boolean *sawDot) {
  // The two flags are set but not cleared here, so an end found in the middle of a line is still
  // known to the caller once the line is done.
  FieldResult r = GetNextFieldName(src, name, del);
  if (r == FieldEof) *atEof = TRUE;
  if (r == FieldDot) *sawDot = TRUE;
  return r == FieldName;
}

// Checks a node or arc index of a line: in range and not given before.
bool TakeIndex(int i, std::vector<char> &seen, int &count, const char *outside,
               const char *duplicate) {
  // The size of seen is the declared count and so gives the range. The two messages are used as
  // format strings and must each hold one %d.
  if (i < 0 || i >= int(seen.size())) {
    ReportRecoverableError(8251, outside, i);
    return false;
  }
  if (seen[size_t(i)]) {
    ReportRecoverableError(8251, duplicate, i);
    return false;
  }
  seen[size_t(i)] = 1;
  // Counts distinct indices only, so the count equals the size of seen exactly when no index is
  // missing.
  ++count;
  return true;
}

// Bytes the source can still deliver: the rest of a regular file, or a cap
// for a pipe or a stream of unknown length.
long long RemainingBytes(InputSource *src) {
  constexpr long long kUnknownLengthCap = 64LL << 20;
  struct stat st;
  const int fd = src->f ? fileno(src->f) : -1;
  // Pipes and terminals report no usable length, so a fixed cap of 64 MiB stands in, which lets a
  // header declare up to 16777216 arcs.
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return kUnknownLengthCap;
  // chcount is taken as the number of bytes already consumed. The result is held at 0 or above in
  // case it exceeds the reported size.
  return std::max(0LL, static_cast<long long>(st.st_size) - src->chcount);
}

// Puts the text on the lattice's heap, because the string it comes from is reused for the next
// field.
char *HeapCopy(MemoryHeap *heap, const std::string &s) { return CopyString(heap, s.c_str()); }

// An arc's d field: segments of ":" label, optionally "," duration and ","
// likelihood, the last closed by ":". The state of a segment is the number
// after "[" in its label, -1 when there is none.
void ReadAlign(Lattice *lat, LatticeArc *la, const std::string &text) {
  // Longer fields are cut at 4096 characters, which also bounds the number of segments and the
  // allocation below.
  constexpr size_t kMaxField = 4096;
  const std::string field = text.substr(0, kMaxField);
  const char *f = field.c_str();
  int n = 0;
  for (char c : field)
    if (c == ':') ++n;
  // A closing colon also opens the next segment, so there is one segment fewer than colons:
  // ":sil,0.30:aa,0.10:" has three colons and two segments.
  n = n > 0 ? n - 1 : 0;
  la->nAlign = short(std::min(n, int(SHRT_MAX)));
  la->lAlign = NewZeroed<LatticeAlign>(lat->heap, size_t(la->nAlign));
  size_t p = 0;
  // Reads the number after the comma at p and moves p to the first character behind it. It fails,
  // leaving p in place, when strtod finds no number there.
  auto number = [&](float *out) {
    char *end = nullptr;
    *out = float(std::strtod(f + p + 1, &end));
    if (end == f + p + 1) return false;
    p = size_t(end - f);
    return true;
  };
  for (int i = 0; i < la->nAlign; ++i) {
    if (f[p] != ':') {
      RaiseError(8250, "ReadAlign: ':' Expected at start of field %d in %s", i + 1, f);
      return;
    }
    const size_t end = field.find_first_of(",:", p + 1);
    if (end == std::string::npos) {
      RaiseError(8250, "ReadAlign: Unexpected end of field %s", f);
      return;
    }
    LatticeAlign &a = la->lAlign[i];
    const std::string label = field.substr(p + 1, end - p - 1);
    a.label = LookupLabId(label.c_str(), true);
    const size_t bracket = label.find('[');
    // The label is stored whole, bracket included: "aa[2]" keeps that text and gets state 2.
    a.state = bracket == std::string::npos ? -1 : std::atoi(label.c_str() + bracket + 1);
    // From here p rests on the separator after the label. At a comma the duration follows; at a
    // colon both tests below are passed over, and that colon starts the next segment.
    p = end;
    if (f[p] == ',' && !number(&a.dur)) {
      RaiseError(8250, "ReadAlign: Cannot read duration %d from field %s", i + 1, f);
      return;
    }
    if (f[p] == ',' && !number(&a.like)) {
      RaiseError(8250, "ReadAlign: Cannot read like %d from field %s", i + 1, f);
      return;
    }
  }
  if (la->nAlign > 0 && f[p] != ':') RaiseError(8250, "ReadAlign: Unexpected end of field %s", f);
}

// One lattice up to "." or the end of the file. Returns none after an error
// that ends the read (reported without the error flag).
Lattice *ReadOneLattice(InputSource *src, MemoryHeap *heap, Vocabulary *voc, Boolean shortArc,
                        Boolean addToDict, SubLatTable &table, Boolean *atEof) {
  // Header values are gathered in a temporary, since the node and arc arrays cannot be sized
  // before both N and L are known.
  Lattice hdr;
  // This default takes the place of the 0 set by AllocLattice when the header gives no prscale.
  hdr.prscale = 1.0f;
  hdr.heap = heap;
  hdr.voc = voc;
  int nn = 0, na = 0;
  std::string name, value;
  char del = '=';
  Boolean haveN = FALSE, haveL = FALSE;
  // Header: fields until a line end after which both counts are known.
  for (;;) {
    FieldResult r = GetNextFieldName(src, name, &del);
    if (r == FieldEof) {
      ReportRecoverableError(8250, "ReadLattice: Premature end of lattice file before header");
      return nullptr;
    }
    if (r == FieldLineEnd) {
      // A count of zero is treated as not yet given, so a header declaring no nodes or no arcs is
      // read on until the file ends and is then refused. Other fields on the same line as N and L
      // are still taken.
      if (haveN && haveL && nn != 0 && na != 0) break;
      continue;
    }
    if (r != FieldName) continue;
    if (name == "N") {
      if (GetIntField(src, 'N', del, &nn)) haveN = TRUE;
    } else if (name == "L") {
      if (GetIntField(src, 'L', del, &na)) haveL = TRUE;
    } else if (name == "UTTERANCE") {
      if (GetFieldValue(src, value, nullptr)) hdr.utterance = HeapCopy(heap, value);
    } else if (name == "SUBLAT") {
      if (GetFieldValue(src, value, nullptr)) hdr.subLatId = LookupLabId(value.c_str(), true);
    } else if (name == "vocab") {
      if (GetFieldValue(src, value, nullptr)) hdr.vocab = HeapCopy(heap, value);
    } else if (name == "hmms") {
      if (GetFieldValue(src, value, nullptr)) hdr.hmms = HeapCopy(heap, value);
    } else if (name == "lmname") {
      if (GetFieldValue(src, value, nullptr)) hdr.net = HeapCopy(heap, value);
    } else if (name == "lmscale" || name == "wdpenalty" || name == "prscale" ||
               name == "acscale" || name == "base" || name == "tscale") {
      double v = 0;
      // The first letter is passed along for error messages only; the full name picks the member
      // below.
      if (GetFltField(src, name[0], del, &v)) {
        if (name == "lmscale") hdr.lmscale = float(v);
        else if (name == "wdpenalty") hdr.wdpenalty = float(v);
        else if (name == "prscale") hdr.prscale = float(v);
        else if (name == "acscale") hdr.acscale = float(v);
        else if (name == "tscale") hdr.tscale = float(v);
        else {
          // Zero is a legal base and means plain probabilities; negative values are reported.
          hdr.logbase = float(v);
          if (v < 0.0) RaiseError(8251, "ReadLattice: Illegal log base in lattice");
        }
      }
    } else {
      SkipFieldValue(src);
    }
  }
  // Every arc has a line of its own (at least "J=0\n"), and every node either
  // a line or an end of an arc: counts beyond that cannot be true, and would
  // only ask for memory.
  const long long room = RemainingBytes(src);
  // With 100 bytes left, at most 25 arcs and 51 nodes are accepted. The test has to stand before
  // AllocLattice, which takes the counts as they are.
  if (nn < 0 || na < 0 || na > room / 4 || nn > room / 2 + 1) {
    ReportRecoverableError(8251, "ReadLattice: %d nodes and %d arcs cannot be in %lld bytes", nn, na, room);
    return nullptr;
  }
  Lattice *lat = AllocLattice(heap, nn, na);
  if (!lat) return nullptr;
  lat->voc = voc;
  lat->utterance = hdr.utterance;
  lat->subLatId = hdr.subLatId;
  lat->vocab = hdr.vocab;
  lat->hmms = hdr.hmms;
  lat->net = hdr.net;
  lat->acscale = hdr.acscale;
  lat->lmscale = hdr.lmscale;
  lat->wdpenalty = hdr.wdpenalty;
  lat->prscale = hdr.prscale;
  lat->logbase = hdr.logbase;
  lat->tscale = hdr.tscale;
  // Words are assumed to be on the arcs until a node line gives a real word or a sub-lattice,
  // which clears the flag. Node lines therefore need to come before the arc lines, whose checks
  // depend on it.
  lat->format = LAT_ARCWORDS | (shortArc ? LAT_SHORTARCS : 0);
  std::vector<char> nodeSeen(size_t(nn), 0), arcSeen(size_t(na), 0);
  int nodesSeen = 0, arcsSeen = 0;
  // Null here means that no word is known yet, as distinct from nullWord. The nodes still null
  // after the last line are filled in further down.
  for (int i = 0; i < nn; ++i) lat->lnodes[i].word = nullptr;
  Boolean sawDot = FALSE;
  while (!sawDot) {
    FieldResult r = GetNextFieldName(src, name, &del);
    if (r == FieldEof) {
      *atEof = TRUE;
      break;
    }
    if (r == FieldDot) break;
    if (r != FieldName) continue;
    if (name == "I") {
      int n = -1;
      if (!GetIntField(src, 'I', del, &n)) continue;
      // Refusing a repeated index keeps the totals at the end of the read meaningful and stops a
      // second line from overwriting the first.
      if (!TakeIndex(n, nodeSeen, nodesSeen, "ReadLattice: Lattice does not contain node %d",
                     "ReadLattice: Duplicate info info for node %d"))
        return nullptr;
      LatticeNode *ln = &lat->lnodes[n];
      ln->n = n;
      Boolean gotWord = FALSE;
      while (NextLineField(src, name, &del, atEof, &sawDot)) {
        if (name == "W") {
          if (!GetFieldValue(src, value, nullptr)) continue;
          Word w = FindWord(voc, LookupLabId(value.c_str(), true), addToDict);
          if (!w) {
            ReportRecoverableError(8251, "ReadLattice: Word %s not in dict", value.c_str());
            return nullptr;
          }
          ln->word = w;
          gotWord = TRUE;
          // A null word on a node says nothing about where the real words are, so an arc may still
          // supply one.
          if (w != voc->nullWord) lat->format &= ~LAT_ARCWORDS;
        } else if (name == "L") {
          if (!GetFieldValue(src, value, nullptr)) continue;
          Lattice *sub = nullptr;
          if (!AddSubLatUse(lat, LookupLabId(value.c_str(), true), table, &sub)) {
            ReportRecoverableError(8251, "ReadLattice: AdjSubLat failed");
            return nullptr;
          }
          ln->sub = sub;
          // The placeholder marks a node that has to be replaced by its sub-lattice before the
          // network is built; ExpandWordNet reports an error if it meets one.
          ln->word = voc->subLatticeWord;
          gotWord = TRUE;
          lat->format &= ~LAT_ARCWORDS;
        } else if (name == "t") {
          double v = 0;
          // The scale comes from the header, which is complete by now, so scaling while reading is
          // enough.
          if (GetFltField(src, 't', del, &v)) ln->time = v * lat->tscale;
          lat->format |= LAT_TIMES;
        } else if (name == "v") {
          int v = 0;
          if (GetIntField(src, 'v', del, &v)) ln->v = v;
          lat->format |= LAT_VARIANTS;
        } else if (name == "s") {
          if (GetFieldValue(src, value, nullptr)) ln->tag = HeapCopy(heap, value);
          lat->format |= LAT_TAGS;
        } else {
          SkipFieldValue(src);
        }
      }
      if (!gotWord) ln->word = voc->nullWord;
    } else if (name == "J") {
      int k = -1;
      if (!GetIntField(src, 'J', del, &k)) continue;
      if (!TakeIndex(k, arcSeen, arcsSeen, "ReadLattice: Lattice does not contain arc %d",
                     "ReadLattice: Duplicate info for arc %d"))
        return nullptr;
      LatticeArc *la = &lat->larcs[k];
      // -1 means the field was not on the line. The fields may come in any order, so the required
      // ones are checked after the whole line has been read.
      int s = -1, e = -1, v = -1;
      Word w = nullptr;
      while (NextLineField(src, name, &del, atEof, &sawDot)) {
        if (name == "S") {
          if (!GetIntField(src, 'S', del, &s)) continue;
          if (s < 0 || s >= nn) {
            ReportRecoverableError(8251, "ReadLattice: Lattice does not contain start node %d", s);
            return nullptr;
          }
        } else if (name == "E") {
          if (!GetIntField(src, 'E', del, &e)) continue;
          if (e < 0 || e >= nn) {
            ReportRecoverableError(8251, "ReadLattice: Lattice does not contain end node %d", e);
            return nullptr;
          }
        } else if (name == "W") {
          if (!GetFieldValue(src, value, nullptr)) continue;
          w = FindWord(voc, LookupLabId(value.c_str(), true), addToDict);
          // A sub-lattice can only be attached to a node through its L field, so its placeholder
          // word is refused on an arc.
          if (!w || w == voc->subLatticeWord) {
            ReportRecoverableError(8251, "ReadLattice: Word %s not in dict", value.c_str());
            return nullptr;
          }
        } else if (name == "v") {
          GetIntField(src, 'v', del, &v);
          lat->format |= LAT_VARIANTS;
        } else if (name == "a" || name == "l" || name == "r") {
          double x = 0;
          if (GetFltField(src, name[0], del, &x)) {
            x = ToNaturalLog(lat, x);
            if (name == "a") {
              la->aclike = float(x);
              lat->format |= LAT_ACSCORES;
            } else if (name == "l") {
              la->lmlike = float(x);
              lat->format |= LAT_LMSCORES;
            } else {
              la->prlike = float(x);
              lat->format |= LAT_PRSCORES;
            }
          }
        } else if (name == "d" && !shortArc) {
          // For short arcs the alignment falls through to the last branch, which reads the value
          // and drops it.
          if (GetFieldValue(src, value, nullptr)) ReadAlign(lat, la, value);
          lat->format |= LAT_ALIGN;
        } else {
          SkipFieldValue(src);
        }
      }
      // W is required only while the words are still taken to be on the arcs.
      if (s < 0 || e < 0 || ((lat->format & LAT_ARCWORDS) && !w)) {
        ReportRecoverableError(8250, "ReadLattice: Need to know S,E [and W] for arc %d", k);
        return nullptr;
      }
      la->start = &lat->lnodes[s];
      la->end = &lat->lnodes[e];
      // The first arc into a node that has no real word supplies the word and its variant number.
      if ((lat->format & LAT_ARCWORDS) && w &&
          (la->end->word == nullptr || la->end->word == voc->nullWord)) {
        la->end->word = w;
        la->end->v = v;
      }
      // All arcs that name a word must agree with their end node. If one arc into node 2 has W=cat
      // and a later one W=dog, the first sets the node to cat and the second ends the read.
      if (w && la->end->word != w) {
        ReportRecoverableError(8251, "ReadLattice: Lattice arc (%d) W field (%s) different from node (%s)",
                               k, NameOf(w->wordName),
                               la->end->word ? NameOf(la->end->word->wordName) : "!NULL");
        return nullptr;
      }
      // The arc goes to the front of two lists: those leaving its start node, linked by farc, and
      // those entering its end node, linked by parc. Both lists therefore run opposite to the
      // reading order.
      la->farc = la->start->foll;
      la->start->foll = la;
      la->parc = la->end->pred;
      la->end->pred = la;
    } else {
      // Lines of another kind are skipped.
      int c;
      // The value of the unknown field has not been read yet, so raw characters are dropped up to
      // the line end.
      do c = NextSourceChar(src);
      while (c != '\n' && c != EOF);
      if (c == EOF) {
        *atEof = TRUE;
        break;
      }
    }
  }
  // Each declared arc must have had its line. Node lines may be missing altogether, as when
  // WriteOneLattice leaves them out, but a partial set is refused.
  if (arcsSeen != na || (nodesSeen != 0 && nodesSeen != nn)) {
    ReportRecoverableError(8250, "ReadLattice: %d Arcs unseen and %d Nodes unseen", na - arcsSeen,
                           nodesSeen ? nn - nodesSeen : 0);
    return nullptr;
  }
  for (int i = 0; i < nn; ++i)
    if (!lat->lnodes[i].word) lat->lnodes[i].word = voc->nullWord;
  // A node without entering arcs is a start and one without leaving arcs an end, and exactly one
  // of each is required. An unconnected node counts as both and so makes the lattice fail.
  int starts = 0, ends = 0;
  for (int i = 0; i < nn; ++i) {
    if (!lat->lnodes[i].pred) ++starts;
    if (!lat->lnodes[i].foll) ++ends;
  }
  if (starts != 1 || ends != 1) {
    if (starts != 1)
      ReportRecoverableError(-8252, "CheckStEndNodes: lattice has %d start nodes", starts);
    else
      ReportRecoverableError(-8252, "CheckStEndNodes: lattice has %d end nodes", ends);
    ReportRecoverableError(8250, "ReadLattice: Start/End nodes incorrect");
    return nullptr;
  }
  // Clears the flags of values that a short lattice does not offer, even if the file contained
  // some of them.
  if (shortArc) lat->format &= ~(LAT_ACSCORES | LAT_ALIGN | LAT_PRSCORES);
  return lat;
}

}  // namespace

// Reads named sub-lattices until a lattice without a SUBLAT line appears; that one is the main
// lattice and is returned. Null means the read failed, and whatever was built before the failure
// stays on the caller's heap.
Lattice *ReadLattice(FILE *file, MemoryHeap *heap, Vocabulary *voc, Boolean shortArc,
                     Boolean addToDict) {
  InputSource src;
  WrapFileAsSource(file, &src);
  SubLatTable table;
  Boolean atEof = FALSE;
  for (;;) {
    Lattice *lat = ReadOneLattice(&src, heap, voc, shortArc, addToDict, table, &atEof);
    if (!lat) return nullptr;
    if (!lat->subLatId) return lat;
    // A repeated name is reported as an error, and the table keeps the first lattice of that name.
    if (table.byName.count(lat->subLatId))
      RaiseError(8253, "GetSubLat: All sublats must have unique names");
    else
      table.byName[lat->subLatId] = lat;
    // The file ended with a named sub-lattice, so there is no main lattice to return.
    if (atEof) {
      ReportRecoverableError(8250, "ReadLattice: Premature end of lattice file before header");
      return nullptr;
    }
  }
}

// ---------------------------------------------------------------------------
// Lattices from labels

Lattice *LatticeFromLabels(LabelList *ll, LabId bndId, Vocabulary *voc, MemoryHeap *heap) {
  int nLabels = ll ? CountLabels(ll) : 0;
  // A boundary word adds one node at each end: three labels give three nodes and two arcs without
  // it, and five nodes and four arcs with it.
  int nn = nLabels + (bndId ? 2 : 0);
  int na = nn > 0 ? nn - 1 : 0;
  Lattice *lat = AllocLattice(heap, nn, na);
  if (!lat) return nullptr;
  lat->voc = voc;
  lat->lmscale = 1.0f;
  // Gives a node its word and no variant number. The word must already be in the dictionary; a
  // missing one is reported and not added.
  auto setWord = [&](LatticeNode *ln, LabId id) {
    ln->v = -1;
    ln->word = FindWord(voc, id, FALSE);
    if (!ln->word) RaiseError(8220, "LatticeFromLabels: Word %s not defined in dictionary", NameOf(id));
  };
  for (int i = 0; i < nn; ++i) {
    LatticeNode *ln = &lat->lnodes[i];
    ln->n = i;
    // GetLabN counts labels from 1. With a boundary at node 0, node i holds label i; without one
    // it holds label i + 1.
    if (bndId && (i == 0 || i == nn - 1))
      setWord(ln, bndId);
    else
      setWord(ln, GetLabN(ll, bndId ? i : i + 1)->name);
  }
  for (int i = 1; i < nn; ++i) {
    LatticeArc *la = &lat->larcs[i - 1];
    la->start = &lat->lnodes[i - 1];
    la->end = &lat->lnodes[i];
    la->lmlike = 0.0f;
    // The nodes form a single chain, so each has at most one arc on either side and the lists need
    // no further linking.
    la->start->foll = la;
    la->end->pred = la;
  }
  return lat;
}

// ---------------------------------------------------------------------------
// Network expansion (context-free: every phone is the model of its own name)

namespace {

// Working record for one pronunciation of a lattice node, chained by next to the node's other
// pronunciations. It tells the linking step where the word is entered and left, and it lives on a
// temporary heap, unlike the network nodes it points to.
struct PronHolder {
  Pron pron = nullptr;
  int nphones = 0;
  LabId *phones = nullptr;
  float fct = 0;            // per-link likelihood of word-internal links
  NetNode *starts = nullptr; // first node of the pronunciation
  NetNode *end = nullptr;    // its word-end node
  PronHolder *next = nullptr;
};

// A tee model can be passed without consuming a frame: the log probability of going straight from
// the entry state 1 to the exit state N is above LSMALL.
bool IsTeeModel(HMMDef *hmm) {
  int N = hmm->numStates;
  return hmm->transMat && hmm->transMat[1][N] > LSMALL;
}

NetNode *NewNode(MemoryHeap *heap, int type) {
  NetNode *n = NewZeroed<NetNode>(heap, 1);
  n->type = type;
  return n;
}

// Compares just the phones and the probability; entries that differ in anything else count as the
// same, and ExpandWordNet keeps the first of them.
bool SamePron(Pron a, Pron b) {
  if (a->phoneCount != b->phoneCount || a->prob != b->prob) return false;
  for (int i = 0; i < a->phoneCount; ++i)
    if (a->phones[i] != b->phones[i]) return false;
  return true;
}

}  // namespace

// Turns the lattice into a network in stages: a chain of models per pronunciation, links between
// words, the initial and final nodes, then the marking and reordering of links. The nodes are
// placed on the given heap. Null is returned when a phone has no model in hset.
Network *ExpandWordNet(MemoryHeap *heap, Lattice *lat, Vocabulary *voc, HMMSet *hset) {
  MemoryHeap holderHeap;
  CreateHeap(&holderHeap, "Holder Heap", MSTAK, 1, 0.0f, 80000, 80000);
  Network *net = NewZeroed<Network>(heap, 1);
  net->heap = heap;
  net->vocab = voc;
  Word nullWord = FindWord(voc, LookupLabId("!NULL", true), TRUE);
  // The null word needs a pronunciation without phones, otherwise the check for undefined words
  // below would reject null nodes.
  if (!nullWord->pron) AddPronunciation(voc, nullWord, 0, nullptr, nullptr, 1.0f);
  net->nullWord = nullWord;
  // If the null word has a pronunciation with phones it is treated as an ordinary word, and its
  // word ends keep their pronunciation.
  for (Pron p = nullWord->pron; p; p = p->next)
    if (p->phoneCount > 0) net->nullWord = nullptr;
  net->initial.type = n_word;
  net->final.type = n_word;

  std::vector<PronHolder *> holders(size_t(lat->nn), nullptr);
  std::vector<NetNode *> all;  // every chained node in creation order
  bool failed = false;
  for (int i = 0; i < lat->nn && !failed; ++i) {
    LatticeNode *ln = &lat->lnodes[i];
    Word w = ln->word ? ln->word : nullWord;
    if (w == voc->subLatticeWord) {
      RaiseError(8220, "InitPronHolders: Expand lattice before making network");
      continue;
    }
    if (w->pronCount == 0 || !w->pron) {
      RaiseError(8220, "InitPronHolders: Word %s not defined in dictionary", NameOf(w->wordName));
      continue;
    }
    // Appending through a pointer to the last link keeps the holders in dictionary order.
    PronHolder **tail = &holders[size_t(i)];
    std::vector<Pron> kept;
    for (Pron p = w->pron; p; p = p->next) {
      bool dup = false;
      for (Pron q : kept)
        if (SamePron(p, q)) dup = true;
      if (dup) continue;
      kept.push_back(p);
      PronHolder *ph = static_cast<PronHolder *>(New(&holderHeap, sizeof(PronHolder)));
      new (ph) PronHolder{};
      ph->pron = p;
      ph->nphones = p->phoneCount;
      ph->phones = p->phones;
      ph->fct = 0.0f;  // lattice-node scores are not factored into the words
      // Word-end node.
      NetNode *we = NewNode(heap, n_word);
      // The word-end node is created before the models of its pronunciation, so it also precedes
      // them in the final chain.
      we->pron = p;
      if (ln->tag) we->tag = CopyString(heap, ln->tag);
      ph->end = we;
      all.push_back(we);
      if (ph->nphones == 0) {
        // Without phones the word is entered directly at its end node.
        ph->starts = we;
      } else {
        // Links the models in a line that finishes at the word end: phones k, ae, t give k to ae,
        // ae to t and t to the word end, with ph->fct as the likelihood of these links.
        NetNode *prev = nullptr;
        bool allTee = true;
        for (int k = 0; k < ph->nphones; ++k) {
          Macro *m = LookupMacro(hset, 'l', ph->phones[k]);
          if (!m) {
            RaiseError(8231, "GetHCIModel: Cannot find hmm [%s-]%s[+%s]", "???",
                       NameOf(ph->phones[k]), "???");
            failed = true;
            break;
          }
          HMMDef *hmm = static_cast<HMMDef *>(m->structure);
          bool tee = IsTeeModel(hmm);
          if (!tee) allTee = false;
          NetNode *mn = NewNode(heap, tee ? (n_hmm | n_tr0) : n_hmm);
          mn->hmm = hmm;
          all.push_back(mn);
          if (prev) {
            prev->nlinks = 1;
            prev->links = NewZeroed<NetLink>(heap, 1);
            prev->links[0].node = mn;
            prev->links[0].like = ph->fct;
          } else {
            ph->starts = mn;
          }
          prev = mn;
        }
        if (failed) break;
        prev->nlinks = 1;
        prev->links = NewZeroed<NetLink>(heap, 1);
        prev->links[0].node = we;
        prev->links[0].like = ph->fct;
        // When all phones are tee models the whole word can be crossed without a frame, which the
        // network records in teeWords.
        if (allTee) {
          RaiseError(-8232, "ExpandWordNet: Pronunciation %d of %s is 'tee' word", p->pronNumber,
                     NameOf(w->wordName));
          net->teeWords = TRUE;
        }
      }
      *tail = ph;
      tail = &ph->next;
    }
  }
  if (failed) {
    DeleteHeap(&holderHeap);
    return nullptr;
  }
  // Links between words: count, then store.
  for (int pass = 0; pass < 2; ++pass) {
    for (int a = 0; a < lat->na; ++a) {
      // The links of a node are one plain array, so the first pass counts them and the second
      // fills them; both must visit the same pairs. An arc joins each pronunciation of its start
      // node to each of its end node, so two and three of them make six links.
      LatticeArc *la = &lat->larcs[a];
      int s = int(la->start - lat->lnodes), e = int(la->end - lat->lnodes);
      for (PronHolder *ph = holders[size_t(s)]; ph; ph = ph->next)
        for (PronHolder *nh = holders[size_t(e)]; nh; nh = nh->next) {
          NetNode *we = ph->end;
          if (pass == 0) {
            ++we->nlinks;
          } else {
            // During the second pass aux serves as the index of the next free link, which is why
            // it is reset to zero when the array is allocated.
            NetLink &l = we->links[reinterpret_cast<intptr_t>(we->aux)];
            l.node = nh->starts;
            // The arc's language model score goes in as stored, without lmscale or wdpenalty.
            l.like = la->lmlike;
            we->aux = reinterpret_cast<void *>(reinterpret_cast<intptr_t>(we->aux) + 1);
          }
        }
    }
    if (pass == 0)
      for (int i = 0; i < lat->nn; ++i)
        for (PronHolder *ph = holders[size_t(i)]; ph; ph = ph->next)
          if (ph->end->nlinks > 0) {
            ph->end->links = NewZeroed<NetLink>(heap, size_t(ph->end->nlinks));
            ph->end->aux = nullptr;
          }
  }
  // Initial and final nodes.
  int nInit = 0;
  // The network is entered at nodes without incoming arcs, with one initial link for each of their
  // pronunciations.
  for (int i = 0; i < lat->nn; ++i)
    if (!lat->lnodes[i].pred)
      for (PronHolder *ph = holders[size_t(i)]; ph; ph = ph->next) ++nInit;
  if (nInit == 0) RaiseError(8232, "AddInitialFinal: No initial links found");
  net->initial.nlinks = nInit;
  net->initial.links = NewZeroed<NetLink>(heap, size_t(nInit));
  int k = 0;
  for (int i = 0; i < lat->nn; ++i)
    if (!lat->lnodes[i].pred)
      for (PronHolder *ph = holders[size_t(i)]; ph; ph = ph->next) {
        net->initial.links[k].node = ph->starts;
        net->initial.links[k++].like = 0.0f;
      }
  for (int i = 0; i < lat->nn; ++i)
    if (!lat->lnodes[i].foll)
      for (PronHolder *ph = holders[size_t(i)]; ph; ph = ph->next) {
        if (ph->end->nlinks > 0) {
          RaiseError(8232, "AddInitialFinal: End node already connected");
          continue;
        }
        ph->end->nlinks = 1;
        ph->end->links = NewZeroed<NetLink>(heap, 1);
        // The final node is a member of the Network itself, so the structure must stay where it
        // is: in a copy, these links would still point at the old one.
        ph->end->links[0].node = &net->final;
        ph->end->links[0].like = 0.0f;
      }
  // Chain and count; word ends of the null word become null nodes.
  net->numNode = 2;
  net->numLink = net->initial.nlinks;
  NetNode **tail = &net->chain;
  for (NetNode *n : all) {
    // Clears the fill index left over from the linking passes.
    n->aux = nullptr;
    if (n->type == n_word && n->pron && n->pron->word == net->nullWord && net->nullWord)
      n->pron = nullptr;
    *tail = n;
    tail = &n->chain;
    ++net->numNode;
    net->numLink += n->nlinks;
  }
  // Models from which a word end is reachable without a frame.
  for (bool changed = true; changed;) {
    // Repeats until a sweep adds no mark, since a mark can only pass back through a tee model that
    // is already marked. For k, a, b and a word end, with a and b tee models, the sweeps mark b,
    // then a, then k. Marks are only added, so the loop ends.
    changed = false;
    for (NetNode *n : all) {
      if (!IsModelNode(n) || (n->type & n_wd0)) continue;
      for (int i = 0; i < n->nlinks; ++i) {
        NetNode *t = n->links[i].node;
        if (t->type == n_word || ((t->type & n_tr0) && (t->type & n_wd0) && IsModelNode(t))) {
          n->type |= n_wd0;
          changed = true;
          break;
        }
      }
    }
  }
  // Links to word-end and tee nodes first.
  auto reorder = [](NetNode *n) {
    // Swaps each unmarked link with the next one whose node has the n_tr0 bit. Links to A, B, T
    // with only T marked become T, B, A, so the order among the unmarked ones is not kept.
    for (int i = 0; i < n->nlinks; ++i) {
      if (n->links[i].node->type & n_tr0) continue;
      for (int j = i + 1; j < n->nlinks; ++j)
        if (n->links[j].node->type & n_tr0) {
          std::swap(n->links[i], n->links[j]);
          break;
        }
    }
  };
  reorder(&net->initial);
  for (NetNode *n : all) reorder(n);
  // The holders can go now, because the network refers to nodes and links on its own heap and to
  // none of the holders.
  DeleteHeap(&holderHeap);
  return net;
}
