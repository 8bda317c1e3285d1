// Per-speaker normalization files and input transforms in the front end.
#include <gtest/gtest.h>

#include "test_hparm_support.h"

using namespace frontend;

namespace {

// Energy normalisation is off so that the energy column, too, can be compared with plain coding by
// simple arithmetic.
const char* kBase =
    "SOURCEKIND = WAVEFORM\nSOURCEFORMAT = WAV\nTARGETRATE = 100000.0\nWINDOWSIZE = 250000.0\nENORMALISE = F\n";

using Table = std::vector<std::vector<float>>;

// Codes a recording and returns its rows, fetched by index from the buffer's table. The width
// comes from the buffer, so a transform that changes the vector size needs no special care. A file
// that does not open gives an empty table. Standard output is captured here, so a caller must have
// ended its own capture first; out receives the trace text.
Table Code(Toolkit& tk, const std::string& wav, std::string* out = nullptr) {
  testing::internal::CaptureStdout();
  ParmBuf pb = OpenBuffer(&tk.heap, wav.c_str(), 50, UNDEFF, -1, -1);
  Table t;
  if (pb != nullptr) {
    ParmBufferInfo info;
    FetchBufferInfo(pb, &info);
    short sw[SMAX] = {1, static_cast<short>(info.tgtVecSize), 0, 0, 0};
    Observation o = MakeObservation(&tk.heap, sw, info.tgtPK, FALSE, FALSE);
    for (int i = 0; i < info.tabLen; i++) {
      ReadAsTable(pb, i, &o);
      t.emplace_back(o.streams[1] + 1, o.streams[1] + 1 + info.tgtVecSize);
    }
    CloseBuffer(pb);
  }
  std::string s = testing::internal::GetCapturedStdout();
  if (out != nullptr) *out = s;
  return t;
}

// The recording the tests code, as plain MFCC_E: what each normalisation is
// checked against.
Table PlainCoding() {
  Toolkit tk(std::string(kBase) + "TARGETKIND = MFCC_E\n");
  WriteFile(tk.Path("spk1_a.wav"), MakeWav({}, Pcm16(Synthetic(8000))));
  return Code(tk, tk.Path("spk1_a.wav"));
}

// Writes n numbers rising by one from v, so column c of a mean or variance is v + c and a value
// used in the wrong column is noticed.
std::string Values(int n, float v) {
  std::string s;
  for (int i = 0; i < n; i++) s += " " + std::to_string(v + i);
  return s + "\n";
}

// The search resumes one character after each hit, so overlapping matches count too.
size_t Count(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) n++;
  return n;
}

}  // namespace

TEST(Normalization, CepstralMeanPerSpeakerIsReadOnce) {
  const Table plain = PlainCoding();
  Toolkit probe;
  std::string dir = probe.dir.string();
  // In the mask %%%% picks out the four characters before the underscore as the speaker's name.
  // spk1_a.wav and spk1_b.wav both give spk1, the file looked up in CMEANDIR.
  Toolkit tk(std::string(kBase) + "TARGETKIND = MFCC_E_Z\nCMEANDIR = " + dir + "\nCMEANMASK = *%%%%_?.wav\n");
  WriteText(std::filesystem::path(dir) / "spk1", "# mean of speaker 1\n<CEPSNORM> <MFCC_E_Z>\n<MEAN> 13\n" + Values(13, 0.5f));
  WriteFile(tk.Path("spk1_a.wav"), MakeWav({}, Pcm16(Synthetic(8000))));
  WriteFile(tk.Path("spk1_b.wav"), MakeWav({}, Pcm16(Synthetic(8000))));
  std::string first, second;
  Table a = Code(tk, tk.Path("spk1_a.wav"), &first);
  Table b = Code(tk, tk.Path("spk1_b.wav"), &second);
  // The trace line for creating the mean vector stands for reading the file: once for the first
  // recording, not at all for the second, which uses the mean already held.
  EXPECT_EQ(Count(first, "meanVector = CreateVector (&gcheap:13 "), 1u);
  EXPECT_EQ(Count(second, "meanVector"), 0u);
  ASSERT_EQ(a.size(), plain.size());
  for (size_t t = 0; t < a.size(); t++)
    for (int c = 0; c < 13; c++) EXPECT_NEAR(a[t][c], plain[t][c] - (0.5f + c), 1e-4);
  // Both recordings have the same samples, so the cached mean must give exactly the same rows as
  // the one just read.
  EXPECT_EQ(a, b);
  EXPECT_EQ(toolkitErrorFlag, 0);
}

TEST(Normalization, MeanFileKindMustFitTheTarget) {
  struct Case {
    const char* fileKind;
    const char* target;
    bool accepted;
  };
  // A mean file may lack the target's _D and _A, but not its _E.
  const Case cases[] = {{"MFCC_E_D_A_Z", "MFCC_E_D_A_Z", true},
                        {"MFCC_E_Z", "MFCC_E_D_A_Z", true},
                        {"MFCC_D_Z", "MFCC_E_D_Z", false}};
  for (const Case& c : cases) {
    Toolkit probe;
    std::string dir = probe.dir.string();
    Toolkit tk(std::string(kBase) + "TARGETKIND = " + c.target + "\nCMEANDIR = " + dir + "\nCMEANMASK = *%%%%_?.wav\n");
    WriteText(std::filesystem::path(dir) / "spk1", std::string("<CEPSNORM> <") + c.fileKind + ">\n<MEAN> 2\n1 2\n");
    WriteFile(tk.Path("spk1_a.wav"), MakeWav({}, Pcm16(Synthetic(4000))));
    testing::internal::CaptureStderr();
    Code(tk, tk.Path("spk1_a.wav"));
    std::string err = testing::internal::GetCapturedStderr();
    // Only the complaint about kinds decides. The coded rows are dropped and other messages are
    // ignored, as the two-value mean is there just to complete the file.
    EXPECT_EQ(err.find("ParmKind mismatch") == std::string::npos, c.accepted) << c.fileKind << " " << err;
  }
}

TEST(Normalization, VarianceScaling) {
  const Table plain = PlainCoding();
  Toolkit probe;
  std::string dir = probe.dir.string();
  // The files are written before the toolkit is built, because initialisation already loads the
  // global scale.
  WriteText(std::filesystem::path(dir) / "global", "<VARSCALE> 13\n" + Values(13, 4.0f));
  WriteText(std::filesystem::path(dir) / "spk1", "<CEPSNORM> <MFCC_E>\n<VARIANCE> 13\n" + Values(13, 1.0f));
  testing::internal::CaptureStdout();
  Toolkit tk(std::string(kBase) + "TARGETKIND = MFCC_E\nVARSCALEFN = " + dir + "/global\nVARSCALEDIR = " + dir +
             "\nVARSCALEMASK = *%%%%_?.wav\n");
  // This capture has to end before Code starts its own.
  std::string initOut = testing::internal::GetCapturedStdout();
  EXPECT_NE(initOut.find("p->varScaleFN= CopyString: "), std::string::npos);
  EXPECT_NE(initOut.find("cf->varScale = CreateVector (x, dim):13 "), std::string::npos);
  WriteFile(tk.Path("spk1_a.wav"), MakeWav({}, Pcm16(Synthetic(8000))));
  Table scaled = Code(tk, tk.Path("spk1_a.wav"));
  ASSERT_EQ(scaled.size(), plain.size());
  // Each column is multiplied by sqrt(global / speaker variance): sqrt(4 / 1) = 2 for column 0 and
  // sqrt(16 / 13), about 1.11, for column 12. The tolerance grows with the value, with a small
  // floor for values near zero.
  for (size_t t = 0; t < scaled.size(); t++)
    for (int c = 0; c < 13; c++)
      EXPECT_NEAR(scaled[t][c], plain[t][c] * std::sqrt((4.0f + c) / (1.0f + c)), 1e-3 * std::abs(plain[t][c]) + 1e-4);
  EXPECT_EQ(toolkitErrorFlag, 0);
}

TEST(Normalization, InputTransformFromTheConfiguration) {
  const Table plain = PlainCoding();
  Toolkit probe;
  std::string dir = probe.dir.string();
  // Two outputs: the sum of c1 and c2, and twice the energy.
  std::string m = "1 1 0 0 0 0 0 0 0 0 0 0 0\n0 0 0 0 0 0 0 0 0 0 0 0 2\n";
  WriteText(std::filesystem::path(dir) / "inx",
            "~j \"inx\"\n<MMFIDMASK> * <MFCC_E> <LINXFORM>\n<VECSIZE> 13 <BLOCKINFO> 1 13\n<BLOCK> 1 <XFORM> 2 13\n" + m);
  Toolkit tk(std::string(kBase) + "TARGETKIND = MFCC_E\nMATTRANFN = " + dir + "/inx\n");
  WriteFile(tk.Path("a.wav"), MakeWav({}, Pcm16(Synthetic(8000))));
  Table got = Code(tk, tk.Path("a.wav"));
  ASSERT_EQ(got.size(), plain.size());
  ASSERT_EQ(got[0].size(), 2u);
  for (size_t t = 0; t < got.size(); t++) {
    EXPECT_NEAR(got[t][0], plain[t][0] + plain[t][1], 1e-4);
    EXPECT_NEAR(got[t][1], 2 * plain[t][12], 1e-4);
  }
  EXPECT_EQ(toolkitErrorFlag, 0);
}

// Under the old rules the speaker's variance goes through the input transform
// when its file is read; later recordings of the speaker take the cached,
// already projected values as they are. A variance of another length than the
// transform's columns cannot be projected and is used as read.
TEST(Normalization, OldRulesProjectASpeakersVarianceOnceAcrossRecordings) {
  const Table plain = PlainCoding();
  std::string twice;  // a square transform doubling every column
  for (int i = 0; i < 13; i++)
    for (int j = 0; j < 13; j++) twice += (i == j ? "2" : "0") + std::string(j == 12 ? "\n" : " ");
  struct Case {
    int varianceLength;
    float varianceFactor;  // what the transform leaves of the speaker's variance
  };
  // Doubling a column multiplies its variance by 4, which is the factor for the 13-value variance.
  // The 12-value one does not fit the 13 columns and keeps factor 1.
  for (const Case& c : {Case{13, 4.0f}, Case{12, 1.0f}}) {
    Toolkit probe;
    std::string dir = probe.dir.string();
    WriteText(std::filesystem::path(dir) / "inx",
              "~j \"inx\"\n<MMFIDMASK> * <MFCC_E> <LINXFORM>\n<VECSIZE> 13 <BLOCKINFO> 1 13\n<BLOCK> 1 <XFORM> 13 13\n" +
                  twice);
    WriteText(std::filesystem::path(dir) / "global", "<VARSCALE> 13\n" + Values(13, 4.0f));
    WriteText(std::filesystem::path(dir) / "spk1",
              "<CEPSNORM> <MFCC_E>\n<VARIANCE> " + std::to_string(c.varianceLength) + "\n" +
                  Values(c.varianceLength, 1.0f));
    testing::internal::CaptureStdout();
    Toolkit tk(std::string(kBase) + "TARGETKIND = MFCC_E\nUSEOLDXFORMCVN = T\nMATTRANFN = " + dir +
               "/inx\nVARSCALEFN = " + dir + "/global\nVARSCALEDIR = " + dir + "\nVARSCALEMASK = *%%%%_?.wav\n");
    testing::internal::GetCapturedStdout();
    WriteFile(tk.Path("spk1_a.wav"), MakeWav({}, Pcm16(Synthetic(8000))));
    std::string firstOut;
    Table first = Code(tk, tk.Path("spk1_a.wav"), &firstOut);
    // This trace line marks the projected copy, so it is expected only when the length fits.
    EXPECT_EQ(Count(firstOut, "varVector = CreateVector:13 "), c.varianceLength == 13 ? 1u : 0u);
    ASSERT_EQ(first.size(), plain.size());
    for (size_t t = 0; t < first.size(); t++)
      for (int col = 0; col < 13; col++) {
        // The global scale went through the transform too: four times its values.
        float f = col < c.varianceLength ? std::sqrt(4.0f * (4.0f + col) / (c.varianceFactor * (1.0f + col))) : 1.0f;
        EXPECT_NEAR(first[t][col], 2 * plain[t][col] * f, 1e-3 * std::abs(plain[t][col]) + 1e-3)
            << c.varianceLength << " row " << t << " col " << col;
      }
    // Projecting the cached variance a second time would turn 4 into 16 for column 0 and halve the
    // factor, so the later rows would no longer equal the first ones.
    for (int again = 0; again < 2; again++) {
      std::string out;
      Table later = Code(tk, tk.Path("spk1_a.wav"), &out);
      ASSERT_EQ(later.size(), first.size());
      // The first row is compared on its own so that a failure prints one row; the whole table is
      // then compared as a single truth value.
      EXPECT_EQ(later.front(), first.front()) << c.varianceLength << " open " << again + 2;
      EXPECT_TRUE(later == first) << c.varianceLength << " open " << again + 2;
      EXPECT_EQ(Count(out, "varVector"), 0u);
    }
    EXPECT_EQ(toolkitErrorFlag, 0);
  }
}
