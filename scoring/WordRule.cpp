/*
 * Judges each word by a weighted sum of its own figures and the medians of the other words'
 * figures. load replaces the whole rule with what parse makes of the file, and format writes text
 * in the layout parse reads. judge builds the inputs of all words first, picks a line by phone
 * count, and records a mistake when the odds pass that line's limits. The order of the figures is
 * shared by figuresOf, the file's columns and the weights, so it must change in all of them
 * together.
 */
#include "scoring/WordRule.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "scoring/EngineLog.h"
#include "scoring/ScoreConsts.h"
#include "scoring/TextUtils.h"

namespace {

// parse and format both use this key, so a change to it makes files already written unreadable.
constexpr const char* kAloneKey = "alone";
// The ratio a mistake of the rule is recorded with: a plain one reaches the
// share that makes a mistake type 1, a doubt stays under it.
constexpr double kPlainRatio = 1.0;
constexpr double kDoubtRatio = 0.5;

// Needs at least one value, and takes a copy because nth_element reorders it. With an even count,
// everything before the middle is no larger than it, so the largest of those is the lower middle:
// 4, 1, 3, 2 gives (3 + 2) / 2 = 2.5.
double median(std::vector<double> values) {
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  if (values.size() % 2) return *middle;
  return (*middle + *std::max_element(values.begin(), middle)) / 2;
}

}  // namespace

// The position of each figure here selects its weight in odds, so the order has to match
// kWordFigureNames and the fitted files.
WordFigures figuresOf(const WordGoodness& w) {
  return {w.goodness, w.netOutput, w.rank, w.gap, w.duration, w.gapAll};
}

void WordRule::load(const std::string& modelDir) {
  const std::string path = withTrailingSlash(modelDir) + std::string(kWordRulePath);
  *this = WordRule();
  const auto text = readWholeFile(path);
  if (!text) return;
  engineLog() << kLogReadFile << path << "\n";
  std::string why;
  if (auto rule = parse(*text, &why))
    *this = std::move(*rule);
  else
    engineLog() << "word rule off: " << path << ": " << why << "\n";
}

std::optional<WordRule> WordRule::parse(const std::string& text, std::string* why) {
  const auto refuse = [&](const std::string& problem) -> std::optional<WordRule> {
    if (why) *why = problem;
    return std::nullopt;
  };
  // Doubt, plain and intercept, then two sets of six weights: 15 numbers after the phone count.
  constexpr size_t kLineNumbers = 3 + 2 * kWordFigures;
  WordRule rule;
  std::istringstream in(text);
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    // Blank and comment lines are counted too, so the number in a message is the line's place in
    // the file.
    ++number;
    const std::string at = "line " + std::to_string(number);
    const std::vector<std::string> fields = splitWhitespace(line);
    if (fields.empty() || fields[0][0] == '#') continue;
    std::vector<double> values;
    for (size_t i = 1; i < fields.size(); ++i) {
      const auto v = finiteNumber(fields[i]);
      if (!v) return refuse(at + " holds " + fields[i] + ", not a number");
      values.push_back(*v);
    }
    if (fields[0] == kAloneKey) {
      if (values.size() != kWordFigures)
        return refuse(at + " holds " + std::to_string(values.size()) + " figures after \"" + kAloneKey + "\", not " +
                      std::to_string(kWordFigures));
      std::copy(values.begin(), values.end(), rule.alone_.begin());
      continue;
    }
    const auto phones = phoneCountKey(fields[0]);
    if (!phones)
      return refuse(at + " starts with " + fields[0] + ", neither a phone count nor \"" + kAloneKey + "\"");
    if (values.size() != kLineNumbers)
      return refuse(at + " holds " + std::to_string(values.size()) + " numbers after its phone count, not " +
                    std::to_string(kLineNumbers));
    // The first six weights belong to the word itself, the next six to the others' medians, the
    // same layout inputs fills.
    WordRuleLine l{values[0], values[1], values[2], {}};
    std::copy(values.begin() + 3, values.end(), l.weights.begin());
    rule.lines_[*phones] = l;
  }
  // Each count has its own line: a rule that lost its last lines would
  // judge the longer words by a shorter word's line.
  for (int phones = 1; phones <= kWordRulePhoneCounts; ++phones)
    if (!rule.lines_.count(phones))
      return refuse("no line for words of " + std::to_string(phones) +
                    (phones == kWordRulePhoneCounts ? " or more phones" : phones == 1 ? " phone" : " phones"));
  return rule;
}

// The explanatory lines start with "#", which parse skips. Numbers are written with six
// significant digits, so a rule read back can differ slightly from the one given.
std::string WordRule::format(const WordFigures& alone, const std::map<int, WordRuleLine>& lines) {
  std::string text =
      "# word rule: a word was said wrong when its log odds, the intercept plus the weighted figures of\n"
      "# the word and the medians of the same figures over the other words of the utterance, exceed\n"
      "# the limit of a doubt (and of a plain mistake). Figures:";
  for (const char* name : kWordFigureNames) text += std::string(" ") + name;
  text += "\n# alone: the other words' medians for a word alone in its utterance\n";
  char cell[64];
  text += kAloneKey;
  for (double v : alone) {
    std::snprintf(cell, sizeof cell, " %.6g", v);
    text += cell;
  }
  text += "\n# least phones, doubt, plain, intercept, the word's weights, the others' weights\n";
  for (const auto& [phones, l] : lines) {
    text += std::to_string(phones);
    for (double v : {l.doubt, l.plain, l.intercept}) {
      std::snprintf(cell, sizeof cell, " %.6g", v);
      text += cell;
    }
    for (double v : l.weights) {
      std::snprintf(cell, sizeof cell, " %.6g", v);
      text += cell;
    }
    text += "\n";
  }
  return text;
}

std::vector<std::array<double, 2 * kWordFigures>> WordRule::inputs(const std::vector<WordGoodness>& words) const {
  std::vector<WordFigures> figures;
  for (const WordGoodness& w : words) figures.push_back(figuresOf(w));
  std::vector<std::array<double, 2 * kWordFigures>> out(words.size());
  for (size_t i = 0; i < words.size(); ++i) {
    std::copy(figures[i].begin(), figures[i].end(), out[i].begin());
    for (size_t k = 0; k < kWordFigures; ++k) {
      std::vector<double> others;
      for (size_t j = 0; j < words.size(); ++j)
        if (j != i) others.push_back(figures[j][k]);
      // With goodness -1, -2 and -6 in three words, the first word has -1 in slot 0 and the median
      // of -2 and -6, that is -4, in slot 6. Leaving the word itself out keeps a bad word from
      // shifting its own context.
      out[i][kWordFigures + k] = others.empty() ? alone_[k] : median(std::move(others));
    }
  }
  return out;
}

// Null for an empty rule, so judge records nothing when no rule was loaded.
const WordRuleLine* WordRule::lineFor(int phones) const { return forPhoneCount(lines_, phones); }

double WordRule::odds(const WordRuleLine& line, const std::array<double, 2 * kWordFigures>& input) {
  double y = line.intercept;
  for (size_t k = 0; k < input.size(); ++k) y += line.weights[k] * input[k];
  return y;
}

void WordRule::judge(const std::vector<WordGoodness>& words, WordErrorMap& errors) const {
  const auto in = inputs(words);
  for (size_t i = 0; i < words.size(); ++i) {
    const WordRuleLine* line = lineFor(words[i].phones);
    if (!line) continue;
    // With doubt 0 and plain 2, odds of 1.5 are recorded with ratio 0.5 and odds of 3 with ratio
    // 1; odds of exactly 0 are not recorded.
    const double y = odds(*line, in[i]);
    if (y > line->doubt)
      errors[words[i].wordIndex].push_back(
          ErrorInfo{words[i].word, y > line->plain ? kPlainRatio : kDoubtRatio, words[i].wordIndex, {}});
  }
}
