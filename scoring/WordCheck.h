#pragma once
// A check on whole words beside the scorers' phone rules. Each aligned
// phone is scored against every phone of its class over the same frames;
// a word whose phones, frame for frame, fall well short of the best phones
// of their class was most likely not said at all: another word took its
// place. The limit is a file of the model folder, fitted with the other
// scorer models; a folder without it scores as if there were no check.
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "scoring/ScorerBase.h"

class PhoneScorer;
class SegDurationScorer;

// One word group of an alignment (see forEachWordGroup) as the check sees it.
struct WordGoodness {
  std::string word;
  int wordIndex = 0;
  // Mean over the word's frames of the aligned phone's log likelihood less
  // that of the best phone of its class (vowels, or the other phones): 0
  // when every aligned phone is the best of its class, negative otherwise.
  double goodness = 0;
  // The share of the word's phones that some phone of their class outscores.
  double outscored = 0;
  int phones = 0;  // phones of the inventory in the word
  double frames = 0;
  // Means over the word's phones, when the scorers are given:
  double netOutput = 0;  // the phone nets' outputs (>= 0 said well); phones without a net left out
  double rank = 0;       // (rank - 1) / class size: 0 when every phone is the best of its class
  double gap = 0;        // each phone's own per-frame shortfall to the best of its class
  double duration = 0;   // how far ln(frames) lies from the phone's duration model, in its spreads
  // Over the word's frames, the aligned phones' log likelihood less that of
  // the best of all phones, whatever their class.
  double gapAll = 0;
};

// The word groups' figures; the scorers' means are filled when both are
// given (from the engine's loaded scorers).
std::vector<WordGoodness> wordGoodness(const std::vector<FAInfo>& segments, const PhoneScorer* nets = nullptr,
                                       const SegDurationScorer* durations = nullptr);

// The files of the word check and the word rule key their lines by a least
// phone count: the line of the largest key at most a word's phone count
// applies to it; a word shorter than every key has none.
template <typename T>
const T* forPhoneCount(const std::map<int, T>& byLeastPhones, int phones) {
  const auto it = byLeastPhones.upper_bound(phones);
  if (it == byLeastPhones.begin()) return nullptr;
  return &std::prev(it)->second;
}
// Such a key as a file spells it: a whole number from 1 to 1000.
std::optional<int> phoneCountKey(const std::string& field);

// The limits by the word's length (forPhoneCount); a word shorter than
// every key is not checked.
using WordLimits = std::map<int, double>;

class WordCheck {
 public:
  // Reads the limits from the model folder; a missing or unreadable file
  // turns the check off.
  void load(const std::string& modelDir);
  const std::optional<WordLimits>& limits() const { return limits_; }
  // The limit for a word of `phones` phones, if any.
  std::optional<double> limitFor(int phones) const;
  // Records every word whose goodness is below its limit, with the share of
  // its phones outscored as the ratio: a word outscored throughout is
  // reported as a wrong word, one with a single weak phone as a slip.
  void check(const std::vector<FAInfo>& segments, WordErrorMap& errors) const;
  // The limits a file's text holds: lines that are not blank or "#"
  // comments, each a limit for every word or a least phone count and its
  // limit; nothing when a line is neither or there is none.
  static std::optional<WordLimits> parseLimits(const std::string& text);

 private:
  std::optional<WordLimits> limits_;
};
