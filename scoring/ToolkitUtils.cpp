/*
 * Turns words and phonetic transcriptions into the text a recogniser run reads: pronunciation
 * dictionary lines, a label file and a grammar. The constructors fill the symbol tables and then
 * take the dictionary; the lookups afterwards are const and only read that shared state.
 * lookupWord is the centre, trying the dictionary, the symbols, the spoken readings and the ASCII
 * spelling in turn, and writeDictionaryEntries calls it for each word. The word lists that
 * writeCandidateDictionary returns have the form grammarText takes, so the grammar can use the
 * same names as the dictionary. Failures are logged or show as empty results or false.
 */
#include "scoring/ToolkitUtils.h"

#include <sstream>
#include <utility>

#include "scoring/EngineLog.h"
#include "scoring/NumberReadings.h"
#include "scoring/ScoreConsts.h"
#include "scoring/TextUtils.h"

namespace {

// Closes every value that loadTables puts into symbolTable_; withoutSymbolEnd cuts it off before a
// value is used.
constexpr std::string_view kSymbolEnd = "####";

// The built-in phonetic symbols and the phones they stand for; a later
// entry replaces an earlier one with the same key.
constexpr std::pair<const char*, const char*> kSymbols[] = {
    {"ɑ", "aa"},     {"æ", "ae"},     {"ʌ", "ah"},  {"ɔ", "ao"}, {"aʊ", "aw"}, {"ə", "ax"},
    {"aɪ", "ay"},    {"ɛ", "eh"},     {"ɝ", "er"},  {"e", "ey"}, {"ɪ", "ih"},  {"i", "iy"},
    {"o", "ow"},     {"ɔɪ", "oy"},    {"ʊ", "uh"},  {"u", "uw"}, {"ɒ", "ow"},  {"ɪr", "ih er"},
    {"ɛr", "eh er"}, {"ʊr", "uh er"}, {"tʃ", "ch"}, {"ð", "dh"}, {"h", "hh"},  {"dʒ", "jh"},
    {"ŋ", "ng"},     {"ʃ", "sh"},     {"θ", "th"},  {"ʒ", "zh"}};
// Letters that are their own phone. "h" is not among them, because kSymbols maps it to "hh" and an
// entry here would replace that one.
constexpr std::string_view kSymbolLetters = "bdfgklmnprstvwyz";

bool isSingleAsciiLetter(const std::string& w) {
  return w.size() == 1 && ((w[0] >= 'A' && w[0] <= 'Z') || (w[0] >= 'a' && w[0] <= 'z'));
}

std::string withoutSymbolEnd(std::string value) {
  if (endsWith(value, kSymbolEnd)) value.resize(value.size() - kSymbolEnd.size());
  return value;
}

std::string joined(const std::vector<std::string>& words, char separator) {
  std::string text;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i) text += separator;
    text += words[i];
  }
  return text;
}

void writeLine(std::ostream& out, std::string_view line) { out << line << '\n'; }

}  // namespace

// An empty folder name reads no dictionary; the other constructor then gets a null one, and
// useDictionary returns at once.
ToolkitUtils::ToolkitUtils(const std::string& modelFolder)
    : ToolkitUtils(modelFolder,
                   modelFolder.empty() ? nullptr : PronunciationDictionary::read(dictionaryPath(modelFolder))) {}

ToolkitUtils::ToolkitUtils(const std::string& modelFolder,
                           std::shared_ptr<const PronunciationDictionary> dictionary) {
  loadTables(withTrailingSlash(modelFolder));
  useDictionary(modelFolder, std::move(dictionary));
}

std::string ToolkitUtils::dictionaryPath(const std::string& modelFolder) {
  return withTrailingSlash(modelFolder) + std::string(kHmmConfDir) + std::string(kDictionaryFile);
}

void ToolkitUtils::loadTables(const std::string& folder) {
  for (const auto& [symbol, phones] : kSymbols) {
    // Values are stored upper case with '_' for the space: "ih er" becomes "IH_ER####".
    // Upper-casing changes ASCII letters only, so the key "ɪr" is stored as "ɪR", and a lookup has
    // to upper-case its word the same way.
    std::string value = toUpperCopy(phones);
    replaceChar(value, ' ', '_');
    symbolTable_[toUpperCopy(symbol)] = value + std::string(kSymbolEnd);
  }
  for (char letter : kSymbolLetters) {
    const std::string key(1, static_cast<char>(letter - 'a' + 'A'));
    std::string value = key;
    value += kSymbolEnd;
    symbolTable_[key] = value;
  }
  loadPhoneticMap(folder);
}

void ToolkitUtils::loadPhoneticMap(const std::string& folder) {
  const std::string path = folder + std::string(kPhoneticMapPath);
  engineLog() << kLogReadFile << path << std::endl;
  const auto text = readWholeFile(path);
  // Without the file phoneticMap_ stays empty and the object still works: phoneticToPhones then
  // logs each symbol and returns an empty string.
  if (!text) {
    engineLog() << kLogFailedToOpen << folder << "\n" << std::endl;
    return;
  }
  std::istringstream in(*text);
  std::string line;
  while (std::getline(in, line)) {
    stripLineEnd(line);
    const auto parts = splitByChar(line, '\t');
    // Lines of any other shape are passed over. splitByChar drops empty parts, so several tabs in
    // a row between the two columns count as one.
    if (parts.size() != 2) continue;
    const std::string phone = trimmed(parts[0]);
    const std::string symbol = trimmed(parts[1]);
    if (symbol.empty()) continue;
    // The file names the phone first and the symbol second, while the map runs from symbol to
    // phone. A later line for the same symbol replaces the earlier one.
    phoneticMap_[symbol] = phone;
    // A symbol longer than its first character is also filed under that character, "tʃ" under "t",
    // so that phoneticToPhones knows when to try a pair before the single symbol.
    const std::string first = codePointAt(symbol, 0);
    if (symbol.size() > first.size()) twoCharSymbols_[first].insert(symbol);
  }
  engineLog() << " phoneticMap size : " << phoneticMap_.size() << "\n" << std::endl;
}

void ToolkitUtils::useDictionary(const std::string& modelFolder,
                                 std::shared_ptr<const PronunciationDictionary> dictionary) {
  if (modelFolder.empty()) return;
  engineLog() << kLogReadFile << dictionaryPath(modelFolder) << std::endl;
  // dictionary_ is left as it was, and while it is null dictionaryEntry finds nothing, so words
  // can still be resolved through the symbols.
  if (!dictionary || !dictionary->opened()) {
    engineLog() << kLogFailedToOpen << withTrailingSlash(modelFolder) << std::endl;
    return;
  }
  // From here on only dictionary_ may be used, since the parameter is null after the move.
  dictionary_ = std::move(dictionary);
  // Counting the words of a dictionary searched in place reads it whole.
  if (!engineLogDropped()) engineLog() << "ditionary size : " << dictionary_->wordCount() << "\n" << std::endl;
}

std::vector<std::string> ToolkitUtils::dictionaryEntry(const std::string& word) const {
  return dictionary_ ? dictionary_->pronunciations(word) : std::vector<std::string>{};
}

// at throws for an unknown key, so callers first check that symbolTable_ has it.
std::string ToolkitUtils::phoneticDictWord(const std::string& key) const {
  return std::string(kPhoneticWordPrefix) + withoutSymbolEnd(symbolTable_.at(key));
}

// The first source that yields a pronunciation wins, and the returned word is the name to write in
// the dictionary, which may differ from the word asked for. readingPronunciations and
// combinePronunciations pass allowReadings as false, so a reading's words are not expanded into
// further readings.
WordPronunciation ToolkitUtils::lookupWord(const std::string& word, bool allowReadings) const {
  const std::string w = toUpperCopy(trimmed(word));
  std::string dictWord = w;
  std::vector<std::string> prons;
  prons = dictionaryEntry(w);

  // A letter without an entry of its own is tried with a point: "b" is looked up as "B" and then
  // as "B.".
  if (prons.empty() && isSingleAsciiLetter(w)) {
    dictWord = w + ".";
    prons = dictionaryEntry(dictWord);
  } else if (w.size() >= 2 && w.back() == '\'') {
    // The word is looked up and named without its closing apostrophe: "dogs'" gives the entry of
    // "DOGS".
    dictWord = w.substr(0, w.size() - 1);
    prons = dictionaryEntry(dictWord);
  }

  if (prons.empty()) {
    if (symbolTable_.count(w)) {
      // The prefix from phoneticDictWord marks the name as a symbol's. symbolPhones supplies the
      // one pronunciation, "ih er" for "ɪR".
      dictWord = phoneticDictWord(w);
      prons = {symbolPhones(w)};
    } else if (allowReadings) {
      const std::vector<std::string> readings = tokenReadings(dictWord);
      if (!readings.empty()) {
        // Only the first reading may set dictWord; the second is asked with nullptr, so its
        // pronunciations join the same dictionary word as alternatives, up to the cap.
        prons = readingPronunciations(readings[0], &dictWord);
        if (readings.size() == 2) {
          for (auto& p : readingPronunciations(readings[1], nullptr)) {
            if (prons.size() >= kMaxCombinedPronunciations) break;
            prons.push_back(std::move(p));
          }
        }
      }
    }
  }

  // A word with letters outside ASCII ("café"), under its ASCII spelling.
  if (prons.empty()) {
    // The comparison ends the recursion: a spelling is pure ASCII, and its own spelling is itself,
    // so this happens once at most. "café" arrives here as "CAFé", is spelled "CAFe" and is
    // upper-cased again by the inner call.
    if (const auto ascii = asciiSpelling(w); ascii && *ascii != w) return lookupWord(*ascii, allowReadings);
    return {};
  }
  return WordPronunciation(dictWord, std::move(prons));
}

// The pronunciations of one spoken reading ("twenty-one" is read as TWENTY
// then ONE). When `dictWord` is given it becomes the reading's dictionary
// word: its words joined by "-", or the one word's own dictionary word.
std::vector<std::string> ToolkitUtils::readingPronunciations(const std::string& reading,
                                                             std::string* dictWord) const {
  std::string text = reading;
  replaceChar(text, '-', ' ');
  toUpperInPlace(text);
  const std::vector<std::string> words = splitByChar(text, ' ');
  if (words.size() > 1) {
    if (dictWord) *dictWord = joined(words, '-');
    return combinePronunciations(words);
  }
  if (words.empty()) return {};
  WordPronunciation found = lookupWord(words[0], false);
  // dictWord is left untouched here, so the caller keeps the name it had.
  if (found.empty()) return {};
  if (dictWord) *dictWord = found.word;
  return std::move(found.pronunciations);
}

// Undoes the stored form: "IH_ER####" becomes "ih er". An unknown symbol gives an empty string.
std::string ToolkitUtils::symbolPhones(const std::string& word) const {
  const std::string key = toUpperCopy(trimmed(word));
  const auto it = symbolTable_.find(key);
  std::string phones = withoutSymbolEnd(it == symbolTable_.end() ? std::string() : it->second);
  replaceChar(phones, '_', ' ');
  toLowerInPlace(phones);
  return phones;
}

// Builds each way of saying the words in sequence, one pronunciation from each: two for the first
// word and three for the second give six. A word with no pronunciation empties the result, since
// the sequence cannot be said without it.
std::vector<std::string> ToolkitUtils::combinePronunciations(
    const std::vector<std::string>& words) const {
  if (words.empty()) return {};
  std::vector<std::string> combined = lookupWord(words[0], false).pronunciations;
  if (combined.size() > kMaxCombinedPronunciations) combined.resize(kMaxCombinedPronunciations);
  for (size_t i = 1; i < words.size() && !combined.empty(); ++i) {
    const std::vector<std::string> next = lookupWord(words[i], false).pronunciations;
    std::vector<std::string> grown;
    for (const std::string& c : combined) {
      for (const std::string& q : next) {
        // The cap holds for each intermediate list, so a long run of words with several
        // pronunciations cannot multiply without limit. Combinations with the earliest
        // pronunciations are the ones kept.
        if (grown.size() >= kMaxCombinedPronunciations) break;
        grown.push_back(c + " " + q);
      }
    }
    combined = std::move(grown);
  }
  return combined;
}

std::vector<DictionaryWord> ToolkitUtils::writeDictionaryEntries(
    const std::vector<std::string>& words, std::ostream& out, bool write,
    std::vector<std::string>* skipped) const {
  std::vector<DictionaryWord> found;
  std::set<std::string> written;
  for (size_t i = 0; i < words.size(); ++i) {
    std::string w = words[i];
    // One closing mark is dropped for the lookup only: "end." is looked up as "end", and "what?!"
    // as "what?".
    if (!w.empty() && std::string_view(",.!?").find(w.back()) != std::string_view::npos)
      w.pop_back();
    const WordPronunciation pron = lookupWord(w, true);
    // Such a word gets neither a dictionary line nor a place in the result, so the result can be
    // shorter than words.
    if (pron.empty()) {
      // A lone mark is no word to miss.
      if (skipped && !trimmed(w).empty()) skipped->push_back(words[i]);
      continue;
    }
    // The word as given and its index go with the name, so a caller can still match entries to
    // words after some were left out.
    found.push_back({pron.word, {words[i], static_cast<int>(i)}});
    // Every occurrence is listed in found, but its lines are written once; two words that resolve
    // to the same dictionary word share them. With write false the call only resolves names.
    if (write && written.insert(pron.word).second) {
      for (const std::string& p : pron.pronunciations)
        out << pron.word << kDictSeparator << p << '\n';
    }
  }
  return found;
}

std::vector<std::string> ToolkitUtils::writeDictionary(const std::vector<std::string>& words,
                                                       std::ostream& out, bool write,
                                                       std::vector<std::string>* skipped) const {
  std::vector<std::string> dictWords;
  for (auto& entry : writeDictionaryEntries(words, out, write, skipped))
    dictWords.push_back(std::move(entry.dictWord));
  return dictWords;
}

std::vector<std::string> ToolkitUtils::writePhoneticDictionary(
    const std::vector<std::string>& words, const std::vector<std::string>& phonetics,
    std::ostream& out) const {
  std::vector<std::string> dictWords;
  // Words and transcriptions are paired by index; whatever the longer list has beyond the shorter
  // is ignored.
  const size_t count = std::min(words.size(), phonetics.size());
  for (size_t i = 0; i < count; ++i) {
    std::string w = words[i];
    if (symbolTable_.count(w)) {
      w = phoneticDictWord(w);
    } else if (const auto readings = tokenReadings(w); !readings.empty()) {
      w = readings[0];
      // Joined by hyphens so that the name stays one field in front of the separator: a reading
      // "one hundred" would be written as ONE-HUNDRED.
      replaceChar(w, ' ', '-');
    }
    toUpperInPlace(w);
    dictWords.push_back(w);
    // The phones come from the given transcription, not from the dictionary. A word that occurs
    // twice gets a line for each occurrence.
    out << w << kDictSeparator << phoneticToPhones(phonetics[i]) << '\n';
  }
  return dictWords;
}

std::vector<std::vector<std::string>> ToolkitUtils::writeCandidateDictionary(
    const std::vector<std::string>& candidates, std::ostream& out,
    std::vector<std::string>* skipped) const {
  std::vector<std::vector<std::string>> candidateWords;
  std::set<std::string> distinct;
  for (const std::string& c : candidates) {
    candidateWords.push_back(splitWhitespace(toUpperCopy(c)));
    distinct.insert(candidateWords.back().begin(), candidateWords.back().end());
  }
  // The distinct words of all candidates are written in one call, so a word shared by several gets
  // its lines once and, when it has no pronunciation, is reported in skipped once.
  writeDictionary({distinct.begin(), distinct.end()}, out, true, skipped);
  std::vector<std::vector<std::string>> lists;
  // Nothing is written or reported in this pass; it only resolves the names for each candidate. A
  // candidate with no word found keeps an empty list, so the lists stay in step with candidates.
  for (const auto& words : candidateWords) lists.push_back(writeDictionary(words, out, false));
  writeSilenceLines(out, true);
  return lists;
}

void ToolkitUtils::writeSilenceLines(std::ostream& out, bool sentenceMarks) {
  writeLine(out, kSilDictLine);
  if (!sentenceMarks) return;
  writeLine(out, kSentStartDictLine);
  writeLine(out, kSentEndDictLine);
}

bool ToolkitUtils::writeWorkFile(const std::string& path, std::string_view text) {
  if (writeWholeFile(path, text)) return true;
  engineLog() << "write file : " << path << " failed !" << std::endl;
  return false;
}

bool ToolkitUtils::writeMlf(const std::string& path, const std::vector<std::string>& words,
                            const std::string& labelName) {
  std::ostringstream out;
  std::string pattern = labelName;
  if (endsWith(pattern, kMlfExtension))
    pattern = pattern.substr(0, pattern.size() - kMlfExtension.size()) +
              std::string(kLabelExtension) + "\"";
  out << kMlfHeader << "\r\n"
      << "\"*/" << pattern << '\n';
  // The last word is handled apart: it is written as it stands, while those before it are trimmed
  // and left out when blank. Writing the bound as i + 1 avoids the wrap of size() - 1 on an empty
  // list.
  for (size_t i = 0; i + 1 < words.size(); ++i) {
    const std::string w = trimmed(words[i]);
    if (!w.empty()) writeLine(out, w);
  }
  if (!words.empty()) writeLine(out, words.back());
  return writeWorkFile(path, out.str());
}

// The lists become alternatives: {A, B} and {C} give "(SENT-START (A B | C ) SENT-END)". Empty
// lists are skipped, so no alternative is empty, and when all are empty the text is "".
std::string ToolkitUtils::grammarText(const std::vector<std::vector<std::string>>& lists) {
  std::string text = "(SENT-START (";
  bool first = true;
  for (const auto& list : lists) {
    if (list.empty()) continue;
    if (!first) text += "| ";
    first = false;
    for (const std::string& w : list) text += toUpperCopy(w) + " ";
  }
  if (first) return "";
  return text + ") SENT-END)";
}

bool ToolkitUtils::writeGrammar(const std::string& path,
                                const std::vector<std::vector<std::string>>& lists) {
  // Returns before the file is opened, so an earlier grammar at path stays as it was.
  if (grammarText(lists).empty()) {
    engineLog() << "no grammar: no candidate has a word with a pronunciation" << std::endl;
    return false;
  }
  return writeWorkFile(path, grammarText(lists));
}

// The word's own entry wins; otherwise the entries of all its readings are strung together. Unlike
// in lookupWord, a reading is looked up whole, so one of several words adds something only if the
// dictionary lists it as one entry.
std::vector<std::string> ToolkitUtils::pronunciationsOf(const std::string& word) const {
  if (auto entry = dictionaryEntry(toUpperCopy(word)); !entry.empty()) return entry;
  std::vector<std::string> prons;
  for (const std::string& reading : tokenReadings(word)) {
    // Readings are lower case and the dictionary upper case.
    const std::vector<std::string> entry = dictionaryEntry(toUpperCopy(reading));
    prons.insert(prons.end(), entry.begin(), entry.end());
  }
  return prons;
}

void ToolkitUtils::appendMappedPhone(const std::string& symbol, std::string& phones) const {
  const auto it = phoneticMap_.find(symbol);
  // An unmapped symbol is logged and adds no phone; the rest of the transcription is still
  // converted.
  if (it == phoneticMap_.end()) {
    engineLog() << " no value found in phonetic map key : " << symbol << std::endl;
    return;
  }
  phones += ' ';
  phones += it->second;
}

// Reads left to right and prefers a known pair to the single symbol. codePointAt returns at least
// one byte inside the text, so each turn moves pos forward.
std::string ToolkitUtils::phoneticToPhones(const std::string& transcription) const {
  std::string phones;
  size_t pos = 0;
  while (pos < transcription.size()) {
    const std::string current = codePointAt(transcription, pos);
    const size_t nextPos = pos + current.size();
    const auto pairs = twoCharSymbols_.find(current);
    if (pairs != twoCharSymbols_.end() && nextPos < transcription.size()) {
      const std::string pair = current + codePointAt(transcription, nextPos);
      if (pairs->second.count(pair)) {
        appendMappedPhone(pair, phones);
        // The difference is the second character's length in bytes: for "tʃ" nextPos is 1, the
        // pair has 3 bytes and pos becomes 3.
        pos = nextPos + (pair.size() - current.size());
        continue;
      }
    }
    appendMappedPhone(current, phones);
    pos = nextPos;
  }
  // Takes off the space that appendMappedPhone puts before the first phone.
  trim(phones);
  return phones;
}
