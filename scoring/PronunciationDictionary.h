#pragma once
// A model folder's pronunciation dictionary, read in one pass and kept as
// the file's own text with an index by word, so a scoring finds the few
// words of its text without building a table of the whole dictionary. The
// same pass notes what the folder check asks of the file (a word without
// phones, the phones it uses), so the file is read once for both. A file
// its folder's manifest vouches for is not read at start: its lines are
// searched in place, and a line the search meets that no sound file of
// that kind holds (damage the manifest was written over) is kept as the
// file's problem.
//
// A line is a word, then a tab or a blank, then its pronunciation; blank
// lines and lines starting with "#" are not entries, nor are a word without
// phones. A word with several lines has its pronunciations in file order.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

class PronunciationDictionary {
 public:
  // How much of the file a read goes over. Checked: every line, for the
  // folder check and an index. Checked before: a file its folder's manifest
  // vouches for, checked when the manifest was written and then found to be
  // every line an entry in word order; it is searched in place, unread.
  enum class Reading { Checked, CheckedBefore };

  // Reads the file at `path`; a missing or unreadable file gives an empty
  // dictionary whose problem() says so.
  static std::shared_ptr<const PronunciationDictionary> read(const std::string& path,
                                                             Reading reading = Reading::Checked);

  PronunciationDictionary() = default;
  ~PronunciationDictionary();
  PronunciationDictionary(const PronunciationDictionary&) = delete;
  PronunciationDictionary& operator=(const PronunciationDictionary&) = delete;

  bool opened() const { return state_ == State::Read; }
  // The word's pronunciations in file order; none when it has no entry.
  std::vector<std::string> pronunciations(std::string_view word) const;
  // Distinct words with at least one pronunciation.
  size_t wordCount() const;
  // Whether every line is a word and its phones, without a control
  // character, and the lines are in word order, as a file read
  // CheckedBefore must be.
  bool searchableInPlace() const;

  // The first line the recogniser could not use (a word without phones, or
  // a phone that `models` lacks), or a missing, unreadable or empty file,
  // prefixed with `name`; nothing for a sound dictionary. `modelList` names
  // the file of the models in the message.
  std::optional<std::string> problem(const std::string& name, const std::set<std::string>& models,
                                     std::string_view modelList) const;
  // The first line searches in place met that is no word and its phones,
  // or out of word order ("hmmconf/beep: line 51234 is out of word order"),
  // prefixed with `name`; nothing while they met none. Their look-ups found
  // nothing from there on.
  std::optional<std::string> searchProblem(const std::string& name) const;

 private:
  enum class State { Missing, Unreadable, Read };
  // Where a phone is first used: its line's number and the line's text.
  struct FirstUse {
    size_t line;
    std::string_view text;
  };

  // A line of a file searched in place that breaks its promise: where it
  // starts, and how.
  struct Fault {
    size_t start;
    bool outOfOrder;
  };

  void index();
  // The offset of the first line whose word is not below `w`, in a file of
  // entries in word order; nothing when the search met a fault.
  std::optional<size_t> lowerBoundInPlace(std::string_view w) const;
  // The entry of a line a search in place meets, or nothing when it is no
  // word and its phones (a fault, noted).
  std::optional<std::pair<std::string_view, std::string_view>> entryMet(size_t start) const;
  void noteFault(Fault fault) const;
  size_t nextLine(size_t start) const;
  void insert(uint32_t entry);
  std::string_view lineAt(size_t start) const;
  static std::optional<std::pair<std::string_view, std::string_view>> entryOf(std::string_view line);
  // The entry of a line that is a word, a blank and phones, without a
  // control character; nothing for any other line.
  static std::optional<std::pair<std::string_view, std::string_view>> wordAndPhones(std::string_view line);
  // An entry's word and pronunciation, from its line.
  std::string_view word(uint32_t entry) const { return entryOf(lineAt(entry))->first; }
  std::string_view pronunciation(uint32_t entry) const { return entryOf(lineAt(entry))->second; }

  State state_ = State::Missing;
  // Why it was not read, when it was not ("missing", "not a regular file").
  std::string unread_ = "missing";
  // The file mapped into memory (mapped_ bytes at text_), or read into
  // copy_ where it cannot be mapped.
  std::string_view text_;
  void* mapped_ = nullptr;
  size_t mappedSize_ = 0;
  std::string copy_;
  // The entries, as the offsets of their lines: 4 bytes each, as the
  // pass over a large file touches every page they fill.
  std::vector<uint32_t> entries_;
  // Whether the entries are in word order (byte by byte), so a word is
  // found by a binary search and the table below stays empty.
  bool sorted_ = true;
  // Open addressing on the word: one plus the index of the word's first
  // entry, 0 for a free slot; next_ chains a word's later entries.
  std::vector<uint32_t> slots_;
  std::vector<uint32_t> next_;
  // Whether the file was read CheckedBefore: no index, no check.
  bool inPlace_ = false;
  // The first fault the searches met.
  mutable std::mutex faultMutex_;
  mutable std::optional<Fault> fault_;
  mutable std::once_flag counted_;
  mutable size_t wordCount_ = 0;
  size_t lines_ = 0;
  size_t dataLines_ = 0;
  std::optional<size_t> lineWithoutPhones_;
  std::unordered_map<std::string_view, FirstUse> phones_;
};
