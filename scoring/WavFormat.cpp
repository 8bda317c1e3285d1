#include "scoring/WavFormat.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

uint32_t le(const unsigned char* p, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

}  // namespace

std::optional<WavFormat> WavFormat::read(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  const std::streamoff fileSize = in ? static_cast<std::streamoff>(in.tellg()) : 0;
  in.seekg(0);
  unsigned char riff[12];
  if (!in.read(reinterpret_cast<char*>(riff), sizeof riff) || std::memcmp(riff, "RIFF", 4) != 0 ||
      std::memcmp(riff + 8, "WAVE", 4) != 0)
    return std::nullopt;
  std::optional<WavFormat> found;
  // Chunks until "fmt " and then "data": a few at most in any real recording.
  for (int chunk = 0; chunk < 64; ++chunk) {
    unsigned char head[8];
    if (!in.read(reinterpret_cast<char*>(head), sizeof head)) return found;
    const uint32_t size = le(head + 4, 4);
    if (!found && std::memcmp(head, "fmt ", 4) == 0) {
      unsigned char fmt[16];
      if (size < sizeof fmt || !in.read(reinterpret_cast<char*>(fmt), sizeof fmt)) return std::nullopt;
      WavFormat f;
      f.channels = static_cast<int>(le(fmt + 2, 2));
      f.sampleRate = static_cast<int>(le(fmt + 4, 4) & 0x7FFFFFFF);
      f.bitsPerSample = static_cast<int>(le(fmt + 14, 2));
      found = f;
      in.seekg(static_cast<std::streamoff>(size - sizeof fmt) + (size & 1), std::ios::cur);
      continue;
    }
    if (found && std::memcmp(head, "data", 4) == 0) {
      // A header written before the recording ended may claim more.
      const std::streamoff left = fileSize - static_cast<std::streamoff>(in.tellg());
      found->dataBytes = std::max<int64_t>(0, std::min<int64_t>(size, left));
      found->dataOffset = static_cast<int64_t>(in.tellg());
      return found;
    }
    in.seekg(static_cast<std::streamoff>(size) + (size & 1), std::ios::cur);
  }
  return found;
}

std::string WavFormat::problem(const std::string& path, int sampleRate) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec) || !std::ifstream(path, std::ios::binary))
    return "cannot read the recording " + path;
  const auto format = read(path);
  if (!format) return path + " is not a WAV file";
  if (format->channels != 1 || format->bitsPerSample != 16) return path + " is not 16-bit mono";
  if (format->sampleRate != sampleRate)
    return path + " is not sampled at " + std::to_string(sampleRate / 1000) + " kHz";
  return "";
}
