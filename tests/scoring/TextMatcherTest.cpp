/*
 * Checks word matching from the bare common-subsequence search up to the features and phone errors
 * of a scored text. The fixture writes a model folder and loads its dictionary once for the suite,
 * while each test gets its own matcher and log.
 */
#include <gtest/gtest.h>

#include "scoring/TextMatcher.h"
#include "scoring/ToolkitUtils.h"
#include "tests/scoring/ScoringTestSupport.h"
#include "tests/support/ScoreModelFixture.h"

namespace {

TEST(LcsTest, MatchesAndTies) {
  using V = std::vector<std::string>;
  // "a" alone and "b" alone are equally long matches; the tie goes to index 1, the later word of
  // the first list.
  EXPECT_EQ(lcsMatches(V{"a", "b"}, V{"b", "a"}), (std::vector<size_t>{1}));
  EXPECT_EQ(lcsMatches(V{"a", "b", "c", "d"}, V{"a", "c", "d"}), (std::vector<size_t>{0, 2, 3}));
  EXPECT_TRUE(lcsMatches(V{}, V{"a"}).empty());
  // Combinations: first word's variants change slowest.
  const auto e = expandWordVariants({"2", "Tea"});
  ASSERT_GE(e.size(), 2u);
  EXPECT_EQ(e.front().back(), "tea");
  // The last combination holds "2" as written, after its other variants.
  EXPECT_EQ(e.back(), (V{"2", "tea"}));
}

class TextMatcherTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    std::ostringstream quiet;
    setEngineLog(&quiet);
    ASSERT_TRUE(scoremodelfixture::WriteScoreModelFolder(dir_->str()));
    // The dictionary is built from the folder, so the folder has to be written first.
    dictionary_ = new ToolkitUtils(dir_->str());
    setEngineLog(nullptr);
  }
  static void TearDownTestSuite() {
    delete dictionary_;
    dictionary_ = nullptr;
    delete dir_;
  }
  void SetUp() override {
    setEngineLog(&log_);
    matcher_.setDictionary([]() -> const ToolkitUtils& { return *dictionary_; });
    matcher_.init();
  }
  // Detaches the log before log_ is destroyed with the fixture.
  void TearDown() override { setEngineLog(nullptr); }
  std::ostringstream log_;
  TextMatcher matcher_;
  static inline TempDir* dir_ = nullptr;
  static inline const ToolkitUtils* dictionary_ = nullptr;
};

TEST_F(TextMatcherTest, FeaturesAndPhoneErrors) {
  WordErrorMap errors;
  EXPECT_TRUE(matcher_.score(errors, "good morning", "").empty());
  auto same = matcher_.score(errors, "Good morning", "good morning");
  ASSERT_EQ(same.size(), 4u);
  EXPECT_EQ(same[0].name, "asr.wordp");
  for (const auto& f : same) EXPECT_DOUBLE_EQ(f.value, 1.0) << f.name;
  EXPECT_TRUE(errors.empty());

  // "tea" said as "to": t matches, iy does not; the last word needs u >= k.
  auto f = matcher_.score(errors, "good tea", "good to");
  ASSERT_EQ(f.size(), 4u);
  // One of two words matches, "good", hence 0.5.
  EXPECT_DOUBLE_EQ(f[0].value, 0.5);
  // Errors are keyed by the word's position counted from 0, so "tea" is 1.
  ASSERT_EQ(errors.count(1), 1u);
  EXPECT_EQ(errors[1][0].word, "tea");
  EXPECT_DOUBLE_EQ(errors[1][0].ratio, 0.5);
  EXPECT_EQ(errors[1][0].phones, (std::set<std::string>{"iy"}));

  // A word outside the dictionary: only the word level is compared.
  errors.clear();
  EXPECT_EQ(matcher_.score(errors, "zyzzyva", "good").size(), 2u);
}

}  // namespace
