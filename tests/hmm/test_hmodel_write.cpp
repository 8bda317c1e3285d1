// Writing sets back and reading them again.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "hmm/HModel.h"
#include "tests/hmm/test_hmodel_support.h"
#include "tests/support/ModelFixture.h"

namespace fs = std::filesystem;

namespace {

// Loads model sets from definition files, saves them as text or binary and checks the saved text,
// the sets read back from it, or both. Load goes through ModelSets, which owns the heaps, so a set
// stays valid until its test ends. ExpectSameSet compares two loaded sets, and RewrittenLog
// supplies the transition values expected after a binary save. The toolkit has to be started
// before a set is made, which SetUp does.
class WriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitModelToolkit();
    dir_ = tmp_.path();
    toolkitErrorFlag = 0;
  }
  // Returns null when registering, listing or loading ends in failure, so callers assert on the
  // pointer. The loader's printed lines are captured and dropped. A table, if given, must already
  // have its full size, because only its data pointer is passed on.
  HMMSet* Load(const std::string& mmf, const std::string& list, std::vector<StateInfo*>* table = nullptr) {
    ReturnStatus r;
    testing::internal::CaptureStdout();
    HMMSet* hset = sets_.Load(mmf, list, &r, table ? table->data() : nullptr);
    testing::internal::GetCapturedStdout();
    return r == SUCCESS ? hset : nullptr;
  }
  static std::string Read(const fs::path& p) { return TempDir::Read(p.string()); }

  // Members are destroyed in reverse order, so the model heaps go first and the folder last.
  TempDir tmp_;
  fs::path dir_;
  ModelSets sets_;
};

// The inexact form allows a few units in the last place, which is the precision lost by printing
// decimals.
void ExpectSameFloat(float a, float b, bool exact) {
  if (exact)
    EXPECT_EQ(a, b);
  else
    EXPECT_FLOAT_EQ(a, b);
}

// The logarithm a transition of `row` reads back as after the writer put it
// down as a probability: exp of each logarithm over the row's sum, a float.
float RewrittenLog(const float* row, int N, int j) {
  double sum = 0.0;
  // Each term is rounded to float before it is added to the double sum. The rounding steps have to
  // follow the writer's, or the last bit of the result could differ.
  for (int k = 1; k <= N; ++k) sum += static_cast<float>(SafeExp(row[k]));
  const float p = static_cast<float>(static_cast<float>(SafeExp(row[j])) / sum);
  // A probability of zero has no logarithm and reads back as LZERO.
  return p <= MINLARG ? static_cast<float>(LZERO) : logf(p);
}

// Compares two sets model by model, state by state, component by component;
// `exact`: every number the same float, and each transition logarithm the
// one its probability, as written, reads back as.
void ExpectSameSet(HMMSet* a, HMMSet* b, bool exact = false) {
  // A failed ASSERT leaves only this function; the calling test goes on.
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->physicalCount, b->physicalCount);
  EXPECT_EQ(a->logicalCount, b->logicalCount);
  EXPECT_EQ(a->macroCount, b->macroCount);
  EXPECT_EQ(a->hsKind, b->hsKind);
  EXPECT_EQ(a->parmKind, b->parmKind);
  EXPECT_EQ(a->vecSize, b->vecSize);
  EXPECT_EQ(a->covKind, b->covKind);
  EXPECT_EQ(a->stateCount, b->stateCount);
  EXPECT_EQ(a->mixtureCount, b->mixtureCount);
  EXPECT_EQ(a->transMatCount, b->transMatCount);
  for (unsigned bk = 0; bk < a->macroBuckets; ++bk)
    for (Macro* m = a->macroTable[bk]; m != nullptr; m = m->next) {
      // Looking up each macro of a in b, with the macro counts already equal, finds a name that
      // was lost or changed on the way.
      Macro* n = LookupMacro(b, m->type, m->id);
      ASSERT_NE(n, nullptr) << m->type << " " << m->id->text;
      // Only models are compared in depth; shared parts are reached through the models that use
      // them.
      if (m->type != 'h') continue;
      auto* ha = static_cast<HMMDef*>(m->structure);
      auto* hb = static_cast<HMMDef*>(n->structure);
      // The loops below index both models with one N, so a difference must stop here.
      ASSERT_EQ(ha->numStates, hb->numStates);
      const int N = ha->numStates;
      // Row N belongs to the exit state and has no transitions. Its sum would be zero, so LZERO is
      // expected directly instead of a division. The inexact branch compares probabilities, not
      // logarithms, with a fixed tolerance.
      for (int i = 1; i <= N; ++i)
        for (int j = 1; j <= N; ++j)
          if (exact)
            EXPECT_EQ(hb->transMat[i][j], i < N ? RewrittenLog(ha->transMat[i], N, j) : static_cast<float>(LZERO))
                << m->id->text << " " << i << "," << j;
          else
            EXPECT_NEAR(SafeExp(ha->transMat[i][j]), SafeExp(hb->transMat[i][j]), 1e-6);
      // The first and last states emit nothing and have no streams to compare.
      for (int i = 2; i < ha->numStates; ++i) {
        for (int s = 1; s <= a->swidth[0]; ++s) {
          StreamEntry& sa = ha->states[i]->streams[s];
          StreamEntry& sb = hb->states[i]->streams[s];
          ASSERT_EQ(sa.nMix, sb.nMix);
          // Reads cpdf and the diagonal variances, so this comparison suits continuous sets with
          // diagonal covariances, not tied or discrete ones.
          for (int k = 1; k <= sa.nMix; ++k) {
            ExpectSameFloat(sa.cpdf[k].weight, sb.cpdf[k].weight, exact);
            MixPDF* pa = sa.cpdf[k].pdf;
            MixPDF* pb = sb.cpdf[k].pdf;
            ExpectSameFloat(pa->gConst, pb->gConst, exact);
            for (int d = 1; d <= VectorLength(pa->mean); ++d) {
              ExpectSameFloat(pa->mean[d], pb->mean[d], exact);
              ExpectSameFloat(pa->cov.var[d], pb->cov.var[d], exact);
            }
          }
        }
      }
    }
}

}  // namespace

TEST_F(WriteTest, RoundTripInTextAndBinary) {
  modelfixture::ModelSetOptions options;
  options.mixtures = 2;
  ASSERT_TRUE(modelfixture::WriteModelSet(dir_.string(), options));
  // A row whose logarithms, written back as exp and divided by the row's
  // sum, read back other floats (within the floats' rounding).
  std::string defs = Read(dir_ / "hmmdefs");
  const std::string row = " 0.0 0.6 0.4 0.0 0.0\n";
  // Without this check a changed fixture would make replace throw on npos rather than fail with a
  // clear message.
  ASSERT_NE(defs.find(row), std::string::npos);
  defs.replace(defs.find(row), row.size(), " 0.0 8.287290e-01 1.712710e-01 0.0 0.0\n");
  // The temporary stream is closed at the end of the statement, so the file is complete before it
  // is loaded.
  std::ofstream(dir_ / "hmmdefs", std::ios::binary) << defs;
  std::string list = (dir_ / "hmmlist").string();
  HMMSet* orig = Load((dir_ / "hmmdefs").string(), list);
  ASSERT_NE(orig, nullptr);
  // Both forms are written from the same set in memory, so each is compared with the original and
  // not with the other's rounding.
  for (bool binary : {false, true}) {
    fs::path out = dir_ / (binary ? "bin" : "txt");
    fs::create_directories(out);
    ASSERT_EQ(SaveHMMSet(orig, out.c_str(), nullptr, nullptr, binary), SUCCESS);
    EXPECT_EQ(toolkitErrorFlag, 0);
    std::string text = Read(out / "hmmdefs");
    // The shared transition matrix is defined once and referred to by each model.
    size_t defs = 0;
    // This defs is a counter that hides the string of the same name outside the loop. It counts
    // every mention: one definition and 44 references make 45.
    for (size_t p = text.find("~t \"trans5\""); p != std::string::npos; p = text.find("~t \"trans5\"", p + 1)) ++defs;
    EXPECT_EQ(defs, 45u);
    // Macro names stay readable in both forms, but keywords are spelled out only in text.
    EXPECT_EQ(text.find("<TRANSP>") != std::string::npos, !binary);
    // One slot per state macro, all null at first, so a slot the loader did not fill is seen
    // below.
    std::vector<StateInfo*> table(STATEMACROCOUNT, nullptr);
    HMMSet* again = Load((out / "hmmdefs").string(), list, &table);
    // Binary keeps every float but the transitions, written as probabilities.
    ExpectSameSet(orig, again, binary);
    for (StateInfo* si : table) EXPECT_NE(si, nullptr);
  }
}

TEST_F(WriteTest, ModelsWithoutAFileAndTheWriterRules) {
  // A model list naming a model that no MMF defines: it is read from its own
  // file and written back to its own file.
  std::ofstream(dir_ / "mmf") << "~o <STREAMINFO> 1 2 <VECSIZE> 2 <NULLD> <USER> <DIAGC>\n"
                                  "~u \"mu\"\n<MEAN> 2 1 1\n"
                                  "~m \"m1\"\n~u \"mu\"\n<VARIANCE> 2 1 1\n"
                                  "~m \"m2\"\n~u \"mu\"\n<VARIANCE> 2 2 2\n"
                                  "~h \"a\"\n<BEGINHMM> <NUMSTATES> 3 <STATE> 2 <NUMMIXES> 5\n"
                                  "<MIXTURE> 1 0.5 ~m \"m1\"\n<MIXTURE> 2 0.5 ~m \"m2\"\n"
                                  "<TRANSP> 3\n0 1 0\n0 0.5 0.5\n0 0 0\n<ENDHMM>\n";
  // This file has no options line of its own, so b depends on the options given in the MMF.
  std::ofstream(dir_ / "b") << "~h \"b\"\n<BEGINHMM> <NUMSTATES> 3 <STATE> 2 <MEAN> 2 0 0 <VARIANCE> 2 1 1\n"
                                "<TRANSP> 3\n0 1 0\n0 0.5 0.5\n0 0 0\n<ENDHMM>\n";
  std::ofstream(dir_ / "list") << "a\nb\n";
  // The fixture's Load is not used, as this test needs a model folder and the loader's output.
  HMMSet* hset = sets_.NewSet();
  RegisterMMFFile(hset, (dir_ / "mmf").c_str());
  ASSERT_EQ(MakeHMMSet(hset, (dir_ / "list").c_str()), SUCCESS);
  testing::internal::CaptureStdout();
  // The folder tells the loader where to look for b, the one model the MMF does not define.
  ASSERT_EQ(LoadHMMSet(hset, dir_.c_str(), nullptr, nullptr), SUCCESS);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("before concat " + dir_.string()), std::string::npos);
  EXPECT_NE(out.find("after concat " + dir_.string() + " b  " + (dir_ / "b").string()), std::string::npos);
  EXPECT_EQ(hset->hsKind, SHAREDHS);

  fs::path o = dir_ / "out";
  fs::create_directories(o);
  // The saved files keep their names, mmf and b, below the new folder, so the sources are not
  // overwritten.
  ASSERT_EQ(SaveHMMSet(hset, o.c_str(), nullptr, nullptr, false), SUCCESS);
  std::string mmf = Read(o / "mmf");
  // The shared mean: defined once, referred to from both mixtures.
  EXPECT_NE(mmf.find("~u \"mu\"\n<MEAN> 2\n"), std::string::npos);
  size_t refs = 0;
  for (size_t p = mmf.find("~u \"mu\""); p != std::string::npos; p = mmf.find("~u \"mu\"", p + 1)) ++refs;
  // One definition and one reference in each of m1 and m2.
  EXPECT_EQ(refs, 3u);
  // Components of no weight are left out with their numbers.
  EXPECT_NE(mmf.find("<MIXTURE> 2 5.000000e-01"), std::string::npos);
  EXPECT_EQ(mmf.find("<MIXTURE> 3"), std::string::npos);
  // Transitions are held as logarithms, and zero probabilities must come back as plain zeros.
  EXPECT_NE(mmf.find("<TRANSP> 3\n 0.000000e+00 1.000000e+00 0.000000e+00\n"), std::string::npos);
  // Model b had no MMF: with one orphan model and nothing else it keeps its
  // own file, with the global options.
  std::string b = Read(o / "b");
  // rfind with position 0 tests only the start of the text, so this is a prefix check.
  EXPECT_EQ(b.rfind("~o\n", 0), 0u);
  EXPECT_NE(b.find("~h \"b\"\n<BEGINHMM>"), std::string::npos);
}

TEST_F(WriteTest, DiscreteAndTiedRuns) {
  // The notation value*count repeats an entry. 13528 / 2371.8 is about 5.704, the logarithm of
  // 300, so the 300 symbols are equally likely.
  std::string mmf = "~o <STREAMINFO> 1 1 <VECSIZE> 1 <NULLD> <DISCRETE>\n~h \"d\"\n<BEGINHMM> <NUMSTATES> 3 "
                    "<STATE> 2 <NUMMIXES> 300\n<DPROB> 13528*300\n<TRANSP> 3\n0 1 0\n0 0.5 0.5\n0 0 0\n<ENDHMM>\n";
  std::ofstream(dir_ / "d.mmf") << mmf;
  std::ofstream(dir_ / "list") << "d\n";
  HMMSet* hset = Load((dir_ / "d.mmf").string(), (dir_ / "list").string());
  ASSERT_NE(hset, nullptr);
  fs::path o = dir_ / "out";
  fs::create_directories(o);
  ASSERT_EQ(SaveHMMSet(hset, o.c_str(), nullptr, nullptr, false), SUCCESS);
  // The writer ends a run at 255 repeats, so 300 equal entries become 255 + 45.
  EXPECT_NE(Read(o / "d.mmf").find("<DPROB>\n 13528*255 13528*45\n"), std::string::npos);
  HMMSet* again = Load((o / "d.mmf").string(), (dir_ / "list").string());
  ASSERT_NE(again, nullptr);
  ShortVector dv = static_cast<HMMDef*>(LookupMacro(again, 'h', LookupLabId("d", false))->structure)->states[2]->streams[1].dpdf;
  EXPECT_EQ(ShortVectorLength(dv), 300);
  // The last entry comes from the second run, which shows that the reader carries on after the
  // first.
  EXPECT_EQ(dv[300], 13528);
  // The fourth argument replaces the extension: d.mmf is saved as d.bin, beside the text file it
  // was loaded from.
  ASSERT_EQ(SaveHMMSet(again, o.c_str(), nullptr, "bin", true), SUCCESS);
  HMMSet* bin = Load((o / "d.bin").string(), (dir_ / "list").string());
  ASSERT_NE(bin, nullptr);
  dv = static_cast<HMMDef*>(LookupMacro(bin, 'h', LookupLabId("d", false))->structure)->states[2]->streams[1].dpdf;
  EXPECT_EQ(dv[1], 13528);
  // In binary, too, the entries past the 255th must be restored.
  EXPECT_EQ(dv[300], 13528);
}

TEST_F(WriteTest, OrphansGoToTheOrphanMacroFile) {
  // Two models read from files of their own and no MMF at all: both go to
  // "newMacros" when the set is saved.
  for (const char* name : {"a", "b"})
    std::ofstream(dir_ / name) << "~o <STREAMINFO> 1 1 <VECSIZE> 1 <NULLD> <USER>\n~h \"" << name
                               << "\"\n<BEGINHMM> <NUMSTATES> 3 <STATE> 2 <MEAN> 1 0 <VARIANCE> 1 1\n"
                                  "<TRANSP> 3\n0 1 0\n0 0.5 0.5\n0 0 0\n<ENDHMM>\n";
  std::ofstream(dir_ / "list") << "a\nb\n";
  HMMSet* hset = sets_.NewSet();
  // No MMF is registered before this call, so the set starts with an empty file list.
  ASSERT_EQ(MakeHMMSet(hset, (dir_ / "list").c_str()), SUCCESS);
  testing::internal::CaptureStdout();
  ASSERT_EQ(LoadHMMSet(hset, dir_.c_str(), nullptr, nullptr), SUCCESS);
  testing::internal::GetCapturedStdout();
  fs::path o = dir_ / "out";
  fs::create_directories(o);
  ASSERT_EQ(SaveHMMSet(hset, o.c_str(), nullptr, nullptr, false), SUCCESS);
  std::string text = Read(o / "newMacros");
  // The gathered file opens with the global options, so it can be read without the original model
  // files.
  EXPECT_EQ(text.rfind("~o\n", 0), 0u);
  EXPECT_NE(text.find("~h \"a\""), std::string::npos);
  EXPECT_NE(text.find("~h \"b\""), std::string::npos);
  // Unlike the single orphan in the test above, models gathered in the macro file get no file of
  // their own.
  EXPECT_FALSE(fs::exists(o / "a"));
  // Saving also changes the set in memory: the new file is entered in its list of MMFs.
  ASSERT_EQ(hset->fileCount, 1);
  EXPECT_STREQ(hset->mmfList->fileName, "newMacros");
}

TEST_F(WriteTest, TiedMixturesRoundTripInBinary) {
  std::string mmf = "~o <STREAMINFO> 1 2 <VECSIZE> 2 <NULLD> <USER> <DIAGC>\n";
  // The codebook is made of macros that share a stem and end in a number, cb1 to cb3. Each mean
  // starts with that number, so the components can be told apart later.
  for (int i = 1; i <= 3; ++i) mmf += "~m \"cb" + std::to_string(i) + "\"\n<MEAN> 2 " + std::to_string(i) + " 0 <VARIANCE> 2 1 1\n";
  // The weights use the run notation as well: 0.25*2 0.5 gives 0.25, 0.25 and 0.5, which add up to
  // 1.
  mmf += "~h \"a\"\n<BEGINHMM> <NUMSTATES> 3 <STATE> 2 <NUMMIXES> 3\n<TMIX> cb 0.25*2 0.5\n"
         "<TRANSP> 3\n0 1 0\n0 0.5 0.5\n0 0 0\n<ENDHMM>\n";
  std::ofstream(dir_ / "t.mmf") << mmf;
  std::ofstream(dir_ / "list") << "a\n";
  HMMSet* hset = Load((dir_ / "t.mmf").string(), (dir_ / "list").string());
  ASSERT_NE(hset, nullptr);
  fs::path o = dir_ / "out";
  fs::create_directories(o);
  ASSERT_EQ(SaveHMMSet(hset, o.c_str(), nullptr, nullptr, true), SUCCESS);
  HMMSet* again = Load((o / "t.mmf").string(), (dir_ / "list").string());
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->hsKind, TIEDHS);
  Vector w = static_cast<HMMDef*>(LookupMacro(again, 'h', LookupLabId("a", false))->structure)->states[2]->streams[1].tpdf;
  // Quarters and halves are exact in a float, so plain equality holds for the weights.
  EXPECT_EQ(w[1], 0.25f);
  EXPECT_EQ(w[2], 0.25f);
  EXPECT_EQ(w[3], 0.5f);
  // The third component must still be cb3, whose mean starts with 3; a codebook read back in
  // another order would fail here.
  EXPECT_EQ(again->tiedMixRecords[1].mixes[3]->mean[1], 3.0f);
}
