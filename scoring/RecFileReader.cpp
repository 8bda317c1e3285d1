/*
 * Turns the text of an alignment result into segments, each tied to its reference word. The words
 * come from the caller in order, and the field count alone tells when the next one begins; the
 * word written in the file is not used. Each phone's rank and best score are worked out here from
 * the scores on its line.
 */
#include "scoring/RecFileReader.h"

#include <cfloat>
#include <sstream>

#include "scoring/EngineLog.h"
#include "scoring/TextUtils.h"

namespace {

FAInfo readPhoneLine(const std::vector<std::string>& fields, std::string phone) {
  const ScoreConsts& consts = ScoreConsts::getInstance();
  FAInfo info;
  info.start = parseDecimal(fields[0]) / 100000;
  // 100 ns units become 10 ms frames: 5000000 gives 50.
  info.end = parseDecimal(fields[1]) / 100000;
  info.score = parseDecimal(fields[4]);
  info.maxScore = -FLT_MAX;
  const bool vowel = consts.isVowel(phone);
  for (int p = 0; p < kPhoneCount; ++p) {
    const double v = parseDecimal(fields[5 + p]);
    info.phoneScores[p] = static_cast<float>(v);
    // Scores of the other class are stored above but count for neither maxScore nor rank.
    if (consts.isVowel(kPhones[p]) != vowel) continue;
    if (v > info.maxScore) info.maxScore = v;
    // Only a strictly higher score costs a rank, so a tie keeps it.
    if (kPhones[p] != phone && v > info.score) ++info.rank;
  }
  info.phone = std::move(phone);
  return info;
}

}  // namespace

std::vector<FAInfo> readRecFile(const std::string& path, const std::vector<AlignedWord>& words) {
  std::vector<FAInfo> segments;
  const auto text = readWholeFile(path);
  if (!text) {
    engineLog() << kLogFailedToOpen << path << std::endl;
    return segments;
  }
  std::istringstream in(*text);
  int wordCounter = -1;
  std::string line;
  while (std::getline(in, line)) {
    if (trimmed(line).empty()) continue;
    toLowerInPlace(line);
    const std::vector<std::string> fields = splitWhitespace(line);
    if (fields.size() < 3) continue;
    const std::string phone = trimmed(fields[2]);
    const auto count = static_cast<int>(fields.size());
    if (phone == kSilencePhone) {
      if (count < kRecWordStartFields) {
        engineLog() << "rec file error format" << std::endl;
        // Segments read so far are still returned.
        break;
      }
      continue;
    }
    // Fields past the word's are not read.
    if (count < kRecPhoneFields) continue;
    // Counted before the range check, so a word's first phone gets its own word; surplus words
    // still advance the counter and their phones are dropped.
    if (count == kRecWordStartFields) ++wordCounter;
    if (wordCounter < 0 || wordCounter >= static_cast<int>(words.size())) continue;
    FAInfo info = readPhoneLine(fields, phone);
    info.word = words[wordCounter].word;
    info.wordIndex = words[wordCounter].index;
    segments.push_back(std::move(info));
  }
  return segments;
}

std::vector<FAInfo> readRecFile(const std::string& path, const std::vector<std::string>& words) {
  std::vector<AlignedWord> aligned;
  aligned.reserve(words.size());
  for (size_t i = 0; i < words.size(); ++i) aligned.push_back({words[i], static_cast<int>(i)});
  return readRecFile(path, aligned);
}
