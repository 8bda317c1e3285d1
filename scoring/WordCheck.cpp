/*
 * Turns an alignment into one set of figures per word and flags the words that fall too far short.
 * wordGoodness sums over the segments of each word group and divides at the end; check compares
 * the resulting goodness with a limit chosen by the word's phone count. The limits come from load,
 * which hands the file's text to parseLimits, and while there are none check records nothing.
 */
#include "scoring/WordCheck.h"

#include <cmath>
#include <sstream>

#include "scoring/EngineLog.h"
#include "scoring/PhoneScorer.h"
#include "scoring/RankScorer.h"
#include "scoring/SegDurationScorer.h"
#include "scoring/ScoreConsts.h"
#include "scoring/TextUtils.h"

std::vector<WordGoodness> wordGoodness(const std::vector<FAInfo>& segments, const PhoneScorer* nets,
                                       const SegDurationScorer* durations) {
  const ScoreConsts& consts = ScoreConsts::getInstance();
  std::vector<WordGoodness> words;
  forEachWordGroup(segments, [&](SegmentIt begin, SegmentIt end) {
    if (begin->word.empty()) return;
    // shortfall is divided by frames, gapSum by phones, so they weigh a long phone differently.
    // Gaps of -10 over 10 frames and -6 over 2 give a goodness of -16 / 12 = -1.33 but a gap of
    // (-1 - 3) / 2 = -2.
    double shortfall = 0, frames = 0, netSum = 0, rankSum = 0, gapSum = 0, durationSum = 0, gapAll = 0;
    int phones = 0, outscored = 0, netted = 0, timed = 0;
    for (auto seg = begin; seg != end; ++seg) {
      const int own = consts.phoneIndexOf(seg->phone);
      // A phone outside the inventory has no score to read, so it adds neither frames nor a phone
      // to the means.
      if (own < 0) continue;
      // The per-phone figures are sums over the segment's frames.
      const double gap = seg->phoneScores[static_cast<size_t>(own)] - seg->maxScore;
      const double length = seg->end - seg->start;
      shortfall += gap;
      frames += length;
      ++phones;
      outscored += gap < 0;
      if (!nets || !durations) continue;
      if (length > 0) gapSum += gap / length;
      // Starting from the aligned phone's own score keeps this difference at or below 0.
      float best = seg->phoneScores[static_cast<size_t>(own)];
      for (int k = 0; k < kPhoneCount; ++k)
        if (kPhones[k] != kSilencePhone) best = std::max(best, seg->phoneScores[k]);
      gapAll += seg->phoneScores[static_cast<size_t>(own)] - best;
      rankSum += static_cast<double>(seg->rank - 1) / rankClassSize(seg->phone);
      if (const auto out = nets->netOutput(*seg)) {
        netSum += *out;
        ++netted;
      }
      if (const auto model = durations->models().find(seg->phone); model != durations->models().end() && length > 0) {
        durationSum += std::fabs(std::log(length) - model->second.mean) / model->second.sd;
        ++timed;
      }
    }
    // Every mean below divides by one of these two, so a word without a known phone or without
    // frames gives no entry.
    if (phones == 0 || !(frames > 0)) return;
    WordGoodness w{(end - 1)->word, (end - 1)->wordIndex, shortfall / frames,
                   static_cast<double>(outscored) / phones, phones, frames};
    w.netOutput = netted ? netSum / netted : 0;
    w.rank = rankSum / phones;
    w.gap = gapSum / phones;
    w.duration = timed ? durationSum / timed : 0;
    w.gapAll = gapAll / frames;
    words.push_back(w);
  });
  return words;
}

void WordCheck::load(const std::string& modelDir) {
  const std::string path = withTrailingSlash(modelDir) + std::string(kWordCheckPath);
  // Cleared first, so a failed load does not leave the limits of an earlier folder in force.
  limits_.reset();
  const auto text = readWholeFile(path);
  if (!text) return;
  engineLog() << kLogReadFile << path << "\n";
  limits_ = parseLimits(*text);
  if (!limits_) engineLog() << "word check off: no limits in " << path << "\n";
}

std::optional<int> phoneCountKey(const std::string& field) {
  const auto n = finiteNumber(field);
  // The range is tested before the cast, which keeps the value within an int; 2.5 fails the floor
  // test.
  if (!n || *n < 1 || *n > 1000 || *n != std::floor(*n)) return std::nullopt;
  return static_cast<int>(*n);
}

std::optional<WordLimits> WordCheck::parseLimits(const std::string& text) {
  WordLimits limits;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    const std::vector<std::string> fields = splitWhitespace(line);
    if (fields.empty() || fields[0][0] == '#') continue;
    const auto last = finiteNumber(fields.back());
    if (!last || fields.size() > 2) return std::nullopt;
    if (fields.size() == 1) {
      // A lone limit is stored under key 1. With the lines "-4" and "5 -3", a word of 4 phones
      // gets -4 and one of 7 gets -3.
      limits[1] = *last;
      continue;
    }
    const auto phones = phoneCountKey(fields[0]);
    if (!phones) return std::nullopt;
    limits[*phones] = *last;
  }
  if (limits.empty()) return std::nullopt;
  return limits;
}

std::optional<double> WordCheck::limitFor(int phones) const {
  const double* limit = limits_ ? forPhoneCount(*limits_, phones) : nullptr;
  if (!limit) return std::nullopt;
  return *limit;
}

void WordCheck::check(const std::vector<FAInfo>& segments, WordErrorMap& errors) const {
  if (!limits_) return;
  for (const WordGoodness& w : wordGoodness(segments))
    if (const auto limit = limitFor(w.phones); limit && w.goodness < *limit)
      errors[w.wordIndex].push_back(ErrorInfo{w.word, w.outscored, w.wordIndex, {}});
}
