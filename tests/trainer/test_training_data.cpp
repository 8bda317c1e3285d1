// scripts/make-training-data on a small copy of each source in its own
// layout: the takes chosen, the speakers left out, the tables and scores as
// the training reads them, the recordings converted the same on every run,
// and a source not as expected refused before anything is converted.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "scoring/EngineLog.h"
#include "scoring/TextUtils.h"
#include "scoring/ToolkitUtils.h"
#include "tests/hmm/test_hmodel_support.h"
#include "tests/support/AudioFiles.h"
#include "tools/scorertrain/ScorerTraining.h"
#include "tools/trainer/Lexicon.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A 16-bit PCM WAV of a tone, `frames` frames of `channels` channels.
std::string ToneWav(int rate, int channels, int frames) {
  std::vector<uint8_t> wav = testsupport::silentWav(static_cast<double>(frames) / rate, rate, channels);
  constexpr size_t kHeader = 44;
  for (size_t at = kHeader; at + 1 < wav.size(); at += 2) {
    const size_t frame = (at - kHeader) / 2 / channels;
    const auto sample = static_cast<uint16_t>(static_cast<int16_t>(8000 * std::sin(frame * 0.0577)));
    wav[at] = static_cast<uint8_t>(sample & 0xFF);
    wav[at + 1] = static_cast<uint8_t>(sample >> 8);
  }
  return std::string(wav.begin(), wav.end());
}

// A 16-bit PCM WAV of 44-byte header with its RIFF and data sizes set,
// as a writer into a pipe, not knowing the length, leaves them.
std::string SizedWav(std::string wav, uint32_t riff, uint32_t data) {
  for (const auto& [at, size] : {std::pair{size_t{4}, riff}, {size_t{40}, data}})
    for (int k = 0; k < 4; ++k) wav[at + k] = static_cast<char>(size >> (8 * k));
  return wav;
}

// The same WAV with its numbers and samples big-endian: a RIFX file.
std::string BigEndianWav(std::string wav) {
  wav.replace(0, 4, "RIFX");
  for (const auto& [at, width] :
       {std::pair{4, 4}, {16, 4}, {20, 2}, {22, 2}, {24, 4}, {28, 4}, {32, 2}, {34, 2}, {40, 4}})
    std::reverse(wav.begin() + at, wav.begin() + at + width);
  for (size_t at = 44; at + 1 < wav.size(); at += 2) std::swap(wav[at], wav[at + 1]);
  return wav;
}

// The same WAV with `chunks` chunks of two bytes before its samples'.
std::string ChunksBeforeData(std::string wav, int chunks) {
  std::string more;
  for (int k = 0; k < chunks; ++k) more += std::string("junk\x02\0\0\0xx", 10);
  return wav.insert(36, more);
}

// The samples of a mono 16-bit WAV (44-byte header) at 16 kHz as an AIFF
// written into a pipe: its sizes and its count of frames 0.
std::string PipedAiff(const std::string& wav) {
  std::string aiff = std::string("FORM") + std::string(4, '\0') + "AIFFCOMM" + std::string("\0\0\0\x12\0\x01", 6) +
                     std::string(4, '\0') + std::string("\0\x10\x40\x0C\xFA", 5) + std::string(7, '\0') + "SSND" +
                     std::string(12, '\0');
  for (size_t at = 44; at + 1 < wav.size(); at += 2) aiff += {wav[at + 1], wav[at]};
  return aiff;
}

const std::string kLeftOut = std::string(SUNFALL_SOURCE_DIR) + "/tools/trainer/left-out-speakers.txt";

struct ScriptRun {
  int code = -1;
  std::string out, err;
};

// Runs a program with its words as they stand (no shell), its output and
// errors kept in `log` and `log`.err, with the trainer the script is to use.
ScriptRun RunProgram(const std::vector<std::string>& words, const std::string& log) {
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
    dup2(open((log + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
    setenv("SUNFALL_TRAINER", SUNFALL_TRAINER_PROGRAM, 1);
    setenv("JOBS", "3", 1);
    std::vector<char*> argv;
    for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return {};
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, TempDir::Read(log), TempDir::Read(log + ".err")};
}

// The native speaker's takes: name, length in 48 kHz frames, transcript.
// a0001: both read it right, the earliest by time (not by name) is kept;
// a0002: the earliest two misread it, the third is kept; b0001: none reads
// the prompt as written, so the earliest is kept.
struct TakeRow {
  const char* name;
  int frames;
  const char* text;
};
const TakeRow kTakes[] = {
    {"arctic_a0001_900", 4800, "Author of the danger trail."},
    {"arctic_a0001_1000", 7200, "Author of the danger trail."},
    {"arctic_a0002_200", 9600, "Not at this particular place."},
    {"arctic_a0002_300", 12000, "Not at this case."},
    {"arctic_a0002_400", 14400, "Not at this particular case."},
    {"arctic_a0002_500", 16800, "Not at this particular case."},
    {"arctic_b0001_500", 19200, "Will we never forget it."},
    {"arctic_b0001_600", 21600, "Will we never forget it!"},
};

// speechocean762's utterances: id, speaker, text, 16 kHz frames. 0005 is
// on the list of speakers left out; 0009 is the test split's.
struct UtteranceRow {
  const char* id;
  const char* speaker;
  const char* text;
  int frames;
};
const UtteranceRow kTrain[] = {
    {"000010011", "0001", "WE CALL IT", 3000},
    {"000010035", "0001", "ZERO ONE", 3100},
    {"000050001", "0005", "LEFT WORD", 3200},
    {"000070002", "0007", "CALL ONE", 3300},
};
const UtteranceRow kTest = {"000090001", "0009", "TEST WORD", 3400};

const std::map<std::string, std::string> kPhones = {
    {"WE", "W IY0"},  {"CALL", "K AO1 L"}, {"IT", "IH0 T"},   {"ZERO", "Z IH1 R OW0"}, {"ONE", "W AH1 N"},
    {"LEFT", "L EH1 F T"}, {"WORD", "W ER1 D"}, {"TEST", "T EH1 S T"}};

class TrainingDataScript : public ::testing::Test {
 public:
  std::string kathleen() const { return dir.File("cathy"); }
  std::string so762() const { return dir.File("so762"); }

  void WriteSources() {
    // a0002's line runs on in 30,000 blanks: a line that long is read as
    // any other.
    WriteBelow(dir, "cathy/cmuarctic.data",
               "( arctic_a0001 \"Author of the danger trail.\" )\n"
               "( arctic_a0002 \"Not at this particular case.\" )" + std::string(30000, ' ') + "\n"
               "( arctic_b0001 \"Will we ever forget it.\" )\n");
    WriteBelow(dir, "cathy/LICENSE", "CC0 1.0 Universal\n");
    for (const TakeRow& t : kTakes) {
      WriteBelow(dir, std::string("cathy/data/") + t.name + ".wav", ToneWav(48000, 2, t.frames));
      WriteBelow(dir, std::string("cathy/data/") + t.name + ".txt", std::string(t.text) + "\n");
    }

    std::string text, utt2spk, wavScp, textPhone;
    json scores = json::object();
    const auto add = [&](const UtteranceRow& u, const std::string& split) {
      const std::string wav = std::string("WAVE/SPEAKER") + u.speaker + "/" + u.id + ".WAV";
      WriteBelow(dir, "so762/" + wav, ToneWav(16000, 1, u.frames));
      if (split == "train") {
        text += std::string(u.id) + "\t" + u.text + "\n";
        utt2spk += std::string(u.id) + " " + u.speaker + "\n";
        wavScp += std::string(u.id) + "\t" + wav + "\n";
      }
      json words = json::array();
      int k = 0;
      for (const std::string& w : splitWhitespace(u.text)) {
        const std::vector<std::string> phones = splitWhitespace(kPhones.at(w));
        // The corpus tags each phone with its place in the word.
        textPhone += std::string(u.id) + "." + std::to_string(k++) + "\t";
        for (size_t i = 0; i < phones.size(); ++i)
          textPhone += phones[i] + (phones.size() == 1 ? "_S" : i == 0 ? "_B" : i + 1 < phones.size() ? "_I" : "_E") +
                       (i + 1 < phones.size() ? " " : "\n");
        json accuracy = json::array();
        for (size_t i = 0; i < phones.size(); ++i) accuracy.push_back(i == 0 ? 1.2 : 2.0);
        words.push_back({{"text", w}, {"accuracy", 7 + k}, {"stress", 10}, {"total", 8}, {"phones", phones},
                         {"phones-accuracy", accuracy}, {"mispronunciations", json::array()}});
      }
      scores[u.id] = {{"text", u.text}, {"accuracy", 6},  {"completeness", 10.0}, {"fluency", 8},
                      {"prosodic", 7},  {"total", 6 + k}, {"words", words}};
    };
    for (const UtteranceRow& u : kTrain) add(u, "train");
    add(kTest, "test");
    WriteBelow(dir, "so762/train/text", text);
    WriteBelow(dir, "so762/train/utt2spk", utt2spk);
    WriteBelow(dir, "so762/train/wav.scp", wavScp);
    WriteBelow(dir, "so762/train/spk2age", "0001 6\n0005 8\n0007 30\n");
    WriteBelow(dir, "so762/train/spk2gender", "0001 m\n0005 m\n0007 f\n");
    WriteBelow(dir, "so762/test/utt2spk", std::string(kTest.id) + " " + kTest.speaker + "\n");
    WriteBelow(dir, "so762/test/spk2gender", std::string(kTest.speaker) + " f\n");
    WriteBelow(dir, "so762/resource/text-phone", textPhone);
    std::string lexicon;
    for (const auto& [word, phones] : kPhones) lexicon += word + "\t" + phones + "\n";
    WriteBelow(dir, "so762/resource/lexicon.txt", lexicon);
    WriteBelow(dir, "so762/resource/scores.json", scores.dump(1));
  }

  // The sources, with a learner's take of 60 s of noise, which FLAC makes
  // no smaller, the last to convert: its path.
  std::string WriteSourcesWithNoise() {
    WriteSources();
    const std::string take = so762() + "/WAVE/SPEAKER0007/000070002.WAV";
    EXPECT_EQ(RunProgram({"sox", "-R", "-n", "-r", "16000", "-b", "16", "-c", "1", take, "synth", "60", "whitenoise"},
                         dir.File("noise"))
                  .code,
              0);
    return take;
  }

  // The transcript of b0001's take that is kept (none reads its prompt as
  // written, so the earliest).
  void KeptTranscript(const std::string& text) { WriteBelow(dir, "cathy/data/arctic_b0001_500.txt", text); }

  ScriptRun MakeData(const std::string& kathleenRepo, const std::string& so762Repo, const std::string& out) {
    return RunProgram({std::string(SUNFALL_SOURCE_DIR) + "/scripts/make-training-data", kathleenRepo, so762Repo, out},
                      dir.File("run" + std::to_string(++runs_)));
  }

  // Runs a program with its words as they stand, as RunProgram does.
  ScriptRun Run(const std::vector<std::string>& words) { return RunProgram(words, dir.File("run" + std::to_string(++runs_))); }

  // What soxi says of a recording.
  std::string Soxi(const std::string& file) {
    return RunProgram({"soxi", file}, dir.File("soxi" + std::to_string(++runs_))).out;
  }

  // A file of a source replaced by a FIFO (`target` empty) or a link to
  // `target`.
  static void Plant(const std::string& file, const std::string& target) {
    fs::remove(file);
    if (target.empty())
      ASSERT_EQ(mkfifo(file.c_str(), 0644), 0);
    else
      fs::create_symlink(target, file);
  }

  // The folder the sources make: every file, and nothing of the speaker
  // left out or of the test split.
  static inline const std::set<std::string> kFolder = {
      "kathleen/", "kathleen/LICENSE", "kathleen/prompts.tsv", "kathleen/takes.tsv", "kathleen/arctic_a0001.flac",
      "kathleen/arctic_a0002.flac", "kathleen/arctic_b0001.flac", "so762-train/", "so762-train/text.tsv",
      "so762-train/utt2spk", "so762-train/spk2age", "so762-train/spk2gender", "so762-train/speakers.txt",
      "so762-train/text-phone", "so762-train/lexicon.txt", "so762-train/NOTICE", "so762-train/LICENSE",
      "so762-train/scores.jsonl", "so762-train/0001/", "so762-train/0001/000010011.flac",
      "so762-train/0001/000010035.flac", "so762-train/0007/", "so762-train/0007/000070002.flac"};

  // Words that run a command in a mount namespace of its own once `mount`
  // has run there, then `then` (shell words; by default the command alone);
  // none where no such namespace can be made (not root).
  std::vector<std::string> InMountNamespace(const std::string& mount, const std::string& then = "exec \"$0\" \"$@\"") {
    if (RunProgram({"unshare", "-m", "sh", "-c", mount}, dir.File("probe")).code != 0) return {};
    return {"unshare", "-m", "sh", "-c", mount + " && " + then};
  }

  // The same with an empty folder mounted over `hidden` (of /proc), as where
  // no /proc is mounted (a container, a chroot).
  std::vector<std::string> Hiding(const std::string& hidden) { return InMountNamespace("mount -t tmpfs none " + hidden); }

  // The samples a recording holds as it decodes, whatever its header says;
  // -1 when it cannot be read.
  long long Decoded(const std::string& file) {
    const std::string said = RunProgram({"sox", "-V1", file, "-n", "stat"}, dir.File("stat" + std::to_string(++runs_))).err;
    long long samples = -1;
    if (const size_t at = said.find("Samples read:"); at != std::string::npos)
      std::istringstream(said.substr(at + 13)) >> samples;
    return samples;
  }

  // Files of the data folder a run did not make: a folder and a recording's
  // part that look like its own, and an empty folder.
  static inline const std::set<std::string> kOthersFiles = {
      ".tables/", ".tables/notes.txt", "kathleen/", "kathleen/take.part.flac", "so762-train/", "so762-train/empty/"};
  static void SeedOthersFiles(const std::string& data) {
    for (const std::string& name : kOthersFiles) {
      if (name.back() == '/')
        fs::create_directories(data + "/" + name);
      else
        std::ofstream(data + "/" + name) << "not the run's\n";
    }
  }

  static std::set<std::string> FilesBelow(const std::string& root) {
    std::set<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(root))
      files.insert(fs::relative(e.path(), root).string() + (e.is_directory() ? "/" : ""));
    return files;
  }

  // The same of a folder a run should have made: none where it is not.
  static std::set<std::string> FilesMade(const std::string& root) {
    return fs::exists(root) ? FilesBelow(root) : std::set<std::string>{};
  }

  // Starts the script on the sources in a process group of its own (as a
  // shell starts a command), its output in `log` and its errors in
  // `log`.err, with `bin` first on its PATH when given, through the words
  // `before` when given (a mount namespace's).
  pid_t StartScript(const std::string& data, const std::string& log, const std::string& bin = {},
                    const std::vector<std::string>& before = {}) {
    const pid_t pid = fork();
    if (pid == 0) {
      setpgid(0, 0);
      dup2(open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
      dup2(open((log + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
      signal(SIGINT, SIG_DFL);
      setenv("SUNFALL_TRAINER", SUNFALL_TRAINER_PROGRAM, 1);
      if (!bin.empty()) setenv("PATH", (bin + ":" + getenv("PATH")).c_str(), 1);
      setenv("JOBS", "2", 1);
      std::vector<std::string> words = before;
      words.insert(words.end(),
                   {std::string(SUNFALL_SOURCE_DIR) + "/scripts/make-training-data", kathleen(), so762(), data});
      std::vector<char*> argv;
      for (std::string& w : words) argv.push_back(w.data());
      argv.push_back(nullptr);
      execvp(argv[0], argv.data());
      _exit(127);
    }
    return pid;
  }

  // Whether `done` comes true within a generous while (30 s), looked at
  // every 50 ms.
  static bool WaitFor(const std::function<bool()>& done) {
    for (int i = 0; i < 600; ++i, std::this_thread::sleep_for(std::chrono::milliseconds(50)))
      if (done()) return true;
    return false;
  }

  // The script's status, once it has ended within WaitFor's while; else it
  // is ended with all of its group, and nothing.
  static std::optional<int> Ended(pid_t pid) {
    int status = 0;
    if (WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; })) return status;
    kill(-pid, SIGKILL);
    waitpid(pid, &status, 0);
    return std::nullopt;
  }

  // A file of /proc; empty when its process has gone, though in the middle
  // of its reading (which a stream reports by throwing).
  static std::string ReadProc(const std::string& file) {
    std::string bytes;
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    char buffer[4096];
    ssize_t got = 0;
    while (fd >= 0 && (got = read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<size_t>(got));
    if (fd >= 0) close(fd);
    return got < 0 ? std::string() : bytes;
  }

  // Whether a process runs (a zombie, ended but not yet reaped, does not).
  static bool Running(pid_t pid) {
    const std::string stat = ReadProc("/proc/" + std::to_string(pid) + "/stat");
    const size_t name = stat.rfind(") ");
    return name != std::string::npos && name + 2 < stat.size() && stat[name + 2] != 'Z';
  }

  // Whether `script` waits for a shared lock: a flock of its, or of a
  // process it started, runs.
  static bool WaitsForALock(pid_t script) {
    const auto parentOf = [](const std::string& pid) {
      const std::string stat = ReadProc("/proc/" + pid + "/stat");
      const size_t name = stat.rfind(") ");
      std::istringstream fields(name == std::string::npos ? "" : stat.substr(name + 2));
      std::string state;
      pid_t parent = 0;
      fields >> state >> parent;
      return parent;
    };
    std::error_code ec;
    for (fs::directory_iterator p("/proc", ec), end; !ec && p != end; p.increment(ec)) {
      if (!ReadProc(p->path().string() + "/cmdline").starts_with(std::string("flock\0-s\0", 9))) continue;
      const pid_t parent = parentOf(p->path().filename().string());
      if (parent == script || (parent > 0 && parentOf(std::to_string(parent)) == script)) return true;
    }
    return false;
  }

  // A copy of the project's scripts, and of tools/trainer whose lists they
  // read, in the folder `name` of the test's: a checkout at another path,
  // with the resources folder scripts/install-models fills.
  std::string Checkout(const std::string& name) {
    const std::string root = dir.File(name);
    fs::create_directories(root + "/tools");
    fs::create_directories(root + "/resources/data");
    fs::create_directories(root + "/resources/samples");
    for (const char* part : {"scripts", "tools/trainer"})
      fs::copy(std::string(SUNFALL_SOURCE_DIR) + "/" + part, root + "/" + part, fs::copy_options::recursive);
    return root;
  }

  // Programs that stand in for the scorer trainer (its aligning and fitting)
  // and for the synthetic voices (each fails at once, so scripts/train-models
  // stops at its second step), in `bin`: the scorer trainer's path.
  std::string StandIns(const std::string& bin) {
    const std::string tool = WriteBelow(dir, bin + "/scorertrain",
                                        "#!/bin/sh\ncase $1 in align) : >\"$5\" ;; fit) echo 'fit: stood in for' >&2 ;; esac\n");
    fs::permissions(tool, fs::perms::owner_all);
    for (const char* voice : {"espeak-ng", "flite", "pico2wave", "text2wave"})
      fs::permissions(WriteBelow(dir, bin + "/" + voice, "#!/bin/sh\necho 'a voice stood in for' >&2\nexit 1\n"),
                      fs::perms::owner_all);
    return tool;
  }

  // Whether the dictionary scripts/train-models reads is here: scripts/setup
  // installs it with --training only.
  static bool TrainingDictionary() { return fs::exists("/usr/share/festival/dicts/cmu/cmudict-0.4.out"); }

  // Whether each recording scripts/train-scorer converted into `work`
  // decodes as its source of `data` does (kathleen-ID.wav of
  // kathleen/ID.flac, UTTERANCE.wav of so762-train/SPEAKER/UTTERANCE.flac),
  // and how many there are.
  int ScorerRecordingsWhole(const std::string& work, const std::string& data) {
    int whole = 0;
    for (const auto& e : fs::directory_iterator(work + "/scorer/wav")) {
      const std::string name = e.path().stem().string();
      const std::string from = name.starts_with("kathleen-")
                                   ? data + "/kathleen/" + name.substr(9) + ".flac"
                                   : data + "/so762-train/" + name.substr(1, 4) + "/" + name + ".flac";
      EXPECT_EQ(Decoded(e.path().string()), Decoded(from)) << name;
      ++whole;
    }
    return whole;
  }

  TempDir dir;

 private:
  int runs_ = 0;
};

TEST_F(TrainingDataScript, MakesTheFolderTheTrainingReads) {
  WriteSources();
  // Two sources written through a pipe, their headers without a length, are
  // converted whole as the others: a take with a WAV's placeholder sizes
  // (0xFFFFFFFF), and a learner's recording as a FLAC whose count is 0.
  const std::string take = kathleen() + "/data/arctic_a0001_900.wav";
  std::string wav = TempDir::Read(take);
  ASSERT_EQ(wav.substr(36, 4), "data");
  for (const size_t at : {size_t{4}, size_t{40}}) wav.replace(at, 4, "\xFF\xFF\xFF\xFF");
  WriteBelow(dir, "cathy/data/arctic_a0001_900.wav", wav);
  const std::string learner = "WAVE/SPEAKER0001/000010035";
  ASSERT_EQ(RunProgram({"sox", so762() + "/" + learner + ".WAV", so762() + "/" + learner + ".flac"}, dir.File("flac")).code, 0);
  fs::remove(so762() + "/" + learner + ".WAV");
  std::string flac = TempDir::Read(so762() + "/" + learner + ".flac");
  // The count: the last 36 bits of the 64 after STREAMINFO's first 10 bytes.
  ASSERT_TRUE(flac.starts_with("fLaC") && (flac[4] & 0x7F) == 0);
  flac[21] = static_cast<char>(flac[21] & 0xF0);
  flac.replace(22, 4, std::string(4, '\0'));
  WriteBelow(dir, "so762/" + learner + ".flac", flac);
  std::string scp = TempDir::Read(so762() + "/train/wav.scp");
  scp.replace(scp.find(learner + ".WAV"), learner.size() + 4, learner + ".flac");
  // A FLAC whose comment holds a line as the count sox prints (and copies
  // into what it converts the FLAC to), at another rate than the folder's:
  // whole, its conversion makes as many samples as the original.
  const std::string commented = "WAVE/SPEAKER0001/000010011";
  ASSERT_EQ(RunProgram({"sox", so762() + "/" + commented + ".WAV", "-r", "8000", "--comment",
                        "Title=take\nSamples read: 9600\nArtist=reader", so762() + "/" + commented + ".flac"},
                       dir.File("commented"))
                .code,
            0);
  fs::remove(so762() + "/" + commented + ".WAV");
  scp.replace(scp.find(commented + ".WAV"), commented.size() + 4, commented + ".flac");
  WriteBelow(dir, "so762/train/wav.scp", scp);

  const std::string data = dir.File("data");
  const ScriptRun run = MakeData(kathleen(), so762(), data);
  ASSERT_EQ(run.code, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("speakers left out (1): 0005"), std::string::npos) << run.out;

  EXPECT_EQ(FilesBelow(data), kFolder);
  EXPECT_EQ(TempDir::Read(data + "/kathleen/prompts.tsv"),
            "arctic_a0001\tAuthor of the danger trail.\n"
            "arctic_a0002\tNot at this particular case.\n"
            "arctic_b0001\tWill we never forget it.\n");
  EXPECT_EQ(TempDir::Read(data + "/kathleen/takes.tsv"),
            "arctic_a0001\tdata/arctic_a0001_900.wav\t2\tfirst\n"
            "arctic_a0002\tdata/arctic_a0002_400.wav\t4\tfirst-matching-prompt\n"
            "arctic_b0001\tdata/arctic_b0001_500.wav\t2\tfirst\n");
  EXPECT_EQ(TempDir::Read(data + "/kathleen/LICENSE"), "CC0 1.0 Universal\n");
  for (const char* file : {"NOTICE", "LICENSE"})
    EXPECT_EQ(TempDir::Read(data + "/so762-train/" + file),
              TempDir::Read(std::string(SUNFALL_SOURCE_DIR) + "/tools/trainer/so762-train/" + file));
  EXPECT_EQ(TempDir::Read(data + "/so762-train/text.tsv"), "000010011\tWE CALL IT\n000010035\tZERO ONE\n000070002\tCALL ONE\n");
  EXPECT_EQ(TempDir::Read(data + "/so762-train/utt2spk"), "000010011 0001\n000010035 0001\n000070002 0007\n");
  EXPECT_EQ(TempDir::Read(data + "/so762-train/spk2age"), "0001\t6\n0007\t30\n");
  EXPECT_EQ(TempDir::Read(data + "/so762-train/spk2gender"), "0001\tm\n0007\tf\n");
  EXPECT_EQ(TempDir::Read(data + "/so762-train/speakers.txt"), "0001\t6\tm\tchild\n0007\t30\tf\tadult\n");
  EXPECT_EQ(TempDir::Read(data + "/so762-train/text-phone"),
            "000010011.0\tW_B IY0_E\n000010011.1\tK_B AO1_I L_E\n000010011.2\tIH0_B T_E\n"
            "000010035.0\tZ_B IH1_I R_I OW0_E\n000010035.1\tW_B AH1_I N_E\n000070002.0\tK_B AO1_I L_E\n"
            "000070002.1\tW_B AH1_I N_E\n");
  // Only the kept utterances' words: LEFT, WORD and TEST are gone.
  EXPECT_EQ(TempDir::Read(data + "/so762-train/lexicon.txt"),
            "CALL\tK AO1 L\nIT\tIH0 T\nONE\tW AH1 N\nWE\tW IY0\nZERO\tZ IH1 R OW0\n");
  trainer::Lexicon lexicon;
  ASSERT_TRUE(lexicon.Load(data + "/so762-train/lexicon.txt"));
  EXPECT_EQ(lexicon.size(), 5u);

  // The scores as the scorer stage and the evaluation read them: the
  // sentence's total and accuracy, each word's accuracy and its phones with
  // the raters' score of each; the corpus's other fields kept beside them.
  std::map<std::string, json> read;
  ASSERT_TRUE(scorertrain::readScores(data + "/so762-train/scores.jsonl", read));
  const json corpus = json::parse(TempDir::Read(so762() + "/resource/scores.json"));
  EXPECT_EQ(read.size(), 3u);
  std::ostringstream quiet;
  setEngineLog(&quiet);
  const ToolkitUtils noDictionary(dir.File("no-models"));
  setEngineLog(nullptr);
  for (const char* id : {"000010011", "000010035", "000070002"}) {
    SCOPED_TRACE(id);
    ASSERT_TRUE(read.count(id));
    const json& got = read[id];
    const json& want = corpus[id];
    EXPECT_EQ(got["text"], want["text"]);
    for (const char* field : {"accuracy", "completeness", "fluency", "prosodic", "total"})
      EXPECT_EQ(got["sentence"][field], want[field]) << field;
    EXPECT_EQ(got["words"], want["words"]);
    scorertrain::Utterance u;
    u.id = id;
    ASSERT_TRUE(scorertrain::preparePhones(u, read, noDictionary));
    EXPECT_EQ(u.total, want["total"].get<double>());
    EXPECT_EQ(u.accuracy, want["accuracy"].get<double>());
    ASSERT_EQ(u.words.size(), want["words"].size());
    for (size_t w = 0; w < u.words.size(); ++w) {
      EXPECT_EQ(u.words[w].word, want["words"][w]["text"]);
      EXPECT_EQ(u.words[w].phones.size(), want["words"][w]["phones"].size());
      EXPECT_EQ(u.rated[w], want["words"][w]["phones-accuracy"].get<std::vector<double>>());
      EXPECT_EQ(u.wordAccuracy[w], want["words"][w]["accuracy"].get<double>());
    }
  }

  // 16 kHz mono 16-bit FLAC: the native speaker's 48 kHz stereo takes a
  // third as many samples, the learners' recordings every sample.
  const std::map<std::string, int> samples = {{"kathleen/arctic_a0001.flac", 1600},
                                              {"kathleen/arctic_a0002.flac", 4800},
                                              {"kathleen/arctic_b0001.flac", 6400},
                                              {"so762-train/0001/000010011.flac", 3000},
                                              {"so762-train/0001/000010035.flac", 3100},
                                              {"so762-train/0007/000070002.flac", 3300}};
  for (const auto& [file, count] : samples) {
    const std::string info = Soxi(data + "/" + file);
    for (const std::string& line : {std::string("Channels       : 1\n"), std::string("Sample Rate    : 16000\n"),
                                    std::string("Precision      : 16-bit\n"), " = " + std::to_string(count) + " samples",
                                    std::string("Sample Encoding: 16-bit FLAC\n")})
      EXPECT_NE(info.find(line), std::string::npos) << file << " lacks " << line << " in\n" << info;
  }

  // Another run writes the very same files, dithered samples included; given
  // a link, into the folder it leads to, and leaves there what it did not
  // make, whatever its name.
  const std::string again = dir.File("again");
  SeedOthersFiles(again);
  fs::create_directory_symlink(again, dir.File("again-link"));
  const ScriptRun second = MakeData(kathleen(), so762(), dir.File("again-link"));
  ASSERT_EQ(second.code, 0) << second.err;
  EXPECT_NE(second.out.find(" in " + fs::canonical(again).string() + "\n"), std::string::npos) << second.out;
  EXPECT_EQ(second.out.find("done: 0 "), std::string::npos) << second.out;
  std::set<std::string> files = FilesBelow(data);
  files.insert(kOthersFiles.begin(), kOthersFiles.end());
  ASSERT_EQ(FilesBelow(again), files);
  for (const std::string& file : FilesBelow(data)) {
    if (file.back() == '/') continue;
    EXPECT_EQ(TempDir::Read(again + "/" + file), TempDir::Read(data + "/" + file)) << file;
  }
}

// A source itself cut short (a download or a copy stopped before its end)
// decodes to fewer samples than its header gives: sox reads it to where it
// ends, and its recording would be kept as short, beside a transcript of
// the whole take. It is refused, naming it. A header that gives no length
// (a pipe's writer's, or a mark no take's length could be) is taken at what
// the file holds.
TEST_F(TrainingDataScript, ASourceCutShortIsRefusedWhereItsHeaderGivesItsLength) {
  // Of 16-bit PCM: the header's 44 bytes, then the samples.
  const std::string take = ToneWav(48000, 2, 144000).substr(0, (44 + 144000 * 4) / 2);
  const std::string unsized = SizedWav(take, ~0u, ~0u);
  const struct {
    const char* what;
    const char* source;  // of the sources
    std::string bytes;
    const char* recording;  // of the data folder
    const char* says;       // in the error; none: converted, to `samples`
    long long samples;
  } cases[] = {
      {"a learner's take of 32,000 samples holding 12,000", "so762/WAVE/SPEAKER0007/000070002.WAV",
       ToneWav(16000, 1, 32000).substr(0, 44 + 12000 * 2), "so762-train/0007/000070002.flac",
       "/000070002.WAV: the recording holds fewer samples than its header says, 12000 of the 32000 it gives each "
       "channel",
       0},
      {"a 3-s 48-kHz stereo take cut to half its bytes", "cathy/data/arctic_b0001_500.wav", take,
       "kathleen/arctic_b0001.flac",
       "/arctic_b0001_500.wav: the recording holds fewer samples than its header says, 71994 of the 144000", 0},
      {"the same, its header's sizes 0xFFFFFFFF", "cathy/data/arctic_b0001_500.wav", unsized,
       "kathleen/arctic_b0001.flac", nullptr, 71994 / 3},
      {"the same, as arecord writes it into a pipe (data size 0x80000000)", "cathy/data/arctic_b0001_500.wav",
       SizedWav(take, 0x80000024, 0x80000000), "kathleen/arctic_b0001.flac", nullptr, 71994 / 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(kathleen());
    fs::remove_all(so762());
    WriteSources();
    WriteBelow(dir, c.source, c.bytes);
    const std::string data = dir.File(std::string("cut-") + c.what);
    const ScriptRun run = MakeData(kathleen(), so762(), data);
    if (c.says) {
      EXPECT_EQ(run.code, 1) << run.out;
      EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
      EXPECT_FALSE(fs::exists(data + "/" + c.recording));
    } else {
      EXPECT_EQ(run.code, 0) << run.err;
      EXPECT_EQ(Decoded(data + "/" + c.recording), c.samples);
    }
  }
}

TEST_F(TrainingDataScript, RefusesASourceNotAsExpectedBeforeConverting) {
  const struct {
    const char* what;
    void (*breakIt)(TrainingDataScript&);
    bool swapped;      // the two folders given the wrong way round
    const char* says;  // in the error
    bool trainerToo = false;  // the trainer alone says it too
  } cases[] = {
      {"folders swapped", [](TrainingDataScript&) {}, true, "/so762/cmuarctic.data is missing"},
      {"a recording missing",
       [](TrainingDataScript& t) { fs::remove(t.so762() + "/WAVE/SPEAKER0007/000070002.WAV"); }, false,
       "/so762/WAVE/SPEAKER0007/000070002.WAV (utterance 000070002 in"},
      {"a transcript missing",
       [](TrainingDataScript& t) { fs::remove(t.kathleen() + "/data/arctic_a0002_300.txt"); }, false,
       "/cathy/data/arctic_a0002_300.txt is missing"},
      {"a take's recording missing, its transcript there",
       [](TrainingDataScript& t) { fs::remove(t.kathleen() + "/data/arctic_a0002_300.wav"); }, false,
       "/cathy/data/arctic_a0002_300.wav is missing (the recording of ", true},
      {"a speaker of the test split",
       [](TrainingDataScript& t) { WriteBelow(t.dir, "so762/test/spk2gender", "0007 f\n"); }, false,
       "speaker 0007 of"},
      {"an utterance without scores",
       [](TrainingDataScript& t) {
         json scores = json::parse(TempDir::Read(t.so762() + "/resource/scores.json"));
         scores.erase("000010035");
         WriteBelow(t.dir, "so762/resource/scores.json", scores.dump());
       },
       false, "/so762/resource/scores.json: utterance 000010035 has no scores"},
      // Damaged or hostile downloads: each named with its file, and its
      // line where there is one; nothing made of them.
      {"a byte that is not UTF-8 in a text",
       [](TrainingDataScript& t) {
         WriteBelow(t.dir, "so762/train/text", "000010011\tWE CALL IT\n000010035\tZ\xE9RO ONE\n");
       },
       false, "/so762/train/text:2: utterance 000010035's text holds bytes that are not UTF-8"},
      {"scores nested 100,000 deep in a kept word",
       [](TrainingDataScript& t) {
         json scores = json::parse(TempDir::Read(t.so762() + "/resource/scores.json"));
         scores["000010011"]["words"][0]["deep"] = "DEEP";
         std::string text = scores.dump();
         text.replace(text.find("\"DEEP\""), 6, std::string(100000, '[') + std::string(100000, ']'));
         WriteBelow(t.dir, "so762/resource/scores.json", text);
       },
       false, "/so762/resource/scores.json:1: arrays or objects nested more than 256 deep"},
      {"a speaker id that climbs out of the folder",
       [](TrainingDataScript& t) {
         WriteBelow(t.dir, "so762/train/utt2spk",
                    "000010011 0001\n000010035 0001\n000050001 0005\n000070002 ../../x\n");
       },
       false, "/so762/train/utt2spk:4: utterance 000070002's speaker \"../../x\" is not four digits"},
      {"a tab inside a recording's path",
       [](TrainingDataScript& t) {
         const std::string wav = "WAVE/SPEAKER0007/000070002.WAV";
         fs::copy_file(t.so762() + "/" + wav, t.so762() + "/" + wav + "\tb.WAV");
         std::string scp = TempDir::Read(t.so762() + "/train/wav.scp");
         scp.insert(scp.find(wav) + wav.size(), "\tb.WAV");
         WriteBelow(t.dir, "so762/train/wav.scp", scp);
       },
       false,
       "/so762/train/wav.scp:4: utterance 000070002's recording \"WAVE/SPEAKER0007/000070002.WAV\tb.WAV\" is not a "
       "path inside the checkout"},
      // b0001's earliest take is kept: its transcript is a row of
      // prompts.tsv, and a line end in it would write a second one.
      {"a line end in a native transcript",
       [](TrainingDataScript& t) { t.KeptTranscript("Will we never forget it.\narctic_b0002\tforged\n"); }, false,
       "/cathy/data/arctic_b0001_500.txt: the transcript holds a line end, a tab or another control character"},
      {"a NUL in a native transcript",
       [](TrainingDataScript& t) { t.KeptTranscript(std::string("Will we never") + '\0' + " forget it.\n"); }, false,
       "/cathy/data/arctic_b0001_500.txt: the transcript holds a line end, a tab or another control character"},
      {"a byte that is not UTF-8 in a native transcript",
       [](TrainingDataScript& t) { t.KeptTranscript("Will we n\xE9ver forget it.\n"); }, false,
       "/cathy/data/arctic_b0001_500.txt: the transcript holds bytes that are not UTF-8"},
      // The row would be taken for the words said: none, or a mark before them.
      {"an empty native transcript", [](TrainingDataScript& t) { t.KeptTranscript(""); }, false,
       "/cathy/data/arctic_b0001_500.txt: the transcript is empty"},
      {"a blank native transcript", [](TrainingDataScript& t) { t.KeptTranscript("  \n"); }, false,
       "/cathy/data/arctic_b0001_500.txt: the transcript is blank"},
      {"a byte-order mark before a native transcript",
       [](TrainingDataScript& t) { t.KeptTranscript("\xEF\xBB\xBFWill we never forget it.\n"); }, false,
       "/cathy/data/arctic_b0001_500.txt: the transcript begins with a UTF-8 byte-order mark"},
      {"a byte-order mark before the prompt list",
       [](TrainingDataScript& t) {
         WriteBelow(t.dir, "cathy/cmuarctic.data", "\xEF\xBB\xBF" + TempDir::Read(t.kathleen() + "/cmuarctic.data"));
       },
       false, "/cathy/cmuarctic.data: the prompt list begins with a UTF-8 byte-order mark"},
      // Before a later line too (a list joined to another after its mark):
      // the line would be read as no prompt line at all.
      {"a byte-order mark before a later line of the prompt list",
       [](TrainingDataScript& t) {
         std::string list = TempDir::Read(t.kathleen() + "/cmuarctic.data");
         list.insert(list.find("( arctic_a0002"), "\xEF\xBB\xBF");
         WriteBelow(t.dir, "cathy/cmuarctic.data", list);
       },
       false, "/cathy/cmuarctic.data:2: the line begins with a UTF-8 byte-order mark", true},
      // In a table, the line's key would match none: here the lexicon's
      // first word would be left out of the folder's.
      {"a byte-order mark before the lexicon",
       [](TrainingDataScript& t) {
         WriteBelow(t.dir, "so762/resource/lexicon.txt",
                    "\xEF\xBB\xBF" + TempDir::Read(t.so762() + "/resource/lexicon.txt"));
       },
       false, "/so762/resource/lexicon.txt: the file begins with a UTF-8 byte-order mark", true},
      // Ids are matched in their letter case, the prompts' as the takes'.
      {"a prompt id in upper case",
       [](TrainingDataScript& t) {
         std::string list = TempDir::Read(t.kathleen() + "/cmuarctic.data");
         list.replace(list.find("arctic_a0002"), 12, "ARCTIC_A0002");
         WriteBelow(t.dir, "cathy/cmuarctic.data", list);
       },
       false,
       "/cathy/cmuarctic.data:2: the prompt id ARCTIC_A0002 is named in other letter case (the prompts are "
       "arctic_XNNNN, in lower case, as their takes are)",
       true},
      // Prompts with no take: the folder would lack them without a word.
      {"prompts with no take",
       [](TrainingDataScript& t) {
         for (const char* take : {"arctic_a0001_900", "arctic_a0001_1000"})
           for (const char* file : {".wav", ".txt"}) fs::remove(t.kathleen() + "/data/" + take + file);
         WriteBelow(t.dir, "cathy/cmuarctic.data",
                    TempDir::Read(t.kathleen() + "/cmuarctic.data") + "( arctic_b0002 \"Forgot it.\" )\n");
       },
       false, "/cathy/cmuarctic.data (arctic_a0001_<time>.wav with its .txt), nor of 1 more of its prompts"},
      {"a prompt whose one take is named in upper case",
       [](TrainingDataScript& t) {
         for (const char* file : {".wav", ".txt"}) fs::remove(t.kathleen() + "/data/arctic_a0001_1000" + file);
         for (const char* file : {".wav", ".txt"})
           fs::rename(t.kathleen() + "/data/arctic_a0001_900" + file,
                      t.kathleen() + "/data/arctic_a0001_900" + toUpperCopy(file));
       },
       false,
       " (arctic_a0001_<time>.wav with its .txt): the files there are arctic_a0001_900.TXT and arctic_a0001_900.WAV, "
       "named in other letter case"},
      {"a take of a prompt the prompt list lacks",
       [](TrainingDataScript& t) {
         WriteBelow(t.dir, "cathy/data/arctic_a0003_100.wav", ToneWav(48000, 2, 4800));
         WriteBelow(t.dir, "cathy/data/arctic_a0003_100.txt", "For the twentieth time that evening.\n");
       },
       false, "/cathy/cmuarctic.data has no prompt line for arctic_a0003, the prompt of "},
      {"a take's recording named in upper case",
       [](TrainingDataScript& t) {
         fs::rename(t.kathleen() + "/data/arctic_a0002_200.wav", t.kathleen() + "/data/arctic_a0002_200.WAV");
       },
       false, "/arctic_a0002_200.txt): the file there is arctic_a0002_200.WAV, named in other letter case", true},
      {"a tab in a prompt",
       [](TrainingDataScript& t) {
         WriteBelow(t.dir, "cathy/cmuarctic.data", "( arctic_a0001 \"Author of the\tdanger trail.\" )\n");
       },
       false, "/cathy/cmuarctic.data:1: the prompt of arctic_a0001 holds a line end, a tab or another control character"},
      // A path out of the checkout is refused for what it is, though a file
      // is there.
      {"an absolute path in wav.scp",
       [](TrainingDataScript& t) {
         const std::string wav = "WAVE/SPEAKER0007/000070002.WAV";
         std::string scp = TempDir::Read(t.so762() + "/train/wav.scp");
         scp.replace(scp.find(wav), wav.size(), t.so762() + "/" + wav);
         WriteBelow(t.dir, "so762/train/wav.scp", scp);
       },
       false, "/so762/train/wav.scp:4: utterance 000070002's recording \"/", true},
      {"a FIFO as a transcript",
       [](TrainingDataScript& t) { t.Plant(t.kathleen() + "/data/arctic_a0002_300.txt", ""); }, false,
       "/cathy/data/arctic_a0002_300.txt is not a regular file"},
      {"a FIFO as wav.scp", [](TrainingDataScript& t) { t.Plant(t.so762() + "/train/wav.scp", ""); }, false,
       "/so762/train/wav.scp is not a regular file"},
      {"a transcript linked to /dev/zero",
       [](TrainingDataScript& t) { t.Plant(t.kathleen() + "/data/arctic_a0002_300.txt", "/dev/zero"); }, false,
       "/cathy/data/arctic_a0002_300.txt is not a regular file"},
      {"a transcript linked out of the checkout",
       [](TrainingDataScript& t) {
         WriteBelow(t.dir, "elsewhere.txt", "Not at this particular case.\n");
         t.Plant(t.kathleen() + "/data/arctic_a0002_300.txt", t.dir.File("elsewhere.txt"));
       },
       false, "/cathy/data/arctic_a0002_300.txt leads out of the checkout"},
      {"the licence linked out of the checkout",
       [](TrainingDataScript& t) {
         WriteBelow(t.dir, "elsewhere.txt", "not the source's\n");
         t.Plant(t.kathleen() + "/LICENSE", t.dir.File("elsewhere.txt"));
       },
       false, "/cathy/LICENSE leads out of the checkout"},
      {"an age out of range",
       [](TrainingDataScript& t) { WriteBelow(t.dir, "so762/train/spk2age", "0001 6\n0005 8\n0007 99999999999\n"); },
       false,
       "/so762/train/spk2age:3: speaker 0007's age \"99999999999\" is not a whole number of years from 0 to 150"},
      {"a checkout without its large files",
       [](TrainingDataScript& t) { fs::remove(t.so762() + "/resource/scores.json"); }, false,
       "/so762/resource/scores.json is missing, though"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(kathleen());
    fs::remove_all(so762());
    WriteSources();
    c.breakIt(*this);
    const std::string data = dir.File(std::string("broken-") + c.what);
    const ScriptRun run = c.swapped ? MakeData(so762(), kathleen(), data) : MakeData(kathleen(), so762(), data);
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("converting"), std::string::npos) << run.out;
    EXPECT_FALSE(fs::exists(data)) << c.what;
    if (c.trainerToo) {
      const ScriptRun alone = RunProgram({SUNFALL_TRAINER_PROGRAM, "data-tables", kathleen(), so762(), kLeftOut, data},
                                         dir.File("trainer-alone"));
      EXPECT_EQ(alone.code, 1);
      EXPECT_NE(alone.err.find(c.says), std::string::npos) << alone.err;
      EXPECT_FALSE(fs::exists(data));
    }
  }
}

// A stop ends the run while it converts: a TERM sent to the script alone
// (a plain kill), or an interrupt sent to it and all it runs (Ctrl-C). It
// leaves the data folder as it found it: no recording, no part of one, no
// tables, and every file it did not make. Here sox takes its time, and,
// asked to end, ends with success and its recording cut short, as sox does.
// A KILL, which the script cannot see, ends what it runs all the same. A
// stop as the run waits for its data folder, which another process holds,
// ends it at once and quietly with the stop's status too (the wait's flock,
// ended by a stop sent to the group, was taken for a failure: status 1; a
// plain kill waited the 10 s out, then status 1). So does one sent to the
// group as mkdir makes a recordings' folder, which the stop ends once it
// has made it (the folder was taken for another run's, and left).
TEST_F(TrainingDataScript, AStopEndsTheRunAtOnceAndLeavesWhatItFound) {
  WriteSources();
  const std::string bin = dir.File("bin"), started = dir.File("started");
  // A conversion only (sox writing a FLAC, its part); sox counting what a
  // recording holds is the real one, after this one on the PATH.
  WriteBelow(dir, "bin/sox",
             "#!/bin/sh\n"
             "case \" $* \" in *\" -C \"*) ;; *) PATH=${PATH#*:} exec sox \"$@\" ;; esac\n"
             "for word; do case $word in *.part.flac) out=$word ;; esac; done\n"
             "echo cut short >\"$out\"\n"
             "trap 'exit 0' INT TERM\n"
             "echo $$ >>'" + started + "'\n"
             "sleep 60 & wait\n"
             "echo whole >\"$out\"\n");
  fs::permissions(bin + "/sox", fs::perms::owner_all);
  const struct {
    const char* what;
    int signal;
    bool group;  // sent to the script and all it runs, as the terminal does
    int code;    // the script's exit status; for a KILL, none
    // Sent this many ms after the run says it is converting, as the step
    // starts; else once both conversions have begun.
    int startMs = -1;
    bool locked = false;  // sent as it waits for its data folder instead
    bool atAFolder = false;  // sent by mkdir, to the group, as it makes so762-train/0001
  } cases[] = {{"TERM to the script", SIGTERM, false, 143},
               {"an interrupt", SIGINT, true, 130},
               {"KILL to the script", SIGKILL, false, 0},
               // as a time limit or a supervisor ends it: its watcher is
               // not of its group
               {"KILL to the script's group", SIGKILL, true, 0},
               {"TERM as the conversions start", SIGTERM, false, 143, 0},
               {"an interrupt 1 ms after", SIGINT, true, 130, 1},
               {"HUP 4 ms after", SIGHUP, false, 129, 4},
               {"TERM to the script's group as it waits for a lock", SIGTERM, true, 143, -1, true},
               {"TERM to the script as it waits for a lock", SIGTERM, false, 143, -1, true},
               {"an interrupt as it waits for a lock", SIGINT, true, 130, -1, true},
               {"TERM to the script's group as mkdir makes a folder", SIGTERM, true, 143, -1, false, true}};
  WriteBelow(dir, "bin-mkdir/mkdir",
             "#!/bin/sh\n"
             "PATH=${PATH#*:} mkdir \"$@\" || exit\n"
             "case $* in */so762-train/0001) kill -TERM 0 ;; esac\n");
  fs::permissions(dir.File("bin-mkdir/mkdir"), fs::perms::owner_all);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string data = dir.File(std::string("stopped-") + c.what);
    SeedOthersFiles(data);
    fs::remove(started);
    const std::string log = dir.File("stopped.log");
    fs::remove(log);
    // Held as a run that ends holds it as it removes what it made.
    const int holder = c.locked ? open(data.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    if (c.locked) {
      ASSERT_EQ(flock(holder, LOCK_EX), 0);
    }
    const pid_t pid = StartScript(data, log, c.atAFolder ? dir.File("bin-mkdir") : bin);
    ASSERT_GT(pid, 0);
    // Stopped once both conversions have begun, or as they begin, or as it
    // waits for the lock, or by mkdir; it should end at once.
    bool begun = c.atAFolder;
    if (c.atAFolder) {
      // mkdir sends the stop itself.
    } else if (c.locked) {
      begun = WaitFor([&] { return WaitsForALock(pid); });
    } else if (c.startMs < 0) {
      begun = WaitFor([&] { return splitWhitespace(TempDir::Read(started)).size() >= 2; });
    } else {
      for (int i = 0; i < 30000 && !begun; ++i, std::this_thread::sleep_for(std::chrono::milliseconds(1)))
        begun = TempDir::Read(log).find(" converting ") != std::string::npos;
      std::this_thread::sleep_for(std::chrono::milliseconds(c.startMs));
    }
    if (!c.atAFolder) kill(c.group ? -pid : pid, c.signal);
    const std::optional<int> status = Ended(pid);
    if (c.locked) close(holder);
    EXPECT_TRUE(begun) << TempDir::Read(log);
    ASSERT_TRUE(status) << "still converting after the stop";
    if (c.signal == SIGKILL)
      EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL) << *status;
    else
      EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == c.code) << *status << "\n" << TempDir::Read(log);
    if (c.locked) {
      EXPECT_EQ(TempDir::Read(log + ".err"), "");
    }
    // No conversion runs on, and nothing of the run's is left (after a
    // KILL, once its watcher has cleaned).
    const auto left = [&] {
      try {
        return FilesBelow(data);
      } catch (const fs::filesystem_error&) {
        return std::set<std::string>{"(changing)"};
      }
    };
    const auto converting = [&] {
      for (const std::string& sox : splitWhitespace(TempDir::Read(started)))
        if (Running(std::stoi(sox))) return true;
      return false;
    };
    EXPECT_TRUE(WaitFor([&] { return !converting() && left() == kOthersFiles; }))
        << (converting() ? "a conversion runs on\n" : "") << ::testing::PrintToString(left()) << "\n"
        << TempDir::Read(log) << TempDir::Read(log + ".err");
  }
}

// Settings that will not do are refused before anything runs (no trainer
// built or run, no data folder made).
TEST_F(TrainingDataScript, RefusesASettingBeforeAnythingRuns) {
  WriteSources();
  const std::string script = std::string(SUNFALL_SOURCE_DIR) + "/scripts/make-training-data";
  const struct {
    const char* setting;
    const char* says;  // none: the run makes the folder
  } cases[] = {
      {"JOBS=0", "make-training-data: JOBS is \"0\": it is how many conversions run at once, a whole number from 1 to 999\n"},
      {"JOBS=-1", "make-training-data: JOBS is \"-1\": it is how many conversions run at once"},
      {"JOBS=abc", "make-training-data: JOBS is \"abc\": it is how many conversions run at once"},
      {"SUNFALL_TRAINER=/no/such/trainer",
       "make-training-data: SUNFALL_TRAINER is \"/no/such/trainer\", which is not a program this user can run"},
      {"JOBS=12", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    const std::string data = dir.File(std::string("set-") + c.setting);
    const ScriptRun run = RunProgram({"env", c.setting, script, kathleen(), so762(), data}, dir.File("set"));
    if (!c.says) {
      EXPECT_EQ(run.code, 0) << run.err;
      EXPECT_EQ(FilesBelow(data), kFolder);
      continue;
    }
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.err.find(c.says), 0u) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(fs::exists(data));
  }
}

// A program setting is checked as it is run: a value with a "/" is a path,
// one without is looked for on PATH, as bash runs it. A name of the
// working folder's file alone was taken, then "command not found" once the
// run had worked for a while (install-models: after replacing the bundled
// models); a name on PATH was refused. So was a name whose file on PATH
// this user cannot execute: bash runs a later one of the name that it can,
// and where there is none, fails on the first ("Permission denied", once
// the sources were read or the bundled models replaced).
TEST_F(TrainingDataScript, AProgramSettingIsCheckedAsItIsRun) {
  WriteSources();
  const std::string data = dir.File("data");
  ASSERT_EQ(MakeData(kathleen(), so762(), data).code, 0);
  const std::string bin = dir.File("bin"), here = dir.File("here"), checkout = Checkout("checkout");
  const std::string scorer = StandIns("bin");
  fs::create_directories(here);
  fs::copy_file(SUNFALL_TRAINER_PROGRAM, here + "/trainerx");
  fs::copy_file(scorer, here + "/scorertrainx");
  // Of the same names: in nx/, files no one may execute; in ok/, the
  // trainer.
  const std::string nx = dir.File("nx"), ok = dir.File("ok");
  for (const char* name : {"nx/trainer-nx", "nx/scorertrain-nx"})
    fs::permissions(WriteBelow(dir, name, "#!/bin/sh\nexit 0\n"),
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  fs::permissions(WriteBelow(dir, "ok/trainer-nx", "#!/bin/sh\nexec '" + std::string(SUNFALL_TRAINER_PROGRAM) + "' \"$@\"\n"),
                  fs::perms::owner_all);
  // The stand-ins last: the voices are the real ones.
  const std::string path = fs::path(SUNFALL_TRAINER_PROGRAM).parent_path().string() + ":" + getenv("PATH") + ":" + bin;
  const std::string onPath = "PATH=" + path;
  const std::string script = std::string(SUNFALL_SOURCE_DIR) + "/scripts/";
  const std::string inHere = "; the file of that name in the working folder is ./";
  const auto cannotRun = [&](const std::string& setting, const std::string& name) {
    return setting + " is \"" + name + "\", a name without a \"/\", which is looked for on PATH, and the file of that "
           "name there, " + nx + "/" + name + ", is not a program this user can run: this user may not execute it (";
  };
  const struct {
    const char* what;
    std::vector<std::string> words;  // after the settings
    std::string setting;
    std::string says;  // the start of the error; empty: the run does its work
    bool needsTraining = false;  // the dictionary, and espeak-ng for install-models' sample
  } cases[] = {
      {"make-training-data, a name on PATH", {script + "make-training-data", kathleen(), so762(), "made"},
       "SUNFALL_TRAINER=sunfall-trainer", ""},
      {"make-training-data, a name of the working folder's file alone",
       {script + "make-training-data", kathleen(), so762(), "made"}, "SUNFALL_TRAINER=trainerx",
       "make-training-data: SUNFALL_TRAINER is \"trainerx\", a name without a \"/\", which is looked for on PATH, and "
       "no program this user can run has that name there" + inHere + "trainerx (the trainer binary, "},
      {"make-training-data, that file by its path", {script + "make-training-data", kathleen(), so762(), "made"},
       "SUNFALL_TRAINER=./trainerx", ""},
      {"make-training-data, a name nowhere", {script + "make-training-data", kathleen(), so762(), "made"},
       "SUNFALL_TRAINER=no-such-trainer", "make-training-data: SUNFALL_TRAINER is \"no-such-trainer\", "},
      {"train-scorer, a name on PATH", {"HELDOUT=none", script + "train-scorer", dir.File("model"), data, "work"},
       "SUNFALL_SCORERTRAIN=scorertrain", ""},
      {"train-scorer, a name of the working folder's file alone",
       {"HELDOUT=none", script + "train-scorer", dir.File("model"), data, "work"}, "SUNFALL_SCORERTRAIN=scorertrainx",
       "train-scorer: SUNFALL_SCORERTRAIN is \"scorertrainx\", a name without a \"/\", which is looked for on PATH, "
       "and no program this user can run has that name there" + inHere + "scorertrainx (the scorer trainer binary, "},
      {"train-models, a name of the working folder's file alone", {script + "train-models", data, "models"},
       "SUNFALL_TRAINER=trainerx", "train-models: SUNFALL_TRAINER is \"trainerx\", a name without a \"/\"", true},
      {"install-models, a name on PATH",
       {checkout + "/scripts/install-models", std::string(SUNFALL_SOURCE_DIR) + "/resources/data"},
       "SUNFALL_TRAINER=sunfall-trainer", "", true},
      {"install-models, a name of the working folder's file alone",
       {checkout + "/scripts/install-models", std::string(SUNFALL_SOURCE_DIR) + "/resources/data"},
       "SUNFALL_TRAINER=trainerx", "install-models: SUNFALL_TRAINER is \"trainerx\", a name without a \"/\""},
      {"make-training-data, a name on PATH this user cannot execute",
       {"PATH=" + nx + ":" + path, script + "make-training-data", kathleen(), so762(), "made"},
       "SUNFALL_TRAINER=trainer-nx", "make-training-data: " + cannotRun("SUNFALL_TRAINER", "trainer-nx")},
      {"make-training-data, that name executable later on PATH",
       {"PATH=" + nx + ":" + ok + ":" + path, script + "make-training-data", kathleen(), so762(), "made"},
       "SUNFALL_TRAINER=trainer-nx", ""},
      {"install-models, a name on PATH this user cannot execute",
       {"PATH=" + nx + ":" + path, checkout + "/scripts/install-models",
        std::string(SUNFALL_SOURCE_DIR) + "/resources/data"},
       "SUNFALL_TRAINER=trainer-nx", "install-models: " + cannotRun("SUNFALL_TRAINER", "trainer-nx")},
      // Its scorer stage's program, which it runs last; the voices stood
      // in for, so that a run that is not refused ends soon.
      {"train-models, the scorer stage's, a name on PATH this user cannot execute",
       {"PATH=" + nx + ":" + bin + ":" + path, script + "train-models", data, "models"},
       "SUNFALL_SCORERTRAIN=scorertrain-nx", "train-models: " + cannotRun("SUNFALL_SCORERTRAIN", "scorertrain-nx"),
       true},
  };
  for (const char* file : {"config", "hmmdefs", "hmmlist", "beep"}) WriteBelow(dir, std::string("model/hmmconf/") + file, "");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needsTraining && !(TrainingDictionary() && RunProgram({"espeak-ng", "--version"}, dir.File("probe")).code == 0)) {
      std::cout << "no training packages here (scripts/setup --training): \"" << c.what << "\" not tried\n";
      continue;
    }
    for (const char* made : {"made", "work", "models", "models.work"}) fs::remove_all(here + "/" + made);
    fs::remove_all(checkout + "/resources/data");
    fs::create_directories(checkout + "/resources/data");
    std::vector<std::string> words = {"env", "-C", here, onPath, c.setting};
    words.insert(words.end(), c.words.begin(), c.words.end());
    const ScriptRun run = Run(words);
    if (c.says.empty()) {
      EXPECT_EQ(run.code, 0) << run.out << run.err;
      continue;
    }
    EXPECT_EQ(run.code, 1) << run.out;
    EXPECT_EQ(run.err.find(c.says), 0u) << run.err;
    // Refused before any work.
    EXPECT_EQ(run.out, "");
    for (const char* made : {"made", "work", "models.work"}) EXPECT_FALSE(fs::exists(here + "/" + made)) << made;
    EXPECT_TRUE(fs::is_empty(checkout + "/resources/data"));
  }
}

// With `stty tostop` a process of a background group is stopped as it
// writes to the terminal: the steps, each in a group of its own, write
// there all the same, and the run ends. Here on a terminal of its own.
TEST_F(TrainingDataScript, RunsOnATerminalThatStopsBackgroundWriters) {
  WriteSources();
  if (RunProgram({"script", "-qec", "true", "/dev/null"}, dir.File("probe")).code != 0)
    GTEST_SKIP() << "no terminal can be made here";
  const std::string data = dir.File("data");
  const auto quoted = [](const std::string& word) { return "'" + word + "'"; };
  const ScriptRun run =
      RunProgram({"timeout", "-s", "KILL", "60", "script", "-qec",
                  "stty tostop && exec " + quoted(std::string(SUNFALL_SOURCE_DIR) + "/scripts/make-training-data") + " " +
                      quoted(kathleen()) + " " + quoted(so762()) + " " + quoted(data),
                  "/dev/null"},
                 dir.File("terminal"));
  EXPECT_EQ(run.code, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("so762-train: 2 speakers, 3 utterances"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("] done: "), std::string::npos) << run.out;
  EXPECT_EQ(FilesBelow(data), kFolder);
}

// A KILL of the script's group as the tables are put in place (a time
// limit, a supervisor), where no watcher runs: every table is placed all
// the same, never some of them. Its tables' folder stays, and a run again
// removes it, as it removes any a killed run left with parts of recordings
// of its tag, but not one a live run holds or one that is not a run's.
TEST_F(TrainingDataScript, AKillAsTheTablesArePlacedLeavesThemWholeAndARunAgainCleans) {
  WriteSources();
  // mv putting tables in place (-f) takes its time, and says it has begun.
  const std::string bin = dir.File("bin"), placing = dir.File("placing");
  WriteBelow(dir, "bin/mv",
             "#!/bin/sh\n"
             "if [ \"$1\" = -f ]; then echo >>'" + placing + "'; sleep 0.4; fi\n"
             "PATH=${PATH#*:} exec mv \"$@\"\n");
  fs::permissions(bin + "/mv", fs::perms::owner_all);
  const std::string data = dir.File("data");
  const pid_t pid = StartScript(data, dir.File("placed.log"), bin);
  ASSERT_GT(pid, 0);
  const bool begun = WaitFor([&] { return fs::exists(placing); });
  kill(-pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(begun) << TempDir::Read(dir.File("placed.log")) << TempDir::Read(dir.File("placed.log.err"));
  const std::set<std::string> tables = {"kathleen/LICENSE", "kathleen/prompts.tsv", "kathleen/takes.tsv",
                                        "so762-train/text.tsv", "so762-train/scores.jsonl", "so762-train/NOTICE",
                                        "so762-train/LICENSE"};
  EXPECT_TRUE(WaitFor([&] {
    return std::all_of(tables.begin(), tables.end(), [&](const std::string& t) { return fs::exists(data + "/" + t); });
  })) << ::testing::PrintToString(FilesBelow(data));

  // Beside the tables' folder the KILL left: another run killed with a
  // part of a recording of its tag; a live run's, held; one not a run's.
  const auto stage = [&](const std::string& name, bool marked) {
    fs::create_directories(data + "/" + name + "/kathleen");
    std::ofstream(data + "/" + name + "/kathleen/prompts.tsv") << "not placed\n";
    if (marked) std::ofstream(data + "/" + name + "/.made-by-make-training-data");
  };
  stage(".tables.Gone01", true);
  std::ofstream(data + "/kathleen/arctic_a0001.flac.Gone01.part.flac") << "cut short\n";
  stage(".tables.Held01", true);
  stage(".tables.NotOur", false);
  const int held = open((data + "/.tables.Held01").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  const ScriptRun again = MakeData(kathleen(), so762(), data);
  close(held);
  EXPECT_EQ(again.code, 0) << again.err;
  std::set<std::string> files = kFolder;
  for (const char* kept : {".tables.Held01", ".tables.NotOur"})
    for (const char* file : {"/", "/kathleen/", "/kathleen/prompts.tsv"}) files.insert(kept + std::string(file));
  files.insert(".tables.Held01/.made-by-make-training-data");
  EXPECT_EQ(FilesBelow(data), files);
}

// Another run's look for the tables' folders of killed runs locks each
// one it finds for a moment, a new one too, which its run has made and is
// about to lock: that run waits for it, where it stopped at once ("cannot
// lock ... (flock, of util-linux, is needed)"). One held past the wait
// stops the run saying so. Here mktemp stands in for that moment: it makes
// the folder and has it held (HOLD seconds) before it hands it over.
TEST_F(TrainingDataScript, ANewTablesFolderHeldByAnotherRunIsWaitedFor) {
  WriteSources();
  const std::string bin = dir.File("bin"), holder = dir.File("holder");
  WriteBelow(dir, "bin/mktemp",
             "#!/bin/sh\n"
             "made=$(PATH=${PATH#*:} mktemp \"$@\") || exit\n"
             "case $made in */.tables.*)\n"
             "  flock \"$made\" sh -c 'echo $$ >\"$0\"; exec sleep \"$1\"' '" + holder + "' \"$HOLD\" >/dev/null 2>&1 &\n"
             "  until [ -s '" + holder + "' ]; do sleep 0.01; done ;;\n"
             "esac\n"
             "echo \"$made\"\n");
  fs::permissions(bin + "/mktemp", fs::perms::owner_all);
  const std::string path = "PATH=" + bin + ":" + getenv("PATH");
  const struct {
    const char* what;
    const char* hold;  // seconds
    bool refused;      // else the folder made
  } cases[] = {{"held a moment", "1", false}, {"held past the wait", "15", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(holder);
    const std::string data = dir.File(std::string("held-") + c.hold);
    const ScriptRun run = Run({"env", path, std::string("HOLD=") + c.hold,
                               std::string(SUNFALL_SOURCE_DIR) + "/scripts/make-training-data", kathleen(), so762(), data});
    // The holder past the wait holds on after the run.
    const std::string sleeping = TempDir::Read(holder);
    if (c.refused && !sleeping.empty() && Running(std::stoi(sleeping))) kill(std::stoi(sleeping), SIGKILL);
    if (!c.refused) {
      EXPECT_EQ(run.code, 0) << run.err;
      EXPECT_EQ(FilesMade(data), kFolder);
      continue;
    }
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.err.find("make-training-data: cannot lock " + fs::canonical(dir.path()).string() + "/held-" + c.hold +
                           "/.tables."),
              0u)
        << run.err;
    EXPECT_NE(run.err.find(", the folder this run made for its tables: another process has held it for 10 s (a run of "
                           "this script looking for the folders of runs that were killed holds it for a moment only)\n"),
              std::string::npos)
        << run.err;
    EXPECT_FALSE(fs::exists(data));
  }
}

// Two runs on one data folder. Each makes a folder as the other may have
// made it a moment before (mkdir said "File exists" and the run stopped);
// one that ends, stopped, while the other runs leaves the folders it made
// for the other to fill (it removed them, empty, and the other's sox could
// not write its recording: "can't open output file"); and the size a run
// ends with is that of the recordings and tables, not of another run's
// folder or parts, read as they vanish ("du: cannot access").
TEST_F(TrainingDataScript, TwoRunsOnOneDataFolderLeaveEachOtherWhatTheyUse) {
  WriteSources();
  {
    SCOPED_TRACE("a folder made by another run a moment before");
    // A plain mkdir (not -p) finds its folder made.
    WriteBelow(dir, "bin-made/mkdir",
               "#!/bin/sh\n"
               "for last; do :; done\n"
               "case \" $* \" in *\" -p \"*) ;; *) PATH=${PATH#*:} mkdir -p -- \"$last\" ;; esac\n"
               "PATH=${PATH#*:} exec mkdir \"$@\"\n");
    fs::permissions(dir.File("bin-made/mkdir"), fs::perms::owner_all);
    const std::string data = dir.File("made");
    const ScriptRun run = Run({"env", "PATH=" + dir.File("bin-made") + ":" + getenv("PATH"),
                               std::string(SUNFALL_SOURCE_DIR) + "/scripts/make-training-data", kathleen(), so762(), data});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(FilesMade(data), kFolder);
  }
  {
    SCOPED_TRACE("one run stopped while another converts");
    // Each run's conversions wait for their word: the first's then fail,
    // the second's are sox's own. The data folder is not yet made.
    for (const char* run : {"a", "b"}) {
      WriteBelow(dir, std::string("bin-") + run + "/sox",
                 "#!/bin/sh\n"
                 "case \" $* \" in *\" -C \"*) ;; *) PATH=${PATH#*:} exec sox \"$@\" ;; esac\n"
                 "echo $$ >>'" + dir.File(std::string("started-") + run) + "'\n"
                 "until [ -e '" + dir.File(std::string("go-") + run) + "' ]; do sleep 0.05; done\n" +
                     (run == std::string("a") ? "echo 'sox FAIL stood in' >&2; exit 1\n"
                                              : "PATH=${PATH#*:} exec sox \"$@\"\n"));
      fs::permissions(dir.File(std::string("bin-") + run + "/sox"), fs::perms::owner_all);
    }
    const auto begun = [&](const char* run) {
      return WaitFor([&] { return splitWhitespace(TempDir::Read(dir.File(std::string("started-") + run))).size() >= 2; });
    };
    const std::string data = dir.File("shared");
    const pid_t first = StartScript(data, dir.File("first.log"), dir.File("bin-a"));
    ASSERT_TRUE(begun("a")) << TempDir::Read(dir.File("first.log.err"));
    const pid_t second = StartScript(data, dir.File("second.log"), dir.File("bin-b"));
    ASSERT_TRUE(begun("b")) << TempDir::Read(dir.File("second.log.err"));
    std::ofstream(dir.File("go-a")).flush();
    const std::optional<int> stopped = Ended(first);
    std::ofstream(dir.File("go-b")).flush();
    const std::optional<int> done = Ended(second);
    ASSERT_TRUE(stopped && done);
    EXPECT_TRUE(WIFEXITED(*stopped) && WEXITSTATUS(*stopped) == 1) << TempDir::Read(dir.File("first.log.err"));
    EXPECT_NE(TempDir::Read(dir.File("first.log.err")).find(": sox FAIL stood in"), std::string::npos);
    EXPECT_TRUE(WIFEXITED(*done) && WEXITSTATUS(*done) == 0) << TempDir::Read(dir.File("second.log.err"));
    EXPECT_EQ(TempDir::Read(dir.File("second.log.err")), "");
    EXPECT_EQ(FilesMade(data), kFolder);
  }
  {
    SCOPED_TRACE("a run that ends removes the data folder it made as another starts");
    // The run that ends holds the folder alone as it removes it: the one
    // that starts waits for it to end (a flock of its waits), then makes
    // the folder again.
    const std::string data = dir.File("again");
    fs::create_directory(data);
    const int ending = open(data.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_EQ(flock(ending, LOCK_EX), 0);
    const pid_t starting = StartScript(data, dir.File("starting.log"));
    const bool waits = WaitFor([&] { return WaitsForALock(starting); });
    std::error_code gone;
    fs::remove(data, gone);
    close(ending);
    const std::optional<int> status = Ended(starting);
    EXPECT_TRUE(waits);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << TempDir::Read(dir.File("starting.log.err"));
    EXPECT_EQ(FilesMade(data), kFolder);
  }
  {
    SCOPED_TRACE("the size a run ends with");
    // Another run's: its tables' folder, held, and a part of a recording,
    // 3 MiB each.
    const std::string data = dir.File("measured");
    fs::create_directories(data + "/.tables.Other1");
    fs::create_directories(data + "/kathleen");
    std::ofstream(data + "/.tables.Other1/.made-by-make-training-data").flush();
    for (const std::string& file : {data + "/.tables.Other1/conversions", data + "/kathleen/arctic_a0001.flac.Other1.part.flac"})
      std::ofstream(file) << std::string(3 << 20, 'x');
    const int held = open((data + "/.tables.Other1").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    const ScriptRun run = MakeData(kathleen(), so762(), data);
    close(held);
    ASSERT_EQ(run.code, 0) << run.err;
    const size_t at = run.out.find("] done: ");
    ASSERT_NE(at, std::string::npos) << run.out;
    const std::string size = run.out.substr(at + 8, run.out.find(' ', at + 8) - at - 8);
    EXPECT_TRUE(size.ends_with("K")) << size << " counts another run's files";
    std::set<std::string> files = kFolder;
    files.insert({".tables.Other1/", ".tables.Other1/.made-by-make-training-data", ".tables.Other1/conversions",
                  "kathleen/arctic_a0001.flac.Other1.part.flac"});
    EXPECT_EQ(FilesBelow(data), files);
  }
}

// A conversion stopped by a signal to its sox alone (a kill of its pid, a
// system stopping processes): sox ends at once with success and its
// recording cut short. That recording is not put in place, and the run ends
// naming it, however many signals come, with its own words only.
TEST_F(TrainingDataScript, AConversionStoppedAloneStopsTheRunNamingIt) {
  WriteSources();
  // A long take quick to make: twenty minutes at 1 kHz, which sox takes a
  // while to bring to 16 kHz.
  const std::string take = kathleen() + "/data/arctic_b0001_500.wav";
  ASSERT_EQ(RunProgram({"sox", "-r", "1000", "-n", "-b", "16", "-c", "1", take, "synth", "1200", "sine", "300"},
                       dir.File("long"))
                .code,
            0);
  const std::string source = fs::canonical(take).string();
  // Its recording, FLAC, takes about 0.6 bytes a sample: a TERM leaves
  // room on a disk of 24 MiB for what it lacks, not for two bytes a sample.
  const struct {
    const char* what;
    int signal, times;
    const char* says = nullptr;  // in the error
    const char* disk = nullptr;  // a tmpfs of this size holds the data folder
  } cases[] = {{"interrupts", SIGINT, 5},
               {"a TERM", SIGTERM, 1},
               {"a KILL", SIGKILL, 1, ": sox was ended by SIGKILL\n"},
               {"a SIGXFSZ sent by hand", SIGXFSZ, 1, ": sox was ended by SIGXFSZ\n"},
               {"a TERM on a disk with room", SIGTERM, 1,
                " sox saying nothing of why: it was stopped before its end (sox, sent an interrupt or a TERM, ends at "
                "once with success)\n",
                "24m"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string data = dir.File(std::string("cut-") + c.what), log = dir.File("cut.log");
    std::vector<std::string> before;
    if (c.disk) {
      fs::create_directories(data);
      before = InMountNamespace("mount -t tmpfs -o size=" + std::string(c.disk) + " none '" + data + "'");
      if (before.empty()) {
        std::cout << "no mount namespace here (not root): \"" << c.what << "\" not tried\n";
        continue;
      }
    }
    const pid_t pid = StartScript(data, log, {}, before);
    ASSERT_GT(pid, 0);
    // The sox writing the long take's recording, once it has written some
    // of it (so it is converting, its signal handlers set); its part as it
    // sees it, whatever is mounted where it runs.
    const std::string real = fs::weakly_canonical(data).string();
    pid_t sox = 0;
    WaitFor([&] {
      std::error_code ec, sized;
      for (fs::directory_iterator p("/proc", ec), end; !ec && p != end; p.increment(ec)) {
        const std::vector<std::string> words = splitByChar(ReadProc(p->path().string() + "/cmdline"), '\0');
        if (words.empty() || words[0] != "sox") continue;
        for (const std::string& part : words)
          if (part.starts_with(real + "/kathleen/arctic_b0001.flac.") && part.ends_with(".part.flac") &&
              fs::file_size(p->path().string() + "/root" + part, sized) >= 16384 && !sized)
            sox = std::atoi(p->path().filename().c_str());
      }
      return sox > 0;
    });
    ASSERT_GT(sox, 0) << TempDir::Read(log) << TempDir::Read(log + ".err");
    for (int i = 0; i < c.times; ++i) kill(sox, c.signal);
    const std::optional<int> status = Ended(pid);
    ASSERT_TRUE(status);
    const std::string err = TempDir::Read(log + ".err");
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << *status << "\n" << TempDir::Read(log) << err;
    EXPECT_NE(err.find(source), std::string::npos) << err;
    for (const std::string& line : splitByChar(err, '\n'))
      EXPECT_TRUE(line.starts_with("make-training-data: ")) << line;
    EXPECT_NE(err.find("make-training-data: converting stopped"), std::string::npos) << err;
    if (c.signal == SIGTERM) {
      EXPECT_NE(err.find("the conversion of " + source + " ended with "), std::string::npos) << err;
    }
    // Killed, sox says nothing: the signal is named, with a reason only
    // where it holds (no file size limit was reached).
    if (c.says) {
      EXPECT_NE(err.find(c.says), std::string::npos) << err;
    }
    // The recordings converted whole are kept for a run again; nothing else.
    EXPECT_FALSE(fs::exists(data + "/kathleen/arctic_b0001.flac"));
    for (const std::string& file : FilesBelow(data))
      EXPECT_TRUE(file.ends_with("/") || (file.ends_with(".flac") && file.find(".part.") == std::string::npos)) << file;
  }
}

// A disk that fills during a conversion: sox says so and ends with success,
// its recording cut short under a header that says whole. The run stops
// naming it and keeps nothing of it; run again with room, it converts it
// whole. Here the data folder is a 400-KiB tmpfs, in a mount namespace of
// its own, which needs root.
TEST_F(TrainingDataScript, ADiskThatFillsDuringAConversionStopsTheRunNamingIt) {
  // The noise, the last to convert, does not fit in what is left.
  const std::string take = WriteSourcesWithNoise();
  const std::string data = dir.File("data"), kept = dir.File("kept");
  fs::create_directory(data);
  // What the run leaves on the tmpfs is copied out before it goes.
  std::vector<std::string> words = InMountNamespace("mount -t tmpfs -o size=400k none '" + data + "'",
                                                    "{ \"$0\" \"$@\"; s=$?; cp -a '" + data + "' '" + kept + "' && exit $s; }");
  if (words.empty()) GTEST_SKIP() << "no mount namespace here (not root)";
  words.insert(words.end(), {"env", "JOBS=1", std::string(SUNFALL_SOURCE_DIR) + "/scripts/make-training-data",
                             kathleen(), so762(), data});
  const ScriptRun full = RunProgram(words, dir.File("full"));
  EXPECT_EQ(full.code, 1) << full.out << full.err;
  EXPECT_NE(full.err.find("make-training-data: cannot convert " + fs::canonical(take).string() + ": "), std::string::npos)
      << full.err;
  EXPECT_NE(full.err.find("No space left on device"), std::string::npos) << full.err;
  EXPECT_EQ(FilesBelow(kept), (std::set<std::string>{"kathleen/", "kathleen/arctic_a0001.flac", "kathleen/arctic_a0002.flac",
                                                     "kathleen/arctic_b0001.flac", "so762-train/", "so762-train/0001/",
                                                     "so762-train/0001/000010011.flac",
                                                     "so762-train/0001/000010035.flac"}));

  const ScriptRun room = MakeData(kathleen(), so762(), kept);
  ASSERT_EQ(room.code, 0) << room.err;
  EXPECT_EQ(FilesBelow(kept), kFolder);
  EXPECT_EQ(Decoded(kept + "/so762-train/0007/000070002.flac"), 60 * 16000);
}

// A disk that fills at the last write of a conversion: sox says nothing
// of it and ends with success. The run stops saying the disk is full. Here
// the data folder is on a tmpfs, in a mount namespace of its own (which
// needs root): a first run with room tells what the run leaves free, and a
// second one finds a page less than that.
TEST_F(TrainingDataScript, ADiskThatFillsAtALastWriteIsNamed) {
  const std::string take = WriteSourcesWithNoise();
  fs::create_directory(dir.File("disk"));
  const std::string disk = fs::canonical(dir.File("disk")).string();
  const std::string mount = "mount -t tmpfs -o size=8m none '" + disk + "' && mkdir '" + disk + "/data'";
  std::vector<std::string> words =
      InMountNamespace(mount, "\"$0\" \"$@\" '" + disk + "/data' >/dev/null 2>&1 || exit 9; free=$(stat -f -c '%a*%S' '" +
                                  disk + "'); umount '" + disk + "' && " + mount + " && head -c $(($free + 4096)) /dev/zero >'" +
                                  disk + "/filler' && exec \"$0\" \"$@\" '" + disk + "/data'");
  if (words.empty()) GTEST_SKIP() << "no mount namespace here (not root)";
  words.insert(words.end(), {"env", "JOBS=1", std::string(SUNFALL_SOURCE_DIR) + "/scripts/make-training-data",
                             kathleen(), so762()});
  const ScriptRun full = RunProgram(words, dir.File("full"));
  EXPECT_EQ(full.code, 1) << full.out << full.err;
  EXPECT_NE(full.err.find("make-training-data: the conversion of " + fs::canonical(take).string() + " ended with "),
            std::string::npos)
      << full.err;
  EXPECT_NE(full.err.find(" sox saying nothing of why: the disk holding " + disk + "/data/so762-train/0007 is full ("),
            std::string::npos)
      << full.err;
}

// A recording cut short by the size this run may write a file to (ulimit
// -f): sox is ended by SIGXFSZ, or, where that signal is ignored, a write
// of its fails, which sox says nothing of when it is its last. Either way
// the run stops naming why.
TEST_F(TrainingDataScript, AFileSizeLimitStopsTheRunSayingSo) {
  const std::string take = WriteSourcesWithNoise();
  // What its recording takes, converted as the script converts it.
  const std::string whole = dir.File("whole.flac");
  ASSERT_EQ(RunProgram({"sox", "-R", "-V1", take, "-C", "8", "-r", "16000", "-c", "1", "-b", "16", whole},
                       dir.File("whole"))
                .code,
            0);
  const uintmax_t kib = (fs::file_size(whole) - 1) / 1024;  // the last KiB begun
  const std::string source = fs::canonical(take).string();
  const struct {
    const char* what;
    bool ignored;  // SIGXFSZ
    uintmax_t limit;
    std::string says;  // empty: converted whole
  } cases[] = {
      {"the signal", false, 500,
       "cannot convert " + source + ": sox was ended by SIGXFSZ: its recording reached the largest file this run "
       "may write (ulimit -f: 500 KiB)\n"},
      {"its last write", true, kib,
       "the conversion of " + source + " ended with ",
      },
      {"room for it", true, kib + 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string data = dir.File(std::string("limit-") + c.what);
    const std::string limit = std::to_string(c.limit);
    const ScriptRun run = RunProgram({"bash", "-c", std::string(c.ignored ? "trap '' XFSZ; " : "") + "ulimit -f " + limit +
                                                      " && exec \"$0\" \"$@\"",
                                      "env", "JOBS=1", std::string(SUNFALL_SOURCE_DIR) + "/scripts/make-training-data",
                                      kathleen(), so762(), data},
                                     dir.File("limit"));
    if (c.says.empty()) {
      EXPECT_EQ(run.code, 0) << run.err;
      EXPECT_EQ(Decoded(data + "/so762-train/0007/000070002.flac"), 60 * 16000);
      continue;
    }
    EXPECT_EQ(run.code, 1) << run.out;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    if (c.ignored) {
      EXPECT_NE(run.err.find(" sox saying nothing of why: it reached the largest file this run may write (ulimit -f: " +
                             limit + " KiB)\n"),
                std::string::npos)
          << run.err;
    }
    EXPECT_FALSE(fs::exists(data + "/so762-train/0007/000070002.flac"));
  }
}

// The trainer where /proc is not mounted (a container, a chroot): here the
// folder of its descriptors' paths is hidden under an empty one, in a mount
// namespace of its own, which needs root.
TEST_F(TrainingDataScript, TheTrainerNeedsNoProc) {
  WriteSources();
  std::vector<std::string> words = Hiding("/proc/$$/fd");
  if (words.empty()) GTEST_SKIP() << "no mount namespace here (not root)";
  const std::string tables = dir.File("tables");
  words.insert(words.end(), {SUNFALL_TRAINER_PROGRAM, "data-tables", kathleen(), so762(), kLeftOut, tables});
  const ScriptRun run = RunProgram(words, dir.File("trainer"));
  ASSERT_EQ(run.code, 0) << run.err;
  // Each recording by its real path.
  const std::string real = fs::canonical(dir.path()).string();
  const std::string conversions = TempDir::Read(tables + "/conversions");
  EXPECT_NE(conversions.find(real + "/cathy/data/arctic_a0001_900.wav\tkathleen/arctic_a0001.flac\n"), std::string::npos)
      << conversions;
  EXPECT_NE(conversions.find(real + "/so762/WAVE/SPEAKER0007/000070002.WAV\tso762-train/0007/000070002.flac\n"),
            std::string::npos)
      << conversions;
}

// The script where /proc is not mounted, all of it hidden so, but for the
// trainer (the test above runs it so): a sanitized build's needs /proc for
// its leak check, and gets it back in a mount namespace of its own.
TEST_F(TrainingDataScript, TheScriptNeedsNoProc) {
  WriteSources();
  std::vector<std::string> words = Hiding("/proc");
  if (words.empty()) GTEST_SKIP() << "no mount namespace here (not root)";
  const std::string trainer = WriteBelow(dir, "bin/trainer",
                                         "#!/bin/sh\nexec unshare -m sh -c 'umount /proc && exec \"$0\" \"$@\"' '" +
                                             std::string(SUNFALL_TRAINER_PROGRAM) + "' \"$@\"\n");
  fs::permissions(trainer, fs::perms::owner_all);
  const std::string data = dir.File("data");
  const std::string script = std::string(SUNFALL_SOURCE_DIR) + "/scripts/make-training-data";
  words.insert(words.end(), {"env", "SUNFALL_TRAINER=" + trainer, script, kathleen(), so762(), data});
  const ScriptRun run = RunProgram(words, dir.File("script"));
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(FilesBelow(data), kFolder);
}

// The conversions of the other training scripts go through
// scripts/lib/conversion.bash, as this script's do: a recording is put in
// place only once it holds every sample its source makes, with the bytes
// sox alone makes of it (of the same take with a header that gives its
// length, where its writer could not give it), whatever a stopped run left
// under its part's name; a source cut short, or a conversion cut short,
// places nothing. A header's length no take could have (2^30 bytes of
// sound) is one a writer into a pipe leaves, and what a writer put after
// the sound of a WAV whose data size is 0 is not sound; a take that
// decodes to no sample is none. sox reads a W64, a VOC or a CAF cut short
// as whole, and an SDS's missing part as noise, and so refuses each,
// naming its format; a rate it gives as a fraction, naming the rate.
TEST_F(TrainingDataScript, TheTrainingScriptsPlaceOnlyWholeConversions) {
  const std::string take = ToneWav(16000, 1, 32000), cut = take.substr(0, 44 + 12000 * 2);
  // sox's W64, VOC, CAF, SDS and Ogg Vorbis of the take, whole or
  // cut (the W64 and the VOC to 60 % of their bytes, the CAF by 4 bytes,
  // the Ogg by one); an AIFF at 22,254.545 Hz; and its AIFF of a 48-kHz
  // stereo take written into a pipe. The Ogg only where sox reads it.
  const bool ogg = RunProgram({"sox", "-h"}, dir.File("formats")).out.find(" vorbis ") != std::string::npos;
  const std::string stereo = ToneWav(48000, 2, 48000);
  std::map<std::string, std::string> made;
  for (const std::string format : {"w64", "voc", "caf", "sds", "ogg", "22254.545 aiff", "piped aiff"}) {
    if (format == "ogg" && !ogg) continue;
    const bool piped = format == "piped aiff", fraction = format == "22254.545 aiff";
    const std::string wav = WriteBelow(dir, "take.wav", piped ? stereo : take),
                      file = dir.File("take." + format.substr(format.find(' ') + 1));
    const std::vector<std::string> sox =
        piped ? std::vector<std::string>{"sh", "-c", "sox \"$0\" -t aiff - | cat >\"$1\"", wav, file}
        : fraction ? std::vector<std::string>{"sox", wav, "-r", "22254.545", file}
                   : std::vector<std::string>{"sox", wav, file};
    ASSERT_EQ(RunProgram(sox, dir.File("made")).code, 0) << format;
    made[format] = TempDir::Read(file);
  }
  for (const char* format : {"w64", "voc"})
    made[std::string("cut ") + format] = made[format].substr(0, made[format].size() * 6 / 10);
  made["cut caf"] = made["caf"].substr(0, made["caf"].size() - 4);
  if (ogg) made["cut ogg"] = made["ogg"].substr(0, made["ogg"].size() - 1);
  // festival's text2wave into a pipe leaves a data size of 0 and, its seek
  // back failing, writes its true header again at the end: its own where
  // it is here, else the take so. What it writes to a file is that header
  // and the sound.
  std::string festival = SizedWav(take, 36, 0) + take.substr(0, 44);
  if (RunProgram({"sh", "-c", "command -v text2wave"}, dir.File("festival")).code == 0) {
    const ScriptRun said = RunProgram(
        {"sh", "-c", "echo 'Author of the danger trail.' | text2wave -o - | cat >\"$0\"", dir.File("festival.wav")},
        dir.File("festival"));
    ASSERT_EQ(said.code, 0) << said.err;
    festival = TempDir::Read(dir.File("festival.wav"));
    ASSERT_GT(festival.size(), 88u);
  } else {
    std::cout << "no text2wave here: festival's pipe output made as it writes it\n";
  }
  const std::string festivalFile = festival.substr(festival.size() - 44) + festival.substr(44, festival.size() - 88);
  // A LIST chunk of 34 bytes, as a writer puts it after the sound.
  const std::string list = std::string("LIST\x1a\0\0\0INFOISFT\x0e\0\0\0", 20) + "Lavf59.27.100" + std::string(1, '\0');
  const std::string shorter = ToneWav(16000, 1, 12000);
  // 6 minutes of 8 channels at 48 kHz, or of stereo at 192 kHz: 276,480,000
  // bytes of sound, 1 s of it held.
  constexpr uint32_t kSixMinutes = 276480000;
  const struct {
    const char* what;
    std::string source;
    const char* padding;  // milliseconds before and after, or none
    const char* says;     // in the error; none: placed
    std::string left;     // under the part's name before the run
    const char* disk = nullptr;  // a tmpfs of this size holds the recording
    const char* name = "source.wav";
    std::string same = "";  // the take whose conversion it is; none: the source
    int lacking = 0;        // bytes the tmpfs lacks for the recording
  } cases[] = {
      {"a 48-kHz stereo take", ToneWav(48000, 2, 48000), nullptr, nullptr, ""},
      {"a voice's reading at 22,050 Hz, padded", ToneWav(22050, 1, 30001), "200 250", nullptr, ""},
      {"one at 11,025 Hz, padded", ToneWav(11025, 1, 4653), "200 250", nullptr, ""},
      {"a part a killed run left, cut short", take, nullptr, nullptr, cut},
      {"a source cut short itself", cut, nullptr, "the recording holds fewer samples than its header says, 12000 of "
       "the 32000 it gives each channel", ""},
      {"a disk that fills", ToneWav(16000, 1, 64000), nullptr, "No space left on device", "", "64k"},
      // sox says nothing, and the WAV's header gives every sample: its
      // file's size does not.
      {"a disk that fills at the last write", ToneWav(16000, 1, 64000), nullptr,
       " sox saying nothing of why: the disk holding ", "", "256k", "source.wav", "", 100},
      {"arecord's WAV into a pipe (data size 0x80000000)", SizedWav(take, 0x80000024, 0x80000000), nullptr, nullptr,
       "", nullptr, "source.wav", take},
      {"a WAV of data size 0x7FFFFFFF", SizedWav(take, 0x7FFFFFFF, 0x7FFFFFFF), nullptr, nullptr, "", nullptr,
       "source.wav", take},
      {"a WAV of data size 0xFFFFFFFF after 70 chunks", ChunksBeforeData(SizedWav(take, ~0u, ~0u), 70), nullptr,
       nullptr, "", nullptr, "source.wav", take},
      {"a big-endian WAV (RIFX) of data size 0xFFFFFFFF", BigEndianWav(SizedWav(take, ~0u, ~0u)), nullptr, nullptr,
       "", nullptr, "source.wav", take},
      {"a WAV of data size 0, nothing after its sound", SizedWav(take, 36, 0), nullptr, nullptr, "", nullptr,
       "source.wav", take},
      {"festival's WAV into a pipe (data size 0, its header again at the end)", festival, nullptr, nullptr, "",
       nullptr, "source.wav", festivalFile},
      {"a WAV of data size 0, a LIST after its 12,000 samples", SizedWav(shorter, 36, 0) + list, nullptr, nullptr,
       "", nullptr, "source.wav", shorter},
      {"a WAV of data size 0, a LIST and no sample", SizedWav(ToneWav(16000, 1, 0), 36, 0) + list, nullptr,
       "/source.wav holds no sound", ""},
      {"espeak-ng's WAV into a pipe (data size 0x7FFFF000)", SizedWav(take, 0x7FFFF024, 0x7FFFF000), nullptr,
       nullptr, "", nullptr, "source.wav", take},
      {"sox's AIFF of a 48-kHz stereo take into a pipe (532,676,608 frames)", made["piped aiff"], nullptr, nullptr,
       "", nullptr, "source.aiff", stereo},
      {"an 8-channel 48-kHz WAV whose header gives 6 minutes, holding 1 s",
       SizedWav(ToneWav(48000, 8, 48000), 36 + kSixMinutes, kSixMinutes), nullptr,
       "the recording holds fewer samples than its header says, 48000 of the 17280000 it gives each channel", ""},
      {"a 192-kHz stereo WAV whose header gives 6 minutes, holding 1 s",
       SizedWav(ToneWav(192000, 2, 192000), 36 + kSixMinutes, kSixMinutes), nullptr,
       "the recording holds fewer samples than its header says, 192000 of the 69120000 it gives each channel", ""},
      {"ffmpeg's AIFF into a pipe (sizes and frames 0)", PipedAiff(take), nullptr, nullptr, "", nullptr,
       "source.aiff", take},
      {"a W64 cut short", made["cut w64"], nullptr, "sox cannot tell whether a recording in the W64 format is whole",
       "", nullptr, "source.w64"},
      {"a W64 whole", made["w64"], nullptr, "a recording in the W64 format is whole: give it as WAV or FLAC\n", "",
       nullptr, "source.w64"},
      {"a VOC cut short", made["cut voc"], nullptr, "a recording in the VOC format is whole: give it as WAV or FLAC\n",
       "", nullptr, "source.voc"},
      {"a CAF cut by 4 bytes", made["cut caf"], nullptr,
       "a recording in the CAF format is whole: give it as WAV or FLAC\n", "", nullptr, "source.caf"},
      {"an SDS whole", made["sds"], nullptr, "a recording in the SDS format is whole: give it as WAV or FLAC\n", "",
       nullptr, "source.sds"},
      // Beside the AIFFs of whole hertz above.
      {"an AIFF at 22,254.545 Hz", made["22254.545 aiff"], nullptr,
       "its sample rate, 22254.5 Hz as sox gives it, is not a whole number of hertz, so what it converts to cannot "
       "be counted: give it at a whole rate (e.g. sox IN -r 16000 OUT.wav)\n",
       "", nullptr, "source.aiff"},
      {"an Ogg Vorbis whole", made["ogg"], nullptr, nullptr, "", nullptr, "source.ogg"},
      {"an Ogg Vorbis cut by a byte", made["cut ogg"], nullptr, "/source.ogg holds no sound", "", nullptr,
       "source.ogg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (std::string(c.name) == "source.ogg" && !ogg) {
      std::cout << "sox reads no Ogg Vorbis here: \"" << c.what << "\" not tried\n";
      continue;
    }
    const std::string folder = dir.File(std::string("convert-") + c.what);
    fs::create_directories(folder + "/out");
    const std::string source = WriteBelow(dir, std::string("convert-") + c.what + "/" + c.name, c.source);
    const std::string recording = folder + "/out/take.wav", part = recording + ".tmp.wav";
    if (!c.left.empty()) WriteBelow(dir, std::string("convert-") + c.what + "/out/take.wav.tmp.wav", c.left);
    const std::string pad = c.padding ? std::string(c.padding) : "";
    std::vector<std::string> words;
    if (c.disk) {
      // What the disk leaves free: the recording's size but `lacking`.
      const std::string out = "'" + folder + "/out'", whole = std::to_string(44 + (c.source.size() - 44) / 2 * 2);
      const std::string fill = c.lacking == 0 ? ""
                                              : " && head -c $(($(stat -f -c '%a*%S' " + out + ") - " + whole + " + " +
                                                    std::to_string(c.lacking) + ")) /dev/zero >" + out + "/filler";
      words = InMountNamespace("mount -t tmpfs -o size=" + std::string(c.disk) + " none " + out + fill,
                               "\"$0\" \"$@\"; s=$?; ls -A " + out + " | grep -vx filler >'" + folder + "/left'; exit $s");
      if (words.empty()) {
        std::cout << "no mount namespace here (not root): \"" << c.what << "\" not tried\n";
        continue;
      }
    }
    words.insert(words.end(), {"bash", "-c",
                               "set -euo pipefail; die() { echo \"run: $*\" >&2; exit 1; }; source '" +
                                   std::string(SUNFALL_SOURCE_DIR) + "/scripts/lib/conversion.bash'; padding=(" + pad +
                                   "); converted \"$@\" -r 16000 -c 1 -b 16",
                               "convert", source, recording, part});
    const ScriptRun run = RunProgram(words, folder + "/run");
    if (c.says) {
      EXPECT_EQ(run.code, 1) << run.err;
      EXPECT_TRUE(run.err.starts_with("run: cannot convert " + source + ": ") ||
                  run.err.starts_with("run: the conversion of " + source + " ended with "))
          << run.err;
      EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
      EXPECT_FALSE(fs::exists(recording));
      EXPECT_FALSE(fs::exists(part));
      if (c.disk) {
        EXPECT_EQ(TempDir::Read(folder + "/left"), "");
      }
      continue;
    }
    EXPECT_EQ(run.code, 0) << run.err;
    if (run.code != 0) continue;
    EXPECT_FALSE(fs::exists(part));
    // The bytes of sox alone.
    const std::string same =
        c.same.empty() ? source : WriteBelow(dir, std::string("convert-") + c.what + "/same.wav", c.same);
    std::vector<std::string> sox = {"sox", "-R", "-V1", same, "-r", "16000", "-c", "1", "-b", "16", folder + "/sox.wav"};
    if (c.padding) sox.insert(sox.end(), {"pad", "0.2", "0.25"});
    ASSERT_EQ(RunProgram(sox, folder + "/sox").code, 0);
    EXPECT_EQ(TempDir::Read(recording), TempDir::Read(folder + "/sox.wav"));
  }
}

// scripts/train-scorer converts the recordings train-models did not: one
// cut short by a full disk stops the run naming it, where it was aligned as
// whole. The aligning and fitting are stood in for. The disk is a 128-KiB
// tmpfs, in a mount namespace of its own (which needs root), and a
// learner's take of 8 s does not fit in it.
TEST_F(TrainingDataScript, TheScorerStageConvertsWholeOrStops) {
  // A data folder of a native prompt and a learner's take.
  const std::string data = dir.File("data");
  WriteBelow(dir, "data/kathleen/prompts.tsv", "arctic_a0001\tAuthor of the danger trail.\n");
  WriteBelow(dir, "data/so762-train/text.tsv", "000070002\tCALL ONE\n");
  WriteBelow(dir, "data/so762-train/utt2spk", "000070002 0007\n");
  WriteBelow(dir, "data/so762-train/scores.jsonl", "");
  for (const auto& [flac, frames] : {std::pair{"kathleen/arctic_a0001", 16000}, {"so762-train/0007/000070002", 8 * 16000}}) {
    const std::string wav = WriteBelow(dir, std::string("data/") + flac + ".wav", ToneWav(16000, 1, frames));
    ASSERT_EQ(RunProgram({"sox", wav, data + "/" + flac + ".flac"}, dir.File("flac")).code, 0);
    fs::remove(wav);
  }
  for (const char* file : {"config", "hmmdefs", "hmmlist", "beep"}) WriteBelow(dir, std::string("model/hmmconf/") + file, "");
  const std::string tool = WriteBelow(dir, "bin/scorertrain",
                                      "#!/bin/sh\ncase $1 in align) : >\"$5\" ;; fit) echo 'fit: stood in for' >&2 ;; esac\n");
  fs::permissions(tool, fs::perms::owner_all);
  const std::string noise = data + "/so762-train/0007/000070002.flac";
  for (const bool full : {false, true}) {
    SCOPED_TRACE(full ? "a disk that fills" : "room");
    const std::string work = dir.File(full ? "full" : "room"), kept = work + ".kept";
    fs::create_directories(work);
    std::vector<std::string> words;
    if (full) {
      words = InMountNamespace("mount -t tmpfs -o size=128k none '" + work + "'",
                               "\"$0\" \"$@\"; s=$?; cp -a '" + work + "' '" + kept + "'; exit $s");
      if (words.empty()) GTEST_SKIP() << "no mount namespace here (not root)";
    }
    words.insert(words.end(), {"env", "HELDOUT=none", "JOBS=1", "SUNFALL_SCORERTRAIN=" + tool,
                               std::string(SUNFALL_SOURCE_DIR) + "/scripts/train-scorer", dir.File("model"), data, work});
    const ScriptRun run = RunProgram(words, work + ".log");
    const std::string wavs = (full ? kept : work) + "/scorer/wav";
    if (full) {
      EXPECT_EQ(run.code, 1) << run.out << run.err;
      EXPECT_NE(run.err.find("train-scorer: cannot convert " + noise + ": "), std::string::npos) << run.err;
      EXPECT_NE(run.err.find("No space left on device"), std::string::npos) << run.err;
      EXPECT_EQ(run.out.find("aligning"), std::string::npos) << run.out;
      EXPECT_FALSE(fs::exists(wavs + "/000070002.wav"));
    } else {
      ASSERT_EQ(run.code, 0) << run.err;
      EXPECT_EQ(Decoded(wavs + "/000070002.wav"), 8 * 16000);
    }
    // Every recording there is whole: kathleen-ID.wav of kathleen/ID.flac,
    // UTTERANCE.wav of so762-train/SPEAKER/UTTERANCE.flac.
    for (const auto& e : fs::directory_iterator(wavs)) {
      const std::string name = e.path().stem().string();
      const std::string from = name.starts_with("kathleen-")
                                   ? data + "/kathleen/" + name.substr(9) + ".flac"
                                   : data + "/so762-train/" + name.substr(1, 4) + "/" + name + ".flac";
      EXPECT_EQ(Decoded(e.path().string()), Decoded(from)) << name;
    }
  }
}

// The scripts from a checkout whose path holds a quote, a blank, a double
// quote, a "$", a backslash and a "|", with their folders inside it: a
// path reaches a program as an argument or through its environment, never
// inside its text, nor split at a blank. scripts/train-models stopped at
// its first step ("unexpected EOF while looking for matching `''"),
// scripts/train-scorer at xargs's quotes or in its awk program. Here the
// voices are stood in for, each failing: train-models stops at its second
// step, its first one done.
TEST_F(TrainingDataScript, TheScriptsRunFromACheckoutWhosePathHoldsAnyCharacter) {
  WriteSources();
  const std::string root = Checkout("it's a \"checkout\" $HOME \\ |");
  const std::string scorer = StandIns("bin");
  const std::string data = root + "/data";
  const ScriptRun made = Run({root + "/scripts/make-training-data", kathleen(), so762(), data});
  ASSERT_EQ(made.code, 0) << made.err;
  EXPECT_EQ(FilesBelow(data), kFolder);

  fs::create_directories(root + "/model/hmmconf");
  for (const char* file : {"config", "hmmdefs", "hmmlist", "beep"}) std::ofstream(root + "/model/hmmconf/" + file).flush();
  const ScriptRun scored = Run({"env", "HELDOUT=none", "SUNFALL_SCORERTRAIN=" + scorer, root + "/scripts/train-scorer",
                                root + "/model", data, root + "/work"});
  EXPECT_EQ(scored.code, 0) << scored.out << scored.err;
  if (scored.code == 0) {
    EXPECT_EQ(ScorerRecordingsWhole(root + "/work", data), 4);
  }

  if (!TrainingDictionary()) GTEST_SKIP() << "no dictionary here (scripts/setup --training): train-models not tried";
  const ScriptRun trained =
      Run({"env", "PATH=" + dir.File("bin") + ":" + getenv("PATH"), root + "/scripts/train-models", data, root + "/models"});
  EXPECT_EQ(trained.code, 1);
  EXPECT_NE(trained.err.find("train-models: synth failed (see above)\n"), std::string::npos) << trained.err;
  EXPECT_EQ(trained.err.find("to_wav failed"), std::string::npos) << trained.err;
  // The first step's recordings, whole.
  const std::string wavs = root + "/models.work/wav/";
  for (const char* take : {"arctic_a0001", "arctic_a0002", "arctic_b0001"})
    EXPECT_EQ(Decoded(wavs + "kathleen/" + take + ".wav"), Decoded(data + "/kathleen/" + take + ".flac")) << take;
  for (const char* utterance : {"0001/000010011", "0001/000010035", "0007/000070002"})
    EXPECT_EQ(Decoded(wavs + "so762/" + utterance + ".wav"), Decoded(data + "/so762-train/" + utterance + ".flac"))
        << utterance;
}

// Folders given as relative paths that start with "-" are folders, not
// options: each script stopped at once, at dirname, realpath or cd
// ("invalid option"). So is a script run by such a path (bash -- -x/...).
TEST_F(TrainingDataScript, FoldersWhosePathsStartWithADashAreFolders) {
  WriteSources();
  fs::create_directory_symlink(kathleen(), dir.File("-cathy"));
  fs::create_directory_symlink(so762(), dir.File("-so762"));
  const std::string scorer = StandIns("bin"), checkout = Checkout("-checkout");
  for (const char* file : {"config", "hmmdefs", "hmmlist", "beep"}) WriteBelow(dir, std::string("-model/hmmconf/") + file, "");
  fs::copy(std::string(SUNFALL_SOURCE_DIR) + "/resources/data", dir.File("-models"), fs::copy_options::recursive);
  ASSERT_EQ(MakeData(kathleen(), so762(), dir.File("-data")).code, 0);
  const std::string script = std::string(SUNFALL_SOURCE_DIR) + "/scripts/";
  enum class Made { kData, kScorerRecordings, kModels };
  const struct {
    const char* what;
    std::vector<std::string> words;
    const char* folder;  // what it makes, of the test's
    Made made;
  } cases[] = {
      {"make-training-data", {script + "make-training-data", "-cathy", "-so762", "-made"}, "-made", Made::kData},
      {"the same given as ./-x", {script + "make-training-data", "./-cathy", "./-so762", "./-made2"}, "-made2",
       Made::kData},
      {"a script run by such a path", {"bash", "--", "-checkout/scripts/make-training-data", "-cathy", "-so762", "-made3"},
       "-made3", Made::kData},
      {"train-scorer",
       {"env", "HELDOUT=none", "SUNFALL_SCORERTRAIN=" + scorer, script + "train-scorer", "-model", "-data", "-work"},
       "-work", Made::kScorerRecordings},
      {"install-models", {checkout + "/scripts/install-models", "-models"}, "-checkout/resources/data", Made::kModels},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // install-models records its sample with espeak-ng.
    if (c.made == Made::kModels && RunProgram({"espeak-ng", "--version"}, dir.File("probe")).code != 0) {
      std::cout << "no espeak-ng here (scripts/setup --training): \"" << c.what << "\" not tried\n";
      continue;
    }
    std::vector<std::string> words = {"env", "-C", dir.path()};
    words.insert(words.end(), c.words.begin(), c.words.end());
    const ScriptRun run = Run(words);
    EXPECT_EQ(run.code, 0) << run.out << run.err;
    if (run.code != 0) continue;
    const std::string folder = dir.File(c.folder);
    switch (c.made) {
      case Made::kData: EXPECT_EQ(FilesBelow(folder), kFolder); break;
      case Made::kScorerRecordings: EXPECT_EQ(ScorerRecordingsWhole(folder, dir.File("-data")), 4); break;
      case Made::kModels:
        EXPECT_EQ(TempDir::Read(folder + "/hmmconf/hmmdefs"), TempDir::Read(dir.File("-models/hmmconf/hmmdefs")));
        break;
    }
  }
}

}  // namespace
