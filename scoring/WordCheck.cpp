#include "scoring/WordCheck.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "scoring/EngineLog.h"
#include "scoring/ScoreConsts.h"
#include "scoring/TextUtils.h"

std::vector<WordGoodness> wordGoodness(const std::vector<FAInfo>& segments) {
  const ScoreConsts& consts = ScoreConsts::getInstance();
  std::vector<WordGoodness> words;
  forEachWordGroup(segments, [&](SegmentIt begin, SegmentIt end) {
    if (begin->word.empty()) return;
    double shortfall = 0, frames = 0;
    int phones = 0, outscored = 0;
    for (auto seg = begin; seg != end; ++seg) {
      const int own = consts.phoneIndexOf(seg->phone);
      if (own < 0) continue;
      // The per-phone figures are sums over the segment's frames.
      const double gap = seg->phoneScores[static_cast<size_t>(own)] - seg->maxScore;
      shortfall += gap;
      frames += seg->end - seg->start;
      ++phones;
      outscored += gap < 0;
    }
    if (phones == 0 || !(frames > 0)) return;
    words.push_back({(end - 1)->word, (end - 1)->wordIndex, shortfall / frames,
                     static_cast<double>(outscored) / phones});
  });
  return words;
}

void WordCheck::load(const std::string& modelDir) {
  const std::string path = withTrailingSlash(modelDir) + std::string(kWordCheckPath);
  std::ifstream in(path);
  limit_.reset();
  if (!in) return;
  engineLog() << kLogReadFile << path << "\n";
  std::ostringstream text;
  text << in.rdbuf();
  limit_ = parseLimit(text.str());
  if (!limit_) engineLog() << "word check off: no limit in " << path << "\n";
}

std::optional<double> WordCheck::parseLimit(const std::string& text) {
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    const std::string t = trimmed(line);
    if (t.empty() || t[0] == '#') continue;
    char* end = nullptr;
    const double v = std::strtod(t.c_str(), &end);
    if (end == t.c_str() || !trimmed(std::string(end)).empty() || !std::isfinite(v)) return std::nullopt;
    return v;
  }
  return std::nullopt;
}

void WordCheck::check(const std::vector<FAInfo>& segments, WordErrorMap& errors) const {
  if (!limit_) return;
  for (const WordGoodness& w : wordGoodness(segments))
    if (w.goodness < *limit_) errors[w.wordIndex].push_back(ErrorInfo{w.word, w.outscored, w.wordIndex, {}});
}
