/*
 * Turns the JSON records of scored texts into tallies and finds the words swapped into those
 * texts. Swaps indexes a pronunciation dictionary both ways, so a word leads to its phones and an
 * edited phone sequence leads back to words. recordJson writes one utterance with its results, and
 * GroupFigures::add later reads the same keys, passing each result text through readOutcome. The
 * results of changed texts are compared with the right text's by rank, so a record without a right
 * result adds nothing.
 */
#include "tools/evaluate/Evaluation.h"

#include <algorithm>
#include <fstream>
#include <set>

#include "scoring/TextUtils.h"
#include "tools/scorertrain/ScorerTraining.h"

namespace evaluate {

bool Outcome::flags(int pos) const { return std::find(mistakes.begin(), mistakes.end(), pos) != mistakes.end(); }

// Parsing runs with exceptions off: broken text gives a discarded value, which is no object, so it
// ends as the default error outcome.
Outcome readOutcome(const std::string& json) {
  Outcome o;
  const nlohmann::json j = nlohmann::json::parse(json, nullptr, false);
  // Each key is checked with contains first, because operator[] on a const JSON object must not be
  // given a missing key.
  if (!j.is_object() || !j.contains("status") || j["status"] != 0 || !j.contains("data")) return o;
  const nlohmann::json& data = j["data"];
  if (!data.is_object() || !data.contains("score") || !data["score"].is_number_integer()) return o;
  // Set only once an integer score is known, so a score of 0 still ranks above an error, which
  // ranks -1.
  o.scored = true;
  o.score = data["score"].get<int>();
  if (data.contains("mistake") && data["mistake"].is_array())
    for (const auto& m : data["mistake"])
      if (m.is_object() && m.contains("pos") && m["pos"].is_number_integer()) o.mistakes.push_back(m["pos"].get<int>());
  return o;
}

// Builds the reverse index from phone sequence to words. The filter covers only that index and the
// phone list; dictionary_ keeps all entries for lookups by word.
Swaps::Swaps(std::map<std::string, std::vector<std::string>> dictionary) : dictionary_(std::move(dictionary)) {
  std::set<std::string> phones;
  for (const auto& [word, prons] : dictionary_) {
    // Words a text could hold: letters only.
    if (word.empty() || !std::all_of(word.begin(), word.end(), [](char c) { return c >= 'A' && c <= 'Z'; }))
      continue;
    // A word with two pronunciations is listed under both, so an edit that hits either one finds
    // it.
    for (const std::string& p : prons) {
      wordsOfPhones_[p].push_back(word);
      for (const std::string& q : splitWhitespace(p)) phones.insert(q);
    }
  }
  phones_.assign(phones.begin(), phones.end());
}

const std::vector<std::string>& Swaps::unlikeWords() {
  static const std::vector<std::string> words = {"table",  "river",   "yellow", "garden", "sugar",  "monkey",
                                                 "pencil", "window",  "basket", "thunder", "jacket", "lemon",
                                                 "cheese", "violin",  "zebra",  "kitchen"};
  return words;
}

// Keys are looked up in upper case. An empty list counts as no entry, so callers may use front()
// on a non-null result. The pointer leads into dictionary_ and lives as long as this object.
const std::vector<std::string>* Swaps::pronunciations(const std::string& word) const {
  const auto it = dictionary_.find(toUpperCopy(word));
  return it == dictionary_.end() || it->second.empty() ? nullptr : &it->second;
}

std::optional<std::string> Swaps::unlike(const std::string& word, uint64_t hash) const {
  const auto& words = unlikeWords();
  // Starts at a hashed place and walks the list once, wrapping round. With hash 40 the start is 40
  // / 13 = 3, "garden"; if the word is itself "garden", the next candidate is "sugar".
  for (size_t k = 0; k < words.size(); ++k) {
    const std::string& cand = words[(hash / 13 + k) % words.size()];
    if (toUpperCopy(cand) != toUpperCopy(word) && pronunciations(cand)) return cand;
  }
  return std::nullopt;
}

// Edits the word's first pronunciation and looks each result up among all pronunciations of the
// indexed words. For 3 phones and an inventory of 40 that is 3 drops, 3 * 39 changes and 4 * 40
// additions, 280 lookups.
std::vector<std::string> Swaps::nearWords(const std::string& word) const {
  const auto* own = pronunciations(word);
  if (!own) return {};
  const std::set<std::string> ownSet(own->begin(), own->end());
  std::set<std::string> found;
  auto consider = [&](const std::vector<std::string>& phones) {
    std::string key;
    // The key is joined with single spaces, the form in which the dictionary gives its
    // pronunciations; another separator would match nothing.
    for (const std::string& p : phones) key += (key.empty() ? "" : " ") + p;
    const auto it = wordsOfPhones_.find(key);
    if (it == wordsOfPhones_.end()) return;
    for (const std::string& w : it->second) {
      // A word that can be said as the original is no other word.
      const auto& prons = dictionary_.at(w);
      if (std::none_of(prons.begin(), prons.end(), [&](const std::string& p) { return ownSet.count(p) != 0; }))
        found.insert(w);
    }
  };
  // One phone changed, dropped or added in the first pronunciation.
  const std::vector<std::string> base = splitWhitespace(own->front());
  // Runs one step past the last phone: there only the addition applies, which appends a phone at
  // the end.
  for (size_t i = 0; i <= base.size(); ++i) {
    if (i < base.size()) {
      std::vector<std::string> dropped = base;
      dropped.erase(dropped.begin() + static_cast<long>(i));
      if (!dropped.empty()) consider(dropped);
    }
    for (const std::string& q : phones_) {
      if (i < base.size() && q != base[i]) {
        std::vector<std::string> changed = base;
        changed[i] = q;
        consider(changed);
      }
      std::vector<std::string> added = base;
      added.insert(added.begin() + static_cast<long>(i), q);
      consider(added);
    }
  }
  found.erase(toUpperCopy(word));
  return {found.begin(), found.end()};
}

int Swaps::phoneCount(const std::string& word) const {
  const auto* own = pronunciations(word);
  return own ? static_cast<int>(splitWhitespace(own->front()).size()) : 0;
}

// The candidates come sorted and without duplicates, so a hash gives the same word for the same
// dictionary: 7 among 3 words takes index 1.
std::optional<std::string> Swaps::near(const std::string& word, uint64_t hash) const {
  const std::vector<std::string> words = nearWords(word);
  if (words.empty()) return std::nullopt;
  std::string w = words[hash % words.size()];
  std::transform(w.begin(), w.end(), w.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return w;
}

std::map<std::string, std::vector<std::string>> Swaps::readDictionary(const std::string& path) {
  std::map<std::string, std::vector<std::string>> dict;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    const std::string phones = trimmed(line.substr(tab + 1));
    // Repeated lines of a word append in file order, so its first line supplies the pronunciation
    // that nearWords and phoneCount work from.
    if (!phones.empty()) dict[toUpperCopy(trimmed(line.substr(0, tab)))].push_back(phones);
  }
  return dict;
}

namespace {

// The pointer leads into the record and holds only as long as the record does.
const nlohmann::json* resultOf(const nlohmann::json& record, const std::string& role) {
  if (!record.contains("results")) return nullptr;
  for (const auto& r : record["results"])
    if (r.value("role", "") == role) return &r;
  return nullptr;
}

// Whether the swapped word is in the swapped text's mistake list.
bool tallySwap(SwapTally& tally, const Outcome& right, const nlohmann::json* swapped) {
  // A swap that was not made is no trial, so it does not pull the rates down.
  if (!swapped) return false;
  const Outcome s = readOutcome(swapped->value("json", ""));
  // An error result counts as not flagged, yet below it is lower than a scored right text, or tied
  // when both failed.
  const bool flagged = s.scored && s.flags(swapped->value("at", -1));
  tally.flagged.add(flagged);
  tally.lower.add(s.rank() < right.rank());
  tally.tied.add(s.rank() == right.rank());
  return flagged;
}

}  // namespace

void GroupFigures::add(const nlohmann::json& record) {
  const nlohmann::json* rightResult = resultOf(record, "right");
  if (!rightResult) return;
  const Outcome right = readOutcome(rightResult->value("json", ""));
  ++utterances;
  rightErrors += !right.scored;
  const nlohmann::json* unlikeResult = resultOf(record, "unlike");
  const bool unlikeFlagged = tallySwap(unlike, right, unlikeResult);
  // A swapped-in word of unknown length has bucket -1: it stays in the overall tally but enters no
  // phone bucket.
  if (const int b = unlikeResult ? phoneBucket(unlikeResult->value("phones", 0)) : -1; b >= 0)
    byPhones.unlikeFlagged[b].add(unlikeFlagged);
  tallySwap(near, right, resultOf(record, "near"));
  if (const nlohmann::json* other = resultOf(record, "other"))
    otherLower.add(readOutcome(other->value("json", "")).rank() < right.rank());
  const int n = record.value("words", 0);
  words += n;
  mistakes += static_cast<long>(right.mistakes.size());
  scoredTop.add(right.scored && right.score == kClasses);
  // Slot 0 holds errors and a score s goes to slot s + 1, so 5 lands in slot 6, the last of the
  // seven.
  engineHistogram[right.scored ? 1 + std::clamp(right.score, 0, kClasses) : 0]++;
  const auto phones = record.value("phones", std::vector<int>{});
  // The phone counts are used only when there is one per word, which keeps phones[w] in range;
  // otherwise no word has a bucket.
  const auto bucketOf = [&](int w) { return static_cast<int>(phones.size()) == n ? phoneBucket(phones[w]) : -1; };
  for (int w = 0; w < n; ++w)
    if (const int b = bucketOf(w); b >= 0) {
      ++byPhones.words[b];
      byPhones.mistakes[b] += right.flags(w);
    }

  const double total = record.value("total", -1.0);
  if (total < 0) return;
  raterHistogram[scorertrain::scoreClassOfTotal(total)]++;
  // Both lists grow together, so entry i of each belongs to the same utterance, as the correlation
  // needs.
  if (right.scored) {
    score.push_back(right.score);
    this->total.push_back(total);
  }
  const auto accuracy = record.value("accuracy", std::vector<double>{});
  // Accuracies that do not match the words one to one cannot be assigned to positions; the
  // sentence total above is still counted.
  if (static_cast<int>(accuracy.size()) != n) return;
  for (int w = 0; w < n; ++w) {
    const bool flagged = right.flags(w);
    for (int b = 0; b < kBandCount; ++b)
      if (accuracy[w] >= kAccuracyBands[b].low && accuracy[w] <= kAccuracyBands[b].high) bands[b].add(flagged);
    ++ratedWords;
    flags += flagged;
    flagsOnTen += flagged && accuracy[w] >= 10;
    if (const int b = bucketOf(w); b >= 0) {
      if (accuracy[w] <= kAccuracyBands[0].high) byPhones.lowFlagged[b].add(flagged);
      if (accuracy[w] >= 10) byPhones.tenFlagged[b].add(flagged);
    }
  }
}

bool PhoneCountFigures::any() const {
  for (int b = 0; b < kPhoneBuckets; ++b)
    if (words[b] > 0 || unlikeFlagged[b].trials > 0) return true;
  return false;
}

double PhoneCountFigures::mistakesPer100(int bucket) const {
  return words[bucket] ? 100.0 * static_cast<double>(mistakes[bucket]) / static_cast<double>(words[bucket]) : 0;
}

double GroupFigures::correlation() const { return scorertrain::pearson(score, total); }

// Optional keys are left out rather than written empty, and GroupFigures::add falls back to
// defaults for them. A negative rater total means unrated and drops the accuracies too.
nlohmann::json recordJson(const std::string& group, const std::string& id, const std::string& wav,
                          const std::string& kind, int words, const std::vector<ScoredText>& results,
                          double raterTotal, const std::vector<double>& wordAccuracy,
                          const std::vector<int>& phones) {
  nlohmann::json r = {{"group", group}, {"id", id}, {"wav", wav}, {"kind", kind}, {"words", words}};
  if (!phones.empty()) r["phones"] = phones;
  nlohmann::json list = nlohmann::json::array();
  for (const ScoredText& s : results) {
    nlohmann::json e = {{"role", s.role}, {"text", s.text}, {"json", s.json}};
    if (s.at >= 0) {
      e["at"] = s.at;
      e["word"] = s.word;
      if (s.phones > 0) e["phones"] = s.phones;
    }
    list.push_back(std::move(e));
  }
  r["results"] = std::move(list);
  if (raterTotal >= 0) {
    r["total"] = raterTotal;
    r["accuracy"] = wordAccuracy;
  }
  return r;
}

}  // namespace evaluate
