// The aligner and recogniser entry points, end to end on the generated model
// folder with recordings synthesised to match its phone models.
#include <gtest/gtest.h>

#include <dirent.h>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "hmm/HMem.h"
#include "hmm/HParse.h"
#include "hmm/HShell.h"
#include "hmm/HVite.h"
#include "tests/hmm/test_hshell_util.h"
#include "tests/hmm/test_hvite_util.h"
#include "tests/support/FixtureSpeech.h"

namespace {

using fixturespeech::Segment;

// A newline at the end of the text adds no empty last line, so the size of the result is the
// number of lines in a result file.
std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string l;
  while (std::getline(in, l)) out.push_back(l);
  return out;
}

// Runs of blanks count as one separator, so a column keeps its index however the line is padded.
std::vector<std::string> Fields(const std::string &line) {
  std::vector<std::string> out;
  std::istringstream in(line);
  std::string f;
  while (in >> f) out.push_back(f);
  return out;
}

// The phones of each word, which must agree with the dictionaries written below: the recording is
// synthesised from these, while the aligner takes its phones from the dictionary.
const std::vector<std::vector<std::string>> kHelloWorld = {{"hh", "ax", "l", "ow"},
                                                           {"w", "er", "l", "d"}};

// The models are set up once for the whole suite and the tests share them, so a test that sets the
// aligner up differently has to return it to a working, untraced state. Inputs and results lie in
// hmmtmp under a base name, and a run on base.wav leaves base.rec beside it.
class HViteTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = SetUpFixtureModels();
    ASSERT_EQ(toolkitErrorFlag, 0);
    ASSERT_NE(HViteModelSet(), nullptr);
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  // The flag is global and would otherwise carry a failure over from the test before.
  void SetUp() override { toolkitErrorFlag = 0; }

  static std::string Conf(const std::string &name) { return dir_->path() + "/hmmconf/" + name; }
  static std::string Tmp(const std::string &name) { return dir_->path() + "/hmmtmp/" + name; }

  // The files the engine writes for one alignment of "HELLO WORLD".
  static void WriteAlignInputs(const std::string &base, const std::vector<std::string> &words) {
    // Both streams close when the function returns, so the files are complete before Align opens
    // them.
    std::ofstream d(Tmp(base + ".dict"));
    d << "HELLO          hh ax l ow\n"
      << "WORLD          w er l d\n"
      << "GOOD           g uh d\n"
      << "MORNING        m ao n ih ng\n"
      << "SIL             sil\n";
    std::ofstream m(Tmp(base + ".mlf"), std::ios::binary);
    // The pattern matches the label name in whatever directory the recording lies. The header ends
    // in CR LF and the lines after it in LF, and binary mode writes both as given. The entry ends
    // with the file, without the usual line holding a full stop.
    m << "#!MLF!#\r\n\"*/" << base << ".lab\"\n";
    for (const auto &w : words) m << w << "\n";
  }

  // Needs the files of WriteAlignInputs and a recording under the same base name. A return of 0
  // does not prove there is a result, since a recording that is too short also gives 0, so callers
  // look at the .rec file as well.
  static int Align(const std::string &base, Console *out = nullptr) {
    toolkitErrorFlag = 0;
    std::string mlf = Tmp(base + ".mlf"), dict = Tmp(base + ".dict"), wav = Tmp(base + ".wav");
    const char *argv[] = {"SIL", mlf.c_str(), dict.c_str(), wav.c_str()};
    int rc = 0;
    // The last argument selects alignment with 0 and recognition with 1, and decides whether the
    // second entry of argv is a label file or a word network.
    Console c = Capture([&] { rc = HViteProcessUtterance(4, argv, 0); });
    if (out) *out = c;
    return rc;
  }

  // The recogniser's dictionary and the word network of a two-sentence
  // grammar, as the engine writes and compiles them; the network's path.
  static std::string WriteRecognitionInputs() {
    std::string gram = dir_->File("hmmtmp/test.gram"), net = dir_->File("hmmtmp/test.wdnet");
    // The temporary stream closes at the end of this statement, so HParse finds the whole grammar
    // on disk.
    std::ofstream(gram) << "(SENT-START (HELLO WORLD| GOOD MORNING) SENT-END)\n";
    {
      std::ofstream d(Tmp("rec.dict"));
      d << "HELLO          hh ax l ow\n"
        << "WORLD          w er l d\n"
        << "GOOD           g uh d\n"
        << "MORNING        m ao n ih ng\n"
        << "SIL             sil\n"
        << "SENT-START      sil\n"
        << "SENT-END        sil\n";
    }
    // HParse takes the grammar from entry 1 and writes the network to the path in entry 2.
    const char *hp[] = {"", gram.c_str(), net.c_str()};
    toolkitErrorFlag = 0;
    Capture([&] { HParse(3, hp); });
    return net;
  }

  // Reads rec.wav, which the caller must have written, and the dictionary from
  // WriteRecognitionInputs. The code starts at -1 so that it cannot pass for success by default.
  static int Recognise(const std::string &net, Console *out = nullptr) {
    std::string dict = Tmp("rec.dict"), wav = Tmp("rec.wav");
    const char *argv[] = {"SIL", net.c_str(), dict.c_str(), wav.c_str()};
    toolkitErrorFlag = 0;
    int rc = -1;
    Console c = Capture([&] { rc = HViteProcessUtterance(4, argv, 1); });
    if (out) *out = c;
    return rc;
  }

  // Sets the aligner up again on the model folder with these HVITE settings.
  static void SetUpWith(const std::string &name, const std::string &settings) {
    // The settings are appended to the fixture's own configuration, so that the rest of it stays
    // in force.
    const std::string config = dir_->Write(name, fixturespeech::FixtureConfigText() + settings);
    toolkitErrorFlag = 0;
    Capture([&] { HVite(config.c_str(), Conf("hmmdefs").c_str(), Conf("hmmlist").c_str()); });
    // A failed assertion leaves just this helper; the calling test carries on.
    ASSERT_EQ(toolkitErrorFlag, 0);
  }

  static inline TempDir *dir_ = nullptr;
};

TEST_F(HViteTest, AlignmentWritesPhoneLinesWithThe44Values) {
  fixturespeech::WriteWav(Tmp("utt.wav"), fixturespeech::Synthesise(fixturespeech::SegmentsFor(kHelloWorld)));
  WriteAlignInputs("utt", {"HELLO", "WORLD"});
  Console c;
  EXPECT_EQ(Align("utt", &c), 0) << c.out << c.err;
  std::string rec = TempDir::Read(Tmp("utt.rec"));
  std::vector<std::string> lines = Lines(rec);
  // One line a phone: the four phones of each word and a sil at either end, 4 + 4 + 2 = 10. The
  // transcript itself names no SIL.
  ASSERT_EQ(lines.size(), 10u) << rec << c.out << c.err;
  const std::vector<std::string> phones = {"sil", "hh", "ax", "l", "ow", "w", "er", "l", "d", "sil"};
  const std::vector<std::string> words = {"SIL", "HELLO", "", "", "", "WORLD", "", "", "", "SIL"};
  for (size_t i = 0; i < lines.size(); ++i) {
    std::vector<std::string> f = Fields(lines[i]);
    // Each line has 49 columns, with the phone at index 2. The first phone of a word has a
    // fiftieth, which holds the word.
    ASSERT_EQ(f.size(), words[i].empty() ? 49u : 50u) << lines[i];
    EXPECT_EQ(f[2], phones[i]);
    if (!words[i].empty()) {
      EXPECT_EQ(f[49], words[i]);
    }
  }
}

TEST_F(HViteTest, SameUtteranceTwiceGivesByteIdenticalResults) {
  fixturespeech::WriteWav(Tmp("twice.wav"),
                          fixturespeech::Synthesise(fixturespeech::SegmentsFor(kHelloWorld)));
  WriteAlignInputs("twice", {"HELLO", "WORLD"});
  ASSERT_EQ(Align("twice"), 0);
  std::string first = TempDir::Read(Tmp("twice.rec"));
  // Without this, a second run that wrote nothing would be compared with the first run's own file.
  std::filesystem::remove(Tmp("twice.rec"));
  ASSERT_EQ(Align("twice"), 0);
  // Two empty results would also compare equal, so the first has to hold something.
  EXPECT_FALSE(first.empty());
  EXPECT_EQ(TempDir::Read(Tmp("twice.rec")), first);
}

TEST_F(HViteTest, SpeechUnlikeTheModelsStillRunsThrough) {
  // Noise and a tone: nothing like the generated phones, still a full result.
  std::vector<int16_t> samples;
  // A fixed seed and arithmetic that wraps at 32 bits give the same noise in each run.
  uint32_t r = 7;
  for (int i = 0; i < 16000; ++i) {
    r = r * 1664525u + 1013904223u;
    double tone = 3000.0 * std::sin(2.0 * M_PI * 440.0 * i / 16000.0);
    // The noise lies in 0 to 1999 and the tone within 3000 of zero, so the sum stays between -3000
    // and 4999 and fits 16 bits.
    samples.push_back(int16_t(tone + double(int32_t(r >> 16) % 2000)));
  }
  fixturespeech::WriteWav(Tmp("noise.wav"), samples);
  WriteAlignInputs("noise", {"HELLO", "WORLD"});
  Console c;
  EXPECT_EQ(Align("noise", &c), 0) << c.out << c.err;
  std::vector<std::string> lines = Lines(TempDir::Read(Tmp("noise.rec")));
  ASSERT_EQ(lines.size(), 10u);
  for (const std::string &l : lines) EXPECT_GE(Fields(l).size(), 49u);
}

TEST_F(HViteTest, RecognitionPicksTheSpokenAlternative) {
  const std::string net = WriteRecognitionInputs();
  ASSERT_EQ(toolkitErrorFlag, 0);
  struct Case {
    std::vector<std::vector<std::string>> spoken;
    std::vector<std::string> words;
  };
  // Both sentences go through the same network, so a decoder that always took one branch would
  // fail a row.
  const Case cases[] = {{kHelloWorld, {"SENT-START", "HELLO", "WORLD", "SENT-END"}},
                        {{{"g", "uh", "d"}, {"m", "ao", "n", "ih", "ng"}},
                         {"SENT-START", "GOOD", "MORNING", "SENT-END"}}};
  for (const Case &c : cases) {
    // Removes the earlier result, so that a run that writes nothing cannot be judged by old words.
    std::filesystem::remove(Tmp("rec.rec"));
    fixturespeech::WriteWav(Tmp("rec.wav"), fixturespeech::Synthesise(fixturespeech::SegmentsFor(c.spoken)));
    Console out;
    EXPECT_EQ(Recognise(net, &out), 0) << out.out << out.err;
    std::vector<std::string> words;
    for (const std::string &l : Lines(TempDir::Read(Tmp("rec.rec")))) {
      std::vector<std::string> f = Fields(l);
      // Recognition writes shorter lines than alignment: four columns, and a fifth with the word
      // where one starts.
      ASSERT_TRUE(f.size() == 4 || f.size() == 5) << l;
      if (f.size() == 5) words.push_back(f[4]);
    }
    EXPECT_EQ(words, c.words);
  }
}

// A recognition run expands its network on a heap of one block sized by the
// lattice, 16 bytes an arc, however small the grammar.
TEST_F(HViteTest, RecognitionNetworkHeapHasSixteenBytesAnArc) {
  const std::string net = WriteRecognitionInputs();
  ASSERT_EQ(toolkitErrorFlag, 0);
  const std::string lattice = TempDir::Read(net);
  const size_t at = lattice.find("L=");
  ASSERT_NE(at, std::string::npos) << lattice;
  // Reads the arc count that follows the first L= in the network file; stoi stops at the first
  // character that is no digit.
  const int arcs = std::stoi(lattice.substr(at + 2));
  fixturespeech::WriteWav(Tmp("rec.wav"), fixturespeech::Synthesise(fixturespeech::SegmentsFor(kHelloWorld)));
  SetUpWith("memory.cfg", "HVITE: TRACE = 8\n");
  Console c;
  EXPECT_EQ(Recognise(net, &c), 0) << c.out << c.err;
  // Goes back to an untraced set-up before the checks on the output, because a failed ASSERT would
  // leave the test with tracing still on.
  SetUpWith("untraced.cfg", "HVITE: TRACE = 0\n");
  const size_t done = c.out.find("Memory State on Completion");
  ASSERT_NE(done, std::string::npos) << c.out;
  // Searches on from the completion heading, since heap figures printed earlier in the run would
  // not be the final ones.
  const size_t line = c.out.find(": Net heap[S]", done);
  ASSERT_NE(line, std::string::npos) << c.out;
  // The size stands before the heap's name, so the search goes back to the start of that line and
  // cuts out the part between.
  const size_t start = c.out.rfind('\n', line) + 1;
  const std::string stats = c.out.substr(start, line - start);
  const size_t siz = stats.find("siz=");
  ASSERT_NE(siz, std::string::npos) << stats;
  EXPECT_EQ(std::stoi(stats.substr(siz + 4)), 16 * arcs) << stats;
}

TEST_F(HViteTest, FailuresReturnTheFlagPrintTheMessagesAndTheNextRunIsClean) {
  fixturespeech::WriteWav(Tmp("err.wav"),
                          fixturespeech::Synthesise(fixturespeech::SegmentsFor(kHelloWorld)));
  // A word missing from the dictionary: reported, the rest aligned.
  WriteAlignInputs("err", {"HELLO", "NOWHERE", "WORLD"});
  Console c;
  // The run returns 1 and yet leaves a result for the words it knew, so a failing code does not
  // mean there is no file.
  EXPECT_EQ(Align("err", &c), 1);
  EXPECT_NE(c.err.find("LatticeFromLabels: Word NOWHERE not defined in dictionary"), std::string::npos)
      << c.err;
  EXPECT_NE(TempDir::Read(Tmp("err.rec")).find("HELLO"), std::string::npos);
  // A recording too short to pass through every model: no result, no error,
  // after a second run (the trace names each run's failure).
  std::filesystem::remove(Tmp("err.rec"));
  WriteAlignInputs("err", {"HELLO", "WORLD"});
  // A single short stretch of sil cannot carry a path through the phones of both words.
  fixturespeech::WriteWav(Tmp("err.wav"), fixturespeech::Synthesise({{"sil", 5}}));
  SetUpWith("traced.cfg", "HVITE: TRACE = 1\n");
  EXPECT_EQ(Align("err", &c), 0) << c.out << c.err;
  EXPECT_FALSE(std::filesystem::exists(Tmp("err.rec")));
  const std::string noTokens = "No tokens survived to final node of network";
  int runs = 0;
  // Moves on one character past each find, so each printed message is counted once.
  for (size_t at = c.out.find(noTokens); at != std::string::npos; at = c.out.find(noTokens, at + 1)) ++runs;
  EXPECT_EQ(runs, 2) << c.out;
  EXPECT_NE(c.out.find("Label file will be used to align each file\n"), std::string::npos) << c.out;
  EXPECT_NE(c.out.find("Created network with "), std::string::npos) << c.out;
  SetUpWith("untraced.cfg", "HVITE: TRACE = 0\n");
  // A missing dictionary.
  fixturespeech::WriteWav(Tmp("err.wav"),
                          fixturespeech::Synthesise(fixturespeech::SegmentsFor(kHelloWorld)));
  WriteAlignInputs("err", {"HELLO", "WORLD"});
  // WriteAlignInputs has just written the dictionary again, so it can be removed only after that
  // call.
  std::filesystem::remove(Tmp("err.dict"));
  EXPECT_EQ(Align("err", &c), 1);
  EXPECT_NE(c.err.find("ReadDict: Can't open file"), std::string::npos) << c.err;
  EXPECT_NE(c.err.find("Main: ReadDict failed"), std::string::npos) << c.err;
  EXPECT_FALSE(std::filesystem::exists(Tmp("err.rec")));
  // A missing master label file entry.
  WriteAlignInputs("err", {"HELLO", "WORLD"});
  // The file is well formed but its one entry is for another recording, so the lookup fails rather
  // than the reading of the file.
  std::ofstream(Tmp("err.mlf"), std::ios::binary) << "#!MLF!#\r\n\"*/other.lab\"\nHELLO\n";
  EXPECT_EQ(Align("err", &c), 1) << c.out << c.err;
  EXPECT_FALSE(std::filesystem::exists(Tmp("err.rec"))) << c.out << c.err << TempDir::Read(Tmp("err.rec"));
  // And then a clean run.
  WriteAlignInputs("err", {"HELLO", "WORLD"});
  // Comes straight after the failures, so anything they left behind would show here. The check
  // above found no err.rec, so the ten lines are from this run.
  EXPECT_EQ(Align("err", &c), 0) << c.out << c.err;
  EXPECT_EQ(Lines(TempDir::Read(Tmp("err.rec"))).size(), 10u);
}

TEST_F(HViteTest, MissingModelFileFailsSetUpAndEveryUtteranceUntilSetUpSucceeds) {
  toolkitErrorFlag = 0;
  std::string missing = dir_->File("hmmconf/absent");
  // The path was never written, so set-up fails and must leave no model set behind rather than
  // keep the suite's earlier one.
  Console c = Capture([&] { HVite(Conf("config").c_str(), missing.c_str(), Conf("hmmlist").c_str()); });
  EXPECT_EQ(toolkitErrorFlag, 1);
  EXPECT_EQ(HViteModelSet(), nullptr);
  fixturespeech::WriteWav(Tmp("nomodel.wav"),
                          fixturespeech::Synthesise(fixturespeech::SegmentsFor(kHelloWorld)));
  WriteAlignInputs("nomodel", {"HELLO", "WORLD"});
  EXPECT_EQ(Align("nomodel", &c), 1);
  EXPECT_FALSE(std::filesystem::exists(Tmp("nomodel.rec")));
  toolkitErrorFlag = 0;
  // Repeats the set-up with the real model file, which this test needs for its last run and later
  // tests need for theirs.
  Capture([&] { HVite(Conf("config").c_str(), Conf("hmmdefs").c_str(), Conf("hmmlist").c_str()); });
  ASSERT_EQ(toolkitErrorFlag, 0);
  EXPECT_EQ(Align("nomodel", &c), 0) << c.out << c.err;
  EXPECT_TRUE(std::filesystem::exists(Tmp("nomodel.rec")));
}


// The count includes the two dot entries and the descriptor opendir itself uses. These are the
// same at each call, so just the difference between two counts means something.
int OpenDescriptors() {
  int n = 0;
  if (DIR *d = opendir("/proc/self/fd")) {
    while (readdir(d)) ++n;
    closedir(d);
  }
  return n;
}

TEST_F(HViteTest, FiveHundredAlignmentsKeepMemoryAndFileHandlesFlat) {
  fixturespeech::WriteWav(Tmp("loop.wav"), fixturespeech::Synthesise(fixturespeech::SegmentsFor(
                                               {{"hh", "ax", "l", "ow"}}, 3, 4)));
  WriteAlignInputs("loop", {"HELLO"});
  // Twenty runs come first, so that memory which is taken once and then kept is already in the
  // starting figure.
  for (int i = 0; i < 20; ++i) ASSERT_EQ(Align("loop"), 0);
  std::string first = TempDir::Read(Tmp("loop.rec"));
  // Taken after the first result is stored, so that string does not count as growth.
  size_t before = AllocatedBytes();
  int fds = OpenDescriptors();
  for (int i = 0; i < 480; ++i) ASSERT_EQ(Align("loop"), 0);
  size_t after = AllocatedBytes();
  EXPECT_EQ(OpenDescriptors(), fds);
  // 64 KiB over 480 runs is about 136 bytes a run, so even a small block lost in each alignment
  // goes over the limit.
  EXPECT_LT(after, before + 64 * 1024) << before << " -> " << after;
  EXPECT_EQ(TempDir::Read(Tmp("loop.rec")), first);
}

}  // namespace

