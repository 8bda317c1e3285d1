#pragma once
// The figures of sunfall-evaluate, kept apart from the scoring so the tests
// can feed them hand-made results: which word stands in for a word of the
// text, what a result JSON says, and the per-group tallies of what a user
// of sunfall-score sees.
#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace evaluate {

// What a user reads off one result JSON of sunfall-score.
struct Outcome {
  bool scored = false;  // status 0
  int score = 0;
  std::vector<int> mistakes;  // word positions
  // The value results are compared by: the score, an error below all.
  int rank() const { return scored ? score : -1; }
  bool flags(int pos) const;
};

// Reads a result JSON ({"status":…,"data":{"score":…,"mistake":[{"pos":…}]}});
// an unreadable text is an error result.
Outcome readOutcome(const std::string& json);

// Words that stand in for a word of the text. "Unlike" words are common
// words whose first sounds differ from most words'; a "near" word is one
// whose pronunciation is one phone away (one phone changed, dropped or
// added) and that has no pronunciation in common with the word: what a
// learner who mispronounces one phone of a word says instead.
class Swaps {
 public:
  // `dictionary`: word -> its pronunciations (phone names separated by
  // single spaces), as the model folder's "beep" lists them.
  explicit Swaps(std::map<std::string, std::vector<std::string>> dictionary);

  static const std::vector<std::string>& unlikeWords();
  // An unlike word for `word`, picked by `hash`, that the dictionary holds;
  // nothing when none does.
  std::optional<std::string> unlike(const std::string& word, uint64_t hash) const;
  // A near word for `word`, picked by `hash` among all of them (in their
  // alphabetical order); nothing when the word has no pronunciation or no
  // word is one phone away.
  std::optional<std::string> near(const std::string& word, uint64_t hash) const;
  // Every near word, alphabetically.
  std::vector<std::string> nearWords(const std::string& word) const;
  // The phones of the word's first pronunciation; 0 when it has none.
  int phoneCount(const std::string& word) const;

  // Reads a "beep" file (WORD<TAB>phones a line); an empty map when it
  // cannot be read.
  static std::map<std::string, std::vector<std::string>> readDictionary(const std::string& path);

 private:
  const std::vector<std::string>* pronunciations(const std::string& word) const;

  std::map<std::string, std::vector<std::string>> dictionary_;
  std::map<std::string, std::vector<std::string>> wordsOfPhones_;
  std::vector<std::string> phones_;
};

// The raters' classes and the engine's scores run from 1 to 5.
inline constexpr int kClasses = 5;

// Bands of the raters' word accuracy (0-10) that flag rates are given for.
struct AccuracyBand {
  int low, high;
  const char* name;
};
inline constexpr AccuracyBand kAccuracyBands[] = {{0, 4, "0-4"}, {5, 7, "5-7"}, {8, 9, "8-9"}, {10, 10, "10"}};
inline constexpr int kBandCount = 4;

// Words by their phone count: 1, 2, 3, 4, 5 or more (the bucket of n is
// min(n, 5) - 1; a word of unknown length is left out).
inline constexpr int kPhoneBuckets = 5;
inline int phoneBucket(int phones) { return phones < 1 ? -1 : std::min(phones, kPhoneBuckets) - 1; }

// A count out of a count.
struct Rate {
  long hits = 0, trials = 0;
  void add(bool hit) {
    hits += hit;
    ++trials;
  }
  double percent() const { return trials ? 100.0 * static_cast<double>(hits) / static_cast<double>(trials) : 0; }
};

// The tallies of one swap kind: the swapped word in the mistake list, the
// swapped text scored strictly lower than the right one, or the same.
struct SwapTally {
  Rate flagged, lower, tied;
};

// A group's flags by the phone count of the word flagged.
struct PhoneCountFigures {
  Rate unlikeFlagged[kPhoneBuckets];  // the swapped-in word in the mistake list
  long words[kPhoneBuckets] = {}, mistakes[kPhoneBuckets] = {};  // on the right text
  Rate lowFlagged[kPhoneBuckets], tenFlagged[kPhoneBuckets];     // rated 0-4, rated 10
  bool any() const;
  double mistakesPer100(int bucket) const;
};

struct GroupFigures {
  long utterances = 0, rightErrors = 0;
  SwapTally unlike, near;
  PhoneCountFigures byPhones;
  Rate otherLower;  // another sentence of the group scored strictly lower
  long words = 0, mistakes = 0;  // on the right text
  Rate scoredTop;                // right text scored 5
  // Rated learner speech: the words with a rater accuracy, and of them those
  // in the mistake list, in all and by band.
  long ratedWords = 0;
  Rate bands[kBandCount];
  long flagsOnTen = 0, flags = 0;
  std::vector<double> score, total;  // scored right texts with a rater total
  long engineHistogram[kClasses + 2] = {};  // error, 0, 1..5 (other values to the nearest end)
  long raterHistogram[kClasses + 1] = {};   // -, 1..5

  void add(const nlohmann::json& record);
  double mistakesPer100() const { return words ? 100.0 * static_cast<double>(mistakes) / static_cast<double>(words) : 0; }
  double correlation() const;
};

// One record of `sunfall-evaluate score`: the results of the right text and
// of its changed texts, with the rater scores of learner speech.
struct ScoredText {
  std::string role, text, json;
  int at = -1;  // the swapped word's position
  std::string word;
  int phones = 0;  // the swapped word's phone count (0 unknown)
};

// `phones`: the phone count of each word of the right text (0 unknown;
// empty leaves it out of the record).
nlohmann::json recordJson(const std::string& group, const std::string& id, const std::string& wav,
                          const std::string& kind, int words, const std::vector<ScoredText>& results,
                          double raterTotal, const std::vector<double>& wordAccuracy,
                          const std::vector<int>& phones = {});

}  // namespace evaluate
