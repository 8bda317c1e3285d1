#include "scoring/WavFormat.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace {

constexpr int kPcm = 1;
constexpr int kFloat = 3;
// A block that names its coding by a GUID after the standard fields; the
// toolkit takes only the old tags, so such a file is refused whatever it
// holds.
constexpr int kExtensible = 0xFFFE;
// The standard fmt fields.
constexpr size_t kFmtBytes = 16;
// What to do with a file of another coding, or rate, that sox reads.
std::string convertIt(int sampleRate) {
  const std::string rate = sampleRate == WavFormat::kAnyRate ? "" : "-r " + std::to_string(sampleRate) + " ";
  return "convert it to plain 16-bit mono PCM, e.g. sox IN.wav " + rate + "-c 1 -b 16 OUT.wav";
}

uint32_t le(const unsigned char* p, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

}  // namespace

std::optional<WavFormat> WavFormat::read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return read(in);
}

std::optional<WavFormat> WavFormat::read(std::istream& in) {
  in.seekg(0, std::ios::end);
  const std::streamoff fileSize = in ? static_cast<std::streamoff>(in.tellg()) : 0;
  in.seekg(0);
  unsigned char riff[12];
  if (!in.read(reinterpret_cast<char*>(riff), sizeof riff) || std::memcmp(riff, "RIFF", 4) != 0 ||
      std::memcmp(riff + 8, "WAVE", 4) != 0)
    return std::nullopt;
  std::optional<WavFormat> found;
  // Chunks until "fmt " and then "data". A second format, or samples before
  // the format, leave what the samples are in doubt.
  for (;;) {
    unsigned char head[8];
    if (!in.read(reinterpret_cast<char*>(head), sizeof head)) return found;
    const uint32_t size = le(head + 4, 4);
    if (std::memcmp(head, "fmt ", 4) == 0) {
      if (found) return std::nullopt;
      unsigned char fmt[kFmtBytes];
      if (size < kFmtBytes || !in.read(reinterpret_cast<char*>(fmt), kFmtBytes)) return std::nullopt;
      WavFormat f;
      f.formatTag = static_cast<int>(le(fmt, 2));
      f.channels = static_cast<int>(le(fmt + 2, 2));
      f.sampleRate = le(fmt + 4, 4);
      f.bitsPerSample = static_cast<int>(le(fmt + 14, 2));
      found = f;
      in.seekg(static_cast<std::streamoff>(size - kFmtBytes) + (size & 1), std::ios::cur);
      continue;
    }
    if (std::memcmp(head, "data", 4) == 0) {
      if (!found) return std::nullopt;
      // A header written before the recording ended may claim more.
      const std::streamoff left = fileSize - static_cast<std::streamoff>(in.tellg());
      found->declaredBytes = size;
      found->heldBytes = std::max<int64_t>(0, left);
      found->dataBytes = std::max<int64_t>(0, std::min<int64_t>(size, left));
      found->dataOffset = static_cast<int64_t>(in.tellg());
      return found;
    }
    in.seekg(static_cast<std::streamoff>(size) + (size & 1), std::ios::cur);
  }
}

bool WavFormat::readable(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec) && access(path.c_str(), R_OK) == 0;
}

std::string WavFormat::secondsPast(double seconds, double limit, int leastDecimals) {
  constexpr int kMostDecimals = 9;
  char text[64];
  for (int decimals = leastDecimals;; ++decimals) {
    std::snprintf(text, sizeof text, "%.*f", decimals, seconds);
    if (std::strtod(text, nullptr) > limit || decimals >= kMostDecimals) return text;
  }
}

std::string WavFormat::unreadable(const std::string& path) { return "cannot read the recording " + path; }

std::string WavFormat::problem(const std::string& path, int sampleRate) {
  if (!readable(path)) return unreadable(path);
  return problem(path, WavFormat::read(path), sampleRate);
}

std::string WavFormat::problem(const std::string& path, const std::optional<WavFormat>& format, int sampleRate) {
  if (!format) return path + " is not a WAV file";
  if (format->formatTag == kExtensible)
    return path + " is written as WAVE_FORMAT_EXTENSIBLE, which is not taken; " + convertIt(sampleRate);
  if (format->formatTag != kPcm && format->formatTag != kFloat) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%04X", static_cast<unsigned>(format->formatTag));
    return path + " is compressed (WAV format " + code + "), not 16-bit PCM";
  }
  if (format->channels != 1 || format->bitsPerSample != 16 || format->formatTag != kPcm)
    return path + " is not 16-bit mono; " + convertIt(sampleRate);
  if (sampleRate != kAnyRate && format->sampleRate != sampleRate)
    return path + " is not sampled at " + std::to_string(sampleRate / 1000) + " kHz; " + convertIt(sampleRate);
  // A writer that cannot go back to put the length in (into a pipe) leaves
  // a mark in its place: a data size of 0, or of 2^31 bytes or about
  // (0x7FFFFFFF, 0x80000000, 0xFFFFFFFF). No take lasts 2^27 samples (over
  // two hours at 16 kHz), so a size from 2^28 bytes up is such a mark, and
  // so is 0 before sound: the header gives no length, and the file is not
  // cut short.
  constexpr int64_t kNoTakeBytes = int64_t{1} << 28;
  if (format->declaredBytes >= kNoTakeBytes || (format->declaredBytes == 0 && format->heldBytes > 0))
    return path + "'s header gives no length: a data size of " + std::to_string(format->declaredBytes) +
           " bytes where the file holds " + std::to_string(format->heldBytes) +
           ", the mark a writer into a pipe leaves; have sox write the length, e.g. sox --ignore-length IN.wav "
           "OUT.wav";
  // The toolkit reads the samples the header declares, or nothing.
  if (format->declaredBytes > format->dataBytes)
    return path + " is cut short: its header declares " + std::to_string(format->declaredBytes) +
           " bytes of sound, the file holds " + std::to_string(format->dataBytes);
  if (format->dataBytes < 2) return path + " holds no sound";
  return "";
}
