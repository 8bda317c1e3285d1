// Parameter kinds, stream splitting, observations and stored parameter files.
#include <gtest/gtest.h>

#include "test_hparm_support.h"

using namespace frontend;

namespace {

// The name is copied into the returned string while buf is still alive, so a caller may keep the
// result.
std::string Text(ParmKind k) {
  char buf[64];
  return ParmKindToString(k, buf);
}

}  // namespace

TEST(ParmKinds, TextAndNumberRoundTrips) {
  Toolkit tk;
  // A kind is a base number plus one bit for each qualifier: 838 is MFCC (6) + _E (64) + _D (256)
  // + _A (512).
  EXPECT_EQ(Str2ParmKind("MFCC_E_D_A"), 838);
  EXPECT_EQ(Text(838), "MFCC_E_D_A");
  EXPECT_EQ(Str2ParmKind(Text(838).c_str()), 838);
  ParmKind ck = Str2ParmKind("MFCC_E_D_A_C_K");
  EXPECT_EQ(ck, 838 | HASCOMPX | HASCRCC);
  EXPECT_EQ(Text(ck), "MFCC_E_D_A_C_K");
  EXPECT_EQ(Str2ParmKind("MFCC_A_D_E"), 838);  // qualifiers in any order
  // The text has an order of its own, whatever the order of the input: 0_T_Z_V_N comes back as
  // N_T_Z_0_V.
  EXPECT_EQ(Text(Str2ParmKind("PLP_0_T_Z_V_N")), "PLP_N_T_Z_0_V");
  // An alias does not survive the round trip: LPDELCEP parses to LPCEPSTRA (3) plus the _D bit
  // (256) and is written out under that name.
  EXPECT_EQ(Str2ParmKind("LPDELCEP"), 259);
  EXPECT_EQ(Text(259), "LPCEPSTRA_D");
  EXPECT_EQ(Str2ParmKind("mfcc"), ANON);
  EXPECT_EQ(Str2ParmKind("MFCC_F"), MFCC);
  // Checked before the bad qualifier below, so that it covers only the quiet cases: an unknown
  // base name gives ANON and _F adds no bit, both without raising the flag.
  EXPECT_EQ(toolkitErrorFlag, 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(Str2ParmKind("MFCC_X"), MFCC);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Str2ParmKind: unknown ParmKind qualifier MFCC_X"),
            std::string::npos);
  EXPECT_EQ(Str2ParmKind("MFCC_0_D_E"), 0x2146);
  // The source kind comes first, the target second. A source with both _E and _0 is refused here
  // although the target only adds _D.
  EXPECT_FALSE(ValidParmConversion(MFCC | HASENERGY | HASZEROC, 0x2146));
  EXPECT_TRUE(ValidParmConversion(MFCC | HASENERGY, 838));
  EXPECT_FALSE(ValidParmConversion(WAVEFORM, 838));  // energy is added by coding first
  EXPECT_TRUE(ValidParmConversion(FBANK | HASENERGY, MFCC | HASENERGY | HASDELTA));
  EXPECT_FALSE(ValidParmConversion(MFCC, FBANK));
  // Deltas can be computed from the rows at hand, but an energy the source lacks cannot, so
  // gaining _E is refused where gaining _D and _A was accepted.
  EXPECT_FALSE(ValidParmConversion(MFCC, MFCC | HASENERGY));
  // Symbols are indices, not quantities: a checksum can be added to them, but differences cannot.
  EXPECT_TRUE(ValidParmConversion(DISCRETE, DISCRETE | HASCRCC));
  EXPECT_FALSE(ValidParmConversion(DISCRETE, DISCRETE | HASDELTA));
}

TEST(ParmKinds, LayoutAndStreams) {
  Toolkit tk;
  // Each block is 12 cepstra and an energy, 13 columns, and 838 has three of them: statics, deltas
  // and accelerations. Spans count from 0 and include both ends; -1 marks a component the kind
  // does not have, here c0.
  ComponentSpans sp = LocateComponents(838, 39);
  EXPECT_EQ(sp.stat[0], 0);
  EXPECT_EQ(sp.stat[1], 11);
  EXPECT_EQ(sp.e, 12);
  EXPECT_EQ(sp.c0, -1);
  EXPECT_EQ(sp.del[0], 13);
  EXPECT_EQ(sp.del[1], 25);
  EXPECT_EQ(sp.acc[0], 26);
  EXPECT_EQ(sp.acc[1], 38);
  EXPECT_EQ(TotalVectorSize(12, 838), 39);
  EXPECT_EQ(CountEnergyBlocks(838), 3);
  // Element 0 holds the number of streams wanted; the widths are filled in from element 1 on.
  short sw[SMAX] = {3, 0, 0, 0, 0};
  Boolean eSep;
  SetStreamWidths(838, 39, sw, &eSep);
  EXPECT_EQ(sw[1], 13);
  EXPECT_EQ(sw[2], 13);
  EXPECT_EQ(sw[3], 13);
  EXPECT_FALSE(eSep);
  // Three blocks do not divide over two streams, so the energies are gathered in the last one: 3 *
  // 12 = 36 cepstra and 3 energies. eSep reports that split.
  short sw2[SMAX] = {2, 0, 0, 0, 0};
  SetStreamWidths(838, 39, sw2, &eSep);
  EXPECT_EQ(sw2[1], 36);
  EXPECT_EQ(sw2[2], 3);
  EXPECT_TRUE(eSep);
  // A stream of width 0 gets a vector of no elements.
  short empty[SMAX] = {2, 13, 0, 0, 0};
  Observation o = MakeObservation(&tk.heap, empty, MFCC, FALSE, FALSE);
  EXPECT_EQ(VectorLength(o.streams[1]), 13);
  EXPECT_EQ(VectorLength(o.streams[2]), 0);
  short bad[SMAX] = {4, 0, 0, 0, 0};
  testing::internal::CaptureStderr();
  SetStreamWidths(MFCC | HASDELTA, 24, bad, &eSep);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("SetStreamWidths: cant split MFCC_D into 4 streams"),
            std::string::npos);
}

TEST(ParmKinds, SuppressedEnergyIsDroppedFromObservations) {
  Toolkit tk;
  // The stored row has 2 * (12 + 1) = 26 columns. _N takes away the static energy, which is why
  // the width passed below is 25.
  ParmKind k = Str2ParmKind("MFCC_E_D_N");
  std::vector<float> row(26);
  for (int i = 0; i < 26; i++) row[i] = static_cast<float>(i);
  // Two streams: the static energy (column 12) goes, the delta energy is stream 2.
  short sw[SMAX] = {2, 0, 0, 0, 0};
  Boolean eSep;
  SetStreamWidths(k, 25, sw, &eSep);
  EXPECT_EQ(sw[1], 24);
  EXPECT_EQ(sw[2], 1);
  EXPECT_TRUE(eSep);
  // One stream of 25: position 12 of the row is skipped.
  short one[SMAX] = {1, 0, 0, 0, 0};
  SetStreamWidths(k, 25, one, &eSep);
  EXPECT_EQ(one[1], 25);
  Observation o = MakeObservation(&tk.heap, one, k, FALSE, FALSE);
  // The observation's own kind loses _N, because the energy is already gone from its vector.
  // bufferKind keeps the bit, as the buffer's rows still hold the column to be skipped.
  EXPECT_EQ(o.kind, MFCC | HASENERGY | HASDELTA);
  EXPECT_EQ(o.bufferKind, k);
  testing::internal::CaptureStdout();
  ShowObservation(3, o, 10);
  std::string shown = testing::internal::GetCapturedStdout();
  // rfind with start position 0 can match only at the beginning, which makes this a prefix test.
  EXPECT_EQ(shown.rfind("3:    ", 0), 0u);
}

namespace {

// Takes the body as big-endian 16-bit words and keeps a running remainder. The remainder stays
// below 36897, so crc * 65536 plus a word fits in 32 bits. For the words 1 and 2 it goes 1, then
// 65538 % 36897 = 28641. An odd last byte would be left out.
uint16_t Checksum(const Bytes& body) {
  uint32_t crc = 0;
  for (size_t i = 0; i + 1 < body.size(); i += 2) crc = (crc * 65536u + (body[i] << 8 | body[i + 1])) % 36897u;
  return static_cast<uint16_t>(crc);
}

// Values differ from row to row and column to column, so a swapped or shifted row shows up. Column
// c stays within plus or minus c + 1, the scale that the tolerance for compressed files follows.
std::vector<std::vector<float>> Rows(int n, int w) {
  std::vector<std::vector<float>> r(n, std::vector<float>(w));
  for (int t = 0; t < n; t++)
    for (int c = 0; c < w; c++) r[t][c] = static_cast<float>(std::sin(t * 0.7 + c) * (c + 1));
  return r;
}

// Builds a whole file in memory: a 12-byte header, the body, then the checksum if the kind has _K.
// rows must not be empty, since the width comes from the first one. With compress each column
// needs two different values, or hi - lo is zero. crcDelta is added to the correct checksum to
// make a wrong one.
Bytes ParmFile(ParmKind kind, const std::vector<std::vector<float>>& rows, bool compress, int crcDelta = 0) {
  int w = static_cast<int>(rows[0].size());
  Bytes body;
  if (compress) {
    std::vector<float> A(w), B(w);
    for (int c = 0; c < w; c++) {
      float lo = 1e30f, hi = -1e30f;
      for (auto& r : rows) lo = std::min(lo, r[c]), hi = std::max(hi, r[c]);
      // A and B map a column's range onto -32767 to 32767 through x * A - B. With lo = -1 and hi =
      // 3 both are 16383.5, so 3 gives 32767 and -1 gives -32767.
      A[c] = 2 * 32767.0f / (hi - lo);
      B[c] = (hi + lo) * 32767.0f / (hi - lo);
    }
    for (float a : A) PutFloatBE(body, a);
    for (float b : B) PutFloatBE(body, b);
    for (auto& r : rows)
      for (int c = 0; c < w; c++) PutBE(body, static_cast<uint16_t>(static_cast<short>(std::lround(r[c] * A[c] - B[c]))), 2);
  } else {
    for (auto& r : rows)
      for (float v : r) PutFloatBE(body, v);
  }
  Bytes f;
  // A and B take 2 * w floats, or 8 * w bytes. At 2 * w bytes for a compressed row that is the
  // room of 4 rows, and the count in the header includes them.
  PutBE(f, rows.size() + (compress ? 4 : 0), 4);
  PutBE(f, 100000, 4);
  PutBE(f, compress ? 2 * w : 4 * w, 2);
  PutBE(f, static_cast<uint16_t>(kind), 2);
  f.insert(f.end(), body.begin(), body.end());
  // The sum covers the body alone, with A and B when present, but not the header.
  if (kind & HASCRCC) PutBE(f, static_cast<uint16_t>(Checksum(body) + crcDelta), 2);
  return f;
}

// What one reading of a file gave. opened tells a file that was refused from one that opened but
// yielded no rows.
struct ReadBack {
  std::vector<std::vector<float>> rows;
  ParmKind tgt = 0;
  std::string err;
  bool opened = false;
};

// Writes the file, reads it to the end and collects the rows. width must be the target's vector
// size, as it sets both the stream width and the number of values copied. Standard error is
// captured throughout, and gtest allows one such capture at a time, so callers look at err instead
// of capturing it themselves.
ReadBack ReadParm(Toolkit& tk, const Bytes& file, int width) {
  WriteFile(tk.Path("f.mfc"), file);
  ReadBack rb;
  testing::internal::CaptureStderr();
  ParmBuf pb = OpenBuffer(&tk.heap, tk.Path("f.mfc").c_str(), 50, UNDEFF, -1, -1);
  if (pb != nullptr) {
    rb.opened = true;
    ParmBufferInfo info;
    FetchBufferInfo(pb, &info);
    rb.tgt = info.tgtPK;
    short sw[SMAX] = {1, static_cast<short>(width), 0, 0, 0};
    Observation o = MakeObservation(&tk.heap, sw, info.tgtPK, FALSE, FALSE);
    // Vectors count from 1, so the values lie at streams[1] + 1 up to streams[1] + width.
    while (BufferState(pb) != PB_CLEARED && NextBufferObservation(pb, &o))
      rb.rows.emplace_back(o.streams[1] + 1, o.streams[1] + 1 + width);
    // Closed before the capture ends, because a checksum error is reported only here.
    CloseBuffer(pb);
  }
  rb.err = testing::internal::GetCapturedStderr();
  return rb;
}

}  // namespace

TEST(ParmFiles, PlainFileWithChecksum) {
  Toolkit tk;
  ParmKind k = static_cast<ParmKind>(838 | HASCRCC);
  auto rows = Rows(5, 39);
  ReadBack rb = ReadParm(tk, ParmFile(k, rows, false), 39);
  ASSERT_TRUE(rb.opened) << rb.err;
  // The target kind has no _K: the checksum belongs to the stored file, not to the vectors. Floats
  // are stored unpacked, so the rows must match exactly.
  EXPECT_EQ(rb.tgt, 838);
  EXPECT_EQ(rb.rows, rows);
  EXPECT_EQ(toolkitErrorFlag, 0) << rb.err;
}

TEST(ParmFiles, ChecksumMismatchIsReportedAtClose) {
  Toolkit tk;
  ParmKind k = static_cast<ParmKind>(838 | HASCRCC);
  ReadBack rb = ReadParm(tk, ParmFile(k, Rows(5, 39), false, 1), 39);
  ASSERT_TRUE(rb.opened);
  // A wrong sum does not hold back the data: every row is delivered before the error appears.
  EXPECT_EQ(rb.rows.size(), 5u);
  EXPECT_NE(rb.err.find("CloseBuffer: Crc error"), std::string::npos);
  EXPECT_EQ(toolkitErrorFlag, 1);
}

TEST(ParmFiles, CompressedWithChecksum) {
  Toolkit tk;
  ParmKind k = static_cast<ParmKind>(838 | HASCOMPX | HASCRCC);
  auto rows = Rows(100, 39);
  ReadBack rb = ReadParm(tk, ParmFile(k, rows, true), 39);
  ASSERT_TRUE(rb.opened) << rb.err;
  EXPECT_EQ(rb.tgt, 838);
  ASSERT_EQ(rb.rows.size(), 100u);  // a sample count of 104 holds 100 vectors after A and B
  for (int t = 0; t < 100; t++)
    for (int c = 0; c < 39; c++) EXPECT_NEAR(rb.rows[t][c], rows[t][c], 1e-3 * (c + 1)) << t << "," << c;
  EXPECT_EQ(toolkitErrorFlag, 0) << rb.err;
}

TEST(ParmFiles, QualifiersDeletedForASmallerTarget) {
  // The first 13 of the 39 columns are the cepstra and their energy, so the target is the front
  // part of each stored row.
  Toolkit tk("TARGETKIND = MFCC_E\nHPARM: TRACE = 2\n");
  auto rows = Rows(4, 39);
  testing::internal::CaptureStdout();
  ReadBack rb = ReadParm(tk, ParmFile(838, rows, false), 13);
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(rb.opened) << rb.err;
  // The buffer's rows are as wide as the target, not as the stored vectors.
  EXPECT_NE(out.find("nCols=13;"), std::string::npos) << out;
  ASSERT_EQ(rb.rows.size(), 4u);
  for (int t = 0; t < 4; t++) EXPECT_EQ(rb.rows[t], std::vector<float>(rows[t].begin(), rows[t].begin() + 13));
}

// Segments of a parameter file, as extended names give them: rows 1 to 2,
// none when the end lies before the start, and a refusal past the file.
TEST(ParmFiles, SegmentsOfExtendedNames) {
  Toolkit tk;
  auto rows = Rows(4, 39);
  WriteFile(tk.Path("f.mfc"), ParmFile(838, rows, false));
  const struct {
    // Row numbers count from 0 and the end is included; -1 as the end stands for the last row, so
    // [3,-1] of four rows is one row.
    const char* range;
    size_t first, count;
  } cases[] = {{"[1,2]", 1, 2}, {"[2,1]", 0, 0}, {"[3,-1]", 3, 1}};
  for (const auto& c : cases) {
    const std::string ext = "seg=" + tk.Path("f.mfc") + c.range;
    const char* logical = RegisterExtFileName(ext.c_str());
    testing::internal::CaptureStderr();
    ParmBuf pb = OpenBuffer(&tk.heap, logical, 50, UNDEFF, -1, -1);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_NE(pb, nullptr) << c.range << err;
    short sw[SMAX] = {1, 39, 0, 0, 0};
    Observation o = MakeObservation(&tk.heap, sw, 838, FALSE, FALSE);
    std::vector<std::vector<float>> got;
    // The state is tested first, so that the empty segment ends the loop without a read.
    while (BufferState(pb) != PB_CLEARED && NextBufferObservation(pb, &o))
      got.emplace_back(o.streams[1] + 1, o.streams[1] + 40);
    CloseBuffer(pb);
    EXPECT_EQ(got, std::vector<std::vector<float>>(rows.begin() + long(c.first), rows.begin() + long(c.first + c.count)))
        << c.range;
  }
  const std::string past = "seg=" + tk.Path("f.mfc") + "[1,9]";
  testing::internal::CaptureStderr();
  EXPECT_EQ(OpenBuffer(&tk.heap, RegisterExtFileName(past.c_str()), 50, UNDEFF, -1, -1), nullptr);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("OpenParmChannel: EXF segment bigger than file"),
            std::string::npos);
}

TEST(ParmFiles, FilterbankFileCodedToMfcc) {
  Toolkit tk("TARGETKIND = MFCC\nNUMCEPS = 12\n");
  auto rows = Rows(3, 20);
  ReadBack rb = ReadParm(tk, ParmFile(FBANK, rows, false), 12);
  ASSERT_TRUE(rb.opened) << rb.err;
  ASSERT_EQ(rb.rows.size(), 3u);
  // The expected value is worked out by hand for the second cepstrum of the second row: a cosine
  // transform over 20 channels, scaled by sqrt(2 / 20), then the lifter weight 1 + 22 / 2 * sin(pi
  // * 2 / 22), about 4.1.
  double want = 0;
  for (int j = 1; j <= 20; j++) want += rows[1][j - 1] * std::cos(3.14159265358979 * 2 * (j - 0.5) / 20);
  want *= std::sqrt(2.0 / 20) * (1 + 11 * std::sin(3.14159265358979 * 2 / 22));
  EXPECT_NEAR(rb.rows[1][1], want, 1e-4);
}

TEST(ParmFiles, BrokenHeadersFailToOpen) {
  Toolkit tk;
  Bytes f = ParmFile(838, Rows(2, 39), false);
  // Bytes 8 and 9 are the sample size, after the two 4-byte fields for count and period.
  f[9] = 0;  // sample size 0
  f[8] = 0;
  ReadBack rb = ReadParm(tk, f, 39);
  EXPECT_FALSE(rb.opened);
  EXPECT_NE(rb.err.find("OpenParmChannel: cannot read NATIVE Header in File"), std::string::npos);
  ReadBack missing = ReadParm(tk, Bytes{1, 2}, 39);
  EXPECT_FALSE(missing.opened);
  // A count of 2^29 rows or more is no count: the energy of an _E target
  // cannot be normalised over rows that never all arrive.
  Bytes endless = ParmFile(838, Rows(2, 39), false);
  endless[0] = 0x20;
  endless[1] = endless[2] = endless[3] = 0;
  ReadBack rb2 = ReadParm(tk, endless, 39);
  EXPECT_FALSE(rb2.opened);
  EXPECT_NE(rb2.err.find("OpenAsChannel: cannot normalise energy via buffer"), std::string::npos) << rb2.err;
}

TEST(ParmFiles, DiscreteSymbols) {
  Toolkit tk;
  Bytes f;
  PutBE(f, 3, 4);
  PutBE(f, 100000, 4);
  PutBE(f, 2, 2);
  PutBE(f, DISCRETE, 2);
  // 300 does not fit in one byte, so both bytes of a symbol must be read in the right order.
  for (int v : {7, 300, 2}) PutBE(f, v, 2);
  WriteFile(tk.Path("f.dis"), f);
  ParmBuf pb = OpenBuffer(&tk.heap, tk.Path("f.dis").c_str(), 50, UNDEFF, -1, -1);
  ASSERT_NE(pb, nullptr);
  short sw[SMAX] = {1, 1, 0, 0, 0};
  Observation o = MakeObservation(&tk.heap, sw, DISCRETE, FALSE, FALSE);
  // A discrete observation has no vector; its symbol arrives in vqIndex.
  EXPECT_EQ(o.streams[1], nullptr);
  std::vector<short> got;
  while (NextBufferObservation(pb, &o)) got.push_back(o.vqIndex[1]);
  EXPECT_EQ(got, (std::vector<short>{7, 300, 2}));
  CloseBuffer(pb);
  EXPECT_EQ(toolkitErrorFlag, 0);
}

TEST(ParmFiles, VectorQuantisedTargetCarriesSymbols) {
  // The configuration has to name the table file, so a first toolkit supplies a directory before
  // the one under test is built.
  Toolkit probe;
  std::string vq = probe.Path("cb.vq");
  // Two entries: all-zero cepstra, and a far-away one.
  std::string text = "6 0 5 2 1 12\n1 0 1 0 2";
  for (int i = 0; i < 12; i++) text += " 0";
  text += "\n1 1 2 0 0";
  for (int i = 0; i < 12; i++) text += " 1000";
  WriteText(vq, text + "\n");
  Toolkit tk("SOURCEKIND = WAVEFORM\nSOURCEFORMAT = WAV\nTARGETKIND = MFCC_V\nTARGETRATE = 100000.0\n"
             "WINDOWSIZE = 250000.0\nVQTABLE = " + vq + "\n");
  ASSERT_EQ(tk.parmOk, SUCCESS);
  WriteFile(tk.Path("rec.wav"), MakeWav({}, Pcm16(Synthetic(4000))));
  ParmBuf pb = OpenBuffer(&tk.heap, tk.Path("rec.wav").c_str(), 50, UNDEFF, -1, -1);
  ASSERT_NE(pb, nullptr);
  short sw[SMAX] = {1, 12, 0, 0, 0};
  Observation o = MakeObservation(&tk.heap, sw, Str2ParmKind("MFCC_V"), FALSE, FALSE);
  int n = 0;
  while (NextBufferObservation(pb, &o)) {
    // Each frame lies far nearer to the zero entry than to the one at 1000, so the symbol is that
    // entry's, 0.
    EXPECT_EQ(o.vqIndex[1], 0);
    n++;
  }
  // At 16 kHz a window is 400 samples and a step 160: (4000 - 400) / 160 gives 22 whole steps, and
  // the first window makes 23.
  EXPECT_EQ(n, 23);
  CloseBuffer(pb);
  EXPECT_EQ(toolkitErrorFlag, 0);
}

TEST(ParmFiles, VectorQuantisedTargetNeedsATable) {
  // The capture starts before the toolkit is built, since the table is looked for during
  // initialisation.
  testing::internal::CaptureStderr();
  Toolkit tk("TARGETKIND = MFCC_V\n");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(tk.parmOk, FAIL);
  EXPECT_NE(err.find("ReadChanFiles: No VQ Table Given in Configuration"), std::string::npos);
  EXPECT_NE(err.find("InitParm: ReadChanFiles failed"), std::string::npos);
}
