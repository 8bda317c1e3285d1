#pragma once

// Pronunciations for the words of a reference text, and the dictionary,
// master label file and grammar texts the recogniser reads.
//
// Words the dictionary lacks are still found when they are single letters,
// carry a trailing apostrophe, are phonetic symbols written as words, are
// numbers, money, ordinals or years (through their spoken readings), or are
// spelled with letters outside ASCII that have an ASCII spelling ("naïve").

#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "scoring/PronunciationDictionary.h"
#include "scoring/RecFileReader.h"
#include "scoring/WordPronunciation.h"

// Fixed lines closing the recogniser's dictionaries: a word, blanks up to
// column 16, and the silence phone.
inline constexpr std::string_view kSilDictLine = "SIL             sil";
inline constexpr std::string_view kSentStartDictLine = "SENT-START      sil";
inline constexpr std::string_view kSentEndDictLine = "SENT-END        sil";
// Between a dictionary word and its pronunciation.
inline constexpr std::string_view kDictSeparator = "          ";
inline constexpr std::string_view kMlfHeader = "#!MLF!#";
inline constexpr std::string_view kMlfExtension = ".mlf";
inline constexpr std::string_view kLabelExtension = ".lab";
inline constexpr std::string_view kPhoneticWordPrefix = "ZZPHONETIC_";

// A number reading is spelled by combining the pronunciations of its words;
// past this many combinations the rest are dropped, so a long number or
// words with many variants cannot blow up the dictionary.
inline constexpr size_t kMaxCombinedPronunciations = 64;

// One word of the text that has a pronunciation: its spelling in the
// dictionary file and the label file, and the reference word it stands for.
struct DictionaryWord {
  std::string dictWord;
  AlignedWord source;
};

class ToolkitUtils {
 public:
  // Loads the symbol tables, the phonetic map and the dictionary of the
  // folder; a missing file leaves its table empty.
  explicit ToolkitUtils(const std::string& modelFolder);
  // The same with the folder's dictionary already read.
  ToolkitUtils(const std::string& modelFolder, std::shared_ptr<const PronunciationDictionary> dictionary);

  // The dictionary file of a model folder.
  static std::string dictionaryPath(const std::string& modelFolder);

  WordPronunciation lookupWord(const std::string& word, bool allowReadings) const;

  // Looks every word up (one trailing , . ! or ? removed first) and, when
  // `write` is set, writes one dictionary line per pronunciation for each
  // dictionary word not yet written in this call. Words without
  // pronunciation are left out (and added to `skipped` when given); the rest
  // keep their position in `words`.
  std::vector<DictionaryWord> writeDictionaryEntries(const std::vector<std::string>& words,
                                                     std::ostream& out, bool write,
                                                     std::vector<std::string>* skipped = nullptr) const;
  // The dictionary words alone, in input order, repeats included.
  std::vector<std::string> writeDictionary(const std::vector<std::string>& words, std::ostream& out,
                                           bool write,
                                           std::vector<std::string>* skipped = nullptr) const;

  // The i-th transcription spells the i-th word; only as many words as there
  // are transcriptions are written.
  std::vector<std::string> writePhoneticDictionary(const std::vector<std::string>& words,
                                                   const std::vector<std::string>& phonetics,
                                                   std::ostream& out) const;

  // The sentence recogniser's dictionary: the lines of every distinct word
  // of all candidates, then the SIL, SENT-START and SENT-END lines. Returns
  // each candidate's dictionary words, one list per candidate.
  // Distinct words without a pronunciation go to `skipped` when given.
  std::vector<std::vector<std::string>> writeCandidateDictionary(
      const std::vector<std::string>& candidates, std::ostream& out,
      std::vector<std::string>* skipped = nullptr) const;

  // A per-utterance file with `text` as its whole (writeWholeFile: through
  // the descriptor of a folder held); false, saying so in the engine's log,
  // when it cannot be written.
  static bool writeWorkFile(const std::string& path, std::string_view text);

  // A one-entry master label file for the recording `labelName` (name.mlf
  // gives the pattern */name.lab). With no words only the header and
  // pattern lines are written. False when the file cannot be written.
  static bool writeMlf(const std::string& path, const std::vector<std::string>& words,
                       const std::string& labelName);

  // The grammar: (SENT-START (A B | C D ) SENT-END), upper case, no line end.
  // An empty list makes no alternative (the compiler rejects an empty one);
  // without any word there is no grammar: "" and nothing written.
  static std::string grammarText(const std::vector<std::vector<std::string>>& lists);
  static bool writeGrammar(const std::string& path,
                           const std::vector<std::vector<std::string>>& lists);

  // Writes the SIL line, and with `sentenceMarks` the SENT-START and
  // SENT-END lines, each with a line end.
  static void writeSilenceLines(std::ostream& out, bool sentenceMarks);

  // Pronunciations for the text matcher: the dictionary's, else those of
  // the word's readings that are dictionary words.
  std::vector<std::string> pronunciationsOf(const std::string& word) const;

  // Phonetic symbols to model phones: "laɪk" -> "l ay k".
  std::string phoneticToPhones(const std::string& transcription) const;
  // The phones a symbol-table key stands for: "ɪr" -> "ih er".
  std::string symbolPhones(const std::string& word) const;
  std::vector<std::string> combinePronunciations(const std::vector<std::string>& words) const;

  size_t dictionarySize() const { return dictionary_ ? dictionary_->wordCount() : 0; }
  size_t phoneticMapSize() const { return phoneticMap_.size(); }

 private:
  void loadTables(const std::string& folder);
  void loadPhoneticMap(const std::string& folder);
  void useDictionary(const std::string& modelFolder, std::shared_ptr<const PronunciationDictionary> dictionary);
  void appendMappedPhone(const std::string& symbol, std::string& phones) const;

  std::vector<std::string> dictionaryEntry(const std::string& word) const;
  std::string phoneticDictWord(const std::string& key) const;
  std::vector<std::string> readingPronunciations(const std::string& reading,
                                                 std::string* dictWord) const;

  std::shared_ptr<const PronunciationDictionary> dictionary_;
  std::map<std::string, std::string> symbolTable_;
  std::map<std::string, std::string> phoneticMap_;
  std::map<std::string, std::set<std::string>> twoCharSymbols_;
};
