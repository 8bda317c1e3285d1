// Output probabilities of components, streams and states.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "hmm/HModel.h"
#include "tests/hmm/test_hmodel_support.h"

namespace {

// Scores small hand-built models and checks the results against values worked out in the tests.
// The fixture's builders put vectors, Gaussians and streams on one heap per test, and SetUp starts
// the toolkit before that heap is created. Scores build up from component to stream to state, and
// the kind held in the model set decides which kind of distribution a stream is read as.
class OutPTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitModelToolkit();
    CreateHeap(&heap_, "outp test", MSTAK, 1, 0.0f, 10000, MAX_HEAP_ELEMS);
    SetupHMMSet(&hset_, &heap_, true);
    // Entry 0 holds the number of streams and the widths start at 1: one stream, as wide as the
    // whole vector.
    hset_.swidth[0] = 1;
    hset_.swidth[1] = 3;
    hset_.vecSize = 3;
    hset_.hsKind = PLAINHS;
    // The flag is global, so an error raised by an earlier test would otherwise show up here.
    toolkitErrorFlag = 0;
  }
  // Everything the builders allocate lives on this heap, so nothing is freed one by one.
  void TearDown() override { DeleteHeap(&heap_); }

  // Toolkit vectors count from 1, hence the shift from v[i] to x[i + 1].
  Vector Vec(std::vector<float> v) {
    Vector x = CreateVector(&heap_, static_cast<int>(v.size()));
    for (size_t i = 0; i < v.size(); ++i) x[i + 1] = v[i];
    return x;
  }
  MixPDF* Diag(std::vector<float> mean, std::vector<float> var) {
    auto* mp = static_cast<MixPDF*>(New(&heap_, sizeof(MixPDF)));
    *mp = MixPDF{};
    mp->mean = Vec(mean);
    mp->cov.var = Vec(var);
    mp->ckind = DIAGC;
    // The constant is worked out from the variances, so it has to come after they are set.
    DiagGConst(mp);
    return mp;
  }
  StreamEntry Stream(std::vector<std::pair<float, MixPDF*>> comps) {
    StreamEntry se{};
    se.nMix = static_cast<int>(comps.size());
    // One entry more than there are components, because index 0 is not used.
    se.cpdf = static_cast<MixtureEntry*>(New(&heap_, sizeof(MixtureEntry) * (comps.size() + 1)));
    for (size_t i = 0; i < comps.size(); ++i) se.cpdf[i + 1] = MixtureEntry{comps[i].first, comps[i].second};
    return se;
  }
  // The count of streams goes into streamWidths[0] and each stream's width into the entry of its
  // number, the same layout as swidth in the set.
  Observation Obs(std::vector<Vector> streams) {
    Observation o{};
    o.streamWidths[0] = static_cast<short>(streams.size());
    for (size_t s = 0; s < streams.size(); ++s) {
      o.streams[s + 1] = streams[s];
      o.streamWidths[s + 1] = static_cast<short>(VectorLength(streams[s]));
    }
    return o;
  }

  MemoryHeap heap_;
  HMMSet hset_;
};

}  // namespace

TEST_F(OutPTest, GaussianAtItsMeanAndInverseDiagonalForm) {
  MixPDF* mp = Diag({1, 2, 3}, {0.5f, 2, 4});
  // n log(2 pi) plus the log variances; here log 0.5 and log 2 cancel, which leaves log 4.
  float expectedG = static_cast<float>(3 * LOG2PI) + logf(0.5f) + logf(2) + logf(4);
  EXPECT_NEAR(mp->gConst, expectedG, 1e-5);
  EXPECT_FLOAT_EQ(MixtureLogProb(Vec({1, 2, 3}), mp), -0.5f * mp->gConst);

  Vector x = Vec({0.5f, 3, -1});
  float diag = MixtureLogProb(x, mp);
  // The deviations are -0.5, 1 and -4, so the distance is 0.5 + 0.5 + 4 = 5.
  EXPECT_NEAR(diag, -0.5 * (expectedG + 0.25 / 0.5 + 1.0 / 2 + 16.0 / 4), 1e-5);
  // Scoring the inverted variances gives the same value with the same constant.
  for (int i = 1; i <= 3; ++i) mp->cov.var[i] = 1.0f / mp->cov.var[i];
  // The kind must change together with the stored values, as it tells the scorer whether to divide
  // by them or multiply.
  mp->ckind = INVDIAGC;
  EXPECT_NEAR(MixtureLogProb(x, mp), diag, 1e-5);
  float g = mp->gConst;
  InvDiagGConst(mp);
  EXPECT_NEAR(mp->gConst, g, 1e-5);

  // Partial distance: a far observation is given up on, a near one is exact.
  float lp;
  EXPECT_FALSE(PartialDistanceLogProb(Vec({100, 100, 100}), mp, &lp, 0.0f));
  EXPECT_EQ(lp, static_cast<float>(LZERO));
  // The score of x is about -5.95, well above the limit of -100, so the sum runs to its end.
  EXPECT_TRUE(PartialDistanceLogProb(x, mp, &lp, -100.0f));
  EXPECT_NEAR(lp, diag, 1e-5);

  // A zero variance puts log 0 into the constant.
  EXPECT_LT(Diag({0, 0, 0}, {0, 1, 1})->gConst, -1e9);
}

TEST_F(OutPTest, FullAndTransformedCovariances) {
  MixPDF* mp = Diag({1, 2, 3}, {1, 1, 1});
  TriangularMatrix inv = NewTriangularMatrix(&heap_, 3);
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= i; ++j) inv[i][j] = i == j ? 2.0f : 0.0f;
  // The kind selects which member of cov is read, so the matrix and ckind are replaced together.
  mp->cov.inv = inv;
  mp->ckind = FULLC;
  mp->gConst = 1.0f;
  // With a diagonal inverse covariance of 2: -0.5 (g + 2 |d|^2).
  EXPECT_FLOAT_EQ(MixtureLogProb(Vec({2, 2, 3}), mp), -0.5f * (1.0f + 2.0f));
  Matrix a = CreateMatrix(&heap_, 2, 3);
  for (int r = 1; r <= 2; ++r)
    for (int k = 1; k <= 3; ++k) a[r][k] = r == k ? 3.0f : 0.0f;
  mp->cov.xform = a;
  mp->ckind = XFORMC;
  // The deviation (1, 0, 0) is mapped to (3, 0), whose square is 9; the 1 is gConst, still set
  // from above.
  EXPECT_FLOAT_EQ(MixtureLogProb(Vec({2, 2, 3}), mp), -0.5f * (9.0f + 1.0f));
  // Choleski storage is not scored: 7001 and 0.
  mp->ckind = LLTC;
  testing::internal::CaptureStderr();
  EXPECT_EQ(MixtureLogProb(Vec({2, 2, 3}), mp), 0.0f);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("COutP: Choleski storage not yet implemented"),
            std::string::npos);
  EXPECT_EQ(toolkitErrorFlag, 1);
}

TEST_F(OutPTest, StreamWeightsAndTheWeightFloor) {
  MixPDF* a = Diag({0, 0, 0}, {1, 1, 1});
  MixPDF* b = Diag({5, 5, 5}, {1, 1, 1});
  Vector x = Vec({0, 0, 0});
  Observation o = Obs({x});
  // One component: its weight is not used, not even 0.
  StreamEntry one = Stream({{0.0f, a}});
  EXPECT_FLOAT_EQ(SOutP(&hset_, 1, &o, &one), MixtureLogProb(x, a));
  // A weight of 1e-6 is below the floor and skipped.
  StreamEntry two = Stream({{0.5f, a}, {0.000001f, b}});
  EXPECT_NEAR(SOutP(&hset_, 1, &o, &two), MixtureLogProb(x, a) + logf(0.5f), 1e-5);
  StreamEntry mix = Stream({{0.5f, a}, {0.5f, b}});
  // Weights enter as logarithms and the components are added in the log domain. Component b lies
  // 0.5 * 75 = 37.5 below a.
  double expected = LogSum(logf(0.5f) + MixtureLogProb(x, a), logf(0.5f) + MixtureLogProb(x, b));
  EXPECT_NEAR(SOutP(&hset_, 1, &o, &mix), expected, 1e-4);
  EXPECT_EQ(LinearMixWeight(&hset_, 0.25f), 0.25f);
  EXPECT_EQ(LogMixWeight(&hset_, 0.000001f), static_cast<float>(LZERO));

  // Two streams with weights 1.0 and 0.5.
  hset_.swidth[0] = 2;
  hset_.swidth[2] = 3;
  StateInfo si{};
  // Three entries for two streams, since index 0 is not used.
  si.streams = static_cast<StreamEntry*>(New(&heap_, sizeof(StreamEntry) * 3));
  si.streams[1] = one;
  si.streams[2] = Stream({{1.0f, b}});
  si.streamWeights = Vec({1.0f, 0.5f});
  Observation o2 = Obs({x, x});
  // A state's score is the sum of its stream scores, each multiplied by its stream weight.
  EXPECT_NEAR(StateLogProb(&hset_, &o2, &si), MixtureLogProb(x, a) + 0.5f * MixtureLogProb(x, b), 1e-4);
  EXPECT_EQ(toolkitErrorFlag, 0);

  // A vector of the wrong width is reported and still scored.
  testing::internal::CaptureStderr();
  Observation bad = Obs({Vec({0, 0})});
  SOutP(&hset_, 1, &bad, &one);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("SOutP: incompatible stream widths 2 vs 3"), std::string::npos);
}

TEST_F(OutPTest, TiedMixtureCodebookAndDiscreteStreams) {
  // With this kind a stream holds only weights (tpdf); the Gaussians come from the codebook shared
  // by the set.
  hset_.hsKind = TIEDHS;
  TMixRec& tr = hset_.tiedMixRecords[1];
  tr.nMix = 5;
  tr.mixes = static_cast<MixPDF**>(New(&heap_, sizeof(MixPDF*) * 6));
  tr.probs = static_cast<TMProb*>(New(&heap_, sizeof(TMProb) * 6));
  for (int m = 1; m <= 5; ++m) tr.mixes[m] = Diag({static_cast<float>(m), 0, 0}, {1, 1, 1});
  Vector x = Vec({2.2f, 0, 0});
  Observation o = Obs({x});
  // Must run before SOutP for each observation: it leaves the best components in the codebook
  // record, where SOutP finds them.
  PrecomputeTMix(&hset_, &o, 0.0f, 2);
  EXPECT_EQ(tr.topCount, 2);
  EXPECT_EQ(tr.probs[1].index, 2);
  // Kept probabilities are relative to the best one, so the first is 1 and the true scale is in
  // maxLogProb.
  EXPECT_EQ(tr.probs[1].prob, 1.0f);
  EXPECT_EQ(tr.probs[2].index, 3);
  EXPECT_FLOAT_EQ(tr.maxLogProb, MixtureLogProb(x, tr.mixes[2]));
  StreamEntry se{};
  se.nMix = 5;
  se.tpdf = Vec({0.2f, 0.2f, 0.2f, 0.2f, 0.2f});
  // Only the two kept components count, although all five have weight.
  double expected = log(0.2 * exp(MixtureLogProb(x, tr.mixes[2])) + 0.2 * exp(MixtureLogProb(x, tr.mixes[3])));
  EXPECT_NEAR(SOutP(&hset_, 1, &o, &se), expected, 1e-4);
  // Threshold form: everything within 1.0 of the best: components 3 and 1
  // are 0.3 and 0.7 below component 2, component 4 is 1.6 below.
  PrecomputeTMix(&hset_, &o, 1.0f, 0);
  EXPECT_EQ(tr.topCount, 3);

  hset_.hsKind = DISCRETEHS;
  StreamEntry d{};
  d.nMix = 3;
  d.dpdf = NewShortVector(&heap_, 3);
  d.dpdf[1] = 0;
  d.dpdf[2] = 2372;
  d.dpdf[3] = 32767;
  Observation od{};
  od.streamWidths[0] = 1;
  od.vqIndex[1] = 1;
  // Discrete entries are log probabilities divided by -2371.8 steps: 0 stands for probability 1,
  // and 2372 for about 1/e.
  EXPECT_EQ(SOutP(&hset_, 1, &od, &d), 0.0f);
  od.vqIndex[1] = 2;
  EXPECT_NEAR(SOutP(&hset_, 1, &od, &d), -1.0001, 1e-4);
  od.vqIndex[1] = 3;
  EXPECT_NEAR(SOutP(&hset_, 1, &od, &d), 32767 / -2371.8, 1e-3);
}
