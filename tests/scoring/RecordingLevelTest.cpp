// The level check's limits, at their edges.
#include <gtest/gtest.h>

#include "scoring/RecordingLevel.h"
#include "tests/scoring/LearnerAnswers.h"

namespace {

TEST(RecordingLevel, QuietAndClippedAtTheirLimits) {
  TempDir dir;
  struct Case {
    const char* what;
    std::vector<int16_t> samples;
    int peak;
    const char* problem;
  };
  // 1,000 samples: at most 10 may sit at full scale.
  auto withFullScale = [](int count, int16_t value) {
    std::vector<int16_t> x(1000, 2000);
    for (int i = 0; i < count; ++i) x[static_cast<size_t>(i)] = value;
    return x;
  };
  const Case cases[] = {
      {"below 1/64 of full scale", {0, 511, -511, 3}, 511, kErrRecordingTooQuiet},
      {"at 1/64 of full scale", {0, -512, 100}, 512, ""},
      {"1 % at full scale", withFullScale(10, 32767), 32767, ""},
      {"1.1 % at full scale", withFullScale(11, -32768), 32768, kErrRecordingClipped},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string wav = dir.file("level.wav");
    learneranswers::writeWav(wav, c.samples);
    const auto level = RecordingLevel::measure(wav);
    ASSERT_TRUE(level.has_value());
    EXPECT_EQ(level->peak, c.peak);
    EXPECT_EQ(level->samples, static_cast<int64_t>(c.samples.size()));
    EXPECT_EQ(level->problem(), c.problem);
  }
  // Nothing to measure: no samples, or no WAV file.
  learneranswers::writeWav(dir.file("empty.wav"), {});
  EXPECT_FALSE(RecordingLevel::measure(dir.file("empty.wav")).has_value());
  writeBytes(dir.file("text.wav"), "not a recording");
  EXPECT_FALSE(RecordingLevel::measure(dir.file("text.wav")).has_value());
}

}  // namespace
