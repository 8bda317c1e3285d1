// The model folder that ships (resources/data) on real speech: it loads
// whole, and the right text of a recording outscores a text with one word
// changed. It runs on a copy, its working files in the copy's hmmtmp/ as
// the app's are.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include <nlohmann/json.hpp>

#include "scoring/PhoneScorer.h"
#include "scoring/RecordingSamples.h"
#include "scoring/ScoreEngine.h"
#include "tests/scoring/LearnerAnswers.h"
#include "tests/scoring/ScoringTestSupport.h"

namespace {

namespace fs = std::filesystem;

// The engine's score, ties broken by phone.all (the weighted mean phone-net
// output over the same alignment); an error result ranks below every score.
struct Ranked {
  int score = -1;
  double tie = -std::numeric_limits<double>::infinity();
  std::vector<int> mistakes;
  bool operator>(const Ranked& o) const { return score != o.score ? score > o.score : tie > o.tie; }
};

class ShippedModelsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    fs::copy(SUNFALL_RESOURCES_DIR "/data", dir_->file("models"), fs::copy_options::recursive);
    LogCapture quiet;
    ::testing::internal::CaptureStdout();
    engine_ = new ScoreEngine(dir_->file("models"));
    ::testing::internal::GetCapturedStdout();
  }
  static void TearDownTestSuite() {
    delete engine_;
    engine_ = nullptr;
    delete dir_;
  }

  static Ranked Rank(const std::string& wav, const std::string& text) {
    LogCapture quiet;
    ::testing::internal::CaptureStdout();
    Ranked r;
    std::vector<std::string> words;
    std::vector<AlignedWord> aligned;
    const std::string rec =
        engine_->aligner(ScoringRun::inModelFolder(engine_->modelDir())).align(wav, text, words, &aligned);
    const std::vector<FAInfo> segments = rec.empty() ? std::vector<FAInfo>{} : readRecFile(rec, aligned);
    if (!rec.empty()) std::remove(rec.c_str());
    if (!segments.empty()) {
      WordErrorMap errors, scratch;
      const ScoreResult result = engine_->scoreAlignment(segments, 0, errors, {});
      if (result.status == 0) {
        r.score = result.score;
        for (const auto& m : result.mistakes) r.mistakes.push_back(m.pos);
        const auto features = engine_->collectScorerFeatures(segments, scratch, 0);
        if (std::isfinite(features.at(1).value)) r.tie = features[1].value;
      }
    }
    ::testing::internal::GetCapturedStdout();
    return r;
  }

  // The engine's read-aloud result for a recording, as the command prints it.
  static nlohmann::json Feedback(const std::string& wav, const std::string& text) {
    LogCapture quiet;
    ::testing::internal::CaptureStdout();
    ScoringRun run = ScoringRun::inModelFolder(engine_->modelDir());
    const auto result = nlohmann::json::parse(engine_->getFeedback(run, wav, text, 0, 0, ""));
    ::testing::internal::GetCapturedStdout();
    return result;
  }

  static inline TempDir* dir_ = nullptr;
  static inline ScoreEngine* engine_ = nullptr;
};

TEST_F(ShippedModelsTest, LoadsEveryModel) {
  EXPECT_EQ(engine_->scorerCount(), 3u);
  EXPECT_GE(engine_->classifier().classes().size(), 4u);
  EXPECT_TRUE(engine_->hasNet(0));
  PhoneScorer phones;
  LogCapture quiet;
  phones.setModelFolder(engine_->modelDir());
  phones.load();
  EXPECT_GE(phones.netCount(), 30u);
  EXPECT_EQ(phones.weightCount(), phones.netCount());
}

// The folder the generator writes (its front end says so) proves the
// plumbing only: real speech must run through it, but its scores of real
// speech mean nothing.
bool ShippedFolderIsGenerated() {
  return readBytes(SUNFALL_RESOURCES_DIR "/data/hmmconf/config").find("generated") != std::string::npos;
}

TEST_F(ShippedModelsTest, RightTextOutscoresAWrongOneOnRealSpeech) {
  const std::string wav = testData("espeak_good_morning.wav");
  const Ranked right = Rank(wav, "good morning how are you");
  ASSERT_GE(right.score, 1);
  if (ShippedFolderIsGenerated()) GTEST_SKIP() << "the shipped folder is the generated one";
  for (const char* wrong : {"good evening how are you", "good morning how are they",
                            "thank you very much"})
    EXPECT_TRUE(right > Rank(wav, wrong)) << wrong;
}

// The folder's front end hands on only what stands out of a recording's
// background: an answer without speech reaches no alignment, and speech is
// graded, quiet or clipped, and a reading cut right after its last word, as
// it is whole.
TEST_F(ShippedModelsTest, AnswersWithoutSpeechGetAStatusNotAGrade) {
  TempDir dir;
  nlohmann::json right;
  for (const learneranswers::Answer& answer : learneranswers::write(dir)) {
    SCOPED_TRACE(answer.what);
    const auto result = Feedback(answer.wav, answer.text);
    EXPECT_EQ(result["status"], answer.status) << result;
    EXPECT_EQ(result["errmsg"], answer.errmsg) << result;
    const int score = result["data"]["score"];
    if (answer.status != 0) {
      EXPECT_EQ(score, 0);
    } else if (right.is_null()) {
      right = result;
    } else if (ShippedFolderIsGenerated()) {
      continue;
    } else if (answer.asTheRightAnswer) {
      EXPECT_EQ(result["data"], right["data"]) << result;
    } else {
      // Another sentence, or part of this one, read against the text.
      EXPECT_LT(score, right["data"]["score"]) << result;
      EXPECT_FALSE(result["data"]["mistake"].empty()) << result;
    }
  }
}

// A voice synthesiser ends its reading in near-digital silence (samples of 0
// and now and then 1), levels below any room's. Taken for the background, that
// silence lets the speech stand out; measured on the speech alone, the
// background sat in the middle of the words and no speech was found.
TEST_F(ShippedModelsTest, CleanSpeechEndingInNearDigitalSilenceIsGraded) {
  const auto result = Feedback(testData("espeak_weather.wav"), "the weather is very nice today");
  EXPECT_EQ(result["status"], 0) << result;
  const int score = result["data"]["score"];
  EXPECT_GE(score, 1) << result;
}

// Each word is judged on its own phones, also beside an equal word, and a
// result never says native-like while it lists a mistake.
TEST_F(ShippedModelsTest, ASwappedWordBesideItsTwinIsFlagged) {
  if (ShippedFolderIsGenerated()) GTEST_SKIP() << "the shipped folder is the generated one";
  const std::string wav = testData("espeak_five_nine_two.wav");
  const auto right = Feedback(wav, "my number is five nine two");
  EXPECT_EQ(right["data"]["mistake"], nlohmann::json::array()) << right;
  const auto twin = Feedback(wav, "my number is nine nine two");
  ASSERT_EQ(twin["status"], 0) << twin;
  ASSERT_FALSE(twin["data"]["mistake"].empty()) << twin;
  EXPECT_EQ(twin["data"]["mistake"][0]["pos"], 3) << twin;
  EXPECT_LT(twin["data"]["score"], right["data"]["score"]) << twin;
}

// A recording that starts speaking at once keeps its first word: cut to
// start 10 ms before the speech, the sample is judged as it is whole.
TEST_F(ShippedModelsTest, SpeechFromTheFirstMomentKeepsItsFirstWord) {
  if (ShippedFolderIsGenerated()) GTEST_SKIP() << "the shipped folder is the generated one";
  const std::string wav = testData("espeak_good_morning.wav");
  const auto recording = RecordingSamples::read(wav);
  ASSERT_TRUE(recording.has_value());
  const size_t start = recording->soundBlocks().first * static_cast<size_t>(recording->blockSamples());
  const size_t cut = start - std::min(start, static_cast<size_t>(recording->format.sampleRate / 100));
  TempDir dir;
  const std::string abrupt = dir.file("abrupt.wav");
  ASSERT_TRUE(writeWav(abrupt, {recording->samples.begin() + static_cast<std::ptrdiff_t>(cut), recording->samples.end()},
                       recording->format.sampleRate));
  const auto whole = Feedback(wav, "good morning how are you");
  const auto result = Feedback(abrupt, "good morning how are you");
  EXPECT_EQ(result["data"]["mistake"], whole["data"]["mistake"]) << result;
  EXPECT_EQ(result["data"]["score"], whole["data"]["score"]) << result;
}

}  // namespace
