// The scoring facade end to end on the generated model folder, with
// recordings synthesised for it, and its steps on hand-built segments.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <thread>

#include "scoring/ModelFolderCheck.h"
#include "scoring/ModelManifest.h"
#include "scoring/PrivateFolder.h"
#include "scoring/RecordingSamples.h"
#include "scoring/ScoreEngine.h"
#include "scoring/ScoreConsts.h"
#include "scoring/TextUtils.h"
#include "scoring/WordRule.h"
#include "tests/scoring/ScoringTestSupport.h"
#include "tests/support/FileSizeCap.h"
#include "tests/support/ScoreModelFixture.h"
#include "tests/support/WithoutProc.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A word rule of the same line for every phone count: log odds =
// -goodness, a doubt above 2, a plain mistake above 4.
std::string wordRuleText() {
  std::map<int, WordRuleLine> lines;
  for (int phones = 1; phones <= kWordRulePhoneCounts; ++phones) lines[phones] = {2, 4, 0, {-1}};
  return WordRule::format({}, lines);
}

// An engine log that fills the disk (FileSizeCap) once a line holding
// `marker` is logged: the files written before it fit, those the toolkit
// writes after it do not.
class DiskFillsAtLogLine : public std::stringbuf {
 public:
  DiskFillsAtLogLine(std::string marker, rlim_t room) : marker_(std::move(marker)), room_(room) {}

 protected:
  int sync() override {
    if (!cap_ && str().find(marker_) != std::string::npos) cap_.emplace(room_);
    return 0;
  }

 private:
  std::string marker_;
  rlim_t room_;
  std::optional<testsupport::FileSizeCap> cap_;
};

class ScoreEngineTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    std::ostringstream quiet;
    setEngineLog(&quiet);
    ASSERT_TRUE(scoremodelfixture::WriteScoreModelFolder(dir_->str()));
    ::testing::internal::CaptureStdout();
    engine_ = new ScoreEngine(dir_->str());
    ::testing::internal::GetCapturedStdout();
    setEngineLog(nullptr);
  }
  static void TearDownTestSuite() {
    delete engine_;
    engine_ = nullptr;
    delete dir_;
  }
  void SetUp() override { setEngineLog(&log_); }
  void TearDown() override { setEngineLog(nullptr); }

  static std::string Recording(const std::string& text, const std::string& folder = "rec") {
    const std::string wav = dir_->file(folder + "/test.wav");
    fs::create_directories(dir_->file(folder));
    scoremodelfixture::WriteRecording(wav, text);
    return wav;
  }
  // A scoring by `engine` (the suite's by default) in `run` (the model
  // folder's hmmtmp/ by default), its console swallowed.
  json Feedback(const std::string& wav, const std::string& text, int type, int offset = 0,
                ScoringRun* run = nullptr, const ScoreEngine* engine = nullptr) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const std::string out = (engine ? engine : engine_)->getFeedback(run ? *run : run_, wav, text, type, offset, "");
    ::testing::internal::GetCapturedStdout();
    ::testing::internal::GetCapturedStderr();
    return json::parse(out);
  }

  // A result with the time it took, which differs from run to run, left
  // out.
  static json WithoutTime(json r) {
    r.erase("time");
    return r;
  }

  std::ostringstream log_;
  ScoringRun run_ = ScoringRun::inModelFolder(dir_->str());
  static inline TempDir* dir_ = nullptr;
  static inline ScoreEngine* engine_ = nullptr;
};

TEST_F(ScoreEngineTest, BuildsFromTheGeneratedFolder) {
  EXPECT_EQ(engine_->scorerCount(), 3u);
  for (int i = 0; i < kScoreNetCount; ++i) EXPECT_TRUE(engine_->hasNet(i)) << i;
  EXPECT_EQ(engine_->classifier().classes().size(), 4u);
  EXPECT_EQ(engine_->folderProblem(), std::nullopt);
}

// The folder that ships must pass the engine's start-up check.
TEST(ModelFolderCheckTest, TheBundledFolderIsSound) {
  EXPECT_EQ(ModelFolderCheck::problem(std::string(SCORING_TEST_DATA) + "/../../../resources/data/"), std::nullopt);
  EXPECT_EQ(ModelFolderCheck::sampleRate(std::string(SCORING_TEST_DATA) + "/../../../resources/data/"), 16000);
}

TEST_F(ScoreEngineTest, ScoresARecordingAndFindsTheWrongWord) {
  const std::string wav = Recording(scoremodelfixture::kSampleText);
  json good = Feedback(wav, "Good morning, how are you?", 0, 100);
  EXPECT_EQ(good["status"], 0) << good;
  EXPECT_GT(good["data"]["score"].get<int>(), 0);
  EXPECT_TRUE(good["data"]["mistake"].empty()) << good;
  EXPECT_GE(good["time"].get<int>(), 100);
  EXPECT_FALSE(fs::exists(dir_->file("hmmtmp/test.rec")));

  json wrong = Feedback(wav, "good morning how are tea", 0);
  EXPECT_EQ(wrong["status"], 0) << wrong;
  ASSERT_EQ(wrong["data"]["mistake"].size(), 1u) << wrong;
  EXPECT_EQ(wrong["data"]["mistake"][0]["word"], "tea");
  EXPECT_EQ(wrong["data"]["mistake"][0]["pos"], 4);
  EXPECT_LE(wrong["data"]["score"].get<int>(), good["data"]["score"].get<int>());

  // A one-word speaker label is cut; the word positions count without it.
  json labelled = Feedback(wav, "A: good morning how are tea", 0);
  ASSERT_EQ(labelled["data"]["mistake"].size(), 1u) << labelled;
  EXPECT_EQ(labelled["data"]["mistake"][0]["pos"], 4);
}

// What was said against the text read: the words found said wrong.
TEST_F(ScoreEngineTest, FlagsTheWordsSaidWrong) {
  const struct {
    const char* said;
    const char* text;
    std::vector<int> flagged;
  } rows[] = {
      {"good morning how are you", "good morning how are you", {}},
      {"good morning how are you", "good morning how are tea", {4}},
      // Two equal words in a row are one word to the scorers: the first
      // said wrong counts among the second's phones (two bad phones of six),
      // too few to flag it.
      {"like nice tea", "nice nice tea", {}},
      {"nice nice tea", "nice nice tea", {}},
      {"very very nice", "very very nice", {}},
  };
  for (const auto& row : rows) {
    const json r = Feedback(Recording(row.said), row.text, 0);
    ASSERT_EQ(r["status"], 0) << row.text << ": " << r;
    std::vector<int> flagged;
    for (const auto& m : r["data"]["mistake"]) flagged.push_back(m["pos"].get<int>());
    EXPECT_EQ(flagged, row.flagged) << row.said << " / " << row.text << ": " << r;
  }
}

// "to" said in its reduced form, /t ax/: judged wrong against a dictionary
// that has only the full /t uw/, right once the dictionary has both.
TEST_F(ScoreEngineTest, AWeakFormIsChosenWhenSaid) {
  const std::string wav = dir_->file("weak/test.wav");
  fs::create_directories(dir_->file("weak"));
  ASSERT_TRUE(scoremodelfixture::WriteRecording(wav, {{"g", "uh", "d"}, {"t", "ax"}, {"y", "uw"}}));
  const json full = Feedback(wav, "good to you", 0);
  ASSERT_EQ(full["data"]["mistake"].size(), 1u) << full;
  EXPECT_EQ(full["data"]["mistake"][0]["pos"], 1);

  TempDir other;
  fs::copy(dir_->str(), other.str(), fs::copy_options::recursive);
  std::string beep = readBytes(other.file("hmmconf/beep"));
  const size_t to = beep.find("TO\tt uw\n");
  ASSERT_NE(to, std::string::npos);
  beep.insert(to + std::string("TO\tt uw\n").size(), "TO\tt ax\n");
  writeBytes(other.file("hmmconf/beep"), beep);
  ::testing::internal::CaptureStdout();
  const ScoreEngine weak(other.str());
  ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(weak.folderProblem(), std::nullopt);
  ScoringRun run(other.file("run"));
  const json reduced = Feedback(wav, "good to you", 0, 0, &run, &weak);
  EXPECT_EQ(reduced["status"], 0) << reduced;
  EXPECT_TRUE(reduced["data"]["mistake"].empty()) << reduced;
}

TEST_F(ScoreEngineTest, BlankTypesAndErrors) {
  const std::string wav = Recording("good morning");
  for (int type : {3, 7, -1}) {
    json r = Feedback(wav, "good morning", type);
    EXPECT_EQ(r["status"], 0);
    EXPECT_EQ(r["errmsg"], "");
    EXPECT_EQ(r["data"]["score"], 0);
    EXPECT_TRUE(r["data"]["mistake"].empty());
  }
  json none = Feedback(wav, "zyzzyva", 0);
  EXPECT_EQ(none["status"], 1);
  EXPECT_EQ(none["errmsg"], "no align result");

  WordErrorMap errors;
  EXPECT_EQ(engine_->scoreAlignment({}, 0, errors, {}).errmsg, "no feature provided");

  // Working files that cannot be written (a file where the folder should
  // be, a full disk) are no answer to grade, nor "no align result".
  const std::string blocked = dir_->file("blocked");
  std::ofstream(blocked) << "in the way";
  ScoringRun blockedRun(blocked);
  for (int type : {0, 1, 2}) {
    const std::string text = type == 2 ? "good morning_SEP_good_SEP_morning" : "good morning";
    json full;
    {
      const testsupport::FileSizeCap cap(0);
      full = Feedback(wav, text, type);
    }
    // The disk fills once the recording's copy is written (the aligner of
    // given phonetics then names its dictionary, the recogniser times its
    // own; a plain alignment's result is read by the same step): the
    // toolkit cannot finish its files, and what it began is no result.
    json cut;
    {
      DiskFillsAtLogLine fills(type == 2 ? "generate Dict time cost" : "outdict path: ", 256);
      std::ostream log(&fills);
      setEngineLog(&log);
      cut = type == 2 ? Feedback(wav, text, type) : Feedback(wav, "good morning\tgʊd mɔnɪŋ", 1);
      setEngineLog(&log_);
    }
    // A result the toolkit cannot even create (a folder in its place, as
    // a full disk refuses a new file) is no "no align result" either.
    const std::string rec = dir_->file("hmmtmp/test.rec");
    fs::create_directories(rec);
    std::ofstream(rec + "/x") << "in the way";
    const json uncreated = Feedback(wav, text, type);
    fs::remove_all(rec);
    for (const json& r : {Feedback(wav, text, type, 0, &blockedRun), full, cut, uncreated}) {
      EXPECT_EQ(r["status"], 1) << type << r;
      EXPECT_EQ(r["errmsg"], "working files not written") << type;
    }
  }

  // Another sample rate than the models': refused, not scored wrongly.
  for (const auto& [rate, bytes] : {std::pair{8000, "\x40\x1F\x00\x00"}, {48000, "\x80\xBB\x00\x00"}}) {
    std::fstream f(wav, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(24);
    f.write(bytes, 4);
    f.close();
    for (int type : {0, 1, 2}) {
      json r = Feedback(wav, type == 2 ? "good morning_SEP_good_SEP_morning" : "good morning", type);
      EXPECT_EQ(r["status"], 1) << r;
      EXPECT_EQ(r["errmsg"], "recording sampled at " + std::to_string(rate) + " Hz; the models need 16000 Hz");
      EXPECT_EQ(r["data"]["score"], 0);
    }
  }
}

// A damaged folder answers every scoring with an error naming the file,
// rather than "no align result" or a silently different score.
TEST_F(ScoreEngineTest, DamagedModelFolderIsNamedInTheError) {
  const std::string wav = Recording("good morning");
  auto cut = [](const std::string& path, double keep) {
    const auto size = fs::file_size(path);
    fs::resize_file(path, static_cast<uintmax_t>(static_cast<double>(size) * keep));
  };
  auto write = [](const std::string& path, const std::string& text) { std::ofstream(path) << text; };
  // Cut short at the end of a line, so every line left still reads.
  auto cutAtLine = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    fs::resize_file(path, text.rfind('\n', text.size() - 2) + 1);
  };
  auto flipLastDigit = [](const std::string& path) {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const size_t at = text.find_last_of("0123456789");
    text[at] = text[at] == '1' ? '2' : '1';
    f.seekp(0);
    f << text;
  };
  // A line of bytes no dictionary holds, in the middle of the file.
  auto garbleMiddle = [](const std::string& path) {
    std::string text = readBytes(path);
    std::string garbage;
    for (int i = 0; i < 4000; ++i) garbage += static_cast<char>((i * 37 + 11) % 256 == '\n' ? 0 : (i * 37 + 11) % 256);
    text.insert(text.find('\n', text.size() / 2) + 1, garbage + "\n");
    writeBytes(path, text);
  };
  auto reverseLines = [](const std::string& path) {
    std::vector<std::string> lines = splitByChar(readBytes(path), '\n');
    std::string text;
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) text += *line + "\n";
    writeBytes(path, text);
  };
  // When the manifest is written: never, for the sound folder (damage it
  // then names), or over the damaged files (it then vouches for them).
  enum class Manifest { None, Before, Over };
  const struct {
    const char* file;
    std::function<void(const std::string&)> damage;
    const char* message;
    bool throughEngine;  // built into an engine (costly), or checked alone
    Manifest manifest = Manifest::None;
  } cases[] = {
      {"hmmconf/hmmlist", [](const std::string& p) { fs::remove(p); }, "hmmconf/hmmlist: missing", false},
      {"hmmconf/config", [&](const std::string& p) { write(p, "TARGETKIND MFCC\n"); },
       "hmmconf/config: line 1 is not a setting", false},
      {"hmmconf/beep", [&](const std::string& p) { std::ofstream(p, std::ios::app) << "ZED\tzz\n"; },
       "uses phone zz, which hmmlist lacks", false},
      {"hmmconf/hmmdefs", [&](const std::string& p) { cut(p, 0.5); },
       "hmmconf/hmmdefs: the model set does not load", true},
      {"scoremodel/class.model", [&](const std::string& p) { cut(p, 0.9); }, "scoremodel/class.model: line 4 has",
       true},
      {"scoremodel/duration.lognormal", [&](const std::string& p) { write(p, ""); },
       "scoremodel/duration.lognormal: empty", false},
      {"nnet/nets/aa.net", [&](const std::string& p) { cut(p, 0.5); }, "nnet/nets/aa.net: ", false},
      {"scoremodel/nnet/3.net", [&](const std::string& p) { write(p, ""); }, "scoremodel/nnet/3.net: not a net file",
       false},
      {"scoremodel/word.gop", [&](const std::string& p) { write(p, "-2,5\n"); }, "scoremodel/word.gop: no limits",
       false},
      {"scoremodel/word.rule", [&](const std::string& p) { write(p, "alone 0 0 0\n"); },
       "scoremodel/word.rule: line 1 holds 3 figures after \"alone\", not 6", false},
      // A rule cut at a line's end, with a manifest written over it, would
      // judge the longest words by the line of shorter ones.
      {"scoremodel/word.rule",
       [&](const std::string& p) {
         write(p, wordRuleText());
         cutAtLine(p);
       },
       "scoremodel/word.rule: no line for words of 5 or more phones", false, Manifest::Over},
      // Settings that load but would make every alignment fail.
      {"hmmconf/config", [&](const std::string& p) { write(p, "TARGETRATE = 0\n"); },
       "hmmconf/config: line 1 sets TARGETRATE to 0, outside 1 to 1e+07", false},
      {"hmmconf/config", [&](const std::string& p) { write(p, "HPARM: PREEMCOEF = 2\n"); },
       "hmmconf/config: line 1 sets PREEMCOEF to 2, outside 0 to 1", false},
      {"hmmconf/config", [&](const std::string& p) { write(p, "NUMCHANS = 12\nNUMCEPS = 12\n"); },
       "hmmconf/config: NUMCEPS 12 is not below NUMCHANS 12", false},
      // Damage the line-by-line checks cannot see, against the manifest.
      {"hmmconf/beep", cutAtLine, "hmmconf/beep: ", false, Manifest::Before},
      {"scoremodel/confusion.phone", cutAtLine, "scoremodel/confusion.phone: ", false, Manifest::Before},
      {"nnet/weights", cutAtLine, "nnet/weights: ", false, Manifest::Before},
      {"hmmconf/config", cutAtLine, "hmmconf/config: ", false, Manifest::Before},
      {"nnet/weights", flipLastDigit, "nnet/weights: content differs from the manifest", false, Manifest::Before},
      {"nnet/nets/aa.net", [](const std::string& p) { fs::remove(p); },
       "nnet/nets/aa.net: missing (the manifest lists it)", false, Manifest::Before},
      // A manifest written over damaged files: the dictionary it vouches
      // for is read only as a scoring needs it, which then meets the
      // damage; a net is read, and its damage met, as the engine starts.
      {"hmmconf/beep", garbleMiddle, "hmmconf/beep: line 16 is not a word and its phones", true, Manifest::Over},
      {"hmmconf/beep", reverseLines, "hmmconf/beep: line 7 is out of word order", true, Manifest::Over},
      {"nnet/nets/uh.net", [&](const std::string& p) { cut(p, 0.5); }, "nnet/nets/uh.net: ", true, Manifest::Over},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    TempDir other;
    fs::copy(dir_->str(), other.str(), fs::copy_options::recursive);
    if (c.manifest == Manifest::Before) {
      ASSERT_EQ(ModelFolderCheck::writeManifest(other.str() + "/"), std::nullopt);
      ASSERT_EQ(ModelFolderCheck::problem(other.str() + "/"), std::nullopt);
    }
    c.damage(other.file(c.file));
    if (c.manifest == Manifest::Over) {
      ASSERT_EQ(ModelManifest::write(other.str() + "/"), std::nullopt);
      ASSERT_EQ(ModelManifest::problem(other.str() + "/"), std::nullopt);
    }
    if (!c.throughEngine) {
      const auto problem = ModelFolderCheck::problem(other.str() + "/");
      ASSERT_TRUE(problem.has_value());
      EXPECT_NE(problem->find(c.message), std::string::npos) << *problem;
      if (c.manifest == Manifest::Before) {
        EXPECT_NE(problem->find("write the manifest again: scripts/install-models --manifest"), std::string::npos)
            << *problem;
      }
      continue;
    }
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const ScoreEngine damaged(other.str());
    ::testing::internal::GetCapturedStdout();
    ::testing::internal::GetCapturedStderr();
    ScoringRun run = ScoringRun::inModelFolder(other.str());
    const json r = Feedback(wav, "good morning", 0, 0, &run, &damaged);
    ASSERT_TRUE(damaged.folderProblem().has_value());
    EXPECT_NE(damaged.folderProblem()->find(c.message), std::string::npos) << *damaged.folderProblem();
    EXPECT_EQ(r["status"], 1);
    EXPECT_EQ(r["errmsg"], *damaged.folderProblem());
    // No word was left out for want of a pronunciation; the next scoring
    // answers the same without a search.
    EXPECT_TRUE(run.skippedWords.empty());
    EXPECT_EQ(Feedback(wav, "how are you", 0, 0, &run, &damaged)["errmsg"], r["errmsg"]);
  }
  // The toolkit held the damaged sets last: the suite's engine puts its own
  // back in place and scores as before.
  const json sound = Feedback(wav, "good morning", 0);
  EXPECT_EQ(sound["status"], 0) << sound;
  EXPECT_GT(sound["data"]["score"].get<int>(), 0) << sound;
}

// The folder `to` made of symbolic links to the files of `from`, as cp -rs
// makes one: real folders, every file a link.
void CopyAsLinks(const std::string& from, const std::string& to) {
  for (auto it = fs::recursive_directory_iterator(from); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path there = to / it->path().lexically_relative(from);
    if (it->is_directory())
      fs::create_directories(there);
    else
      fs::create_symlink(fs::absolute(it->path()), there);
  }
}

// Each symbolic link below folder replaced by a hard link to its target, or
// a copy of hard links for a folder, as the refusal advises (cp -rl, or
// ln).
void HardLinkInPlace(const std::string& folder) {
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
    if (!it->is_symlink()) continue;
    const fs::path target = fs::canonical(it->path());
    fs::remove(it->path());
    if (fs::is_directory(target))
      fs::copy(target, it->path(), fs::copy_options::recursive | fs::copy_options::create_hard_links);
    else
      fs::create_hard_link(target, it->path());
  }
}

// A file or a folder of a model folder that is a symbolic link is refused,
// saying so, whether the manifest lists what it holds or not, and the
// manifest writer refuses it too rather than list its target in its place
// or leave out all it holds; the advice given then works: with the links
// made files and folders, the manifest is written with every path as it
// stands and vouches for the folder.
TEST_F(ScoreEngineTest, ASymbolicLinkInAModelFolderIsRefusedWithAdviceThatWorks) {
  const auto besideItsTarget = [](const std::string& file) {
    return [file](const std::string& folder, const std::string&) {
      fs::rename(folder + "/" + file, folder + "/" + file + ".v2");
      fs::create_symlink(fs::path(file).filename().string() + ".v2", folder + "/" + file);
    };
  };
  const auto elsewhere = [](const std::string& subfolder) {
    return [subfolder](const std::string& folder, const std::string& outside) {
      fs::rename(folder + "/" + subfolder, outside + "/moved");
      fs::create_directory_symlink(outside + "/moved", folder + "/" + subfolder);
    };
  };
  const struct {
    const char* what;
    std::function<void(const std::string& folder, const std::string& outside)> link;
    bool manifest;    // written before the link is made
    const char* named;  // the file or folder the check names
  } cases[] = {
      {"the model set beside its target", besideItsTarget("hmmconf/hmmdefs"), false, "hmmconf/hmmdefs"},
      {"the model set beside its target, listed", besideItsTarget("hmmconf/hmmdefs"), true, "hmmconf/hmmdefs"},
      {"the dictionary beside its target", besideItsTarget("hmmconf/beep"), false, "hmmconf/beep"},
      {"the settings beside their target, listed", besideItsTarget("hmmconf/config"), true, "hmmconf/config"},
      {"a net beside its target", besideItsTarget("scoremodel/nnet/3.net"), false, "scoremodel/nnet/3.net"},
      {"a copy of links (cp -rs)", nullptr, false, "hmmconf/config"},
      {"a copy of links (cp -rs), with its manifest", nullptr, true, "manifest.sha256"},
      {"the model set's folder elsewhere", elsewhere("hmmconf"), false, "hmmconf"},
      {"the model set's folder elsewhere, listed", elsewhere("hmmconf"), true, "hmmconf"},
      {"the phone nets' folder elsewhere, listed", elsewhere("nnet/nets"), true, "nnet/nets"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir source, other, outside;
    fs::copy(dir_->str(), source.str(), fs::copy_options::recursive);
    fs::remove_all(source.file("hmmtmp"));
    if (c.manifest) {
      ASSERT_EQ(ModelFolderCheck::writeManifest(source.str() + "/"), std::nullopt);
    }
    if (c.link) {
      fs::copy(source.str(), other.str(), fs::copy_options::recursive);
      c.link(other.str(), outside.str());
    } else {
      CopyAsLinks(source.str(), other.str());
    }
    const std::string folder = other.str() + "/";
    const auto problem = ModelFolderCheck::problem(folder);
    ASSERT_TRUE(problem.has_value());
    EXPECT_NE(problem->find(std::string(c.named) + ": " + std::string(kSymbolicLinkRefused)), std::string::npos)
        << *problem;
    EXPECT_EQ(problem->find("write the manifest again"), std::string::npos) << "that would not mend it: " << *problem;
    const std::string listed = c.manifest ? readBytes(other.file("manifest.sha256")) : "";
    const auto refused = ModelFolderCheck::writeManifest(folder);
    ASSERT_TRUE(refused.has_value());
    EXPECT_NE(refused->find(kSymbolicLinkRefused), std::string::npos) << *refused;
    EXPECT_EQ(c.manifest ? readBytes(other.file("manifest.sha256")) : "", listed) << "no manifest written";

    HardLinkInPlace(other.str());
    ASSERT_EQ(ModelFolderCheck::writeManifest(folder), std::nullopt);
    EXPECT_EQ(ModelFolderCheck::problem(folder), std::nullopt);
    std::multiset<std::string> paths;
    for (const std::string& line : splitByChar(readBytes(other.file("manifest.sha256")), '\n'))
      if (!line.empty()) paths.insert(line.substr(line.rfind(' ') + 1));
    if (c.link && fs::is_directory(source.file(c.named))) {
      for (const auto& file : fs::directory_iterator(source.file(c.named)))
        EXPECT_EQ(paths.count(std::string(c.named) + "/" + file.path().filename().string()), 1u) << file.path();
    } else if (c.link) {
      EXPECT_EQ(paths.count(c.named), 1u);
      EXPECT_EQ(paths.count(std::string(c.named) + ".v2"), 1u);
    }
    EXPECT_EQ(paths.size(), std::set<std::string>(paths.begin(), paths.end()).size()) << "a path listed twice";
  }
}

// A folder of the layout linked from elsewhere is refused by its name, by
// the engine and by the manifest's writer alike, wherever the link leads:
// one that leads nowhere is not a folder without its files.
TEST_F(ScoreEngineTest, ALinkedFolderIsNamedWhereverItLeads) {
  const struct {
    const char* what;
    const char* linked;  // the folder moved out and linked back; none for the folder as made
    bool leadsNowhere;
  } cases[] = {
      {"the phone nets' folder, leading nowhere", "nnet", true},
      {"the model set's folder, leading nowhere", "hmmconf", true},
      {"the phone nets' folder, leading to it", "nnet", false},
      {"no link", nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir copy, outside;
    fs::copy(dir_->str(), copy.str(), fs::copy_options::recursive);
    fs::remove_all(copy.file("hmmtmp"));
    if (c.linked) {
      fs::rename(copy.file(c.linked), outside.file("moved"));
      fs::create_directory_symlink(outside.file(c.leadsNowhere ? "gone" : "moved"), copy.file(c.linked));
    }
    const std::string folder = copy.str() + "/";
    const auto problem = ModelFolderCheck::problem(folder);
    const auto refused = ModelFolderCheck::writeManifest(folder);
    EXPECT_EQ(fs::exists(copy.file("manifest.sha256")), !c.linked);
    if (!c.linked) {
      EXPECT_EQ(problem, std::nullopt);
      EXPECT_EQ(refused, std::nullopt);
      EXPECT_EQ(ModelFolderCheck::problem(folder), std::nullopt);
      continue;
    }
    const std::string named = std::string(c.linked) + ": " + std::string(kSymbolicLinkRefused);
    EXPECT_EQ(problem.value_or(""), "model folder " + folder + ": " + named);
    EXPECT_EQ(refused.value_or(""), "cannot write the manifest: " + named);
  }
}

// The phone nets are read once, when the engine starts, those its folder's
// manifest vouches for too: a net changed on disk afterwards changes
// nothing the engine answers.
TEST_F(ScoreEngineTest, PhoneNetsChangedAfterStartChangeNoResult) {
  const std::string text = "good morning how are you";
  const std::string wav = Recording(text, "nets");
  const json expected = WithoutTime(Feedback(wav, text, 0));
  ASSERT_EQ(expected["status"], 0) << expected;
  const struct {
    const char* what;
    std::function<void(const std::vector<fs::path>& nets)> change;
  } changes[] = {
      {"every net another phone's",
       [](const std::vector<fs::path>& nets) {
         const std::string first = readBytes(nets.front());
         for (size_t i = 0; i + 1 < nets.size(); ++i) writeBytes(nets[i], readBytes(nets[i + 1]));
         writeBytes(nets.back(), first);
       }},
      {"every net emptied",
       [](const std::vector<fs::path>& nets) {
         for (const fs::path& net : nets) writeBytes(net, "");
       }},
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(c.what);
    TempDir other;
    fs::copy(dir_->str(), other.str(), fs::copy_options::recursive);
    fs::remove_all(other.file("hmmtmp"));
    ASSERT_EQ(ModelFolderCheck::writeManifest(other.str() + "/"), std::nullopt);
    ::testing::internal::CaptureStdout();
    const ScoreEngine engine(other.str());
    ::testing::internal::GetCapturedStdout();
    std::vector<fs::path> nets(fs::directory_iterator(other.file("nnet/nets")), fs::directory_iterator());
    std::sort(nets.begin(), nets.end());
    c.change(nets);
    ScoringRun run = ScoringRun::inModelFolder(other.str());
    EXPECT_EQ(WithoutTime(Feedback(wav, text, 0, 0, &run, &engine)), expected);
  }
}

// A manifest vouches for what its writer checked: it is written only for a
// sound folder whose dictionary the engine can then search in place, and an
// engine reading that dictionary in place scores as one that checks it.
TEST_F(ScoreEngineTest, ManifestWrittenOnlyForACheckedFolder) {
  const struct {
    const char* beepLine;  // added at the dictionary's end
    const char* refusal;   // what the writer says, or nothing
  } cases[] = {
      {"ZED\tzz\n", "hmmconf/beep: line "},
      {"AARDVARK\tg uh d\n", "hmmconf/beep: not every line is a word and its phones in word order"},
      {"# the end\n", "hmmconf/beep: not every line"},
      {"ZZ\x01Z\tg uh d\n", "hmmconf/beep: not every line"},
      {nullptr, nullptr},
  };
  const std::string wav = Recording("good morning");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.beepLine ? c.beepLine : "sound");
    TempDir other;
    fs::copy(dir_->str(), other.str(), fs::copy_options::recursive);
    if (c.beepLine) std::ofstream(other.file("hmmconf/beep"), std::ios::app) << c.beepLine;
    const auto refused = ModelFolderCheck::writeManifest(other.str() + "/");
    EXPECT_EQ(fs::exists(other.file("manifest.sha256")), !c.refusal);
    if (c.refusal) {
      ASSERT_TRUE(refused.has_value());
      EXPECT_NE(refused->find(c.refusal), std::string::npos) << *refused;
      continue;
    }
    ASSERT_EQ(refused, std::nullopt);
    EXPECT_TRUE(ModelFolderCheck::vouchesForDictionary(ModelManifest::check(other.str() + "/")));
    ::testing::internal::CaptureStdout();
    const ScoreEngine vouched(other.str());
    ::testing::internal::GetCapturedStdout();
    ScoringRun run = ScoringRun::inModelFolder(other.str());
    for (const char* text : {"good morning", "good evening", "morning good"}) {
      json inPlace = Feedback(wav, text, 0, 0, &run, &vouched);
      json checked = Feedback(wav, text, 0);
      inPlace.erase("time");
      checked.erase("time");
      EXPECT_EQ(inPlace, checked) << text;
    }
  }
}

TEST_F(ScoreEngineTest, PhoneticsGivenAfterATab) {
  const std::string wav = Recording("good morning");
  json right = Feedback(wav, "good morning\tgʊd mɔnɪŋ", 1);
  EXPECT_EQ(right["status"], 0) << right;
  EXPECT_TRUE(right["data"]["mistake"].empty()) << right;
  // The same words with another transcription of the first: that word is
  // the mistake, so the given phonetics were aligned.
  json wrong = Feedback(wav, "good morning\tθiː mɔnɪŋ", 1);
  ASSERT_EQ(wrong["data"]["mistake"].size(), 1u) << wrong;
  EXPECT_EQ(wrong["data"]["mistake"][0]["pos"], 0);
  EXPECT_EQ(wrong["data"]["mistake"][0]["word"], "good");
  // Fewer transcriptions than words: nothing aligned.
  EXPECT_EQ(Feedback(wav, "good morning\tgʊd", 1)["errmsg"], "no align result");
}

// A recording is scored the same under any name it has: one the master
// label file cannot hold (a line end, a double quote) or too long to name
// the working files scores as under a plain name.
TEST_F(ScoreEngineTest, ARecordingScoresTheSameUnderAnyName) {
  const struct {
    const char* said;
    const char* text;
    int type;
  } scorings[] = {
      {"good morning how are you", "good morning how are you", 0},
      {"good morning", "good morning\tgʊd mɔnɪŋ", 1},
  };
  for (const auto& scoring : scorings) {
    const std::string wav = Recording(scoring.said, "names");
    const json plain = WithoutTime(Feedback(wav, scoring.text, scoring.type));
    ASSERT_EQ(plain["status"], 0) << plain;
    for (const std::string& name : {std::string("line\nend"), std::string("quo\"ted"), std::string(251, 'n')}) {
      SCOPED_TRACE(name);
      const std::string renamed = dir_->file("names/" + name + ".wav");
      fs::copy_file(wav, renamed, fs::copy_options::overwrite_existing);
      EXPECT_EQ(WithoutTime(Feedback(renamed, scoring.text, scoring.type)), plain);
    }
  }
}

TEST_F(ScoreEngineTest, CandidateOrders) {
  const std::string sep = "_SEP_";
  EXPECT_EQ(ScoreEngine::buildOrders(" good morning_SEP_how are you ", "x"),
            "good morning how are you" + sep + "how are you good morning");
  const auto four = splitByString(ScoreEngine::buildOrders("a_SEP_b_SEP_c_SEP_d e", "ANSWER"), sep);
  ASSERT_EQ(four.size(), 7u);
  EXPECT_EQ(four[0], "a b c d e");
  EXPECT_EQ(four[5], "c b a d e");
  EXPECT_EQ(four[6], "ANSWER");
  const auto three = splitByString(ScoreEngine::buildOrders("a_SEP_b_SEP_c", "x"), sep);
  ASSERT_EQ(three.size(), 6u);
  EXPECT_EQ(three[1], "a c b ");
  EXPECT_EQ(ScoreEngine::speakerLabelEnd("Tom: hi"), 3u);
  EXPECT_EQ(ScoreEngine::speakerLabelEnd("Tom Lee: hi"), 0u);
  EXPECT_EQ(ScoreEngine::speakerLabelEnd(": hi"), 0u);
}

TEST_F(ScoreEngineTest, SentenceOrder) {
  const std::string text = "good morning_SEP_morning_SEP_good";
  json said = Feedback(Recording("good morning"), text, 2);
  EXPECT_EQ(said["status"], 0) << said;
  EXPECT_EQ(said["data"]["score"], 1) << said;
  json other = Feedback(Recording("morning good"), text, 2);
  EXPECT_EQ(other["status"], 0) << other;
  EXPECT_EQ(other["data"]["score"], 0);
  json notAmong = Feedback(Recording("good morning"), "hello world_SEP_good_SEP_morning", 2);
  EXPECT_EQ(notAmong["status"], 1);
  EXPECT_EQ(notAmong["errmsg"], "sent not correct");
}

TEST_F(ScoreEngineTest, SentenceOrderOfLongPieces) {
  const std::string p0 = "good morning how are you thank you very much";
  const std::string p1 = "nice to meet you on monday evening what time is the tea";
  const std::string p2 = "hello world i like the time here i am";
  const std::string p3 = "see you on monday morning";
  struct Case {
    std::vector<std::string> pieces;
    std::string spoken;  // an order other than the given one
  };
  const Case cases[] = {
      {{p0 + " " + p2, p1 + " " + p3}, p1 + " " + p3 + " " + p0 + " " + p2},
      {{p0, p1, p2}, p2 + " " + p0 + " " + p1},
      {{p0, p1, p2, p3}, p1 + " " + p2 + " " + p0 + " " + p3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pieces.size());
    std::string pieces;
    for (const std::string& p : c.pieces) pieces += "_SEP_" + p;
    const std::string wav = Recording(c.spoken);
    // Said as the answer: recognised and re-aligned well.
    json said = Feedback(wav, c.spoken + pieces, 2);
    EXPECT_EQ(said["status"], 0) << said;
    EXPECT_EQ(said["data"]["score"], 1) << said;
    EXPECT_GT(fs::file_size(dir_->file("hmmtmp/test.gram")), 300u);
    // The given order is the answer, but the recording says another.
    std::string given;
    for (const std::string& p : c.pieces) given += (given.empty() ? "" : " ") + p;
    json other = Feedback(wav, given + pieces, 2);
    EXPECT_EQ(other["status"], 0) << other;
    EXPECT_EQ(other["data"]["score"], 0) << other;
  }
}

TEST_F(ScoreEngineTest, WordsWithoutAPronunciationAreNamed) {
  const std::string wav = Recording("good morning how are you");
  // Some words: scored over the rest, and the rest are named.
  json some = Feedback(wav, "good morning how are zyzzyva", 0);
  EXPECT_EQ(some["status"], 0) << some;
  EXPECT_EQ(run_.skippedWords, std::vector<std::string>{"zyzzyva"});
  // The console has only the engine's own lines: none for a word left out.
  EXPECT_EQ(log_.str().find("zyzzyva"), std::string::npos) << log_.str();
  // Every word: the aligner's error, never a score.
  json all = Feedback(wav, "zyzzyva quux", 0);
  EXPECT_EQ(all["status"], 1);
  EXPECT_EQ(all["errmsg"], "no align result");
  EXPECT_EQ(run_.skippedWords, (std::vector<std::string>{"zyzzyva", "quux"}));
  json fine = Feedback(wav, "good morning how are you", 0);
  EXPECT_TRUE(run_.skippedWords.empty());
  // Letters with marks are read as their letters, and a word of another
  // script or a byte of no character is named as written; a mistake keeps
  // the text's spelling without the punctuation around it (a sign before a
  // number is not read), and every word of the text counts in its place.
  const struct {
    const char* text;
    std::vector<std::string> skipped;
    int mistakePos;
    const char* word = "";
  } spellings[] = {
      {"góod mórning how are téa", {}, 4, "téa"},
      {"good morning 你好 how are téa", {"你好"}, 5, "téa"},
      {"good morning \xc3 how are t\xe9" "a", {"\xc3", "t\xe9" "a"}, -1},
      {"good ｍｏｒｎｉｎｇ 😀 how are tea’", {"😀"}, 5, "tea"},
      {"good morning how are -5", {}, 4, "5"},
  };
  for (const auto& c : spellings) {
    SCOPED_TRACE(c.text);
    const json r = Feedback(wav, c.text, 0);
    EXPECT_EQ(r["status"], 0) << r;
    EXPECT_EQ(run_.skippedWords, c.skipped);
    if (c.mistakePos < 0) continue;
    ASSERT_EQ(r["data"]["mistake"].size(), 1u) << r;
    EXPECT_EQ(r["data"]["mistake"][0]["pos"], c.mistakePos);
    EXPECT_EQ(r["data"]["mistake"][0]["word"], c.word);
    const TextSpan word = ScoreEngine::referenceWordSpans(c.text)[static_cast<size_t>(c.mistakePos)];
    EXPECT_EQ(std::string(c.text).substr(word.start, word.length), c.word);
  }

  // Sentence order: a piece without a pronunciation (alone it would leave an
  // empty alternative in the grammar) fails as the recogniser's error.
  for (const std::string text : {"good zyzzyva_SEP_good_SEP_zyzzyva", "zyzzyva_SEP_zyzzyva"}) {
    SCOPED_TRACE(text);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const json r = json::parse(engine_->getFeedback(run_, wav, text, 2, 0, ""));
    const std::string console = ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(r["status"], 1) << r;
    EXPECT_EQ(r["errmsg"], "no feature provided") << r;
    EXPECT_EQ(console.find("ParseError"), std::string::npos) << console;
    EXPECT_EQ(run_.skippedWords, std::vector<std::string>{"ZYZZYVA"});
  }
}

// An engine of another folder, whose dictionary lacks a word, beside the
// suite's: each aligns with its own dictionary and model set, in turn.
TEST_F(ScoreEngineTest, EnginesOfTwoFoldersKeepTheirOwnModels) {
  TempDir other;
  fs::copy(dir_->str(), other.str(), fs::copy_options::recursive);
  std::string beep;
  for (const std::string& line : splitByChar(readBytes(other.file("hmmconf/beep")), '\n'))
    if (!line.empty() && line.rfind("TEA\t", 0) != 0) beep += line + "\n";
  writeBytes(other.file("hmmconf/beep"), beep);
  ::testing::internal::CaptureStdout();
  const ScoreEngine otherEngine(other.str());
  ::testing::internal::GetCapturedStdout();
  ScoringRun otherRun = ScoringRun::inModelFolder(other.str());
  const std::string wav = Recording("good morning how are you");
  for (int round = 0; round < 2; ++round) {
    const json mine = Feedback(wav, "good morning how are tea", 0);
    ASSERT_EQ(mine["data"]["mistake"].size(), 1u) << mine;
    EXPECT_EQ(mine["data"]["mistake"][0]["pos"], 4);
    EXPECT_TRUE(run_.skippedWords.empty());
    const json theirs = Feedback(wav, "good morning how are tea", 0, 0, &otherRun, &otherEngine);
    EXPECT_EQ(theirs["status"], 0) << theirs;
    EXPECT_EQ(otherRun.skippedWords, std::vector<std::string>{"tea"});
  }
}

// The files left in a working folder, by name.
std::set<std::string> FilesIn(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// Two scorings at once on the one model, each with its own run: recordings
// of the same name (as the app names them) with other words and texts, one
// aligned and one recognised among word orders. Each answers as it does
// alone, names only its own left-out words, and leaves its files only in its
// own folder.
TEST_F(ScoreEngineTest, TwoScoringsAtOnceShareTheModelButNotTheirRuns) {
  struct Job {
    std::string wav, text;
    int type;
    std::vector<std::string> skipped;
    std::set<std::string> leftFiles;
    std::string grammar;  // the grammar file left, "" for none
    json alone;
  };
  Job jobs[] = {
      {Recording("good morning how are you", "a"), "good morning how are zyzzyva", 0, {"zyzzyva"}, {}, "", {}},
      {Recording("morning good", "b"), "good morning_SEP_morning_SEP_good", 2, {},
       {"test.di", "test.gram", "test.rec", "test.wav", "test.wdnet"},
       "(SENT-START (MORNING GOOD | GOOD MORNING ) SENT-END)", {}},
  };
  for (Job& job : jobs) {
    TempDir work;
    ScoringRun run(work.str());
    job.alone = WithoutTime(Feedback(job.wav, job.text, job.type, 0, &run));
    ASSERT_EQ(job.alone["status"], 0) << job.alone;
  }
  TempDir works[2];
  json results[2][3];
  ScoringRun runs[2] = {ScoringRun(works[0].str()), ScoringRun(works[1].str())};
  ::testing::internal::CaptureStdout();
  {
    std::vector<std::thread> threads;
    for (int j = 0; j < 2; ++j)
      threads.emplace_back([&, j] {
        for (json& r : results[j])
          r = json::parse(engine_->getFeedback(runs[j], jobs[j].wav, jobs[j].text, jobs[j].type, 0, ""));
      });
    for (std::thread& t : threads) t.join();
  }
  ::testing::internal::GetCapturedStdout();
  for (int j = 0; j < 2; ++j) {
    SCOPED_TRACE(jobs[j].text);
    for (const json& r : results[j]) EXPECT_EQ(WithoutTime(r), jobs[j].alone);
    EXPECT_EQ(runs[j].skippedWords, jobs[j].skipped);
    EXPECT_EQ(FilesIn(works[j].str()), jobs[j].leftFiles);
    EXPECT_EQ(readBytes(works[j].file("test.gram")), jobs[j].grammar);
  }
}

// As a racer would while a run's folder is made: its parent moved to
// gMovedTo and a link to gOutside put in its place.
std::string gMovedTo, gOutside;
void SwapParentForLink(const std::string& path) {
  const fs::path parent = fs::path(path).parent_path();
  fs::rename(parent, gMovedTo);
  fs::create_directory_symlink(gOutside, parent);
}

// Where the system shows no /proc (a container, a chroot), a scoring in a
// folder of its own whose parent is swapped for a link as the folder is
// made still writes and reads every working file, the toolkit's too,
// through the folder it holds: it answers as it does with /proc, and
// nothing is made or written where the link leads.
TEST_F(ScoreEngineTest, WithoutProcAScoringWritesOnlyInTheFolderItHolds) {
  struct Job {
    std::string wav, text;
    int type;
    json expected;
  };
  Job jobs[] = {
      {Recording("good morning how are you", "a"), "good morning how are you", 0, {}},
      {Recording("good morning", "p"), "good morning\tgʊd mɔnɪŋ", 1, {}},
      {Recording("morning good", "b"), "good morning_SEP_morning_SEP_good", 2, {}},
  };
  TempDir dir;
  const std::string parent = dir.file("hmmtmp");
  gMovedTo = dir.file("hmmtmp-moved");
  gOutside = dir.file("outside");
  fs::create_directories(parent);
  fs::create_directories(gOutside);
  for (Job& job : jobs) {
    auto run = ScoringRun::inFolderOfItsOwn(parent, "run-");
    ASSERT_TRUE(run);
    job.expected = WithoutTime(Feedback(job.wav, job.text, job.type, 0, &*run));
    ASSERT_EQ(job.expected["status"], 0) << job.expected;
  }
  const bool ran = testsupport::RunWithoutProc([&] {
    for (const Job& job : jobs) {
      SCOPED_TRACE(job.text);
      PrivateFolder::beforeLockForTesting = SwapParentForLink;
      auto run = ScoringRun::inFolderOfItsOwn(parent, "run-");
      PrivateFolder::beforeLockForTesting = nullptr;
      ASSERT_TRUE(run);
      EXPECT_EQ(WithoutTime(Feedback(job.wav, job.text, job.type, 0, &*run)), job.expected);
      EXPECT_TRUE(fs::is_empty(gOutside)) << "a folder or a file made where the link leads";
      run.reset();
      EXPECT_TRUE(fs::is_empty(gMovedTo)) << "the run's folder goes with it";
      fs::remove(parent);
      fs::rename(gMovedTo, parent);
    }
  });
  if (!ran) GTEST_SKIP() << "no mount namespace of its own here";
}

// The app hands the scorer its answer's recording through the folder the
// answer holds: read from that folder's descriptor, /proc mounted or not
// (the rate check and the silence put around it need it read). A
// learner's own file may be a link, followed; a FIFO is no recording.
TEST_F(ScoreEngineTest, ARecordingIsReadThroughTheFolderItsCallerHolds) {
  const std::string wav = Recording("good morning how are you", "held");
  TempDir dir;
  auto answer = PrivateFolder::make(dir.file("tmp"), "answer-");
  ASSERT_TRUE(answer);
  fs::copy_file(wav, answer->path() + "/test.wav");
  const std::string held = answer->heldPath() + "/test.wav";
  const auto expected = ::Recording::read(wav);
  ASSERT_TRUE(expected && expected->samples);
  const auto check = [&] {
    const auto read = ::Recording::read(held);
    ASSERT_TRUE(read && read->samples);
    EXPECT_EQ(read->bytes, expected->bytes);
  };
  check();
  if (!testsupport::RunWithoutProc(check)) std::puts("(no mount namespace of its own here: read with /proc only)");

  const std::string link = dir.file("link.wav");
  fs::create_symlink(wav, link);
  const auto linked = ::Recording::read(link);
  ASSERT_TRUE(linked);
  EXPECT_EQ(linked->bytes, expected->bytes);
  const std::string fifo = dir.file("fifo.wav");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(::Recording::read(fifo));
}

TEST_F(ScoreEngineTest, PredictorChoice) {
  const std::vector<double> a(14, 0.5);
  struct Case {
    size_t aSize, bSize;
    int net;
  };
  const Case cases[] = {{14, 0, 0}, {14, 2, 1}, {14, 4, 2}, {14, 1, -1}, {14, 3, -1}, {14, 5, 0},
                        {0, 2, 3},  {0, 4, 4},  {0, 1, -1}, {0, 5, -1}};
  for (const Case& c : cases) {
    auto choice = ScoreEngine::chooseNet(std::vector<double>(c.aSize, 0.5), std::vector<double>(c.bSize, 1));
    ASSERT_TRUE(choice);
    EXPECT_EQ(choice->netIndex, c.net) << c.aSize << "/" << c.bSize;
    EXPECT_EQ(choice->input.size(), c.aSize + c.bSize);
  }
  EXPECT_FALSE(ScoreEngine::chooseNet({}, {}));
  // Text features alone through net 3: a full match turns on every output.
  auto p = engine_->predictScore({}, {1.0, 1.0});
  ASSERT_TRUE(p);
  EXPECT_EQ(p->score, 8);
  EXPECT_EQ(engine_->predictScore({}, {0.0, 0.0})->score, 1);
  // No predictor for the sizes.
  EXPECT_FALSE(engine_->predictScore(a, {1.0}));
  // Features that are not numbers go into a net as they are: its outputs,
  // not numbers either, count as negative.
  const auto notNumbers = engine_->predictScore(std::vector<double>(14, std::nan("")), {1.0, 1.0});
  ASSERT_TRUE(notNumbers);
  EXPECT_EQ(notNumbers->netIndex, 1);
  EXPECT_EQ(notNumbers->score, 1);
}

// A segment the generated nets and duration models know, said right.
FAInfo GoodSegment(const std::string& phone, const std::string& word, int index) {
  FAInfo s;
  s.phone = phone;
  s.word = word;
  s.wordIndex = index;
  s.end = 8;
  for (int k = 0; k < kPhoneCount; ++k) s.phoneScores[k] = -800;
  s.phoneScores[ScoreConsts::getInstance().phoneIndexOf(phone)] = -80;
  return s;
}

TEST_F(ScoreEngineTest, PredictFailInsteadOfTheErrorCountFallback) {
  WordErrorMap errors;
  // Features that are not numbers (no net, no duration model for "sil").
  FAInfo sil = GoodSegment("sil", "x", 0);
  auto nan = engine_->scoreAlignment({sil}, 0, errors, {});
  EXPECT_EQ(nan.status, 1);
  EXPECT_EQ(nan.errmsg, "predict fail");
  // One text feature: no predictor exists.
  auto one = engine_->scoreAlignment({GoodSegment("t", "tea", 0)}, 0, errors, {{"asr.wordp", 1}});
  EXPECT_EQ(one.errmsg, "predict fail");

  // A classifier without a model: many bad words must not buy a score.
  TempDir other;
  fs::copy(dir_->str(), other.str(), fs::copy_options::recursive);
  fs::remove(other.file("scoremodel/class.model"));
  fs::remove(other.file("scoremodel/nnet/1.net"));
  // A net whose shape does not fit its index is not loaded.
  fs::copy_file(other.file("scoremodel/nnet/3.net"), other.file("scoremodel/nnet/2.net"),
                fs::copy_options::overwrite_existing);
  ::testing::internal::CaptureStdout();
  ScoreEngine bare(other.str());
  ::testing::internal::GetCapturedStdout();
  EXPECT_FALSE(bare.hasNet(1));
  EXPECT_FALSE(bare.hasNet(2));
  EXPECT_TRUE(bare.hasNet(3));
  std::vector<FAInfo> segs;
  for (int w = 0; w < 7; ++w) {
    FAInfo s = GoodSegment("t", "w" + std::to_string(w), w);
    s.rank = 30;
    segs.push_back(s);
  }
  WordErrorMap many;
  auto r = bare.scoreAlignment(segs, 0, many, {});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.errmsg, "predict fail");
  EXPECT_EQ(r.score, 0);
  EXPECT_TRUE(r.mistakes.empty());
  // With the text features of a missing net: the same.
  WordErrorMap again;
  EXPECT_EQ(bare.scoreAlignment(segs, 0, again, {{"asr.wordp", 1}, {"asr.wordr", 1}}).errmsg, "predict fail");
}

TEST_F(ScoreEngineTest, MistakeTypesFollowTheSummedRatio) {
  WordErrorMap errors;
  errors[0] = {{"a", 0.69, 0, {}}};
  errors[1] = {{"b", 0.5, 1, {}}, {"b2", 0.2, 1, {}}};
  auto r = engine_->scoreAlignment({GoodSegment("t", "tea", 5)}, 0, errors, {});
  ASSERT_EQ(r.status, 0);
  ASSERT_EQ(r.mistakes.size(), 2u);
  EXPECT_EQ(r.mistakes[0].type, 2);
  EXPECT_EQ(r.mistakes[1].type, 1);
  EXPECT_EQ(r.mistakes[1].word, "b2");
  EXPECT_EQ(r.mistakes[1].pos, 1);
}

// With a limit in the folder, the word check records a word whose phones
// fall short of the best of their class beside the scorers, with the share
// of its phones outscored: the mistake's summed ratio, and so its type,
// takes it in.
TEST_F(ScoreEngineTest, WordCheckAddsItsRatioToTheWordsMistake) {
  // "go": ow 90 per frame short of aa, which the phone nets find bad too.
  std::vector<FAInfo> segs = {GoodSegment("t", "tea", 0), GoodSegment("iy", "tea", 0), GoodSegment("g", "go", 1),
                              GoodSegment("ow", "go", 1)};
  for (FAInfo& s : segs) s.maxScore = -80;
  segs[3].phoneScores[ScoreConsts::getInstance().phoneIndexOf("ow")] = -800;
  segs[3].phoneScores[ScoreConsts::getInstance().phoneIndexOf("aa")] = -80;

  WordErrorMap without;
  const ScoreResult before = engine_->scoreAlignment(segs, 0, without, {});
  ASSERT_EQ(before.mistakes.size(), 1u);
  EXPECT_EQ(before.mistakes[0].pos, 1);
  EXPECT_DOUBLE_EQ(before.mistakes[0].weight, 0.5);
  EXPECT_EQ(before.mistakes[0].type, 2);

  TempDir other;
  fs::copy(dir_->str(), other.str(), fs::copy_options::recursive);
  std::ofstream(other.file("scoremodel/word.gop")) << "-10\n";
  ::testing::internal::CaptureStdout();
  const ScoreEngine checked(other.str());
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(checked.folderProblem(), std::nullopt);
  WordErrorMap with;
  const ScoreResult after = checked.scoreAlignment(segs, 0, with, {});
  ASSERT_EQ(after.mistakes.size(), 1u);
  EXPECT_EQ(after.mistakes[0].pos, 1);
  EXPECT_DOUBLE_EQ(after.mistakes[0].weight, 1.0);
  EXPECT_EQ(after.mistakes[0].type, 1);
}

// With a word rule in the folder the rule alone says which words were said
// wrong (the scorers' phone counts no longer do), and a word said plainly
// wrong keeps the score from 5.
TEST_F(ScoreEngineTest, WordRuleDecidesTheMistakesAndAnyOneCapsTheScore) {
  // "tea" (word 0) is the best of its class throughout, but a vowel outscores
  // its t: the phone net finds t bad. "go" (word 1) falls short of the best
  // of its class by `shortfall` per frame.
  const auto segments = [](double shortfall) {
    std::vector<FAInfo> segs = {GoodSegment("t", "tea", 0), GoodSegment("iy", "tea", 0), GoodSegment("g", "go", 1),
                                GoodSegment("ow", "go", 1)};
    for (FAInfo& seg : segs) seg.maxScore = -80;
    segs[0].phoneScores[ScoreConsts::getInstance().phoneIndexOf("aa")] = -40;
    for (FAInfo* seg : {&segs[2], &segs[3]})
      seg->phoneScores[ScoreConsts::getInstance().phoneIndexOf(seg->phone)] = static_cast<float>(-80 - 8 * shortfall);
    return segs;
  };
  TempDir other;
  fs::copy(dir_->str(), other.str(), fs::copy_options::recursive);
  // A classifier that always answers 5.
  std::string line = "5";
  for (int i = 0; i < 14; ++i) line += " 0;1000000";
  std::ofstream(other.file("scoremodel/class.model")) << line << "\n";
  const auto scored = [&](const ScoreEngine& engine, double shortfall) {
    WordErrorMap errors;
    return engine.scoreAlignment(segments(shortfall), 0, errors, {});
  };
  ::testing::internal::CaptureStdout();
  const ScoreEngine counting(other.str());
  ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(scored(counting, 0).mistakes.size(), 1u);  // the phone counts flag tea
  EXPECT_EQ(scored(counting, 0).mistakes[0].pos, 0);

  // log odds = -goodness: a doubt above 2, a plain mistake above 4.
  std::ofstream(other.file("scoremodel/word.rule")) << wordRuleText();
  ::testing::internal::CaptureStdout();
  const ScoreEngine ruled(other.str());
  ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(ruled.wordRule().loaded());
  const struct {
    double shortfall;
    int score;
    std::vector<std::pair<int, int>> mistakes;  // pos, type
  } rows[] = {{0, 5, {}}, {3, 4, {{1, 2}}}, {5, 4, {{1, 1}}}};
  for (const auto& row : rows) {
    const ScoreResult r = scored(ruled, row.shortfall);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.score, row.score) << row.shortfall;
    std::vector<std::pair<int, int>> mistakes;
    for (const PronunMistake& m : r.mistakes) mistakes.push_back({m.pos, m.type});
    EXPECT_EQ(mistakes, row.mistakes) << row.shortfall;
  }
}

}  // namespace

namespace {

// A classifier that answers one class whatever the features.
TEST_F(ScoreEngineTest, ClassZeroFallsBackOnTheWordCount) {
  for (const auto& [cls, expected] : {std::pair{0, 3}, std::pair{2, 2}}) {
    TempDir other;
    fs::copy(dir_->str(), other.str(), fs::copy_options::recursive);
    std::string line = std::to_string(cls);
    for (int i = 0; i < 14; ++i) line += " 0;1000000";
    std::ofstream(other.file("scoremodel/class.model")) << line << "\n";
    ::testing::internal::CaptureStdout();
    ScoreEngine engine(other.str());
    ::testing::internal::GetCapturedStdout();
    std::vector<FAInfo> segs;
    for (int w = 0; w < 5; ++w) {
      FAInfo s = GoodSegment("t", "w" + std::to_string(w), w);
      s.rank = 30;
      segs.push_back(s);
    }
    WordErrorMap errors;
    const ScoreResult r = engine.scoreAlignment(segs, 0, errors, {});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.score, expected) << "class " << cls;
    EXPECT_EQ(r.mistakes.size(), 5u);
  }
}

}  // namespace
