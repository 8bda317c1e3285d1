// Speech synthesised to match the generated 44-phone model set
// (ModelFixture.h), and the model folder around it.
//
// The generated models tell phones apart only by the signs of cepstra 1-6
// (repeated in 7-12): phone p carries the bits of p + 1. A frame whose
// cepstra have exactly that sign pattern is nearest to phone p whatever their
// sizes, so each phone segment is a sum of sinusoids at the centres of the
// mel filterbank channels, with amplitudes chosen so that the log filterbank
// outputs form the cosine series of a cepstrum with those signs. Everything
// is deterministic: the same phones give the same samples.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fixturespeech {

struct Segment {
  std::string phone;
  int frames = 8;  // 10 ms frames
};

struct SpeechOptions {
  int sampleRate = 16000;
  int numChans = 26;         // must match NUMCHANS of the folder's config
  double preEmphasis = 0.97; // PREEMCOEF of the config, compensated here
  double cepstrumSize = 1.0; // size of each synthesised cepstrum coefficient
  double peak = 12000.0;     // largest sample value
};

// Samples of the segments in order.
std::vector<int16_t> Synthesise(const std::vector<Segment> &segments,
                                const SpeechOptions &options = {});
// A 16 kHz mono 16-bit PCM WAV file with a 44-byte header.
bool WriteWav(const std::string &path, const std::vector<int16_t> &samples, int sampleRate = 16000);

// Segments for words: "sil" at both ends, then each word's phones.
std::vector<Segment> SegmentsFor(const std::vector<std::vector<std::string>> &wordPhones,
                                 int framesPerPhone = 8, int silFrames = 20);

// The configuration the fixture folder uses (SOURCEFORMAT = WAV).
std::string FixtureConfigText();

// Writes <root>/hmmconf/{config,hmmdefs,hmmlist} and an empty <root>/hmmtmp.
bool WriteModelFolder(const std::string &root);

}  // namespace fixturespeech
