#pragma once
// A recording's file read once (Recording): its format, the samples of a
// 16-bit mono recording and where its sound stands out of its own
// background. The checks and the copy the aligner reads take them from
// here; the toolkit reads only that copy.
#include <cstdint>
#include <functional>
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
  // The same of a file's bytes and their format.
  static std::optional<RecordingSamples> of(const std::string& bytes, const WavFormat& format);

  // The recording in stretches of 5 ms: the variance of each.
  std::vector<double> blockVariances() const;
  int blockSamples() const;
  // The first and one-past-last stretch that stand 9 dB (the speech
  // detector's margin) above the background, the level of the quietest
  // tenth of the stretches; {0, 0} when none does (silence, steady noise).
  std::pair<size_t, size_t> soundBlocks() const;
  static std::pair<size_t, size_t> soundBlocksOf(const std::vector<double>& variances);

  // The samples with silence put before them when the sound starts at once
  // (within the first 50 ms), and after them when it runs to the end (less
  // than 30 ms after it): the aligner puts silence before the first word
  // and after the last, and without frames to give it, a word's edge is
  // taken for silence and the reading misaligned, its words judged wrong.
  // The silence is 0.3 s of the recording's own background, its quietest
  // 0.1 s (or less when the sound leaves less) over and over. Nothing when
  // the recording has silence enough at both ends.
  std::optional<std::vector<int16_t>> withSilenceAround() const;
};

// A recording's file as read, once, by whoever scores it first.
struct Recording {
  std::string path;
  // The file as it stands, which the aligner's copy is when it needs no
  // silence put around it.
  std::string bytes;
  // Nothing when the file is no WAV file.
  std::optional<WavFormat> format;
  // When it is 16-bit mono PCM with samples.
  std::optional<RecordingSamples> samples;

  // Nothing when the file cannot be read, or is no regular file (a link to
  // one is followed). `wanted`,
  // when given, sees the format before the rest is read and may stop there
  // (false: nothing), so a file refused for its format costs no more.
  static std::optional<Recording> read(const std::string& path,
                                       const std::function<bool(const std::optional<WavFormat>&)>& wanted = {});
};

// Writes samples as a 16-bit mono PCM WAV file.
bool writeWav(const std::string& path, const std::vector<int16_t>& samples, int sampleRate);

// Copies a recording for the aligner: with silence put before or after it
// when its sound runs to that end (RecordingSamples::withSilenceAround),
// else byte for byte. read: the recording when it was read already (nothing
// reads the file again).
bool copyRecordingForAlignment(const std::string& from, const std::string& to, const Recording* read = nullptr);
