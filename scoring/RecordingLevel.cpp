#include "scoring/RecordingLevel.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "scoring/WavFormat.h"

namespace {

constexpr int kQuietPeak = 32768 / 64;
constexpr int64_t kClippedPerMille = 10;

}  // namespace

std::optional<RecordingLevel> RecordingLevel::measure(const std::string& path) {
  const auto format = WavFormat::read(path);
  if (!format || format->channels != 1 || format->bitsPerSample != 16 || format->dataBytes < 2)
    return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(format->dataOffset));
  RecordingLevel level;
  std::vector<unsigned char> block(1 << 16);
  int64_t left = format->dataBytes & ~int64_t{1};
  while (left > 0 && in) {
    const auto want = static_cast<std::streamsize>(std::min<int64_t>(left, static_cast<int64_t>(block.size())));
    in.read(reinterpret_cast<char*>(block.data()), want);
    const std::streamsize got = in.gcount() & ~std::streamsize{1};
    for (std::streamsize i = 0; i < got; i += 2) {
      const int sample = static_cast<int16_t>(block[i] | block[i + 1] << 8);
      level.peak = std::max(level.peak, std::abs(sample));
      if (sample == 32767 || sample == -32768) ++level.fullScale;
    }
    level.samples += got / 2;
    left -= got;
    if (got == 0) break;
  }
  if (level.samples == 0) return std::nullopt;
  return level;
}

std::string RecordingLevel::problem() const {
  if (peak < kQuietPeak) return kErrRecordingTooQuiet;
  if (fullScale * 1000 > samples * kClippedPerMille) return kErrRecordingClipped;
  return "";
}
