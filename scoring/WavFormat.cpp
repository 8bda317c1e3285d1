#include "scoring/WavFormat.h"

#include <cstdint>
#include <cstring>
#include <fstream>

namespace {

uint32_t le(const unsigned char* p, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

}  // namespace

std::optional<WavFormat> WavFormat::read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  unsigned char riff[12];
  if (!in.read(reinterpret_cast<char*>(riff), sizeof riff) || std::memcmp(riff, "RIFF", 4) != 0 ||
      std::memcmp(riff + 8, "WAVE", 4) != 0)
    return std::nullopt;
  // Chunks until "fmt ": a few at most in any real recording.
  for (int chunk = 0; chunk < 64; ++chunk) {
    unsigned char head[8];
    if (!in.read(reinterpret_cast<char*>(head), sizeof head)) return std::nullopt;
    const uint32_t size = le(head + 4, 4);
    if (std::memcmp(head, "fmt ", 4) == 0) {
      unsigned char fmt[16];
      if (size < sizeof fmt || !in.read(reinterpret_cast<char*>(fmt), sizeof fmt)) return std::nullopt;
      WavFormat f;
      f.channels = static_cast<int>(le(fmt + 2, 2));
      f.sampleRate = static_cast<int>(le(fmt + 4, 4) & 0x7FFFFFFF);
      f.bitsPerSample = static_cast<int>(le(fmt + 14, 2));
      return f;
    }
    in.seekg(static_cast<std::streamoff>(size) + (size & 1), std::ios::cur);
  }
  return std::nullopt;
}
