#include "scoring/RecordingLevel.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "scoring/RecordingSamples.h"
#include "scoring/ScoreResult.h"

namespace {

constexpr int kQuietPeak = 32768 / 64;
constexpr int64_t kClippedPerMille = 10;
// The longest knock: a sound of 0.2 s touches one stretch more than it
// fills, and its edges ring on into a stretch either side once filtered (a
// burst resampled to the models' rate), which digital silence shows.
constexpr double kLongestKnockSeconds = 0.2 + 3 * kLevelBlockSeconds;

}  // namespace

std::optional<RecordingLevel> RecordingLevel::measure(const std::string& path) {
  const auto recording = RecordingSamples::read(path);
  if (!recording) return std::nullopt;
  return of(*recording);
}

RecordingLevel RecordingLevel::of(const RecordingSamples& recording) {
  RecordingLevel level;
  level.samples = static_cast<int64_t>(recording.samples.size());
  for (const int sample : recording.samples) {
    level.peak = std::max(level.peak, std::abs(sample));
    if (sample == 32767 || sample == -32768) ++level.fullScale;
  }
  const auto [first, last] = recording.soundBlocks();
  const double blockSeconds = static_cast<double>(recording.blockSamples()) / recording.format.sampleRate;
  level.soundSeconds = static_cast<double>(last - first) * blockSeconds;
  return level;
}

std::string RecordingLevel::problem(bool detectsSpeech) const {
  if (peak < kQuietPeak) return kErrRecordingTooQuiet;
  if (fullScale * 1000 > samples * kClippedPerMille) return kErrRecordingClipped;
  if (detectsSpeech && soundSeconds > 0 && soundSeconds <= kLongestKnockSeconds + 1e-9) return kErrNoFeatureProvided;
  return "";
}
