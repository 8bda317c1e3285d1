/*
 * Turns a waveform file, live audio or a stored parameter file into rows of feature values and
 * hands them out as observations. Opening a buffer copies the default channel's settings, picks
 * the source kind and sizes a row store. Filling it codes or reads the static columns, then adds
 * difference blocks, mean removal, variance scaling and linear transforms in place once enough
 * later rows are held. A state kept in the buffer, moved on by the end of input or by a
 * level-based speech detector, decides which rows may be read. Trace bits, normalization caches
 * and the default channel are shared by the whole process, so InitParm has to run before
 * OpenBuffer.
 */
#include "hmm/HParm.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "hmm/HLabel.h"
#include "hmm/HMath.h"
#include "hmm/HModel.h"

// ===================================================================
// Module state
// ===================================================================

namespace {

// Indexed by the base-kind value in both directions: Str2ParmKind returns the index as the kind
// and ParmKindToString looks the name up by it. The order therefore has to match the numbering of
// the base kinds, with ANON last because the search runs up to and including it.
const char* const kBaseNames[] = {"WAVEFORM", "LPC",   "LPREFC",  "LPCEPSTRA", "LPDELCEP",
                                  "IREFC",    "MFCC",  "FBANK",   "MELSPEC",   "USER",
                                  "DISCRETE", "PLP",   "ANON"};

// Indexed by PBStateKind. The order of the states matters beyond these names, since the code
// compares them: a state below PB_STOPPED is still taking rows, and one at or above it has a fixed
// end.
const char* const kStateNames[] = {"PB_INIT", "PB_WAITING", "PB_STOPPING",
                                   "PB_FILLING", "PB_STOPPED", "PB_CLEARED"};

// 2 to the power 29, less one: 536870911. It stands for a start or end row that is not known yet,
// and leaves room to add margins without overflowing an int.
constexpr int kBigRow = (1 << 29) - 1;

// A non-zero elemSize tells InitParm that the heap was created by an earlier call and must be
// deleted first.
MemoryHeap parmHeap;
// Created by InitParm on the global heap. OpenBuffer copies its settings for each buffer, while
// the silence levels stay here and are shared between buffers.
ParmChannel* defChan = nullptr;

// The HPARM settings and the normalization files last read, put back to
// these values by InitParm.
struct ParmState {
  // Bit mask: 1 reports table loading, kind conversion and measured levels, 2 buffer opening and
  // filling, 8 state changes, 0x10 qualifiers added or removed, 0x20 extracted values and 0x40 the
  // speech detector.
  int trace = 0;
  Boolean natWriteOrder = FALSE;
  // When set, a kind with HASTHIRD carries four difference blocks instead of three, so a row has
  // five equal parts rather than four. The functions that compute sizes and positions read this
  // flag and have to agree on it.
  Boolean highDiff = FALSE;
  // Chooses the order of work in ApplyNormalizations. When set, the input transform runs before
  // variance scaling, and variances read from files are projected through the transform to match.
  Boolean useOldXFormCVN = FALSE;
  ParmKind forcePKind = ANON;
  // Set by SetParmHMMSet and cleared by InitParm. Side transforms are looked up in it, so without
  // a set LoadSideXForm cannot load one.
  HMMSet* parmHSet = nullptr;

  // Caches of the normalization files, process-wide.
  std::string cMeanFN;
  // Lives on the global heap and belongs to the file named in cMeanFN. A failed read clears the
  // name, so a half-read vector is not taken as a hit later.
  Vector cMeanCache = nullptr;
  std::string varFN;
  Vector varCache = nullptr;
  std::string varScaleFN;
  int varScaleDim = 0;  // values in varScaleCache
};
// Never destroyed: a scoring may still run on its thread at exit.
auto& parm = *new ParmState();
// Holds 100 values, the same limit that LoadVarScale puts on the count it reads. The contents mean
// something only while varScaleDim is above zero.
float varScaleCache[100];

inline int Base(ParmKind k) { return k & BASEMASK; }
inline bool Has(ParmKind k, int q) { return (k & q) != 0; }

// 64 characters are ample: the longest base name has 9, ten qualifiers add 2 each, and the
// terminator makes 30.
std::string KindText(ParmKind k) {
  char buf[64];
  return ParmKindToString(k, buf);
}

// Keeps the low 32 bits of an address for the printed messages. The result is not turned back into
// a pointer.
int Addr32(const void* p) { return static_cast<int>(reinterpret_cast<intptr_t>(p)); }

// m x diag(v) x m' of an r x c matrix m and c values v: the r diagonal values.
std::vector<float> ProjectVariance(Matrix m, const float* v, int n) {
  // Off-diagonal terms of the product are dropped, so the result stays a vector of variances. For
  // a matrix row (1, 2) and variances (3, 4) the value is 1*1*3 + 2*2*4 = 19. Columns beyond the n
  // given variances count as zero.
  int r = MatrixRows(m), c = MatrixColumns(m);
  std::vector<float> out(r, 0.0f);
  for (int i = 1; i <= r; i++) {
    double sum = 0.0;
    for (int j = 1; j <= c && j <= n; j++) sum += static_cast<double>(m[i][j]) * m[i][j] * v[j - 1];
    out[i - 1] = static_cast<float>(sum);
  }
  return out;
}


}  // namespace

// ===================================================================
// Parameter kinds
// ===================================================================

ParmKind Str2ParmKind(const char* str) {
  // Works on a copy because the qualifiers are cut off it one at a time. Text beyond 254
  // characters is dropped.
  char buf[255];
  std::strncpy(buf, str, 254);
  buf[254] = '\0';
  int quals = 0;
  size_t len = std::strlen(buf);
  // Peels two-character suffixes from the right: "MFCC_E_D" loses "_D", then "_E", and leaves
  // "MFCC" for the table search. The order of the qualifiers in the text therefore makes no
  // difference. The length test keeps at least one character for the base name.
  while (len > 2 && buf[len - 2] == '_') {
    switch (buf[len - 1]) {
      case 'E': quals |= HASENERGY; break;
      case 'D': quals |= HASDELTA; break;
      case 'N': quals |= HASNULLE; break;
      case 'A': quals |= HASACCS; break;
      case 'T': quals |= HASTHIRD; break;
      case 'C': quals |= HASCOMPX; break;
      case 'K': quals |= HASCRCC; break;
      case 'Z': quals |= HASZEROM; break;
      case '0': quals |= HASZEROC; break;
      case 'V': quals |= HASVQ; break;
      // Accepted but sets no bit, so a name with this suffix gives the same kind as one without
      // it.
      case 'F': break;
      default: RaiseError(6370, "Str2ParmKind: unknown ParmKind qualifier %s", str);
    }
    len -= 2;
    buf[len] = '\0';
  }
  int base = ANON;
  bool found = false;
  for (int i = 0; i <= ANON; i++)
    if (std::strcmp(buf, kBaseNames[i]) == 0) {
      base = i;
      found = true;
      break;
    }
  // An unknown base name gives plain ANON and drops the qualifiers gathered so far. LPDELCEP is
  // rewritten as its parts, so "LPDELCEP_E" becomes LPCEPSTRA with HASDELTA and HASENERGY.
  ParmKind result;
  if (!found)
    result = ANON;
  else if (base == LPDELCEP)
    result = static_cast<ParmKind>(LPCEPSTRA | HASDELTA | quals);
  else
    result = static_cast<ParmKind>(base | quals);
  if (parm.trace & 2) {
    printf("ParmKind is %d\n", result);
    fflush(stdout);
  }
  return result;
}

// Writes into the caller's buffer, which needs 30 characters for the longest result, and returns
// that buffer. Qualifiers come out in the fixed order of the table below, so "MFCC_D_E" read by
// Str2ParmKind is printed as "MFCC_E_D".
char* ParmKindToString(ParmKind kind, char* buf) {
  int base = Base(kind);
  std::strcpy(buf, base <= ANON ? kBaseNames[base] : "ANON");
  static const struct {
    int bit;
    const char* text;
  } order[] = {{HASENERGY, "_E"}, {HASDELTA, "_D"}, {HASNULLE, "_N"}, {HASACCS, "_A"},
               {HASTHIRD, "_T"},  {HASCOMPX, "_C"}, {HASCRCC, "_K"},  {HASZEROM, "_Z"},
               {HASZEROC, "_0"},  {HASVQ, "_V"}};
  for (const auto& q : order)
    if (Has(kind, q.bit)) std::strcat(buf, q.text);
  return buf;
}

int HasVQQualifier(ParmKind kind) { return Has(kind, HASVQ) ? 1 : 0; }

// Identical kinds pass at once. Otherwise the pair of base kinds must be convertible, and then the
// qualifiers of the target are tested against each other and against what the source has.
Boolean ValidParmConversion(ParmKind src, ParmKind tgt) {
  if (src == tgt) return TRUE;
  int sb = Base(src), tb = Base(tgt);
  bool allowed = false;
  switch (sb) {
    case WAVEFORM:
      allowed = tb == LPC || tb == LPREFC || tb == LPCEPSTRA || tb == MFCC || tb == FBANK || tb == MELSPEC;
      break;
    case LPC: case LPREFC: case LPCEPSTRA: case IREFC:
      allowed = tb == LPC || tb == LPREFC || tb == LPCEPSTRA;
      break;
    case LPDELCEP: allowed = tb == LPDELCEP; break;
    case MFCC: allowed = tb == MFCC; break;
    case FBANK: case MELSPEC: allowed = tb == MFCC || tb == FBANK || tb == MELSPEC; break;
    case USER: allowed = tb == USER; break;
    case DISCRETE: allowed = tb == DISCRETE; break;
    case PLP: allowed = tb == PLP; break;
    default: allowed = false;
  }
  if (!allowed) return FALSE;
  // A discrete target may carry no qualifier but HASCRCC among its low 16 bits, since there are no
  // values to difference or normalise.
  if (tb == DISCRETE) return (tgt & ~(BASEMASK | HASCRCC) & 0xFFFF) == 0 ? TRUE : FALSE;
  bool tE = Has(tgt, HASENERGY), tN = Has(tgt, HASNULLE), tD = Has(tgt, HASDELTA),
       tA = Has(tgt, HASACCS), t0 = Has(tgt, HASZEROC);
  // Energy and C0 cannot be made from stored features, so the source must have them already.
  // Accelerations need deltas, and HASNULLE needs deltas plus energy or C0, because it drops the
  // static value and keeps its differences. MFCC_E to MFCC_E_D_N passes; MFCC_E to MFCC_E_N fails
  // for want of deltas.
  if (tE && !Has(src, HASENERGY)) return FALSE;
  if (tA && !tD) return FALSE;
  if (tE && tN && t0) return FALSE;
  if (tE && tD && t0) return FALSE;
  if (t0 && !Has(src, HASZEROC)) return FALSE;
  if (tN && !tE && !t0) return FALSE;
  if (tN && !tD) return FALSE;
  return TRUE;
}

// Defines the column order the other functions rely on: statics, C0, energy, then difference
// blocks of equal size. For MFCC_0_D_A and 39 columns a block is 39 / 3 = 13, so statics are 0 to
// 11, C0 is 12, deltas are 13 to 25 and accelerations 26 to 38. Callers detect an absent part by
// its negative start.
ComponentSpans LocateComponents(ParmKind kind, int size) {
  ComponentSpans sp;
  int nDiff = 0, blk = 0;
  if (Has(kind, HASTHIRD) && parm.highDiff) {
    nDiff = 4;
    blk = size / 5;
  } else if (Has(kind, HASTHIRD)) {
    nDiff = 3;
    blk = size / 4;
  } else if (Has(kind, HASACCS)) {
    nDiff = 2;
    blk = size / 3;
  } else if (Has(kind, HASDELTA)) {
    nDiff = 1;
    blk = size / 2;
  }
  int has0 = Has(kind, HASZEROC) ? 1 : 0, hasE = Has(kind, HASENERGY) ? 1 : 0;
  // The statics are whatever remains after C0, energy and the difference blocks are taken away. In
  // the 39-column example that is 39 - 1 - 0 - 26 = 12.
  int g = size - has0 - hasE - nDiff * blk;
  if (g > 0) {
    sp.stat[0] = 0;
    sp.stat[1] = static_cast<short>(g - 1);
  }
  if (has0) sp.c0 = static_cast<short>(g);
  if (hasE) sp.e = static_cast<short>(g + has0);
  int col = g + has0 + hasE;
  short* blocks[4] = {sp.del, sp.acc, sp.third, sp.fourth};
  for (int b = 0; b < nDiff; b++) {
    blocks[b][0] = static_cast<short>(col);
    blocks[b][1] = static_cast<short>(col + blk - 1);
    col += blk;
  }
  return sp;
}

// Counts the blocks of a row when each ends in energy or C0, and gives 0 when the kind has
// neither. A kind with both is counted once per block, not twice. MFCC_E_D_A gives 3.
int CountEnergyBlocks(ParmKind kind) {
  if (!Has(kind, HASENERGY) && !Has(kind, HASZEROC)) return 0;
  if (Has(kind, HASTHIRD)) return parm.highDiff ? 5 : 4;
  if (Has(kind, HASACCS)) return 3;
  if (Has(kind, HASDELTA)) return 2;
  return 1;
}

// The reverse of LocateComponents: energy and C0 join the statics before the differences multiply
// them. 12 statics with _0_D_A give (12 + 1) * 3 = 39.
int TotalVectorSize(int statics, ParmKind kind) {
  int n = statics + (Has(kind, HASENERGY) ? 1 : 0) + (Has(kind, HASZEROC) ? 1 : 0);
  if (Has(kind, HASTHIRD)) return n * (parm.highDiff ? 5 : 4);
  if (Has(kind, HASACCS)) return n * 3;
  if (Has(kind, HASDELTA)) return n * 2;
  return n;
}

// ===================================================================
// Observations
// ===================================================================

void ZeroStreamWidths(int numS, short* swidth) {
  // Stores the stream count in slot 0 and clears the widths. The zero left in swidth[1] is what
  // makes SetStreamWidths fill the widths in instead of comparing them with its own.
  swidth[0] = static_cast<short>(numS);
  for (int s = 1; s <= numS && s < SMAX; s++) swidth[s] = 0;
}

// Needs the stream count in swidth[0] on entry, except for discrete kinds, where it is set here.
// Tells the caller through eSep whether the last stream gathers the energies of all blocks, which
// changes how ExtractObservation walks a row.
void SetStreamWidths(ParmKind pk, int size, short* swidth, Boolean* eSep) {
  *eSep = FALSE;
  bool hasN = Has(pk, HASNULLE), hasEor0 = Has(pk, HASENERGY) || Has(pk, HASZEROC);
  // The size passed in leaves out the static energy that HASNULLE drops, but stored rows still
  // have that column. Adding it back lets LocateComponents split the real layout: 38 values of
  // MFCC_E_D_A_N become 39 columns.
  int c = size + ((hasN && hasEor0) ? 1 : 0);
  if (Base(pk) == DISCRETE) {
    swidth[0] = static_cast<short>(c);
    for (int s = 1; s <= c && s < SMAX; s++) swidth[s] = 1;
    return;
  }
  int S = swidth[0];
  short w[SMAX] = {static_cast<short>(S), 0, 0, 0, 0};
  ComponentSpans sp = LocateComponents(pk, c);
  int e = CountEnergyBlocks(pk);
  // Energies that reach the energy stream: one per block, less the static one when HASNULLE is
  // set. Three blocks with HASNULLE leave 2.
  int ep = e - (hasN ? 1 : 0);
  int g = sp.stat[0] < 0 ? 0 : sp.stat[1] - sp.stat[0] + 1;
  int d = sp.del[0] < 0 ? 0 : sp.del[1] - sp.del[0] + 1;
  int a = sp.acc[0] < 0 ? 0 : sp.acc[1] - sp.acc[0] + 1;
  bool ok = true, sep = false;
  if (S == 1) {
    w[1] = static_cast<short>(c - (hasN ? 1 : 0));
  } else if (S == 2 && hasEor0) {
    // Two streams with energy apart: for MFCC_E_D_A_N with 39 columns and 3 blocks, stream 1 takes
    // 39 - 3 = 36 values and stream 2 the remaining 2 energies.
    w[1] = static_cast<short>(c - e);
    w[2] = static_cast<short>(ep);
    sep = true;
  } else if (S == 2 && Has(pk, HASDELTA) && !Has(pk, HASACCS)) {
    w[1] = static_cast<short>(c - d);
    w[2] = static_cast<short>(d);
  } else if (S == 3 && Has(pk, HASACCS)) {
    // Three streams by order, with energy left inside each block: MFCC_E_D_A with 39 columns gives
    // 13, 13 and 13. With HASNULLE the first stream is one narrower.
    w[1] = static_cast<short>(c - d - a - (hasN ? 1 : 0));
    w[2] = static_cast<short>(d);
    w[3] = static_cast<short>(a);
  } else if (S == 3 && Has(pk, HASDELTA) && hasEor0) {
    // Statics and deltas in a stream each and their energies in the third: MFCC_E_D with 26
    // columns gives 12, 12 and 2.
    w[1] = w[2] = static_cast<short>(g);
    w[3] = static_cast<short>(ep);
    sep = true;
  } else if (S == 4 && Has(pk, HASACCS) && hasEor0) {
    w[1] = w[2] = w[3] = static_cast<short>(g);
    w[4] = static_cast<short>(ep);
    sep = true;
  } else {
    ok = false;
  }
  // Widths already present are checked, not overwritten. Widths that differ from the standard
  // split are accepted as the caller's own, with eSep left FALSE so that extraction copies the
  // columns straight through.
  if (S >= 1 && S < SMAX && swidth[1] != 0) {
    bool same = ok;
    for (int s = 1; same && s <= S; s++) same = w[s] == swidth[s];
    *eSep = (same && sep) ? TRUE : FALSE;
    return;
  }
  if (!ok) {
    RaiseError(6372, "SetStreamWidths: cant split %s into %d streams", KindText(pk).c_str(), S);
    return;
  }
  for (int s = 1; s <= S && s < SMAX; s++) swidth[s] = w[s];
  *eSep = sep ? TRUE : FALSE;
}

// Allocates the stream vectors on the caller's heap x. The kind is stored without HASNULLE, which
// ReadObs also ignores when it compares kinds, while bufferKind keeps the flag because extraction
// needs it to leave out the static energy.
Observation MakeObservation(MemoryHeap* x, const short* swidth, ParmKind pkind, Boolean forceDisc,
                            Boolean eSep) {
  Observation o;
  o.kind = static_cast<ParmKind>(pkind & ~HASNULLE);
  o.bufferKind = pkind;
  o.energyStream = eSep;
  if (forceDisc) {
    if (Base(pkind) != DISCRETE && !Has(pkind, HASVQ))
      RaiseError(6373, "MakeObservation: No way to force discrete observation");
    o.bufferKind = static_cast<ParmKind>(DISCRETE | (pkind & HASNULLE));
  }
  int S = swidth[0];
  if (S > SMAX - 1) {
    RaiseError(6372, "MakeObservation: num streams(%d) > MAX(%d)", S, SMAX - 1);
    S = SMAX - 1;  // the arrays hold four streams; the rest are left out
  }
  o.streamWidths[0] = static_cast<short>(S);
  for (int s = 1; s <= S; s++) o.streamWidths[s] = swidth[s];
  // Tests the kind passed in, not bufferKind: an observation forced to discrete from a kind with
  // HASVQ still needs its vectors, since GetVQ quantises them into the indices.
  if (Base(pkind) == DISCRETE) {
    for (int s = 1; s <= S; s++)
      if (swidth[s] != 1) {
        RaiseError(6372, "MakeObservation: discrete stream widths must be 1");
        break;
      }
  } else {
    for (int s = 1; s <= S; s++) o.streams[s] = CreateVector(x, swidth[s]);
  }
  return o;
}

namespace {

// Exactly one of fp and sp is used: a non-null sp means a discrete row, whose values are copied as
// indices, one per stream.
void ExtractObservation(IOConfig* cf, const float* fp, const short* sp, Observation* o) {
  int S = o->streamWidths[0];
  if (sp != nullptr) {  // discrete rows
    for (int s = 1; s <= S; s++) o->vqIndex[s] = sp[s - 1];
    return;
  }
  ParmKind bk = o->bufferKind;
  if (parm.trace & 0x20) {
    int n = 0;
    for (int s = 1; s <= S; s++) n += o->streamWidths[s];
    printf("HParm: Extracting %d observation components\n", n);
    for (int i = 0; i < n; i++) printf("%8.4f ", fp[i]);
    printf("\n");
  }
  bool hasN = Has(bk, HASNULLE);
  if (o->energyStream) {
    int copied = 0;
    Vector es = o->streams[S];
    int esw = o->streamWidths[S];
    if (S == 2) {
      int e = CountEnergyBlocks(bk);
      // Recovers the full block width from stream 1: 36 values in 3 blocks give (36 + 3) / 3 = 13.
      // From each block, 12 values go to stream 1 and the 13th to the energy stream.
      int blk = e > 0 ? (o->streamWidths[1] + e) / e : 0;
      int k1 = 0;
      const float* p = fp;
      for (int b = 0; b < e; b++) {
        for (int i = 0; i < blk - 1; i++)
          if (k1 < o->streamWidths[1]) o->streams[1][++k1] = *p++;
          else p++;
        float ev = *p++;
        // HASNULLE drops the static energy, which is the one in the first block; those of the
        // difference blocks are kept.
        if (b == 0 && hasN) continue;
        if (copied < esw) es[copied + 1] = ev;
        copied++;
      }
    } else {
      const float* p = fp;
      // With three or four streams each block fills its own stream and is followed by one energy
      // value, so the row is read as block, energy, block, energy.
      for (int s = 1; s < S; s++) {
        for (int i = 1; i <= o->streamWidths[s]; i++) o->streams[s][i] = *p++;
        float ev = *p++;
        if (s == 1 && hasN) continue;
        if (copied < esw) es[copied + 1] = ev;
        copied++;
      }
    }
    // The count goes on past the width of the stream, so too many energies are noticed as well as
    // too few.
    if (copied != esw) RaiseError(6391, "ExtractObservation: %d of %d E vals copied", copied, esw);
  } else {
    bool skip = hasN && (Has(bk, HASENERGY) || Has(bk, HASZEROC));
    int skipPos = -1;
    if (skip) {
      // Column of the static energy that HASNULLE leaves out. With one stream of 38 values and 3
      // blocks it is (38 + 1) / 3 - 1 = 12, just after the 12 statics. With several streams it
      // follows directly after the first one.
      if (S == 1) {
        int e = CountEnergyBlocks(bk);
        skipPos = e > 0 ? (o->streamWidths[1] + 1) / e - 1 : -1;
      } else {
        skipPos = o->streamWidths[1];
      }
    }
    int pos = 0;
    for (int s = 1; s <= S; s++)
      for (int i = 1; i <= o->streamWidths[s]; i++) {
        if (pos == skipPos) pos++;
        o->streams[s][i] = fp[pos++];
      }
  }
  // Quantising comes last because it reads the stream vectors filled above. Without a loaded table
  // the indices are left as they were.
  if ((Base(bk) == DISCRETE || Has(bk, HASVQ)) && cf->vqTab != nullptr) GetVQ(cf->vqTab, S, o->streams, o->vqIndex);
}

}  // namespace

// A negative index prints no row label. Kinds with VQ indices print those first, and a purely
// discrete observation has nothing more to show.
void ShowObservation(int index, const Observation& o, int valuesPerLine) {
  int S = o.streamWidths[0];
  bool vqLine = Base(o.bufferKind) == DISCRETE || Has(o.bufferKind, HASVQ);
  char label[32];
  if (vqLine) {
    label[0] = '\0';
    if (index >= 0) std::snprintf(label, sizeof label, "%d:", index);
    printf("%-6s", label);
    for (int s = 1; s <= S; s++) printf(" VQ[%d]=%d ", s, o.vqIndex[s]);
    printf("\n");
    if (Base(o.bufferKind) == DISCRETE) {
      fflush(stdout);
      return;
    }
  }
  for (int s = 1; s <= S; s++) {
    label[0] = '\0';
    // With one stream the index already stands on the line of VQ indices, so the value line gets a
    // blank label.
    if (index >= 0 && !(vqLine && S == 1)) {
      if (S > 1)
        std::snprintf(label, sizeof label, "%d.%d:", index, s);
      else
        std::snprintf(label, sizeof label, "%d:", index);
    }
    printf("%-6s", label);
    int w = o.streams[s] != nullptr ? o.streamWidths[s] : 0;
    int onLine = 0;
    for (int i = 1; i <= w; i++) {
      // Tested before a value is printed, so a row whose length is an exact multiple of
      // valuesPerLine does not end with an empty continuation line. The six spaces match the width
      // of the label.
      if (onLine == valuesPerLine) {
        printf("\n      ");
        onLine = 0;
      }
      printf("%8.3f", o.streams[s][i]);
      onLine++;
    }
    if (onLine > 0) printf("\n");
  }
  fflush(stdout);
}

// ===================================================================
// Initialisation and configuration
// ===================================================================

namespace {

// The configuration text sits in a scratch buffer that the next lookup overwrites, so it is copied
// to the global heap, where it outlives the call.
char* CopyText(const char* label, const char* text) {
  char* p = CopyString(&gcheap, text);
  printf("%s= CopyString: %d %d\n", label, static_cast<int>(std::strlen(text)), Addr32(p));
  return p;
}

// A field is changed only when its key is present, so the defaults of IOConfig stand for the rest.
// The small helpers share one set of scratch variables and differ just in the type they look up.
void SetUpDefaults(IOConfig* cf, ConfigParam** cParm, int nParm) {
  char buf[MAXSTRLEN];
  int i;
  double d;
  Boolean b;
  auto Str = [&](const char* key, auto apply) {
    if (LookupConfigString(cParm, nParm, key, buf)) apply(buf);
  };
  auto Int = [&](const char* key, int& out) {
    if (LookupConfigInt(cParm, nParm, key, &i)) out = i;
  };
  auto Flt = [&](const char* key, float& out) {
    if (LookupConfigFloat(cParm, nParm, key, &d)) out = static_cast<float>(d);
  };
  auto Dbl = [&](const char* key, double& out) {
    if (LookupConfigFloat(cParm, nParm, key, &d)) out = d;
  };
  auto Bool = [&](const char* key, Boolean& out) {
    if (LookupConfigBool(cParm, nParm, key, &b)) out = b;
  };
  Str("SOURCEKIND", [&](const char* s) { cf->srcPK = Str2ParmKind(s); });
  Str("SOURCEFORMAT", [&](const char* s) { cf->srcFF = Str2Format(s); });
  Dbl("SOURCERATE", cf->srcSampRate);
  Bool("ZMEANSOURCE", cf->zMeanSrc);
  Str("TARGETKIND", [&](const char* s) { cf->tgtPK = Str2ParmKind(s); });
  Str("TARGETFORMAT", [&](const char* s) { cf->tgtFF = Str2Format(s); });
  Dbl("TARGETRATE", cf->tgtSampRate);
  Bool("SAVECOMPRESSED", cf->saveCompressed);
  Bool("SAVEWITHCRC", cf->saveWithCRC);
  Dbl("WINDOWSIZE", cf->winDur);
  Bool("USEHAMMING", cf->useHam);
  Flt("PREEMCOEF", cf->preEmph);
  Bool("USEPOWER", cf->usePower);
  Int("NUMCHANS", cf->numChans);
  Flt("LOFREQ", cf->loFBankFreq);
  Flt("HIFREQ", cf->hiFBankFreq);
  Flt("WARPFREQ", cf->warpFreq);
  Flt("WARPLCUTOFF", cf->warpLowerCutOff);
  Flt("WARPUCUTOFF", cf->warpUpperCutOff);
  Int("LPCORDER", cf->lpcOrder);
  Flt("COMPRESSFACT", cf->compressFact);
  Int("CEPLIFTER", cf->cepLifter);
  Int("NUMCEPS", cf->numCepCoef);
  Flt("CEPSCALE", cf->cepScale);
  Bool("RAWENERGY", cf->rawEnergy);
  Bool("ENORMALISE", cf->eNormalise);
  Flt("ESCALE", cf->eScale);
  Flt("SILFLOOR", cf->silFloor);
  Int("DELTAWINDOW", cf->delWin);
  Int("ACCWINDOW", cf->accWin);
  Bool("SIMPLEDIFFS", cf->simpleDiffs);
  Bool("USESILDET", cf->useSilDet);
  Int("SELFCALSILDET", cf->selfCalSilDet);
  Flt("SPEECHTHRESH", cf->spThresh);
  Flt("SILDISCARD", cf->silDiscard);
  Flt("SILENERGY", cf->silEnergy);
  Int("SPCSEQCOUNT", cf->spcSeqCount);
  Int("SPCGLCHCOUNT", cf->spcGlchCount);
  Int("SILGLCHCOUNT", cf->silGlchCount);
  Int("SILSEQCOUNT", cf->silSeqCount);
  Int("SILMARGIN", cf->silMargin);
  Bool("MEASURESIL", cf->measureSil);
  Bool("OUTSILWARN", cf->outSilWarn);
  Int("AUDIOSIG", cf->audSignal);
  Bool("V1COMPAT", cf->v1Compat);
  Str("VQTABLE", [&](const char* s) { cf->vqTabFN = CopyText("p->vqTabFN ", s); });
  Flt("ADDDITHER", cf->addDither);
  Bool("DOUBLEFFT", cf->doubleFFT);
  Str("VARSCALEFN", [&](const char* s) { cf->varScaleFN = CopyText("p->varScaleFN", s); });
  Str("CMEANDIR", [&](const char* s) { cf->cMeanDN = CopyText("p->cMeanDN", s); });
  Str("CMEANMASK", [&](const char* s) { cf->cMeanMask = CopyText("p->cMeanMask", s); });
  Str("CMEANPATHMASK", [&](const char* s) { cf->cMeanPathMask = CopyText("p->cMeanPathMask", s); });
  Str("VARSCALEDIR", [&](const char* s) { cf->varScaleDN = CopyText("p->varScaleDN", s); });
  Str("VARSCALEMASK", [&](const char* s) { cf->varScaleMask = CopyText("p->varScaleMask", s); });
  Str("VARSCALEPATHMASK", [&](const char* s) { cf->varScalePathMask = CopyText("p->varScalePathMask", s); });
  Str("SIDEXFORMMASK", [&](const char* s) { cf->sideXFormMask = CopyText("p->sideXFormMask", s); });
  Str("SIDEXFORMEXT", [&](const char* s) { cf->sideXFormExt = CopyText("p->sideXFormExt", s); });
  Str("MATTRANFN", [&](const char* s) { cf->MatTranFN = CopyText("p->MatTranFN", s); });
  Int("THIRDWINDOW", cf->thirdWin);
  Int("FOURTHWINDOW", cf->fourthWin);
}

void LoadConfiguredInputXForm(IOConfig* cf);

}  // namespace

ReturnStatus InitParm() {
  // Resets the settings and forgets the cached file names, so later opens read the normalization
  // files again. varScaleCache keeps its old values, but a varScaleDim of zero stops them from
  // being used.
  parm = ParmState();
  if (parmHeap.elemSize != 0) DeleteHeap(&parmHeap);
  CreateHeap(&parmHeap, "HPARM C Heap", MSTAK, 1, 1.0f, 20000, 80000);
  RegisterModuleVersion("!HVER!HParm", "");
  ConfigParam* cParm[MAXGLOBS];
  int nParm = GetConfig("HPARM", TRUE, cParm, MAXGLOBS);
  char buf[MAXSTRLEN];
  if (nParm > 0) {
    int i;
    Boolean b;
    if (LookupConfigInt(cParm, nParm, "TRACE", &i)) parm.trace = i;
    if (LookupConfigBool(cParm, nParm, "NATURALWRITEORDER", &b)) parm.natWriteOrder = b;
    if (LookupConfigBool(cParm, nParm, "HIGHDIFF", &b)) parm.highDiff = b;
    if (LookupConfigBool(cParm, nParm, "USEOLDXFORMCVN", &b)) parm.useOldXFormCVN = b;
    if (LookupConfigString(cParm, nParm, "FORCEPKIND", buf)) parm.forcePKind = Str2ParmKind(buf);
  }
  (void)parm.natWriteOrder;
  (void)parm.forcePKind;
  // The default channel lives as long as the process's long-lived front-end
  // records: on the global C stack, which only a toolkit restart renews.
  defChan = static_cast<ParmChannel*>(New(&gcheap, sizeof(ParmChannel)));
  if (defChan == nullptr) return FAIL;
  // New returns raw memory, so the constructor has to be run in place for the member defaults to
  // take effect before the configuration is laid over them.
  new (defChan) ParmChannel();
  if (nParm > 0) SetUpDefaults(&defChan->cf, cParm, nParm);
  // Has to follow SetUpDefaults, which supplies the names of the transform and variance files. The
  // VQ table comes last and is the one whose failure makes InitParm report FAIL.
  LoadConfiguredInputXForm(&defChan->cf);
  if (ReadChanFiles(defChan) < 0) {
    ReportRecoverableError(6350, "InitParm: ReadChanFiles failed");
    return FAIL;
  }
  return SUCCESS;
}

void ResetParmHeap() { ResetHeap(&parmHeap); }

ParmChannel* DefaultParmChannel() { return defChan; }
Boolean ParmHighDiff() { return parm.highDiff; }

// Returns 0 when there is nothing to load or the table was loaded, and -1 otherwise. For a target
// without HASVQ the table name is cleared too, and the null table then makes ExtractObservation
// skip quantising.
int ReadChanFiles(ParmChannel* chan) {
  IOConfig* cf = &chan->cf;
  if (Has(cf->tgtPK, HASVQ)) {
    if (cf->vqTabFN == nullptr) {
      ReportRecoverableError(6350, "ReadChanFiles: No VQ Table Given in Configuration");
      return -1;
    }
    if (parm.trace & 1) printf("HParm: Loading VQ table %s\n", cf->vqTabFN);
    // The table is asked for under the target kind without HASVQ, that is, the kind of the vectors
    // to be quantised.
    cf->vqTab = LoadVQTab(cf->vqTabFN, static_cast<short>(cf->tgtPK & ~HASVQ));
    if (cf->vqTab == nullptr) return -1;
  } else {
    cf->vqTabFN = nullptr;
    cf->vqTab = nullptr;
  }
  return 0;
}

const char* PBStateName(PBStateKind s) { return (s >= PB_INIT && s <= PB_CLEARED) ? kStateNames[s] : ""; }

// ===================================================================
// Feature coding set-up
// ===================================================================

void SetCodeStyle(IOConfig* cf) {
  // Sorts targets by how a frame is coded: 0 goes through the filter bank, 1 through linear
  // prediction, 2 is discrete. SetUpForCoding and the range checks branch on this value. For a
  // kind with no style the old value stays.
  switch (Base(cf->tgtPK)) {
    case MFCC: case FBANK: case MELSPEC: case PLP: cf->style = 0; break;
    case LPC: case LPREFC: case LPCEPSTRA: cf->style = 1; break;
    case DISCRETE: cf->style = 2; break;
    default: RaiseError(6321, "SetCodeStyle: Unknown style %s", KindText(cf->tgtPK).c_str());
  }
}

namespace {

// ValidCodeParms, with whether all was in range: settings out of range must
// not size the buffers.
bool CodeParmsInRange(IOConfig* cf) {
  // No test returns early, so one call covers the whole configuration, and the result is false if
  // one or more settings were out of range. SetCodeStyle is called on the way, so the style is set
  // as a side effect.
  bool ok = true;
  double srcRate = cf->srcSampRate, tgtRate = cf->tgtSampRate;
  // Both rates are periods, not frequencies, which is why the target has to be larger than the
  // source. A target of 100000 over a source of 625 later gives a frame step of 160 samples.
  if (srcRate <= 0.0 || srcRate > 10000000.0) ok = false, RaiseError(6371, "ValidCodeParms: src frame rate %f unlikely", srcRate);
  if (tgtRate <= srcRate || tgtRate > 10000000.0) ok = false, RaiseError(6371, "ValidCodeParms: parm frame rate %f unlikely", tgtRate);
  // The window must cover at least one frame step and at most a hundred.
  if (cf->winDur < tgtRate || cf->winDur > 100 * tgtRate)
    ok = false, RaiseError(6371, "ValidCodeParms: window duration %f unlikely", cf->winDur);
  if (cf->preEmph < 0.0f || cf->preEmph > 1.0f) ok = false, RaiseError(6371, "ValidCodeParms: preEmph %f illegal", cf->preEmph);
  SetCodeStyle(cf);
  int base = Base(cf->tgtPK);
  if (cf->style == 0) {
    if (cf->numChans < 2 || cf->numChans > 1000) ok = false, RaiseError(6371, "ValidCodeParms: unlikely num channels %d", cf->numChans);
    // The upper limit of the band falls as the sample period grows: with a period of 625 it is
    // 5.0e6 / 625 = 8000.
    if (cf->loFBankFreq > cf->hiFBankFreq || cf->hiFBankFreq > 5.0e6 / srcRate)
      ok = false, RaiseError(6371, "ValidCodeParms: bad band-pass filter freqs %.1f .. %.1f", cf->loFBankFreq, cf->hiFBankFreq);
    if (base == PLP) {
      if (cf->lpcOrder < 2 || cf->lpcOrder > 1000) ok = false, RaiseError(6371, "ValidCodeParms: unlikely lpc order %d", cf->lpcOrder);
      // Reported without clearing ok, so a linear spectrum with PLP does not refuse the settings.
      if (!cf->usePower) RaiseError(-6371, "ValidCodeParms: Using linear spectrum with PLP");
      if (cf->compressFact >= 1.0f || cf->compressFact <= 0.0f)
        ok = false, RaiseError(6371, "ValidCodeParms: Compression factor (%f) should have a value between 0 and 1\n", cf->compressFact);
    }
  } else if (cf->style == 1) {
    if (cf->lpcOrder < 2 || cf->lpcOrder > 1000) ok = false, RaiseError(6371, "ValidCodeParms: unlikely lpc order %d", cf->lpcOrder);
    if (Has(cf->tgtPK, HASZEROC)) ok = false, RaiseError(6321, "ValidCodeParms: cannot have C0 with lpc");
  }
  if (base == LPCEPSTRA || base == MFCC || base == PLP) {
    // The number of cepstra is bounded by what they are computed from: the prediction order for
    // the LPC kinds and PLP, the number of channels for MFCC.
    int order = (cf->style == 1 || base == PLP) ? cf->lpcOrder : cf->numChans;
    if (cf->numCepCoef < 2 || cf->numCepCoef > order)
      ok = false, RaiseError(6371, "ValidCodeParms: unlikely num cep coef %d", cf->numCepCoef);
    if (cf->cepLifter < 0 || cf->cepLifter > 1000) ok = false, RaiseError(6371, "ValidCodeParms: unlikely cep lifter %d", cf->cepLifter);
  }
  if (cf->warpFreq < 0.5f || cf->warpFreq > 2.0f)
    ok = false, RaiseError(6371, "ValidCodeParms: unlikely warping factor %s\n", std::to_string(cf->warpFreq).c_str());
  if (cf->warpFreq != 1.0f) {
    if (cf->warpLowerCutOff == 0.0f || cf->warpUpperCutOff == 0.0f || cf->warpLowerCutOff > cf->warpUpperCutOff)
      RaiseError(6371, "ValidCodeParms: invalid warping cut-off frequencies %f %f \n", cf->warpLowerCutOff,
                 cf->warpUpperCutOff);
    // One cut-off of 0 is set from the other below; none at all, or a
    // lower above the upper, leaves no band to warp.
    if ((cf->warpLowerCutOff == 0.0f && cf->warpUpperCutOff == 0.0f) || cf->warpLowerCutOff > cf->warpUpperCutOff)
      ok = false;
    if (cf->warpLowerCutOff == 0.0f && cf->warpUpperCutOff != 0.0f) {
      cf->warpLowerCutOff = cf->warpUpperCutOff;
      RaiseError(-6371, "ValidCodeParms: setting warp cut-off frequencies to %f %f\n", cf->warpLowerCutOff,
                 cf->warpUpperCutOff);
    } else if (cf->warpUpperCutOff == 0.0f && cf->warpLowerCutOff != 0.0f) {
      cf->warpUpperCutOff = cf->warpLowerCutOff;
      RaiseError(-6371, "ValidCodeParms: setting warp cut-off frequencies to %f %f\n", cf->warpLowerCutOff,
                 cf->warpUpperCutOff);
    }
  }
  return ok;
}

}  // namespace

// Drops the verdict, so a caller learns of bad settings through the raised errors. The call can
// also change cf: the style is set, and a missing warp cut-off may be filled in from the other
// one.
void ValidCodeParms(IOConfig* cf) { CodeParmsInRange(cf); }

namespace {

// Output size of an attached input transform (rows of its matrix), or 0.
int XFormOutSize(IOConfig* cf) { return cf->MatTran != nullptr ? MatrixRows(cf->MatTran) : 0; }

// The number of difference blocks a kind adds. Its ladder has to stay in step with
// LocateComponents and TotalVectorSize, since 1 + DiffOrders(k) is used as the number of blocks
// after a transform.
int DiffOrders(ParmKind k) {
  if (Has(k, HASTHIRD)) return parm.highDiff ? 4 : 3;
  if (Has(k, HASACCS)) return 2;
  if (Has(k, HASDELTA)) return 1;
  return 0;
}

}  // namespace

// Allocates the working vectors of ConvertFrame on the buffer's heap and works out the column
// counts. It relies on settings that CodeParmsInRange has accepted, because the vector sizes come
// straight from them.
void SetUpForCoding(MemoryHeap* x, IOConfig* cf, int frSize) {
  cf->s = CreateVector(x, frSize);
  cf->r = NewShortVector(x, frSize);
  cf->curPK = static_cast<ParmKind>(Base(cf->tgtPK));
  SetCodeStyle(cf);
  int base = Base(cf->tgtPK);
  int statics = 0;
  switch (cf->style) {
    case 1:
      cf->nUsed = base == LPCEPSTRA ? cf->numCepCoef : cf->lpcOrder;
      // One of k and a is allocated, matching the output ConvertFrame asks of Wave2LPC. LPCEPSTRA
      // uses a as its intermediate step and c for the result.
      if (base == LPREFC)
        cf->k = CreateVector(x, cf->lpcOrder);
      else
        cf->a = CreateVector(x, cf->lpcOrder);
      if (base == LPCEPSTRA) cf->c = CreateVector(x, cf->numCepCoef);
      break;
    case 2:
      RaiseError(6321, "SetUpForCoding: target %s is not a parameterised form", KindText(cf->tgtPK).c_str());
      break;
    default:
      cf->nUsed = (base == MFCC || base == PLP) ? cf->numCepCoef : cf->numChans;
      cf->fbank = CreateVector(x, cf->numChans);
      cf->fbInfo = InitFilterBank(x, frSize, static_cast<long>(cf->srcSampRate), cf->numChans, cf->usePower,
                                  (base != MELSPEC && base != PLP) ? TRUE : FALSE, cf->doubleFFT,
                                  cf->loFBankFreq, cf->hiFBankFreq, cf->warpFreq, cf->warpLowerCutOff,
                                  cf->warpUpperCutOff);
      if (base == PLP) {
        cf->lp = CreateVector(x, cf->lpcOrder + 1);
        cf->as = CreateVector(x, cf->numChans + 2);
        cf->eql = CreateVector(x, cf->numChans);
        cf->ac = CreateVector(x, cf->lpcOrder + 1);
        // One slot more than the number of cepstra: ConvertFrame reads C0 for PLP from position
        // numCepCoef + 1.
        cf->c = CreateVector(x, cf->numCepCoef + 1);
        cf->cm = NewDMatrix(x, cf->lpcOrder + 1, cf->numChans + 2);
        InitPLPTables(cf->fbInfo, cf->lpcOrder, cf->eql, cf->cm);
      } else if (base == MFCC) {
        cf->c = CreateVector(x, cf->numCepCoef);
      }
  }
  // Taken before energy and C0 are counted into nUsed, because TotalVectorSize adds those two
  // itself.
  statics = cf->nUsed;
  if (Has(cf->tgtPK, HASENERGY)) {
    cf->curPK = static_cast<ParmKind>(cf->curPK | HASENERGY);
    cf->nUsed++;
  }
  if (Has(cf->tgtPK, HASZEROC)) {
    cf->curPK = static_cast<ParmKind>(cf->curPK | HASZEROC);
    cf->nUsed++;
  }
  // curPK now names what ConvertFrame will produce: the base with energy and C0 if asked for. The
  // target must be reachable from there by adding qualifiers alone.
  if (!ValidParmConversion(cf->curPK, cf->tgtPK))
    RaiseError(6322, "SetUpForCoding: cannot convert to %s", KindText(cf->tgtPK).c_str());
  int full = TotalVectorSize(statics, cf->tgtPK);
  if (XFormOutSize(cf) > 0)
    cf->tgtUsed = XFormOutSize(cf) * (cf->preQual ? 1 + DiffOrders(cf->tgtPK) : 1);
  else
    cf->tgtUsed = full;
  // A row must hold the vector both before and after the input transform. Reducing 39 columns to
  // 25 still needs 39; transforming 13 statics to 20 before two difference orders needs 20 * 3 =
  // 60.
  cf->nCols = std::max(cf->tgtUsed, full);
  // nCvrt stays the number of columns a coded frame has before qualifiers, while nUsed later
  // becomes the final width. AddQualifiers takes nCvrt as its block size, and CodeSamples checks
  // frames against it.
  cf->nCvrt = cf->nUsed;
  cf->unqPK = cf->curPK;
}

// ===================================================================
// Coding one frame
// ===================================================================

void XformLPC2LPCEPSTRA(float* row, int nStatics, int numCepCoef, int cepLifter) {
  // The cepstra overwrite the start of the same row, so there may not be more of them than there
  // were coefficients. Columns after the new values keep their old contents for the caller to
  // close up.
  if (nStatics < numCepCoef) {
    RaiseError(6322, "XformLPC2LPCEPSTRA: lp cep size cannot exceed lpc vec");
    return;
  }
  // The maths routines take 1-based vectors whose slot 0 holds the length as an int. A std::vector
  // with one extra element and the length written into its first slot has the same layout and
  // frees itself on return.
  std::vector<float> a(nStatics + 1), c(numCepCoef + 1);
  *reinterpret_cast<int*>(a.data()) = nStatics;
  *reinterpret_cast<int*>(c.data()) = numCepCoef;
  for (int i = 1; i <= nStatics; i++) a[i] = row[i - 1];
  LPCToCepstrum(a.data(), c.data());
  if (cepLifter > 0) WeightCepstrum(c.data(), 1, numCepCoef, cepLifter);
  for (int i = 1; i <= numCepCoef; i++) row[i - 1] = c[i];
}

// Same in-place contract as XformLPC2LPCEPSTRA: the row shrinks from nStatics to numCepCoef
// leading values, and the caller removes the rest.
void XformFBANK2MFCC(float* row, int nStatics, int numCepCoef, int cepLifter) {
  if (nStatics < numCepCoef) {
    RaiseError(6322, "XformFBANK2MFCC: mfcc size cannot exceed fbank size");
    return;
  }
  std::vector<float> f(nStatics + 1), c(numCepCoef + 1);
  *reinterpret_cast<int*>(f.data()) = nStatics;
  *reinterpret_cast<int*>(c.data()) = numCepCoef;
  for (int i = 1; i <= nStatics; i++) f[i] = row[i - 1];
  FBankToMFCC(f.data(), c.data(), numCepCoef);
  if (cepLifter > 0) WeightCepstrum(c.data(), 1, numCepCoef, cepLifter);
  for (int i = 1; i <= numCepCoef; i++) row[i - 1] = c[i];
}

namespace {

// Level of a frame in decibels from the variance of its samples, so a constant offset does not
// raise it. Samples 100, -100, 100, -100 have variance 10000 and give 10 * log10(10000 / 0.32768),
// about 44.8. A constant frame gives 0 instead of a logarithm of zero. n must not be 0.
float FrameLevel(const float* s, int n) {
  double m = 0.0, q = 0.0;
  for (int i = 0; i < n; i++) {
    double x = static_cast<int>(s[i]);
    m += x;
    q += x * x;
  }
  m /= n;
  q /= n;
  double v = q - m * m;
  return v > 0.0 ? static_cast<float>(10.0 * std::log10(v / 0.32768)) : 0.0f;
}

// Codes the samples in cf->s into row; returns the number of values written.
int ConvertFrame(IOConfig* cf, float* row) {
  // The steps below alter the samples in place, and their order matters: dither, mean removal, raw
  // energy, pre-emphasis, window, then analysis. The sample vector is spent afterwards and has to
  // be refilled for the next frame.
  Vector s = cf->s;
  int base = Base(cf->tgtPK);
  Boolean rawE = cf->rawEnergy;
  // In the old-compatible mode, kinds up to IREFC take their energy from the analysis rather than
  // from the raw samples.
  if (cf->v1Compat && base <= IREFC) rawE = FALSE;
  // A negative setting adds noise as well, but OpenBuffer reseeds the generator only for a
  // positive one.
  if (cf->addDither != 0.0f) {
    int n = VectorLength(s);
    for (int i = 1; i <= n; i++)
      s[i] = static_cast<float>(s[i] + cf->addDither * (2.0 * RandomValue() - 1.0));
  }
  if (cf->zMeanSrc && !cf->v1Compat) ZeroMeanSamples(s);
  bool wantE = Has(cf->tgtPK, HASENERGY);
  float E = 0.0f;
  // Raw energy has to be summed before pre-emphasis and the window change the samples.
  if (rawE && wantE) {
    int n = VectorLength(s);
    for (int i = 1; i <= n; i++) E += s[i] * s[i];
  }
  if (cf->preEmph > 0.0f) PreEmphasise(s, cf->preEmph);
  if (cf->useHam) ApplyHammingWindow(s);
  float te = 0.0f, re = 0.0f;
  // The cepstral scale applies to MFCC and PLP values and to their C0. The old-compatible mode
  // leaves them unscaled.
  float scale = ((base == MFCC || base == PLP) && !cf->v1Compat) ? cf->cepScale : 1.0f;
  int n = 0;
  switch (base) {
    case LPC:
      Wave2LPC(s, cf->a, nullptr, &re, &te);
      for (int i = 1; i <= cf->lpcOrder; i++) row[n++] = cf->a[i];
      break;
    case LPREFC:
      Wave2LPC(s, nullptr, cf->k, &re, &te);
      for (int i = 1; i <= cf->lpcOrder; i++) row[n++] = cf->k[i];
      break;
    case LPCEPSTRA:
      Wave2LPC(s, cf->a, nullptr, &re, &te);
      LPCToCepstrum(cf->a, cf->c);
      if (cf->cepLifter > 0) WeightCepstrum(cf->c, 1, cf->numCepCoef, cf->cepLifter);
      for (int i = 1; i <= cf->numCepCoef; i++) row[n++] = cf->c[i];
      break;
    case MFCC:
      // The energy pointer is passed only when energy is wanted and was not already taken from the
      // raw samples.
      Wave2FBank(s, cf->fbank, wantE && !rawE ? &te : nullptr, cf->fbInfo);
      FBankToMFCC(cf->fbank, cf->c, cf->numCepCoef);
      if (cf->cepLifter >= 1) WeightCepstrum(cf->c, 1, cf->numCepCoef, cf->cepLifter);
      for (int i = 1; i <= cf->numCepCoef; i++) row[n++] = cf->c[i] * scale;
      break;
    case FBANK:
    case MELSPEC:
      Wave2FBank(s, cf->fbank, wantE && !rawE ? &te : nullptr, cf->fbInfo);
      for (int i = 1; i <= cf->numChans; i++) row[n++] = cf->fbank[i];
      break;
    case PLP:
      Wave2FBank(s, cf->fbank, wantE && !rawE ? &te : nullptr, cf->fbInfo);
      EqualLoudnessCompress(cf->fbank, cf->as, cf->eql, cf->fbInfo, cf->compressFact);
      ASpec2LPCep(cf->as, cf->ac, cf->lp, cf->c, cf->cm);
      if (cf->cepLifter > 0) WeightCepstrum(cf->c, 1, cf->numCepCoef, cf->cepLifter);
      for (int i = 1; i <= cf->numCepCoef; i++) row[n++] = cf->c[i] * scale;
      break;
    default:
      RaiseError(6321, "ConvertFrame: target %s is not a parameterised form", KindText(cf->tgtPK).c_str());
  }
  cf->curPK = static_cast<ParmKind>(base);
  // C0 is written before energy because LocateComponents expects the columns in that order.
  if (Has(cf->tgtPK, HASZEROC)) {
    if (base == MFCC) {
      float c0 = FBankC0(cf->fbank) * scale;
      if (cf->v1Compat) c0 *= cf->eScale;
      row[n++] = c0;
    } else if (base == PLP) {
      // For PLP, C0 was left in the slot after the last cepstrum. The filter-bank kinds and MFCC
      // compute it from the channels.
      row[n++] = cf->c[cf->numCepCoef + 1] * scale;
    } else if (base == FBANK || base == MELSPEC) {
      row[n++] = FBankC0(cf->fbank);
    }
    cf->curPK = static_cast<ParmKind>(cf->curPK | HASZEROC);
  }
  if (wantE) {
    if (!rawE) E = te;
    // An energy of zero, as from digital silence, gives -1.0E10 instead of the logarithm of zero.
    row[n++] = E < 2.45E-308 ? -1.0E10f : std::log(E);
    cf->curPK = static_cast<ParmKind>(cf->curPK | HASENERGY);
  }
  return n;
}

}  // namespace

// ===================================================================
// Reading stored parameter files
// ===================================================================

namespace {

void CrcAdd(IOConfig* cf, const unsigned char* bytes, size_t n) {
  // Adds the bytes as 16-bit words in the machine's order; an odd last byte is left out. With a
  // running value of 1 and a word of 2 the new value is (65536 + 2) % 36897 = 28641. The value
  // stays below 36897, so the product plus a word fits in 32 unsigned bits.
  for (size_t i = 0; i + 1 < n; i += 2) {
    uint16_t w;
    std::memcpy(&w, bytes + i, 2);
    if (cf->bSwap) Swap16(&w);
    cf->crc = static_cast<uint16_t>((static_cast<uint32_t>(cf->crc) * 65536u + w) % 36897u);
  }
}

// Reads n raw values of the given width with the swap flag, adding their
// words to the running checksum.
bool ReadRaw(IOConfig* cf, void* buf, int n, int width) {
  size_t bytes = static_cast<size_t>(n) * width;
  // A short read returns false before the checksum or the byte order is touched, so the contents
  // of buf must not be used then.
  if (std::fread(buf, 1, bytes, cf->file) != bytes) return false;
  // The checksum runs over 16-bit words as they stand in the file, so it has to come before
  // four-byte values are swapped as a whole.
  CrcAdd(cf, static_cast<const unsigned char*>(buf), bytes);
  if (cf->bSwap) {
    unsigned char* p = static_cast<unsigned char*>(buf);
    for (int i = 0; i < n; i++) width == 2 ? Swap16(p + 2 * i) : Swap32(p + 4 * i);
  }
  return true;
}

int StaticCount(ParmKind k, int size) {
  ComponentSpans sp = LocateComponents(k, size);
  return sp.stat[0] < 0 ? 0 : sp.stat[1] - sp.stat[0] + 1;
}

// Removes columns [col, col + n) from a row of size cols.
void CloseUp(float* row, int& cols, int col, int n) {
  // Copying forward is right because each value moves to the left. Removing 13 columns at 13 from
  // a row of 39 moves columns 26 to 38 down to 13 to 25 and leaves 26. The positions of later
  // parts change, so callers locate them again.
  for (int i = col + n; i < cols; i++) row[i - n] = row[i];
  cols -= n;
}

// Converts the static part of a stored vector to the target base.
void XformBase(IOConfig* cf, float* row, int& cols, ParmKind& pk, int tgtBase) {
  // Converts the leading static columns and expects the caller to have kept other columns out of
  // the way. cols and pk are updated only at the end, so a pair of kinds that cannot be converted
  // leaves both as they were.
  int src = Base(pk);
  if (parm.trace & 1) printf("HParm: Attempting to xform static parms from %s to %s\n", kBaseNames[src], kBaseNames[tgtBase]);
  int nStat = StaticCount(pk, cols);
  bool ok = true;
  int newStat = nStat;
  if (src != LPC && src != LPREFC && src != LPCEPSTRA && src != FBANK && src != MELSPEC) {
    RaiseError(6322, "XformBase: Bad source %s", kBaseNames[src]);
    return;
  }
  auto toLPC = [&](float* r, int n, int from) {
    // r holds n statics of base `from`; leave LPC coefficients in r
    if (from == LPREFC) {
      std::vector<float> k(n + 1), a(n + 1, 0.0f);
      *reinterpret_cast<int*>(k.data()) = n;
      *reinterpret_cast<int*>(a.data()) = n;
      for (int i = 1; i <= n; i++) k[i] = r[i - 1];
      ReflToLPC(k.data(), a.data());
      for (int i = 1; i <= n; i++) r[i - 1] = a[i];
    }
  };
  if (src == LPC && tgtBase == LPCEPSTRA) {
    XformLPC2LPCEPSTRA(row, nStat, cf->numCepCoef, cf->cepLifter);
    newStat = cf->numCepCoef;
  } else if (src == LPC && tgtBase == LPREFC) {
    std::vector<float> a(nStat + 1), k(nStat + 1);
    *reinterpret_cast<int*>(a.data()) = nStat;
    *reinterpret_cast<int*>(k.data()) = nStat;
    for (int i = 1; i <= nStat; i++) a[i] = row[i - 1];
    LPCToRefl(a.data(), k.data());
    for (int i = 1; i <= nStat; i++) row[i - 1] = k[i];
  } else if (src == LPREFC && tgtBase == LPC) {
    toLPC(row, nStat, LPREFC);
  } else if (src == LPREFC && tgtBase == LPCEPSTRA) {
    toLPC(row, nStat, LPREFC);
    XformLPC2LPCEPSTRA(row, nStat, cf->numCepCoef, cf->cepLifter);
    newStat = cf->numCepCoef;
  } else if (src == LPCEPSTRA && (tgtBase == LPC || tgtBase == LPREFC)) {
    int p = cf->lpcOrder;
    std::vector<float> c(nStat + 1), a(p + 1, 0.0f);
    *reinterpret_cast<int*>(c.data()) = nStat;
    *reinterpret_cast<int*>(a.data()) = p;
    for (int i = 1; i <= nStat; i++) c[i] = row[i - 1];
    // The weighting has to be undone first, since the step from cepstra back to prediction
    // coefficients works on unweighted values.
    if (cf->cepLifter > 0) UnweightCepstrum(c.data(), 1, nStat, cf->cepLifter);
    CepstrumToLPC(c.data(), a.data());
    if (tgtBase == LPREFC) {
      std::vector<float> k(p + 1);
      *reinterpret_cast<int*>(k.data()) = p;
      LPCToRefl(a.data(), k.data());
      a = k;
    }
    // The row can shrink but not grow here, so a prediction order above the number of stored
    // cepstra is refused and the row is left alone.
    if (p > nStat) {
      ok = false;  // no room to grow the statics in place
    } else {
      for (int i = 1; i <= p; i++) row[i - 1] = a[i];
      newStat = p;
    }
  } else if (src == FBANK && tgtBase == MFCC) {
    XformFBANK2MFCC(row, nStat, cf->numCepCoef, cf->cepLifter);
    newStat = cf->numCepCoef;
  } else if (src == FBANK && tgtBase == MELSPEC) {
    for (int i = 0; i < nStat; i++) row[i] = std::exp(row[i]);
  } else if (src == MELSPEC && (tgtBase == MFCC || tgtBase == FBANK)) {
    // Values below 1 are raised to 1 before the logarithm, so the result is not negative and zero
    // is harmless.
    for (int i = 0; i < nStat; i++) row[i] = std::log(row[i] < 1.0f ? 1.0f : row[i]);
    if (tgtBase == MFCC) {
      XformFBANK2MFCC(row, nStat, cf->numCepCoef, cf->cepLifter);
      newStat = cf->numCepCoef;
    }
  } else {
    RaiseError(6322, "XformBase: Bad target %s", kBaseNames[tgtBase & BASEMASK]);
    return;
  }
  if (!ok) {
    RaiseError(6322, "XformBase: Bad target %s", kBaseNames[tgtBase & BASEMASK]);
    return;
  }
  // When there are fewer new values than old ones, the gap is closed. 24 channels turned into 12
  // cepstra remove 12 columns at column 12.
  if (newStat < nStat) CloseUp(row, cols, newStat, nStat - newStat);
  pk = static_cast<ParmKind>((pk & ~BASEMASK) | tgtBase);
  if (parm.trace & 1) printf("HParm: Xform complete,  current is %s\n", KindText(pk).c_str());
}

void DelQualifiers(IOConfig* cf, float* row, int& cols, ParmKind& pk, ParmKind tgt) {
  if (parm.trace & 1) printf("HParm:  deleting Qualifiers in %s ...", KindText(pk).c_str());
  // Parts are removed from right to left: accelerations, deltas, energy, then C0. The positions
  // are worked out again after each removal because both the width and the kind have changed.
  ComponentSpans sp = LocateComponents(pk, cols);
  // If the base changes, or energy or C0 goes, the stored differences no longer match the statics.
  // They are dropped even when the target wants them, and AddQualifiers computes them afresh.
  // MFCC_E_D to MFCC_D loses its deltas, then its energy.
  bool statChange = Base(pk) != Base(tgt) || (Has(pk, HASENERGY) && !Has(tgt, HASENERGY)) ||
                    (Has(pk, HASZEROC) && !Has(tgt, HASZEROC));
  if (Has(pk, HASACCS) && (statChange || !Has(tgt, HASACCS))) {
    if (sp.acc[0] < 0) {
      RaiseError(6390, "DelQualifiers: no accs to remove");
    } else {
      int n = sp.acc[1] - sp.acc[0] + 1;
      if (parm.trace & 0x10) printf("\nHParm:  removing %d accs at col %d", n, sp.acc[0]);
      CloseUp(row, cols, sp.acc[0], n);
      pk = static_cast<ParmKind>(pk & ~HASACCS);
    }
  }
  if (Has(pk, HASDELTA) && (statChange || !Has(tgt, HASDELTA))) {
    sp = LocateComponents(pk, cols);
    if (sp.del[0] < 0) {
      RaiseError(6390, "DelQualifiers: no deltas to remove");
    } else {
      int n = sp.del[1] - sp.del[0] + 1;
      if (parm.trace & 0x10) printf("\nHParm:  removing %d deltas at col %d", n, sp.del[0]);
      CloseUp(row, cols, sp.del[0], n);
      pk = static_cast<ParmKind>(pk & ~HASDELTA);
    }
  }
  if (Has(pk, HASENERGY) && !Has(tgt, HASENERGY)) {
    sp = LocateComponents(pk, cols);
    if (parm.trace & 0x10) printf("\nHParm:  removing energy at col %d", sp.e);
    CloseUp(row, cols, sp.e, 1);
    pk = static_cast<ParmKind>(pk & ~HASENERGY);
  }
  if (Has(pk, HASZEROC) && !Has(tgt, HASZEROC)) {
    sp = LocateComponents(pk, cols);
    if (parm.trace & 0x10) printf("\nHParm:  removing c0 at col %d", sp.c0);
    CloseUp(row, cols, sp.c0, 1);
    pk = static_cast<ParmKind>(pk & ~HASZEROC);
  }
  if (parm.trace & 1) printf("HParm:  quals deleted to give %s\n", KindText(pk).c_str());
  if (Base(pk) != Base(tgt)) {
    // energy and C0 sit after the statics; move them out of the way
    int extra = (Has(pk, HASZEROC) ? 1 : 0) + (Has(pk, HASENERGY) ? 1 : 0);
    int nStat = StaticCount(pk, cols);
    float tail[2] = {0, 0};
    for (int i = 0; i < extra; i++) tail[i] = row[nStat + i];
    int statCols = nStat;
    // XformBase gets a kind without energy and C0 and the static width alone, so it sees a row of
    // pure statics. For 24 channels plus energy turned into 12 cepstra, the energy moves from
    // column 24 to column 12 and the row has 13 columns.
    ParmKind spk = static_cast<ParmKind>(pk & ~(HASENERGY | HASZEROC));
    XformBase(cf, row, statCols, spk, Base(tgt));
    for (int i = 0; i < extra; i++) row[statCols + i] = tail[i];
    cols = statCols + extra;
    pk = static_cast<ParmKind>((pk & ~BASEMASK) | Base(spk));
  }
}

}  // namespace

// ===================================================================
// Frames into rows
// ===================================================================

namespace {

// Codes the frame of samples in the configuration's sample vector into row.
int CodeSamples(ParmBuf pbuf, float* row) {
  IOConfig* cf = pbuf->cf;
  // The level must be measured before ConvertFrame, which alters the samples. It is stored under
  // the store row about to be filled, as the caller raises nRows only after this returns.
  float level = FrameLevel(cf->s + 1, cf->frSize);
  cf->curVol = level;
  if (pbuf->levels != nullptr) pbuf->levels[pbuf->nRows] = level;
  int n = ConvertFrame(cf, row);
  cf->unqPK = cf->curPK;
  if (n != cf->nCvrt) RaiseError(6391, "GetFrameFromChannel: convert count != %d", cf->nCvrt);
  return 1;
}

}  // namespace

// Puts one frame into row and returns 1, or returns 0 if there was none. The caller counts the
// frame in nRows and rowsCoded. For discrete sources row is null and the values go straight into
// sdata.
int GetFrameFromChannel(ParmBuf pbuf, ParmKind srcKind, float* row) {
  IOConfig* cf = pbuf->cf;
  (void)srcKind;
  if (pbuf->srcKind == ck_wave) {
    if (NumWaveFrames(pbuf->wv) <= 0) {
      pbuf->inputEnded = TRUE;
      return 0;
    }
    GetWave(pbuf->wv, 1, cf->s + 1);
    // Marked as soon as the last frame is taken, not at the next call, so the same fill can
    // already finish the rows at the end.
    if (NumWaveFrames(pbuf->wv) == 0) pbuf->inputEnded = TRUE;
    return CodeSamples(pbuf, row);
  }
  if (pbuf->srcKind == ck_audio) {
    if (FramesInAudio(pbuf->a) <= 0) {
      // No frame from a live source does not mean the end: the flag is set only when the device
      // says so, and otherwise the caller may try again.
      if (AudioInputEnded(pbuf->a)) pbuf->inputEnded = TRUE;
      return 0;
    }
    GetAudio(pbuf->a, 1, cf->s + 1);
    if (FramesInAudio(pbuf->a) == 0 && AudioInputEnded(pbuf->a)) pbuf->inputEnded = TRUE;
    return CodeSamples(pbuf, row);
  }
  if (pbuf->srcKind != ck_parm) return 0;
  // A negative srcRows means that the length is unknown; such a file is read until a read comes up
  // short.
  if (pbuf->srcRows >= 0 && pbuf->rowsCoded >= pbuf->srcRows) {
    pbuf->inputEnded = TRUE;
    return 0;
  }
  if (pbuf->dShort) {
    short* srow = pbuf->sdata + static_cast<size_t>(pbuf->nRows) * cf->nCols;
    if (!ReadRaw(cf, srow, cf->srcUsed, 2)) {
      pbuf->inputEnded = TRUE;
      return 0;
    }
  } else {
    int cols = cf->srcUsed;
    // The stored row is converted in scratch space because it can be wider than the finished row,
    // for instance when 24 channels become 12 cepstra.
    std::vector<float> v(static_cast<size_t>(std::max(cols, cf->nCols)) + 2, 0.0f);
    if (pbuf->packed) {
      std::vector<short> sv(cols);
      if (!ReadRaw(cf, sv.data(), cols, 2)) {
        pbuf->inputEnded = TRUE;
        return 0;
      }
      // Undoes the packing of a column with its own scale and offset. With A = 1000 and B = 500 a
      // stored 1500 becomes (1500 + 500) / 1000 = 2.
      for (int i = 0; i < cols; i++) v[i] = (sv[i] + cf->B[i + 1]) / cf->A[i + 1];
    } else if (!ReadRaw(cf, v.data(), cols, 4)) {
      pbuf->inputEnded = TRUE;
      return 0;
    }
    ParmKind pk = cf->fileKind;
    // After unpacking, IREFC values are ordinary reflection coefficients. The flags for
    // compression and checksum describe the file, not the row, and are dropped so that they do not
    // take part in the comparison with the target.
    if (Base(pk) == IREFC) pk = static_cast<ParmKind>((pk & ~BASEMASK) | LPREFC);
    pk = static_cast<ParmKind>(pk & ~(HASCOMPX | HASCRCC));
    if ((pk & ~HASNULLE) != (cf->tgtPK & ~HASNULLE)) DelQualifiers(cf, v.data(), cols, pk, cf->tgtPK);
    cf->unqPK = pk;
    cf->nUsed = cols;
    cf->nCvrt = cols;
    for (int i = 0; i < cols && i < cf->nCols; i++) row[i] = v[i];
  }
  // The caller has not counted this row yet, hence the + 1.
  if (pbuf->srcRows >= 0 && pbuf->rowsCoded + 1 >= pbuf->srcRows) pbuf->inputEnded = TRUE;
  return 1;
}

// ===================================================================
// Buffers
// ===================================================================

namespace {

void ChangeState(ParmBuf pbuf, PBStateKind s) {
  if (parm.trace & 8) printf("HParm:  %s -> %s\n", kStateNames[pbuf->state], kStateNames[s]);
  pbuf->state = s;
}

void UpdateStateOnly(ParmBuf pbuf) {
  // The tests run in the order of the states, so one call can carry a buffer through several of
  // them. The buffer counts as cleared when the next row to read has reached the end row.
  if (pbuf->state == PB_WAITING && pbuf->rowsCoded >= pbuf->startRow) ChangeState(pbuf, PB_STOPPING);
  if (pbuf->state == PB_STOPPING && pbuf->rowsCoded >= pbuf->endRow) ChangeState(pbuf, PB_STOPPED);
  if (pbuf->state == PB_FILLING && pbuf->inputEnded) ChangeState(pbuf, PB_STOPPED);
  if (pbuf->state == PB_STOPPED && pbuf->nextRow == pbuf->endRow) {
    ChangeState(pbuf, PB_CLEARED);
    pbuf->srcRows = pbuf->nextRow;
  }
}

void GrowStore(ParmBuf pbuf) {
  IOConfig* cf = pbuf->cf;
  // Doubles the store, or starts with 64 rows. The old block is not given back here and stays on
  // the buffer's heap. Pointers into the old store are stale afterwards, so callers must work out
  // row addresses after this call.
  int newMax = pbuf->maxRows > 0 ? pbuf->maxRows * 2 : 64;
  size_t cells = static_cast<size_t>(newMax) * cf->nCols;
  if (pbuf->dShort) {
    short* nd = static_cast<short*>(New(pbuf->mem, cells * sizeof(short)));
    if (pbuf->sdata != nullptr) std::memcpy(nd, pbuf->sdata, static_cast<size_t>(pbuf->nRows) * cf->nCols * sizeof(short));
    pbuf->sdata = nd;
  } else {
    float* nd = static_cast<float*>(New(pbuf->mem, cells * sizeof(float)));
    if (pbuf->data != nullptr) std::memcpy(nd, pbuf->data, static_cast<size_t>(pbuf->nRows) * cf->nCols * sizeof(float));
    pbuf->data = nd;
  }
  if (pbuf->levels != nullptr) {
    float* nl = static_cast<float*>(New(pbuf->mem, static_cast<size_t>(newMax) * sizeof(float)));
    std::memcpy(nl, pbuf->levels, static_cast<size_t>(pbuf->nRows) * sizeof(float));
    pbuf->levels = nl;
  }
  pbuf->maxRows = newMax;
}

void ApplyNormalizations(ParmBuf pbuf, float* rows, int n, ParmKind& pk, int& size);
void ApplyPreQualXForm(ParmBuf pbuf, float* rows, int n, ParmKind pk, int& blk);

// Adds the difference blocks and normalizations to n rows from store row
// `first`, with `head` rows before them and `tail` rows after them in store.
void AddQualifiers(ParmBuf pbuf, int first, int n, int head, int tail) {
  // Works in place on the store. The rows before `first` give the left context for the
  // differences, and the rows after the n finished ones give the right context.
  IOConfig* cf = pbuf->cf;
  ParmKind pk = cf->unqPK;
  ParmKind tgt = cf->tgtPK;
  int blk = cf->nCvrt;
  int size = blk;
  int step = cf->nCols;
  float* rows = pbuf->data + static_cast<size_t>(first) * step;
  if (parm.trace & 0x10) printf("HParm:  adding Qualifiers to %s ...", KindText(pk).c_str());
  // Runs before blk is used, because the transform can change the width of a block and the
  // difference blocks are then laid out with the new width.
  ApplyPreQualXForm(pbuf, rows, n + tail, pk, blk);
  size = blk;
  struct Order {
    int bit;
    int win;
    const char* what;
  };
  Order orders[4] = {{HASDELTA, cf->delWin, "\nHParm:  adding %d deltas to %d rows"},
                     {HASACCS, cf->accWin, "\nHParm:  adding %d accs to %d rows"},
                     {HASTHIRD, cf->thirdWin, "\nHParm:  adding %d thirds to %d rows"},
                     {0, cf->fourthWin, "\nHParm:  adding %d fourths to %d rows\n"}};
  // Each order takes the block before it as its source. With a block of 13 the deltas are made
  // from column 0 into 13, the accelerations from 13 into 26, and so on.
  for (int o = 0; o < 4; o++) {
    // The fourth order has no qualifier bit of its own. It is wanted when highDiff is set, the
    // target has HASTHIRD and the row does not have five blocks yet.
    bool want = o < 3 ? Has(tgt, orders[o].bit) && !Has(pk, orders[o].bit)
                      : parm.highDiff && Has(tgt, HASTHIRD) && size < 5 * blk;
    if (!want) continue;
    if (o > 0 && size < (o + 1) * blk - blk) break;
    if (parm.trace & 0x10) printf(orders[o].what, blk, n);
    // Each order is computed over every row held from `first` on, so the
    // next order finds its source block filled at the edges.
    int rowsHere = (o < 3) ? n + tail : n;
    AddRegression(rows, rowsHere, step, o * blk, (o + 1) * blk, blk, orders[o].win, head, o < 3 ? 0 : tail,
                  cf->v1Compat, cf->simpleDiffs);
    if (o < 3) pk = static_cast<ParmKind>(pk | orders[o].bit);
    size = (o + 2) * blk;
  }
  if (Has(tgt, HASZEROM) && !Has(pk, HASZEROM)) {
    // A mean loaded for the speaker is subtracted as it is. Without one the mean is taken over the
    // rows of this pass, which is why OpenAsChannel refuses HASZEROM for a source of unknown
    // length.
    if (cf->cMeanVector != nullptr) {
      int m = VectorLength(cf->cMeanVector);
      for (int t = 0; t < n; t++)
        for (int i = 1; i <= m && i <= size; i++) rows[static_cast<size_t>(t) * step + i - 1] -= cf->cMeanVector[i];
    } else {
      int g = StaticCount(pk, size);
      if (Has(tgt, HASZEROC) && !Has(pk, HASNULLE)) g++;
      if (parm.trace & 0x10) printf("\nHParm:  zero-meaning first %d cols from %d rows", g, n);
      ZeroMeanColumns(rows, g, n, step);
    }
    pk = static_cast<ParmKind>(pk | HASZEROM);
  }
  ApplyNormalizations(pbuf, rows, n, pk, size);
  // HASNULLE and HASVQ are only marked here. The energy column stays in the row and is left out
  // when an observation is extracted, which is also where quantising happens.
  pk = static_cast<ParmKind>(pk | (tgt & (HASNULLE | HASVQ)));
  cf->curPK = pk;
  cf->nUsed = size;
  if (parm.trace & 0x10) printf("\nHParm:  quals added to give %s\n", KindText(pk).c_str());
}

void SelfCalibrate(ParmBuf pbuf);

// Takes whatever frames are available, moves the state on, finishes the rows that have enough
// context and then decides which of them may be read. `wanted` appears in the trace output and
// does not limit the work.
void FillBufFromChannel(ParmBuf pbuf, int wanted) {
  IOConfig* cf = pbuf->cf;
  if ((parm.trace & 2) && wanted > 0)
    printf("HParm: Filling Parm Buf: max=%d, in=%d, out=%d, qst=%d, min=%d\n", pbuf->maxRows, pbuf->rowsCoded,
           pbuf->nextRow, pbuf->qualRows, wanted);
  int avail = 0;
  if (!pbuf->inputEnded) {
    // A parameter file of unknown length counts as having a huge number of rows, and the loop
    // below stops when a read fails.
    if (pbuf->srcKind == ck_wave)
      avail = NumWaveFrames(pbuf->wv);
    else if (pbuf->srcKind == ck_parm)
      avail = pbuf->srcRows >= 0 ? pbuf->srcRows - pbuf->rowsCoded : (1 << 30);
    else
      avail = FramesInAudio(pbuf->a);
    if (avail <= 0 && (pbuf->srcKind != ck_audio || AudioInputEnded(pbuf->a))) pbuf->inputEnded = TRUE;
  }
  if ((parm.trace & 2) && avail > 0 && pbuf->srcRows >= 0)
    printf("HParm:  coding %d frames into %s parm kind\n", avail, KindText(cf->tgtPK).c_str());
  for (int coded = 0; coded < avail && !pbuf->inputEnded; coded++) {
    if (pbuf->nRows >= pbuf->maxRows) GrowStore(pbuf);
    // Computed for each frame after a possible GrowStore, which moves the store.
    float* row = pbuf->dShort ? nullptr : pbuf->data + static_cast<size_t>(pbuf->nRows) * cf->nCols;
    if (!GetFrameFromChannel(pbuf, cf->srcPK, row)) break;
    pbuf->nRows++;
    pbuf->rowsCoded++;
  }
  UpdateStateOnly(pbuf);
  int first = pbuf->qualRows;
  // Rows at the end wait until qwin later rows are held, because their differences need them. With
  // 20 rows and a qwin of 4, rows up to 15 are finished; once the input has ended, rows up to 19
  // are.
  int last = (pbuf->inputEnded || pbuf->state >= PB_STOPPED) ? pbuf->nRows - 1 : pbuf->nRows - 1 - pbuf->qwin;
  int n = last - first + 1;
  if (n > 0) {
    if (!pbuf->dShort) {
      if (!Has(cf->srcPK, HASENERGY) && Has(cf->tgtPK, HASENERGY) && cf->eNormalise && pbuf->srcKind != ck_parm) {
        // Normalising energy needs the maximum of the whole recording, so it works only when all
        // rows arrive in a single pass.
        if (pbuf->inputEnded && first == 0) {
          ComponentSpans sp = LocateComponents(cf->unqPK, cf->nCvrt);
          if (sp.e >= 0) NormaliseLogEnergy(pbuf->data + sp.e, n, cf->nCols, cf->silFloor, cf->eScale);
        } else {
          RaiseError(6320, "FillBufFromChannel: Cannot normalise energy");
        }
      }
      if (parm.highDiff && (Has(cf->unqPK, HASDELTA) || Has(cf->unqPK, HASACCS) || Has(cf->unqPK, HASTHIRD)))
        RaiseError(6371, "AddQualifiers: HIGHDIFF=T not supported with source features that contain derivatives already");
      AddQualifiers(pbuf, first, n, first, pbuf->nRows - 1 - last);
    }
    pbuf->lastQual = last;
    pbuf->qualRows = last + 1;
  }
  // Levels are kept only when the speech detector is in use. Calibration must come before
  // RunSilDet, which overwrites the levels with their distance from the threshold.
  if (pbuf->levels != nullptr) {
    SelfCalibrate(pbuf);
    // Still waiting for enough rows to calibrate from: decide nothing yet.
    bool waiting = !pbuf->chan->spDetParmsSet && cf->selfCalSilDet != 0 && !pbuf->inputEnded;
    if (!waiting) RunSilDet(pbuf, pbuf->inputEnded);
  } else {
    // Without a detector a row can be read once its qualifiers are done, and the end row is known
    // when the input has ended.
    pbuf->lastReadable = pbuf->firstRow + pbuf->lastQual;
    if (pbuf->inputEnded) pbuf->endRow = pbuf->lastReadable + 1;
  }
  if (pbuf->state >= PB_STOPPED || pbuf->inputEnded) cf->curVol = 0.0f;
  if (parm.trace & 2)
    printf("HParm: Parm Buf Filled: in=%d, out=%d, qen=%d, nused=%d\n", pbuf->rowsCoded, pbuf->nextRow,
           pbuf->lastQual, cf->nUsed);
}

void UpdateBuffer(ParmBuf pbuf) {
  if (pbuf->state == PB_INIT) return;
  // A stopped buffer is filled further only while rows before its end still lack qualifiers.
  // Nothing is done once the input has ended and the rows held are finished.
  if (pbuf->state < PB_STOPPED || pbuf->qualRows + pbuf->firstRow < std::min(pbuf->endRow, pbuf->nRows + pbuf->firstRow))
    if (!(pbuf->inputEnded && pbuf->qualRows >= pbuf->nRows)) FillBufFromChannel(pbuf, 0);
  UpdateStateOnly(pbuf);
}

void ReadObs(ParmBuf pbuf, int i, Observation* o) {
  IOConfig* cf = pbuf->cf;
  // i counts from the start of the input, not from startRow. It has to lie at or after startRow,
  // be released for reading and have its qualifiers.
  int last = std::min(pbuf->lastReadable, pbuf->firstRow + pbuf->qualRows - 1);
  if (i < pbuf->startRow || i > last) {
    RaiseError(6375, "ReadObs: Index (%d) out of range (%d..%d)", i, pbuf->startRow, pbuf->lastReadable);
    return;
  }
  // HASNULLE is ignored because it changes what is copied, not what the row holds.
  if ((o->kind & ~HASNULLE) != (cf->tgtPK & ~HASNULLE)) {
    RaiseError(6373, "ReadObs: Obs kind=%s but buffer kind=%s", KindText(o->kind).c_str(), KindText(cf->curPK).c_str());
    return;
  }
  int r = i - pbuf->firstRow;
  if (r < 0) {
    RaiseError(6395, "ReadObs: Frame discarded from buffer");
    return;
  }
  if (pbuf->dShort)
    ExtractObservation(cf, nullptr, pbuf->sdata + static_cast<size_t>(r) * cf->nCols, o);
  else
    ExtractObservation(cf, pbuf->data + static_cast<size_t>(r) * cf->nCols, nullptr, o);
}

void LoadCMeanVector(ParmBuf pbuf, const char* fn);
void LoadVarScaleVector(ParmBuf pbuf, const char* fn);
void LoadSideXForm(ParmBuf pbuf, const char* fn);

// False means failure, or, with *reopenAsWave set, that the header describes a waveform which the
// caller should open that way. On success the file stands at its first row, with the column counts
// and settings filled in.
bool OpenParmChannel(ParmBuf pbuf, const char* fname, bool* reopenAsWave) {
  IOConfig* cf = pbuf->cf;
  char buf[MAXFNAMELEN];
  long st = -1, en = -1;
  const char* fn = fname;
  // The name may carry a row range, returned in st and en; a start of -1 means the whole file.
  if (GetFileNameExt(fname, buf, &st, &en)) fn = buf;
  cf->file = FOpen(fn, ParmFilter, &cf->isPipe);
  if (cf->file == nullptr) {
    ReportRecoverableError(6310, "OpenParmChannel: cannot open Parm File %s", fn);
    return false;
  }
  // Clears the file pointer after closing, because OpenBuffer closes whatever file is still set
  // when opening fails.
  auto fail = [&]() {
    FClose(cf->file, cf->isPipe);
    cf->file = nullptr;
    return false;
  };
  if (st >= 0 && cf->isPipe) {
    ReportRecoverableError(6313, "OpenParmChannel: cannot segment piped input");
    return fail();
  }
  long nSamp = 0, sampP = 0, hdrS = 12;
  short sampS = 0, kind = 0;
  if (cf->srcFF == NATIVE) {
    if (!ReadNativeHeader(cf->file, &nSamp, &sampP, &sampS, &kind, &cf->bSwap)) {
      ReportRecoverableError(6313, "OpenParmChannel: cannot read NATIVE Header in File %s", fn);
      return fail();
    }
  } else if (cf->srcFF == ESIG) {
    if (!ReadEsignalHeader(cf->file, &nSamp, &sampP, &sampS, &kind, &cf->bSwap, &hdrS, cf->isPipe)) {
      ReportRecoverableError(6313, "OpenParmChannel: cannot read ESIG Header in File %s", fn);
      return fail();
    }
  } else {
    ReportRecoverableError(6270, "OpenParmChannel: Cannot read parameterised %s data", Format2Str(cf->srcFF));
    return fail();
  }
  if (Base(kind) == WAVEFORM) {
    if (Base(cf->srcPK) != WAVEFORM && Base(cf->srcPK) != ANON) {
      ReportRecoverableError(6320, "OpenParmChannel: src file kind[WAVEFORM] != IOConfig[%s]", KindText(cf->srcPK).c_str());
      return fail();
    }
    FClose(cf->file, cf->isPipe);
    cf->file = nullptr;
    *reopenAsWave = true;
    return false;
  }
  bool compressed = Has(kind, HASCOMPX);
  if (st >= 0) {
    // In a compressed file the row count includes four extra rows: the scale and offset vectors
    // hold floats, and each takes the space of two rows of shorts. They are taken off here to get
    // the real rows and added again to the segment's count.
    long rows = compressed ? nSamp - 4 : nSamp;
    if (en < 0) en = rows - 1;
    if (en >= rows) {
      ReportRecoverableError(6313, "OpenParmChannel: EXF segment bigger than file");
      return fail();
    }
    // A segment that ends before it starts holds no rows.
    nSamp = std::max(en - st + 1, 0L) + (compressed ? 4 : 0);
  }
  // An unset source kind takes the kind from the file. Otherwise both must be equal, qualifiers
  // included.
  if (cf->srcPK == ANON) {
    cf->srcPK = kind;
  } else if (cf->srcPK != kind) {
    ReportRecoverableError(6320, "FillTabFromParm: src file kind[%s] != IOConfig[%s]", KindText(kind).c_str(),
                           KindText(cf->srcPK).c_str());
    return fail();
  }
  // An unset target takes over the file's kind without the storage flags. A target that has just
  // qualifiers, such as ANON_D, keeps them and takes the base from the file.
  if (cf->tgtPK == ANON)
    cf->tgtPK = static_cast<ParmKind>(kind & ~(HASCOMPX | HASCRCC));
  else if (Base(cf->tgtPK) == ANON)
    cf->tgtPK = static_cast<ParmKind>((cf->tgtPK & ~BASEMASK) | Base(kind));
  if (Base(cf->tgtPK) == IREFC) cf->tgtPK = static_cast<ParmKind>((cf->tgtPK & ~BASEMASK) | LPREFC);
  ParmKind fileKind = static_cast<ParmKind>(kind & ~(HASCOMPX | HASCRCC));
  if (Base(fileKind) == IREFC) fileKind = static_cast<ParmKind>((fileKind & ~BASEMASK) | LPREFC);
  if (!ValidParmConversion(fileKind, cf->tgtPK)) {
    ReportRecoverableError(6322, "FillTabFromParm: cannot convert %s to %s", KindText(kind).c_str(),
                           KindText(cf->tgtPK).c_str());
    return fail();
  }
  if (parm.trace & 2)
    printf("HParm: Loading data from %s: src=%s/tgt=%s\n", fn, KindText(kind).c_str(), KindText(cf->tgtPK).c_str());
  // The rows are already at frame spacing, so the period in the header serves as both source and
  // target rate.
  cf->srcSampRate = cf->tgtSampRate = static_cast<double>(sampP);
  cf->curPK = kind;
  cf->fileKind = kind;
  cf->crc = 0;
  // dShort means that rows stay shorts in memory, packed that they are shorts in the file.
  // Compressed and IREFC files are packed but become floats when read.
  pbuf->dShort = Base(kind) == DISCRETE ? TRUE : FALSE;
  pbuf->packed = (pbuf->dShort || compressed || Base(kind) == IREFC) ? TRUE : FALSE;
  if (pbuf->dShort) {
    cf->srcUsed = sampS / 2;
    cf->nUsed = cf->tgtUsed = cf->nCols = cf->srcUsed;
  } else if (pbuf->packed) {
    cf->srcUsed = sampS / 2;
    cf->A = CreateVector(pbuf->mem, cf->srcUsed);
    cf->B = CreateVector(pbuf->mem, cf->srcUsed);
    if (compressed) {
      if (!ReadRaw(cf, cf->A + 1, cf->srcUsed, 4)) {
        ReportRecoverableError(6313, "OpenParmChannel: Can't read NATIVE COMPX vector A");
        return fail();
      }
      if (!ReadRaw(cf, cf->B + 1, cf->srcUsed, 4)) {
        ReportRecoverableError(6313, "OpenParmChannel: Can't read NATIVE COMPX vector B");
        return fail();
      }
      nSamp -= 4;
    } else {
      // With A = 32767 and B = 0 the general unpacking formula turns the integers into fractions:
      // 32767 becomes 1.0.
      for (int i = 1; i <= cf->srcUsed; i++) {
        cf->A[i] = 32767.0f;
        cf->B[i] = 0.0f;
      }
    }
  } else {
    cf->srcUsed = sampS / 4;
  }
  if (!pbuf->dShort) {
    int fileStat = StaticCount(fileKind, cf->srcUsed);
    int tb = Base(cf->tgtPK);
    // When cepstra are made from another base, their number comes from the settings rather than
    // from the file. 24 stored channels turned into MFCC_D with 12 cepstra give 24 columns.
    bool toCep = Base(fileKind) != tb && (tb == LPCEPSTRA || tb == MFCC);
    int statics = toCep ? cf->numCepCoef : fileStat;
    if (XFormOutSize(cf) > 0)
      cf->tgtUsed = XFormOutSize(cf) * (cf->preQual ? 1 + DiffOrders(cf->tgtPK) : 1);
    else
      cf->tgtUsed = TotalVectorSize(statics, cf->tgtPK);
    cf->nCols = std::max(cf->tgtUsed, TotalVectorSize(statics, cf->tgtPK));
    cf->nUsed = cf->srcUsed;
  }
  // A stored file has no samples to measure, so the speech detector is turned off whatever the
  // settings say.
  pbuf->levels = nullptr;
  cf->useSilDet = FALSE;
  cf->srcSampSize = sampS;
  // Moves relative to the current position, which is already past the header and the scale and
  // offset vectors, so st counts rows of data.
  if (st > 0 && std::fseek(cf->file, st * static_cast<long>(sampS), SEEK_CUR) != 0)
    RaiseError(6313, "OpenParmChannel: error processinf EXF segment");
  // A count this large is taken as an unknown length; the store then starts at 2048 rows and grows
  // as needed.
  if (nSamp >= (1L << 29)) {
    pbuf->srcRows = -1;
    pbuf->maxRows = 2048;
  } else {
    pbuf->srcRows = static_cast<int>(nSamp);
    pbuf->maxRows = static_cast<int>(nSamp);
  }
  // -1 means no checksum to compare, -2 that it is read after the last row when the buffer is
  // closed, -3 that the length is unknown. The checksum covers the whole file, so a segment cannot
  // be compared with it.
  if (!Has(kind, HASCRCC) || st >= 0)
    pbuf->crcState = -1;
  else
    pbuf->crcState = pbuf->srcRows < 0 ? -3 : -2;
  return true;
}

bool OpenAsChannel(ParmBuf pbuf, int maxObs, const char* fname, DataFileFormat ff, int silMeas) {
  IOConfig* cf = pbuf->cf;
  if (fname == nullptr || ff == HAUDIO || (ff == UNDEFF && cf->srcFF == HAUDIO))
    pbuf->srcKind = ck_audio;
  else if ((cf->srcFF == NATIVE || cf->srcFF == ESIG) && Base(cf->srcPK) != WAVEFORM)
    pbuf->srcKind = ck_parm;
  else
    pbuf->srcKind = ck_wave;
  if (ff != UNDEFF) cf->srcFF = ff;
  pbuf->firstRow = 0;
  pbuf->nRows = 0;
  pbuf->crcState = -1;
  pbuf->qualRows = 0;
  pbuf->rowsCoded = 0;
  pbuf->nextRow = 0;
  pbuf->lastQual = -1;
  pbuf->srcRows = -1;
  // Rows of context on each side. The windows add up because each order is built on the one
  // before: with 2 for deltas and 2 for accelerations, an acceleration reaches 4 rows either way.
  pbuf->qwin = cf->delWin + (Has(cf->tgtPK, HASACCS) ? cf->accWin : 0) + (Has(cf->tgtPK, HASTHIRD) ? cf->thirdWin : 0);
  if (pbuf->srcKind == ck_parm) {
    bool reopen = false;
    if (!OpenParmChannel(pbuf, fname, &reopen)) {
      if (!reopen) return false;
      pbuf->srcKind = ck_wave;
    }
  }
  // Also reached by a parameter file that turned out to hold a waveform. The target must then be a
  // real feature kind, since samples are coded and not passed on.
  if (pbuf->srcKind != ck_parm) {
    if (Base(cf->srcPK) != WAVEFORM && cf->srcPK != ANON) {
      ReportRecoverableError(6320, "OpenAsChannel: IOConfig src not set for waveform input");
      return false;
    }
    cf->srcPK = WAVEFORM;
    if (Base(cf->tgtPK) == WAVEFORM || Base(cf->tgtPK) == ANON) {
      ReportRecoverableError(6320, "OpenAsChannel: IOConfig tgt not a parameter kind");
      return false;
    }
  }
  if (pbuf->srcKind == ck_audio) {
    // Live input exists only when the caller has set a source of samples.
    pbuf->a = OpenAudioDevice(pbuf->mem, &cf->srcSampRate, cf->winDur, cf->tgtSampRate);
    if (pbuf->a == nullptr) {
      ReportRecoverableError(6306, "OpenAsChannel: Audio input not supported");
      return false;
    }
    if (!CodeParmsInRange(cf)) {
      ReportRecoverableError(6371, "OpenAsChannel: coding settings out of range");
      return false;
    }
    // The frame size comes from the opened source, so the coding vectors can only be set up after
    // it. A target period of 100000 and a source period of 625 give 160 samples from one frame to
    // the next.
    cf->frSize = SampsInAudioFrame(pbuf->a);
    cf->frRate = static_cast<int>(cf->tgtSampRate / cf->srcSampRate);
    SetUpForCoding(pbuf->mem, cf, cf->frSize);
    pbuf->srcRows = -1;
    pbuf->maxRows = 256;
    if (cf->useSilDet) SetExtSpDetParms(pbuf, silMeas);
  }
  if (pbuf->srcKind == ck_wave) {
    pbuf->wv = OpenWaveInput(pbuf->mem, fname, cf->srcFF, cf->winDur, cf->tgtSampRate, &cf->srcSampRate);
    if (pbuf->wv == nullptr) {
      ReportRecoverableError(6313, "OpenAsChannel: OpenWaveInput failed");
      return false;
    }
    // Settings out of range would size buffers from them: refused.
    if (!CodeParmsInRange(cf)) {
      ReportRecoverableError(6371, "OpenAsChannel: coding settings out of range");
      return false;
    }
    cf->frSize = WaveFrameSize(pbuf->wv);
    cf->frRate = static_cast<int>(cf->tgtSampRate / cf->srcSampRate);
    SetUpForCoding(pbuf->mem, cf, cf->frSize);
    pbuf->srcRows = pbuf->maxRows = NumWaveFrames(pbuf->wv);
    GetWaveData(pbuf->wv, &cf->nSamples);
    if (cf->useSilDet) SetExtSpDetParms(pbuf, silMeas);
  }
  // The rows needed before one in the middle has full context on both sides. With the detector on,
  // the longer of its start and stop delays is added.
  pbuf->minRows = 2 * pbuf->qwin + 1;
  if (cf->useSilDet)
    pbuf->minRows += std::max(cf->spcSeqCount + cf->silMargin, cf->silSeqCount - cf->silMargin);
  // Keeps room for a full window on either side even in short recordings. With a qwin of 4 and 10
  // rows, 9 + 8 = 17 is not below 10, so the store gets 18 rows.
  if (pbuf->minRows + 2 * pbuf->qwin >= pbuf->maxRows) pbuf->maxRows = pbuf->minRows + 2 * pbuf->qwin + 1;
  size_t cells = static_cast<size_t>(pbuf->maxRows) * std::max(cf->nCols, 1);
  if (pbuf->dShort)
    pbuf->sdata = static_cast<short*>(New(pbuf->mem, cells * sizeof(short)));
  else
    pbuf->data = static_cast<float*>(New(pbuf->mem, cells * sizeof(float)));
  if (cf->useSilDet)
    pbuf->levels = static_cast<float*>(New(pbuf->mem, static_cast<size_t>(pbuf->maxRows) * sizeof(float)));
  pbuf->lastReadable = -1;
  if (!cf->useSilDet) {
    pbuf->startRow = 0;
    pbuf->endRow = kBigRow;
  } else {
    // Start and end both lie beyond reach, so no row can be read until RunSilDet has found speech.
    pbuf->startRow = pbuf->endRow = pbuf->lastSpeech = kBigRow;
    pbuf->detRow = pbuf->spCount = pbuf->silCount = 0;
  }
  // Removing the mean or normalising energy needs the whole recording, which a source of unknown
  // length cannot promise. An audio device is closed here; a file is closed by OpenBuffer.
  if (pbuf->srcRows < 0) {
    if (Has(cf->tgtPK, HASZEROM)) {
      ReportRecoverableError(6320, "OpenAsChannel: cannot zero mean within buffer");
      if (pbuf->a != nullptr) CloseAudioInput(pbuf->a);
      return false;
    }
    if (Has(cf->tgtPK, HASENERGY) && cf->eNormalise) {
      ReportRecoverableError(6320, "OpenAsChannel: cannot normalise energy via buffer");
      if (pbuf->a != nullptr) CloseAudioInput(pbuf->a);
      return false;
    }
  }
  if (parm.trace & 2) {
    printf("HParm: Channel Opened: curPK=%s; nCols=%d; nUsed=%d; tgtUsed=%d;\n", KindText(cf->curPK).c_str(), cf->nCols,
           cf->nUsed, cf->tgtUsed);
    printf("HParm:                 mRows=%d; initRows=%d; qwin=%d; lastRow=%d\n", pbuf->maxRows, pbuf->maxRows,
           pbuf->qwin, pbuf->srcRows);
    fflush(stdout);
  }
  ChangeState(pbuf, PB_INIT);
  // A maxObs of 0 reads the whole input now, so that the buffer can be used as a table. Files
  // opened otherwise are started and filled once, while live audio waits for the caller to call
  // StartBuffer.
  if (maxObs == 0) {
    StartBuffer(pbuf);
    while (pbuf->state < PB_STOPPED) {
      FillBufFromChannel(pbuf, 0);
      if (pbuf->inputEnded && pbuf->state < PB_STOPPED && pbuf->state != PB_WAITING) break;
      if (pbuf->inputEnded && pbuf->state == PB_WAITING) break;
    }
  } else if (pbuf->srcRows != 0 && pbuf->srcKind != ck_audio) {
    StartBuffer(pbuf);
    FillBufFromChannel(pbuf, pbuf->srcRows > 0 ? pbuf->srcRows : 0);
  }
  return true;
}

}  // namespace

// Returns null on failure with everything taken from x given back. A null fn means live audio. A
// spDet of -1 keeps the configured use of the detector, and other values switch it on or off for
// this buffer.
ParmBuf OpenBuffer(MemoryHeap* x, const char* fn, int maxObs, DataFileFormat ff, int spDet, int silMeas) {
  // Vectors, tables and grown stores are taken from x after pbuf, and one Dispose of pbuf is meant
  // to release them together. This depends on the order of a stack heap.
  if (x->kind != MSTAK) {
    ReportRecoverableError(6316, "OpenBuffer: memory must be an MSTAK");
    return nullptr;
  }
  if (defChan == nullptr) {
    ReportRecoverableError(6316, "OpenBuffer: OpenAsChannel failed");
    return nullptr;
  }
  ParmBuf pbuf = static_cast<ParmBuf>(New(x, sizeof(ParmBufRec)));
  new (pbuf) ParmBufRec();
  pbuf->mem = x;
  pbuf->chan = defChan;
  pbuf->cf = static_cast<IOConfig*>(New(x, sizeof(IOConfig)));
  // The buffer gets its own copy of the settings, so kinds and sizes learnt from a file do not
  // leak into the default channel. The silence levels are reached through chan and do carry over
  // to later buffers.
  new (pbuf->cf) IOConfig(defChan->cf);
  if (spDet != -1) pbuf->cf->useSilDet = spDet ? TRUE : FALSE;
  // The same seed for each buffer makes the dither, and so the features, repeatable.
  if (pbuf->cf->addDither > 0.0f) SeedRandom(12345);
  // Has to happen before OpenAsChannel, which may already finish rows and needs these vectors and
  // the side transform for that. They are chosen by file name, so live input gets none.
  if (fn != nullptr) {
    LoadCMeanVector(pbuf, fn);
    LoadVarScaleVector(pbuf, fn);
    LoadSideXForm(pbuf, fn);
  }
  if (!OpenAsChannel(pbuf, maxObs, fn, ff, silMeas)) {
    if (pbuf->cf->file != nullptr) FClose(pbuf->cf->file, pbuf->cf->isPipe);
    Dispose(x, pbuf);
    ReportRecoverableError(6316, "OpenBuffer: OpenAsChannel failed");
    return nullptr;
  }
  return pbuf;
}

// OpenAsChannel already starts files, so a second call for one is ignored. For live audio the call
// comes from the caller or from a table-mode open, and a repeated start is an error.
void StartBuffer(ParmBuf pbuf) {
  if (pbuf->srcKind == ck_audio && pbuf->state != PB_INIT) {
    RaiseError(6324, "StartBuffer: Attempt to start uninitialised buffer");
    return;
  }
  if (pbuf->state != PB_INIT) return;
  if (pbuf->srcKind == ck_audio) StartAudioInput(pbuf->a, pbuf->cf->audSignal);
  ChangeState(pbuf, pbuf->cf->useSilDet ? PB_WAITING : PB_FILLING);
}

PBStateKind BufferState(ParmBuf pbuf) {
  // Asking for the state moves the buffer on: frames that have arrived are read and finished
  // first.
  UpdateBuffer(pbuf);
  return pbuf->state;
}

// FALSE can mean that the buffer is used up or that a live source has nothing ready; BufferState
// tells the two apart. A buffer that was not started also gives FALSE.
Boolean NextBufferObservation(ParmBuf pbuf, Observation* o) {
  UpdateBuffer(pbuf);
  if (pbuf->state == PB_INIT) return FALSE;
  while (pbuf->state < PB_STOPPED) {
    // While the detector waits for speech, startRow lies beyond reach and this test fails, so the
    // loop goes on filling.
    if (pbuf->nextRow <= pbuf->lastReadable && pbuf->nextRow >= pbuf->startRow) {
      ReadObs(pbuf, pbuf->nextRow++, o);
      return TRUE;
    }
    if (pbuf->inputEnded) {
      UpdateStateOnly(pbuf);
      if (pbuf->state < PB_STOPPED) return FALSE;
      break;
    }
    int before = pbuf->rowsCoded;
    FillBufFromChannel(pbuf, pbuf->nextRow - pbuf->lastReadable);
    // A live source with nothing ready yet: no observation for now.
    if (pbuf->rowsCoded == before && !pbuf->inputEnded && pbuf->nextRow > pbuf->lastReadable) return FALSE;
  }
  // After the stop, the rows not read yet are still handed out up to the last readable one.
  if (pbuf->nextRow > pbuf->lastReadable) return FALSE;
  ReadObs(pbuf, pbuf->nextRow++, o);
  return TRUE;
}

void ReadAsTable(ParmBuf pbuf, int index, Observation* o) {
  if (pbuf->state != PB_STOPPED && pbuf->state != PB_CLEARED)
    RaiseError(6375, "ReadAsTable: Must let buffer stop before reading");
  // index counts from the start of the detected speech: with startRow 30, index 0 reads row 30.
  // Without the detector startRow is 0.
  ReadObs(pbuf, pbuf->startRow + index, o);
  UpdateBuffer(pbuf);
}

// With a null pbuf the settings of the default channel are reported. For a buffer, tabLen is -1
// until the buffer has stopped, as the end row is not settled before that.
void FetchBufferInfo(ParmBuf pbuf, ParmBufferInfo* info) {
  IOConfig* cf;
  ParmBufferInfo in;
  if (pbuf != nullptr) {
    UpdateBuffer(pbuf);
    cf = pbuf->cf;
    in.tabLen = pbuf->state >= PB_STOPPED ? pbuf->endRow - pbuf->startRow : -1;
    in.spDetSt = pbuf->startRow;
    in.spDetEn = pbuf->endRow;
    if (pbuf->srcKind == ck_wave) in.w = pbuf->wv;
    if (pbuf->srcKind == ck_audio) in.a = pbuf->a;
  } else {
    if (defChan == nullptr) {
      *info = in;
      return;
    }
    cf = &defChan->cf;
  }
  ParmChannel* ch = defChan;
  in.srcPK = cf->srcPK;
  in.srcFF = cf->srcFF;
  in.srcSampRate = cf->srcSampRate;
  in.frSize = cf->frSize;
  in.frRate = cf->frRate;
  in.srcVecSize = cf->srcUsed;
  in.nSamples = cf->nSamples;
  in.tgtPK = cf->tgtPK;
  in.tgtFF = cf->tgtFF;
  in.tgtSampRate = cf->tgtSampRate;
  // The static energy dropped by HASNULLE is still a column of the row but not part of an
  // observation, so 39 columns are reported as 38.
  in.tgtVecSize = cf->tgtUsed - ((Has(cf->tgtPK, HASNULLE) && (Has(cf->tgtPK, HASENERGY) || Has(cf->tgtPK, HASZEROC))) ? 1 : 0);
  in.useSilDet = cf->useSilDet;
  in.audSignal = cf->audSignal;
  in.vqTabFN = cf->vqTabFN;
  in.saveCompressed = cf->saveCompressed;
  in.saveWithCRC = cf->saveWithCRC;
  // Also reported as set when self-calibration is configured, even though the levels are measured
  // only once enough rows are in.
  in.spDetParmsSet = (ch != nullptr && ch->spDetParmsSet) || cf->selfCalSilDet != 0 ? TRUE : FALSE;
  if (ch != nullptr) {
    in.spDetSil = ch->spDetSil;
    in.chPeak = ch->chPeak;
    in.spDetSp = ch->spDetSp;
    in.spDetThresh = ch->spDetThresh;
  }
  in.curVol = cf->curVol;
  in.matTranFN = cf->MatTranFN;
  in.xform = cf->xform;
  *info = in;
}

void CloseBuffer(ParmBuf pbuf) {
  IOConfig* cf = pbuf->cf;
  if (pbuf->srcKind == ck_audio && pbuf->a != nullptr) {
    StopAudioInput(pbuf->a);
    CloseAudioInput(pbuf->a);
  } else if (pbuf->srcKind == ck_wave && pbuf->wv != nullptr) {
    CloseWaveInput(pbuf->wv);
  } else if (pbuf->srcKind == ck_parm && cf->file != nullptr) {
    int stored = -1;
    // The stored word follows directly after the last row. If it cannot be read, w keeps 0xFFFF,
    // which no running checksum can equal because those stay below 36897, so a missing word is
    // reported as an error.
    if (pbuf->crcState == -2) {
      unsigned char b[2];
      uint16_t w = 0xFFFF;
      if (std::fread(b, 1, 2, cf->file) == 2) {
        std::memcpy(&w, b, 2);
        if (cf->bSwap) Swap16(&w);
      }
      stored = w;
    } else if (pbuf->crcState >= 0) {
      stored = static_cast<uint16_t>(pbuf->crcState);
    }
    if (stored >= 0 && stored != cf->crc) RaiseError(6350, "CloseBuffer: Crc error");
    FClose(cf->file, cf->isPipe);
    cf->file = nullptr;
  }
  Dispose(pbuf->mem, pbuf);
}

// ===================================================================
// Speech detector
// ===================================================================

SpDetResult CalibrateLevels(ParmBuf pbuf, const float* levelsIn, int n, float mean, float peak) {
  IOConfig* cf = pbuf->cf;
  std::vector<float> lv(levelsIn, levelsIn + (n > 0 ? n : 0));
  // Sorting turns the levels into a distribution, so silence can be read near its low end and
  // speech near its high end.
  std::sort(lv.begin(), lv.end());
  // Block 0 averages the levels below silDiscard. Blocks 1 to 10 each average about a tenth of the
  // remaining levels, from quiet to loud.
  double block[11] = {0};
  int i = 0;
  double discSum = 0.0;
  while (i < n && lv[i] < cf->silDiscard) discSum += lv[i++];
  block[0] = i > 0 ? discSum / i : cf->silDiscard;
  double b, d, sp;
  if (n == 0) {
    b = d = cf->silDiscard;
    sp = 0.0;
  } else if (n - i < 10) {
    b = d = discSum / n;
    sp = lv[n - 1];
  } else {
    int m = n - i;
    double p = i;
    int s = i + 1;
    for (int j = 1; j <= 10; j++) {
      // Adding a fraction and rounding spreads the remainder over the blocks. With 25 levels the
      // step is 2.5, so block 1 takes levels 1 to 3 and block 2 levels 4 and 5.
      p += m / 10.0;
      int end = static_cast<int>(p + 0.5);
      if (s > end) {
        block[j] = 0.0;
      } else {
        double sum = 0.0;
        for (int k = s; k <= end; k++) sum += lv[k - 1];
        block[j] = sum / (end - s + 1);
      }
      s = std::max(s, end) + 1;
    }
    // The lowest block and the mean of the next two are both candidates for silence. Speech is
    // taken from blocks 8 and 9, leaving out the loudest tenth.
    b = block[1];
    d = (block[2] + block[3]) / 2.0;
    sp = (block[8] + block[9]) / 2.0;
  }
  SpDetResult r;
  // When the second and third blocks lie well above the lowest, they are taken to contain speech
  // and the lowest is used alone. With spThresh 9, b = 30 and d = 45 give 30, while b = 30 and d =
  // 35 give 35.
  r.sil = static_cast<float>((d - b > cf->spThresh) ? b : d);
  r.min = n > 0 ? lv[0] : 0.0f;
  r.max = n > 0 ? lv[n - 1] : 0.0f;
  r.snr = static_cast<float>(sp - r.sil);
  r.sp = static_cast<float>(sp);
  // Too small a spread between levels means that no speech level could be told from silence. This
  // is marked by sp = -1, and the ratio is set to three times the threshold.
  if (r.max - r.min <= cf->spThresh || r.snr <= cf->spThresh) {
    r.sp = -1.0f;
    r.snr = 3.0f * cf->spThresh;
  }
  r.thresh = r.sil + cf->spThresh;
  r.peak = peak;
  r.mean = mean;
  if (parm.trace & 0x40) {
    printf("Frame levels");
    for (int k = 0; k < n; k++) {
      printf(" %5.2f", lv[k]);
      if (k % 10 == 9) printf("\n");
    }
    printf("\n");
    for (int j = 0; j <= 10; j++) printf(" Block %d == %.2f\n", j, block[j]);
  }
  if (parm.trace & 1) {
    printf("Levels: Offset %.1f, Range %.1f%%, Min %.1fdB, Max %.1fdB\n", r.mean, r.peak, r.min, r.max);
    printf("        Silence %.1fdB, Thresh %.1fdB, Speech %.1fdB (SNR %.1f)\n", r.sil, r.thresh, r.sp, r.snr);
    fflush(stdout);
  }
  return r;
}

namespace {

void StoreEstimate(ParmChannel* ch, const SpDetResult& r) {
  // The estimate goes into the channel, not the buffer. Setting spDetParmsSet keeps later buffers
  // from calibrating themselves again.
  ch->spDetMin = r.min;
  ch->spDetSil = r.sil;
  ch->spDetThresh = r.thresh;
  ch->spDetSp = r.sp;
  ch->spDetMax = r.max;
  ch->chPeak = r.peak;
  ch->chMean = r.mean;
  ch->spDetSNR = r.snr;
  ch->spDetParmsSet = TRUE;
}

// Uses the configured silence level in place of a measurement. Only silence and threshold are set;
// the other levels keep their earlier values.
void SetFixedSilence(ParmChannel* ch, IOConfig* cf) {
  ch->spDetSil = cf->silEnergy;
  ch->spDetThresh = cf->silEnergy + cf->spThresh;
  ch->spDetParmsSet = TRUE;
}

// A positive setting waits for that many rows and then uses the rows held; a negative one waits
// equally long but uses just that many from the start. With 60 rows held, 40 measures 60 and -40
// measures 40. An input that ends sooner is measured as far as it goes.
void SelfCalibrate(ParmBuf pbuf) {
  IOConfig* cf = pbuf->cf;
  ParmChannel* ch = pbuf->chan;
  int s = cf->selfCalSilDet;
  if (ch->spDetParmsSet || s == 0 || !cf->useSilDet) return;
  int held = pbuf->nRows;
  if (!pbuf->inputEnded && held < std::abs(s)) return;
  if (cf->silEnergy > 0.0f) {
    SetFixedSilence(ch, cf);
    return;
  }
  int n = (s < 0 && -s < held) ? -s : held;
  StoreEstimate(ch, CalibrateLevels(pbuf, pbuf->levels, n, 0.0f, 1.0f));
}

}  // namespace

void SetExtSpDetParms(ParmBuf pbuf, int silMeas) {
  IOConfig* cf = pbuf->cf;
  ParmChannel* ch = pbuf->chan;
  // Self-calibration measures from the rows as they come in, so nothing is measured ahead of time.
  if (cf->selfCalSilDet != 0) return;
  // TRUE asks for a measurement, FALSE forbids it, and another value leaves the choice to the
  // measureSil setting. Without a measurement, levels already known to the channel are kept, and
  // next in line is the configured silence level.
  bool measure = silMeas == TRUE || (cf->measureSil && silMeas != FALSE);
  if (!measure) {
    if (ch->spDetParmsSet) return;
    if (cf->silEnergy > 0.0f) {
      SetFixedSilence(ch, cf);
      return;
    }
  }
  // Live input has no recording to look through beforehand, so the levels stay as they are.
  if (pbuf->wv == nullptr) return;
  int64_t nSamp;
  short* data = GetWaveData(pbuf->wv, &nSamp);
  int frSize = cf->frSize, frRate = cf->frRate;
  // Only whole frames are measured; a recording shorter than the ten frames
  // of a full measurement gives the levels it has.
  int e = (frRate > 0 && nSamp >= frSize && frSize > 0) ? static_cast<int>((nSamp - frSize) / frRate + 1) : 0;
  std::vector<float> levels(e);
  int minS = 32767, maxS = -32768;
  double meanSum = 0.0;
  for (int f = 0; f < e; f++) {
    const short* p = data + static_cast<int64_t>(f) * frRate;
    float sum = 0.0f, sq = 0.0f;
    for (int i = 0; i < frSize; i++) {
      float x = p[i];
      sum += x;
      sq += x * x;
      if (p[i] < minS) minS = p[i];
      if (p[i] > maxS) maxS = p[i];
    }
    float mean = sum / frSize;
    float var = sq / frSize - mean * mean;
    // The same formula as in FrameLevel, so the thresholds found here fit the levels that
    // RunSilDet compares with them.
    levels[f] = var > 0.0f ? static_cast<float>(10.0 * std::log10(var / 0.32768)) : 0.0f;
    meanSum += mean;
  }
  float offset = static_cast<float>(meanSum / std::max(e, 10));
  float peak = e > 0 ? static_cast<float>(maxS - minS) / 65536.0f : 0.0f;
  StoreEstimate(ch, CalibrateLevels(pbuf, levels.data(), e, offset, peak));
}

// Judges finished rows one by one with a sliding window of spcSeqCount rows. detRow remembers the
// next row, so each call carries on where the last one stopped.
void RunSilDet(ParmBuf pbuf, Boolean inputEnded) {
  IOConfig* cf = pbuf->cf;
  ParmChannel* ch = pbuf->chan;
  if (!ch->spDetParmsSet) RaiseError(6325, "RunSilDet: Cannot run sil detector without sil estimate");
  int W = cf->spcSeqCount;
  int lastFinished = pbuf->firstRow + pbuf->lastQual;
  for (int n = pbuf->detRow; n <= lastFinished; n++) {
    // The stored level is replaced by its distance from the threshold. Since detRow only moves
    // forward, this happens once per row, and the row leaving the window can be judged by its sign
    // alone.
    float* lv = &pbuf->levels[n - pbuf->firstRow];
    *lv -= ch->spDetThresh;
    if (*lv > 0.0f)
      pbuf->spCount++;
    else
      pbuf->silCount++;
    // The row that drops out of the window is taken off the counter it was added to, so the two
    // counters together cover the last W rows.
    if (n >= W) {
      float back = pbuf->levels[n - W - pbuf->firstRow];
      if (back > 0.0f)
        pbuf->spCount--;
      else
        pbuf->silCount--;
    }
    switch (pbuf->state) {
      case PB_WAITING:
        // Speech starts when the window is full and at most spcGlchCount of its rows lie below the
        // threshold. With W = 10 and a margin of 40, a start seen at row 100 sets startRow to 100
        // - 10 - 40 = 50. nextRow moves along, so reading begins there.
        if (pbuf->spCount >= W - cf->spcGlchCount && n >= W) {
          ChangeState(pbuf, PB_STOPPING);
          pbuf->lastSpeech = n;
          pbuf->startRow = pbuf->nextRow = std::max(0, n - W - cf->silMargin);
          pbuf->lastReadable = n;
          if (parm.trace & 0x40) printf(" Detector: In speech @ %d\n", pbuf->startRow);
        }
        break;
      case PB_STOPPING:
        // lastSpeech is the last row whose window still counted as speech. With W = 10,
        // silSeqCount = 100, a margin of 40 and lastSpeech = 300, the detector stops at row 410
        // and sets endRow to 340, so row 339 is the last one readable.
        if (n - pbuf->lastSpeech >= W + cf->silSeqCount) {
          if (pbuf->srcKind == ck_audio) StopAudioInput(pbuf->a);
          ChangeState(pbuf, PB_STOPPED);
          pbuf->endRow = pbuf->lastSpeech + cf->silMargin;
          pbuf->lastReadable = pbuf->endRow - 1;
          if (parm.trace & 0x40) printf(" Detector: Finished speech @ %d\n", pbuf->endRow);
        } else {
          if (pbuf->spCount >= W - cf->silGlchCount)
            pbuf->lastSpeech = n;
          else if (pbuf->lastSpeech == n - 1 && (parm.trace & 0x40))
            printf(" Detector: Start sil @ %d\n", n - pbuf->firstRow);
          // Rows are released only up to the margin after the last speech. Later ones may fall
          // behind endRow if no more speech follows, and a row already read could not be taken
          // back.
          if (n < pbuf->lastSpeech + cf->silMargin) pbuf->lastReadable = n;
        }
        break;
      case PB_STOPPED:
        pbuf->lastReadable = pbuf->endRow - 1;
        break;
      default:
        break;
    }
    pbuf->detRow = n + 1;
  }
  // At the end of the input, speech still running ends at the last judged row. If none was found,
  // start and end are both 0 and the buffer is empty.
  if (inputEnded) {
    if (pbuf->state == PB_STOPPING) {
      pbuf->endRow = pbuf->detRow;
      pbuf->lastReadable = pbuf->endRow - 1;
    } else if (pbuf->state == PB_WAITING) {
      pbuf->startRow = pbuf->endRow = 0;
      pbuf->lastReadable = -1;
    }
    if (pbuf->state < PB_STOPPED || pbuf->state == PB_FILLING) ChangeState(pbuf, PB_STOPPED);
  }
}

// ===================================================================
// Normalization files and input transforms
// ===================================================================

namespace {

bool ReadToken(InputSource* src, std::string& tok) { return ReadString(src, tok) == TRUE; }

// Names the per-speaker file of a recording; empty when it cannot be named.
std::string SpeakerFile(const char* who, const char* dir, const char* mask, const char* pathMask, const char* fn) {
  // Both the directory and the mask are required, although the callers come here when just one of
  // them is set; a half-finished configuration is thus reported. The part of the recording name
  // captured by the mask names the file, and a path mask adds a directory captured in the same
  // way.
  if (dir == nullptr || mask == nullptr) {
    RaiseError(6376, "%s: mask or dir missing", who);
    return "";
  }
  std::string spk;
  if (!MaskMatch(mask, spk, fn)) {
    RaiseError(6376, "%s: non-matching mask %s", who, mask);
    return "";
  }
  std::string d = dir;
  if (pathMask != nullptr) {
    std::string p;
    if (!MaskMatch(pathMask, p, fn)) {
      RaiseError(6376, "%s: non-matching path mask %s", who, pathMask);
      return "";
    }
    d = ComposeFileName(p.c_str(), dir, nullptr);
  }
  return ComposeFileName(spk.c_str(), d.c_str(), nullptr);
}

// What distinguishes the cepstral-mean and the variance file readers.
struct SpeakerVectorKind {
  const char* who;          // reader name in messages
  const char* fileWord;     // "cepsmean" or "varscale"
  const char* marker;       // "<MEAN>" or "<VARIANCE>"
  const char* vectorWord;   // "mean" or "var scale"
  std::string* cachedName;  // process-wide cache of the last file
  Vector* cached;
};

// Reads a per-speaker vector file (or takes the cached copy) into `out` on the
// buffer's heap. `kindOk` judges the file's kind against the target. True only
// when the file itself was read: the cached copy is already in its final form.
template <class KindCheck, class OnCreate>
bool LoadSpeakerVector(ParmBuf pbuf, const char* fn, const SpeakerVectorKind& k, const char* dir, const char* mask,
                       const char* pathMask, KindCheck kindOk, OnCreate onCreate, Vector* out) {
  std::string name = SpeakerFile(k.who, dir, mask, pathMask, fn);
  if (name.empty()) return false;
  // The name alone is not enough, as there must also be a vector. On a hit the buffer receives a
  // copy, and false tells the caller that no projection is needed.
  if (name == *k.cachedName && *k.cached != nullptr) {
    *out = CreateVector(pbuf->mem, VectorLength(*k.cached));
    CopyVector(*k.cached, *out);
    return false;
  }
  *k.cachedName = name;
  InputSource src;
  if (InitSource(name.c_str(), &src, NoFilter) < SUCCESS) {
    RaiseError(6310, "%s: Can't open %s file %s", k.who, k.fileWord, name.c_str());
    return false;
  }
  std::string tok;
  // Forgetting the name makes the next open read the file again rather than trust a cache that may
  // be empty or half filled.
  auto giveUp = [&]() {
    k.cachedName->clear();
    ReleaseSource(&src);
    return false;
  };
  SkipComments(&src);
  if (!ReadToken(&src, tok) || tok != "<CEPSNORM>") {
    RaiseError(6376, "%s: <CEPSNORM> missing, read: %s", k.who, tok.c_str());
    return giveUp();
  }
  ReadToken(&src, tok);
  // The kind stands in angle brackets: "<MFCC_E>" is cut to "MFCC_E".
  std::string kt = tok.size() >= 2 ? tok.substr(1, tok.size() - 2) : tok;
  if (!kindOk(Str2ParmKind(kt.c_str()))) return giveUp();
  // Skips whatever stands before the wanted marker; the loop also ends when the source runs out.
  while (ReadToken(&src, tok) && tok != k.marker) {
  }
  if (tok != k.marker) {
    RaiseError(6376, "%s: %s missing, read: %s", k.who, k.marker, tok.c_str());
    return giveUp();
  }
  int n = 0;
  Vector v = nullptr;
  // The count is tested before onCreate runs, so a bad count does not replace the cached vector.
  // Once onCreate has run, the old vector is gone, even if reading the values fails.
  if (!ReadIntArray(&src, &n, 1, FALSE) || n <= 0 || !ReadVectorValues(&src, v = onCreate(n), FALSE)) {
    RaiseError(6376, "%s: Couldn't read %s vector from file", k.who, k.vectorWord);
    return giveUp();
  }
  *out = CreateVector(pbuf->mem, VectorLength(*k.cached));
  // The buffer works on its own copy because a later file disposes of the cached vector while this
  // buffer may still be open.
  CopyVector(*k.cached, *out);
  ReleaseSource(&src);
  return true;
}

void LoadCMeanVector(ParmBuf pbuf, const char* fn) {
  IOConfig* cf = pbuf->cf;
  if (!(Has(cf->tgtPK, HASZEROM) && !Has(cf->srcPK, HASZEROM) && (cf->cMeanDN != nullptr || cf->cMeanMask != nullptr)))
    return;
  SpeakerVectorKind k{"LoadCMeanVector", "cepsmean", "<MEAN>", "mean", &parm.cMeanFN, &parm.cMeanCache};
  auto kindOk = [&](ParmKind f) {
    ParmKind t = cf->tgtPK;
    // The bits in `exact` must agree, while those in `subset` may be missing from the file but not
    // be extra. A file of MFCC_0 serves a target of MFCC_0_D_Z; a file of MFCC_0_D does not serve
    // MFCC_0_Z.
    const int exact = BASEMASK | HASENERGY | HASNULLE | HASCOMPX | HASCRCC | HASZEROC;
    const int subset = HASDELTA | HASACCS | HASZEROM | HASVQ | HASTHIRD;
    if ((f & exact) == (t & exact) && (f & subset & ~(t & subset)) == 0) return true;
    RaiseError(6376, "LoadCMeanVector: ParmKind mismatch %s not a subset of %s", KindText(f).c_str(), KindText(t).c_str());
    return false;
  };
  auto onCreate = [&](int n) {
    if (parm.cMeanCache != nullptr) Dispose(&gcheap, parm.cMeanCache);
    parm.cMeanCache = CreateVector(&gcheap, n);
    printf("meanVector = CreateVector (&gcheap:%d %d\n", n, Addr32(parm.cMeanCache));
    return parm.cMeanCache;
  };
  LoadSpeakerVector(pbuf, fn, k, cf->cMeanDN, cf->cMeanMask, cf->cMeanPathMask, kindOk, onCreate, &cf->cMeanVector);
}

void LoadVarScaleVector(ParmBuf pbuf, const char* fn) {
  IOConfig* cf = pbuf->cf;
  if (cf->varScaleDN == nullptr && cf->varScaleMask == nullptr) return;
  SpeakerVectorKind k{"LoadVarScaleVector", "varscale", "<VARIANCE>", "var scale", &parm.varFN, &parm.varCache};
  auto kindOk = [&](ParmKind f) {
    // HASVQ may be missing from the file's kind, because scaling is done on the vectors before
    // they are quantised.
    if (f == cf->tgtPK || static_cast<ParmKind>(f | HASVQ) == cf->tgtPK) return true;
    RaiseError(6376, "LoadVarScaleVector: ParmKind mismatch %s != %s ", KindText(f).c_str(), KindText(cf->tgtPK).c_str());
    return false;
  };
  auto onCreate = [&](int n) {
    if (parm.varCache != nullptr) {
      printf("Dispose (&gcheap:%d\n", Addr32(parm.varCache));
      Dispose(&gcheap, parm.varCache);
    }
    parm.varCache = CreateVector(&gcheap, n);
    return parm.varCache;
  };
  bool read = LoadSpeakerVector(pbuf, fn, k, cf->varScaleDN, cf->varScaleMask, cf->varScalePathMask, kindOk, onCreate,
                                &cf->varScaleVector);
  // Projected through the input transform under the old rules, once per file
  // read: the cache keeps the projected values. A length other than the
  // transform's column count cannot be projected and stays as read.
  if (read && cf->MatTran != nullptr && parm.useOldXFormCVN &&
      VectorLength(parm.varCache) == MatrixColumns(cf->MatTran)) {
    int r = MatrixRows(cf->MatTran);
    std::vector<float> diag = ProjectVariance(cf->MatTran, parm.varCache + 1, VectorLength(parm.varCache));
    parm.varCache = CreateVector(&gcheap, r);
    printf("varVector = CreateVector:%d %d\n", r, Addr32(parm.varCache));
    for (int i = 1; i <= r; i++) parm.varCache[i] = diag[i - 1];
    // Replaces the unprojected copy made during the read, so this buffer and the cache hold the
    // same values.
    cf->varScaleVector = CreateVector(pbuf->mem, r);
    CopyVector(parm.varCache, cf->varScaleVector);
  }
}

// Failures leave sideXForm unset, so the rows go on without it. The tests allow a single-class
// CMLLR transform without a parent, and the single class is why ApplySideXForm can simply use
// xforms[1].
void LoadSideXForm(ParmBuf pbuf, const char* fn) {
  IOConfig* cf = pbuf->cf;
  if (cf->sideXFormMask == nullptr) return;
  std::string spk;
  if (!MaskMatch(cf->sideXFormMask, spk, fn)) {
    RaiseError(999, "Side xform mask %s does not match filename %s", cf->sideXFormMask, fn);
    return;
  }
  std::string macro = ComposeFileName(spk.c_str(), nullptr, cf->sideXFormExt);
  AdaptXForm* xf = parm.parmHSet != nullptr ? LoadAdaptXFormMacro(parm.parmHSet, macro.c_str(), nullptr) : nullptr;
  if (xf == nullptr) {
    RaiseError(999, "Cannot correctly load side transform %s", macro.c_str());
    return;
  }
  if (xf->baseClass == nullptr || xf->baseClass->numClasses != 1) {
    RaiseError(999, "Can only use global bseclasses for sideXforms");
    return;
  }
  if (xf->parentXForm != nullptr) {
    RaiseError(999, "Cannot have parent xforms with sideXforms");
    return;
  }
  if (xf->xformSet == nullptr || xf->xformSet->transformKind != CMLLR) {
    RaiseError(999, "Can only use CMLLR as sideXforms");
    return;
  }
  cf->sideXForm = xf;
}

void LoadConfiguredInputXForm(IOConfig* cf) {
  if (cf->MatTranFN != nullptr) {
    std::string base = PathBaseName(cf->MatTranFN);
    InputXForm* xf = LoadInputXForm(parm.parmHSet, base.c_str(), cf->MatTranFN);
    if (xf == nullptr) {
      RaiseError(999, "Cannot correctly load input transform from file %s", cf->MatTranFN);
    } else if (cf->xform != nullptr) {
      if (std::strcmp(cf->xform->xformName, xf->xformName) != 0) {
        ReportRecoverableError(999, "Possibly incompatible XForm macros in MMF and config file %s and %s (SPR?)",
                               cf->xform->xformName, xf->xformName);
        AttachInputXForm(cf, xf);
      }
    } else {
      AttachInputXForm(cf, xf);
    }
  }
  // Comes after the transform because LoadVarScale projects the variances through it under the old
  // rules.
  if (cf->varScaleFN != nullptr) LoadVarScale(cf);
}

bool XFormKindMatches(IOConfig* cf, ParmKind pk, bool pre) {
  ParmKind xk = cf->xformKind;
  if ((Base(xk) & ~Base(pk)) != 0) {
    RaiseError(6371, "AddQualifiers: Incorrect source parameter type (%s %s)", KindText(pk).c_str(), KindText(xk).c_str());
    return false;
  }
  // Differences are not compared, since they may still be missing at this stage. Mean removal has
  // to agree only for a transform applied before the qualifiers.
  int must = HASENERGY | HASZEROC | (pre ? HASZEROM : 0);
  if ((xk & must) != (pk & must)) {
    RaiseError(6371, "AddQualifiers: Incorrect qualifiers in parameter type (%s %s)", KindText(pk).c_str(), KindText(xk).c_str());
    return false;
  }
  return true;
}

void ApplySideXForm(IOConfig* cf, float* rows, int n, int size) {
  LinXForm* lx = cf->sideXForm->xformSet->xforms[1];
  int d = lx->vecSize;
  if (cf->varScaleFN != nullptr && cf->varScaleVector != nullptr && d != VectorLength(cf->varScaleVector)) {
    RaiseError(999, "Incompatible sizes %d and %d", d, VectorLength(cf->varScaleVector));
    return;
  }
  if (d != size) {
    RaiseError(999, "Transform dimension (%d) does not match mean dimension (%d)", d, size);
    return;
  }
  // The row is overwritten, so the input is copied first. Rows are mapped by a matrix of square
  // blocks along the diagonal: blocks of 13, 13 and 13 work on columns 0 to 12, 13 to 25 and 26 to
  // 38 separately. The bias is optional.
  std::vector<float> x(d), y(d);
  int nBlocks = IntVecLength(lx->blockSize);
  for (int t = 0; t < n; t++) {
    float* row = rows + static_cast<size_t>(t) * cf->nCols;
    std::copy(row, row + d, x.begin());
    int off = 0;
    for (int b = 1; b <= nBlocks; b++) {
      int bs = lx->blockSize[b];
      Matrix A = lx->blocks[b];
      for (int i = 1; i <= bs; i++) {
        float sum = 0.0f;
        for (int j = 1; j <= bs; j++) sum += A[i][j] * x[off + j - 1];
        y[off + i - 1] = sum;
      }
      off += bs;
    }
    for (int i = 0; i < d; i++) row[i] = y[i] + (lx->bias != nullptr ? lx->bias[i + 1] : 0.0f);
  }
}

// Brings the variance of each column from the speaker's value to the common target. With a target
// of 4 and a speaker variance of 1 the values are multiplied by sqrt(4 / 1) = 2. A missing vector
// or mismatched lengths leave the rows unscaled.
void ScaleVariance(IOConfig* cf, float* rows, int n, int size) {
  if (cf->varScaleFN == nullptr) return;
  if (cf->varScaleVector == nullptr) {
    RaiseError(6376, "AddQualifiers: no variance scaling vector found");
    return;
  }
  int P = VectorLength(cf->varScaleVector);
  int scaleLen = cf->varScale != nullptr ? VectorLength(cf->varScale) : 0;
  if (parm.useOldXFormCVN) {
    if (scaleLen != cf->tgtUsed && !parm.highDiff) {
      RaiseError(6376, "AddQualifiers: Mismatch beteen varScale (%d) and target size %d", scaleLen, cf->tgtUsed);
      return;
    }
    if (cf->MatTran != nullptr && MatrixColumns(cf->MatTran) < MatrixRows(cf->MatTran)) P = MatrixColumns(cf->MatTran);
  } else if (scaleLen != P) {
    RaiseError(6376, "AddQualifiers: Mismatch beteen varScale (%d) and target size %d", scaleLen, P);
    return;
  }
  if (parm.trace & 0x10) printf("\nHParm:  variance normalising %d cols from %d rows", cf->tgtUsed, n);
  for (int i = 1; i <= P && i <= size && i <= scaleLen; i++) {
    float f = std::sqrt(cf->varScale[i] / cf->varScaleVector[i]);
    for (int t = 0; t < n; t++) rows[static_cast<size_t>(t) * cf->nCols + i - 1] *= f;
  }
}

// The input transform before the qualifiers, on the rows from `rows` on.
void ApplyPreQualXForm(ParmBuf pbuf, float* rows, int n, ParmKind pk, int& blk) {
  IOConfig* cf = pbuf->cf;
  if (cf->xform == nullptr || !cf->preQual || cf->MatTran == nullptr) return;
  if (!XFormKindMatches(cf, pk, true)) return;
  // ApplyInputXForm takes the input width from cf->nUsed and writes the output width back to it.
  // The new width becomes the block size for the differences.
  cf->nUsed = blk;
  int rowsHere = n;
  ApplyInputXForm(cf, rows, cf->MatTran, cf->nCols, &rowsHere);
  blk = cf->nUsed;
}

// Variance scaling, side transform and input transform after the qualifiers.
void ApplyNormalizations(ParmBuf pbuf, float* rows, int n, ParmKind& pk, int& size) {
  IOConfig* cf = pbuf->cf;
  bool post = cf->xform != nullptr && !cf->preQual && cf->MatTran != nullptr;
  auto applyPost = [&]() {
    if (!post) return;
    // After the qualifiers the kind has to match the transform's kind exactly, because the matrix
    // was made for that layout of columns.
    if (pk != cf->xformKind) {
      RaiseError(999, "Incorrect qualifiers in parameter type (%s %s)", KindText(pk).c_str(), KindText(cf->xformKind).c_str());
      return;
    }
    cf->nUsed = size;
    int rowsHere = n;
    ApplyInputXForm(cf, rows, cf->MatTran, cf->nCols, &rowsHere);
    size = cf->nUsed;
  };
  // Under the old rules the transform comes first and scaling works on its output; the side
  // transform is not applied. Otherwise scaling and the side transform work on the plain features
  // and the input transform comes last.
  if (parm.useOldXFormCVN) {
    applyPost();
    ScaleVariance(cf, rows, n, size);
  } else {
    ScaleVariance(cf, rows, n, size);
    if (cf->sideXForm != nullptr) ApplySideXForm(cf, rows, n, size);
    applyPost();
  }
}

}  // namespace

void LoadVarScale(IOConfig* cf) {
  if (cf->varScaleFN == nullptr) return;
  // A hit copies the cached values, which are already projected if the old rules asked for it. The
  // vector goes to the global heap because it belongs to the long-lived settings.
  if (parm.varScaleFN == cf->varScaleFN && parm.varScaleDim > 0) {
    cf->varScale = CreateVector(&gcheap, parm.varScaleDim);
    printf("cf->varScale = CreateVector (x, varScaleDim):%d %d\n", parm.varScaleDim, Addr32(cf->varScale));
    for (int i = 1; i <= parm.varScaleDim; i++) cf->varScale[i] = varScaleCache[i - 1];
    return;
  }
  InputSource src;
  if (InitSource(cf->varScaleFN, &src, NoFilter) < SUCCESS) {
    RaiseError(6310, "LoadVarScale: Can't open varscale file %s", cf->varScaleFN);
    return;
  }
  std::string tok;
  SkipComments(&src);
  if (!ReadToken(&src, tok) || tok != "<VARSCALE>") {
    RaiseError(6376, "LoadVarScale: <VARSCALE> missing, read: %s", tok.c_str());
    ReleaseSource(&src);
    return;
  }
  int n = 0;
  // The limit of 100 is the size of varScaleCache.
  if (!ReadIntArray(&src, &n, 1, FALSE) || n <= 0 || n > 100) {
    RaiseError(6376, "LoadVarScale: Couldn't read var scale vector from file");
    ReleaseSource(&src);
    return;
  }
  cf->varScale = CreateVector(&gcheap, n);
  printf("cf->varScale = CreateVector (x, dim):%d %d\n", n, Addr32(cf->varScale));
  if (!ReadVectorValues(&src, cf->varScale, FALSE)) {
    RaiseError(6376, "LoadVarScale: Couldn't read var scale vector from file");
    ReleaseSource(&src);
    cf->varScale = nullptr;
    return;
  }
  ReleaseSource(&src);
  if (cf->MatTran != nullptr && parm.useOldXFormCVN) {
    int r = MatrixRows(cf->MatTran), c = MatrixColumns(cf->MatTran);
    printf("NewGlobalVar = CreateMatrix(x,NewFDim,NewFDim):%d %d\n", r * r, Addr32(cf->MatTran));
    printf("GlobalVar = CreateMatrix(x,FDim,FDim):%d %d\n", c * c, Addr32(cf->varScale));
    // The old rules scale after the transform, so the variances need one value per row of its
    // matrix instead of one per input column.
    std::vector<float> diag = ProjectVariance(cf->MatTran, cf->varScale + 1, n);
    cf->varScale = CreateVector(&gcheap, r);
    printf("cf->varScale = CreateVector(x,NewFDim):%d %d\n", r * r, Addr32(cf->varScale));
    for (int i = 1; i <= r; i++) cf->varScale[i] = diag[i - 1];
    n = r;
  }
  parm.varScaleDim = std::min(n, 100);
  // Filled after the projection, and the name is set last, so an early return above does not
  // register the file as cached.
  for (int i = 1; i <= parm.varScaleDim; i++) varScaleCache[i - 1] = cf->varScale[i];
  parm.varScaleFN = cf->varScaleFN;
}

// A null transform detaches the current one. Otherwise the matrix is referred to, not copied, so
// the transform has to stay alive as long as these settings and their copies in buffers.
void AttachInputXForm(IOConfig* cf, InputXForm* xf) {
  cf->xform = xf;
  if (xf == nullptr) {
    cf->MatTran = nullptr;
    return;
  }
  // Exactly one block is accepted, because ApplyInputXForm multiplies by a single matrix.
  if (xf->xform == nullptr || IntVecLength(xf->xform->blockSize) != 1) {
    RaiseError(999, "Only full linear transforms currently supported");
    cf->xform = nullptr;
    return;
  }
  cf->xformKind = xf->parmKind;
  cf->preQual = xf->preQual ? TRUE : FALSE;
  // No neighbouring frames are joined on, so the matrix needs as many columns as one row has
  // values.
  cf->preFrames = cf->postFrames = 0;
  cf->MatTran = xf->xform->blocks[1];
  if (cf->MatTranFN == nullptr) cf->MatTranFN = xf->xformName;
}

namespace {

bool MaskIdMatch(const char* mask, const char* id) {
  std::string captured;
  return MaskMatch(mask, captured, id) != FALSE;
}

void CheckSetId(HMMSet* hset, InputXForm* xf) {
  // Compared only when the set has an identifier and the transform a mask; if either is missing
  // the pair is accepted.
  if (hset->setId != nullptr && xf->mmfIdMask != nullptr && !MaskIdMatch(xf->mmfIdMask, hset->setId))
    RaiseError(6396, "HMM Set %s is not compatible with InputXForm", hset->setId);
}

}  // namespace

void SetParmHMMSet(HMMSet* hset) {
  // Remembered even if the checks below fail, since side transforms are looked up in this set.
  // Buffers that are already open have their own settings and do not see a transform attached
  // here.
  parm.parmHSet = hset;
  if (defChan == nullptr) {
    RaiseError(6396, "Calling SetParmHMMSet prior to InitParm");
    return;
  }
  IOConfig* cf = &defChan->cf;
  if (hset == nullptr) return;
  // A transform from the configuration takes precedence. If the set has one too, the names must
  // agree; otherwise the configured one is registered in the set as a macro and its use count goes
  // up.
  if (cf->xform != nullptr) {
    if (hset->inputXForm != nullptr) {
      if (std::strcmp(hset->inputXForm->xformName, cf->xform->xformName) != 0)
        RaiseError(6396, "Incompatible XForm macros in MMF and config file %s and %s", hset->inputXForm->xformName,
                   cf->xform->xformName);
      else if (hset->inputXForm != cf->xform)
        ReportRecoverableError(6396, "Assumed compatible XForm macro %s in files %s and %s", cf->xform->xformName,
                               hset->inputXForm->fileName, cf->xform->fileName);
      return;
    }
    CheckSetId(hset, cf->xform);
    NewMacro(hset, -2, 'j', LookupLabId(cf->xform->xformName, true), cf->xform);
    cf->xform->useCount++;
    hset->inputXForm = cf->xform;
    return;
  }
  if (hset->inputXForm != nullptr) {
    AttachInputXForm(cf, hset->inputXForm);
    CheckSetId(hset, hset->inputXForm);
    if (cf->varScaleFN != nullptr) {
      // Clearing the cached name forces the file to be read again, so that its variances can be
      // projected through the transform just attached.
      parm.varScaleFN.clear();
      LoadVarScale(cf);
    }
  }
}

void ApplyInputXForm(IOConfig* cf, float* data, Matrix m, int step, int* nRows) {
  int c = cf->preFrames + cf->postFrames;
  int cols = cf->nUsed;
  int mr = MatrixRows(m), mc = MatrixColumns(m);
  // The matrix takes c + 1 successive rows joined end to end. Without context and with 39 used
  // columns it must have 39 columns. On a mismatch the data, the row count and nUsed stay
  // unchanged.
  if (mc != (c + 1) * cols) {
    RaiseError(-1, "Incorrect number of elements (%d %d)", cols, mc);
    return;
  }
  std::vector<float> in(static_cast<size_t>(mc)), out(static_cast<size_t>(mr));
  // The last c rows lack followers to complete their context, so the result is c rows shorter.
  int outRows = *nRows - c;
  for (int r = 0; r < outRows; r++) {
    // Row r and its followers are copied before row r is overwritten. Later rows are still
    // untransformed when their turn comes, which makes working in place correct.
    for (int f = 0; f <= c; f++)
      for (int j = 0; j < cols; j++) in[static_cast<size_t>(f) * cols + j] = data[static_cast<size_t>(r + f) * step + j];
    for (int i = 1; i <= mr; i++) {
      float sum = 0.0f;
      for (int j = 1; j <= mc; j++) sum += m[i][j] * in[j - 1];
      out[i - 1] = sum;
    }
    for (int i = 0; i < mr && i < step; i++) data[static_cast<size_t>(r) * step + i] = out[i];
  }
  *nRows = outRows;
  // The width is now the number of rows of the matrix; the callers read it back from here.
  cf->nUsed = mr;
}
