/*
 * Builds the phone look-ups once, on first use, from the header's arrays, and answers vowel and
 * index queries from them.
 */
#include "scoring/ScoreConsts.h"

std::string withTrailingSlash(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

const ScoreConsts& ScoreConsts::getInstance() {
  // The instance is never deleted, so it stays usable even while other statics are destroyed.
  static const auto& instance = *new ScoreConsts();
  return instance;
}

ScoreConsts::ScoreConsts() {
  for (std::string_view v : kVowels) vowels_.emplace(v);
  for (int i = 0; i < kPhoneCount; ++i) phoneIndex_.emplace(kPhones[i], i);
}

bool ScoreConsts::isVowel(std::string_view phone) const { return vowels_.count(phone) > 0; }

int ScoreConsts::phoneIndexOf(std::string_view phone) const {
  const auto it = phoneIndex_.find(phone);
  return it == phoneIndex_.end() ? -1 : it->second;
}
