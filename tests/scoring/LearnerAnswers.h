// Answers a learner may hand in that hold no speech, or speech at the edges
// of the recording's range, made from the real-speech sample
// (espeak_good_morning.wav), with the right answer, the answer cut short and
// a reading of another sentence beside them, and the result each must get
// from the shipped model folder. Both the engine's table and the scoring
// command's are made from this list.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "scoring/ScoreResult.h"
#include "scoring/WavFormat.h"
#include "tests/scoring/ScoringTestSupport.h"

namespace learneranswers {

constexpr int kRate = 16000;
constexpr const char* kSampleText = "good morning how are you";

struct Answer {
  const char* what;
  std::string wav;
  std::string text;
  int status;          // of the result
  const char* errmsg;  // its message; "" with status 0
  // Graded as the right answer is, its mistakes the same; other answers
  // with status 0 are graded lower.
  bool asTheRightAnswer = false;
};

inline std::vector<int16_t> readSamples(const std::string& path) {
  const auto format = WavFormat::read(path);
  const std::string bytes = readBytes(path);
  std::vector<int16_t> out;
  if (!format) return out;
  for (int64_t i = 0; i + 1 < format->dataBytes; i += 2) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + format->dataOffset + i);
    out.push_back(static_cast<int16_t>(p[0] | p[1] << 8));
  }
  return out;
}

inline void writeWav(const std::string& path, const std::vector<int16_t>& samples) {
  auto le = [](std::string& b, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b += static_cast<char>(v >> (8 * i) & 0xFF);
  };
  const auto dataBytes = static_cast<uint32_t>(samples.size() * 2);
  std::string b = "RIFF";
  le(b, 36 + dataBytes, 4);
  b += "WAVEfmt ";
  le(b, 16, 4);
  le(b, 1, 2);
  le(b, 1, 2);
  le(b, kRate, 4);
  le(b, kRate * 2, 4);
  le(b, 2, 2);
  le(b, 16, 2);
  b += "data";
  le(b, dataBytes, 4);
  for (int16_t s : samples) le(b, static_cast<uint16_t>(s), 2);
  writeBytes(path, b);
}

// A faint hiss (a few steps of the 16-bit range), as a quiet room records.
inline std::vector<int16_t> hiss(double seconds, int amplitude, uint32_t seed = 7) {
  std::vector<int16_t> x(static_cast<size_t>(seconds * kRate));
  for (auto& s : x) {
    seed = seed * 1664525u + 1013904223u;
    s = static_cast<int16_t>(static_cast<int>((seed >> 8) % (2 * amplitude + 1)) - amplitude);
  }
  return x;
}

// A 440 Hz square wave of `seconds` at half of full scale, 1.4 s into 3 s of
// hiss of `background` (0: digital silence). It starts 20 samples into a
// 10 ms frame: there a 0.2 s tone fills one frame more of the speech
// detector's than it does from a frame's start.
inline std::vector<int16_t> tone(double seconds, int background) {
  std::vector<int16_t> x = hiss(3, background);
  const auto start = static_cast<size_t>(kRate * 1.4) + 20;
  for (size_t i = 0; i < static_cast<size_t>(std::lround(seconds * kRate)); ++i)
    x[start + i] = static_cast<int16_t>(x[start + i] + (i * 440 * 2 / kRate % 2 ? 16384 : -16384));
  return x;
}

inline std::vector<int16_t> scaled(const std::vector<int16_t>& x, double gain) {
  std::vector<int16_t> out;
  for (int16_t s : x) out.push_back(static_cast<int16_t>(std::clamp(std::lround(s * gain), -32768L, 32767L)));
  return out;
}

// Writes the recordings under dir.
inline std::vector<Answer> write(const TempDir& dir) {
  const std::vector<int16_t> speech = readSamples(testData("espeak_good_morning.wav"));
  // A knock of 0.2 s in a quiet room: a 1 kHz square wave dying away.
  std::vector<int16_t> click = hiss(3, 10);
  for (int i = 0; i < kRate / 5; ++i) {
    const double fade = 1.0 - static_cast<double>(i) / (kRate / 5);
    click[static_cast<size_t>(kRate * 1.4) + i] += static_cast<int16_t>(((i / 8) % 2 ? 26000 : -26000) * fade);
  }
  const std::vector<int16_t> tooShort(speech.begin() + kRate * 3 / 10, speech.begin() + kRate * 6 / 10);
  // The sample's speech ends 1.045 s in.
  const std::vector<int16_t> cutAfterSpeech(speech.begin(), speech.begin() + kRate * 1045 / 1000);
  const std::vector<int16_t> firstHalfSecond(speech.begin(), speech.begin() + kRate / 2);
  const std::vector<std::pair<std::string, std::vector<int16_t>>> files = {
      {"right.wav", speech},
      {"silence.wav", std::vector<int16_t>(3 * kRate, 0)},
      {"hiss.wav", hiss(3, 10)},
      {"noise.wav", hiss(3, 6000)},
      {"click.wav", click},
      {"tone.wav", tone(0.2, 0)},
      {"tone-in-hiss.wav", tone(0.2, 10)},
      {"quiet.wav", scaled(speech, 0.01)},  // -40 dB
      {"clipped.wav", scaled(speech, 3.16)},  // +10 dB
      {"short.wav", tooShort},
      {"cut.wav", cutAfterSpeech},
      {"first-half-second.wav", firstHalfSecond},
  };
  for (const auto& [name, samples] : files) writeWav(dir.file(name), samples);
  return {
      {"the right answer", dir.file("right.wav"), kSampleText, 0, ""},
      {"another sentence", dir.file("right.wav"), "children are playing in the park", 0, ""},
      {"silence", dir.file("silence.wav"), kSampleText, 1, kErrNoFeatureProvided},
      {"a quiet room", dir.file("hiss.wav"), kSampleText, 1, kErrNoFeatureProvided},
      {"white noise", dir.file("noise.wav"), kSampleText, 1, kErrNoFeatureProvided},
      {"a 0.2 s click", dir.file("click.wav"), kSampleText, 1, kErrNoFeatureProvided},
      // Starting just into a frame of the speech detector's, it is taken for
      // the start of speech, and graded as nothing of the text said.
      {"a 0.2 s tone in digital silence", dir.file("tone.wav"), kSampleText, 0, ""},
      {"a 0.2 s tone in a quiet room", dir.file("tone-in-hiss.wav"), kSampleText, 0, ""},
      // Speech is speech, however quiet or loud the recording.
      {"speech at -40 dB", dir.file("quiet.wav"), kSampleText, 0, "", true},
      {"speech clipped 10 dB", dir.file("clipped.wav"), kSampleText, 0, "", true},
      // Cut from the middle of the answer, it starts speaking at once: with
      // a lead-in of its own background it is aligned, and graded as the
      // little of the text it holds.
      {"0.3 s of speech", dir.file("short.wav"), kSampleText, 0, ""},
      // Cut right after its last word, with no silence after it: silence of
      // its own background is put there, and it is graded as it is whole.
      {"the answer cut right after its last word", dir.file("cut.wav"), kSampleText, 0, "", true},
      // Cut after "good morning", it is graded as that much of the text.
      {"the first 0.5 s of the answer", dir.file("first-half-second.wav"), kSampleText, 0, ""},
  };
}

}  // namespace learneranswers
