// The scoring command as a script meets it: exit codes, the resources
// setting, a private working folder per run.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "scoring/PrivateFolder.h"
#include "scoring/TextUtils.h"
#include "tests/scoring/LearnerAnswers.h"
#include "tests/scoring/ScoringTestSupport.h"
#include "tests/support/ScoreModelFixture.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::string quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

struct CommandRun {
  int code = -1;
  std::string out, err;
  json result() const { return json::parse(out, nullptr, false); }
};

class ScoreCommandTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    LogCapture quiet;
    ASSERT_TRUE(scoremodelfixture::WriteScoreModelFolder(dir_->file("models")));
    fs::create_directories(dir_->file("tmp"));
  }
  static void TearDownTestSuite() { delete dir_; }

  static std::string models() { return dir_->file("models"); }
  static std::string recording(const std::string& name, const std::string& text) {
    const std::string wav = dir_->file(name);
    fs::create_directories(fs::path(wav).parent_path());
    EXPECT_TRUE(scoremodelfixture::WriteRecording(wav, text));
    return wav;
  }

  // The command line as a shell runs it; each run's working folder goes
  // under the test's own temporary folder. `bounded`, it is killed after
  // two minutes: a run that blocks (on a FIFO there) ends all the same.
  static std::string commandLine(const std::vector<std::string>& args, const std::string& env = "",
                                 bool bounded = false) {
    std::string line = "TMPDIR=" + quoted(dir_->file("tmp")) + " " + env + (bounded ? " timeout -s KILL 120 " : " ") +
                       quoted(SUNFALL_SCORE_COMMAND);
    for (const std::string& a : args) line += " " + quoted(a);
    return line;
  }
  // `in`, when given, is the run's standard input.
  static CommandRun run(const std::vector<std::string>& args, const std::string& env = "",
                        const std::string& in = "") {
    static int count = 0;
    const std::string out = dir_->file("out" + std::to_string(++count));
    const int status = std::system((commandLine(args, env, true) + (in.empty() ? "" : " <" + quoted(in)) + " >" +
                                    quoted(out) + " 2>" + quoted(out + ".err"))
                                       .c_str());
    CommandRun r;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = readBytes(out);
    r.err = readBytes(out + ".err");
    return r;
  }

  static inline TempDir* dir_ = nullptr;
};

std::string littleEndian(uint32_t v, int bytes) {
  std::string b;
  for (int i = 0; i < bytes; ++i) b += static_cast<char>(v >> (8 * i) & 0xFF);
  return b;
}

// The samples of a recording with a 44-byte header under another format
// block and a data chunk declaring `declaredBytes`: as many as it has.
std::string withHeader(const std::string& wav, const std::string& format, uint32_t declaredBytes) {
  const std::string body = "WAVEfmt " + littleEndian(static_cast<uint32_t>(format.size()), 4) + format + "data" +
                           littleEndian(declaredBytes, 4) + readBytes(wav).substr(44, declaredBytes);
  return "RIFF" + littleEndian(static_cast<uint32_t>(body.size()), 4) + body;
}

TEST_F(ScoreCommandTest, ExitCodesFollowTheResult) {
  // A run killed outright leaves its folder: the next run takes it away,
  // and nothing in the temporary folder that a run did not make, or that
  // a live run holds.
  const fs::path tmp = dir_->file("tmp");
  const auto plant = [&](const std::string& name, bool marked) {
    fs::create_directories(tmp / name / "hmmtmp");
    writeBytes((tmp / name / "hmmtmp/test.rec").string(), "x");
    if (marked) writeBytes((tmp / name / PrivateFolder::kMarkFile).string(), std::string(PrivateFolder::kMarkText));
    fs::last_write_time(tmp / name, fs::file_time_type::clock::now() - std::chrono::hours(1));
    return tmp / name;
  };
  plant("sunfall-score-Ab12Cd", true);
  // One whose mark is no regular file: never opened (a FIFO's open waits
  // for a writer for good), so never taken.
  const auto plantOddMark = [&](const std::string& name, const std::function<bool(const std::string&)>& make) {
    const fs::path folder = plant(name, false);
    EXPECT_TRUE(make((folder / PrivateFolder::kMarkFile).string())) << name;
    fs::last_write_time(folder, fs::file_time_type::clock::now() - std::chrono::hours(1));
    return folder.filename();
  };
  const struct {
    const char* what;
    std::string name;
  } foreign[] = {
      {"a user's results", plant("sunfall-score-results", true).filename()},
      {"a longer name", plant("sunfall-score-Ab12Cd-mine", true).filename()},
      {"no mark", plant("sunfall-score-Nomark", false).filename()},
      {"a symlink", "sunfall-score-Linked"},
      {"in use", plant("sunfall-score-InUse1", true).filename()},
      {"another user's", plant("sunfall-score-Theirs", true).filename()},
      {"a FIFO as its mark",
       plantOddMark("sunfall-score-Fifo01", [](const std::string& p) { return mkfifo(p.c_str(), 0600) == 0; })},
      {"a socket as its mark", plantOddMark("sunfall-score-Sock01", makeSocketFile)},
      {"a folder as its mark",
       plantOddMark("sunfall-score-Dir001", [](const std::string& p) { return fs::create_directory(p); })},
  };
  fs::create_symlink(plant("elsewhere-Ab12Cd", true), tmp / "sunfall-score-Linked");
  const int held = open((tmp / "sunfall-score-InUse1").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  // Owned by another user where the test may hand it over.
  const bool handedOver = chown((tmp / "sunfall-score-Theirs").c_str(), 65534, 65534) == 0;
  const std::string good = recording("good/test.wav", scoremodelfixture::kSampleText);
  writeBytes(dir_->file("short.wav"), readBytes(good).substr(0, 30));
  writeBytes(dir_->file("header-only.wav"), readBytes(good).substr(0, 44));
  // 16 kHz 16-bit mono, as plain PCM and as WAVE_FORMAT_EXTENSIBLE (its
  // subformat's GUID last); MP3.
  const std::string pcm = littleEndian(1, 2) + littleEndian(1, 2) + littleEndian(16000, 4) + littleEndian(32000, 4) +
                          littleEndian(2, 2) + littleEndian(16, 2);
  const std::string extensible = littleEndian(0xFFFE, 2) + pcm.substr(2) + littleEndian(22, 2) + littleEndian(16, 2) +
                                 littleEndian(4, 4) + littleEndian(1, 4) + littleEndian(0x00100000, 4) +
                                 littleEndian(0xAA000080, 4) + littleEndian(0x719B3800, 4);
  const std::string mp3 = littleEndian(0x55, 2) + pcm.substr(2, 12) + littleEndian(0, 2);
  const auto samples = static_cast<uint32_t>(readBytes(good).size() - 44);
  writeBytes(dir_->file("extensible.wav"), withHeader(good, extensible, samples));
  writeBytes(dir_->file("huge.wav"), withHeader(good, pcm, 0x7FFFFFFF));
  writeBytes(dir_->file("piped.wav"), withHeader(good, pcm, 0x80000000));
  std::string unsized = withHeader(good, pcm, samples);
  unsized.replace(40, 4, littleEndian(0, 4));
  writeBytes(dir_->file("unsized.wav"), unsized);
  // A data size of 0 with what writers put after the sound: a LIST chunk
  // (34 bytes), an "id3 " chunk of odd size without its pad byte, or the
  // writer's own header written again at the end, declaring the sound
  // before it (festival's text2wave into a pipe), or declaring other than
  // that, when it cannot be told from sound.
  const std::string unsizedHead = withHeader(good, pcm, 0);
  const std::string list = "LIST" + littleEndian(26, 4) + "INFOISFT" + littleEndian(14, 4) + "sunfall-score" + '\0';
  const std::string id3 = "id3 " + littleEndian(5, 4) + "ID3\x04" + '\0';
  const std::string sound = readBytes(good).substr(44, 24000);
  writeBytes(dir_->file("list-only.wav"), unsizedHead + list);
  writeBytes(dir_->file("list-after.wav"), unsizedHead + sound + list);
  writeBytes(dir_->file("list-id3-after.wav"), unsizedHead + sound + list + id3);
  writeBytes(dir_->file("header-after.wav"), unsized + withHeader(good, pcm, samples).substr(0, 44));
  writeBytes(dir_->file("other-header-after.wav"), unsized + withHeader(good, pcm, samples - 2).substr(0, 44));
  // A whole recording of 2^28 bytes of sound, as many as its header gives
  // (sparse: nothing but the header is written).
  const std::string whole = dir_->file("whole-2-28.wav");
  writeBytes(whole, withHeader(good, pcm, 1u << 28).substr(0, 44));
  fs::resize_file(whole, 44 + (uintmax_t{1} << 28));
  writeBytes(dir_->file("longer.wav"), withHeader(good, pcm, samples + 1000));
  writeBytes(dir_->file("no-samples.wav"), withHeader(good, pcm, 0));
  writeBytes(dir_->file("mp3.wav"), withHeader(good, mp3, samples));
  // The same samples declared at 8 kHz: the model folder's rate is the one
  // that counts, and the engine answers.
  const std::string pcm8k = littleEndian(1, 2) + littleEndian(1, 2) + littleEndian(8000, 4) + littleEndian(16000, 4) +
                            littleEndian(2, 2) + littleEndian(16, 2);
  writeBytes(dir_->file("8khz.wav"), withHeader(good, pcm8k, samples));
  // The same samples declared at 1 Hz last longer than one scoring takes.
  const std::string pcm1 = littleEndian(1, 2) + littleEndian(1, 2) + littleEndian(1, 4) + littleEndian(2, 4) +
                           littleEndian(2, 2) + littleEndian(16, 2);
  writeBytes(dir_->file("long.wav"), withHeader(good, pcm1, samples));
  // At 100 Hz, 24,002 bytes last 120.01 s, past the limit by less than a
  // second; 24,000 last 120 s, within it (the engine then answers for the
  // rate).
  const std::string pcm100 = littleEndian(1, 2) + littleEndian(1, 2) + littleEndian(100, 4) + littleEndian(200, 4) +
                             littleEndian(2, 2) + littleEndian(16, 2);
  ASSERT_GE(samples, 24002u);
  writeBytes(dir_->file("over-limit.wav"), withHeader(good, pcm100, 24002));
  writeBytes(dir_->file("at-limit.wav"), withHeader(good, pcm100, 24000));
  const std::string stereo = littleEndian(1, 2) + littleEndian(2, 2) + littleEndian(16000, 4) + littleEndian(64000, 4) +
                             littleEndian(4, 2) + littleEndian(16, 2);
  writeBytes(dir_->file("stereo.wav"), withHeader(good, stereo, samples));
  // Declared at the largest rate a header holds: its length is still
  // counted (in int it overflowed), and the engine names the rate.
  const std::string pcmMax = littleEndian(1, 2) + littleEndian(1, 2) + littleEndian(0xFFFFFFFF, 4) +
                             littleEndian(0xFFFFFFFE, 4) + littleEndian(2, 2) + littleEndian(16, 2);
  writeBytes(dir_->file("rate-max.wav"), withHeader(good, pcmMax, samples));
  // Samples before their format, which the toolkit refuses.
  writeBytes(dir_->file("data-first.wav"), "RIFF" + littleEndian(4 + 8 + samples + 8 + 16, 4) + "WAVEdata" +
                                               littleEndian(samples, 4) + readBytes(good).substr(44) + "fmt " +
                                               littleEndian(16, 4) + pcm);
  // A model folder without its pronunciation dictionary, and one without
  // its model set.
  fs::copy(models(), dir_->file("nodict"), fs::copy_options::recursive);
  fs::remove(dir_->file("nodict/hmmconf/beep"));
  fs::copy(models(), dir_->file("nohmm"), fs::copy_options::recursive);
  fs::remove(dir_->file("nohmm/hmmconf/hmmdefs"));
  // The model set reached through a link that leads nowhere: its folder,
  // or the file.
  fs::copy(models(), dir_->file("linked-conf"), fs::copy_options::recursive);
  fs::remove_all(dir_->file("linked-conf/hmmconf"));
  fs::create_directory_symlink(dir_->file("no/such"), dir_->file("linked-conf/hmmconf"));
  fs::copy(models(), dir_->file("linked-defs"), fs::copy_options::recursive);
  fs::remove(dir_->file("linked-defs/hmmconf/hmmdefs"));
  fs::create_symlink(dir_->file("no/such"), dir_->file("linked-defs/hmmconf/hmmdefs"));
  // Model folders with a FIFO in a file's place: opening one to read would
  // wait for a writer for good.
  const auto withFifo = [&](const std::string& file) {
    const std::string folder = dir_->file("fifo-" + fs::path(file).filename().string());
    fs::copy(models(), folder, fs::copy_options::recursive);
    fs::remove(folder + "/" + file);
    EXPECT_EQ(mkfifo((folder + "/" + file).c_str(), 0600), 0) << file;
    return folder;
  };
  // And with a file past the most the engine reads of one (sparse: its
  // size alone refuses it).
  const auto withLargeFile = [&](const std::string& file) {
    const std::string folder = dir_->file("large-" + fs::path(file).filename().string());
    fs::copy(models(), folder, fs::copy_options::recursive);
    if (!fs::exists(folder + "/" + file)) writeBytes(folder + "/" + file, "");
    fs::resize_file(folder + "/" + file, kMaxWholeFileBytes + 1);
    return folder;
  };

  std::string manyWords;
  for (int i = 0; i < 1001; ++i) manyWords += "good ";

  struct Case {
    const char* what;
    std::vector<std::string> args;
    int code;
    int status;  // of the printed result; -1 when none is printed
    std::string err;
    std::string env = "";
    std::string errmsg = "";  // in the printed result
    std::string in = "";      // standard input
  };
  const Case cases[] = {
      {"good case", {models(), good, "Good morning, how are you?"}, 0, 0, ""},
      {"empty text", {models(), good, ""}, 1, 1, ""},
      {"punctuation only", {models(), good, "?! ,"}, 1, 1, ""},
      {"no known word", {models(), good, "zyzzyva quux"}, 1, 1, "zyzzyva quux"},
      {"one unknown word", {models(), good, "good morning how are zyzzyva"}, 0, 0, "zyzzyva"},
      // Words no dictionary of ASCII spellings holds are named as written;
      // accented letters are read as their letters.
      {"other scripts", {models(), good, "good morning 你好 how are you 😀"}, 0, 0, "left out of the score: 你好 😀"},
      {"all Chinese", {models(), good, "你好，世界。"}, 1, 1, "left out of the score: 你好 世界\n"},
      {"no UTF-8", {models(), good, "good morning \xff\xfe how are you"}, 0, 0, "left out of the score: \xff\xfe\n"},
      {"accented letters", {models(), good, "góod mórning, how are yóu?"}, 0, 0, ""},
      {"truncated wav", {models(), dir_->file("short.wav"), "good morning"}, 1, -1, "is not a WAV file"},
      {"header only", {models(), dir_->file("header-only.wav"), "good morning"}, 1, -1,
       "header-only.wav is cut short: its header declares " + std::to_string(samples) +
           " bytes of sound, the file holds 0"},
      // A pipe's writer leaves a mark for the length it cannot write: a
      // size no take has that the file does not hold, or 0 before the sound.
      // Refused (the toolkit reads what the header declares), for what it
      // is, with the line that writes it at the models' rate.
      {"data size 0x7fffffff", {models(), dir_->file("huge.wav"), "good morning"}, 1, -1,
       "huge.wav's header gives no length: a data size of 2147483647 bytes where the file holds " +
           std::to_string(samples) + ", the mark a writer into a pipe leaves; have sox write the length, e.g. sox "
           "--ignore-length IN.wav -r 16000 -c 1 -b 16 OUT.wav\n"},
      {"data size 0x80000000", {models(), dir_->file("piped.wav"), "good morning"}, 1, -1,
       "piped.wav's header gives no length: a data size of 2147483648 bytes where the file holds " +
           std::to_string(samples) + ","},
      // One that holds all it gives is a recording that long.
      {"a whole 2^28 bytes", {models(), whole, "good morning"}, 1, -1,
       "whole-2-28.wav lasts 8389 s, longer than the 120 s one scoring takes\n"},
      {"data size 0 before the sound", {models(), dir_->file("unsized.wav"), "good morning"}, 1, -1,
       "unsized.wav's header gives no length: a data size of 0 bytes where the file holds " +
           std::to_string(samples) + ","},
      // What a writer puts after the sound is no sound.
      {"data size 0, a LIST alone", {models(), dir_->file("list-only.wav"), "good morning"}, 1, -1,
       "list-only.wav holds no sound\n"},
      {"data size 0, sound, a LIST", {models(), dir_->file("list-after.wav"), "good morning"}, 1, -1,
       "list-after.wav's header gives no length: a data size of 0 bytes where the file holds 24000,"},
      {"data size 0, sound, a LIST and an unpadded id3", {models(), dir_->file("list-id3-after.wav"), "good morning"},
       1, -1, "list-id3-after.wav's header gives no length: a data size of 0 bytes where the file holds 24000,"},
      {"data size 0, its header again at the end", {models(), dir_->file("header-after.wav"), "good morning"}, 1, -1,
       "header-after.wav's header gives no length: a data size of 0 bytes where the file holds " +
           std::to_string(samples) + ","},
      {"data size 0, another header at the end", {models(), dir_->file("other-header-after.wav"), "good morning"}, 1,
       -1,
       "other-header-after.wav's header gives no length: a data size of 0 bytes where the file holds " +
           std::to_string(samples + 44) + ","},
      {"data longer than the file", {models(), dir_->file("longer.wav"), "good morning"}, 1, -1,
       "longer.wav is cut short"},
      {"zero samples", {models(), dir_->file("no-samples.wav"), "good morning"}, 1, -1, "no-samples.wav holds no sound"},
      {"extensible PCM", {models(), dir_->file("extensible.wav"), "Good morning, how are you?"}, 1, -1,
       "extensible.wav is written as WAVE_FORMAT_EXTENSIBLE, which is not taken; convert it to plain 16-bit mono "
       "PCM, e.g. sox IN.wav -r 16000 -c 1 -b 16 OUT.wav\n"},
      {"stereo", {models(), dir_->file("stereo.wav"), "Good morning, how are you?"}, 1, -1,
       "stereo.wav is not 16-bit mono; convert it to plain 16-bit mono PCM, e.g. sox IN.wav -r 16000 -c 1 -b 16 "
       "OUT.wav\n"},
      {"MP3 in RIFF", {models(), dir_->file("mp3.wav"), "good morning"}, 1, -1,
       "mp3.wav is compressed (WAV format 0x0055), not 16-bit PCM"},
      {"another sample rate", {models(), dir_->file("8khz.wav"), "good morning"}, 1, 1, ""},
      {"samples before the format", {models(), dir_->file("data-first.wav"), "good morning"}, 1, -1,
       "data-first.wav is not a WAV file"},
      {"no such recording", {models(), dir_->file("no/such.wav"), "good morning"}, 1, -1,
       "cannot read the recording " + dir_->file("no/such.wav")},
      {"a folder for a recording", {models(), dir_->file("good"), "good morning"}, 1, -1,
       "cannot read the recording " + dir_->file("good")},
      // A path through one of the run's own descriptors is the user's to
      // give, opened as given.
      {"the recording on standard input", {models(), "/proc/self/fd/0", "Good morning, how are you?"}, 0, 0, "", "",
       "", good},
      {"longer than one scoring", {models(), dir_->file("long.wav"), "good morning"}, 1, -1,
       "s, longer than the 120 s one scoring takes"},
      {"120.01 s", {models(), dir_->file("over-limit.wav"), "good morning"}, 1, -1,
       "over-limit.wav lasts 120.01 s, longer than the 120 s one scoring takes\n"},
      {"120 s", {models(), dir_->file("at-limit.wav"), "good morning"}, 1, 1, "", "",
       "recording sampled at 100 Hz; the models need 16000 Hz"},
      {"sample rate 4294967295", {models(), dir_->file("rate-max.wav"), "good morning"}, 1, 1, ""},
      // A text that starts with "-" is an option unless "--" ends them.
      {"a text like an option", {models(), good, "-good morning"}, 2, -1, "unknown option -good morning"},
      {"a text after --", {"--", models(), good, "-good morning"}, 0, 0, ""},
      {"options before --", {"--type", "0", "--", models(), good, "-good morning"}, 0, 0, ""},
      {"no dictionary", {dir_->file("nodict"), good, "good morning"}, 1, 1, ""},
      {"no model set", {dir_->file("nohmm"), good, "good morning"}, 1, -1, "holds no hmmconf/hmmdefs"},
      // A link is refused naming it, wherever it leads.
      {"the model set's folder a link leading nowhere", {dir_->file("linked-conf"), good, "good morning"}, 1, 1, "",
       "", "linked-conf/: hmmconf: a symbolic link"},
      {"the model set a link leading nowhere", {dir_->file("linked-defs"), good, "good morning"}, 1, 1, "", "",
       "linked-defs/: hmmconf/hmmdefs: a symbolic link"},
      // A file of the model folder that is no file is never opened: the
      // folder is refused at once, naming it.
      {"a FIFO as the manifest", {withFifo("manifest.sha256"), good, "good morning"}, 1, 1, "", "",
       "manifest.sha256: not a regular file"},
      {"a FIFO as the settings", {withFifo("hmmconf/config"), good, "good morning"}, 1, 1, "", "",
       "hmmconf/config: not a regular file"},
      {"a FIFO as the word rule", {withFifo("scoremodel/word.rule"), good, "good morning"}, 1, 1, "", "",
       "scoremodel/word.rule: not a regular file"},
      {"a FIFO as the dictionary", {withFifo("hmmconf/beep"), good, "good morning"}, 1, 1, "", "",
       "hmmconf/beep: not a regular file"},
      {"settings past the bound", {withLargeFile("hmmconf/config"), good, "good morning"}, 1, 1, "", "",
       "hmmconf/config: larger than 64 MiB, the most the engine reads of it"},
      {"a word rule past the bound", {withLargeFile("scoremodel/word.rule"), good, "good morning"}, 1, 1, "", "",
       "scoremodel/word.rule: larger than 64 MiB, the most the engine reads of it"},
      {"a FIFO as the model set", {withFifo("hmmconf/hmmdefs"), good, "good morning"}, 1, -1,
       "holds no hmmconf/hmmdefs"},
      {"unknown type", {"--type", "7", models(), good, "good morning"}, 2, -1, "unknown --type 7"},
      {"type 3", {"--type", "3", models(), good, "good morning"}, 0, 0, ""},
      // A second one would have stood for the first in silence.
      {"two types", {"--type", "1", models(), good, "good morning", "--type=3"}, 2, -1,
       "option --type is given more than once"},
      {"too many words", {models(), good, manyWords}, 1, -1, "1001 words"},
      // The working folder goes under /tmp when TMPDIR is empty.
      {"TMPDIR empty", {models(), good, "good morning"}, 0, 0, "", "TMPDIR="},
      {"TMPDIR missing", {models(), good, "good morning"}, 1, -1,
       "TMPDIR names " + dir_->file("no/such") + ", which does not exist", "TMPDIR=" + quoted(dir_->file("no/such"))},
      {"TMPDIR a file", {models(), good, "good morning"}, 1, -1, "TMPDIR names " + good + ", which is not a folder",
       "TMPDIR=" + quoted(good)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const CommandRun r = run(c.args, c.env, c.in);
    EXPECT_EQ(r.code, c.code) << r.out << r.err;
    if (c.status >= 0) {
      ASSERT_TRUE(r.result().is_object()) << r.out;
      EXPECT_EQ(r.result()["status"], c.status) << r.out;
      EXPECT_NE(r.result().value("errmsg", "").find(c.errmsg), std::string::npos) << r.out;
    } else {
      EXPECT_EQ(r.out, "");
    }
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    // The toolkit's console stays quiet without --verbose.
    EXPECT_EQ(r.err.find("ERROR"), std::string::npos) << r.err;
  }
  // The engine names both rates, the recording's as its file gives it.
  for (const auto& [wav, rate] : {std::pair{"8khz.wav", "8000"}, std::pair{"rate-max.wav", "4294967295"}})
    EXPECT_EQ(run({models(), dir_->file(wav), "good morning"}).result()["errmsg"],
              std::string("recording sampled at ") + rate + " Hz; the models need 16000 Hz");
  // Every run removed its working folder, and the one left went; the
  // others are as they were.
  close(held);
  for (const auto& f : foreign) {
    SCOPED_TRACE(f.what);
    if (f.name == "sunfall-score-Theirs" && !handedOver) {
      fs::remove_all(tmp / f.name);
      continue;
    }
    EXPECT_EQ(readBytes((tmp / f.name / "hmmtmp/test.rec").string()), "x");
    fs::remove_all(tmp / f.name);
  }
  EXPECT_EQ(readBytes((tmp / "elsewhere-Ab12Cd/hmmtmp/test.rec").string()), "x");
  fs::remove_all(tmp / "elsewhere-Ab12Cd");
  EXPECT_TRUE(fs::is_empty(tmp));
  EXPECT_FALSE(fs::exists(models() + "/hmmtmp/test.rec"));
}

// The sox line given for a WAV whose header gives no length writes one the
// command takes, whatever rate and channels the writer into a pipe wrote:
// at the model folder's rate, mono, read to its end.
TEST_F(ScoreCommandTest, TheLineGivenForAWavWithNoLengthWritesOneTheCommandTakes) {
  const std::string good = recording("relength/good.wav", scoremodelfixture::kSampleText);
  for (const char* channels : {"1", "2"}) {
    const std::string at22k = dir_->file("relength/22050.wav");
    ASSERT_EQ(std::system(("sox " + quoted(good) + " -r 22050 -c " + channels + " " + quoted(at22k)).c_str()), 0);
    const std::string written = readBytes(at22k);
    const size_t data = written.find("data");
    ASSERT_NE(data, std::string::npos);
    // The marks espeak-ng (at 22,050 Hz) and festival leave into a pipe.
    for (const uint32_t mark : {0x7FFFF000u, 0u}) {
      SCOPED_TRACE(std::string(channels) + " channels, data size " + std::to_string(mark));
      std::string piped = written;
      piped.replace(data + 4, 4, littleEndian(mark, 4));
      piped.replace(4, 4, littleEndian(mark + static_cast<uint32_t>(data) - 4, 4));
      const std::string in = dir_->file("relength/piped.wav"), out = dir_->file("relength/out.wav");
      writeBytes(in, piped);
      const CommandRun refused = run({models(), in, scoremodelfixture::kSampleText});
      EXPECT_EQ(refused.code, 1);
      const size_t line = refused.err.find(", e.g. sox ");
      ASSERT_NE(line, std::string::npos) << refused.err;
      std::string sox = refused.err.substr(line + 7);
      sox = sox.substr(0, sox.find('\n'));
      EXPECT_EQ(sox, "sox --ignore-length IN.wav -r 16000 -c 1 -b 16 OUT.wav");
      sox.replace(sox.find("IN.wav"), 6, quoted(in));
      sox.replace(sox.find("OUT.wav"), 7, quoted(out));
      ASSERT_EQ(std::system(sox.c_str()), 0) << sox;
      const CommandRun taken = run({models(), out, scoremodelfixture::kSampleText});
      EXPECT_EQ(taken.code, 0) << taken.out << taken.err;
      EXPECT_EQ(taken.result()["status"], 0) << taken.out;
    }
  }
}

TEST_F(ScoreCommandTest, DefaultsFollowTheResourcesSetting) {
  const std::string copy = dir_->file("resources");
  fs::copy(SUNFALL_SOURCE_RESOURCES, copy, fs::copy_options::recursive);
  const CommandRun fine = run({}, "SUNFALL_RESOURCES=" + quoted(copy));
  EXPECT_EQ(fine.code, 0) << fine.out << fine.err;
  EXPECT_EQ(fine.result()["status"], 0);
  // Without its model set the copy cannot score, so the copy is the one read.
  fs::remove(copy + "/data/hmmconf/hmmdefs");
  const CommandRun broken = run({}, "SUNFALL_RESOURCES=" + quoted(copy));
  EXPECT_EQ(broken.code, 1);
  EXPECT_NE(broken.err.find(copy + "/data holds no hmmconf/hmmdefs"), std::string::npos) << broken.err;
}

TEST_F(ScoreCommandTest, RunsAtOnceOnSameNamedRecordingsKeepTheirOwnResults) {
  // Long enough that the two runs overlap; each text is its own recording's.
  const std::string a = "good morning how are you thank you very much nice to meet you on monday";
  const std::string b = "hello world what time is it i like tea see you on monday evening";
  std::string textA, textB;
  for (int i = 0; i < 4; ++i) {
    textA += a + " ";
    textB += b + " ";
  }
  const std::string wavA = recording("a/test.wav", textA), wavB = recording("b/test.wav", textB);
  for (int round = 0; round < 3; ++round) {
    const std::string outA = dir_->file("para-a"), outB = dir_->file("para-b");
    const std::string both = commandLine({models(), wavA, textA}) + " >" + quoted(outA) + " & " +
                             commandLine({models(), wavB, textB}) + " >" + quoted(outB) + " & wait";
    ASSERT_EQ(std::system(("sh -c " + quoted(both) + " 2>/dev/null").c_str()), 0);
    for (const std::string& out : {outA, outB}) {
      const json r = json::parse(readBytes(out), nullptr, false);
      ASSERT_TRUE(r.is_object()) << readBytes(out);
      EXPECT_EQ(r["status"], 0) << r;
      EXPECT_TRUE(r["data"]["mistake"].empty()) << r;
    }
  }
  EXPECT_TRUE(fs::is_empty(dir_->file("tmp")));
}

// An interrupt at any moment of a run: the run's folder goes, nothing the
// interrupted code was in the middle of (malloc) is reentered, and the
// run ends by the signal, or as it would have, when the signal came late.
TEST_F(ScoreCommandTest, AnInterruptedRunRemovesItsFolderAndEndsByTheSignal) {
  std::string text;
  for (int i = 0; i < 6; ++i) text += "good morning how are you thank you very much nice to meet you ";
  const std::string wav = recording("long/test.wav", text);
  const std::string status = dir_->file("interrupted-status");
  for (int i = 0; i < 16; ++i) {
    SCOPED_TRACE(i);
    char delay[16];
    std::snprintf(delay, sizeof delay, "%.3f", 0.02 * i);
    const std::string line = commandLine({models(), wav, text}) + " >/dev/null 2>&1 & sleep " + delay +
                             "; kill -TERM $!; wait $!; echo $? >" + quoted(status);
    ASSERT_EQ(std::system(("sh -c " + quoted(line) + " 2>/dev/null").c_str()), 0);
    const std::string code = readBytes(status);
    EXPECT_TRUE(code == "143\n" || code == "0\n" || code == "1\n") << code;
  }
  // A run stopped before its handlers were in leaves its folder to the next.
  EXPECT_EQ(run({models(), recording("good/test.wav", scoremodelfixture::kSampleText), "good morning"}).code, 0);
  EXPECT_TRUE(fs::is_empty(dir_->file("tmp")));
}

// The shipped folder through the command, each answer with --verbose: the
// exit status follows the result, standard output holds the one JSON line
// and the console goes to standard error.
TEST_F(ScoreCommandTest, AnswersWithoutSpeechExitWithTheirStatus) {
  const std::string shipped = std::string(SUNFALL_SOURCE_RESOURCES) + "/data";
  TempDir recordings;
  for (const learneranswers::Answer& answer : learneranswers::write(recordings)) {
    SCOPED_TRACE(answer.what);
    const CommandRun r = run({"--verbose", shipped, answer.wav, answer.text});
    EXPECT_EQ(r.code, answer.status == 0 ? 0 : 1) << r.err;
    ASSERT_TRUE(r.result().is_object()) << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
    EXPECT_EQ(r.result()["status"], answer.status) << r.out;
    EXPECT_EQ(r.result()["errmsg"], answer.errmsg) << r.out;
    EXPECT_NE(r.err.find("read file : "), std::string::npos) << r.err;
  }
}

TEST_F(ScoreCommandTest, HelpGoesToStandardOutput) {
  const CommandRun help = run({"--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_EQ(help.err, "");
  for (const char* option : {"--verbose", "--type N", "[--]", "MODEL_DIR", "Exit status"})
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  const CommandRun wrong = run({"--frobnicate"});
  EXPECT_EQ(wrong.code, 2);
  EXPECT_EQ(wrong.out, "");
  EXPECT_NE(wrong.err.find("unknown option --frobnicate"), std::string::npos) << wrong.err;
}

}  // namespace
