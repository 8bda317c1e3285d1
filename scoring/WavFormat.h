#pragma once
// The format block of a RIFF WAVE file, read without loading the samples.
#include <cstdint>
#include <optional>
#include <string>

struct WavFormat {
  int sampleRate = 0;
  int channels = 0;
  int bitsPerSample = 0;
  // Bytes of sound in the "data" chunk (as far as the file holds them); 0
  // when there is no such chunk after the format block.
  int64_t dataBytes = 0;
  // Where those bytes start in the file.
  int64_t dataOffset = 0;

  // Nothing when the file cannot be read or has no "fmt " chunk.
  static std::optional<WavFormat> read(const std::string& path);
  // Why the file is not a recording the engine takes (unreadable, not a WAV
  // file, not 16-bit mono, not sampled at sampleRate), naming the file;
  // empty when it is one.
  static std::string problem(const std::string& path, int sampleRate);

  double seconds() const {
    const int bytesPerSecond = sampleRate * channels * bitsPerSample / 8;
    return bytesPerSecond > 0 ? static_cast<double>(dataBytes) / bytesPerSecond : 0.0;
  }
};
