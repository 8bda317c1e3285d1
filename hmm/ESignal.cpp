/*
 * Reads the header of an Esignal file: a six-line text preamble, then a tree of field
 * specifications with the values stored beside them. ReadEsignalFieldHeader picks the decoder from
 * the architecture name in the preamble; BinReader serves the EDR and native encodings through one
 * set of recursive functions, and AsciiReader parses the text form with one character of
 * lookahead. Both build null-terminated FieldList arrays with NewFieldSpec and AddField, which
 * FreeFieldList releases. The text parser keeps the previous field name in nameComps, shared by
 * the whole process, so two text headers must not be parsed at the same time.
 */
#include "hmm/ESignal.h"

#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

struct TypeEntry {
  const char* name;
  long size;
};

// Indexed by type code, so the order here has to match the codes in use; entry 0 stands for an
// unknown type. Sizes are those of an element in memory: LONG takes 8 bytes even when the file
// stores 4.
const TypeEntry kTypes[] = {
    {"", 0},          {"NO_TYPE", 0},   {"ARRAY", static_cast<long>(sizeof(EsignalArray))},
    {"DOUBLE", 8},    {"FLOAT", 4},     {"LONG", 8},
    {"ULONG", 8},     {"SHORT", 2},     {"USHORT", 2},
    {"SCHAR", 1},     {"UCHAR", 1},     {"BOOL", 1},
    {"DOUBLE_COMPLEX", 16}, {"FLOAT_COMPLEX", 8}, {"LONG_COMPLEX", 16},
    {"SHORT_COMPLEX", 4},   {"SCHAR_COMPLEX", 2}, {"CHAR", 1},
    {"WCHAR", 2}};

// Values read from a file become allocation sizes; anything above this is
// treated as a malformed header rather than attempted.
constexpr long kMaxAlloc = 1L << 28;

void* Alloc(const char* place, size_t n) {
  // Asking for at least one byte lets callers read null as failure, even for a size of 0. The
  // block is released with std::free.
  void* p = std::malloc(n == 0 ? 1 : n);
  printf("%s malloc:%d, %d\n", place, static_cast<int>(n), static_cast<int>(reinterpret_cast<intptr_t>(p)));
  return p;
}

char* StrDup(const char* s) {
  size_t n = std::strlen(s) + 1;
  char* p = static_cast<char*>(Alloc("StrDup", n));
  if (p != nullptr) std::memcpy(p, s, n);
  return p;
}

bool IsComplex(int type) { return type >= DOUBLE_COMPLEX && type <= SCHAR_COMPLEX; }

// Base type of a complex type.
int ComplexBase(int type) {
  switch (type) {
    case DOUBLE_COMPLEX: return DOUBLE;
    case FLOAT_COMPLEX: return FLOAT;
    case LONG_COMPLEX: return LONG;
    case SHORT_COMPLEX: return SHORT;
    case SCHAR_COMPLEX: return SCHAR;
    default: return type;
  }
}

// Element count with overflow and size checks; -1 when unusable.
long CheckedCount(int rank, const int64_t* dim, long elemSize) {
  // Rank 0 is a scalar and counts as one element, and dim is then not looked at.
  long n = 1;
  for (int i = 0; i < rank; i++) {
    if (dim[i] < 0) return -1;
    // Dividing the limit avoids overflowing the product. With n at 65536 and a dimension of 8192,
    // 2^28 / 8192 is 32768, less than n, so the count is refused. A zero dimension skips the
    // division and makes the count 0.
    if (dim[i] != 0 && n > kMaxAlloc / dim[i]) return -1;
    n *= static_cast<long>(dim[i]);
  }
  // The limit is in bytes, so 8-byte elements may number up to 2^25. A size of 0, as for NO_TYPE,
  // skips this check.
  if (elemSize > 0 && n > kMaxAlloc / elemSize) return -1;
  return n;
}

// ---------------------------------------------------------------- binary

struct BinReader {
  FILE* f;
  bool edr;       // big-endian EDR encoding, else native
  bool longLong;  // EDR2: 8-byte longs

  bool Bytes(void* buf, size_t n) { return std::fread(buf, 1, n, f) == n; }

  bool Long(int64_t* v) {
    if (!edr) return Bytes(v, 8);
    unsigned char b[8];
    size_t n = longLong ? 8 : 4;
    if (!Bytes(b, n)) return false;
    uint64_t u = 0;
    for (size_t i = 0; i < n; i++) u = (u << 8) | b[i];
    // Four-byte longs pass through int32_t to keep their sign: FF FF FF FE becomes -2, not
    // 4294967294.
    if (!longLong) {
      *v = static_cast<int32_t>(static_cast<uint32_t>(u));
    } else {
      *v = static_cast<int64_t>(u);
    }
    return true;
  }
  bool Short(short* v) {
    if (!edr) return Bytes(v, 2);
    unsigned char b[2];
    if (!Bytes(b, 2)) return false;
    *v = static_cast<short>((b[0] << 8) | b[1]);
    return true;
  }
  bool Double(double* v) {
    if (!edr) return Bytes(v, 8);
    unsigned char b[8];
    if (!Bytes(b, 8)) return false;
    uint64_t u = 0;
    for (int i = 0; i < 8; i++) u = (u << 8) | b[i];
    double d;
    std::memcpy(&d, &u, 8);
    // A NaN is replaced by an infinity whose sign comes from the top bit of the first byte.
    // Infinities in the file pass unchanged.
    if (std::isnan(d)) d = (b[0] & 0x80) ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    *v = d;
    return true;
  }
  bool Float(float* v) {
    if (!edr) return Bytes(v, 4);
    unsigned char b[4];
    if (!Bytes(b, 4)) return false;
    // The first byte is widened to unsigned before the shift, because a value of 128 or more moved
    // up 24 bits does not fit a signed int.
    uint32_t u = (static_cast<uint32_t>(b[0]) << 24) | (b[1] << 16) | (b[2] << 8) | b[3];
    float x;
    std::memcpy(&x, &u, 4);
    // Unlike Double, this turns infinities as well as NaNs into the largest finite float of the
    // same sign.
    if (!std::isfinite(x)) x = (b[0] & 0x80) ? -FLT_MAX : FLT_MAX;
    *v = x;
    return true;
  }
  // Length-prefixed string; a length of 0 is the empty text in EDR and no
  // string in the native encoding.
  bool String(char** s, const char* place) {
    int64_t len;
    *s = nullptr;
    // The length is checked before it becomes an allocation size; on failure *s stays null and
    // there is nothing for the caller to free.
    if (!Long(&len) || len < 0 || len > kMaxAlloc) return false;
    if (len == 0 && !edr) return true;
    char* p = static_cast<char*>(Alloc(place, static_cast<size_t>(len) + 1));
    if (p == nullptr) return false;
    if (!Bytes(p, static_cast<size_t>(len))) {
      std::free(p);
      return false;
    }
    p[len] = '\0';
    *s = p;
    return true;
  }
};

bool ReadBinValues(BinReader& r, int type, long count, void* data, const char* place);

// Expects a zeroed element, since rank 0 leaves dim and an empty array leaves data untouched. On
// failure, whatever was allocated stays in the element for the caller to free.
bool ReadBinArray(BinReader& r, EsignalArray* a, const char* place) {
  if (!r.Short(&a->type) || !r.Short(&a->rank)) return false;
  // An ARRAY inside an ARRAY is refused, so the recursion between this function and ReadBinValues
  // goes one level deep at most.
  if (a->type < NO_TYPE || a->type > WCHAR || a->type == ARRAY || a->rank < 0) return false;
  if (a->rank > 0) {
    a->dim = static_cast<int64_t*>(Alloc(place, sizeof(int64_t) * a->rank));
    if (a->dim == nullptr) return false;
    for (int i = 0; i < a->rank; i++)
      if (!r.Long(&a->dim[i])) return false;
  }
  long n = CheckedCount(a->rank, a->dim, EsignalTypeSize(a->type));
  if (n < 0) return false;
  if (a->type == NO_TYPE || n == 0) return true;
  a->data = Alloc(place, static_cast<size_t>(n * EsignalTypeSize(a->type)));
  if (a->data == nullptr) return false;
  return ReadBinValues(r, a->type, n, a->data, place);
}

// Releases what the elements own but not the block holding them, which belongs to the field.
void FreeArrayData(EsignalArray* a, long n) {
  for (long i = 0; i < n; i++) {
    std::free(a[i].dim);
    std::free(a[i].data);
  }
}

bool ReadBinValues(BinReader& r, int type, long count, void* data, const char* place) {
  // A complex value is stored as two values of its base type, so 3 FLOAT_COMPLEX elements are read
  // as 6 floats.
  long n = IsComplex(type) ? 2 * count : count;
  int base = ComplexBase(type);
  for (long i = 0; i < n; i++) {
    switch (base) {
      case DOUBLE:
        if (!r.Double(static_cast<double*>(data) + i)) return false;
        break;
      case FLOAT:
        if (!r.Float(static_cast<float*>(data) + i)) return false;
        break;
      case LONG:
      case ULONG:
        if (!r.Long(static_cast<int64_t*>(data) + i)) return false;
        break;
      case SHORT:
      case USHORT:
      case WCHAR:
        if (!r.Short(static_cast<short*>(data) + i)) return false;
        break;
      case SCHAR:
      case UCHAR:
      case CHAR:
        if (!r.Bytes(static_cast<char*>(data) + i, 1)) return false;
        break;
      case BOOL: {
        unsigned char b;
        if (!r.Bytes(&b, 1)) return false;
        // Any nonzero byte is stored as 1.
        static_cast<unsigned char*>(data)[i] = b != 0;
        break;
      }
      case ARRAY: {
        EsignalArray* a = static_cast<EsignalArray*>(data) + i;
        if (!ReadBinArray(r, a, place)) {
          // Frees the elements up to and including the one that failed, then zeroes the block.
          // FreeFieldSpec walks the same elements later and would otherwise free their pointers a
          // second time.
          FreeArrayData(static_cast<EsignalArray*>(data), i + 1);
          std::memset(data, 0, sizeof(EsignalArray) * n);
          return false;
        }
        break;
      }
      default:
        return false;
    }
  }
  return true;
}

bool ReadBinFieldList(BinReader& r, FieldList* list, const char* specPlace, const char* dataPlace,
                      const char* stringPlace, const char* arrayPlace);

// Reads name, type, rank, dimensions, units, scale, offset, axis names, occurrence, values and
// subfields in that order, the order they have in the file. Returns null on failure, with nothing
// left allocated for the caller.
FieldSpec* ReadBinFieldSpec(BinReader& r, const char* specPlace, const char* dataPlace,
                            const char* stringPlace, const char* arrayPlace) {
  char* name = nullptr;
  short type, rank;
  if (!r.String(&name, stringPlace) || name == nullptr) {
    std::free(name);
    return nullptr;
  }
  if (!r.Short(&type) || !r.Short(&rank)) {
    std::free(name);
    return nullptr;
  }
  FieldSpec* spec = NewFieldSpec(type, rank);
  if (spec == nullptr) {
    std::free(name);
    return nullptr;
  }
  // The name belongs to the specification from here on. Before this point each failure has to free
  // it separately.
  spec->name = name;
  bool ok = true;
  for (int i = 0; ok && i < rank; i++) ok = r.Long(&spec->dim[i]);
  if (ok) ok = r.String(&spec->units, stringPlace);
  if (ok) ok = r.Double(&spec->scale) && r.Double(&spec->offset);
  int64_t nAx = 0;
  if (ok) ok = r.Long(&nAx) && nAx >= 0 && nAx <= rank;
  if (ok && nAx > 0) {
    // Sized by rank rather than by the number of names present, because FreeFieldSpec walks rank
    // entries. Those without a name stay null.
    spec->axis_names = static_cast<char**>(Alloc(specPlace, sizeof(char*) * rank));
    ok = spec->axis_names != nullptr;
    if (ok) {
      for (int i = 0; i < rank; i++) spec->axis_names[i] = nullptr;
      for (int i = 0; ok && i < nAx; i++) ok = r.String(&spec->axis_names[i], stringPlace);
    }
  }
  if (ok) ok = r.Short(&spec->occurrence) && spec->occurrence >= GLOBAL && spec->occurrence <= INCLUDED;
  // REQUIRED and OPTIONAL fields have no value in the header, so their data stays null here.
  if (ok && spec->type != NO_TYPE && spec->occurrence != REQUIRED && spec->occurrence != OPTIONAL) {
    long n = CheckedCount(rank, spec->dim, EsignalTypeSize(type));
    ok = n >= 0;
    if (ok && n > 0) {
      spec->data = Alloc(dataPlace, static_cast<size_t>(n * EsignalTypeSize(type)));
      // ARRAY elements start zeroed, so that freeing one that was never reached meets null
      // pointers.
      if (type == ARRAY && spec->data != nullptr) std::memset(spec->data, 0, sizeof(EsignalArray) * n);
      ok = spec->data != nullptr && ReadBinValues(r, type, n, spec->data, arrayPlace);
      if (!ok && type == ARRAY && spec->data != nullptr) std::memset(spec->data, 0, sizeof(EsignalArray) * n);
    }
  }
  // A failed list frees itself and leaves subfields null. That matters because FreeFieldSpec below
  // does not release subfields.
  if (ok) ok = ReadBinFieldList(r, &spec->subfields, specPlace, dataPlace, stringPlace, arrayPlace);
  if (!ok) {
    FreeFieldSpec(spec);
    return nullptr;
  }
  return spec;
}

bool ReadBinFieldList(BinReader& r, FieldList* list, const char* specPlace, const char* dataPlace,
                      const char* stringPlace, const char* arrayPlace) {
  *list = nullptr;
  int64_t n;
  if (!r.Long(&n)) return false;
  FieldList result = nullptr;
  for (int64_t i = 0; i < n; i++) {
    FieldSpec* spec = ReadBinFieldSpec(r, specPlace, dataPlace, stringPlace, arrayPlace);
    if (spec == nullptr || !AddField(&result, spec)) {
      if (spec != nullptr) FreeFieldSpec(spec);
      FreeFieldList(result);
      return false;
    }
  }
  // Null has to keep meaning failure for callers of ReadEsignalFieldHeader, so a header without
  // fields still gets an allocated list.
  if (result == nullptr) {  // an empty list is a list with only its terminator
    result = static_cast<FieldList>(Alloc("AddField", sizeof(FieldSpec*)));
    if (result == nullptr) return false;
    result[0] = nullptr;
  }
  *list = result;
  return true;
}

// ---------------------------------------------------------------- ASCII

struct AsciiReader {
  FILE* f;
  int Get() { return std::getc(f); }
  // The C library promises one character of pushback, so no parser here may look further ahead
  // than that.
  void Unget(int c) {
    if (c != EOF) std::ungetc(c, f);
  }
  // Blanks and bracketed comments within one line.
  bool SkipSpace() {
    // A newline is not skipped, because it ends a field line and ReadAsciiFieldSpec has to see it.
    // A bracketed comment that runs past the end of its line is an error.
    for (;;) {
      int c = Get();
      if (c == ' ' || c == '\t' || c == '\r') continue;
      if (c == '[') {
        for (;;) {
          c = Get();
          if (c == ']') break;
          if (c == EOF || !(std::isprint(c) || c == ' ')) return false;
        }
        continue;
      }
      Unget(c);
      return true;
    }
  }
  bool Expect(int want) {
    if (!SkipSpace()) return false;
    int c = Get();
    if (c != want) {
      Unget(c);
      return false;
    }
    return true;
  }
  int Peek() {
    int c = Get();
    Unget(c);
    return c;
  }
  // Gathers letters, digits, points and signs without judging them, so that 1e-5 arrives whole.
  // Callers convert the token and refuse it if the conversion stops before its end.
  bool Number(std::string& out) {
    if (!SkipSpace()) return false;
    out.clear();
    for (;;) {
      int c = Get();
      if (c != EOF && (std::isalnum(c) || c == '.' || c == '+' || c == '-')) {
        if (out.size() > 100) return false;
        out.push_back(static_cast<char>(c));
      } else {
        Unget(c);
        break;
      }
    }
    return !out.empty();
  }
};

// Name components kept between calls.
// Never destroyed: a scoring may still run on its thread at exit.
auto& nameComps = *new std::vector<std::string>();

bool IsNameStart(int c) { return c != EOF && (std::isalpha(c) || c == '_'); }
bool IsNameChar(int c) { return c != EOF && (std::isalnum(c) || c == '_'); }

// Reads a dotted name followed by ':'. Returns its component count and the
// index of its first component that differs from the previous name; 0 when
// no name starts here (the character is left in the file), -1 on error.
int ReadAsciiName(AsciiReader& r, int* firstNew) {
  int c = r.Peek();
  if (!IsNameStart(c)) return 0;
  std::vector<std::string> comps;
  std::string cur;
  for (;;) {
    c = r.Get();
    if (IsNameChar(c)) {
      cur.push_back(static_cast<char>(c));
    } else if (c == '.') {
      if (cur.empty()) return -1;
      comps.push_back(cur);
      cur.clear();
      // Each component after a dot has to begin with a letter or underscore, as the first one
      // does; digits may follow.
      if (!IsNameStart(r.Peek())) return -1;
    } else if (c == ':') {
      if (cur.empty()) return -1;
      comps.push_back(cur);
      break;
    } else {
      return -1;
    }
  }
  // ReadAsciiFieldSpec recurses once per name component, so this limit also bounds its depth.
  if (comps.size() > 200) return -1;
  // After "a.b.c", the name "a.b.d" gives firstNew 2 and returns 3.
  size_t i = 0;
  while (i < comps.size() && i < nameComps.size() && comps[i] == nameComps[i]) i++;
  *firstNew = static_cast<int>(i);
  nameComps = comps;
  return static_cast<int>(comps.size());
}

bool ReadAsciiString(AsciiReader& r, std::string& out, int maxValue) {
  // one or more adjacent quoted strings
  out.clear();
  if (!r.SkipSpace() || r.Peek() != '"') return false;
  // Adjacent strings are joined, so "ab" "cd" gives abcd. A newline ends the run, since SkipSpace
  // stops there.
  while (r.SkipSpace() && r.Peek() == '"') {
    r.Get();
    for (;;) {
      int c = r.Get();
      if (c == EOF || c == '\n') return false;
      if (c == '"') break;
      if (c != '\\') {
        if (!std::isprint(c)) return false;
        out.push_back(static_cast<char>(c));
        continue;
      }
      c = r.Get();
      long v;
      if (c >= '0' && c <= '7') {
        v = c - '0';
        // An octal escape has at most three digits: \101 goes 1, 8, 65 and yields A.
        for (int k = 0; k < 2; k++) {
          int d = r.Get();
          if (d >= '0' && d <= '7') {
            v = v * 8 + (d - '0');
          } else {
            r.Unget(d);
            break;
          }
        }
      } else if (c == 'x') {
        v = 0;
        int digits = 0;
        for (;;) {
          int d = r.Get();
          if (d != EOF && std::isxdigit(d)) {
            v = v * 16 + (std::isdigit(d) ? d - '0' : std::tolower(d) - 'a' + 10);
            // Tested at every digit, because a hex escape may be of any length and v could
            // overflow if tested only at the end. With a limit of 255, \x41 gives 65 and \x141 is
            // refused.
            if (v > maxValue) return false;
            digits++;
          } else {
            r.Unget(d);
            break;
          }
        }
        if (digits == 0) return false;
      } else {
        switch (c) {
          case '\\': case '\'': case '"': case '?': v = c; break;
          case 'a': v = '\a'; break;
          case 'b': v = '\b'; break;
          case 'f': v = '\f'; break;
          case 'n': v = '\n'; break;
          case 'r': v = '\r'; break;
          case 't': v = '\t'; break;
          case 'v': v = '\v'; break;
          default: return false;
        }
      }
      if (v > maxValue) return false;
      out.push_back(static_cast<char>(v));
    }
  }
  return true;
}

bool ReadAsciiValues(AsciiReader& r, int type, long count, void* data);

// Collects numbers up to the first character that is not a digit and leaves that one in the file.
// Finding none is not an error: it means a scalar.
bool ReadAsciiDims(AsciiReader& r, std::vector<int64_t>& dims) {
  dims.clear();
  for (;;) {
    if (!r.SkipSpace()) return false;
    int c = r.Peek();
    if (c == EOF || !std::isdigit(c)) return true;
    int64_t v = 0;
    while (std::isdigit(c = r.Get())) {
      v = v * 10 + (c - '0');
      // Checked inside the loop, so a long run of digits cannot overflow v.
      if (v > kMaxAlloc) return false;
    }
    r.Unget(c);
    dims.push_back(v);
  }
}

int ReadTypeName(AsciiReader& r) {
  if (!r.SkipSpace()) return 0;
  std::string t;
  int c;
  while ((c = r.Get()) != EOF && (std::isupper(c) || c == '_')) {
    t.push_back(static_cast<char>(c));
    // The longest type name, DOUBLE_COMPLEX, has 14 characters; a fifteenth cannot belong to a
    // type.
    if (t.size() > 14) return 0;
  }
  r.Unget(c);
  if (t.empty()) return 0;
  return EsignalTypeCode(t.c_str());
}

// Parses the form (SHORT 3: 1 2 3), which gives rank 1, dimension 3 and three shorts. A failure
// leaves partly filled elements for ReadAsciiValues to free.
bool ReadAsciiArray(AsciiReader& r, EsignalArray* a) {
  if (!r.Expect('(')) return false;
  int type = ReadTypeName(r);
  if (type == 0 || type == ARRAY) return false;
  std::vector<int64_t> dims;
  if (!ReadAsciiDims(r, dims)) return false;
  if (!r.Expect(':')) return false;
  a->type = static_cast<short>(type);
  a->rank = static_cast<short>(dims.size());
  if (a->rank > 0) {
    a->dim = static_cast<int64_t*>(Alloc("ReadAsciiArray", sizeof(int64_t) * a->rank));
    if (a->dim == nullptr) return false;
    for (int i = 0; i < a->rank; i++) a->dim[i] = dims[i];
  }
  long n = CheckedCount(a->rank, a->dim, EsignalTypeSize(type));
  if (n < 0) return false;
  if (type != NO_TYPE && n > 0) {
    a->data = Alloc("ReadAsciiArray", static_cast<size_t>(n * EsignalTypeSize(type)));
    if (a->data == nullptr || !ReadAsciiValues(r, type, n, a->data)) return false;
  }
  return r.Expect(')');
}

bool ReadAsciiScalar(AsciiReader& r, int base, void* data, long i) {
  std::string tok;
  if (base == BOOL) {
    if (!r.SkipSpace()) return false;
    // Takes a single digit rather than a token, so 0110 is read as four values.
    int c = r.Get();
    if (c != '0' && c != '1') return false;
    static_cast<unsigned char*>(data)[i] = static_cast<unsigned char>(c - '0');
    return true;
  }
  if (!r.Number(tok)) return false;
  char* end = nullptr;
  const char* s = tok.c_str();
  switch (base) {
    case DOUBLE: static_cast<double*>(data)[i] = std::strtod(s, &end); break;
    case FLOAT: static_cast<float*>(data)[i] = std::strtof(s, &end); break;
    case LONG: static_cast<int64_t*>(data)[i] = std::strtoll(s, &end, 10); break;
    case ULONG: static_cast<int64_t*>(data)[i] = static_cast<int64_t>(std::strtoull(s, &end, 10)); break;
    case SHORT: {
      long v = std::strtol(s, &end, 10);
      if (v < -32768 || v > 32767) return false;
      static_cast<short*>(data)[i] = static_cast<short>(v);
      break;
    }
    case USHORT: {
      long v = std::strtol(s, &end, 10);
      if (v < 0 || v > 65535) return false;
      static_cast<unsigned short*>(data)[i] = static_cast<unsigned short>(v);
      break;
    }
    case SCHAR: static_cast<signed char*>(data)[i] = static_cast<signed char>(std::strtol(s, &end, 10)); break;
    case UCHAR: static_cast<unsigned char*>(data)[i] = static_cast<unsigned char>(std::strtoul(s, &end, 10)); break;
    default: return false;
  }
  // The whole token has to be consumed: 1.5 given for a SHORT stops at the point and is refused.
  return end != nullptr && *end == '\0';
}

bool ReadAsciiValues(AsciiReader& r, int type, long count, void* data) {
  if (type == CHAR || type == WCHAR) {
    std::string s;
    if (!ReadAsciiString(r, s, type == CHAR ? 0xFF : 0xFFFF)) return false;
    if (static_cast<long>(s.size()) > count) return false;
    // A shorter text is padded with zeros: "ab" in a CHAR field of 4 gives a, b, 0, 0. A longer
    // one was refused above.
    for (long i = 0; i < count; i++) {
      unsigned char c = i < static_cast<long>(s.size()) ? static_cast<unsigned char>(s[i]) : 0;
      if (type == CHAR)
        static_cast<char*>(data)[i] = static_cast<char>(c);
      else
        static_cast<unsigned short*>(data)[i] = c;
    }
    return true;
  }
  if (type == ARRAY) {
    EsignalArray* a = static_cast<EsignalArray*>(data);
    // Cleared before parsing, because a failure at any element frees all of them, including those
    // not reached.
    for (long i = 0; i < count; i++) a[i] = EsignalArray{};
    for (long i = 0; i < count; i++)
      if (!ReadAsciiArray(r, &a[i])) {
        FreeArrayData(a, count);
        // Cleared again after the free, so that FreeFieldSpec does not release the same pointers
        // twice.
        for (long j = 0; j < count; j++) a[j] = EsignalArray{};
        return false;
      }
    return true;
  }
  int base = ComplexBase(type);
  for (long i = 0; i < count; i++) {
    if (IsComplex(type)) {
      if (!r.SkipSpace()) return false;
      // A complex value is written as (1,2) or as 1 2; both fill slots 2i and 2i + 1.
      if (r.Peek() == '(') {
        r.Get();
        if (!ReadAsciiScalar(r, base, data, 2 * i) || !r.Expect(',') ||
            !ReadAsciiScalar(r, base, data, 2 * i + 1) || !r.Expect(')'))
          return false;
      } else if (!ReadAsciiScalar(r, base, data, 2 * i) || !ReadAsciiScalar(r, base, data, 2 * i + 1)) {
        return false;
      }
    } else if (!ReadAsciiScalar(r, base, data, i)) {
      return false;
    }
  }
  return true;
}

bool ReadAsciiAttributes(AsciiReader& r, FieldSpec* spec) {
  // The attribute block is optional, and a field without one keeps the defaults from NewFieldSpec.
  if (!r.SkipSpace() || r.Peek() != '{') return true;
  r.Get();
  bool seen[4] = {false, false, false, false};
  for (;;) {
    if (!r.SkipSpace()) return false;
    std::string an;
    int c;
    while ((c = r.Get()) != EOF && (std::islower(c) || c == '_')) {
      an.push_back(static_cast<char>(c));
      if (an.size() > 10) return false;
    }
    r.Unget(c);
    if (!r.Expect(':')) return false;
    int which = an == "units" ? 0 : an == "scale" ? 1 : an == "offset" ? 2 : an == "axis_names" ? 3 : -1;
    // A repeated attribute is refused. Taking it would also overwrite, and so lose, the units or
    // axis_names already allocated.
    if (which < 0 || seen[which]) return false;
    seen[which] = true;
    if (which == 0) {
      if (!r.Expect('"')) return false;
      std::string u;
      for (;;) {
        c = r.Get();
        if (c == EOF || c == '\n') return false;
        if (c == '"') break;
        if (c == '\\') {
          c = r.Get();
          if (c != '"' && c != '\'' && c != '\\') return false;
        }
        u.push_back(static_cast<char>(c));
      }
      spec->units = static_cast<char*>(Alloc("StrDup", u.size() + 1));
      if (spec->units == nullptr) return false;
      std::memcpy(spec->units, u.c_str(), u.size() + 1);
    } else if (which == 1 || which == 2) {
      std::string tok;
      if (!r.Number(tok)) return false;
      char* end;
      double v = std::strtod(tok.c_str(), &end);
      if (*end != '\0') return false;
      (which == 1 ? spec->scale : spec->offset) = v;
    } else {
      if (spec->rank <= 0) return false;
      spec->axis_names = static_cast<char**>(Alloc("ReadAsciiAxisNames", sizeof(char*) * spec->rank));
      if (spec->axis_names == nullptr) return false;
      for (int i = 0; i < spec->rank; i++) spec->axis_names[i] = nullptr;
      for (int i = 0;; i++) {
        // More names than dimensions is an error, fewer is not. A name may be left out: x,,z
        // leaves the second entry null.
        if (i >= spec->rank) return false;
        if (!r.SkipSpace()) return false;
        std::string id;
        while (IsNameChar(c = r.Get())) id.push_back(static_cast<char>(c));
        r.Unget(c);
        if (!id.empty()) {
          spec->axis_names[i] = static_cast<char*>(Alloc("ReadAsciiAxisNames", id.size() + 1));
          if (spec->axis_names[i] == nullptr) return false;
          std::memcpy(spec->axis_names[i], id.c_str(), id.size() + 1);
        }
        if (!r.SkipSpace()) return false;
        if (r.Peek() != ',') break;
        r.Get();
      }
    }
    if (!r.SkipSpace()) return false;
    c = r.Get();
    if (c == '}') return true;
    // After a semicolon another attribute has to follow: {scale:2;} fails when the closing brace
    // is met in place of a name.
    if (c != ';') return false;
  }
}

// Reads the rest of a field line after its name and then its subfields;
// returns the component count of the next name (0 at the end, -1 on error).
int ReadAsciiFieldSpec(AsciiReader& r, FieldSpec** out, const std::string& name, int depth,
                       int* firstNewOut) {
  *out = nullptr;
  int type = ReadTypeName(r);
  if (type == 0) return -1;
  std::vector<int64_t> dims;
  if (!ReadAsciiDims(r, dims)) return -1;
  FieldSpec* spec = NewFieldSpec(type, static_cast<int>(dims.size()));
  if (spec == nullptr) return -1;
  for (size_t i = 0; i < dims.size(); i++) spec->dim[i] = dims[i];
  // name refers into nameComps, which the next ReadAsciiName replaces, so it is copied before any
  // further line is read.
  spec->name = StrDup(name.c_str());
  auto fail = [&]() {
    // Subfields go first, because FreeFieldSpec leaves them alone and would drop the last pointer
    // to them.
    FreeFieldList(spec->subfields);
    FreeFieldSpec(spec);
    return -1;
  };
  if (spec->name == nullptr || !ReadAsciiAttributes(r, spec)) return fail();
  if (!r.Expect('<')) return fail();
  int oc = r.Get();
  const char* occs = "grovi";
  const char* p = oc == EOF ? nullptr : std::strchr(occs, oc);
  // strchr also matches the terminator of occs, so a zero byte in the file has to be refused
  // separately.
  if (p == nullptr || oc == 0) return fail();
  // The position in the string is the distance from GLOBAL: o is at index 2, so it becomes GLOBAL
  // + 2. The letters have to stay in the order of the occurrence codes.
  spec->occurrence = static_cast<short>(GLOBAL + (p - occs));
  if (r.Get() != '>') return fail();
  if (spec->type != NO_TYPE && spec->occurrence != REQUIRED && spec->occurrence != OPTIONAL) {
    // Makes a second reader over the same file. This works because AsciiReader holds no state of
    // its own: a character put back waits in the FILE.
    if (!ReadAsciiData(spec, r.f)) return fail();
  }
  if (!r.SkipSpace()) return fail();
  int c = r.Get();
  if (c != '\n') return fail();
  int firstNew = 0;
  int n = ReadAsciiName(r, &firstNew);
  // After "a" at depth 1, the names "a.b" and "a.c" have two components and become its subfields.
  // The call for "a.b" reads "a.c", finds it is no child of its own and returns 2, which keeps
  // this loop going. A following "d" returns 1 and ends it.
  while (n == depth + 1) {
    if (firstNew < depth) return fail();  // a subfield repeats its parents' names
    FieldSpec* sub = nullptr;
    n = ReadAsciiFieldSpec(r, &sub, nameComps.back(), depth + 1, &firstNew);
    if (sub == nullptr || !AddSubfield(spec, sub)) {
      if (sub != nullptr) FreeFieldSpec(sub);
      return fail();
    }
  }
  // A name may go one level deeper than its parent at most: "a.b.c" straight after "a" is refused.
  // A shallower name is passed up to the caller it belongs to.
  if (n < 0 || n > depth + 1) return fail();
  *out = spec;
  *firstNewOut = firstNew;
  return n;
}

int ArchCode(const char* arch) {
  if (std::strcmp(arch, "EDR1") == 0) return ESIG_EDR1;
  if (std::strcmp(arch, "EDR2") == 0) return ESIG_EDR2;
  if (std::strcmp(arch, "i686") == 0) return ESIG_NATIVE;
  if (std::strcmp(arch, "ASCII") == 0) return ESIG_ASCII;
  return ESIG_UNKNOWN;
}

// One preamble line: 7 characters right-justified and a line end.
bool PreambleLine(FILE* f, std::string& out) {
  char buf[8];
  if (std::fread(buf, 1, 8, f) != 8 || buf[7] != '\n') return false;
  for (int i = 0; i < 7; i++)
    if (buf[i] == '\n') return false;
  int start = 0;
  while (start < 7 && buf[start] == ' ') start++;
  // Text has to reach the right edge, so "   EDR1" is accepted and "EDR1   " is not. A line of
  // seven blanks gives an empty string.
  if (start < 7 && buf[6] == ' ') return false;
  out.assign(buf + start, buf + 7);
  return true;
}

bool PreambleNumber(const std::string& s, int64_t* v) {
  // strtoll consumes nothing from an empty string and leaves end on its terminator, which would
  // otherwise pass as 0.
  if (s.empty()) return false;
  char* end;
  long long x = std::strtoll(s.c_str(), &end, 10);
  if (*end != '\0') return false;
  *v = x;
  return true;
}

}  // namespace

int EsignalTypeCode(const char* name) {
  for (int i = NO_TYPE; i <= WCHAR; i++)
    if (std::strcmp(kTypes[i].name, name) == 0) return i;
  return 0;
}

const char* EsignalTypeName(int code) { return (code >= NO_TYPE && code <= WCHAR) ? kTypes[code].name : ""; }

long EsignalTypeSize(int code) { return (code >= ARRAY && code <= WCHAR) ? kTypes[code].size : 0; }

long FieldElementCount(const FieldSpec* spec) {
  if (spec == nullptr || spec->type == NO_TYPE) return 0;
  if (spec->rank > 0 && spec->dim == nullptr) return 0;
  long n = 1;
  for (int i = 0; i < spec->rank; i++) n *= static_cast<long>(spec->dim[i]);
  return n;
}

FieldSpec* NewFieldSpec(int type, int rank) {
  if (type < NO_TYPE || type > WCHAR || rank < 0 || rank > 32767) return nullptr;
  FieldSpec* spec = static_cast<FieldSpec*>(Alloc("NewFieldSpec", sizeof(FieldSpec)));
  if (spec == nullptr) return nullptr;
  // Built in place, so that the members get their defaults while the memory stays malloc's and can
  // be released with std::free.
  new (spec) FieldSpec();
  spec->type = static_cast<short>(type);
  spec->rank = static_cast<short>(rank);
  if (rank > 0) {
    spec->dim = static_cast<int64_t*>(Alloc("NewFieldSpec", sizeof(int64_t) * rank));
    if (spec->dim == nullptr) {
      std::free(spec);
      return nullptr;
    }
    for (int i = 0; i < rank; i++) spec->dim[i] = 0;
  }
  return spec;
}

static int FieldListLength(FieldList list) {
  int n = 0;
  if (list != nullptr)
    while (list[n] != nullptr) n++;
  return n;
}

// Builds a new array each time: two fields plus the new one and the terminator take 4 slots. Any
// copy of the old list pointer is invalid afterwards. On failure the old list is unchanged and the
// field still belongs to the caller.
int AddField(FieldList* list, FieldSpec* field) {
  if (list == nullptr || field == nullptr) return 0;
  int n = FieldListLength(*list);
  FieldList nl = static_cast<FieldList>(Alloc("AddField", sizeof(FieldSpec*) * (n + 2)));
  if (nl == nullptr) return 0;
  for (int i = 0; i < n; i++) nl[i] = (*list)[i];
  nl[n] = field;
  nl[n + 1] = nullptr;
  std::free(*list);
  *list = nl;
  return 1;
}

int AddSubfield(FieldSpec* parent, FieldSpec* field) {
  if (parent == nullptr) return 0;
  return AddField(&parent->subfields, field);
}

// Releases the specification and its values but not its subfields, which the caller has to free
// first.
void FreeFieldSpec(FieldSpec* spec) {
  if (spec == nullptr) return;
  if (spec->type == ARRAY && spec->data != nullptr) {
    long n = CheckedCount(spec->rank, spec->dim, 1);
    if (n > 0) FreeArrayData(static_cast<EsignalArray*>(spec->data), n);
  }
  std::free(spec->name);
  std::free(spec->dim);
  std::free(spec->units);
  if (spec->axis_names != nullptr)
    for (int i = 0; i < spec->rank; i++) std::free(spec->axis_names[i]);
  std::free(spec->axis_names);
  std::free(spec->data);
  std::free(spec->fullname);
  std::free(spec);
}

void FreeFieldList(FieldList list) {
  if (list == nullptr) return;
  for (int i = 0; list[i] != nullptr; i++) {
    FreeFieldList(list[i]->subfields);
    list[i]->subfields = nullptr;
    FreeFieldSpec(list[i]);
  }
  std::free(list);
}

// Resolves a dotted name one component at a time: "a.b.c" finds "a", then looks for "b.c" among
// its subfields. Among equal names the first in the list wins.
FieldSpec* FindFieldByName(const char* name, FieldList list) {
  if (name == nullptr || list == nullptr) return nullptr;
  const char* dot = std::strchr(name, '.');
  if (dot == nullptr) {
    for (int i = 0; list[i] != nullptr; i++)
      if (list[i]->name != nullptr && std::strcmp(list[i]->name, name) == 0) return list[i];
    return nullptr;
  }
  size_t len = static_cast<size_t>(dot - name);
  char* first = static_cast<char*>(Alloc("FirstComponent", len + 1));
  if (first == nullptr) return nullptr;
  std::memcpy(first, name, len);
  first[len] = '\0';
  FieldSpec* f = FindFieldByName(first, list);
  std::free(first);
  return f == nullptr ? nullptr : FindFieldByName(dot + 1, f->subfields);
}

static bool SubFieldOrder(FieldList* out, const char* prefix, FieldList list) {
  if (list == nullptr) return true;
  for (int i = 0; list[i] != nullptr; i++) {
    FieldSpec* f = list[i];
    // Skips the subfields of a VIRTUAL field too. A GLOBAL or NO_TYPE field is itself left out
    // below, but its subfields are still visited.
    if (f->occurrence == VIRTUAL) continue;
    std::string full = prefix == nullptr ? std::string(f->name) : std::string(prefix) + "." + f->name;
    // Frees the name from an earlier pass, so the order may be computed more than once for the
    // same tree.
    std::free(f->fullname);
    f->fullname = static_cast<char*>(Alloc("SubFieldOrder", full.size() + 1));
    if (f->fullname == nullptr) return false;
    std::memcpy(f->fullname, full.c_str(), full.size() + 1);
    if (f->occurrence != GLOBAL && f->type != NO_TYPE)
      if (!AddField(out, f)) return false;
    if (!SubFieldOrder(out, f->fullname, f->subfields)) return false;
  }
  return true;
}

// Lists the fields depth first, each parent before its subfields. The array borrows its entries
// from the tree, so release it with std::free; FreeFieldList would destroy the fields as well.
FieldList RecordFieldOrder(FieldList list) {
  FieldList out = static_cast<FieldList>(Alloc("SubFieldOrder", sizeof(FieldSpec*)));
  if (out == nullptr) return nullptr;
  out[0] = nullptr;
  if (!SubFieldOrder(&out, nullptr, list)) {
    std::free(out);
    return nullptr;
  }
  return out;
}

int ReadEsignalPreamble(char** version, char** arch, int64_t* preambleSize, int64_t* headerSize,
                        int64_t* recordSize, FILE* file) {
  // The lines are the word Esignal, version, architecture, then the preamble, header and record
  // sizes. The six lines of 8 bytes take 48 bytes in all.
  std::string line[6];
  for (auto& l : line)
    if (!PreambleLine(file, l)) return 0;
  if (line[0] != "Esignal") return 0;
  if (!PreambleNumber(line[3], preambleSize) || !PreambleNumber(line[4], headerSize) ||
      !PreambleNumber(line[5], recordSize))
    return 0;
  *version = StrDup(line[1].c_str());
  *arch = StrDup(line[2].c_str());
  // One of the two copies may exist even on failure, so the caller frees both in either case.
  return *version != nullptr && *arch != nullptr;
}

int ReadEdrFieldList(FieldList* list, FILE* file, int longLong) {
  BinReader r{file, true, longLong != 0};
  return ReadBinFieldList(r, list, "ReadEdrFieldSpec", "ReadEdrData", "ReadEdrString", "ReadEdrArray");
}

int ReadNativeFieldList(FieldList* list, FILE* file) {
  BinReader r{file, false, true};
  return ReadBinFieldList(r, list, "ReadNativeFieldSpec", "ReadNativeData", "ReadNativeString",
                          "ReadNativeArray");
}

int ReadEdrData(FieldSpec* field, FILE* file, int longLong) {
  BinReader r{file, true, longLong != 0};
  long n = FieldElementCount(field);
  // Unlike ReadAsciiData, this does not allocate: data must already have room for the elements,
  // and those of an ARRAY must be zeroed.
  return field->data != nullptr && ReadBinValues(r, field->type, n, field->data, "ReadEdrArray");
}

int ReadNativeData(FieldSpec* field, FILE* file) {
  BinReader r{file, false, true};
  long n = FieldElementCount(field);
  return field->data != nullptr && ReadBinValues(r, field->type, n, field->data, "ReadNativeArray");
}

int ReadAsciiData(FieldSpec* field, FILE* file) {
  AsciiReader r{file};
  long n = CheckedCount(field->rank, field->dim, EsignalTypeSize(field->type));
  if (n < 0) return 0;
  if (n == 0) return 1;
  if (field->data == nullptr) {
    // The new block belongs to the field at once, so a later failure leaves it to FreeFieldSpec.
    field->data = Alloc("ReadAsciiData", static_cast<size_t>(n * EsignalTypeSize(field->type)));
    if (field->data == nullptr) return 0;
    if (field->type == ARRAY) std::memset(field->data, 0, sizeof(EsignalArray) * n);
  }
  if (!ReadAsciiValues(r, field->type, n, field->data)) {
    if (field->type != ARRAY) return 0;
    return 0;
  }
  return 1;
}

int ReadAsciiFieldList(FieldList* list, FILE* file) {
  AsciiReader r{file};
  *list = nullptr;
  // Without this, the first name would be compared with the last one from an earlier header.
  nameComps.clear();
  FieldList result = nullptr;
  int firstNew = 0;
  int n = ReadAsciiName(r, &firstNew);
  while (n == 1) {
    FieldSpec* spec = nullptr;
    n = ReadAsciiFieldSpec(r, &spec, nameComps.back(), 1, &firstNew);
    if (spec == nullptr || !AddField(&result, spec)) {
      if (spec != nullptr) FreeFieldSpec(spec);
      FreeFieldList(result);
      return 0;
    }
  }
  // Reading ends well with 0, when no further name starts; that character stays in the file. A
  // first name with several components, which has no parent, or an error of -1 discards the list.
  if (n != 0) {
    FreeFieldList(result);
    return 0;
  }
  if (result == nullptr) {
    result = static_cast<FieldList>(Alloc("AddField", sizeof(FieldSpec*)));
    if (result == nullptr) return 0;
    result[0] = nullptr;
  }
  *list = result;
  return 1;
}

// Returns a list to be released with FreeFieldList, or null on failure. When the preamble was good
// but the architecture or the fields were not, *version is still set, so the caller frees it even
// on a null return.
FieldList ReadEsignalFieldHeader(char** version, int* arch, int64_t* preambleSize,
                                 int64_t* headerSize, int64_t* recordSize, FILE* file) {
  char* archName = nullptr;
  *version = nullptr;
  *arch = ESIG_UNKNOWN;
  if (!ReadEsignalPreamble(version, &archName, preambleSize, headerSize, recordSize, file)) {
    std::free(*version);
    *version = nullptr;
    std::free(archName);
    return nullptr;
  }
  *arch = ArchCode(archName);
  std::free(archName);
  FieldList list = nullptr;
  int ok = 0;
  switch (*arch) {
    case ESIG_NATIVE: ok = ReadNativeFieldList(&list, file); break;
    case ESIG_EDR1: ok = ReadEdrFieldList(&list, file, 0); break;
    case ESIG_EDR2: ok = ReadEdrFieldList(&list, file, 1); break;
    case ESIG_ASCII: ok = ReadAsciiFieldList(&list, file); break;
    default: ok = 0;
  }
  return ok ? list : nullptr;
}
