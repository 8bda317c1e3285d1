// The fast net reader gives the library's own net for the model folder's
// files, and leaves every other kind of file to the library.
#include <gtest/gtest.h>

#include <floatfann.h>

#include <cstring>
#include <filesystem>
#include <random>

#include "scoring/FannTextReader.h"
#include "tests/scoring/ScoringTestSupport.h"
#include "tests/support/ScoreModelFixture.h"

namespace {

namespace fs = std::filesystem;

// Each net file of the generated folder is loaded twice, by readFannText and by the library, and
// both copies run on the same inputs: the nets are compared by what they compute, not field by
// field.
TEST(FannTextReader, ReadsTheSameNetsAsTheLibrary) {
  TempDir dir;
  {
    LogCapture quiet;
    ASSERT_TRUE(scoremodelfixture::WriteScoreModelFolder(dir.str()));
  }
  std::mt19937 random(7);
  std::uniform_real_distribution<float> value(-900.0f, 1.0f);
  int nets = 0;
  for (const char* folder : {"nnet/nets", "scoremodel/nnet"}) {
    for (const auto& entry : fs::directory_iterator(dir.file(folder))) {
      SCOPED_TRACE(entry.path().string());
      fann* fast = readFannText(entry.path().string());
      fann* library = fann_create_from_file(entry.path().c_str());
      ASSERT_NE(fast, nullptr);
      ASSERT_NE(library, nullptr);
      ASSERT_EQ(fann_get_num_input(fast), fann_get_num_input(library));
      ASSERT_EQ(fann_get_num_output(fast), fann_get_num_output(library));
      for (int k = 0; k < 20; ++k) {
        std::vector<float> input(fann_get_num_input(library));
        // Odd rounds keep the drawn range of -900 to 1, even ones shrink it a thousandfold: a
        // drawn -450 goes in as -450 or as -0.45. Large inputs can saturate an activation function
        // and hide a wrong weight, which small ones still show.
        for (float& v : input) v = value(random) * (k % 2 ? 1.0f : 0.001f);
        const unsigned outputs = fann_get_num_output(library);
        // fann_run returns the net's own output array, at the same address on each call, so the
        // two calls bound one valid range, copied here.
        std::vector<float> a(fann_run(fast, input.data()), fann_run(fast, input.data()) + outputs);
        const float* b = fann_run(library, input.data());
        // Bit for bit: the same weights, functions and steepnesses.
        EXPECT_EQ(std::memcmp(a.data(), b, outputs * sizeof(float)), 0);
      }
      fann_destroy(fast);
      fann_destroy(library);
      ++nets;
    }
  }
  // Without this floor, empty folders would pass with nothing compared.
  EXPECT_GT(nets, 40);
}

TEST(FannTextReader, LeavesOtherFilesToTheLibrary) {
  TempDir dir;
  // A shortcut net: another layout of connections.
  fann* shortcut = fann_create_shortcut(2, 3, 1);
  ASSERT_TRUE(shortcut);
  fann_save(shortcut, dir.file("shortcut.net").c_str());
  fann_destroy(shortcut);
  EXPECT_EQ(readFannText(dir.file("shortcut.net")), nullptr);

  fann* plain = fann_create_standard(3, 2, 3, 1);
  fann_save(plain, dir.file("plain.net").c_str());
  fann_destroy(plain);
  const std::string text = readBytes(dir.file("plain.net"));
  // The intact file has to be accepted first; otherwise the refusals below could come from the
  // net's shape and not from the damage.
  fann* read = readFannText(dir.file("plain.net"));
  EXPECT_NE(read, nullptr);
  fann_destroy(read);
  struct Case {
    const char* what;
    std::string bytes;
  };
  // Each text is the accepted one with a single change; the first replaces only the header line,
  // keeping everything from the first line break on.
  const Case cases[] = {
      {"another version", "FANN_FIX_2.0" + text.substr(text.find('\n'))},
      {"cut short", text.substr(0, text.size() - 40)},
      {"empty", ""},
      {"no connections line", text.substr(0, text.find("connections ("))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeBytes(dir.file("bad.net"), c.bytes);
    EXPECT_EQ(readFannText(dir.file("bad.net")), nullptr);
  }
  EXPECT_EQ(readFannText(dir.file("absent.net")), nullptr);
}

}  // namespace
