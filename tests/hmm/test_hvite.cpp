// The aligner and recogniser entry points, end to end on the generated model
// folder with recordings synthesised to match its phone models.
#include <gtest/gtest.h>

#include <dirent.h>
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
#include "tests/support/FixtureSpeech.h"

namespace {

using fixturespeech::Segment;

std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string l;
  while (std::getline(in, l)) out.push_back(l);
  return out;
}

std::vector<std::string> Fields(const std::string &line) {
  std::vector<std::string> out;
  std::istringstream in(line);
  std::string f;
  while (in >> f) out.push_back(f);
  return out;
}

const std::vector<std::vector<std::string>> kHelloWorld = {{"hh", "ax", "l", "ow"},
                                                           {"w", "er", "l", "d"}};

class HViteTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    ASSERT_TRUE(fixturespeech::WriteModelFolder(dir_->path()));
    Console c = Capture([] {
      HVite(Conf("config").c_str(), Conf("hmmdefs").c_str(), Conf("hmmlist").c_str());
    });
    ASSERT_EQ(toolkitErrorFlag, 0) << c.out << c.err;
    ASSERT_NE(HViteModelSet(), nullptr);
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override { toolkitErrorFlag = 0; }

  static std::string Conf(const std::string &name) { return dir_->path() + "/hmmconf/" + name; }
  static std::string Tmp(const std::string &name) { return dir_->path() + "/hmmtmp/" + name; }

  // The files the engine writes for one alignment of "HELLO WORLD".
  static void WriteAlignInputs(const std::string &base, const std::vector<std::string> &words) {
    std::ofstream d(Tmp(base + ".dict"));
    d << "HELLO          hh ax l ow\n"
      << "WORLD          w er l d\n"
      << "GOOD           g uh d\n"
      << "MORNING        m ao n ih ng\n"
      << "SIL             sil\n";
    std::ofstream m(Tmp(base + ".mlf"), std::ios::binary);
    m << "#!MLF!#\r\n\"*/" << base << ".lab\"\n";
    for (const auto &w : words) m << w << "\n";
  }

  static int Align(const std::string &base, Console *out = nullptr) {
    toolkitErrorFlag = 0;
    std::string mlf = Tmp(base + ".mlf"), dict = Tmp(base + ".dict"), wav = Tmp(base + ".wav");
    const char *argv[] = {"SIL", mlf.c_str(), dict.c_str(), wav.c_str()};
    int rc = 0;
    Console c = Capture([&] { rc = HViteProcessUtterance(4, argv, 0); });
    if (out) *out = c;
    return rc;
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
  if (getenv("SHOWREC")) printf("%s", rec.c_str());
  ASSERT_EQ(lines.size(), 10u) << rec << c.out << c.err;
  const std::vector<std::string> phones = {"sil", "hh", "ax", "l", "ow", "w", "er", "l", "d", "sil"};
  const std::vector<std::string> words = {"SIL", "HELLO", "", "", "", "WORLD", "", "", "", "SIL"};
  for (size_t i = 0; i < lines.size(); ++i) {
    std::vector<std::string> f = Fields(lines[i]);
    ASSERT_EQ(f.size(), words[i].empty() ? 49u : 50u) << lines[i];
    EXPECT_EQ(f[2], phones[i]);
    if (!words[i].empty()) {
      EXPECT_EQ(f[49], words[i]);
    }
  }
}

}  // namespace
