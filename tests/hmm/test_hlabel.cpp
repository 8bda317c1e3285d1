#include "hmm/HLabel.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/hmm/test_hmodel_support.h"

namespace fs = std::filesystem;

namespace {

fs::path DataDir() { return fs::path(__FILE__).parent_path() / "data" / "labels"; }

// Appends a new label with the list's auxiliary levels before the tail.
Label* AddLabel(MemoryHeap* x, LabelList* ll, const std::string& name, double start, double end) {
  Label* l = NewLabel(x, ll->auxLevels);
  l->name = LookupLabId(name.c_str(), true);
  l->start = start;
  l->end = end;
  l->prev = ll->tail->prev;
  l->next = ll->tail;
  ll->tail->prev->next = l;
  ll->tail->prev = l;
  return l;
}

// A fresh folder per test, removed afterwards.
class LabelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitModelToolkit();
    dir_ = tmp_.path();
    CreateHeap(&heap_, "test labels", MSTAK, 1, 0.0f, 10000, MAX_HEAP_ELEMS);
    toolkitErrorFlag = 0;
  }
  void TearDown() override {
    ResetLabelHeaps();
    CloseMLFFile();
    DeleteHeap(&heap_);
  }
  std::string Write(const std::string& name, const std::string& text) { return WriteBelow(tmp_, name, text); }
  static std::string Read(const std::string& path) { return TempDir::Read(path); }
  // The names of the labels of list n, joined by blanks.
  static std::string Names(Transcription* t, int n = 1) {
    std::string s;
    LabelList* ll = t->head;
    for (int i = 1; i < n && ll; ++i) ll = ll->next;
    if (ll == nullptr) return "<none>";
    for (Label* l = ll->head->next; l != ll->tail; l = l->next) s += (s.empty() ? "" : " ") + std::string(l->name->text);
    return s;
  }
  Transcription* Open(const std::string& name, DataFileFormat fmt = UNDEFF) { return LOpen(&heap_, name.c_str(), fmt); }

  TempDir tmp_;
  fs::path dir_;
  MemoryHeap heap_;
};

// Sets HLABEL settings for one test and puts the defaults back afterwards.
struct LabelSettings {
  explicit LabelSettings(const std::string& lines) {
    const std::string path = (fs::temp_directory_path() / ("sunfall_hlabel_cfg_" + std::to_string(getpid()))).string();
    std::ofstream(path) << lines;
    ReadConfigFile(path.c_str());
    fs::remove(path);
    InitLabelModule();
  }
  ~LabelSettings() {
    InitModelToolkit();
  }
};

}  // namespace

TEST(HLabelNames, SameTextSameIdAndLookupWithoutCreate) {
  InitModelToolkit();
  LabId a = LookupLabId("hello-name", true);
  EXPECT_EQ(a, LookupLabId("hello-name", true));
  EXPECT_STREQ(a->text, "hello-name");
  EXPECT_EQ(LookupLabId("never-entered-name", false), nullptr);
  EXPECT_EQ(LookupLabId("never-entered-name", false), nullptr);
  // Bytes above 127 count as negative values.
  EXPECT_EQ(LabelHash("\xE9"), static_cast<unsigned>(-23));
  EXPECT_EQ(LabelHash("ab"), 97u * 31u + 98u);
}

// The table has 250007 buckets: two names whose hashes agree modulo 250007
// share a chain, so looking up the older one passes the newer first. The
// statistics trace (every 100th look-up) shows the extra step: 100 look-ups
// between two reports take 200 steps instead of 100. The table lives for the
// process, so the two are names it does not hold yet: entered now, they
// lead their chain whatever ran before.
TEST(HLabelNames, NamesOfOneBucketShareAChain) {
  std::map<unsigned, std::string> seen;
  std::string older, newer;
  for (int i = 0; newer.empty(); ++i) {
    const std::string name = "bucket-" + std::to_string(i);
    if (LookupLabId(name.c_str(), false) != nullptr) continue;
    auto [it, fresh] = seen.emplace(LabelHash(name.c_str()) % 250007u, name);
    if (!fresh) older = it->second, newer = name;
  }
  LabelSettings s("HLABEL: TRACE = 32\n");
  testing::internal::CaptureStdout();
  LabId a = LookupLabId(older.c_str(), true);
  LabId b = LookupLabId(newer.c_str(), true);
  testing::internal::GetCapturedStdout();
  EXPECT_NE(a, b);
  EXPECT_EQ(LookupLabId(newer.c_str(), false), b);
  testing::internal::CaptureStdout();
  for (int i = 0; i < 200; ++i) ASSERT_EQ(LookupLabId(older.c_str(), false), a);
  std::istringstream out(testing::internal::GetCapturedStdout());
  std::vector<double> steps;
  long long accesses = 0;
  for (std::string line; std::getline(out, line);) {
    if (line.rfind("Total Accesses: ", 0) == 0) accesses = std::stoll(line.substr(16));
    if (line.rfind("Ave Search Len: ", 0) == 0) steps.push_back(std::stod(line.substr(16)) * double(accesses));
  }
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_NEAR(steps[1] - steps[0], 200.0, 5.0);
}

TEST(HLabelNames, StripTriphoneContext) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a-b+c", "b"}, {"a-b", "b"}, {"b+c", "b"}, {"b", "b"}, {"x-y-z+w", "y-z"}, {"+a", ""}};
  for (const auto& [in, out] : cases) {
    std::vector<char> buf(in.begin(), in.end());
    buf.push_back('\0');
    StripTriphoneContext(buf.data());
    EXPECT_EQ(std::string(buf.data()), out) << in;
  }
}

TEST_F(LabelTest, ListOperationsAndTheirErrors) {
  Transcription* t = NewTranscription(&heap_);
  LabelList* ll = AppendLabelList(t, NewLabelList(&heap_, 1));
  EXPECT_EQ(AppendLabelList(t, nullptr), nullptr);
  EXPECT_EQ(CountLabels(ll), 0);
  EXPECT_EQ(CountLabels(nullptr), 0);
  // Four labels; only the last has an auxiliary name at level 1.
  for (int i = 0; i < 4; ++i) AddLabel(&heap_, ll, "l" + std::to_string(i), 0.0, 100.0 * (i + 1));
  GetLabN(ll, 4)->auxNames[1] = LookupLabId("W", true);
  EXPECT_EQ(CountLabels(ll), 4);
  EXPECT_EQ(GetLabelList(t, 0), ll);
  EXPECT_EQ(GetLabN(ll, 4)->end, 400.0);
  EXPECT_EQ(AuxLabelEndTime(GetLabN(ll, 1), 1), 300.0);
  EXPECT_EQ(AuxLabelEndTime(GetLabN(ll, 1), 0), 100.0);
  EXPECT_EQ(toolkitErrorFlag, 0);

  testing::internal::CaptureStderr();
  EXPECT_EQ(GetLabN(ll, 0), nullptr);
  EXPECT_EQ(GetLabelList(t, 2), nullptr);
  DeleteLabel(ll->head);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("GetLabN: 0'th label nonexistent"), std::string::npos);
  EXPECT_NE(err.find("GetLabelList: n[2] > numLists[1]"), std::string::npos);
  EXPECT_NE(err.find("DeleteLabel: attempt to delete sentinel"), std::string::npos);
  EXPECT_EQ(toolkitErrorFlag, 1);
  EXPECT_EQ(CountLabels(ll), 4);
  DeleteLabel(GetLabN(ll, 2));
  EXPECT_EQ(CountLabels(ll), 3);
}

TEST_F(LabelTest, ReadsTheFourFormatsFromFixtures) {
  Transcription* t = Open((DataDir() / "native_alt.lab").string());
  ASSERT_EQ(t->numLists, 2);
  EXPECT_EQ(Names(t, 1), "sil hh ax");
  EXPECT_EQ(Names(t, 2), "sil");
  Label* l = GetLabN(t->head, 2);
  EXPECT_EQ(l->start, 1000000.0);
  EXPECT_EQ(l->end, 2500000.0);
  EXPECT_FLOAT_EQ(l->score, -20.25f);
  EXPECT_EQ(t->head->auxLevels, 1);
  EXPECT_STREQ(l->auxNames[1]->text, "HELLO");
  EXPECT_EQ(GetLabN(t->head, 3)->auxNames[1], nullptr);

  t = Open((DataDir() / "timit.phn").string(), TIMIT);
  EXPECT_EQ(Names(t), "h# hh ax");
  EXPECT_EQ(GetLabN(t->head, 2)->start, 3200.0 * 625);
  EXPECT_EQ(GetLabN(t->head, 2)->end, 4800.0 * 625);

  t = Open((DataDir() / "scribe.lab").string(), SCRIBE);
  EXPECT_EQ(Names(t), "hello_world there");
  EXPECT_EQ(GetLabN(t->head, 1)->end, 1600.0 * 500);
  EXPECT_EQ(GetLabN(t->head, 2)->start, 1600.0 * 500);

  t = Open((DataDir() / "esps.lab").string(), ESPS);
  EXPECT_EQ(Names(t), "sil hh");
  EXPECT_EQ(GetLabN(t->head, 1)->start, 0.0);
  EXPECT_NEAR(GetLabN(t->head, 2)->start, 1000000.0, 1e-3);
  EXPECT_NEAR(GetLabN(t->head, 2)->end, 2500000.0, 1e-3);
  EXPECT_EQ(toolkitErrorFlag, 0);
}

TEST_F(LabelTest, NativeTextEdgeCases) {
  // An empty line ends the list: what follows is junk and is not read.
  std::string p = Write("junk.lab", "a\nb\n\nc\n");
  testing::internal::CaptureStderr();
  Transcription* t = Open(p);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("LoadNativeLabels: Junk at end of NATIVE transcription"),
            std::string::npos);
  EXPECT_EQ(Names(t), "a b");

  // One number before the name is a start time only; quoted numbers are names.
  toolkitErrorFlag = 0;
  t = Open(Write("times.lab", "5 x\n\"7\"\n"));
  EXPECT_EQ(Names(t), "x 7");
  EXPECT_EQ(GetLabN(t->head, 1)->start, 5.0);
  EXPECT_EQ(GetLabN(t->head, 1)->end, -1.0);
  EXPECT_EQ(GetLabN(t->head, 2)->start, -1.0);
  EXPECT_EQ(toolkitErrorFlag, 0);

  // A line holds at most 99 auxiliary fields; one that has 99 or more is
  // reported, and its first 99 are stored.
  for (int fields : {98, 99, 101}) {
    std::string line = "x";
    for (int i = 1; i <= fields; ++i) line += " w" + std::to_string(i);
    toolkitErrorFlag = 0;
    testing::internal::CaptureStderr();
    t = Open(Write("aux" + std::to_string(fields) + ".lab", line + "\n"));
    const bool reported =
        testing::internal::GetCapturedStderr().find("ExtendAux: Too many auxiliary fields in label file") !=
        std::string::npos;
    EXPECT_EQ(reported, fields >= 99) << fields;
    EXPECT_EQ(toolkitErrorFlag, fields >= 99 ? 1 : 0) << fields;
    EXPECT_EQ(t->head->auxLevels, std::min(fields, 99)) << fields;
  }

  // The per-phone extension cannot be read back.
  testing::internal::CaptureStderr();
  Open(Write("rec.lab", "0 10 aa -1.5 -2.5 -3.5 HELLO\n"));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("LoadNativeList: Aux Label Name Expected"), std::string::npos);
}

TEST_F(LabelTest, PlainFormatsTakeOtherWhiteSpaceIntoWords) {
  // A form feed used to stop the word reader without moving on.
  testing::internal::CaptureStderr();
  Transcription* t = Open(Write("ff.lab", "LBB: 1,, 2, x\nLBA:; 160\f,, 3200, y\n"), SCRIBE);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(Names(t).substr(0, 1), "x");
}

TEST_F(LabelTest, TransAltKeepsOnlyTheChosenAlternative) {
  LabelSettings s("HLABEL: TRANSALT = 2\n");
  Transcription* t = Open((DataDir() / "native_alt.lab").string());
  ASSERT_EQ(t->numLists, 1);
  EXPECT_EQ(Names(t), "sil");
  EXPECT_EQ(GetLabN(t->head, 1)->end, 3000000.0);
}

TEST_F(LabelTest, MasterLabelFilePatternsAndDirectories) {
  Write("d/r.lab", "from-d\n");
  Write("e/q/r.lab", "from-e-q\n");
  std::string mlf = Write("all.mlf",
                          "  #!MLF!#  \r\n"
                          "\"*/utt1.lab\"\r\n"
                          "HELLO\r\n"
                          "WORLD 1.5\r\n"
                          ".\r\n"
                          "\"/x/fixed.lab\"\n"
                          "a.b\n"
                          ".\n"
                          "\"*/a/*.lab\"\n"
                          "general\n"
                          ".\n"
                          "\"*/r.lab\" -> \"" + (dir_ / "d").string() + "\"\n"
                          "\"/p/q/s/r2.lab\" => \"" + (dir_ / "e").string() + "\"\n"
                          "\"/p/q/r.lab\" => \"" + (dir_ / "e").string() + "\"\n");
  ASSERT_EQ(LoadMasterFile(mlf.c_str()), SUCCESS);
  EXPECT_EQ(NumMLFEntries(), 6);
  EXPECT_EQ(toolkitErrorFlag, 0);

  // Any-path patterns match by base name in any folder.
  Transcription* t = Open("/some/where/utt1.lab");
  EXPECT_EQ(Names(t), "HELLO WORLD");
  EXPECT_FLOAT_EQ(GetLabN(t->head, 2)->score, 1.5f);
  EXPECT_EQ(Names(Open("utt1.lab")), "HELLO WORLD");
  // A fixed pattern matches only its own name; "." inside a label is a name.
  EXPECT_EQ(Names(Open("/x/fixed.lab")), "a.b");
  EXPECT_EQ(Names(Open("/z/a/k.lab")), "general");
  // "->" tries only dir/base name; "=>" adds the name's folders one by one.
  EXPECT_EQ(Names(Open("/m/n/r.lab")), "from-d");
  EXPECT_EQ(Names(Open("/p/q/r.lab")), "from-d");  // the earlier "->" entry matches first
  EXPECT_EQ(toolkitErrorFlag, 0);

  // Nothing matches and no such file: an empty transcription and 6510.
  testing::internal::CaptureStderr();
  t = Open("/nowhere/none.lab");
  EXPECT_NE(testing::internal::GetCapturedStderr().find("LOpen: Unable to open label file /nowhere/none.lab"),
            std::string::npos);
  EXPECT_EQ(t->numLists, 0);
  EXPECT_EQ(toolkitErrorFlag, 1);

  // After the resets a new MLF starts from an empty index; closing twice is
  // harmless.
  ResetLabelHeaps();
  CloseMLFFile();
  CloseMLFFile();
  EXPECT_EQ(NumMLFEntries(), 0);
}

TEST_F(LabelTest, FullSubdirectoryTriesInnerFoldersFirst) {
  Write("e/q/r.lab", "from-e-q\n");
  std::string mlf = Write("sub.mlf", "#!MLF!#\n\"/p/q/r.lab\" => \"" + (dir_ / "e").string() + "\"\n");
  ASSERT_EQ(LoadMasterFile(mlf.c_str()), SUCCESS);
  EXPECT_EQ(Names(Open("/p/q/r.lab")), "from-e-q");
}

TEST_F(LabelTest, MasterLabelFileErrorsAndTheEngineForm) {
  // The engine's own form: header with CR LF, one entry, no final "." line.
  std::string mlf = Write("engine.mlf", "#!MLF!#\r\n\"*/utt7.lab\"\nGOOD\nMORNING\n");
  ASSERT_EQ(LoadMasterFile(mlf.c_str()), SUCCESS);
  EXPECT_EQ(Names(Open("/rec/utt7.lab")), "GOOD MORNING");
  ResetLabelHeaps();
  CloseMLFFile();

  testing::internal::CaptureStderr();
  LoadMasterFile(Write("nohdr.mlf", "#!MLF!# x\n\"*/a.lab\"\nA\n.\n\"b.lab\" -> \n").c_str());
  EXPECT_EQ(LoadMasterFile((dir_ / "missing.mlf").c_str()), FAIL);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("LoadMasterFile: MLF file header is missing"), std::string::npos);
  EXPECT_NE(err.find("LoadMasterFile: Missing subdir in MLF"), std::string::npos);
  EXPECT_NE(err.find("LoadMasterFile: cannot open MLF"), std::string::npos);
  EXPECT_EQ(NumMLFEntries(), 1);  // indexing went on after the bad header
  EXPECT_EQ(Names(Open("q/a.lab")), "A");
}

TEST_F(LabelTest, CompatibilityModeEndsEntriesAtDotLinesWithBlanks) {
  const std::string text = "#!MLF!#\n\"*/a.lab\"\nA\nB\n . \n\"*/b.lab\"\nC\n.\n";
  {
    // Off: only a line that is exactly "." ends an entry.
    ASSERT_EQ(LoadMasterFile(Write("off.mlf", text).c_str()), SUCCESS);
    EXPECT_EQ(NumMLFEntries(), 1);
    ResetLabelHeaps();
    CloseMLFFile();
  }
  LabelSettings s("HLABEL: V1COMPAT = T\n");
  testing::internal::CaptureStdout();
  ASSERT_EQ(LoadMasterFile(Write("on.mlf", text).c_str()), SUCCESS);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("LoadMasterFile: . or /// on line with spaces in"), std::string::npos) << out;
  EXPECT_EQ(NumMLFEntries(), 2);
  EXPECT_EQ(Names(Open("x/a.lab")), "A B");
  EXPECT_EQ(Names(Open("x/b.lab")), "C");
  EXPECT_EQ(toolkitErrorFlag, 0);  // a warning only
}

TEST_F(LabelTest, SearchResumesAfterTheLastEntryUsed) {
  std::string text = "#!MLF!#\n";
  for (int i = 1; i <= 3; ++i) text += "\"*/u" + std::to_string(i) + ".lab\"\nW" + std::to_string(i) + "\n.\n";
  ASSERT_EQ(LoadMasterFile(Write("three.mlf", text).c_str()), SUCCESS);
  EXPECT_EQ(Names(Open("u1.lab")), "W1");
  EXPECT_EQ(Names(Open("u2.lab")), "W2");
  EXPECT_EQ(Names(Open("u1.lab")), "W1");  // an earlier entry is still found
  EXPECT_EQ(Names(Open("u3.lab")), "W3");
}

namespace {

// A list of three labels; the second carries the per-phone vector.
Transcription* ResultTranscription(MemoryHeap* x, double* phones, bool scores) {
  Transcription* t = NewTranscription(x);
  LabelList* ll = AppendLabelList(t, NewLabelList(x, 1));
  const char* names[] = {"sil", "hh", "ax"};
  for (int i = 0; i < 3; ++i) {
    Label* l = AddLabel(x, ll, names[i], 100000.0 * i, 100000.0 * (i + 1));
    if (scores) {
      l->score = -10.5f * (i + 1);
      l->score2 = -1.25f;
    }
    l->phoneScores = phones;
  }
  GetLabN(ll, 2)->auxNames[1] = LookupLabId("HELLO", true);
  return t;
}

}  // namespace

TEST_F(LabelTest, SaveWritesResultLinesWithThePerPhoneValues) {
  double phones[NUMPHONES];
  for (int p = 0; p < NUMPHONES; ++p) phones[p] = -0.5 * p - 0.0000004;
  std::string path = (dir_ / "utt.rec").string();
  ASSERT_EQ(LSave(path.c_str(), ResultTranscription(&heap_, phones, true), UNDEFF, 1), 0);
  std::string expected;
  const char* names[] = {"sil", "hh", "ax"};
  for (int i = 0; i < 3; ++i) {
    char buf[64];
    snprintf(buf, sizeof buf, "%d %d %s %f %f", 100000 * i, 100000 * (i + 1), names[i], -10.5 * (i + 1), -1.25);
    expected += buf;
    for (int p = 0; p < NUMPHONES; ++p) {
      snprintf(buf, sizeof buf, " %f", phones[p]);
      expected += buf;
    }
    expected += i == 1 ? " HELLO\n" : "\n";
  }
  EXPECT_EQ(Read(path), expected);
  // 2 + 44 numbers after each name.
  std::istringstream line(Read(path).substr(0, Read(path).find('\n')));
  std::vector<std::string> fields;
  for (std::string f; line >> f;) fields.push_back(f);
  EXPECT_EQ(fields.size(), 49u);
  EXPECT_EQ(fields[5], "-0.000000");

  // Without any non-zero score there is no score column, nor per-phone values.
  ASSERT_EQ(LSave(path.c_str(), ResultTranscription(&heap_, phones, false), NATIVE, 1), 0);
  EXPECT_EQ(Read(path), "0 100000 sil\n100000 200000 hh HELLO\n200000 300000 ax\n");
}

TEST_F(LabelTest, SaveTimesListsAndEsps) {
  Transcription* t = NewTranscription(&heap_);
  LabelList* a = AppendLabelList(t, NewLabelList(&heap_, 0));
  LabelList* b = AppendLabelList(t, NewLabelList(&heap_, 0));
  auto add = [&](LabelList* ll, const char* name, double s, double e) { AddLabel(&heap_, ll, name, s, e); };
  add(a, "x", -1, -1);
  add(a, "y", 0, -1);
  add(a, "z", 12.4, 10000000);
  add(b, "w", 0, 10);
  std::string path = (dir_ / "two.lab").string();
  ASSERT_EQ(LSave(path.c_str(), t, NATIVE, 0), 0);
  EXPECT_EQ(Read(path), "x\n0 y\n12 10000000 z\n///\n0 10 w\n");
  Transcription* back = Open(path);
  ASSERT_EQ(back->numLists, 2);
  EXPECT_EQ(Names(back, 1), "x y z");
  EXPECT_EQ(Names(back, 2), "w");
  EXPECT_EQ(GetLabN(back->head, 3)->end, 10000000.0);

  testing::internal::CaptureStderr();
  ASSERT_EQ(LSave(path.c_str(), t, ESPS, 0), 0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("SaveESPSLabels: can't save multiple level transcription."),
            std::string::npos);
  EXPECT_EQ(Read(path), "#\n-0.000000 121 x\n-0.000000 121 y\n1.000000 121 z\n");

  toolkitErrorFlag = 0;
  testing::internal::CaptureStderr();
  EXPECT_EQ(LSave(path.c_str(), t, TIMIT, 0), -1);
  EXPECT_EQ(LSave((dir_ / "no/such/dir.lab").c_str(), t, NATIVE, 0), -1);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("LSave: Illegal label file format."), std::string::npos);
  EXPECT_NE(err.find("LSave 1: Unable to create label file"), std::string::npos);
  EXPECT_EQ(toolkitErrorFlag, 0);  // recoverable reports only
}
