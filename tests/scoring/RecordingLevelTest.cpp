// The level check's limits, at their edges, and how long a recording's
// sound lasts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "scoring/RecordingLevel.h"
#include "tests/scoring/LearnerAnswers.h"

namespace {

// A tone of learneranswers::tone whose edges ring faintly (+-4) for 5 ms
// either side, as a burst does once resampled.
std::vector<int16_t> ringing(std::vector<int16_t> x, double seconds) {
  const auto start = static_cast<size_t>(learneranswers::kRate * 1.4) + 20;
  const auto end = start + static_cast<size_t>(std::lround(seconds * learneranswers::kRate));
  const auto ring = static_cast<size_t>(learneranswers::kRate / 200);
  for (size_t i = 0; i < ring; ++i) {
    const int16_t edge = i % 2 ? 4 : -4;
    x[start - ring + i] = static_cast<int16_t>(x[start - ring + i] + edge);
    x[end + i] = static_cast<int16_t>(x[end + i] + edge);
  }
  return x;
}

TEST(RecordingLevel, QuietAndClippedAtTheirLimits) {
  TempDir dir;
  const auto measure = [&dir](const std::vector<int16_t>& samples) {
    learneranswers::writeWav(dir.file("level.wav"), samples);
    return RecordingLevel::measure(dir.file("level.wav"));
  };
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
    const auto level = measure(c.samples);
    ASSERT_TRUE(level.has_value());
    EXPECT_EQ(level->peak, c.peak);
    EXPECT_EQ(level->samples, static_cast<int64_t>(c.samples.size()));
    EXPECT_EQ(level->problem(), c.problem);
  }
  // How long the sound lasts, from the first to the last 5 ms standing out
  // of the background: a knock of 0.2 s is refused as nothing to align.
  const struct {
    const char* what;
    std::vector<int16_t> samples;
    double seconds;
    const char* problem;
  } sounds[] = {
      {"0.2 s in digital silence", learneranswers::tone(0.2, 0), 0.205, kErrNoFeatureProvided},
      {"0.2 s in hiss", learneranswers::tone(0.2, 10), 0.205, kErrNoFeatureProvided},
      {"0.2 s ringing 5 ms either side in digital silence", ringing(learneranswers::tone(0.2, 0), 0.2), 0.21,
       kErrNoFeatureProvided},
      {"0.25 s in hiss", learneranswers::tone(0.25, 10), 0.255, ""},
      {"steady noise", learneranswers::hiss(3, 6000), 0, ""},
      {"speech", learneranswers::readSamples(testData("espeak_good_morning.wav")), -1, ""},
  };
  for (const auto& c : sounds) {
    SCOPED_TRACE(c.what);
    const auto level = measure(c.samples);
    ASSERT_TRUE(level.has_value());
    if (c.seconds >= 0) {
      EXPECT_NEAR(level->soundSeconds, c.seconds, 1e-9);
    } else {
      EXPECT_GT(level->soundSeconds, 1.0);
    }
    EXPECT_EQ(level->problem(true), c.problem);
    // A front end without a speech detector aligns whatever sound it gets.
    EXPECT_EQ(level->problem(false), "");
  }
  // Nothing to measure: no samples, or no WAV file.
  EXPECT_FALSE(measure({}).has_value());
  writeBytes(dir.file("text.wav"), "not a recording");
  EXPECT_FALSE(RecordingLevel::measure(dir.file("text.wav")).has_value());
}

}  // namespace
