#include "scoring/RecordingLevel.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "scoring/ScoreResult.h"
#include "scoring/WavFormat.h"

namespace {

constexpr int kQuietPeak = 32768 / 64;
constexpr int64_t kClippedPerMille = 10;
// The stretches the sound's length is measured in.
constexpr double kBlockSeconds = 0.005;
// How much louder than the background a stretch of sound is.
constexpr double kStandsOutDb = 9;
// The longest knock: a sound of 0.2 s touches one stretch more than it fills.
constexpr double kLongestKnockSeconds = 0.2 + kBlockSeconds;

// Sums of one stretch of samples.
struct Block {
  double sum = 0, squares = 0;
  int count = 0;
  double variance() const { return count > 0 ? squares / count - (sum / count) * (sum / count) : 0; }
};

// From the first to the last block that stands out of the quietest tenth.
int soundBlocks(const std::vector<double>& variances) {
  if (variances.empty()) return 0;
  std::vector<double> sorted = variances;
  const auto tenth = sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 10);
  std::nth_element(sorted.begin(), tenth, sorted.end());
  // Digital silence has no level to stand out of: one step of the range.
  const double threshold = std::max(*tenth, 1.0) * std::pow(10.0, kStandsOutDb / 10);
  const auto loud = [threshold](double v) { return v > threshold; };
  const auto first = std::find_if(variances.begin(), variances.end(), loud);
  if (first == variances.end()) return 0;
  const auto last = std::find_if(variances.rbegin(), variances.rend(), loud).base();
  return static_cast<int>(last - first);
}

}  // namespace

std::optional<RecordingLevel> RecordingLevel::measure(const std::string& path) {
  const auto format = WavFormat::read(path);
  if (!format || format->channels != 1 || format->bitsPerSample != 16 || format->dataBytes < 2)
    return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(format->dataOffset));
  RecordingLevel level;
  const int blockSamples = std::max(1, static_cast<int>(std::lround(format->sampleRate * kBlockSeconds)));
  std::vector<double> variances;
  Block block;
  std::vector<unsigned char> bytes(1 << 16);
  int64_t left = format->dataBytes & ~int64_t{1};
  while (left > 0 && in) {
    const auto want = static_cast<std::streamsize>(std::min<int64_t>(left, static_cast<int64_t>(bytes.size())));
    in.read(reinterpret_cast<char*>(bytes.data()), want);
    const std::streamsize got = in.gcount() & ~std::streamsize{1};
    for (std::streamsize i = 0; i < got; i += 2) {
      const int sample = static_cast<int16_t>(bytes[i] | bytes[i + 1] << 8);
      level.peak = std::max(level.peak, std::abs(sample));
      if (sample == 32767 || sample == -32768) ++level.fullScale;
      block.sum += sample;
      block.squares += static_cast<double>(sample) * sample;
      if (++block.count == blockSamples) {
        variances.push_back(block.variance());
        block = {};
      }
    }
    level.samples += got / 2;
    left -= got;
    if (got == 0) break;
  }
  if (level.samples == 0) return std::nullopt;
  if (block.count > 0) variances.push_back(block.variance());
  if (format->sampleRate > 0)
    level.soundSeconds = soundBlocks(variances) * static_cast<double>(blockSamples) / format->sampleRate;
  return level;
}

std::string RecordingLevel::problem(bool detectsSpeech) const {
  if (peak < kQuietPeak) return kErrRecordingTooQuiet;
  if (fullScale * 1000 > samples * kClippedPerMille) return kErrRecordingClipped;
  if (detectsSpeech && soundSeconds > 0 && soundSeconds <= kLongestKnockSeconds + 1e-9) return kErrNoAlignResult;
  return "";
}
