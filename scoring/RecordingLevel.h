#pragma once
// How loud a 16-bit mono recording is, and whether that leaves anything to
// grade. The speech detector of the model folder's front end hands the
// aligner only what stands out of the recording's own background, so
// steady noise and a short knock reach no alignment; but it judges levels
// against each other, so speech far too quiet to be heard, or flattened at
// full scale, would still be graded. These are caught here from the
// samples, before any alignment (a silent recording among them). So is a
// knock of 0.2 s, which the detector, counting whole frames, takes for the
// start of speech at nearly half the places it may start.
#include <cstdint>
#include <optional>
#include <string>

#include "scoring/ScoreResult.h"


struct RecordingSamples;

struct RecordingLevel {
  // The largest sample magnitude (0 to 32768).
  int peak = 0;
  int64_t samples = 0;
  // Samples at either end of the 16-bit range.
  int64_t fullScale = 0;
  // How long the recording's sound lasts, in seconds: from the first to the
  // last 5 ms that stand 9 dB (the detector's margin) above its background,
  // the level of its quietest tenth; 0 when nothing stands out (silence,
  // steady noise).
  double soundSeconds = 0;

  // Nothing when the file is no 16-bit mono WAV file with samples.
  static std::optional<RecordingLevel> measure(const std::string& path);
  // Of samples read already.
  static RecordingLevel of(const RecordingSamples& recording);

  // kErrRecordingTooQuiet when the loudest sample stays below 1/64 of full
  // scale (-36 dB): 13 dB under the quietest learner recording we measured.
  // kErrRecordingClipped when more than 1 % of the samples sit at full
  // scale: none of the learner recordings has one such sample, speech raised
  // 10 dB past full scale has 2 %. For a folder whose front end detects
  // speech (`detectsSpeech`), the empty alignment's "no feature provided"
  // when the sound lasts 0.2 s or less (a click, a knock, a beep; 0.215 s
  // with the ringing of its edges), as the detector answers most of them:
  // the shortest sound of the 5,655 recordings of speech of the training
  // corpora lasts 0.75 s, a word said alone 0.25 s. Empty otherwise.
  std::string problem(bool detectsSpeech = false) const;
};
