// The scorer-model trainer's fitting steps on tiny hand-made data, and the
// files they write read back through the engine's own loaders.
#include <floatfann.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <map>

#include "scoring/FannNet.h"
#include "scoring/NaiveBayesClassify.h"
#include "scoring/ScoreConsts.h"
#include "scoring/ToolkitUtils.h"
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

// The raters' scores file comes from outside: a line that is not an object
// with a text "id" is counted and left out, and a record is read for the
// fields it holds, none of them taken for granted.
TEST(ScorerTrainingTest, RatersScoresAreReadForWhatTheyHold) {
  const TempDir dir;
  writeBytes(dir.file("scores.jsonl"),
             "{\"id\": 10011}\n[1]\n\"000010011\"\nnot JSON\n\n{\"text\": \"NO ID\"}\n"
             "{\"id\": \"bare\"}\n{\"id\": \"odd\", \"sentence\": 5, \"words\": [{\"phones\": [1]}]}\n"
             "{\"id\": \"000010011\", \"sentence\": {\"total\": 7, \"accuracy\": 6}, \"words\": [{\"text\": \"WE\", "
             "\"accuracy\": 9, \"phones\": [\"W\", \"IY0\"], \"phones-accuracy\": [2, null]}]}\n");
  std::map<std::string, nlohmann::json> scores;
  size_t skipped = 0;
  ASSERT_TRUE(readScores(dir.file("scores.jsonl"), scores, &skipped));
  EXPECT_EQ(skipped, 5u);
  EXPECT_EQ(scores.size(), 3u);
  EXPECT_FALSE(readScores(dir.file("none.jsonl"), scores));

  LogCapture quiet;
  const ToolkitUtils noDictionary(dir.file("no-models"));
  for (const char* id : {"bare", "odd"}) {
    Utterance u;
    u.id = id;
    EXPECT_FALSE(preparePhones(u, scores, noDictionary)) << id;
  }
  Utterance u;
  u.id = "000010011";
  ASSERT_TRUE(preparePhones(u, scores, noDictionary));
  EXPECT_EQ(u.total, 7);
  EXPECT_EQ(u.accuracy, 6);
  ASSERT_EQ(u.words.size(), 1u);
  EXPECT_EQ(u.words[0].phones, (std::vector<std::string>{"w", "iy"}));
  EXPECT_EQ(u.rated[0], (std::vector<double>{2, -1}));
  EXPECT_EQ(u.wordAccuracy[0], 9);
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

TEST(ScorerTrainingTest, FoldedScalingRunsTheStandardisedNetOnRawInputs) {
  // A linear net: out = 2*z0 - 3*z1 + 0.5 with z = (x - mean) / sd.
  FannPtr net(fann_create_standard(2, 2, 1));
  fann_set_activation_function_output(net.get(), FANN_LINEAR);
  fann_set_activation_steepness_output(net.get(), 1.0f);
  fann_set_weight(net.get(), 0, 3, 2.0f);
  fann_set_weight(net.get(), 1, 3, -3.0f);
  fann_set_weight(net.get(), 2, 3, 0.5f);
  foldInputScaling(net.get(), {-70, 10}, {5, 2});
  // x = (-60, 12): z = (2, 1), out = 4 - 3 + 0.5; x = (-70, 10): the bias.
  EXPECT_NEAR(runNet(net.get(), {-60, 12})[0], 1.5, 1e-5);
  EXPECT_NEAR(runNet(net.get(), {-70, 10})[0], 0.5, 1e-5);
  EXPECT_NEAR(runNet(net.get(), {-75, 14})[0], -2 - 6 + 0.5, 1e-5);
  // The file holds no scaling of the library's own: the engine runs it raw.
  TempDir dir;
  ASSERT_TRUE(saveNet(net.get(), dir.file("n.net")));
  EXPECT_NE(readBytes(dir.file("n.net")).find("scale_included=0"), std::string::npos);
  auto loaded = FannNet::load(dir.file("n.net"), 2, 1);
  ASSERT_TRUE(loaded);
  EXPECT_NEAR(loaded->run({-60, 12})[0], 1.5, 1e-5);
}

TEST(ScorerTrainingTest, OperatingPointOnAToySet) {
  // Ten right values 1..10, wrong values around 2: at most 20 % of the
  // right ones may fall below the limit.
  const OperatingPoint op = lowerLimit({10, 9, 8, 7, 6, 5, 4, 3, 2, 1}, {0, 1.5, 2.5, 3, 9}, 0.2);
  EXPECT_DOUBLE_EQ(op.limit, 3);
  EXPECT_DOUBLE_EQ(op.falseReject, 0.2);
  EXPECT_DOUBLE_EQ(op.caught, 0.6);
  EXPECT_DOUBLE_EQ(lowerLimit({4, 4, 4, 4}, {1}, 0.1).falseReject, 0.0);  // ties pass together
  EXPECT_DOUBLE_EQ(lowerLimit({1, 2}, {0}, 0).limit, 1);
  EXPECT_TRUE(std::isinf(lowerLimit({}, {1}, 0.1).limit));


  // Higher is worse: the lowest limit that flags at most 5 of 100 right
  // values 1..100 flags 96..100.
  std::vector<double> right;
  for (int v = 1; v <= 100; ++v) right.push_back(v);
  EXPECT_DOUBLE_EQ(upperLimit(right, 0.05), 95);
  EXPECT_DOUBLE_EQ(upperLimit(right, 0), 100);
  EXPECT_DOUBLE_EQ(upperLimit({3, 3, 3}, 0.5), 3);  // ties stay together
  EXPECT_TRUE(std::isinf(upperLimit({}, 0.1)));
}

// A toy set for the word rule: one figure (goodness) tells the words apart.
// Natives said right and learners' words rated 10 at goodness -0.01 ..
// -1.00, words said wrong at -2 .. -3.99.
TEST(ScorerTrainingTest, WordRuleOnAToySet) {
  std::vector<WordSample> samples;
  const auto add = [&](double goodness, WordKind kind) {
    WordSample s{{}, kind};
    s.input[0] = goodness;
    samples.push_back(s);
  };
  for (int i = 1; i <= 100; ++i) {
    add(-0.01 * i, WordKind::NativeRight);
    add(-0.01 * i, WordKind::TenRight);
  }
  for (int i = 0; i < 200; ++i) add(-2 - 0.01 * i, WordKind::ChangedWrong);
  const auto line = fitWordRuleLine(samples, {0.05, 0.1, 0.5, 1e-3});
  ASSERT_TRUE(line.has_value());
  EXPECT_LT(line->weights[0], 0);  // the lower the goodness, the likelier wrong
  const auto odds = [&](double goodness) {
    std::array<double, 2 * kWordFigures> in{};
    in[0] = goodness;
    return WordRule::odds(*line, in);
  };
  // The budgets: 5 of the 100 natives and 10 of the 100 rated 10 may be
  // flagged; the stricter native budget binds, so the doubt limit is the
  // odds at -0.95 (flagging -0.96 .. -1.00) and the plain limit, on half the
  // budgets (2 natives), the odds at -0.98.
  EXPECT_DOUBLE_EQ(line->doubt, odds(-0.95));
  EXPECT_DOUBLE_EQ(line->plain, odds(-0.98));
  int natives = 0, tens = 0, wrong = 0;
  for (const WordSample& s : samples) {
    const bool flagged = WordRule::odds(*line, s.input) > line->doubt;
    natives += flagged && s.kind == WordKind::NativeRight;
    tens += flagged && s.kind == WordKind::TenRight;
    wrong += flagged && s.kind == WordKind::ChangedWrong;
  }
  EXPECT_EQ(natives, 5);
  EXPECT_EQ(tens, 5);
  EXPECT_EQ(wrong, 200);
  // Too few words on one side: no line.
  EXPECT_FALSE(fitWordRuleLine(std::vector<WordSample>(samples.begin(), samples.begin() + 200), {}).has_value());
}

TEST(ScorerTrainingTest, RidgeFitAndMatchingCuts) {
  // y = 2 + 3*x0 - x1 exactly; a tiny penalty recovers it.
  std::vector<std::vector<double>> rows;
  std::vector<double> y;
  for (int i = 0; i < 30; ++i) {
    const double x0 = i % 7, x1 = (i * 3) % 5;
    rows.push_back({x0, x1, 1.0});
    y.push_back(2 + 3 * x0 - x1);
  }
  const LinearFit fit = ridgeFit(rows, y, 1e-9);
  EXPECT_NEAR(fit.beta[0], 3, 1e-5);
  EXPECT_NEAR(fit.beta[1], -1, 1e-5);
  EXPECT_DOUBLE_EQ(fit.beta[2], 0);  // a constant column says nothing
  EXPECT_NEAR(fit.intercept, 2, 1e-4);
  // Left out of the fit, a column keeps a zero coefficient.
  EXPECT_DOUBLE_EQ(ridgeFit(rows, y, 1e-9, {false, true, true}).beta[0], 0);

  // Scores 1..10 with classes in shares 20/30/50 %: cuts between 2 and 3,
  // and between 5 and 6.
  const auto cuts = matchingCuts({10, 9, 8, 7, 6, 5, 4, 3, 2, 1}, {1, 1, 2, 2, 2, 3, 3, 3, 3, 3}, 1, 3);
  ASSERT_EQ(cuts.size(), 2u);
  EXPECT_DOUBLE_EQ(cuts[0], 2.5);
  EXPECT_DOUBLE_EQ(cuts[1], 5.5);

  // Totals in three steps of three scores each: the cuts that correlate
  // best part them exactly, whatever they start from; the lowest class
  // may be made to hold at least half of the scores.
  const std::vector<double> scores = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  const std::vector<double> totals = {0, 0, 0, 5, 5, 5, 10, 10, 10};
  EXPECT_EQ(correlatedCuts(scores, totals, {1.5, 2.5}, 0), (std::vector<double>{3.5, 6.5}));
  EXPECT_GE(correlatedCuts(scores, totals, {1.5, 2.5}, 0.5)[0], 5);
}

TEST(ScorerTrainingTest, OrderedClassModelsMakeTheClassifierCutTheLinearScore) {
  // Three features; the fit uses the first two, the third carries the
  // classes' offsets. Classes 1 to 5 part at the given cuts of the score.
  LinearFit fit;
  fit.mean = {0.8, -2.0, 0.3};
  fit.sd = {0.1, 0.5, 0.05};
  fit.beta = {20, 2, 0};
  fit.intercept = 0;
  const std::vector<double> cuts = {8, 10, 11, 12.5};
  const auto models = orderedClassModels(fit, 2, cuts, 1);
  ASSERT_EQ(models.size(), 5u);
  TempDir dir;
  std::string file;
  for (const auto& [cls, g] : models) file += classModelLine(cls, g) + "\n";
  writeBytes(dir.file("scoremodel/class.model"), file);
  LogCapture quiet;
  NaiveBayesClassify nb;
  nb.setModelFolder(dir.str());
  nb.load();
  int checked = 0;
  for (double x0 = 0.5; x0 <= 1.1; x0 += 0.013)
    for (double x1 = -3.5; x1 <= -0.5; x1 += 0.17)
      for (double x2 : {0.1, 0.3, 0.6}) {
        const double y = fit.predict({x0, x1, x2});
        // Far enough from a cut for the file's six decimals not to decide.
        bool nearCut = false;
        for (double c : cuts) nearCut |= std::fabs(y - c) < 1e-3;
        if (nearCut) continue;
        int expected = 1;
        for (double c : cuts) expected += y > c;
        EXPECT_EQ(nb.predict({x0, x1, x2}), expected) << x0 << " " << x1 << " " << x2;
        ++checked;
      }
  EXPECT_GT(checked, 1000);
}

}  // namespace
