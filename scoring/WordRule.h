#pragma once
// Which words of an utterance were said wrong, judged on each word as a
// whole. A count of bad phones flags a two-phone word as soon as one phone
// slips and passes a long word said as another word when only one or two of
// its phones fail; the means of the word's figures (its phones' shortfall
// to the best phones, their nets' outputs, their ranks, their lengths) tell
// a word said right from one said wrong far better. The rule weighs them
// beside the same means over the other words of the utterance, which carry
// the speaker and the recording, with weights and limits fitted by the
// scorer trainer for each phone count ("scoremodel/word.rule"). A folder
// without the file judges words by the scorers' phone counts.
#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "scoring/ScorerBase.h"
#include "scoring/WordCheck.h"

// A word's figures the rule weighs, in this order.
inline constexpr int kWordFigures = 6;
using WordFigures = std::array<double, kWordFigures>;
inline constexpr std::array<const char*, kWordFigures> kWordFigureNames = {"goodness", "net",      "rank",
                                                                           "gap",      "duration", "gap-all"};
WordFigures figuresOf(const WordGoodness& word);

// A rule holds a line for the words of each phone count from 1 to this
// many, the last also for the longer words.
inline constexpr int kWordRulePhoneCounts = 5;

// The rule for words of one phone count and more.
struct WordRuleLine {
  double doubt = 0;  // a word whose log odds exceed this is a mistake (a doubt) ...
  double plain = 0;  // ... and above this a plain mistake
  double intercept = 0;
  // Weights of the word's figures, then of the others' medians.
  std::array<double, 2 * kWordFigures> weights{};
};

class WordRule {
 public:
  // Reads the rule from the model folder; a missing file leaves no rule, a
  // damaged one too (logged).
  void load(const std::string& modelDir);
  bool loaded() const { return !lines_.empty(); }
  // The rule a file's text holds; nothing when a line is neither a comment,
  // the "alone" line nor a phone count's line, or a phone count from 1 to
  // kWordRulePhoneCounts has no line (a file cut short); `why` then says
  // which line ("line 7 ...", "no line for words of 4 phones").
  static std::optional<WordRule> parse(const std::string& text, std::string* why = nullptr);
  // The file's text for a rule.
  static std::string format(const WordFigures& alone, const std::map<int, WordRuleLine>& lines);

  // The inputs of each word: its figures, then the medians of the other
  // words' (the fit's typical context when it is the utterance's only word).
  std::vector<std::array<double, 2 * kWordFigures>> inputs(const std::vector<WordGoodness>& words) const;
  // The line for a word of `phones` phones (the largest count at most it).
  const WordRuleLine* lineFor(int phones) const;
  // The log odds that a word with these inputs was said wrong.
  static double odds(const WordRuleLine& line, const std::array<double, 2 * kWordFigures>& input);
  // Records each word said wrong: ratio 1 for a plain mistake, 0.5 for a
  // doubt (the shares the mistake types are read from).
  void judge(const std::vector<WordGoodness>& words, WordErrorMap& errors) const;

 private:
  WordFigures alone_{};
  std::map<int, WordRuleLine> lines_;
};
