#pragma once

#include <string>
#include <vector>

// One dictionary look-up: the word as found and its pronunciations, each a
// text of phone names separated by single spaces. The empty record stands
// for a word the dictionary lacks.
struct WordPronunciation {
  std::string word;
  std::vector<std::string> pronunciations;

  WordPronunciation() = default;
  // The dictionary's phone "ua" is not in the model's inventory: it is read
  // as "uh er".
  WordPronunciation(std::string word, std::vector<std::string> pronunciations);

  bool empty() const { return pronunciations.empty(); }
};
