#pragma once
// The format block of a RIFF WAVE file, read without loading the samples.
#include <optional>
#include <string>

struct WavFormat {
  int sampleRate = 0;
  int channels = 0;
  int bitsPerSample = 0;

  // Nothing when the file cannot be read or has no "fmt " chunk.
  static std::optional<WavFormat> read(const std::string& path);
};
