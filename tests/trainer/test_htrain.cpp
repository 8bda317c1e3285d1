// Re-estimation on tiny data: the M-step by hand, mixture splitting, the
// statistics files, the written set as the engine loads it, a small
// training from a flat start on synthesised speech, and weighted utterances.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <numeric>
#include <string>
#include <vector>

#include "hmm/HToolkit.h"
#include "hmm/HTrain.h"
#include "tests/hmm/test_hmodel_support.h"
#include "tests/support/FixtureSpeech.h"
#include "tools/trainer/Weighting.h"

namespace {

// One model, one state per emitting slot, two dimensions.
TrainSet TinySet() {
  // Mean 0 and variance 4, a standard deviation of 2, in both dimensions; the expected values in
  // the tests below are worked out from these.
  return FlatStartSet({"aa"}, "USER", {0.0, 0.0}, {4.0, 4.0});
}

class Train : public ::testing::Test {
 protected:
  // The toolkit's error flag is global, so it is cleared before and after each test; an error one
  // test provokes must not reach the next.
  void SetUp() override {
    InitModelToolkit();
    toolkitErrorFlag = 0;
  }
  void TearDown() override { toolkitErrorFlag = 0; }
  TempDir dir;
};

TEST_F(Train, MStepByHand) {
  TrainSet set = TinySet();
  // State 2: two Gaussians from a split; state 3: seen too rarely; state 4:
  // not seen at all.
  auto& two = set.models[0].states[0].mixtures;
  // Two equal halves of weight 0.5, so the new weights can come only from the occupancies given
  // below.
  two.push_back(two[0]);
  two[0].weight = two[1].weight = 0.5;
  // Made after the split, because the accumulators take their shape from the set: one per
  // Gaussian.
  TrainAccs accs = NewTrainAccs(set);
  MixtureAcc& a = accs.models[0].states[0].mixtures[0];
  // Frames (0,1) (2,3) (0,1) (2,3) with occupancy 1 each: mean (1,2),
  // variance (1,1).
  a.occ = 4;
  a.sum = {4, 8};
  // The sums of squares are 0+4+0+4 = 8 and 1+9+1+9 = 20, so the variances are 8/4 - 1 = 1 and
  // 20/4 - 4 = 1.
  a.sqr = {8, 20};
  // The second Gaussian: occupancy 12, mean (3,-1), variance (0.25, 0.01).
  MixtureAcc& b = accs.models[0].states[0].mixtures[1];
  b.occ = 12;
  b.sum = {36, -12};
  // Occupancy times (mean squared + variance), the inverse of what the update computes.
  b.sqr = {12 * (9 + 0.25), 12 * (1 + 0.01)};
  MixtureAcc& rare = accs.models[0].states[1].mixtures[0];
  // Below the minimum of 3 set further down. Were it used, the mean would become 10 and the
  // variance 200 - 100 = 100, which the checks would show.
  rare.occ = 2;
  rare.sum = {20, 20};
  rare.sqr = {400, 400};
  // Transitions: entry always to state 2; state 2 stays 3 times in 4.
  double (&t)[TRAINNODES][TRAINNODES] = accs.models[0].trans;
  // Indices count from 0, so row 0 is the entry node and row 1 is state 2: 12 stays against 4
  // exits give 12/16 = 0.75.
  t[0][1] = 4;
  t[1][1] = 12;
  t[1][2] = 4;
  TrainUpdateOptions opt;
  opt.varFloor = {0.5, 0.5};
  opt.minOccupancy = 3;
  // The set is updated in place, so the Gaussians are looked at only after this call.
  TrainUpdateReport r = UpdateTrainSet(&set, accs, opt);
  const TrainMixture& m1 = set.models[0].states[0].mixtures[0];
  const TrainMixture& m2 = set.models[0].states[0].mixtures[1];
  EXPECT_NEAR(m1.mean[0], 1.0, 1e-12);
  EXPECT_NEAR(m1.mean[1], 2.0, 1e-12);
  EXPECT_NEAR(m1.var[0], 1.0, 1e-12);
  EXPECT_NEAR(m1.var[1], 1.0, 1e-12);
  // Weights are shares of the state's occupancy: 4/(4+12) = 0.25, and 0.75 for the other.
  EXPECT_NEAR(m1.weight, 0.25, 1e-12);
  EXPECT_NEAR(m2.mean[0], 3.0, 1e-12);
  EXPECT_NEAR(m2.mean[1], -1.0, 1e-12);
  // Both variances of the second fall below the floor.
  EXPECT_NEAR(m2.var[0], 0.5, 1e-12);
  EXPECT_NEAR(m2.var[1], 0.5, 1e-12);
  EXPECT_NEAR(m2.weight, 0.75, 1e-12);
  // Counted per dimension: 0.25 and 0.01 were both raised to 0.5.
  EXPECT_EQ(r.flooredValues, 2);
  // Low occupancy: the rare state keeps its mean and variance, and so does
  // the unseen one.
  for (int j : {1, 2}) {
    // Indices 1 and 2 are states 3 and 4, which still hold the flat start's values.
    const TrainMixture& k = set.models[0].states[j].mixtures[0];
    EXPECT_EQ(k.mean, (std::vector<double>{0.0, 0.0})) << j;
    EXPECT_EQ(k.var, (std::vector<double>{4.0, 4.0})) << j;
  }
  EXPECT_EQ(r.lowOccupancy, 2);
  // All Gaussians count, updated or not: two in state 2 and one in each of the other two states.
  EXPECT_EQ(r.gaussians, 4);
  // Transitions: row 2 re-estimated, rows without counts kept.
  EXPECT_NEAR(set.models[0].trans[1][1], 0.75, 1e-12);
  EXPECT_NEAR(set.models[0].trans[1][2], 0.25, 1e-12);
  // 0.6 is the flat start's chance of staying in a state; row 2 had no counts to replace it.
  EXPECT_NEAR(set.models[0].trans[2][2], 0.6, 1e-12);
  EXPECT_NEAR(set.models[0].trans[0][1], 1.0, 1e-12);
}

TEST_F(Train, WeightsOfUnusedGaussiansStayAboveTheFloor) {
  TrainSet set = TinySet();
  SplitTrainMixtures(&set, 2);
  TrainAccs accs = NewTrainAccs(set);
  // Only the first half is ever used, so the raw weights are 1 and 0. Its squares, 40 over
  // occupancy 10, keep the variance at 4.
  accs.models[0].states[0].mixtures[0].occ = 10;
  accs.models[0].states[0].mixtures[0].sum = {0, 0};
  accs.models[0].states[0].mixtures[0].sqr = {40, 40};
  TrainUpdateOptions opt;
  opt.minWeight = 0.01;
  UpdateTrainSet(&set, accs, opt);
  const auto& mixes = set.models[0].states[0].mixtures;
  // The zero weight is raised to 0.01, and then both are divided by the new total of 1.01 so that
  // they sum to one again.
  EXPECT_NEAR(mixes[1].weight, 0.01 / 1.01, 1e-12);
  EXPECT_NEAR(mixes[0].weight + mixes[1].weight, 1.0, 1e-12);
}

TEST_F(Train, SplittingKeepsWeightsSummingToOne) {
  TrainSet set = TinySet();
  set.models[0].states[0].mixtures[0].weight = 1.0;
  // The same set grows from step to step, so 3 is reached from 2, where a doubling would
  // overshoot, and 8 from 4.
  for (int target : {2, 3, 4, 8}) {
    SplitTrainMixtures(&set, target);
    for (const TrainState& st : set.models[0].states) {
      ASSERT_EQ(st.mixtures.size(), static_cast<size_t>(target));
      double sum = 0;
      for (const TrainMixture& m : st.mixtures) sum += m.weight;
      EXPECT_NEAR(sum, 1.0, 1e-12) << target;
    }
  }
  // The first split moves the halves apart by 0.2 standard deviations.
  TrainSet two = TinySet();
  SplitTrainMixtures(&two, 2);
  // The standard deviation is 2, so the halves move by 0.2 * 2 = 0.4 to either side of mean 0, and
  // their variances stay as they were.
  EXPECT_NEAR(two.models[0].states[0].mixtures[0].mean[0], 0.4, 1e-12);
  EXPECT_NEAR(two.models[0].states[0].mixtures[1].mean[0], -0.4, 1e-12);
  EXPECT_EQ(two.models[0].states[0].mixtures[1].var, (std::vector<double>{4.0, 4.0}));
}

TEST_F(Train, StatisticsFilesAddUp) {
  TrainSet set = TinySet();
  TrainAccs accs = NewTrainAccs(set);
  // The fields are occupancy, sum and sum of squares. The file is added twice to an empty total
  // below, so 2.5 becomes 5 and the squares {3, 4} become {6, 8}.
  accs.models[0].states[2].mixtures[0] = MixtureAcc{2.5, {1, 2}, {3, 4}};
  accs.models[0].trans[3][4] = 1.5;
  accs.logProb = -100;
  accs.frames = 7;
  accs.utterances = 1;
  accs.failures = 1;
  std::string f = dir.path() + "/a.acc";
  ASSERT_EQ(WriteTrainAccs(accs, f.c_str()), SUCCESS);
  TrainAccs sum = NewTrainAccs(set);
  ASSERT_EQ(AddTrainAccsFile(&sum, f.c_str()), SUCCESS);
  ASSERT_EQ(AddTrainAccsFile(&sum, f.c_str()), SUCCESS);
  EXPECT_DOUBLE_EQ(sum.models[0].states[2].mixtures[0].occ, 5.0);
  EXPECT_EQ(sum.models[0].states[2].mixtures[0].sqr, (std::vector<double>{6, 8}));
  EXPECT_DOUBLE_EQ(sum.models[0].trans[3][4], 3.0);
  EXPECT_DOUBLE_EQ(sum.logProb, -200);
  EXPECT_EQ(sum.frames, 14);
  EXPECT_EQ(sum.failures, 2);
  // Statistics of another shape, a cut file and a foreign file are refused.
  TrainSet other = TinySet();
  // Two Gaussians per state, where the file was written from a set with one.
  SplitTrainMixtures(&other, 2);
  TrainAccs wrong = NewTrainAccs(other);
  EXPECT_EQ(AddTrainAccsFile(&wrong, f.c_str()), FAIL);
  std::string bytes;
  {
    std::ifstream in(f, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  // The unnamed stream closes at the end of the statement, so the file is complete before it is
  // read below.
  std::ofstream(dir.path() + "/cut.acc", std::ios::binary) << bytes.substr(0, bytes.size() - 8);
  std::ofstream(dir.path() + "/other.acc") << "hello\n";
  for (const char* name : {"/cut.acc", "/other.acc", "/missing.acc"}) {
    // A new total for each name, so no refused file can affect the next case.
    TrainAccs t = NewTrainAccs(set);
    EXPECT_EQ(AddTrainAccsFile(&t, (dir.path() + name).c_str()), FAIL) << name;
  }
  EXPECT_DOUBLE_EQ(sum.models[0].states[2].mixtures[0].occ, 5.0);
}

TEST_F(Train, WrittenSetFillsEveryStateSlot) {
  std::vector<std::string> phones(kStatePhones, kStatePhones + NUMPHONES);
  std::vector<double> mean(39), var(39);
  for (int k = 0; k < 39; ++k) {
    // Every dimension gets a value of its own, so a dimension lost or moved on the way through the
    // files shows up.
    mean[static_cast<size_t>(k)] = 0.5 * k - 3;
    var[static_cast<size_t>(k)] = 1.0 + 0.1 * k;
  }
  TrainSet set = FlatStartSet(phones, "MFCC_E_D_A", mean, var);
  SplitTrainMixtures(&set, 2);
  std::string mmf = dir.path() + "/hmmdefs", list = dir.path() + "/hmmlist";
  // With or without a pause name, the set read back must have as many models as there are phones.
  // The cast is needed because a braced list of a bare nullptr and a string has no common type to
  // deduce.
  for (const char* pause : {static_cast<const char*>(nullptr), "sp"}) {
    ASSERT_EQ(WriteTrainSet(set, mmf.c_str(), list.c_str(), pause), SUCCESS);
    TrainSet back;
    int slots = 0;
    ASSERT_EQ(ReadTrainSet(mmf.c_str(), list.c_str(), &back, &slots), SUCCESS);
    // Each state name the engine knows must have been filled by the written set.
    EXPECT_EQ(slots, STATEMACROCOUNT);
    ASSERT_EQ(back.models.size(), phones.size());
    EXPECT_EQ(back.parmKind, "MFCC_E_D_A");
    const TrainModel& t = back.models[static_cast<size_t>(TrainModelIndex(back, "t"))];
    EXPECT_EQ(t.states[1].mixtures.size(), 2u);
    // The second half lies below the mean: -0.5 - 0.2 * sqrt(1.5), about -0.745. The tolerance is
    // wider than in the other tests because the values have been through a file.
    EXPECT_NEAR(t.states[1].mixtures[1].mean[5], mean[5] - 0.2 * std::sqrt(var[5]), 1e-5);
    EXPECT_NEAR(t.states[1].mixtures[1].var[38], var[38], 1e-5);
    EXPECT_NEAR(t.states[1].mixtures[0].weight, 0.5, 1e-6);
    EXPECT_NEAR(t.trans[2][3], 0.4, 1e-6);
  }
  // The engine's name for a state with an irregular number.
  EXPECT_EQ(TrainStateMacroName("t", 3), "ST_t_3_27");
  EXPECT_EQ(TrainStateMacroName("aa", 2), "ST_aa_2_1");
}

// ---------------------------------------------------------------------------
// A small training: 20 utterances of fixture speech, each word a few phones
// with durations that vary, trained from a flat start.

struct Utt {
  std::string wav;
  std::vector<std::string> labels;
};

// Writes a toolkit configuration and synthesises the utterances into the temporary folder. The
// tests then make a flat start in set, save it, and let Pass() carry it from one folder to the
// next. Nothing is random, so every run trains on the same speech.
class SmallTraining : public Train {
 protected:
  void SetUp() override {
    // Must come first: it initialises the toolkit that StartToolkit() below configures.
    Train::SetUp();
    config = dir.path() + "/config";
    std::ofstream(config) << fixturespeech::FixtureConfigText();
    const char* argv[] = {"test", "-C", config.c_str()};
    ASSERT_TRUE(StartToolkit(3, argv).ok());
    const std::vector<std::vector<std::string>> words = {
        {"hh", "ax", "l", "ow"}, {"g", "uh", "d"}, {"m", "ao", "r", "n", "ih", "ng"}, {"s", "iy"},
        {"y", "uw"},            {"th", "ae", "ng", "k", "s"}, {"w", "er", "l", "d"}};
    for (int u = 0; u < 20; ++u) {
      // Leading silence of 15 to 19 units, varied so that the utterances do not all start alike.
      std::vector<fixturespeech::Segment> segs = {{"sil", 15 + u % 5}};
      Utt utt;
      utt.labels = {"sil"};
      for (int w = 0; w < 3; ++w) {
        // Steps of 5 modulo 7 always pick three different words: utterance 0 takes words 0, 5 and
        // 3, utterance 1 takes 3, 1 and 6.
        const auto& word = words[static_cast<size_t>((u * 3 + w * 5) % words.size())];
        // The pause is only in the labels. No segment is synthesised for it, so the models must
        // cope with words that follow each other directly.
        if (w > 0) utt.labels.push_back("sp");
        for (size_t p = 0; p < word.size(); ++p) {
          // Lengths run from 5 to 10; in utterance 0 the phones of a word last 5, 8, 5, 8 and so
          // on.
          segs.push_back({word[p], 5 + static_cast<int>((u + p * 3) % 6)});
          utt.labels.push_back(word[p]);
        }
      }
      segs.push_back({"sil", 12 + u % 7});
      utt.labels.push_back("sil");
      utt.wav = dir.path() + "/u" + std::to_string(u) + ".wav";
      ASSERT_TRUE(fixturespeech::WriteWav(utt.wav, fixturespeech::Synthesise(segs)));
      utts.push_back(utt);
    }
  }

  // One pass in two shares, merged through their files; the set's
  // log-likelihood per frame before the update.
  double Pass(const std::string& in, const std::string& out, int split = 0) {
    // The models are read from the folder in, but the update is applied to the member set. The
    // caller must therefore have saved set to that folder, or the statistics would belong to other
    // models.
    TrainAccs total;
    for (int share = 0; share < 2; ++share) {
      TrainPass pass;
      EXPECT_EQ(StartTrainPass(&pass, (in + "/hmmdefs").c_str(), (in + "/hmmlist").c_str()), SUCCESS);
      // Share 0 takes the even utterances and share 1 the odd ones, so each is used exactly once.
      for (size_t u = static_cast<size_t>(share); u < utts.size(); u += 2)
        TrainPassUtterance(&pass, utts[u].wav.c_str(), utts[u].labels);
      TrainAccs accs;
      FinishTrainPass(&pass, &accs);
      std::string f = dir.path() + "/share" + std::to_string(share) + ".acc";
      EXPECT_EQ(WriteTrainAccs(accs, f.c_str()), SUCCESS);
      // The total is shaped by the set as it was before the update, which is also how the shares'
      // files are shaped.
      if (share == 0) total = NewTrainAccs(set);
      EXPECT_EQ(AddTrainAccsFile(&total, f.c_str()), SUCCESS);
    }
    EXPECT_EQ(total.utterances, 20);
    EXPECT_EQ(total.failures, 0);
    TrainUpdateOptions opt;
    opt.varFloor = floor;
    UpdateTrainSet(&set, total, opt);
    // Splitting comes after the update, so the next pass is the first to estimate the halves
    // separately.
    if (split > 0) SplitTrainMixtures(&set, split);
    Save(out);
    return total.logProb / static_cast<double>(total.frames);
  }

  // Writes the current set where the next pass will read it, with the pause "sp" that the labels
  // use between words.
  void Save(const std::string& out) {
    std::filesystem::create_directories(out);
    EXPECT_EQ(WriteTrainSet(set, (out + "/hmmdefs").c_str(), (out + "/hmmlist").c_str(), "sp"), SUCCESS);
  }

  std::string config;
  std::vector<Utt> utts;
  TrainSet set;
  // Variance floor per dimension, read by Pass(); a test has to fill it before its first pass.
  std::vector<double> floor;
};

TEST_F(SmallTraining, PassesRaiseTheLikelihoodAndTellTheRightText) {
  GlobalStats stats;
  for (const Utt& u : utts) ASSERT_EQ(AddGlobalStats(&stats, u.wav.c_str()), 1);
  std::vector<double> mean, var;
  GlobalMeanVar(stats, &mean, &var);
  ASSERT_EQ(mean.size(), 39u);
  // One hundredth of the variance of all the speech, dimension by dimension.
  for (double v : var) floor.push_back(0.01 * v);
  set = FlatStartSet(std::vector<std::string>(kStatePhones, kStatePhones + NUMPHONES), "MFCC_E_D_A", mean, var);
  Save(dir.path() + "/hmm0");
  std::vector<double> ll;
  // Makes hmm1 to hmm5. The pass with p == 3 splits into two Gaussians as it writes hmm4, so the
  // fifth likelihood is the first one measured with pairs.
  for (int p = 0; p < 5; ++p)
    ll.push_back(Pass(dir.path() + "/hmm" + std::to_string(p), dir.path() + "/hmm" + std::to_string(p + 1),
                      p == 3 ? 2 : 0));
  // A pass reports the models it reads, so this one is needed to measure hmm5; it also writes
  // hmm6, which is aligned below.
  ll.push_back(Pass(dir.path() + "/hmm5", dir.path() + "/hmm6"));
  // No pass may lose more than a thousandth per frame, the one after the split included.
  for (size_t p = 1; p < ll.size(); ++p) EXPECT_GT(ll[p], ll[p - 1] - 1e-3) << "pass " << p;
  EXPECT_GT(ll.back(), ll.front() + 5.0);
  // The trained set aligns an utterance with its own labels better than with
  // another utterance's.
  TrainPass pass;
  std::string last = dir.path() + "/hmm6";
  ASSERT_EQ(StartTrainPass(&pass, (last + "/hmmdefs").c_str(), (last + "/hmmlist").c_str(), 1e10, 0, 1e10), SUCCESS);
  int wins = 0;
  for (size_t u = 0; u < 6; ++u) {
    ASSERT_EQ(TrainPassUtterance(&pass, utts[u].wav.c_str(), utts[u].labels), 1);
    // Kept now, because the next utterance overwrites the pass's log-likelihood.
    double right = pass.data.logProb;
    // The wrong labels must still align, or there would be no likelihood to compare.
    ASSERT_EQ(TrainPassUtterance(&pass, utts[u].wav.c_str(), utts[(u + 1) % utts.size()].labels), 1);
    if (right > pass.data.logProb) ++wins;
  }
  EXPECT_EQ(wins, 6);
  TrainAccs unused;
  FinishTrainPass(&pass, &unused);
}

// An utterance of weight 2 teaches the models what two copies of it do: the
// scaled statistics are those of the utterance passed twice, the update's
// likelihood report those of one pass.
TEST_F(SmallTraining, AWeightCountsAsRepeats) {
  GlobalStats stats;
  for (const Utt& u : utts) ASSERT_EQ(AddGlobalStats(&stats, u.wav.c_str()), 1);
  std::vector<double> mean, var;
  GlobalMeanVar(stats, &mean, &var);
  set = FlatStartSet(std::vector<std::string>(kStatePhones, kStatePhones + NUMPHONES), "MFCC_E_D_A", mean, var);
  // Two Gaussians per state, so the comparison also covers how frames are shared out among a
  // state's mixtures.
  SplitTrainMixtures(&set, 2);
  Save(dir.path() + "/hmm0");
  // Each call starts a new pass over the same saved models, so the two results differ only in how
  // often the utterance was passed.
  auto accsOf = [&](int times) {
    TrainPass pass;
    EXPECT_EQ(StartTrainPass(&pass, (dir.path() + "/hmm0/hmmdefs").c_str(), (dir.path() + "/hmm0/hmmlist").c_str()),
              SUCCESS);
    for (int k = 0; k < times; ++k) EXPECT_EQ(TrainPassUtterance(&pass, utts[3].wav.c_str(), utts[3].labels), 1);
    TrainAccs accs;
    FinishTrainPass(&pass, &accs);
    return accs;
  };
  TrainAccs twice = accsOf(2), weighted = accsOf(1);
  const double logProb = weighted.logProb;
  trainer::ScaleTrainAccs(&weighted, 2.0);
  // Scaling leaves the likelihood and the utterance count alone, since both describe the pass
  // itself.
  EXPECT_DOUBLE_EQ(weighted.logProb, logProb);
  EXPECT_EQ(weighted.utterances, 1);
  double seen = 0;
  for (size_t q = 0; q < twice.models.size(); ++q) {
    for (int j = 0; j < TRAINSTATES; ++j)
      for (size_t m = 0; m < twice.models[q].states[j].mixtures.size(); ++m) {
        // The tolerances grow with the value through 1 + |a|: nearly absolute close to zero,
        // relative for large sums.
        const MixtureAcc& a = twice.models[q].states[j].mixtures[m];
        const MixtureAcc& b = weighted.models[q].states[j].mixtures[m];
        // The toolkit gathers in single precision.
        EXPECT_NEAR(b.occ, a.occ, 1e-5 * (1 + a.occ));
        for (size_t k = 0; k < a.sum.size(); ++k) {
          EXPECT_NEAR(b.sum[k], a.sum[k], 1e-4 * (1 + std::abs(a.sum[k])));
          EXPECT_NEAR(b.sqr[k], a.sqr[k], 1e-4 * (1 + std::abs(a.sqr[k])));
        }
        seen += a.occ;
      }
    for (int i = 0; i < TRAINNODES; ++i)
      for (int k = 0; k < TRAINNODES; ++k)
        EXPECT_NEAR(weighted.models[q].trans[i][k], twice.models[q].trans[i][k], 1e-5 * (1 + twice.models[q].trans[i][k]));
  }
  // Guards against an empty comparison: if no frames had been gathered, all the checks above would
  // hold between zeros.
  EXPECT_GT(seen, static_cast<double>(twice.frames) / 2);
}

}  // namespace
