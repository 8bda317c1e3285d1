/*
 * Turns phone labels, rater scores and measured figures into the scorer's models: durations and
 * class spreads, linear and logistic fits, limits, cut points and small neural nets. Rater records
 * are read into a map first, and utterances then take their phones from it or from the dictionary.
 * Both regressions standardise their columns, solve a linear system and convert the coefficients
 * back to raw features, so a finished fit needs no scaling by its user. A fit's scores can be cut
 * into classes by share, the cuts refined by correlation, and fit and cuts turned into per-class
 * Gaussians. The functions share no mutable state of their own, but net training reseeds the C
 * library's process-wide random generator.
 */
#include "tools/scorertrain/ScorerTraining.h"

#include <floatfann.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>

#include "scoring/TextUtils.h"
#include "scoring/ToolkitUtils.h"

namespace scorertrain {

// Entries already in the map stay, and a repeated id replaces the earlier record, so the last line
// for an id wins.
bool readScores(const std::string& path, std::map<std::string, nlohmann::json>& scores, size_t* skipped) {
  if (skipped) *skipped = 0;
  if (path == "-") return true;
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    if (trimmed(line).empty()) continue;
    // With exceptions turned off a malformed line yields a discarded value, which is not an object
    // and so falls into the skip branch below.
    nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
    if (!j.is_object() || !j.contains("id") || !j["id"].is_string()) {
      if (skipped) ++*skipped;
      continue;
    }
    // The id is copied out before the record is moved, because the move leaves nothing dependable
    // in j to read it from.
    const std::string id = j["id"].get<std::string>();
    scores[id] = std::move(j);
  }
  return true;
}

// Returns a reference into the object itself, or to a static null that outlives the call. The
// object must therefore live as long as the result is used; a chained lookup through an absent
// field simply yields null again.
const nlohmann::json& ratedField(const nlohmann::json& object, const char* key) {
  static const nlohmann::json none;
  if (!object.is_object()) return none;
  const auto it = object.find(key);
  return it == object.end() ? none : *it;
}

// A number stored as text counts as no score: the string "8" gives -1, the number 8 gives 8.0.
double ratedScore(const nlohmann::json& object, const char* key) {
  const nlohmann::json& value = ratedField(object, key);
  return value.is_number() ? value.get<double>() : -1.0;
}

// Fills the words' phones (and rater scores) of an utterance; false when a
// word has no usable pronunciation.
bool preparePhones(Utterance& u, const std::map<std::string, nlohmann::json>& scores,
                   const ToolkitUtils& dict) {
  // A rater record takes precedence over the dictionary. Words, rated and wordAccuracy grow
  // together, one entry per word, so an index means the same word in all three. On false the words
  // added before the bad one remain in the utterance.
  const auto found = scores.find(u.id);
  if (found != scores.end()) {
    const nlohmann::json& j = found->second;
    u.total = ratedScore(ratedField(j, "sentence"), "total");
    u.accuracy = ratedScore(ratedField(j, "sentence"), "accuracy");
    const nlohmann::json& words = ratedField(j, "words");
    // An utterance that has a record but no word list fails here; it does not fall back to the
    // dictionary, which would label rated speech as said right.
    if (!words.is_array()) return false;
    for (const auto& w : words) {
      const nlohmann::json &text = ratedField(w, "text"), &phones = ratedField(w, "phones"),
                           &acc = ratedField(w, "phones-accuracy");
      if (!phones.is_array()) return false;
      WordPhones wp{text.is_string() ? text.get<std::string>() : std::string(), {}};
      std::vector<double> rated;
      for (size_t i = 0; i < phones.size(); ++i) {
        // A phone that is not text, or that the phone table does not know, rejects the whole
        // utterance, since dropping it would shift the later phones against their scores.
        const std::string p = phones[i].is_string() ? modelPhoneOfCorpusPhone(phones[i].get<std::string>()) : "";
        if (p.empty()) return false;
        wp.phones.push_back(p);
        // Scores are paired with phones by position. Three phones with the accuracies [2, 1] give
        // 2, 1 and -1, so a short list costs only the missing scores.
        rated.push_back(acc.is_array() && i < acc.size() && acc[i].is_number() ? acc[i].get<double>() : -1.0);
      }
      if (wp.phones.empty()) return false;
      u.words.push_back(std::move(wp));
      u.rated.push_back(std::move(rated));
      u.wordAccuracy.push_back(ratedScore(w, "accuracy"));
    }
    return !u.words.empty();
  }
  for (const std::string& word : splitWhitespace(cleanReferenceText(u.text))) {
    const WordPronunciation pron = dict.lookupWord(word, true);
    if (pron.pronunciations.empty()) return false;
    // Without a record the speech is taken as said right: each phone gets the native score and the
    // word 10, while the utterance's total and accuracy are left as they were.
    WordPhones wp{word, splitWhitespace(pron.pronunciations[0])};
    u.rated.push_back(std::vector<double>(wp.phones.size(), kNativePhoneScore));
    u.wordAccuracy.push_back(10);
    u.words.push_back(std::move(wp));
  }
  return !u.words.empty();
}


WordChange changeOneWord(const std::vector<std::string>& words, const std::vector<std::string>& pool,
                         uint64_t hash, const ToolkitUtils& dict) {
  if (words.empty() || pool.empty()) return {};
  // The hash picks both the position and the start in the pool, so the same text is changed the
  // same way on each run. With hash 100, seven words and a pool of five, the position is 100 % 7 =
  // 2 and the search starts at 100 / 13 % 5 = 2, wrapping round the pool once.
  const size_t at = hash % words.size();
  const WordPronunciation original = dict.lookupWord(words[at], true);
  const std::string said = original.pronunciations.empty() ? std::string() : original.pronunciations[0];
  for (size_t k = 0; k < pool.size(); ++k) {
    const std::string& cand = pool[(hash / 13 + k) % pool.size()];
    if (toUpperCopy(cand) == toUpperCopy(words[at])) continue;
    const WordPronunciation p = dict.lookupWord(cand, false);
    // Only first pronunciations are compared. When the replaced word has none, `said` is empty and
    // does not rule out a candidate that has a sound.
    if (p.pronunciations.empty() || p.pronunciations[0] == said) continue;
    return {static_cast<int>(at), cand};
  }
  return {};
}

uint64_t stableHash(const std::string& text) {
  // 64-bit FNV-1a.
  uint64_t h = 1469598103934665603ull;
  // Reading the bytes as unsigned keeps the hash equal on platforms where plain char is signed,
  // where a byte above 127 would otherwise be sign-extended before the XOR.
  for (unsigned char c : text) {
    h ^= c;
    // Overflow is intended here: unsigned arithmetic wraps modulo 2^64 by definition.
    h *= 1099511628211ull;
  }
  return h;
}

int scoreClassOfTotal(double total) {
  // Halving and rounding up gives the class: 7 becomes 3.5 and then 4, 8 becomes 4. The small
  // subtraction keeps a total that rounding left just above 8 in class 4. A total of 0 is lifted
  // to the lowest class by the clamp, and so is the -1 of an unknown total, so that has to be told
  // apart before the call.
  const int cls = static_cast<int>(std::ceil(total / 2.0 - 1e-9));
  return std::clamp(cls, kLowestClass, kHighestClass);
}

std::string modelPhoneOfCorpusPhone(const std::string& corpusPhone) {
  // The corpus writes General American phones in upper case with a stress
  // digit on vowels; the engine's inventory tells the reduced vowel of an
  // unstressed AH apart and has no stress otherwise.
  static const std::map<std::string, std::string> table = {
      {"AA", "aa"}, {"AE", "ae"}, {"AH", "ah"}, {"AO", "ao"}, {"AW", "aw"}, {"AY", "ay"},
      {"B", "b"},   {"CH", "ch"}, {"D", "d"},   {"DH", "dh"}, {"EH", "eh"}, {"ER", "er"},
      {"EY", "ey"}, {"F", "f"},   {"G", "g"},   {"HH", "hh"}, {"IH", "ih"}, {"IY", "iy"},
      {"JH", "jh"}, {"K", "k"},   {"L", "l"},   {"M", "m"},   {"N", "n"},   {"NG", "ng"},
      {"OW", "ow"}, {"OY", "oy"}, {"P", "p"},   {"R", "r"},   {"S", "s"},   {"SH", "sh"},
      {"T", "t"},   {"TH", "th"}, {"UH", "uh"}, {"UW", "uw"}, {"V", "v"},   {"W", "w"},
      {"Y", "y"},   {"Z", "z"},   {"ZH", "zh"}};
  std::string base;
  char stress = 0;
  for (char c : corpusPhone) {
    // Only the digits 0 to 2 are taken as stress. Any other digit stays in the base and makes the
    // lookup fail, giving the empty string.
    if (c >= '0' && c <= '2') {
      stress = c;
    } else {
      base += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
  }
  // This has to come before the table, which knows AH only as the full vowel. Other vowels ignore
  // their stress, so "ER0" and "ER1" both give "er".
  if (base == "AH" && stress == '0') return "ax";
  const auto it = table.find(base);
  return it == table.end() ? std::string() : it->second;
}

const std::vector<std::pair<std::string, std::string>>& learnerSwaps() {
  // Substitutions Mandarin-speaking and other learners of English are
  // known for: fricatives they lack, the l/r and v/w pairs, final voicing,
  // and the tense/lax and open vowel pairs.
  static const std::vector<std::pair<std::string, std::string>> swaps = {
      {"s", "th"},  {"f", "th"},  {"t", "th"},  {"d", "dh"},  {"z", "dh"},  {"w", "v"},
      {"v", "w"},   {"l", "r"},   {"r", "l"},   {"n", "l"},   {"l", "n"},   {"s", "z"},
      {"sh", "s"},  {"s", "sh"},  {"sh", "ch"}, {"ch", "jh"}, {"zh", "jh"}, {"p", "b"},
      {"t", "d"},   {"k", "g"},   {"n", "ng"},  {"ng", "n"},  {"hh", "f"},  {"y", "jh"},
      {"iy", "ih"}, {"ih", "iy"}, {"eh", "ae"}, {"ae", "eh"}, {"uw", "uh"}, {"uh", "uw"},
      {"aa", "ah"}, {"ah", "aa"}, {"ao", "ow"}, {"ow", "ao"}, {"eh", "ey"}, {"ax", "er"},
      {"ah", "er"}, {"aa", "ao"}, {"ah", "ax"}, {"iy", "ay"}, {"ao", "oy"}, {"eh", "ea"},
      {"ih", "ia"}, {"ao", "oh"}, {"aa", "aw"}, {"ih", "ey"}, {"uw", "ow"}, {"ey", "ay"},
      {"b", "p"},   {"f", "hh"},  {"jh", "y"},  {"z", "zh"},  {"sh", "zh"}, {"k", "hh"}};
  // The pairs have a direction: "s" for "th" is listed, "th" for "s" is not. Some second phones,
  // such as "ea", "ia" and "oh", are ones the corpus phone table above never yields.
  return swaps;
}

// Works in two passes over the logarithms, mean first and then spread. Lengths 4 and 16 give a
// mean of ln 8 = 2.079 and a spread of ln 2 = 0.693.
GaussModel fitLogDuration(const std::vector<double>& frames, double sdFloor) {
  double sum = 0, sq = 0;
  int n = 0;
  for (double f : frames) {
    // Written as a negation so that NaN is left out as well as zero and negative lengths.
    if (!(f > 0)) continue;
    sum += std::log(f);
    ++n;
  }
  // A real spread cannot be negative, so -1 marks the absence of data beyond doubt.
  if (n == 0) return {0, -1};
  const double mean = sum / n;
  for (double f : frames)
    if (f > 0) sq += (std::log(f) - mean) * (std::log(f) - mean);
  // The floor matters when the lengths are all equal or there is just one: the spread is then 0,
  // which a normal density cannot divide by.
  return {mean, std::max(std::sqrt(sq / n), sdFloor)};
}

std::vector<GaussModel> fitColumns(const std::vector<std::vector<double>>& rows, double sdFloor) {
  std::vector<GaussModel> models;
  if (rows.empty()) return models;
  // The first row sets the number of columns. A shorter row is left out of the columns it lacks,
  // and extra values in a longer one are ignored.
  for (size_t c = 0; c < rows[0].size(); ++c) {
    double sum = 0, sq = 0;
    int n = 0;
    for (const auto& r : rows)
      if (c < r.size() && std::isfinite(r[c])) {
        sum += r[c];
        ++n;
      }
    const double mean = n ? sum / n : 0;
    for (const auto& r : rows)
      if (c < r.size() && std::isfinite(r[c])) sq += (r[c] - mean) * (r[c] - mean);
    // The floor is added, not taken as a minimum: a spread of 0.3 with a floor of 0.1 gives 0.4. A
    // column without finite values becomes mean 0 with the floor as its spread, which keeps later
    // columns in their places.
    models.push_back({mean, (n ? std::sqrt(sq / n) : 0) + sdFloor});
  }
  return models;
}

std::string classModelLine(int classId, const std::vector<GaussModel>& models) {
  std::string line = std::to_string(classId);
  for (const GaussModel& g : models) {
    char field[96];
    // Each field starts with its own separator, so class 3 with mean 1.5 and spread 0.25 gives "3
    // 1.500000;0.250000".
    std::snprintf(field, sizeof field, " %.6f;%.6f", g.mean, g.sd);
    line += field;
  }
  return line;
}

OperatingPoint lowerLimit(std::vector<double> right, const std::vector<double>& wrong, double maxFalseReject) {
  OperatingPoint op;
  if (right.empty()) {
    // Nothing lies below minus infinity, so without right values nothing is rejected and both
    // shares stay 0.
    op.limit = -std::numeric_limits<double>::infinity();
    return op;
  }
  std::sort(right.begin(), right.end());
  // The limit is the sorted value at index k, which leaves at most k values below it. Eight values
  // and a share of 0.25 give k = 2: the third lowest becomes the limit and two are rejected. The
  // minimum keeps the index in range for a share of 1 or more.
  const size_t k = std::min(right.size() - 1, static_cast<size_t>(std::max(0.0, maxFalseReject) *
                                                                  static_cast<double>(right.size())));
  op.limit = right[k];
  const auto below = [&](const std::vector<double>& v) {
    if (v.empty()) return 0.0;
    double n = 0;
    // The comparison is strict, so a value equal to the limit passes; ties at the limit can only
    // lower the share rejected.
    for (double x : v) n += x < op.limit;
    return n / static_cast<double>(v.size());
  };
  op.falseReject = below(right);
  op.caught = below(wrong);
  return op;
}

double upperLimit(const std::vector<double>& right, double budget) {
  if (right.empty()) return std::numeric_limits<double>::infinity();
  std::vector<double> negated;
  for (double v : right) negated.push_back(-v);
  // The k-th highest right value, k = budget * n: it and every value above
  // it but those k stay unflagged only when the limit is that value.
  std::sort(negated.begin(), negated.end());
  // For the right values 1 to 8 and a budget of 0.25, k is 2 and the negated list starts -8, -7,
  // -6. The limit is 6, and just 7 and 8 are flagged.
  const size_t k = std::min(right.size() - 1,
                            static_cast<size_t>(std::max(0.0, budget) * static_cast<double>(right.size())));
  return -negated[k];
}

double LinearFit::predict(const std::vector<double>& x) const {
  double y = intercept;
  // The coefficients already apply to raw features, so mean and sd play no part here. An empty fit
  // predicts 0.
  for (size_t i = 0; i < beta.size() && i < x.size(); ++i) y += beta[i] * x[i];
  return y;
}

namespace {

// The columns a fit uses, standardised: each column's mean and spread over
// the rows; a column without spread (beyond rounding of its mean) or left
// out by `use` is not used.
struct Columns {
  std::vector<double> mean, sd;
  std::vector<size_t> used;
  std::vector<double> z(const std::vector<double>& row) const {
    std::vector<double> out(used.size());
    // The division is sound because a column without spread has had its sd set to 1. The row must
    // be as wide as those the columns were computed from.
    for (size_t j = 0; j < used.size(); ++j) out[j] = (row[used[j]] - mean[used[j]]) / sd[used[j]];
    return out;
  }
};

// Needs at least one row, and rows no narrower than the first; both fits return early on empty
// input before calling it.
Columns standardise(const std::vector<std::vector<double>>& rows, const std::vector<bool>& use) {
  Columns c;
  const size_t n = rows[0].size();
  const double count = static_cast<double>(rows.size());
  c.mean.assign(n, 0);
  c.sd.assign(n, 0);
  for (const auto& r : rows)
    for (size_t i = 0; i < n; ++i) c.mean[i] += r[i] / count;
  for (const auto& r : rows)
    for (size_t i = 0; i < n; ++i) c.sd[i] += (r[i] - c.mean[i]) * (r[i] - c.mean[i]) / count;
  for (size_t i = 0; i < n; ++i) {
    // The threshold grows with the mean because summing r / count leaves rounding noise of that
    // scale: at a mean of 1000 a spread must exceed about 1e-6 to count. The negated test also
    // drops a column whose spread is NaN.
    const bool constant = !(std::sqrt(c.sd[i]) > 1e-9 * (1 + std::fabs(c.mean[i])));
    // Until here c.sd holds the variance; the root is taken only now.
    c.sd[i] = constant ? 1 : std::sqrt(c.sd[i]);
    // An empty `use` admits all columns, while one that is too short leaves out the columns past
    // its end.
    if (!constant && (use.empty() || (i < use.size() && use[i]))) c.used.push_back(i);
  }
  return c;
}

// Solves a x = the last column of `a` (m rows of m + 1) in place by
// Gauss-Jordan elimination with partial pivoting; a singular direction
// gives 0.
std::vector<double> solve(std::vector<std::vector<double>> a) {
  const size_t m = a.size();
  for (size_t c = 0; c < m; ++c) {
    size_t pivot = c;
    for (size_t r = c + 1; r < m; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
    std::swap(a[c], a[pivot]);
    // Skipping a vanishing pivot leaves the other unknowns solvable, and the same threshold below
    // turns this one into 0.
    if (std::fabs(a[c][c]) < 1e-300) continue;
    for (size_t r = 0; r < m; ++r) {
      if (r == c) continue;
      const double f = a[r][c] / a[c][c];
      // Starts at column c because the pivot row is already cleared to its left. For 2x + y = 5
      // and x + 3y = 10 the first factor 0.5 leaves 2.5y = 7.5, then 0.4 times that row leaves 2x
      // = 2, so x = 1 and y = 3.
      for (size_t k = c; k <= m; ++k) a[r][k] -= f * a[c][k];
    }
  }
  std::vector<double> x(m);
  for (size_t j = 0; j < m; ++j) x[j] = std::fabs(a[j][j]) < 1e-300 ? 0 : a[j][m] / a[j][j];
  return x;
}

// The fit on the raw features from coefficients on standardised ones.
LinearFit unstandardised(const Columns& c, double intercept, const std::vector<double>& b) {
  LinearFit fit;
  fit.mean = c.mean;
  fit.sd = c.sd;
  fit.beta.assign(c.mean.size(), 0);
  fit.intercept = intercept;
  for (size_t j = 0; j < c.used.size(); ++j) {
    const size_t i = c.used[j];
    // Follows from b * (x - m) / s = (b / s) * x - b * m / s. With b = 3, s = 2 and m = 10 the raw
    // coefficient is 1.5 and the intercept drops by 15. Columns not used keep the coefficient 0.
    fit.beta[i] = b[j] / c.sd[i];
    fit.intercept -= fit.beta[i] * c.mean[i];
  }
  return fit;
}

}  // namespace

LinearFit ridgeFit(const std::vector<std::vector<double>>& rows, const std::vector<double>& targets,
                   double lambda, const std::vector<bool>& use) {
  // Mismatched input gives an empty fit, whose prediction is 0 for any row.
  if (rows.empty() || rows.size() != targets.size()) return {};
  const Columns c = standardise(rows, use);
  const double count = static_cast<double>(rows.size());
  double ty = 0;
  for (double t : targets) ty += t / count;
  const size_t m = c.used.size();
  // Normal equations on standardised columns: (Z'Z + lambda n I) b = Z'y.
  std::vector<std::vector<double>> a(m, std::vector<double>(m + 1, 0));
  for (size_t r = 0; r < rows.size(); ++r) {
    const std::vector<double> z = c.z(rows[r]);
    for (size_t j = 0; j < m; ++j) {
      for (size_t k = 0; k < m; ++k) a[j][k] += z[j] * z[k];
      // Centring the targets removes the need for an intercept column: the standardised columns
      // average 0, so the prediction at the feature means is the mean target.
      a[j][m] += z[j] * (targets[r] - ty);
    }
  }
  // The products above are sums over the rows, so the penalty is scaled by their number to mean
  // the same for any sample size. With a single used column the diagonal is n, and lambda = 1
  // halves its coefficient.
  for (size_t j = 0; j < m; ++j) a[j][j] += lambda * count;
  return unstandardised(c, ty, solve(std::move(a)));
}

LinearFit logisticFit(const std::vector<std::vector<double>>& rows, const std::vector<bool>& positive,
                      double lambda) {
  if (rows.empty() || rows.size() != positive.size()) return {};
  const Columns c = standardise(rows, {});
  const size_t m = c.used.size();
  // Each class weighs half of the whole, however rare its rows.
  double positives = 0;
  for (bool p : positive) positives += p;
  const double count = static_cast<double>(rows.size());
  // With one class alone the likelihood has no finite maximum, as the free intercept could grow
  // without end. A constant log odds of -1 or 1 with zero coefficients is returned instead.
  if (positives == 0 || positives == count) return unstandardised(c, positives == 0 ? -1 : 1, std::vector<double>(m));
  // With 10 positives in 100 rows the weights are 5 and 0.556, so each side sums to 50.
  const double wPositive = count / (2 * positives), wNegative = count / (2 * (count - positives));
  std::vector<std::vector<double>> z;
  z.reserve(rows.size());
  for (const auto& r : rows) z.push_back(c.z(r));
  // Newton steps on the penalised log likelihood; the intercept (index m)
  // is not penalised.
  std::vector<double> b(m + 1, 0);
  for (int step = 0; step < 50; ++step) {
    std::vector<std::vector<double>> h(m + 1, std::vector<double>(m + 2, 0));
    for (size_t r = 0; r < z.size(); ++r) {
      double eta = b[m];
      for (size_t j = 0; j < m; ++j) eta += b[j] * z[r][j];
      const double p = 1 / (1 + std::exp(-eta));
      const double w = positive[r] ? wPositive : wNegative;
      // g is the row's share of the gradient and v its share of the curvature. The matrix h
      // gathers v in its square part and g in its last column, the layout solve expects.
      const double g = w * ((positive[r] ? 1.0 : 0.0) - p), v = w * p * (1 - p);
      for (size_t j = 0; j <= m; ++j) {
        const double zj = j < m ? z[r][j] : 1;
        h[j][m + 1] += g * zj;
        for (size_t k = 0; k <= m; ++k) h[j][k] += v * zj * (k < m ? z[r][k] : 1);
      }
    }
    for (size_t j = 0; j < m; ++j) {
      h[j][j] += lambda * count;
      // The penalty pulls each coefficient back towards 0, so its gradient has to be taken off as
      // well; adding to the diagonal alone would only slow the steps without changing where they
      // end.
      h[j][m + 1] -= lambda * count * b[j];
    }
    const std::vector<double> delta = solve(std::move(h));
    double largest = 0;
    for (size_t j = 0; j <= m; ++j) {
      b[j] += delta[j];
      largest = std::max(largest, std::fabs(delta[j]));
    }
    // Stops once no coefficient moves noticeably; the cap of 50 steps bounds the loop otherwise.
    if (largest < 1e-9) break;
  }
  return unstandardised(c, b[m], std::vector<double>(b.begin(), b.begin() + static_cast<long>(m)));
}

std::vector<double> matchingCuts(std::vector<double> scores, const std::vector<int>& classes, int lowest,
                                 int count) {
  std::vector<double> cuts;
  if (scores.empty() || count < 2) return cuts;
  std::sort(scores.begin(), scores.end());
  for (int k = 0; k + 1 < count; ++k) {
    double atOrBelow = 0;
    for (int c : classes) atOrBelow += c <= lowest + k;
    const double share = classes.empty() ? 0 : atOrBelow / static_cast<double>(classes.size());
    // For scores 1, 2, 3, 4 and classes 1, 1, 2, 2 the share at or below class 1 is 0.5 and the
    // position 1.5, so the cut falls between indexes 1 and 2, at 2.5. Two scores lie on each side,
    // as in the classes.
    const double pos = share * static_cast<double>(scores.size()) - 0.5;
    // Between the two scores around the share's position.
    const size_t lo = static_cast<size_t>(std::clamp(std::floor(pos), 0.0, static_cast<double>(scores.size() - 1)));
    const size_t hi = std::min(lo + 1, scores.size() - 1);
    // A negative position means the share covers less than half a score, so the cut goes just
    // under the lowest one. At a share of 1 both neighbours are the highest score, and nothing
    // lies above the cut.
    double cut = pos < 0 ? scores.front() - 1e-9 : (scores[lo] + scores[hi]) / 2;
    // A class without members repeats the previous position; the small step keeps the cuts rising.
    if (!cuts.empty()) cut = std::max(cut, cuts.back() + 1e-9);
    cuts.push_back(cut);
  }
  return cuts;
}

std::vector<double> correlatedCuts(const std::vector<double>& scores, const std::vector<double>& totals,
                                   std::vector<double> start, double lowestShare) {
  if (scores.size() < 2 || start.empty()) return start;
  std::vector<double> sorted = scores;
  std::sort(sorted.begin(), sorted.end());
  // Candidate cuts: midpoints between neighbouring scores, at most ~400.
  std::vector<double> candidates;
  const size_t step = std::max<size_t>(1, sorted.size() / 400);
  for (size_t i = step; i < sorted.size(); i += step) candidates.push_back((sorted[i - 1] + sorted[i]) / 2);
  // Classes count scores strictly above a cut, so a lowest cut at this value leaves at least the
  // wanted share in the bottom class. For 100 scores and a share of 0.1 it is the eleventh lowest.
  const double lowestCut =
      sorted[std::min(sorted.size() - 1, static_cast<size_t>(lowestShare * static_cast<double>(sorted.size())))];
  const auto correlation = [&](const std::vector<double>& cuts) {
    std::vector<double> classes(scores.size());
    for (size_t i = 0; i < scores.size(); ++i) {
      int c = 0;
      // Classes are numbered from 0 here, whatever the lowest real class is, because adding a
      // constant does not change a correlation.
      for (double t : cuts) c += scores[i] > t;
      classes[i] = c;
    }
    return pearson(classes, totals);
  };
  double best = correlation(start);
  // Moving one cut changes the room its neighbours have, so the sweep is repeated.
  for (int round = 0; round < 4; ++round)
    for (size_t k = 0; k < start.size(); ++k) {
      const double lo = k == 0 ? -std::numeric_limits<double>::infinity() : start[k - 1];
      const double hi = k + 1 == start.size() ? std::numeric_limits<double>::infinity() : start[k + 1];
      for (double t : candidates) {
        // Strict bounds keep the cuts in rising order, and the second condition applies to the
        // first cut alone.
        if (!(t > lo && t < hi) || (k == 0 && t < lowestCut)) continue;
        std::vector<double> trial = start;
        trial[k] = t;
        const double r = correlation(trial);
        // The margin stops rounding noise from swapping equally good cuts.
        if (r > best + 1e-12) {
          best = r;
          start = trial;
        }
      }
    }
  return start;
}

std::map<int, std::vector<GaussModel>> orderedClassModels(const LinearFit& fit, size_t carrier,
                                                          const std::vector<double>& cuts, int lowest) {
  // With one spread s per feature and class means mu + c*a (c the class's
  // step), the summed log densities are, up to terms equal for every class,
  // c*alpha*(y - ybar) - c^2*alpha^2*Q/2 + b_c, with a = alpha*beta*s^2,
  // ybar the score at the means and Q = sum of (beta*s)^2. Classes c and
  // c+1 then part where y = cuts[c] when b_{c+1} - b_c =
  // alpha^2*Q*(2c+1)/2 - alpha*(cuts[c] - ybar); b_c is -ln of the
  // carrier's spread.
  std::map<int, std::vector<GaussModel>> models;
  // The fit must carry its means and spreads, `carrier` must be a valid feature index, and its
  // coefficient must be 0: the loop below gives that feature no step, so a weight on it would be
  // lost.
  const size_t n = fit.beta.size();
  const int classes = static_cast<int>(cuts.size()) + 1;
  double widest = 0, q = 0, ybar = fit.intercept;
  for (size_t i = 0; i < n; ++i) {
    widest = std::max(widest, std::fabs(fit.beta[i] * fit.sd[i]));
    q += fit.beta[i] * fit.sd[i] * fit.beta[i] * fit.sd[i];
    ybar += fit.beta[i] * fit.mean[i];
  }
  // The top class's means lie at most one spread from the feature means.
  const double alpha = widest > 0 ? 1.0 / (widest * std::max(1, classes - 1)) : 1.0;
  // Class 0 has offset 0 and each next one follows from its cut. With one used feature of beta 1,
  // mean 0, spread 1, intercept 0 and a single cut at 2, alpha is 1 and the second offset is 0.5 -
  // 2 = -1.5. Class 1 then leads by y - 0.5 - 1.5, which is positive just when the score exceeds
  // 2.
  std::vector<double> b(static_cast<size_t>(classes), 0);
  for (int c = 0; c + 1 < classes; ++c)
    b[static_cast<size_t>(c + 1)] = b[static_cast<size_t>(c)] + alpha * alpha * q * (2 * c + 1) / 2 -
                                    alpha * (cuts[static_cast<size_t>(c)] - ybar);
  const double top = *std::max_element(b.begin(), b.end());
  // A spread this much wider than the feature's own keeps the carrier's
  // squared distance below a millionth of a unit for any value it takes.
  const double wide = 1e4 * std::max(fit.sd[carrier], 1e-3) + 1e3 * std::fabs(fit.mean[carrier]);
  for (int c = 0; c < classes; ++c) {
    std::vector<GaussModel> g(n);
    for (size_t i = 0; i < n; ++i) {
      if (i == carrier) {
        // Measuring offsets from the largest keeps the exponent at 0 or above, so no class's
        // carrier is narrower than `wide`. A lower offset means a wider spread and a lower
        // density: an offset 1.5 below the top widens it by e^1.5, about 4.5 times.
        g[i] = {fit.mean[i], wide * std::exp(top - b[static_cast<size_t>(c)])};
      } else {
        // A feature with coefficient 0 gets the same mean in each class, so its density does not
        // affect the choice.
        g[i] = {fit.mean[i] + c * alpha * fit.beta[i] * fit.sd[i] * fit.sd[i], fit.sd[i]};
      }
    }
    models[lowest + c] = std::move(g);
  }
  return models;
}

void FannDeleter::operator()(fann* net) const { fann_destroy(net); }

namespace {

// First neuron index of every layer; each layer is followed by its bias
// neuron.
std::vector<unsigned> layerStarts(fann* net, std::vector<unsigned>& sizes) {
  const unsigned layers = fann_get_num_layers(net);
  sizes.assign(layers, 0);
  std::vector<unsigned> bias(layers, 0);
  fann_get_layer_array(net, sizes.data());
  fann_get_bias_array(net, bias.data());
  std::vector<unsigned> starts(layers, 0);
  // For a net of 3 inputs, 8 hidden units and 1 output the starts are 0, 4 and 13, because the
  // bias neurons take indexes 3 and 12.
  for (unsigned l = 1; l < layers; ++l) starts[l] = starts[l - 1] + sizes[l - 1] + bias[l - 1];
  return starts;
}

}  // namespace

FannPtr trainNet(const std::vector<std::vector<float>>& inputs,
                 const std::vector<std::vector<float>>& targets, const NetOptions& options) {
  if (inputs.empty() || inputs.size() != targets.size()) return nullptr;
  const unsigned nIn = static_cast<unsigned>(inputs[0].size());
  const unsigned nOut = static_cast<unsigned>(targets[0].size());
  std::vector<double> mean(nIn, 0), sd(nIn, 0);
  for (const auto& row : inputs)
    for (unsigned i = 0; i < nIn; ++i) mean[i] += row[i];
  for (unsigned i = 0; i < nIn; ++i) mean[i] /= static_cast<double>(inputs.size());
  for (const auto& row : inputs)
    for (unsigned i = 0; i < nIn; ++i) sd[i] += (row[i] - mean[i]) * (row[i] - mean[i]);
  for (unsigned i = 0; i < nIn; ++i) {
    sd[i] = std::sqrt(sd[i] / static_cast<double>(inputs.size()));
    // A constant input keeps the divisor 1: its standardised value is then about 0, and folding
    // the scaling in later does not divide by zero.
    if (!(sd[i] > 1e-6)) sd[i] = 1;
  }

  // The layer count includes input and output, hence 2 without a hidden layer.
  FannPtr net(options.hidden == 0 ? fann_create_standard(2, nIn, nOut)
                                  : fann_create_standard(3, nIn, options.hidden, nOut));
  if (!net) return nullptr;
  fann_set_activation_function_hidden(net.get(), FANN_SIGMOID_SYMMETRIC);
  fann_set_activation_function_output(net.get(), FANN_LINEAR);
  fann_set_activation_steepness_output(net.get(), 1.0f);
  fann_set_training_algorithm(net.get(), FANN_TRAIN_RPROP);
  // The library seeds its generator from the system at creation; the
  // weights are drawn again from our own seed so a run can be repeated.
  std::srand(options.seed);
  // The draw uses the generator seeded on the line before, so nothing that consumes random numbers
  // may come between them.
  fann_randomize_weights(net.get(), -0.1f, 0.1f);

  fann_train_data* data = fann_create_train(static_cast<unsigned>(inputs.size()), nIn, nOut);
  for (size_t r = 0; r < inputs.size(); ++r) {
    for (unsigned i = 0; i < nIn; ++i)
      data->input[r][i] = static_cast<fann_type>((inputs[r][i] - mean[i]) / sd[i]);
    for (unsigned o = 0; o < nOut; ++o) data->output[r][o] = targets[r][o];
  }
  // A wanted error of 0 lets training run through its epochs unless the error reaches 0, and the
  // zero report interval keeps it silent.
  fann_train_on_data(net.get(), data, options.epochs, 0, 0.0f);
  fann_destroy_train(data);

  // Has to follow training and happen just once, since the weights refer to standardised inputs up
  // to this point.
  foldInputScaling(net.get(), mean, sd);
  return net;
}

void foldInputScaling(fann* net, const std::vector<double>& mean, const std::vector<double>& sd) {
  // w*(x-m)/s = (w/s)*x - w*m/s: the weight shrinks and the bias takes the rest.
  const unsigned nIn = fann_get_num_input(net);
  // Neurons are numbered by layer, so the inputs are 0 to nIn - 1 and their bias comes next.
  const unsigned inputBias = nIn;
  std::vector<fann_connection> conns(fann_get_total_connections(net));
  fann_get_connection_array(net, conns.data());
  std::map<unsigned, double> biasShift;
  for (auto& c : conns)
    if (c.from_neuron < nIn) {
      // The shift needs the weight as trained, so it is taken before the division below. A weight
      // of 0.6 with mean 10 and sd 2 moves the bias by -3 and becomes 0.3.
      biasShift[c.to_neuron] -= c.weight * mean[c.from_neuron] / sd[c.from_neuron];
      c.weight = static_cast<fann_type>(c.weight / sd[c.from_neuron]);
    }
  // A second pass is needed because a unit's shift is complete only after all its input
  // connections have been seen, whatever their order.
  for (auto& c : conns)
    if (c.from_neuron == inputBias) c.weight = static_cast<fann_type>(c.weight + biasShift[c.to_neuron]);
  fann_set_weight_array(net, conns.data(), static_cast<unsigned>(conns.size()));
}

std::vector<float> runNet(fann* net, std::vector<float> input) {
  // The library takes a non-const pointer, hence the input by value, and returns a buffer the net
  // owns and overwrites on its next run, hence the copy. The input needs as many values as the net
  // has inputs.
  const fann_type* out = fann_run(net, input.data());
  return std::vector<float>(out, out + fann_get_num_output(net));
}

void shiftOutputBias(fann* net, float delta) {
  std::vector<unsigned> sizes;
  const std::vector<unsigned> starts = layerStarts(net, sizes);
  const size_t last = sizes.size() - 1;
  // The bias neuron that feeds the outputs sits at the end of the layer before them: index 4 + 8 =
  // 12 in a 3-8-1 net.
  const unsigned bias = starts[last - 1] + sizes[last - 1];
  std::vector<fann_connection> conns(fann_get_total_connections(net));
  fann_get_connection_array(net, conns.data());
  // A linear unit's output is its steepness times its sum.
  const fann_type steepness = fann_get_activation_steepness(net, static_cast<int>(last), 0);
  for (auto& c : conns)
    if (c.from_neuron == bias) c.weight += delta / (steepness > 0 ? steepness : 1);
  fann_set_weight_array(net, conns.data(), static_cast<unsigned>(conns.size()));
}

bool saveNet(fann* net, const std::string& path) {
  std::error_code ec;
  // The error code is not looked at, as a folder that could not be made shows up as a failed save
  // on the next line.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  return fann_save(net, path.c_str()) == 0;
}

double areaUnderCurve(const std::vector<double>& negatives, const std::vector<double>& positives) {
  if (negatives.empty() || positives.empty()) return 0.5;
  // Rank-sum form: sort everything once, ties share their mean rank.
  std::vector<std::pair<double, int>> all;
  for (double v : negatives) all.push_back({v, 0});
  for (double v : positives) all.push_back({v, 1});
  std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  double rankSum = 0;
  for (size_t i = 0; i < all.size();) {
    size_t j = i;
    while (j < all.size() && all[j].first == all[i].first) ++j;
    // Positions i to j - 1 hold ranks i + 1 to j, whose mean the tied values share. Negatives 1, 3
    // and positives 2, 3 give the positives ranks 2 and 3.5, a sum of 5.5.
    const double meanRank = (static_cast<double>(i + 1) + static_cast<double>(j)) / 2.0;
    for (size_t k = i; k < j; ++k)
      if (all[k].second == 1) rankSum += meanRank;
    i = j;
  }
  const double np = static_cast<double>(positives.size()), nn = static_cast<double>(negatives.size());
  // Taking off the smallest rank sum the positives could have leaves the number of pairs they win.
  // In that example 5.5 - 3 = 2.5 of 4 pairs, an area of 0.625.
  return (rankSum - np * (np + 1) / 2) / (np * nn);
}

double pearson(const std::vector<double>& x, const std::vector<double>& y) {
  // Pairs are formed by index, and the surplus of a longer list is ignored.
  const size_t n = std::min(x.size(), y.size());
  if (n < 2) return 0;
  double mx = 0, my = 0;
  for (size_t i = 0; i < n; ++i) {
    mx += x[i];
    my += y[i];
  }
  mx /= static_cast<double>(n);
  my /= static_cast<double>(n);
  double sxy = 0, sxx = 0, syy = 0;
  for (size_t i = 0; i < n; ++i) {
    sxy += (x[i] - mx) * (y[i] - my);
    sxx += (x[i] - mx) * (x[i] - mx);
    syy += (y[i] - my) * (y[i] - my);
  }
  // Without spread on one side the quotient would be 0 / 0. Cuts that put all scores into one
  // class therefore correlate as 0 in correlatedCuts.
  if (sxx <= 0 || syy <= 0) return 0;
  return sxy / std::sqrt(sxx * syy);
}

std::vector<std::string> confusionList(const std::map<std::string, int>& counts, size_t limit,
                                       int minCount) {
  std::vector<std::pair<int, std::string>> ranked;
  for (const auto& [phone, count] : counts)
    if (count >= minCount) ranked.push_back({-count, phone});
  // Counts are stored negated so that one ascending sort puts the most frequent first and equal
  // counts in name order: t 9, s 5, f 5 becomes t, f, s.
  std::sort(ranked.begin(), ranked.end());
  std::vector<std::string> out;
  for (size_t i = 0; i < ranked.size() && i < limit; ++i) out.push_back(ranked[i].second);
  return out;
}


std::optional<WordRuleLine> fitWordRuleLine(const std::vector<WordSample>& samples, const WordRuleBudgets& budgets) {
  std::vector<std::vector<double>> rows;
  std::vector<bool> wrong;
  for (const WordSample& s : samples) {
    rows.emplace_back(s.input.begin(), s.input.end());
    wrong.push_back(s.kind == WordKind::LowWrong || s.kind == WordKind::ChangedWrong);
  }
  const auto wrongCount = static_cast<size_t>(std::count(wrong.begin(), wrong.end(), true));
  // Checked before fitting, so the regression below always sees both classes.
  if (wrongCount < 10 || rows.size() - wrongCount < 10) return std::nullopt;
  const LinearFit fit = logisticFit(rows, wrong, budgets.ridge);
  WordRuleLine line;
  line.intercept = fit.intercept;
  std::copy(fit.beta.begin(), fit.beta.end(), line.weights.begin());
  std::vector<double> native, ten;
  for (const WordSample& s : samples) {
    // The limits are set on the values WordRule::odds gives for the new line, so its intercept and
    // weights must be filled in first. The two wrong kinds shape the fit but not the limits.
    if (s.kind == WordKind::NativeRight) native.push_back(WordRule::odds(line, s.input));
    if (s.kind == WordKind::TenRight) ten.push_back(WordRule::odds(line, s.input));
  }
  const auto limitFor = [&](double share) {
    // Raising a limit can only flag fewer words, so the larger of the two keeps both budgets. A
    // group without samples gives plus infinity, and then nothing is flagged.
    return std::max(upperLimit(native, budgets.native * share), upperLimit(ten, budgets.ten * share));
  };
  line.doubt = limitFor(1);
  // With the default budgets the plain limit allows 0.33 of each, about 0.5% of native words and
  // 1.3% of those rated 10. The maximum keeps it from falling below the doubt limit even for a
  // share above 1.
  line.plain = std::max(line.doubt, limitFor(budgets.plainShare));
  return line;
}

}  // namespace scorertrain
