#pragma once

// Reads the recogniser's alignment result (.rec): one line per aligned
// phone with its start and end (100 ns units), name, two alignment scores,
// the scores of all 44 model phones over the same stretch and, on the first
// phone of each word, the word.

#include <array>
#include <string>
#include <vector>

#include "scoring/ScoreConsts.h"

// A reference word as the alignment saw it: the k-th word-starting line of
// a .rec belongs to the k-th entry. `index` is the word's position among
// all reference words, so a word that had to be left out of the alignment
// (no pronunciation) does not shift the positions of the words after it.
struct AlignedWord {
  std::string word;
  int index = 0;
};

// One aligned phone (silence excluded).
struct FAInfo {
  double start = 0;  // frames of 10 ms
  double end = 0;
  std::string phone;  // lower case
  double score = 0;
  double maxScore = 0;  // best of the 44 phone scores within the phone's class
  std::string word;
  int wordIndex = 0;
  int rank = 1;  // 1 + competitors of the same class scoring above `score`
  std::array<float, kPhoneCount> phoneScores{};
};

inline constexpr int kRecPhoneFields = 49;
inline constexpr int kRecWordStartFields = 50;

// A line of exactly 50 fields starts a word. Lines that cannot be read (too
// few fields, a phone before the first word, more words than given) are
// skipped; a short silence line ends the reading.
// An unreadable file gives an empty list.
std::vector<FAInfo> readRecFile(const std::string& path, const std::vector<AlignedWord>& words);

// The same with the words at their own positions 0, 1, 2, ...
std::vector<FAInfo> readRecFile(const std::string& path, const std::vector<std::string>& words);
