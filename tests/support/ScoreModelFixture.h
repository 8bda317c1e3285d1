// Generator of the complete model folder the scoring engine reads: the
// generated 44-phone model set and its configuration (FixtureSpeech.h), a
// small pronunciation dictionary, the phone scorer's per-phone nets and
// weights, the rank scorer's confusion lists, the duration models, the
// classifier model and the five score nets, and sample recordings.
//
// Everything is computed here, nothing is hand-written:
//   - per-phone nets (FANN, 45 inputs): one hidden unit per competing phone
//     compares the phone's per-frame score with that competitor's; the
//     output is >= 0 only when the phone beats every competitor;
//   - duration models: the log of the generator's phone length (8 frames);
//   - classes 1 (poor) to 4 (good): the scorers' features over simulated
//     alignments in which 100, 50, 25 and 0 % of the phones were said as
//     another phone, as means and spreads per feature;
//   - score nets 1 to 4: linear nets on the text features.
#pragma once

#include <string>
#include <vector>

namespace scoremodelfixture {

// Words of the dictionary with their phones.
struct DictWord {
  std::string word;
  std::vector<std::string> phones;
};
const std::vector<DictWord>& Dictionary();

// Phones of the words of a text (upper- or lower-case); unknown words are
// left out.
std::vector<std::vector<std::string>> PhonesOf(const std::string& text);

// The sample text of the bundled recording.
inline constexpr const char* kSampleText = "good morning how are you";

// Writes the whole folder under root (created when missing). False when a
// file cannot be written.
bool WriteScoreModelFolder(const std::string& root);

// A WAV of the generator's speech for the words of `text`.
bool WriteRecording(const std::string& path, const std::string& text);
// The same for words said with the given phones.
bool WriteRecording(const std::string& path, const std::vector<std::vector<std::string>>& wordPhones);

}  // namespace scoremodelfixture
