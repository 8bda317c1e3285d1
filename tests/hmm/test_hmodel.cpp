/*
 * Checks the loading of model sets: lists of names, definition files in text and mixed binary
 * form, the macro table, the token scanner and input transforms. Most tests write small files into
 * a temporary directory, load them through the fixture, and then inspect the set that results. A
 * generated 44-phone set covers the large case, including the table of state slots that the loader
 * fills. Failing inputs are checked twice over, for the messages they print and for the empty set
 * they must leave. Captured output has to be collected before a test goes on to its assertions.
 */
#include "hmm/HModel.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "hmm/HUtil.h"
#include "tests/hmm/test_hmodel_support.h"
#include "tests/support/ModelFixture.h"

namespace fs = std::filesystem;

namespace {

// One small set in text, written by the tests below: a single stream of 2,
// two models sharing a state macro.
const char* kSmallOptions = "~o <STREAMINFO> 1 2 <VECSIZE> 2 <NULLD> <USER> <DIAGC>\n";
// State 1 only enters and state 3 only leaves, so state 2 is the one with output. Row 2 must sum
// to 1 (0.7 + 0.3), and the row of the last state is zero.
const char* kTrans3 = "<TRANSP> 3\n0 1 0\n0 0.7 0.3\n0 0 0\n";

// Gives each test a freshly initialised toolkit, a temporary directory and an owner for the sets
// it loads. A test usually writes its files, calls Load or LoadText and looks up models by name.
class ModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitModelToolkit();
    dir_ = tmp_.path();
    // Cleared here so that a test asserting 0 sees only errors of its own.
    toolkitErrorFlag = 0;
  }
  std::string Write(const std::string& name, const std::string& text) { return WriteBelow(tmp_, name, text); }
  HMMSet* NewSet() { return sets_.NewSet(); }
  // A table, where given, receives one state pointer per slot and must have room for
  // STATEMACROCOUNT of them. Without one the set is loaded on its own.
  HMMSet* Load(const std::string& mmf, const std::string& list, ReturnStatus* result, StateMacroTable table = nullptr) {
    return sets_.Load(mmf, list, result, table);
  }
  // Uses the same two file names every time, so a second call in one test overwrites the files of
  // the first.
  HMMSet* LoadText(const std::string& mmfText, const std::string& listText, ReturnStatus* result) {
    return Load(Write("m.mmf", mmfText), Write("list", listText), result);
  }
  static HMMDef* Model(HMMSet* hset, const char* name) {
    // LookupMacro accepts a null id and answers null, so an unknown name comes back as nullptr.
    // Only physical models are found here, because a name that is merely logical has no 'h' macro.
    Macro* m = LookupMacro(hset, 'h', LookupLabId(name, false));
    return m ? static_cast<HMMDef*>(m->structure) : nullptr;
  }

  TempDir tmp_;
  fs::path dir_;
  // Declared after tmp_, so the sets are destroyed before the directory that holds their files.
  ModelSets sets_;
};

// The variances are fixed at 1 and 4, so states differ only in the means passed in.
std::string SmallState(float m1, float m2) {
  std::ostringstream s;
  s << "<MEAN> 2\n" << m1 << " " << m2 << "\n<VARIANCE> 2\n1 4\n";
  return s.str();
}

// state may be a whole state body or a reference such as ~s "shared"; either lands at state 2, the
// only one with output.
std::string SmallModel(const std::string& name, const std::string& state) {
  return "~h \"" + name + "\"\n<BEGINHMM> <NUMSTATES> 3 <STATE> 2\n" + state + kTrans3 + "<ENDHMM>\n";
}

}  // namespace

// ---------------------------------------------------------------------------
// The generated 44-phone set

TEST_F(ModelTest, GeneratedSetLoadsAndFillsEveryStateSlot) {
  ASSERT_TRUE(modelfixture::WriteModelSet(dir_.string()));
  // An address that is neither null nor valid: a slot the loader forgets would fail the comparison
  // with the macro further down.
  std::vector<StateInfo*> table(STATEMACROCOUNT, reinterpret_cast<StateInfo*>(0x1));  // garbage on purpose
  ReturnStatus r;
  // Keeps what a successful load prints out of the test log.
  testing::internal::CaptureStdout();
  HMMSet* hset = Load((dir_ / "hmmdefs").string(), (dir_ / "hmmlist").string(), &r, table.data());
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(r, SUCCESS);
  EXPECT_EQ(toolkitErrorFlag, 0);
  EXPECT_EQ(hset->logicalCount, 44);
  EXPECT_EQ(hset->physicalCount, 44);
  // 44 phones with 3 states each give 132, plus the single matrix they share.
  EXPECT_EQ(hset->macroCount, 133);  // 132 states and one transition matrix
  EXPECT_EQ(hset->hsKind, SHAREDHS);
  EXPECT_EQ(hset->covKind, DIAGC);
  EXPECT_EQ(hset->vecSize, 39);
  EXPECT_EQ(hset->swidth[0], 1);
  EXPECT_EQ(hset->swidth[1], 39);
  EXPECT_EQ(hset->stateCount, 132);
  EXPECT_EQ(hset->sharedStateCount, 132);
  EXPECT_EQ(hset->mixtureCount, 132);
  EXPECT_EQ(hset->transMatCount, 1);
  // Three states with output, plus the entry and the exit state.
  EXPECT_EQ(LargestStateCount(hset), 5);
  EXPECT_EQ(LargestMixtureCount(hset), 1);
  char buf[64];
  EXPECT_STREQ(ParmKindToString(hset->parmKind, buf), "MFCC_E_D_A");

  int unusual = 0;
  for (int k = 0; k < STATEMACROCOUNT; ++k) {
    std::string name = StateMacroName(k);
    // Compares the module's name table with the one the fixture generates from, so a change to
    // only one of them shows here.
    EXPECT_EQ(name, modelfixture::StateMacroName(k));
    // Counts names whose last part is not 1, to show that the number at the end cannot be assumed.
    if (name.substr(name.rfind('_')) != "_1") ++unusual;
    Macro* m = LookupMacro(hset, 's', LookupLabId(name.c_str(), false));
    ASSERT_NE(m, nullptr) << name;
    EXPECT_EQ(table[k], m->structure) << name;
    // And it is the state the phone's model uses at that position.
    HMMDef* hmm = Model(hset, kStatePhones[k / 3]);
    ASSERT_NE(hmm, nullptr);
    // Slots run phone by phone with three states each, numbered from 2. Slot 104 gives phone 34
    // and remainder 2, so state 4 of "sil".
    EXPECT_EQ(hmm->states[2 + k % 3], table[k]);
  }
  EXPECT_EQ(unusual, 16);
  EXPECT_STREQ(StateMacroName(0), "ST_aa_2_1");
  EXPECT_STREQ(StateMacroName(25), "ST_ch_3_10");
  EXPECT_STREQ(StateMacroName(104), "ST_sil_4_1");
  EXPECT_STREQ(StateMacroName(131), "ST_zh_4_1");
  // Means follow the generator's layout.
  MixPDF* mp = table[3 * modelfixture::PhoneIndex("sil") + 2]->streams[1].cpdf[1].pdf;
  std::vector<float> mean = modelfixture::PhoneStateMean(modelfixture::PhoneIndex("sil"), 4);
  // Vectors of the toolkit start at index 1, the generator's at 0.
  for (int d = 1; d <= 39; ++d) EXPECT_EQ(mp->mean[d], mean[d - 1]);
  // The check computed every constant.
  EXPECT_NEAR(mp->gConst, 39 * LOG2PI, 1e-3);
}

TEST_F(ModelTest, AModelFileWithoutOneStateMacroIsRefused) {
  modelfixture::ModelSetOptions options;
  options.omitStateMacro = "ST_t_4_26";
  ASSERT_TRUE(modelfixture::WriteModelSet(dir_.string(), options));
  std::vector<StateInfo*> table(STATEMACROCOUNT, reinterpret_cast<StateInfo*>(0x1));
  ReturnStatus r;
  testing::internal::CaptureStderr();
  HMMSet* hset = Load((dir_ / "hmmdefs").string(), (dir_ / "hmmlist").string(), &r, table.data());
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(r, FAIL);
  EXPECT_NE(err.find("ST_t_4_26"), std::string::npos);
  // The slots held a garbage address before the call, so null here means the failed load cleared
  // them, including those for states it had already read.
  for (StateInfo* si : table) EXPECT_EQ(si, nullptr);  // no slot left pointing anywhere
  // One missing state macro discards the whole set, not just the model that needs it.
  EXPECT_EQ(hset->physicalCount, 0);
  EXPECT_EQ(hset->macroCount, 0);
  EXPECT_EQ(LookupMacro(hset, 'h', LookupLabId("aa", false)), nullptr);
}

TEST_F(ModelTest, AStateUnderTwoNamesFillsBothSlots) {
  // "ST_zh_4_1" is defined as the state of "ST_zh_3_1".
  std::string text = modelfixture::ModelDefinitionText();
  size_t a = text.find("~s \"ST_zh_4_1\"\n");
  size_t b = text.find("~h ", a);
  ASSERT_NE(a, std::string::npos);
  // The replaced stretch runs from the macro's header to the next model definition, so the body of
  // the state goes and a reference to the earlier macro takes its place.
  text.replace(a, b - a, "~s \"ST_zh_4_1\"\n~s \"ST_zh_3_1\"\n");
  std::vector<StateInfo*> table(STATEMACROCOUNT, nullptr);
  ReturnStatus r;
  testing::internal::CaptureStdout();
  HMMSet* hset = Load(Write("hmmdefs", text), Write("hmmlist", modelfixture::ModelListText()), &r, table.data());
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(r, SUCCESS);
  // Slots 130 and 131 are states 3 and 4 of the last phone. Both names must lead to the same
  // object, which leaves 131 distinct states out of 132 names.
  EXPECT_EQ(table[131], table[130]);
  EXPECT_NE(table[131], nullptr);
  EXPECT_EQ(hset->sharedStateCount, 131);
}

// ---------------------------------------------------------------------------
// Model lists

TEST_F(ModelTest, ModelListLogicalAndPhysicalNames) {
  HMMSet* hset = NewSet();
  // A blank line and leading spaces are ignored. "b c" makes b a logical name for the physical
  // model c, while a line with one name uses it for both.
  ASSERT_EQ(MakeHMMSet(hset, Write("list", "a\n\nb c\n  c\n").c_str()), SUCCESS);
  EXPECT_EQ(hset->logicalCount, 3);
  EXPECT_EQ(hset->physicalCount, 2);
  EXPECT_EQ(Model(hset, "a")->useCount, 1);
  // One name gives 1 but two names give 3, so useCount is not simply the number of logical names.
  EXPECT_EQ(Model(hset, "c")->useCount, 3);
  Macro* lb = LookupMacro(hset, 'l', LookupLabId("b", false));
  ASSERT_NE(lb, nullptr);
  // The logical macro points straight at the physical model's definition, so b and c share one
  // object.
  EXPECT_EQ(lb->structure, Model(hset, "c"));
  EXPECT_EQ(LookupMacro(hset, 'h', LookupLabId("b", false)), nullptr);
  EXPECT_EQ(LookupMacro(hset, 'h', nullptr), nullptr);
}

// Names whose models fall into chosen buckets of the macro table: its first
// and last 64, either side of a word of 64 buckets and of a run of 4,096, and
// two names in one bucket.
std::vector<std::string> NamesAcrossTheTable() {
  // Half-open ranges of bucket numbers. 249984 is 3906 * 64, so the last range is the incomplete
  // word at the end of the table.
  std::vector<std::pair<unsigned, unsigned>> ranges = {{0, 64},       {64, 128},        {4032, 4096},
                                                       {4096, 4160}, {123456, 123520}, {249984, MACHASHSIZE}};
  std::vector<std::string> names;
  std::map<unsigned, std::string> seen;
  bool shared = false;
  // Runs until each range has given one name and a pair with a common bucket has turned up, which
  // makes eight names in all.
  for (int i = 0; !ranges.empty() || !shared; ++i) {
    const std::string name = "walk-" + std::to_string(i);
    // Must be the same calculation the macro table uses; the first and last macros are checked
    // against it in the walk test.
    const unsigned b = LabelHash(name.c_str()) % MACHASHSIZE;
    auto in = std::find_if(ranges.begin(), ranges.end(), [&](auto r) { return b >= r.first && b < r.second; });
    if (in != ranges.end()) {
      // A range is dropped once it is hit, so it supplies a single name.
      ranges.erase(in);
      names.push_back(name);
    } else if (!shared && !seen.emplace(b, name).second) {
      shared = true;
      // emplace keeps the earlier entry when the bucket is taken, so this is the older name of the
      // pair.
      names.push_back(seen[b]);
      names.push_back(name);
    }
  }
  return names;
}

// Every macro of the set, reading every head of the table.
std::vector<Macro*> EveryBucketsMacros(HMMSet* hset) {
  // The slow but plain walk over each head and chain, used as the reference for the order of the
  // quicker walks.
  std::vector<Macro*> all;
  for (unsigned b = 0; b < hset->macroBuckets; ++b)
    for (Macro* m = hset->macroTable[b]; m != nullptr; m = m->next) all.push_back(m);
  return all;
}

// The walks visit only the buckets that hold macros, in bucket order and each
// chain from its head: the order of a walk over all 250,007 heads.
TEST_F(ModelTest, WalksVisitTheUsedBucketsInBucketOrder) {
  const std::vector<std::string> names = NamesAcrossTheTable();
  std::string text;
  for (const std::string& n : names) text += n + "\n";
  // The first line of the bad list is valid, so x is already in the set when the three names on
  // the second line make it fail.
  const std::string list = Write("list", text), bad = Write("bad", "x\ny z w\n");
  auto failList = [&](HMMSet* set) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(MakeHMMSet(set, bad.c_str()), FAIL);
    testing::internal::GetCapturedStderr();
  };
  HMMSet* fresh = NewSet();
  // Failing once leaves the set empty but used, and filling it again must give the same walks as a
  // set that was never touched.
  HMMSet* emptied = NewSet();  // a set emptied once before
  failList(emptied);
  for (HMMSet* set : {fresh, emptied}) {
    ASSERT_EQ(MakeHMMSet(set, list.c_str()), SUCCESS);
    const std::vector<Macro*> all = EveryBucketsMacros(set);
    // Each name stands alone on its line, so eight names give 16 macros.
    ASSERT_EQ(all.size(), 2 * names.size());  // an l and an h macro each
    // Ties the bucket numbers computed here to the real table: the first macro lies in the first
    // word of buckets and the last in the final, shorter one.
    EXPECT_LT(LabelHash(all.front()->id->text) % MACHASHSIZE, 64u);
    EXPECT_GE(LabelHash(all.back()->id->text) % MACHASHSIZE, 249984u);
    std::vector<Macro*> walked;
    ForEachMacro(set, [&](Macro* m) { walked.push_back(m); });
    EXPECT_EQ(walked, all);
    std::vector<Macro*> models, scanned;
    // Only the 'h' macros are kept, in table order, because a model scan steps over the logical
    // names.
    for (Macro* m : all)
      if (m->type == 'h') models.push_back(m);
    HMMScan sc;
    NewHMMScan(set, &sc);
    // The scan stands on its first model as soon as it is made, so the model is read before each
    // step. Advancing first would lose it.
    do scanned.push_back(sc.mac);
    while (ScanNextModel(&sc));
    EndModelScan(&sc);
    EXPECT_EQ(scanned, models);
  }
  // Emptied by a failed list, the set walks nothing and finds none of them.
  failList(fresh);
  int left = 0;
  ForEachMacro(fresh, [&](Macro*) { ++left; });
  EXPECT_EQ(left, 0);
  EXPECT_TRUE(EveryBucketsMacros(fresh).empty());
  EXPECT_EQ(LookupMacro(fresh, 'h', LookupLabId(names.back().c_str(), false)), nullptr);
}

TEST_F(ModelTest, ModelListErrorsLeaveAnEmptySet) {
  // The first list has three names on its second line. The second names a twice, which is refused
  // because a logical name may occur once only.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a\nb c d\n", "InitHMMSet: Expected newline after 2'th HMM"},
      {"a\nb\na\n", "CreateHMM: multiple use of logical HMM name a"},
  };
  for (const auto& [list, message] : cases) {
    HMMSet* hset = NewSet();
    testing::internal::CaptureStderr();
    EXPECT_EQ(MakeHMMSet(hset, Write("list", list).c_str()), FAIL);
    EXPECT_NE(testing::internal::GetCapturedStderr().find(message), std::string::npos) << message;
    EXPECT_EQ(hset->logicalCount, 0);
    EXPECT_EQ(hset->physicalCount, 0);
    // The name a was accepted before the error, so this shows that the earlier entries were taken
    // back.
    EXPECT_EQ(LookupMacro(hset, 'l', LookupLabId("a", false)), nullptr);
  }
  HMMSet* hset = NewSet();
  testing::internal::CaptureStderr();
  EXPECT_EQ(MakeHMMSet(hset, (dir_ / "missing").c_str()), FAIL);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("InitHMMSet: Can't open list file"), std::string::npos);
  EXPECT_EQ(toolkitErrorFlag, 0);
}

// ---------------------------------------------------------------------------
// Reader

TEST_F(ModelTest, SmallSetSharedStatesAndKinds) {
  // Model a takes its state from the macro and model b carries one of its own, so the counts of
  // all states and of shared states differ.
  std::string mmf = std::string(kSmallOptions) + "~s \"shared\"\n" + SmallState(1, 2) +
                    SmallModel("a", "~s \"shared\"\n") + SmallModel("b", SmallState(3, 4));
  ReturnStatus r;
  HMMSet* hset = LoadText(mmf, "a\nb\n", &r);
  ASSERT_EQ(r, SUCCESS);
  EXPECT_EQ(hset->hsKind, SHAREDHS);
  // The macro's definition does not count as a use; only the reference from model a does.
  EXPECT_EQ(Model(hset, "a")->states[2]->useCount, 1);
  // Transition probabilities are stored as natural logarithms, and a probability of 0 becomes
  // LZERO, since its logarithm does not exist.
  EXPECT_EQ(Model(hset, "a")->transMat[2][3], logf(0.3f));
  EXPECT_EQ(Model(hset, "a")->transMat[3][3], static_cast<float>(LZERO));
  EXPECT_EQ(hset->stateCount, 2);
  EXPECT_EQ(hset->sharedStateCount, 1);
  // States are numbered from 1, shared or not, here with the state of a before that of b.
  EXPECT_EQ(Model(hset, "a")->states[2]->stateIndex, 1);
  EXPECT_EQ(Model(hset, "b")->states[2]->stateIndex, 2);
  // Both models write their matrix inline, so the equal contents are still two matrices.
  EXPECT_EQ(hset->transMatCount, 2);

  // Without any state or mixture macro the set stays plain.
  hset = LoadText(std::string(kSmallOptions) + SmallModel("a", SmallState(1, 2)), "a\n", &r);
  ASSERT_EQ(r, SUCCESS);
  EXPECT_EQ(hset->hsKind, PLAINHS);
}

TEST_F(ModelTest, ReaderErrorChainsLeaveAnEmptySet) {
  struct Case {
    std::string mmf;
    std::vector<std::string> messages;
  };
  std::string badTrans = SmallModel("a", SmallState(1, 2));
  // Row 2 now sums to 0.985 instead of 1, which is outside what the reader tolerates.
  badTrans.replace(badTrans.find("0 0.7 0.3"), 9, "0 0.7 0.285");
  // Each entry is a definition file that must fail, with the messages expected from the innermost
  // reader outwards. An empty list checks only that the load fails. In the mixture case the
  // weights 0.5 and 0.4 sum to 0.9, which is noticed after reading, when the finished set is
  // checked.
  const std::vector<Case> cases = {
      {std::string(kSmallOptions) + badTrans,
       {"GetTransMat: Bad Trans Mat Sum in Row 2", "HMM Def Error: GetTransMat failed at line",
        "HMM Def Error: LoadAllMacros: GetHMMDef failed", "LoadHMMSet: Macro name expected"}},
      {std::string(kSmallOptions) + SmallModel("a", "~s \"later\"\n") + "~s \"later\"\n" + SmallState(1, 2),
       {"GetStructure: undef macro name later, type s", "HMM Def Error: GetStructure failed",
        "HMM Def Error: GetStateInfo failed"}},
      {std::string(kSmallOptions) + "~s \"x\"\n" + SmallState(1, 2) + SmallModel("a", "~s \"y\"\n") + "~s \"y\"\n" +
           SmallState(1, 2),
       {}},
      {std::string(kSmallOptions) +
           SmallModel("a", "<NUMMIXES> 2 <MIXTURE> 1 0.5\n" + SmallState(1, 2) + "<MIXTURE> 2 0.4\n" + SmallState(2, 2)),
       {"CheckStream: a: Mix weights sum 9.000000e-01 for s=1, j=2", "LoadHMMSet: Invalid HMM data"}},
      {std::string(kSmallOptions) + SmallModel("a", "<MEAN> 2 1 2 <FOO> 2 1 1\n"),
       {"GetToken: Unknown symbol FOO", "HMM Def Error: GetMean Failed"}},
      // States before any stream layout: nothing to read them into.
      {"~h \"aa\" <BEGINHMM> <NUMSTATES> 3 <STATE> 2", {"GetStateInfo: stream widths not set"}},
      {std::string(kSmallOptions) + SmallModel("a", "<STREAM> 2 " + SmallState(1, 2)),
       {"Stream Index out of range"}},
      // Options given inside a model the list does not name stay with that
      // model's reading: the set has none when a state macro comes.
      {"~h \"x\"\n<BEGINHMM> <STREAMINFO> 1 2 <VECSIZE> 2 <NULLD> <USER> <DIAGC> <NUMSTATES> 3 <STATE> 2\n" +
           SmallState(1, 2) + kTrans3 + "<ENDHMM>\n~s \"st\"\n" + SmallState(1, 2) + SmallModel("a", "~s \"st\"\n"),
       {"CheckOptions: options not set in HMM Set"}},
      // A projection needs exactly one stream, also when none was given.
      {"~o <VECSIZE> 2 <PROJSIZE> 1 <USER> <DIAGC>\n" + SmallModel("a", SmallState(1, 2)),
       {"FreezeOptions: vecSize not set"}},
  };
  int n = 0;
  for (const auto& c : cases) {
    ReturnStatus r;
    testing::internal::CaptureStderr();
    HMMSet* hset = LoadText(c.mmf, "a\n", &r);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(r, FAIL) << "case " << n;
    for (const auto& m : c.messages) EXPECT_NE(err.find(m), std::string::npos) << "case " << n << ": " << m << "\n" << err;
    // The models from the list existed before the definition file was read, and even those must be
    // gone after the failure.
    EXPECT_EQ(hset->physicalCount, 0) << "case " << n;
    EXPECT_EQ(hset->macroCount, 0) << "case " << n;
    // The record of files to load is emptied as well, so nothing of the failed attempt stays with
    // the set.
    EXPECT_EQ(hset->mmfList, nullptr);
    ++n;
  }
  // The third case: a name seen before but not as a state macro.
  // (checked by its failure above; the message differs from the undefined one)
  ReturnStatus r;
  testing::internal::CaptureStderr();
  // Here y exists as a mean macro, so the name is known, and only the lookup for type s fails.
  // That gives another message than a name never seen.
  LoadText(std::string(kSmallOptions) + "~u \"y\"\n<MEAN> 2 0 0\n" + SmallModel("a", "~s \"y\"\n"), "a\n", &r);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("GetStructure: no macro y, type s exists"), std::string::npos);
  EXPECT_EQ(toolkitErrorFlag, 0);  // all through recoverable reports
}

TEST_F(ModelTest, TextAndBinaryItemsMix) {
  // <MEAN> written as ":" and code 20, its two floats binary (big-endian);
  // then a text <VARIANCE>.
  std::string mmf = std::string(kSmallOptions) + "~h \"a\"\n<BEGINHMM> <NUMSTATES> 3 <STATE> 2\n";
  mmf += ":";
  mmf += static_cast<char>(20);
  // The size is a 16-bit integer, followed by two 32-bit floats, each with its high byte first.
  const unsigned char bin[] = {0x00, 0x02, 0x3f, 0x80, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00};  // 2, 1.0f, 2.0f
  // The length is passed because the data contains zero bytes, at which a plain C string would
  // end.
  mmf.append(reinterpret_cast<const char*>(bin), sizeof bin);
  // Keywords are matched without regard to case, as the lower-case and mixed forms here show.
  mmf += "<variance> 2 1 4\n" + std::string(kTrans3) + "<EndHmm>\n";
  ReturnStatus r;
  HMMSet* hset = LoadText(mmf, "a\n", &r);
  ASSERT_EQ(r, SUCCESS);
  MixPDF* mp = Model(hset, "a")->states[2]->streams[1].cpdf[1].pdf;
  EXPECT_EQ(mp->mean[1], 1.0f);
  EXPECT_EQ(mp->mean[2], 2.0f);
  // A wrong byte count in the binary part would upset the text behind it, so this value shows that
  // reading went on at the right place.
  EXPECT_EQ(mp->cov.var[2], 4.0f);
}

TEST_F(ModelTest, OldStyleHeadersAndMissingComponents) {
  // "#!MMF!#" and "." stand for model headers; a final "." ends the file.
  std::string mmf = std::string(kSmallOptions) + "#!MMF!# \"a\"\n" +
                    SmallModel("a", SmallState(1, 2)).substr(std::string("~h \"a\"\n").size()) + ".\n";
  // Announces four components but gives only 1 and 3, so 2 and 4 are left for the reader to fill
  // in.
  mmf += "\"b\"\n<BEGINHMM> <NUMSTATES> 3 <STATE> 2 <NUMMIXES> 4\n<MIXTURE> 1 0.5\n" + SmallState(1, 2) +
         "<MIXTURE> 3 0.5\n" + SmallState(5, 5) + kTrans3 + "<ENDHMM>\n.\n";
  ReturnStatus r;
  HMMSet* hset = LoadText(mmf, "a\nb\n", &r);
  ASSERT_EQ(r, SUCCESS);
  StreamEntry& se = Model(hset, "b")->states[2]->streams[1];
  // The announced number is kept. The absent components get weight 0 and a density of their own
  // with variance 1, so code that loops over the components meets no null pointer.
  EXPECT_EQ(se.nMix, 4);
  EXPECT_EQ(se.cpdf[2].weight, 0.0f);
  EXPECT_EQ(se.cpdf[4].weight, 0.0f);
  ASSERT_NE(se.cpdf[2].pdf, nullptr);
  EXPECT_EQ(se.cpdf[2].pdf->cov.var[1], 1.0f);
  EXPECT_EQ(LargestMixtureCount(hset), 4);
  // One component from model a and the two given in model b.
  EXPECT_EQ(hset->mixtureCount, 3);  // the two empty components are not numbered
}

TEST_F(ModelTest, TiedMixturesAndDiscreteWeightRuns) {
  std::string tied = "~o <STREAMINFO> 1 2 <VECSIZE> 2 <NULLD> <USER> <DIAGC>\n";
  // The four macros share the root "cb" and end in 1 to 4. <TMIX> names only the root, and the
  // reader gathers the numbered macros behind it.
  for (int i = 1; i <= 4; ++i) tied += "~m \"cb" + std::to_string(i) + "\"\n" + SmallState(i, 0);
  tied += "~h \"a\"\n<BEGINHMM> <NUMSTATES> 3 <STATE> 2 <NUMMIXES> 4\n<TMIX> cb 0.25*3 0.25\n" + std::string(kTrans3) +
          "<ENDHMM>\n";
  ReturnStatus r;
  HMMSet* hset = LoadText(tied, "a\n", &r);
  ASSERT_EQ(r, SUCCESS);
  EXPECT_EQ(hset->hsKind, TIEDHS);
  StreamEntry& se = Model(hset, "a")->states[2]->streams[1];
  // "0.25*3 0.25" stands for three equal weights and a fourth, so each of the four entries must be
  // 0.25.
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(se.tpdf[i], 0.25f);
  // The records are indexed by stream, starting at 1.
  EXPECT_EQ(hset->tiedMixRecords[1].nMix, 4);
  EXPECT_STREQ(hset->tiedMixRecords[1].mixId->text, "cb");

  std::string disc = "~o <STREAMINFO> 1 1 <VECSIZE> 1 <NULLD> <DISCRETE>\n~h \"d\"\n<BEGINHMM> <NUMSTATES> 3 "
                     "<STATE> 2 <NUMMIXES> 4\n<DPROB> 3288*2 1644 32767\n" +
                     std::string(kTrans3) + "<ENDHMM>\n";
  hset = LoadText(disc, "d\n", &r);
  ASSERT_EQ(r, SUCCESS);
  EXPECT_EQ(hset->hsKind, DISCRETEHS);
  ShortVector dv = Model(hset, "d")->states[2]->streams[1].dpdf;
  // The run 3288*2 fills the first two entries, and the values are kept as the integers in the
  // file, without conversion to probabilities.
  EXPECT_EQ(dv[1], 3288);
  EXPECT_EQ(dv[2], 3288);
  EXPECT_EQ(dv[3], 1644);
  EXPECT_EQ(dv[4], 32767);
}

TEST_F(ModelTest, ScannerTokens) {
  // One input and the outcome expected from a single GetToken call. message is compared only when
  // the call fails, and leaves out the common prefix "HMM Def Error: ".
  struct Case {
    std::string text;
    ReturnStatus result;
    KeywordCode sym;
    // 0 means that the type is not checked.
    char macroType;
    std::string message;
  };
  // A lone "." ends the file if only white space follows; otherwise it is skipped and the next
  // token is returned. The name of 40 letters is closed by a ">", but it is too long for the
  // scanner, which reports the bracket as missing.
  const std::vector<Case> cases = {
      {"<mean>", SUCCESS, MEAN, 0, ""},
      {"  <Mean>", SUCCESS, MEAN, 0, ""},
      {"~U name", SUCCESS, MACRO, 'u', ""},
      {"#!MMF!# \"a\"", SUCCESS, MACRO, 'h', ""},
      {". \n", SUCCESS, EOFSYM, 0, ""},
      {". ~h", SUCCESS, MACRO, 'h', ""},
      {"<MFCC_0_D_A>", SUCCESS, PARMKIND, 0, ""},
      {"<ANON>", FAIL, NULLSYM, 0, "GetToken: Unknown symbol ANON"},
      {"<" + std::string(40, 'A') + ">", FAIL, NULLSYM, 0, "GetToken: > missing in symbol"},
      {"~q", FAIL, NULLSYM, 0, "GetToken: Illegal macro type"},
      {"#!XYZ!#", FAIL, NULLSYM, 0, "GetToken: expecting V1 style MMF header #!MMF!#"},
      {std::string(":") + static_cast<char>(120), FAIL, NULLSYM, 0, "GetToken: Unknown symbol"},
      {"5", FAIL, NULLSYM, 0, "GetToken: Symbol expected"},
  };
  for (const auto& c : cases) {
    InputSource src;
    ASSERT_EQ(InitSource(Write("tok", c.text).c_str(), &src, HMMDEFFILTER), SUCCESS);
    DefinitionToken tok{NULLSYM, false, 0, ' '};
    testing::internal::CaptureStderr();
    ReturnStatus r = GetToken(&src, &tok);
    std::string err = testing::internal::GetCapturedStderr();
    // Released before the checks, so the source is closed whatever their result.
    ReleaseSource(&src);
    EXPECT_EQ(r, c.result) << c.text;
    if (r == SUCCESS) {
      EXPECT_EQ(tok.sym, c.sym) << c.text;
      if (c.macroType) {
        EXPECT_EQ(tok.macroType, c.macroType) << c.text;
      }
    } else {
      EXPECT_NE(err.find("HMM Def Error: " + c.message), std::string::npos) << c.text << "\n" << err;
    }
  }
  EXPECT_EQ(toolkitErrorFlag, 0);
}

TEST_F(ModelTest, InputTransformFiles) {
  std::string file = Write("inx", "~j \"inx\"\n<MMFIDMASK> *.wav <MFCC_E_D_A> <LINXFORM>\n<VECSIZE> 2 <BLOCKINFO> 1 2\n"
                                  "<BLOCK> 1 <XFORM> 2 2\n1 0\n0 2\n");
  // Without a set the transform is loaded on its own from the given file.
  InputXForm* xf = LoadInputXForm(nullptr, "inx", file.c_str());
  ASSERT_NE(xf, nullptr);
  EXPECT_STREQ(xf->xformName, "inx");
  EXPECT_STREQ(xf->mmfIdMask, "*.wav");
  EXPECT_EQ(xf->xform->vecSize, 2);
  // Blocks, rows and columns count from 1, so this is the last element of the second row "0 2".
  EXPECT_EQ(xf->xform->blocks[1][2][2], 2.0f);
  char buf[64];
  EXPECT_STREQ(ParmKindToString(xf->parmKind, buf), "MFCC_E_D_A");
  // A set loads the same file as a macro and finds it again by name.
  HMMSet* hset = NewSet();
  InputXForm* inSet = LoadInputXForm(hset, "inx", file.c_str());
  ASSERT_NE(inSet, nullptr);
  // No file is given this time, so the answer must come from the set's macros and be the very same
  // object.
  EXPECT_EQ(LoadInputXForm(hset, "inx", nullptr), inSet);
  EXPECT_EQ(toolkitErrorFlag, 0);
  // Without a file there is no directory to look in.
  testing::internal::CaptureStderr();
  EXPECT_EQ(LoadInputXForm(hset, "other", nullptr), nullptr);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Failed to find macroname other"), std::string::npos);
  // xf was loaded without a set that could account for it, so the heaps are reset here, after its
  // last use.
  ResetModelHeaps();
}

TEST_F(ModelTest, ConfiguredSetKind) {
  std::string cfg = Write("cfg", "HMODEL: HMMSETKIND = TIED\n");
  ASSERT_EQ(ReadConfigFile(cfg.c_str()), SUCCESS);
  // The configured kind takes effect only when the module is initialised after the file has been
  // read.
  InitModel();
  std::string tied = kSmallOptions;
  for (int i = 1; i <= 2; ++i) tied += "~m \"cb" + std::to_string(i) + "\"\n" + SmallState(i, 0);
  tied += "~h \"a\"\n<BEGINHMM> <NUMSTATES> 3 <STATE> 2 <NUMMIXES> 2\n<TMIX> cb 0.5*2\n" + std::string(kTrans3) +
          "<ENDHMM>\n";
  ReturnStatus r;
  HMMSet* hset = LoadText(tied, "a\n", &r);
  EXPECT_EQ(r, SUCCESS);
  // The file already describes a tied set, so the configured kind agrees with it and the load
  // succeeds.
  EXPECT_EQ(hset->hsKind, TIEDHS);
  std::string disc = "~o <STREAMINFO> 1 1 <VECSIZE> 1 <NULLD> <DISCRETE>\n~h \"a\"\n<BEGINHMM> <NUMSTATES> 3 "
                     "<STATE> 2 <DPROB> 0\n" + std::string(kTrans3) + "<ENDHMM>\n";
  testing::internal::CaptureStderr();
  // A discrete set cannot be turned into a tied one, so the same setting now makes the load fail.
  LoadText(disc, "a\n", &r);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("LoadHMMSet: cannot change DISCRETE HMM Kind"),
            std::string::npos);
  EXPECT_EQ(r, FAIL);
  // Initialises the toolkit again, so that the configured kind does not reach tests that run
  // later.
  InitModelToolkit();
}
