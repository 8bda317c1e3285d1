#pragma once
// Compares the reference text with a second text (a transcript of what the
// learner said) word by word, over the words' spoken readings, and phone by
// phone, over their pronunciations.
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "scoring/ScorerBase.h"

class ToolkitUtils;

struct PhonemeInfo {
  std::string phone;
  int wordIndex = 0;
};

// Positions in `x` of a longest common subsequence of x and y, ascending.
std::vector<size_t> lcsMatches(const std::vector<std::string>& x, const std::vector<std::string>& y);
std::vector<size_t> alignPhoneSequences(const std::vector<PhonemeInfo>& a,
                                        const std::vector<PhonemeInfo>& b);
// The word's spoken readings, then the lower-cased word itself.
std::vector<std::string> wordVariants(const std::string& word);
// Every combination of the words' variants as token lists.
std::vector<std::vector<std::string>> expandWordVariants(const std::vector<std::string>& words);

class TextMatcher {
 public:
  // Where the pronunciations come from: asked when a text is matched, so a
  // dictionary loaded on first use is loaded only when one is.
  void setDictionary(std::function<const ToolkitUtils&()> dictionary);
  void init();
  // asr.wordp and asr.wordr, then asr.phonep and asr.phoner when both texts
  // have pronunciations; nothing when either text is empty.
  std::vector<ScoreInfo> score(WordErrorMap& errors, const std::string& reference,
                               const std::string& other) const;
  std::vector<double> matchWords(const std::string& a, const std::string& b) const;
  std::vector<double> matchPhones(const std::string& a, const std::string& b, WordErrorMap& errors) const;
  std::vector<std::vector<PhonemeInfo>> expandPronunciations(const std::vector<std::string>& words) const;

 private:
  std::function<const ToolkitUtils&()> dictionary_;
  std::string name_;
};
