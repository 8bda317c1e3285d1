/*
 * Measures how far two texts agree, first in words and then in phones, through one
 * longest-common-subsequence routine. score() runs matchWords and goes on to matchPhones only when
 * the words gave a pair of ratios. Both expand each text into its possible readings or
 * pronunciations, compare the combinations pair by pair and keep the ratios of one pair.
 * matchPhones also adds words with unmatched phones to the caller's error map. setDictionary()
 * must come before phone matching, and init() sets the prefix of the feature names.
 */
#include "scoring/TextMatcher.h"

#include <utility>

#include "scoring/NumberReadings.h"
#include "scoring/ScoreConsts.h"
#include "scoring/TextUtils.h"
#include "scoring/ToolkitUtils.h"

std::vector<size_t> lcsMatches(const std::vector<std::string>& x, const std::vector<std::string>& y) {
  enum Move : unsigned char { Diagonal, Up, Left };
  const size_t nx = x.size(), ny = y.size();
  // Row 0 and column 0 stand for empty prefixes; len[i][j] is the length of the longest common
  // subsequence of the first i items of x and the first j of y.
  std::vector<std::vector<int>> len(nx + 1, std::vector<int>(ny + 1, 0));
  std::vector<std::vector<Move>> move(nx + 1, std::vector<Move>(ny + 1, Left));
  for (size_t i = 0; i < nx; ++i) {
    for (size_t j = 0; j < ny; ++j) {
      if (x[i] == y[j]) {
        len[i + 1][j + 1] = len[i][j] + 1;
        move[i + 1][j + 1] = Diagonal;
      } else if (len[i][j + 1] > len[i + 1][j]) {
        len[i + 1][j + 1] = len[i][j + 1];
        move[i + 1][j + 1] = Up;
      } else {
        // Ties go left, which keeps the later position in x: for x = a b and y = b a the result is
        // {1}, not {0}.
        len[i + 1][j + 1] = len[i + 1][j];
        move[i + 1][j + 1] = Left;
      }
    }
  }
  const int n = len[nx][ny];
  std::vector<size_t> matches(n);
  size_t i = nx, j = ny;
  // While matches remain to be found, len[i][j] is above zero, so the walk back never reads a move
  // from row or column 0. It meets the matches last first, and filling from the back leaves them
  // ascending.
  for (int found = 0; found < n;) {
    switch (move[i][j]) {
      case Up: --i; break;
      case Left: --j; break;
      case Diagonal:
        matches[n - 1 - found++] = i - 1;
        --i;
        --j;
        break;
    }
  }
  return matches;
}

std::vector<size_t> alignPhoneSequences(const std::vector<PhonemeInfo>& a,
                                        const std::vector<PhonemeInfo>& b) {
  auto names = [](const std::vector<PhonemeInfo>& s) {
    std::vector<std::string> out;
    for (const auto& p : s) out.push_back(p.phone);
    return out;
  };
  return lcsMatches(names(a), names(b));
}

std::vector<std::string> wordVariants(const std::string& word) {
  std::string lower = word;
  toLowerInPlace(lower);
  std::vector<std::string> variants = tokenReadings(lower);
  // The word itself is included even without other readings, so expandWordVariants never meets a
  // position without options.
  variants.push_back(lower);
  return variants;
}

namespace {

// Every combination of one option per position, the first position changing
// slowest; `options(i)` lists the extensions for position i. Stops (keeping
// what was built) at the first position without options.
template <typename Token, typename Options>
std::vector<std::vector<Token>> combine(size_t count, Options options) {
  std::vector<std::vector<Token>> sequences;
  for (size_t i = 0; i < count; ++i) {
    const std::vector<std::vector<Token>> extensions = options(i);
    // A gap at position 0 leaves nothing to extend, while a later gap cuts the sequences there:
    // with options at 0 and 1 but none at 2, they cover the first two positions.
    if (extensions.empty()) {
      if (i == 0) return {};
      break;
    }
    if (i == 0) {
      sequences = extensions;
      continue;
    }
    std::vector<std::vector<Token>> next;
    next.reserve(sequences.size() * extensions.size());
    for (const auto& s : sequences) {
      for (const auto& e : extensions) {
        next.push_back(s);
        next.back().insert(next.back().end(), e.begin(), e.end());
      }
    }
    sequences = std::move(next);
  }
  return sequences;
}

}  // namespace

std::vector<std::vector<std::string>> expandWordVariants(const std::vector<std::string>& words) {
  return combine<std::string>(words.size(), [&](size_t i) {
    std::vector<std::vector<std::string>> out;
    for (const auto& v : wordVariants(words[i])) out.push_back(splitWhitespace(v));
    return out;
  });
}

void TextMatcher::setDictionary(std::function<const ToolkitUtils&()> dictionary) {
  dictionary_ = std::move(dictionary);
}

void TextMatcher::init() { name_ = "asr"; }

std::vector<std::vector<PhonemeInfo>> TextMatcher::expandPronunciations(
    const std::vector<std::string>& words) const {
  const ToolkitUtils& dict = dictionary_();
  return combine<PhonemeInfo>(words.size(), [&](size_t i) {
    std::vector<std::vector<PhonemeInfo>> out;
    for (const auto& pron : dict.pronunciationsOf(words[i])) {
      std::vector<PhonemeInfo> phones;
      // The word index stays with each phone so that matchPhones can tell where a word ends in the
      // flat list.
      for (const auto& p : splitWhitespace(pron)) phones.push_back({p, static_cast<int>(i)});
      out.push_back(std::move(phones));
    }
    return out;
  });
}

std::vector<double> TextMatcher::matchWords(const std::string& a, const std::string& b) const {
  if (a.empty() || b.empty()) return {};
  const auto wa = splitWhitespace(cleanReferenceText(a));
  const auto wb = splitWhitespace(cleanReferenceText(b));
  if (wa.empty() || wb.empty()) return {};
  const auto ea = expandWordVariants(wa);
  const auto eb = expandWordVariants(wb);
  // Below any ratio, so the first pair is kept even when nothing matches.
  double best = -1;
  std::vector<double> kept;
  for (const auto& x : ea) {
    for (const auto& y : eb) {
      const double n = static_cast<double>(lcsMatches(x, y).size());
      const double p = n / x.size();
      if (p > best) {
        // Two matches between three tokens of x and two of y give {2/3, 1}.
        kept = {p, n / y.size()};
        best = p;
      }
    }
  }
  return kept;
}

std::vector<double> TextMatcher::matchPhones(const std::string& a, const std::string& b,
                                             WordErrorMap& errors) const {
  if (a.empty() || b.empty()) return {};
  const auto wa = splitWhitespace(a);
  const auto pa = expandPronunciations(wa);
  if (pa.empty()) return {};
  const auto pb = expandPronunciations(splitWhitespace(b));
  if (pb.empty()) return {};
  auto lowerWord = [&](int c) { return toLowerCopy(wa[c]); };
  double threshold = -1;
  std::vector<double> kept;
  std::vector<ErrorInfo> found;
  for (const auto& x : pa) {
    for (const auto& y : pb) {
      const auto m = alignPhoneSequences(x, y);
      const double n = static_cast<double>(m.size());
      const double p = n / x.size();
      if (!(p > threshold)) continue;
      kept = {p, n / y.size()};
      threshold = n / y.size();
      // Words found for a pair that has been replaced must not reach the caller.
      found.clear();
      int c = -1, u = 0, k = 0;
      std::set<std::string> unmatched;
      size_t next = 0;
      for (size_t pos = 0; pos < x.size(); ++pos) {
        if (x[pos].wordIndex > c) {
          if (c >= 0 && u >= 1)
            found.push_back({lowerWord(c), static_cast<double>(u) / (u + k), c, unmatched});
          unmatched.clear();
          c = x[pos].wordIndex;
          u = k = 0;
        }
        // m is ascending, so one cursor is enough: with m = {0, 2}, phones 0 and 2 count in k and
        // phone 1 in u.
        if (next < m.size() && m[next] == pos) {
          ++k;
          ++next;
        } else {
          unmatched.insert(x[pos].phone);
          ++u;
        }
      }
      if (c >= 0 && u >= k && u > 0)
        found.push_back({lowerWord(c), static_cast<double>(u) / (u + k), c, unmatched});
    }
  }
  // The caller's map is touched only here, once the pair is settled, so a word gets at most one
  // entry per call.
  for (auto& e : found) errors[e.wordIndex].push_back(e);
  return kept;
}

std::vector<ScoreInfo> TextMatcher::score(WordErrorMap& errors, const std::string& reference,
                                          const std::string& other) const {
  const auto w = matchWords(reference, other);
  if (w.size() != 2) return {};
  std::vector<ScoreInfo> features = {{name_ + ".wordp", w[0]}, {name_ + ".wordr", w[1]}};
  const auto p = matchPhones(reference, other, errors);
  // Without phone ratios the two word features still stand.
  if (p.size() == 2) {
    features.push_back({name_ + ".phonep", p[0]});
    features.push_back({name_ + ".phoner", p[1]});
  }
  return features;
}
