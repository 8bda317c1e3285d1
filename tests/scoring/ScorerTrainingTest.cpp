// The scorer-model trainer's fitting steps on tiny hand-made data, and the
// files they write read back through the engine's own loaders.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "scoring/FannNet.h"
#include "scoring/NaiveBayesClassify.h"
#include "scoring/ScoreConsts.h"
#include "tests/scoring/ScoringTestSupport.h"
#include "tools/scorertrain/ScorerTraining.h"

namespace {

using namespace scorertrain;

TEST(ScorerTrainingTest, HumanTotalsAndCorpusPhonesMapOntoTheEngine) {
  const std::pair<double, int> classes[] = {{0, 1}, {2, 1}, {2.5, 2}, {4, 2}, {5, 3}, {6, 3},
                                            {7, 4}, {8, 4}, {9, 5}, {10, 5}, {-3, 1}, {12, 5}};
  for (const auto& [total, cls] : classes) EXPECT_EQ(scoreClassOfTotal(total), cls) << total;

  const std::pair<const char*, const char*> phones[] = {
      {"AH0", "ax"}, {"AH1", "ah"}, {"AH2", "ah"}, {"ER0", "er"}, {"IY1", "iy"},
      {"TH", "th"},  {"zh", "zh"},  {"HH", "hh"},  {"Q", ""},     {"", ""}};
  for (const auto& [corpus, model] : phones) EXPECT_EQ(modelPhoneOfCorpusPhone(corpus), model) << corpus;
  // Every substitution is between two phones of the engine's inventory.
  for (const auto& [spoken, label] : learnerSwaps()) {
    EXPECT_GE(ScoreConsts::getInstance().phoneIndexOf(spoken), 0) << spoken;
    EXPECT_GE(ScoreConsts::getInstance().phoneIndexOf(label), 0) << label;
    EXPECT_NE(spoken, label);
  }
}

TEST(ScorerTrainingTest, LogDurationFitMatchesHandComputedFigures) {
  // ln of e, e^2, e^3: mean 2, population spread sqrt(2/3); a length of 0
  // (no frames) says nothing and is left out.
  const GaussModel g = fitLogDuration({std::exp(1.0), std::exp(2.0), std::exp(3.0), 0.0}, 0.1);
  EXPECT_NEAR(g.mean, 2.0, 1e-12);
  EXPECT_NEAR(g.sd, std::sqrt(2.0 / 3.0), 1e-12);
  // Equal lengths: the spread floor.
  const GaussModel flat = fitLogDuration({8, 8, 8}, 0.2);
  EXPECT_NEAR(flat.mean, std::log(8.0), 1e-12);
  EXPECT_DOUBLE_EQ(flat.sd, 0.2);
  EXPECT_LT(fitLogDuration({}, 0.2).sd, 0);
}

TEST(ScorerTrainingTest, ClassModelReadsBackAndPicksTheNearestClass) {
  TempDir dir;
  // Two classes over three features; a row that is not a number is left
  // out of its column.
  const auto low = fitColumns({{0.1, -3, 1.0}, {0.3, -5, 1.2}, {NAN, -4, 0.8}}, 0.01);
  const auto high = fitColumns({{0.9, -1, 2.0}, {0.7, -1.5, 2.2}}, 0.01);
  ASSERT_EQ(low.size(), 3u);
  EXPECT_NEAR(low[0].mean, 0.2, 1e-12);
  EXPECT_NEAR(low[0].sd, 0.1 + 0.01, 1e-12);
  EXPECT_NEAR(low[1].mean, -4, 1e-12);
  writeBytes(dir.file("scoremodel/class.model"),
             "# fitted\n" + classModelLine(1, low) + "\n" + classModelLine(5, high) + "\n");
  LogCapture quiet;
  NaiveBayesClassify nb;
  nb.setModelFolder(dir.str());
  nb.load();
  ASSERT_EQ(nb.classes().size(), 2u);
  EXPECT_EQ(nb.predict({0.2, -4, 1.0}), 1);
  EXPECT_EQ(nb.predict({0.8, -1.2, 2.1}), 5);
}

TEST(ScorerTrainingTest, TrainedNetSeparatesToyFeaturesOnRawInputsAfterReload) {
  // Two raw inputs far from 0 and on different scales (as frame counts
  // and per-frame log scores are): the class is whether the second beats
  // the first by more than 2 units.
  std::vector<std::vector<float>> in, out;
  for (int i = 0; i < 40; ++i) {
    const float a = -70.0f + static_cast<float>(i % 10);
    const float b = a + ((i % 2) ? 5.0f : -1.0f) + 0.1f * static_cast<float>(i % 7);
    in.push_back({a, b, 10.0f + static_cast<float>(i % 5)});
    out.push_back({(i % 2) ? 1.0f : -1.0f});
  }
  FannPtr net = trainNet(in, out, {4, 300, 7});
  ASSERT_TRUE(net);
  TempDir dir;
  ASSERT_TRUE(saveNet(net.get(), dir.file("nnet/nets/aa.net")));
  // Read through the engine's loader, which checks the shape.
  auto loaded = FannNet::load(dir.file("nnet/nets/aa.net"), 3, 1);
  ASSERT_TRUE(loaded);
  int right = 0;
  for (size_t i = 0; i < in.size(); ++i) right += (loaded->run(in[i])[0] >= 0) == (out[i][0] > 0);
  EXPECT_EQ(right, 40);
  EXPECT_FALSE(FannNet::load(dir.file("nnet/nets/aa.net"), 45, 1));

  // The same rows and seed give the same net; a bias shift moves the output.
  FannPtr again = trainNet(in, out, {4, 300, 7});
  const float before = runNet(net.get(), in[0])[0];
  EXPECT_FLOAT_EQ(runNet(again.get(), in[0])[0], before);
  shiftOutputBias(net.get(), 0.5f);
  EXPECT_NEAR(runNet(net.get(), in[0])[0], before + 0.5f, 1e-5);
}

TEST(ScorerTrainingTest, AreaUnderCurveCorrelationAndConfusionLists) {
  EXPECT_DOUBLE_EQ(areaUnderCurve({1, 2}, {3, 4}), 1.0);
  EXPECT_DOUBLE_EQ(areaUnderCurve({3, 4}, {1, 2}), 0.0);
  EXPECT_DOUBLE_EQ(areaUnderCurve({1, 2}, {2, 3}), 0.875);  // one tie counts half
  EXPECT_DOUBLE_EQ(areaUnderCurve({}, {1}), 0.5);
  EXPECT_NEAR(pearson({1, 2, 3}, {2, 4, 6}), 1.0, 1e-12);
  EXPECT_NEAR(pearson({1, 2, 3}, {3, 2, 1}), -1.0, 1e-12);
  EXPECT_DOUBLE_EQ(pearson({1, 1, 1}, {1, 2, 3}), 0.0);
  EXPECT_EQ(confusionList({{"s", 5}, {"f", 5}, {"t", 9}, {"d", 1}}, 2, 2),
            (std::vector<std::string>{"t", "f"}));
  EXPECT_TRUE(confusionList({{"d", 1}}, 3, 2).empty());
}

}  // namespace
