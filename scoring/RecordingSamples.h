#pragma once
// The samples of a 16-bit mono recording, read once, and where its sound
// stands out of its own background: the level checks and the copy the
// aligner reads both take them from here.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "scoring/WavFormat.h"

// The stretches levels are measured in.
inline constexpr double kLevelBlockSeconds = 0.005;

struct RecordingSamples {
  WavFormat format;
  std::vector<int16_t> samples;

  // Nothing when the file is no 16-bit mono WAV file with samples.
  static std::optional<RecordingSamples> read(const std::string& path);
  // The same for a file whose format was read already.
  static std::optional<RecordingSamples> read(const std::string& path, const WavFormat& format);

  // The recording in stretches of 5 ms: the variance of each.
  std::vector<double> blockVariances() const;
  int blockSamples() const;
  // The first and one-past-last stretch that stand 9 dB (the speech
  // detector's margin) above the background, the level of the quietest
  // tenth of the stretches; {0, 0} when none does (silence, steady noise).
  std::pair<size_t, size_t> soundBlocks() const;
  static std::pair<size_t, size_t> soundBlocksOf(const std::vector<double>& variances);

  // The samples with a lead-in before them when the sound starts at once
  // (within the first 50 ms): the aligner puts silence before the first
  // word, and without frames to give it, the first word's opening phone is
  // taken for silence and the word judged wrong. The lead-in is 0.3 s of
  // the recording's own background, its quietest 0.1 s over and over.
  // Nothing when the recording has its own lead-in.
  std::optional<std::vector<int16_t>> withLeadIn() const;
};

// Writes samples as a 16-bit mono PCM WAV file.
bool writeWav(const std::string& path, const std::vector<int16_t>& samples, int sampleRate);

// Copies a recording for the aligner: with a lead-in when it starts at once
// (RecordingSamples::withLeadIn), else byte for byte. read: the recording's
// samples when they were read already (nothing reads them again).
bool copyRecordingForAlignment(const std::string& from, const std::string& to,
                               const RecordingSamples* read = nullptr);
