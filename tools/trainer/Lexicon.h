// The pronunciation side of training: the phones of a Debian-packaged English
// dictionary mapped onto the engine's 44 phones, the bundled "beep" file made
// from it, and the words of a transcript.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace trainer {

// One row of the phone table: a dictionary phone (lower case, stress
// removed) and the engine phones it becomes. A vowel in an unstressed
// syllable may become another phone (the reduced vowel).
struct PhoneMapping {
  const char* source;
  const char* phones;            // one or more engine phones, blank separated
  const char* unstressedPhones;  // when the syllable carries no stress, or null
};

const std::vector<PhoneMapping>& PhoneTable();

// The engine phones of one dictionary phone; `stress` is the syllable's
// stress (0 none, 1 primary, 2 secondary, -1 unknown). Empty when the phone
// is unknown.
std::string MapPhone(const std::string& phone, int stress);

struct LexiconEntry {
  std::string word;  // upper case
  std::string pos;   // part of speech, "nil" when none
  std::string phones;  // engine phones, blank separated
};

// One line of the festival-format lexicon ("word" pos (((p h o n) 1) ...)) or
// of the plain format (WORD  P H O1 N, with an optional "(2)" after the
// word). False for comments, blank lines and lines with an unknown phone.
bool ParseLexiconLine(const std::string& line, LexiconEntry* entry);

// Pronunciations by upper-case word, in the order first seen.
class Lexicon {
 public:
  // Reads a dictionary in either format; false when it cannot be opened or
  // a line begins with a byte-order mark, why in *error when asked. With
  // `onlyNew` only words not yet known are taken from it.
  bool Load(const std::string& path, bool onlyNew = false, std::string* error = nullptr);
  // Reads a file written by Write ("WORD<TAB>phones" lines), as Load does.
  bool LoadBeep(const std::string& path, std::string* error = nullptr);
  // Writes "WORD<TAB>phones" lines sorted by word. With `words` non-empty only
  // those words (and the spelled letters "A." to "Z.") are written.
  bool Write(const std::string& path, const std::vector<std::string>& words = {}) const;
  const std::vector<std::string>* Find(const std::string& word) const;
  // Adds pronunciations for the words with an apostrophe that the dictionary
  // leaves out (possessives, "'ll", "'re", "n't" ...) from their stems; the
  // common contractions are always added. Returns how many were added.
  int AddContractions(const std::vector<std::string>& words);
  // Adds the reduced forms of common function words after their own
  // pronunciations (words the dictionary lacks are left alone). Returns how
  // many pronunciations were added.
  int AddWeakForms();
  size_t size() const { return prons_.size(); }
  void Add(const std::string& word, const std::string& phones);

 private:
  std::map<std::string, std::vector<std::string>> prons_;
  std::map<std::string, std::string> letters_;  // "A." -> the letter's name
};

// The words of a transcript, upper case: letters, digits and inner
// apostrophes; everything else separates words.
std::vector<std::string> TranscriptWords(const std::string& text);

// The model labels of a transcript: "sil", each word's first pronunciation
// with `pause` between words (none when empty), "sil". Empty when a word is
// missing; its name goes to *missing.
std::vector<std::string> TranscriptLabels(const Lexicon& lexicon, const std::string& text, const std::string& pause,
                                          std::string* missing = nullptr);

}  // namespace trainer
