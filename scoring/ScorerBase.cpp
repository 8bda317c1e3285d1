#include "scoring/ScorerBase.h"

#include <fstream>

#include "scoring/EngineLog.h"
#include "scoring/ScoreConsts.h"

void recordWordError(WordErrorMap& errors, int wordIndex, const std::set<std::string>& badPhones,
                     const std::string& word, int phoneCount, int divisor) {
  const double ratio = static_cast<double>(badPhones.size()) / phoneCount;
  if (ratio < 1.0 / divisor) return;
  errors[wordIndex].push_back(ErrorInfo{word, ratio, wordIndex, {}});
}

void walkWords(const std::vector<FAInfo>& segments, WordErrorMap& errors, int divisor,
               const std::function<bool(const FAInfo&)>& scoreSegment) {
  std::string current;
  std::set<std::string> bad;
  int count = 0;
  int previousIndex = 0;
  for (const FAInfo& seg : segments) {
    if (seg.word != current) {
      if (!current.empty()) recordWordError(errors, previousIndex, bad, current, count, divisor);
      bad.clear();
      current = seg.word;
      count = 0;
    }
    if (scoreSegment(seg)) bad.insert(seg.phone);
    ++count;
    previousIndex = seg.wordIndex;
  }
  if (!current.empty() && count > 0) recordWordError(errors, previousIndex, bad, current, count, divisor);
}

void ScorerBase::setModelFolder(const std::string& folder) { modelFolder_ = withTrailingSlash(folder); }

bool ScorerBase::readModelLines(std::string_view file,
                                const std::function<void(std::string&)>& eachLine) const {
  const std::string path = modelFolder_ + std::string(file);
  engineLog() << kLogReadFile << path << "\n";
  std::ifstream in(path);
  if (!in) {
    engineLog() << kLogFailedToOpen << path << "\n\n";
    return false;
  }
  std::string line;
  while (std::getline(in, line)) eachLine(line);
  return true;
}
