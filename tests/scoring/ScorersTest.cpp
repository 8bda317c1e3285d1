// The three scorers and the classifier on hand-built aligned segments.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <regex>
#include <thread>

#include "scoring/FannNet.h"
#include "scoring/NaiveBayesClassify.h"
#include "scoring/PhoneScorer.h"
#include "scoring/RankScorer.h"
#include "scoring/ScoreConsts.h"
#include "scoring/SegDurationScorer.h"
#include "scoring/WordCheck.h"
#include "scoring/WordRule.h"
#include "tests/scoring/ScoringTestSupport.h"
#include "tests/support/ScoreModelFixture.h"

namespace {

FAInfo Seg(const std::string& phone, const std::string& word, int wordIndex, int rank = 1,
           double frames = 8, double start = 0) {
  FAInfo s;
  s.phone = phone;
  s.word = word;
  s.wordIndex = wordIndex;
  s.rank = rank;
  s.start = start;
  s.end = start + frames;
  return s;
}

// Per-phone scores of a segment said as `spoken`: that phone far ahead.
void SaidAs(FAInfo& seg, const std::string& spoken) {
  for (int k = 0; k < kPhoneCount; ++k) seg.phoneScores[k] = -1000.0f * static_cast<float>(seg.end - seg.start);
  seg.phoneScores[ScoreConsts::getInstance().phoneIndexOf(spoken)] = -10.0f;
}

class ScorersTest : public ::testing::Test {
 protected:
  void SetUp() override { setEngineLog(&log_); }
  void TearDown() override { setEngineLog(nullptr); }
  std::ostringstream log_;
};

TEST_F(ScorersTest, RankThresholdsMakeBadPhonesAndWordErrorsByDivisor) {
  RankScorer scorer;
  scorer.load();
  struct Case {
    std::string phone;
    int divisor;
    int firstBadRank;
  };
  const Case cases[] = {{"t", 2, 12}, {"aa", 2, 9}, {"s", 2, 16}, {"t", 4, 6}, {"aa", 4, 4}, {"s", 4, 8}};
  for (const Case& c : cases) {
    for (int rank : {c.firstBadRank - 1, c.firstBadRank}) {
      WordErrorMap errors;
      scorer.score({Seg(c.phone, "w", 3, rank)}, errors, c.divisor);
      EXPECT_EQ(errors.count(3), rank == c.firstBadRank ? 1u : 0u)
          << c.phone << " divisor " << c.divisor << " rank " << rank;
    }
  }
}

TEST_F(ScorersTest, WordErrorRatioAtDivisorsTwoAndFour) {
  RankScorer scorer;
  scorer.load();
  // One bad phone of four: 0.25, an error only for word pronunciation.
  const std::vector<FAInfo> word = {Seg("t", "tea", 0, 30), Seg("iy", "tea", 0), Seg("t", "tea", 0),
                                    Seg("k", "tea", 0)};
  WordErrorMap four, two;
  scorer.score(word, four, 4);
  scorer.score(word, two, 2);
  ASSERT_EQ(four.count(0), 1u);
  EXPECT_DOUBLE_EQ(four[0][0].ratio, 0.25);
  EXPECT_EQ(four[0][0].word, "tea");
  EXPECT_TRUE(two.empty());
  // Two equal words in a row are one word to the scorers: their phones
  // count together, under the later word's position (one bad phone of four).
  const std::vector<FAInfo> twin = {Seg("t", "a", 1, 30), Seg("iy", "a", 1), Seg("t", "a", 2), Seg("iy", "a", 2)};
  WordErrorMap together, notAtTwo;
  scorer.score(twin, together, 4);
  ASSERT_EQ(together.size(), 1u);
  EXPECT_DOUBLE_EQ(together.at(2)[0].ratio, 0.25);
  scorer.score(twin, notAtTwo, 2);
  EXPECT_TRUE(notAtTwo.empty());
  // A phone bad twice in a word counts once.
  WordErrorMap twice;
  scorer.score({Seg("t", "a", 1, 30), Seg("t", "a", 1, 30), Seg("iy", "a", 1)}, twice, 4);
  ASSERT_EQ(twice.count(1), 1u);
  EXPECT_DOUBLE_EQ(twice.at(1)[0].ratio, 1.0 / 3);
}

TEST_F(ScorersTest, RankScoreAndConfusionRank) {
  struct Case {
    int r, n;
    std::string phone;
    double expected;
  };
  const Case cases[] = {{1, 24, "t", 1.0},
                        {25, 24, "t", 0.2},
                        {2, 24, "t", 0.2 + 0.8 * (23.0 / 24) / (1 + 0.5 / 24)},
                        {2, 24, "z", 0.2 + 0.8 * (23.0 / 24) / (1 + 0.25 / 24)},
                        {2, 19, "aa", 0.2 + 0.8 * (18.0 / 19) / (1 + 0.8 / 19)}};
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(rankScore(c.r, c.n, c.phone), c.expected) << c.phone << c.r;
  EXPECT_EQ(rankClassSize("s"), 32);
  EXPECT_EQ(rankClassSize("xx"), 24);

  std::array<float, kPhoneCount> scores{};
  const auto& consts = ScoreConsts::getInstance();
  scores[consts.phoneIndexOf("ih")] = 5;  // rank 1 among all 44
  scores[consts.phoneIndexOf("iy")] = 4;  // rank 2
  // "ih" ranks 1 (<= 3 names, < 3): counts; "iy" ranks 2: counts; unknown skipped.
  EXPECT_EQ(confusionRank({"ih", "iy", "qq"}, scores, 3), 3);
  EXPECT_EQ(confusionRank({"ih", "iy", "qq"}, scores, 2), 2);
  // Equal scores do not raise a rank.
  EXPECT_EQ(confusionRank({"aa"}, scores, 2), 1);
}

TEST_F(ScorersTest, RankFeaturesAndConfusionFile) {
  TempDir dir;
  std::filesystem::create_directories(dir.file("scoremodel"));
  std::ofstream(dir.file("scoremodel/confusion.phone")) << "t\tk,0.3\t d \nm\n\n";
  RankScorer scorer;
  scorer.setModelFolder(dir.str());
  scorer.load();
  ASSERT_EQ(scorer.confusions().size(), 1u);
  EXPECT_EQ(scorer.confusions().at("t"), (std::vector<std::string>{"k", "d"}));

  WordErrorMap errors;
  // Well ranked, no usable confusion entry (m has none; t lasts 4 frames).
  auto zero = scorer.score({Seg("m", "me", 0, 2), Seg("t", "me", 0, 1, 4)}, errors, 2);
  ASSERT_EQ(zero.size(), 5u);
  for (const auto& f : zero) EXPECT_EQ(f.value, 0) << f.name;
  EXPECT_EQ(zero[0].name, "rank.rscore");
  EXPECT_EQ(zero[4].name, "rank.posinvharm");

  // One bad consonant (rank 24) and one well-ranked m (rank 2).
  auto f = scorer.score({Seg("t", "me", 0, 24), Seg("m", "me", 0, 2)}, errors, 2);
  const double m24 = rankScore(24, 24, "t"), m2 = rankScore(2, 24, "m");
  EXPECT_DOUBLE_EQ(f[0].value, m24);                                // RS / i
  EXPECT_DOUBLE_EQ(f[1].value, (m24 + m2) / 2);                     // A / n
  EXPECT_DOUBLE_EQ(f[2].value, (1.0 / 24 + 23.0 / 24) / 2);         // P / n
  EXPECT_DOUBLE_EQ(f[3].value, (1.0 / 24 + 1.0 / 2) / 2);           // Q / n
  EXPECT_DOUBLE_EQ(f[4].value, 2.0 / 26);                           // n / K
}

TEST_F(ScorersTest, DurationModelsAndFeatures) {
  TempDir dir;
  std::filesystem::create_directories(dir.file("scoremodel"));
  std::ofstream(dir.file("scoremodel/duration.lognormal")) << "t 2.0;0.5\nk 1e-3;0.5\nm 2.0\n";
  SegDurationScorer scorer;
  scorer.setModelFolder(dir.str());
  scorer.load();
  ASSERT_EQ(scorer.models().size(), 2u);  // "m" lacks its spread
  EXPECT_DOUBLE_EQ(scorer.models().at("k").mean, 13);

  const GaussModel g{2.0, 0.5};
  EXPECT_DOUBLE_EQ(g.kernel(2.0), 1.0);
  EXPECT_DOUBLE_EQ(g.pdf(2.0), 0.3989422804014327 / 0.5);
  EXPECT_FALSE(g.isOutlier(3.5));
  EXPECT_TRUE(g.isOutlier(3.5000001));
  EXPECT_TRUE(g.isOutlier(0.4999));

  // One segment at the mean: the densities are u and the kernels 1.
  WordErrorMap errors;
  const double frames = std::exp(2.0);
  auto f = scorer.score({Seg("t", "it", 0, 1, frames)}, errors, 2);
  const char* names[] = {"segduration.geo", "segduration.ari", "segduration.geopos",
                         "segduration.aripos", "segduration.hampos", "segduration.harm"};
  const double expected[] = {0.797884560802865, 0.797884560802865, 1, 1, 1, 0.797884560802865};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(f[i].name, names[i]);
    EXPECT_NEAR(f[i].value, expected[i], 1e-7) << names[i];
  }
  EXPECT_TRUE(errors.empty());
  // Far too long: an outlier, so the one-phone word is an error.
  scorer.score({Seg("t", "it", 0, 1, 500)}, errors, 2);
  EXPECT_EQ(errors.count(0), 1u);
}

// Per-phone sums over the segment's frames: the aligned phone `own` per
// frame, the best of its class `best` per frame.
FAInfo Scored(const std::string& phone, const std::string& word, int wordIndex, double frames, float own,
              float best) {
  FAInfo s = Seg(phone, word, wordIndex, 1, frames);
  for (float& v : s.phoneScores) v = -1000;
  s.phoneScores[ScoreConsts::getInstance().phoneIndexOf(phone)] = own * static_cast<float>(frames);
  s.maxScore = best * frames;
  return s;
}

TEST_F(ScorersTest, WordGoodnessAndTheWordCheck) {
  // "tea": both phones the best of their class; "go": g best over 4
  // frames, ow 50 per frame short of the best over 12 frames: a shortfall
  // of 600 over 16 frames, one phone of two outscored. A phone outside the
  // inventory says nothing.
  const std::vector<FAInfo> segs = {Scored("t", "tea", 0, 8, -10, -10), Scored("iy", "tea", 0, 8, -9, -9),
                                    Scored("g", "go", 1, 4, -10, -10), Scored("ow", "go", 1, 12, -60, -10),
                                    Seg("xx", "go", 1)};
  const auto words = wordGoodness(segs);
  ASSERT_EQ(words.size(), 2u);
  EXPECT_EQ(words[0].word, "tea");
  EXPECT_DOUBLE_EQ(words[0].goodness, 0);
  EXPECT_DOUBLE_EQ(words[0].outscored, 0);
  EXPECT_EQ(words[1].wordIndex, 1);
  EXPECT_DOUBLE_EQ(words[1].goodness, -600.0 / 16);
  EXPECT_DOUBLE_EQ(words[1].outscored, 0.5);

  EXPECT_EQ(words[1].phones, 2);

  TempDir dir;
  WordCheck check;
  check.load(dir.str());
  WordErrorMap errors;
  check.check(segs, errors);
  EXPECT_FALSE(check.limits().has_value());
  EXPECT_TRUE(errors.empty());  // no file: no check
  // One limit for every word, or limits by the least phone count: "go"
  // (two phones, -37.5) is flagged below -30 and passes at -37.5 or when
  // only words of three phones or more are checked.
  const std::pair<const char*, bool> files[] = {
      {"-30", true}, {"-37.5", false}, {"1 -40\n2 -30\n3 -50", true}, {"3 -30", false}, {"1 -30\n2 -40", false}};
  for (const auto& [limits, flagged] : files) {
    writeBytes(dir.file("scoremodel/word.gop"), std::string("# limits\n") + limits + "\n");
    check.load(dir.str());
    WordErrorMap e;
    check.check(segs, e);
    EXPECT_EQ(e.count(1), flagged ? 1u : 0u) << limits;
    if (flagged) {
      EXPECT_DOUBLE_EQ(e.at(1)[0].ratio, 0.5);
    }
    EXPECT_EQ(e.count(0), 0u);
  }
  EXPECT_EQ(check.limitFor(1), -30);
  EXPECT_EQ(check.limitFor(7), -40);

  const std::pair<const char*, std::optional<WordLimits>> texts[] = {
      {"-2.5\n", WordLimits{{1, -2.5}}},
      {"# a\n\n  3 \n", WordLimits{{1, 3.0}}},
      {"2 -4\n4\t-1.5\n", WordLimits{{2, -4.0}, {4, -1.5}}},
      {"", std::nullopt},
      {"# only\n", std::nullopt},
      {"limit -1\n", std::nullopt},
      {"0 -1\n", std::nullopt},
      {"2.5 -1\n", std::nullopt},
      {"1 2 3\n", std::nullopt},
      {"nan\n", std::nullopt}};
  for (const auto& [text, limits] : texts) EXPECT_EQ(WordCheck::parseLimits(text), limits) << text;
}

// The word rule on hand-built words: only the goodness is weighed, with
// the others' median against it, so a word is judged beside its utterance.
TEST_F(ScorersTest, WordRuleJudgesWordsBesideTheirUtterance) {
  // The word's goodness less the others' median: log odds = -(g - m).
  // Doubt above 2, plain above 4; two-phone words and longer are looser.
  const std::string longer = "3 5 0 -1 0 0 0 0 0 1 0 0 0 0 0\n";
  const std::string text = "# a rule\nalone -1 0 0 0 0 0\n"
                           "1 2 4 0 -1 0 0 0 0 0 1 0 0 0 0 0\n"
                           "2 " + longer + "3 " + longer + "4 " + longer + "5 " + longer;
  const auto rule = WordRule::parse(text);
  ASSERT_TRUE(rule.has_value());
  // tea (one phone) at -0.5, go (one phone) at -3, eat (two phones) at
  // -4.5, me (one phone) at -6: the others' medians -4.5, -4.5, -3, -3.
  const std::vector<FAInfo> segs = {Scored("t", "tea", 0, 10, -10.5, -10), Scored("g", "go", 1, 10, -13, -10),
                                    Scored("iy", "eat", 2, 10, -14.5, -10), Scored("t", "eat", 2, 10, -14.5, -10),
                                    Scored("m", "me", 3, 10, -16, -10)};
  WordErrorMap errors;
  rule->judge(wordGoodness(segs), errors);
  ASSERT_EQ(errors.size(), 1u);  // tea -4, go -1.5, eat 1.5 (under its 3) pass...
  ASSERT_EQ(errors.count(3), 1u);  // ... me: 3, a doubt
  EXPECT_DOUBLE_EQ(errors.at(3)[0].ratio, 0.5);
  EXPECT_EQ(errors.at(3)[0].word, "me");

  // Alone, a word is weighed beside the fit's typical word (-1).
  WordErrorMap alone;
  rule->judge(wordGoodness({Scored("m", "me", 0, 10, -16, -10)}), alone);
  ASSERT_EQ(alone.count(0), 1u);
  EXPECT_DOUBLE_EQ(alone.at(0)[0].ratio, 1.0);  // 5: a plain mistake
  EXPECT_EQ(rule->lineFor(7), rule->lineFor(5));
  EXPECT_EQ(rule->lineFor(0), nullptr);
  // The written text reads back as the same rule.
  const WordRuleLine line{2, 4, 0.5, {-1, 0, 0, 0, 0, 0, 1}};
  std::map<int, WordRuleLine> lines;
  for (int phones = 1; phones <= kWordRulePhoneCounts; ++phones) lines[phones] = line;
  const auto again = WordRule::parse(WordRule::format({-1, 0, 0, 0, 0, 0}, lines));
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->lineFor(1)->weights, line.weights);
  EXPECT_DOUBLE_EQ(again->lineFor(1)->intercept, 0.5);

  // Refused, naming the line; a rule cut short at a line's end lacks the
  // lines of the longer words.
  const std::string one = "1 2 4 0 -1 0 0 0 0 0 1 0 0 0 0 0\n";
  const std::string cut = text.substr(0, text.rfind('\n', text.size() - 2) + 1);
  const std::pair<std::string, std::string> refused[] = {
      {"", "no line for words of 1 phone"},
      {"# only\n", "no line for words of 1 phone"},
      {one, "no line for words of 2 phones"},
      {cut, "no line for words of 5 or more phones"},
      {"alone 1 2\n" + one, "line 1 holds 2 figures after \"alone\", not 6"},
      {"# a rule\n1 2 4 0 -1\n", "line 2 holds 4 numbers after its phone count, not 15"},
      {"0 2 4 0 -1 0 0 0 0 0 1 0 0 0 0 0\n", "line 1 starts with 0, neither a phone count nor \"alone\""},
      {"x 2 4 0 -1 0 0 0 0 0 1 0 0 0 0 0\n", "line 1 starts with x, neither a phone count nor \"alone\""},
      {"1 2 4 0 nan 0 0 0 0 0 1 0 0 0 0 0\n", "line 1 holds nan, not a number"},
  };
  for (const auto& [given, why] : refused) {
    std::string said;
    EXPECT_FALSE(WordRule::parse(given, &said).has_value()) << given;
    EXPECT_EQ(said, why) << given;
  }
}

TEST_F(ScorersTest, PhoneNetsJudgeEachPhone) {
  TempDir dir;
  ASSERT_TRUE(scoremodelfixture::WriteScoreModelFolder(dir.str()));
  // A net of another shape is not loaded.
  std::filesystem::copy_file(dir.file("scoremodel/nnet/3.net"), dir.file("nnet/nets/zz.net"));
  std::ofstream(dir.file("nnet/nets/readme.txt")) << "x";
  PhoneScorer scorer;
  scorer.setModelFolder(dir.str());
  scorer.load();
  EXPECT_EQ(scorer.netCount(), 43u);
  EXPECT_EQ(scorer.weightCount(), 43u);

  std::vector<FAInfo> segs = {Seg("t", "tea", 0), Seg("iy", "tea", 0), Seg("g", "go", 1), Seg("ow", "go", 1)};
  for (auto& s : segs) SaidAs(s, s.phone);
  SaidAs(segs[2], "k");
  SaidAs(segs[3], "aa");
  WordErrorMap errors;
  auto f = scorer.score(segs, errors, 2);
  ASSERT_EQ(f.size(), 3u);
  EXPECT_EQ(f[0].name, "phone.correct");
  EXPECT_EQ(f[1].name, "phone.all");
  EXPECT_EQ(f[2].name, "phone.weighted");
  EXPECT_DOUBLE_EQ(f[0].value, 0.5);
  EXPECT_TRUE(errors.count(1) && !errors.count(0));
  EXPECT_DOUBLE_EQ(errors.at(1)[0].ratio, 1.0);

  // A phone without a net ("sil") adds nothing: no net at all gives 0/0.
  FAInfo sil = Seg("sil", "x", 0);
  auto none = scorer.score({sil}, errors, 2);
  EXPECT_TRUE(std::isnan(none[0].value));

  // A net output that is no number is not below 0: the phone is not bad.
  FAInfo nan = Seg("t", "tea", 0);
  nan.phoneScores.fill(std::numeric_limits<float>::quiet_NaN());
  ASSERT_TRUE(std::isnan(*scorer.netOutput(nan)));
  WordErrorMap notBad;
  scorer.score({nan}, notBad, 2);
  EXPECT_TRUE(notBad.empty());
}

// Scorings on several threads share one loaded scorer: its nets, run for
// two utterances at once, still judge each utterance alone.
TEST_F(ScorersTest, OnePhoneScorerServesTwoThreadsAtOnce) {
  TempDir dir;
  ASSERT_TRUE(scoremodelfixture::WriteScoreModelFolder(dir.str()));
  PhoneScorer scorer;
  scorer.setModelFolder(dir.str());
  scorer.load();
  // The same phones, said right and said wrong: the same nets run for both.
  const char* saidAs[2] = {nullptr, "aa"};
  std::vector<FAInfo> utterances[2];
  for (int u = 0; u < 2; ++u)
    for (const char* phone : {"t", "iy"}) {
      FAInfo seg = Seg(phone, "tea", 0);
      SaidAs(seg, saidAs[u] ? saidAs[u] : phone);
      utterances[u].push_back(seg);
    }
  std::vector<double> alone[2];
  for (int u = 0; u < 2; ++u) {
    WordErrorMap errors;
    for (const ScoreInfo& f : scorer.score(utterances[u], errors, 2)) alone[u].push_back(f.value);
  }
  ASSERT_NE(alone[0], alone[1]);
  int differing[2] = {0, 0};
  std::vector<std::thread> threads;
  for (int u = 0; u < 2; ++u)
    threads.emplace_back([&, u] {
      for (int i = 0; i < 2000; ++i) {
        WordErrorMap errors;
        std::vector<double> values;
        for (const ScoreInfo& f : scorer.score(utterances[u], errors, 2)) values.push_back(f.value);
        if (values != alone[u]) ++differing[u];
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(differing[0], 0);
  EXPECT_EQ(differing[1], 0);
}

// A damaged net file is refused by its own checks before the library reads
// it (the library trusts the file's counts and overflows on them).
TEST_F(ScorersTest, DamagedNetFilesAreRefusedBeforeTheLibraryReadsThem) {
  TempDir dir;
  ASSERT_TRUE(scoremodelfixture::WriteScoreModelFolder(dir.str()));
  const std::string path = dir.file("nnet/nets/aa.net");
  std::string good;
  {
    std::ifstream in(path);
    good.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  ASSERT_EQ(FannNet::checkText(good), std::nullopt);
  ASSERT_NE(FannNet::load(path, kPhoneNetInputs, 1), nullptr);
  // The value of one "key=" line replaced.
  auto with = [&](const std::string& key, const std::string& value) {
    std::string t = good;
    size_t at = t.find("\n" + key + "=") + 1;
    size_t end = t.find('\n', at);
    return t.replace(at, end - at, key + "=" + value);
  };
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string t = good;
    return t.replace(t.find(from), from.size(), to);
  };
  const struct {
    std::string text;
    const char* reason;
  } cases[] = {
      {"", "not a net file"},
      {replaced("FANN_FLO_2.1", "FANN_FIX_2.1"), "not a net file"},
      {replaced("layer_sizes=", "layer_sizes-"), "layer_sizes does not list"},
      {with("num_layers", "2"), "layer_sizes does not list"},
      {with("num_layers", "4000000000"), "num_layers out of range"},
      {with("layer_sizes", "46 4000000000 2"), "layer size out of range"},
      {with("layer_sizes", "46 0 2"), "layer size out of range"},
      {with("layer_sizes", "46 -3 2"), "layer size out of range"},
      {with("cascade_activation_functions_count", "100000"), "cascade_activation_functions_count"},
      {with("cascade_activation_steepnesses_count", "3"), "does not hold its count"},
      {replaced("(46, ", "(45, "), "wrong number of inputs"},
      {replaced("(46, ", "(4500000, "), "wrong number of inputs"},
      {std::regex_replace(good, std::regex(R"(\(46, \d+,)"), "(46, 99,", std::regex_constants::format_first_only),
       "unknown activation function"},
      {replaced("connections (connected_to_neuron, weight)=(0, ", "connections (connected_to_neuron, weight)=(900, "),
       "leads outside its layer"},
      {good.substr(0, good.size() / 2), "do not match"},
      {good.substr(0, good.find("neurons (")), "neurons do not match"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 200));
    auto why = FannNet::checkText(c.text);
    ASSERT_TRUE(why.has_value());
    EXPECT_NE(why->find(c.reason), std::string::npos) << *why;
    std::ofstream(path, std::ios::trunc) << c.text;
    std::string reason;
    EXPECT_EQ(FannNet::load(path, kPhoneNetInputs, 1, &reason), nullptr);
    EXPECT_EQ(reason, *why);
  }
}

TEST_F(ScorersTest, ClassifierTieRuleSizeMismatchAndComments) {
  TempDir dir;
  std::filesystem::create_directories(dir.file("scoremodel"));
  std::ofstream(dir.file("scoremodel/class.model")) << "3 0;1 0;1\n"
                                                       "2 0;1 0;1\n"
                                                       "5 9;1 9;1 # ignored as a whole\n"
                                                       "7 1;1\n"
                                                       "4 5;1 5;1\n";
  NaiveBayesClassify nb;
  nb.setModelFolder(dir.str());
  nb.load();
  EXPECT_EQ(nb.classes(), (std::vector<int>{3, 2, 4}));
  struct Case {
    std::vector<double> x;
    int expected;
  };
  const Case cases[] = {{{0, 0}, 2},      // tie between 2 and 3: the lower id
                        {{5, 5}, 4},
                        {{9, 9}, 4},      // class 5 was a comment line
                        {{0}, -1},        // size mismatch for every class
                        {{1e300, 0}, -1}, // density 0 everywhere
                        {{std::numeric_limits<double>::quiet_NaN(), 0}, -1}};
  for (const Case& c : cases) EXPECT_EQ(nb.predict(c.x), c.expected);
  EXPECT_NE(log_.str().find("model size and input size not equal"), std::string::npos);

  NaiveBayesClassify empty;
  empty.setModelFolder(dir.file("nowhere"));
  empty.load();
  EXPECT_EQ(empty.predict({0, 0}), -1);
}

}  // namespace
