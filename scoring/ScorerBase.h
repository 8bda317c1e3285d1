#pragma once
// The common ground of the three scorers: named features, the words found
// mispronounced, and the walk over the aligned phones word by word.
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "scoring/RecFileReader.h"

// One named feature, such as "phone.correct".
struct ScoreInfo {
  std::string name;
  double value = 0;
};

// One word found mispronounced by one component.
struct ErrorInfo {
  std::string word;
  double ratio = 0;  // fraction of the word's phones found bad
  int wordIndex = 0;
  std::set<std::string> phones;  // unmatched phones (text matcher only)
};

// Word index -> the errors recorded for it, in the order recorded.
using WordErrorMap = std::map<int, std::vector<ErrorInfo>>;

// Records the word when at least 1/divisor of its phones are bad.
void recordWordError(WordErrorMap& errors, int wordIndex, const std::set<std::string>& badPhones,
                     const std::string& word, int phoneCount, int divisor);

// Hands each word group of the segments (a maximal run of segments of one
// word: the same `wordIndex` and `word`; with byPosition false, of one
// `word` text alone) to `group` as its first and one-past-last segment, in
// order.
using SegmentIt = std::vector<FAInfo>::const_iterator;
void forEachWordGroup(const std::vector<FAInfo>& segments,
                      const std::function<void(SegmentIt, SegmentIt)>& group, bool byPosition = true);

// Walks the segments word by word, a run of one word text being one word
// (a word said twice in a row counts its phones together, under the later
// position): `scoreSegment` judges one segment and returns true when its
// phone is bad; each finished word goes through recordWordError.
void walkWords(const std::vector<FAInfo>& segments, WordErrorMap& errors, int divisor,
               const std::function<bool(const FAInfo&)>& scoreSegment);

class ScorerBase {
 public:
  void setModelFolder(const std::string& folder);
  std::string name() const { return name_; }
  // Loads the scorer's model files; failures are printed, never raised.
  virtual void load() = 0;
  // Features in the scorer's fixed order; records bad words in `errors`.
  // Reads the loaded model only: scorings on several threads share it.
  virtual std::vector<ScoreInfo> score(const std::vector<FAInfo>& segments, WordErrorMap& errors,
                                       int divisor) const = 0;
  virtual ~ScorerBase() = default;

 protected:
  // Opens `file` under the model folder, logging the read, and hands every
  // line to `eachLine`; false (logged) when the file cannot be opened.
  bool readModelLines(std::string_view file, const std::function<void(std::string&)>& eachLine) const;

  std::string modelFolder_;
  std::string name_;
};
