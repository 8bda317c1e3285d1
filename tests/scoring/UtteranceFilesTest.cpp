#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>

#include "ScoringTestSupport.h"
#include "hmm/HShell.h"
#include "scoring/ScoringRun.h"
#include "scoring/TextUtils.h"
#include "scoring/ToolkitUtils.h"
#include "scoring/UtteranceFiles.h"
#include "tests/support/FileSizeCap.h"
#include "tests/support/WithoutProc.h"

namespace {
// The model folder's own working folder.
std::string WorkIn(const std::string& modelDir) { return ScoringRun::inModelFolder(modelDir).workFolder(); }

// What befalls each new folder before its maker locks it, as to a run
// stalled there while another's sweep goes by: the next so many vanish,
// and the next so many are held by someone else. Or, as a racer would, its
// parent is moved to gParentMovedTo and a link to gOutside put in its
// place, with a folder of the new one's name there when gRacerFolder.
int gVanishing = 0;
int gHeld = 0;
std::vector<int> gHolds;
std::string gParentMovedTo, gOutside;
bool gRacerFolder = false;
void befallNewFolder(const std::string& path) {
  namespace fs = std::filesystem;
  if (!gParentMovedTo.empty()) {
    const fs::path parent = fs::path(path).parent_path();
    fs::rename(parent, gParentMovedTo);
    fs::create_directory_symlink(gOutside, parent);
    if (gRacerFolder) fs::create_directory(fs::path(gOutside) / fs::path(path).filename());
  } else if (gVanishing > 0) {
    --gVanishing;
    std::filesystem::remove(path);
  } else if (gHeld > 0) {
    --gHeld;
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY);
    flock(fd, LOCK_EX);
    gHolds.push_back(fd);
  }
}
// A run's folder made while a racer swaps its parent for a link, with a
// folder of the new one's name where it leads, or the run's folder gone
// before its files: it is still the run's, and its files go in it, never
// where the link leads; once it is gone they go nowhere, and it is not made
// again, there or anywhere.
void CheckRunsWithTheirParentSwapped(const TempDir& dir) {
  namespace fs = std::filesystem;
  LogCapture log;
  const std::string parent = dir.file("swapped"), movedTo = dir.file("swapped-moved"),
                    outside = dir.file("outside");
  const std::string recording = dir.file("test.wav");
  writeBytes(recording, std::string("RIFF\0\0", 6));
  fs::create_directories(parent);
  fs::create_directories(outside);
  PrivateFolder::beforeLockForTesting = befallNewFolder;
  for (const bool goneBeforeItsFiles : {false, true}) {
    SCOPED_TRACE(goneBeforeItsFiles ? "then it gone" : "with a folder of its name there");
    gParentMovedTo = movedTo;
    gOutside = outside;
    gRacerFolder = !goneBeforeItsFiles;
    std::string error;
    const auto run = ScoringRun::inFolderOfItsOwn(parent, "run-", &error);
    gParentMovedTo.clear();
    ASSERT_TRUE(run) << error;
    const std::string name = fs::path(run->ownFolder()->path()).filename();
    const std::string folderNow = movedTo + "/" + name;
    EXPECT_EQ(readBytes(folderNow + "/" + std::string(PrivateFolder::kMarkFile)), PrivateFolder::kMarkText);
    if (goneBeforeItsFiles) fs::remove_all(folderNow);
    const UtteranceFiles files(run->workFolder(), recording);
    EXPECT_EQ(files.prepare(), !goneBeforeItsFiles);
    EXPECT_EQ(exists(folderNow + "/test.wav"), !goneBeforeItsFiles);
    EXPECT_EQ(exists(folderNow), !goneBeforeItsFiles) << "never made again";
    // What the toolkit writes there, and its removal, go through the folder
    // held too.
    if (FILE* rec = FOpenToWrite(files.rec().c_str())) std::fclose(rec);
    EXPECT_EQ(files.resultOf(0), goneBeforeItsFiles ? UtteranceFiles::Output::None : UtteranceFiles::Output::Written);
    EXPECT_EQ(exists(folderNow + "/test.rec"), !goneBeforeItsFiles);
    files.removeStaleResult();
    EXPECT_FALSE(exists(folderNow + "/test.rec"));
    const fs::path there = fs::path(outside) / name;
    EXPECT_EQ(exists(there), gRacerFolder) << "no folder made where the link leads";
    EXPECT_TRUE(!exists(there) || fs::is_empty(there)) << "nothing written where the link leads";
    fs::remove(parent);
    fs::rename(movedTo, parent);
  }
  PrivateFolder::beforeLockForTesting = nullptr;
}

}  // namespace

TEST(UtteranceFiles, NamedAfterTheRecording) {
  const UtteranceFiles files(WorkIn("/data/model"), "/data/model/hmmconf/test.wav");
  EXPECT_EQ(files.name(), "test");
  EXPECT_EQ(files.folder(), "/data/model/hmmtmp/");
  EXPECT_EQ(files.wav(), "/data/model/hmmtmp/test.wav");
  EXPECT_EQ(files.dict(), "/data/model/hmmtmp/test.dict");
  EXPECT_EQ(files.phoneticDict(), "/data/model/hmmtmp/test.di");
  EXPECT_EQ(files.mlf(), "/data/model/hmmtmp/test.mlf");
  EXPECT_EQ(files.grammar(), "/data/model/hmmtmp/test.gram");
  EXPECT_EQ(files.wordNet(), "/data/model/hmmtmp/test.wdnet");
  EXPECT_EQ(files.rec(), "/data/model/hmmtmp/test.rec");
  EXPECT_EQ(files.labelName(), "test.mlf");

  // Any run's folder, with or without its final "/".
  EXPECT_EQ(UtteranceFiles(WorkIn("/data/model/"), "a/test.wav").rec(), "/data/model/hmmtmp/test.rec");
  EXPECT_EQ(UtteranceFiles(ScoringRun("/run/1").workFolder(), "a/test.wav").rec(), "/run/1/test.rec");
  EXPECT_EQ(UtteranceFiles("/run/2", "a/test.wav").rec(), "/run/2/test.rec");
}

TEST(UtteranceFiles, PrepareMakesTheFolderAndDropsAStaleResult) {
  TempDir model;
  LogCapture log;
  writeBytes(model.file("hmmconf/test.wav"), std::string("RIFF\0\0", 6));
  const UtteranceFiles files(WorkIn(model.str()), model.file("hmmconf/test.wav"));

  // A model folder copied without hmmtmp/ still aligns.
  ASSERT_TRUE(files.prepare());
  EXPECT_EQ(readBytes(files.wav()), std::string("RIFF\0\0", 6));

  // The result of an earlier recording is gone before the next run.
  writeBytes(files.rec(), "0 100000 sil\n");
  EXPECT_EQ(files.resultOf(0), UtteranceFiles::Output::Written);
  ASSERT_TRUE(files.prepare());
  EXPECT_EQ(files.resultOf(0), UtteranceFiles::Output::None);
  // One left by a run that failed (a full disk refused its end) is no
  // result either, and goes.
  writeBytes(files.rec(), "0 100000 s");
  EXPECT_EQ(files.resultOf(1), UtteranceFiles::Output::Failed);
  EXPECT_FALSE(exists(files.rec()));
  // A failed run that could not even create its result is no result, and
  // not one that found nothing.
  EXPECT_EQ(files.resultOf(1), UtteranceFiles::Output::Failed);

  writeBytes(files.dict(), "x");
  writeBytes(files.mlf(), "x");
  writeBytes(files.phoneticDict(), "x");
  files.removeAlignInputs();
  EXPECT_FALSE(exists(files.wav()));
  EXPECT_FALSE(exists(files.dict()));
  EXPECT_FALSE(exists(files.mlf()));
  EXPECT_TRUE(exists(files.phoneticDict()));
}

TEST(UtteranceFiles, PrepareFailures) {
  TempDir model;
  LogCapture log;
  const UtteranceFiles missingWav(WorkIn(model.str()), model.file("hmmconf/none.wav"));
  writeBytes(missingWav.rec(), "stale");
  EXPECT_FALSE(missingWav.prepare());
  EXPECT_EQ(missingWav.resultOf(0), UtteranceFiles::Output::None);  // even a failed run never reads the old result

  writeBytes(model.file("blocked"), "a file where the model folder should be");
  const UtteranceFiles blocked(WorkIn(model.file("blocked")), model.file("hmmconf/test.wav"));
  EXPECT_FALSE(blocked.ensureFolder());
  EXPECT_NE(log.text().find("failed to create folder: " + blocked.folder()), std::string::npos);
}

TEST(UtteranceFiles, AlignmentInputsKeepWordPositions) {
  // The aligner's road for "I xyzzy tea.": the unknown middle word is left
  // out of the dictionary and label file, and the result's second word
  // still reads back as "tea" at position 2.
  TempDir model;
  LogCapture log;
  writeBytes(model.file("hmmconf/test.wav"), "RIFF");
  const UtteranceFiles files(WorkIn(model.str()), model.file("hmmconf/test.wav"));
  ASSERT_TRUE(files.prepare());
  const ToolkitUtils tk(testData("model/"));
  const auto words = splitWhitespace(cleanReferenceText("I xyzzy tea."));
  std::vector<DictionaryWord> entries;
  {
    std::ofstream dict(files.dict(), std::ios::binary);
    entries = tk.writeDictionaryEntries(words, dict, true);
    ToolkitUtils::writeSilenceLines(dict, false);
  }
  std::vector<std::string> dictWords;
  std::vector<AlignedWord> aligned;
  for (const auto& e : entries) {
    dictWords.push_back(e.dictWord);
    aligned.push_back(e.source);
  }
  ASSERT_TRUE(ToolkitUtils::writeMlf(files.mlf(), dictWords, files.labelName()));
  EXPECT_EQ(readBytes(files.dict()), "I          ay\nTEA          t iy\nSIL             sil\n");
  EXPECT_EQ(readBytes(files.mlf()), "#!MLF!#\r\n\"*/test.lab\"\nI\nTEA\n");

  std::string rec;
  for (const char* w : {"I", "TEA"}) {
    rec += std::string("0 100000 ay -1 -1");
    for (int i = 0; i < kPhoneCount; ++i) rec += " -1";
    rec += std::string(" ") + w + "\n";
  }
  writeBytes(files.rec(), rec);
  const auto segments = readRecFile(files.rec(), aligned);
  ASSERT_EQ(segments.size(), 2u);
  EXPECT_EQ(segments[1].word, "tea");
  EXPECT_EQ(segments[1].wordIndex, 2);
}

// Runs in folders of their own never share one; a folder goes with its run
// and its copies, and one whose maker is gone goes at the next sweep, while
// one in use, or not made here, stays.
TEST(ScoringRun, AFolderOfItsOwnGoesWithTheRunOrWhenAbandoned) {
  namespace fs = std::filesystem;
  TempDir dir;
  const std::string parent = dir.file("work");
  auto a = ScoringRun::inFolderOfItsOwn(parent, "run-");
  auto b = ScoringRun::inFolderOfItsOwn(parent, "run-");
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(a->ownFolder());
  const std::string folderA = a->ownFolder()->path(), folderB = b->ownFolder()->path();
  EXPECT_NE(folderA, folderB);
  EXPECT_EQ(folderA.rfind(parent + "/run-", 0), 0u) << folderA;
  writeBytes(a->workFolder() + "test.rec", "x");
  EXPECT_EQ(readBytes(folderA + "/test.rec"), "x") << "its files are in it";
  {
    const ScoringRun copy = *a;
    a.reset();
    EXPECT_TRUE(fs::exists(folderA + "/test.rec")) << "a copy keeps it";
  }
  EXPECT_FALSE(fs::exists(folderA));
  EXPECT_EQ(ScoringRun(parent).ownFolder(), nullptr) << "a folder given is not the run's";

  // Left by a maker that is gone: a marked folder nobody locks, emptied
  // however deep, or one its maker was killed in the middle of marking
  // (once past that moment). Without the mark, or under another name, it
  // is not the sweep's.
  EXPECT_TRUE(fs::exists(folderB + "/" + std::string(PrivateFolder::kMarkFile)));
  for (const char* name : {"run-Gone12/a/b", "run-NoMark", "other", "run-Half12", "run-Young1"})
    fs::create_directories(parent + "/" + name);
  const std::string mark = "/" + std::string(PrivateFolder::kMarkFile);
  for (const char* name : {"run-Gone12", "other"})
    writeBytes(parent + "/" + name + mark, std::string(PrivateFolder::kMarkText));
  writeBytes(parent + "/run-Gone12/a/b/test.rec", "x");
  writeBytes(parent + "/run-NoMark/test.rec", "x");
  writeBytes(parent + "/run-Half12" + mark, std::string(PrivateFolder::kMarkText.substr(0, 5)));
  fs::last_write_time(parent + "/run-Half12", fs::file_time_type::clock::now() - std::chrono::minutes(1));
  // Nor is one whose mark is no regular file, however old: it is never
  // opened (a FIFO's open would wait for a writer for good).
  const struct {
    const char* name;
    std::function<bool(const std::string&)> make;
  } oddMarks[] = {
      {"run-Fifo01", [](const std::string& p) { return mkfifo(p.c_str(), 0600) == 0; }},
      {"run-Sock01", makeSocketFile},
      {"run-Dir001", [](const std::string& p) { return fs::create_directory(p); }},
      {"run-Link01", [&](const std::string& p) { return symlink((parent + "/run-Fifo01" + mark).c_str(), p.c_str()) == 0; }},
  };
  for (const auto& odd : oddMarks) {
    fs::create_directories(parent + "/" + odd.name);
    ASSERT_TRUE(odd.make(parent + "/" + odd.name + mark)) << odd.name;
    fs::last_write_time(parent + "/" + odd.name, fs::file_time_type::clock::now() - std::chrono::minutes(1));
  }
  {
    const testsupport::FifoGuard guard({parent}, std::chrono::seconds(10));
    EXPECT_EQ(PrivateFolder::removeAbandoned(parent, "run-"), 2);
    EXPECT_FALSE(guard.released()) << "the sweep blocked on a FIFO";
  }
  for (const auto& odd : oddMarks) EXPECT_TRUE(fs::exists(parent + "/" + odd.name + mark)) << odd.name;
  EXPECT_FALSE(fs::exists(parent + "/run-Gone12"));
  EXPECT_FALSE(fs::exists(parent + "/run-Half12"));
  EXPECT_TRUE(fs::exists(parent + "/run-Young1")) << "its maker may be marking it now";
  EXPECT_TRUE(fs::exists(parent + "/run-NoMark"));
  EXPECT_TRUE(fs::exists(parent + "/other"));
  EXPECT_TRUE(fs::exists(folderB)) << "in use";
  b.reset();
  EXPECT_FALSE(fs::exists(folderB));

  // A new folder gone, or held by another, before its maker could lock it
  // (a run stalled that long lost it to another run's sweep) is another's:
  // the maker makes another, a few times over.
  const struct {
    const char* what;
    int vanishing, held;
    const char* error;  // empty when a folder is made
  } befallen[] = {
      {"removed twice", 2, 0, ""},
      {"held by a sweep", 0, 1, ""},
      {"removed every time", 1000, 0, std::strerror(ENOENT)},
  };
  PrivateFolder::beforeLockForTesting = befallNewFolder;
  for (const auto& row : befallen) {
    SCOPED_TRACE(row.what);
    gVanishing = row.vanishing;
    gHeld = row.held;
    std::string error;
    const auto run = ScoringRun::inFolderOfItsOwn(parent, "run-", &error);
    EXPECT_EQ(error, row.error);
    EXPECT_EQ(run.has_value(), *row.error == '\0');
    if (run) {
      EXPECT_EQ(readBytes(run->ownFolder()->path() + mark), PrivateFolder::kMarkText);
    }
  }
  CheckRunsWithTheirParentSwapped(dir);
  PrivateFolder::beforeLockForTesting = nullptr;
  for (const int fd : gHolds) close(fd);
}

// The same where the system shows no /proc (a container, a chroot): the
// folder is still reached through the descriptor the run holds, never by
// its name.
TEST(ScoringRun, AFolderOfItsOwnHoldsItsFilesWithoutProc) {
  TempDir dir;
  if (!testsupport::RunWithoutProc([&] { CheckRunsWithTheirParentSwapped(dir); }))
    GTEST_SKIP() << "no mount namespace of its own here";
}
