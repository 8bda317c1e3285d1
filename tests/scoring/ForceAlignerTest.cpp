// The forced aligner and the sentence recogniser end to end on the
// generated model folder, with recordings synthesised to match its phones.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "scoring/ForceAligner.h"
#include "scoring/PronunciationAligner.h"
#include "scoring/RecFileReader.h"
#include "scoring/ScoringRun.h"
#include "scoring/SentenceRecognizer.h"
#include "scoring/ToolkitCalls.h"
#include "scoring/ToolkitUtils.h"
#include "tests/scoring/ScoringTestSupport.h"
#include "tests/support/FixtureSpeech.h"

namespace {

namespace fs = std::filesystem;

// One inner list per word, with the same phones as the dictionary lines written in SetUpTestSuite.
// The two must agree, as the aligner looks the words up there while the recording is synthesised
// from these lists.
const std::vector<std::vector<std::string>> kHelloWorld = {{"hh", "ax", "l", "ow"}, {"w", "er", "l", "d"}};
const std::vector<std::vector<std::string>> kGoodMorning = {{"g", "uh", "d"}, {"m", "ao", "n", "ih", "ng"}};

// The model folder, dictionary and models are built once and shared by the tests, which get the
// last two as const. Only the log stream is new for each test. The working files are shared too:
// each recording is called test.wav, so each run uses the same hmmtmp/test.* names, and a test
// that checks for a missing file depends on what earlier runs left.
class ForceAlignerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    ASSERT_TRUE(fixturespeech::WriteModelFolder(dir_->str()));
    // Written before the ToolkitUtils below is constructed from the folder, so that the dictionary
    // holds the four words of the recordings.
    std::ofstream(dir_->file("hmmconf/beep")) << "HELLO\thh ax l ow\nWORLD\tw er l d\n"
                                                 "GOOD\tg uh d\nMORNING\tm ao n ih ng\n";
    std::ostringstream quiet;
    // This stream lives only until the end of this function; SetUp points the log at the test's
    // own stream before a test body runs.
    setEngineLog(&quiet);
    dictionary_ = new ToolkitUtils(dir_->str());
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    models_ = new ToolkitModelSet(dir_->str());
    ::testing::internal::GetCapturedStdout();
    ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(models_->loadErrors(), 0);
  }
  static void TearDownTestSuite() {
    // The log is detached first, since the stream it points at belongs to a test that has ended.
    // The folder goes last, after the objects built from it.
    setEngineLog(nullptr);
    delete models_;
    delete dictionary_;
    delete dir_;
    models_ = nullptr;
    dictionary_ = nullptr;
    dir_ = nullptr;
  }
  void SetUp() override { setEngineLog(&log_); }

  // Overwrites the same file on each call and returns its path, so only the latest recording
  // exists and a test must finish with one before it makes the next.
  static std::string Recording(const std::vector<std::vector<std::string>> &words) {
    std::string wav = dir_->file("hmmconf/test.wav");
    fixturespeech::WriteWav(wav, fixturespeech::Synthesise(fixturespeech::SegmentsFor(words)));
    return wav;
  }

  std::ostringstream log_;
  static inline TempDir *dir_ = nullptr;
  static inline const ToolkitUtils *dictionary_ = nullptr;
  static inline const ToolkitModelSet *models_ = nullptr;
  // The working files go where the app's do.
  const std::string work_ = ScoringRun::inModelFolder(dir_->str()).workFolder();
};

TEST_F(ForceAlignerTest, AlignsTheReferenceWordsAndRemovesItsInputs) {
  std::string wav = Recording(kHelloWorld);
  std::vector<std::string> words;
  std::vector<AlignedWord> aligned;
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  std::string rec = ForceAligner(*dictionary_, *models_, work_).align(wav, "Hello, world.", words, &aligned);
  ::testing::internal::GetCapturedStdout();
  std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(rec, dir_->file("hmmtmp/test.rec")) << err;
  EXPECT_EQ(words.size(), 2u);
  ASSERT_EQ(aligned.size(), 2u);
  for (const char *ext : {".wav", ".dict", ".mlf"})
    EXPECT_FALSE(fs::exists(dir_->file(std::string("hmmtmp/test") + ext))) << ext;
  // The aligned words let the reader give each phone its word: of the 8 phones, indexes 0 to 3
  // belong to word 0 and 4 to 7 to word 1.
  std::vector<FAInfo> phones = readRecFile(rec, aligned);
  ASSERT_EQ(phones.size(), 8u);
  const char *expected[] = {"hh", "ax", "l", "ow", "w", "er", "l", "d"};
  for (size_t i = 0; i < phones.size(); ++i) {
    EXPECT_EQ(phones[i].phone, expected[i]);
    EXPECT_EQ(phones[i].wordIndex, i < 4 ? 0 : 1);
    // The synthesised phone scores best among its own class.
    EXPECT_EQ(phones[i].rank, 1) << phones[i].phone;
  }
  // A text without a single known word aligns nothing and leaves no result.
  words.clear();
  // Here the returned name itself is empty, unlike a run that starts but finds no alignment, which
  // still names its result file. No test.rec may remain from the first run either, or a caller
  // could read the old phones as this text's.
  EXPECT_EQ(ForceAligner(*dictionary_, *models_, work_).align(wav, "Zyzzyva", words), "");
  EXPECT_FALSE(fs::exists(dir_->file("hmmtmp/test.rec")));
}

TEST_F(ForceAlignerTest, AlignsGivenPronunciationsOneWordAtATime) {
  const std::string wav = Recording(kHelloWorld);
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  // The same word twice with two pronunciations, the second with a phone
  // swapped: each position keeps its own phones.
  const std::vector<FAInfo> right =
      alignPronunciations(*models_, work_, wav, {{"hello", {"hh", "ax", "l", "ow"}}, {"world", {"w", "er", "l", "d"}}});
  // Only the first phone of "world" differs from what the recording holds: "v" is asked for where
  // "w" was synthesised. It is phone 4, after the four of "hello".
  const std::vector<FAInfo> swapped =
      alignPronunciations(*models_, work_, wav, {{"hello", {"hh", "ax", "l", "ow"}}, {"world", {"v", "er", "l", "d"}}});
  const std::vector<FAInfo> none = alignPronunciations(*models_, work_, wav, {{"hello", {}}});
  ::testing::internal::GetCapturedStdout();
  ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(right.size(), 8u);
  ASSERT_EQ(swapped.size(), 8u);
  EXPECT_EQ(right[4].word, "world");
  EXPECT_EQ(right[4].wordIndex, 1);
  EXPECT_EQ(right[4].rank, 1);
  EXPECT_EQ(swapped[4].phone, "v");
  // The segment keeps the phone it was given and shows the mismatch in its rank: 1 is the best of
  // its class, so a phone that was not spoken must come out above 1.
  EXPECT_GT(swapped[4].rank, 1);
  // A word without phones gives an empty result, not a segment without a phone.
  EXPECT_TRUE(none.empty());
  // Here the .rec goes as well, since the segments are returned directly; ForceAligner leaves that
  // file for its caller to read.
  for (const char *ext : {".wav", ".dict", ".mlf", ".rec"})
    EXPECT_FALSE(fs::exists(dir_->file(std::string("hmmtmp/test") + ext))) << ext;
}

// A folder loaded before leaves none of its settings behind: here one
// whose speech detector hears nothing as speech.
TEST_F(ForceAlignerTest, AFolderLoadedBeforeLeavesNoSettingBehind) {
  TempDir deaf;
  fs::copy(dir_->str(), deaf.str(), fs::copy_options::recursive);
  // Appended to the copy's config only, so the shared folder keeps its own settings and the two
  // model sets differ in nothing else.
  std::ofstream(deaf.file("hmmconf/config"), std::ios::app) << "USESILDET = T\nMEASURESIL = F\nSILENERGY = 200.0\n";
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  { const ToolkitModelSet other(deaf.str()); }
  std::vector<std::string> words;
  std::vector<AlignedWord> aligned;
  // Aligned with the shared models, loaded before the other folder was: a setting that outlived
  // the other set would leave this run without its result.
  const std::string rec =
      ForceAligner(*dictionary_, *models_, work_).align(Recording(kHelloWorld), "hello world", words, &aligned);
  ::testing::internal::GetCapturedStdout();
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(rec, dir_->file("hmmtmp/test.rec"));
  // Both runs use the same recording name and work folder, so this result has to go before the
  // second run; left in place, it could be taken for that run's.
  std::remove(rec.c_str());
  // With that folder's models the run finds no alignment: the result is
  // named all the same, and no file is there (read as no segment).
  const ToolkitModelSet deafModels(deaf.str());
  words.clear();
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  // Kept in a variable, as it is asked after the run whether its files could be written.
  ForceAligner deafAligner(*dictionary_, deafModels, work_);
  const std::string none = deafAligner.align(Recording(kHelloWorld), "hello world", words);
  ::testing::internal::GetCapturedStdout();
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(none, dir_->file("hmmtmp/test.rec"));
  EXPECT_FALSE(fs::exists(none));
  // Tells the two reasons for a missing result apart: nothing was aligned, but no write failed.
  EXPECT_FALSE(deafAligner.filesNotWritten());
}

TEST_F(ForceAlignerTest, SentenceRecognizerTellsWhichCandidateWasSaid) {
  SentenceRecognizer sr(*dictionary_, *models_, work_);
  const std::vector<std::string> candidates = {"hello world", "good morning"};
  // Keeps the candidates fixed and varies the speech and the expected answer, so each result below
  // can be put down to one of those two.
  auto run = [&](const std::vector<std::vector<std::string>> &spoken, const std::string &answer) {
    std::string wav = Recording(spoken);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    std::string r = sr.recognize(wav, candidates, answer);
    ::testing::internal::GetCapturedStdout();
    ::testing::internal::GetCapturedStderr();
    return r;
  };
  const std::string rec = dir_->file("hmmtmp/test.rec");
  // The result is the index of the candidate heard, a "#" and the path of the result file. The
  // answer matches its candidate despite the capital and the exclamation mark.
  EXPECT_EQ(run(kHelloWorld, "Hello world!"), "0#" + rec);
  // The index follows the speech and not the answer: "good morning" was spoken, so candidate 1 is
  // reported although candidate 0 was expected.
  EXPECT_EQ(run(kGoodMorning, "Hello world"), "1#" + rec);
  // The grammar lists the candidates in upper case in their given order, between the sentence
  // start and end, so the recogniser can choose only among them.
  EXPECT_EQ(readBytes(dir_->file("hmmtmp/test.gram")), "(SENT-START (HELLO WORLD | GOOD MORNING ) SENT-END)");
  // The same speech as in the first run, but this answer is none of the candidates: the words are
  // right and their order is not, and a message comes back in place of an index.
  EXPECT_EQ(run(kHelloWorld, "world hello"), "sent not correct");
}

}  // namespace
