/*
 * Walks aligned phones word by word for the scorers and reads their model files. walkWords cuts
 * the segments into groups through forEachWordGroup, lets the scorer's callback judge each
 * segment, and passes the set of bad phones to recordWordError, which decides whether the word
 * enters the error map. Model files are found by joining their name to the folder, so
 * setModelFolder comes before readModelLines.
 */
#include "scoring/ScorerBase.h"

#include <sstream>

#include "scoring/EngineLog.h"
#include "scoring/ScoreConsts.h"
#include "scoring/TextUtils.h"

void recordWordError(WordErrorMap& errors, int wordIndex, const std::set<std::string>& badPhones,
                     const std::string& word, int phoneCount, int divisor) {
  // The bad phones are a set, so a phone judged bad twice in one word counts once, while
  // phoneCount counts both segments.
  const double ratio = static_cast<double>(badPhones.size()) / phoneCount;
  // With divisor 3, one bad phone of three is recorded and one of four, 0.25, is not.
  if (ratio < 1.0 / divisor) return;
  errors[wordIndex].push_back(ErrorInfo{word, ratio, wordIndex, {}});
}

void forEachWordGroup(const std::vector<FAInfo>& segments,
                      const std::function<void(SegmentIt, SegmentIt)>& group, bool byPosition) {
  for (auto begin = segments.begin(); begin != segments.end();) {
    auto end = begin + 1;
    // By position as well as text, "nine nine" is two words, each judged
    // on its own phones.
    while (end != segments.end() && (!byPosition || end->wordIndex == begin->wordIndex) && end->word == begin->word)
      ++end;
    group(begin, end);
    begin = end;
  }
}

void walkWords(const std::vector<FAInfo>& segments, WordErrorMap& errors, int divisor,
               const std::function<bool(const FAInfo&)>& scoreSegment) {
  forEachWordGroup(segments, [&](SegmentIt begin, SegmentIt end) {
    std::set<std::string> bad;
    for (auto seg = begin; seg != end; ++seg)
      if (scoreSegment(*seg)) bad.insert(seg->phone);
    // Phones before the first word belong to no word.
    if (!begin->word.empty())
      recordWordError(errors, (end - 1)->wordIndex, bad, begin->word, static_cast<int>(end - begin), divisor);
  }, false);
}

void ScorerBase::setModelFolder(const std::string& folder) { modelFolder_ = withTrailingSlash(folder); }

bool ScorerBase::readModelLines(std::string_view file,
                                const std::function<void(std::string&)>& eachLine) const {
  const std::string path = modelFolder_ + std::string(file);
  engineLog() << kLogReadFile << path << "\n";
  const auto text = readWholeFile(path);
  if (!text) {
    engineLog() << kLogFailedToOpen << path << "\n\n";
    return false;
  }
  std::istringstream in(*text);
  std::string line;
  while (std::getline(in, line)) eachLine(line);
  return true;
}
