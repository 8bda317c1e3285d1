#include "scoring/PronunciationDictionary.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <limits>

#include "hmm/HShell.h"
#include "scoring/TextUtils.h"

namespace {

// What separates a line's tokens: space, tab, line feed, vertical tab, form
// feed and carriage return.
constexpr std::array<bool, 256> kBlank = [] {
  std::array<bool, 256> blank{};
  for (unsigned char c : {' ', '\t', '\n', '\v', '\f', '\r'}) blank[c] = true;
  return blank;
}();

bool isAsciiBlank(char c) { return kBlank[static_cast<unsigned char>(c)]; }

// Without the spaces (only spaces) at either end.
std::string_view withoutSpaces(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// A token of up to 7 bytes as a number (its bytes from the second byte up,
// its length in the low byte), 0 for a longer one. `limit` is the end of
// the text: the bytes are read as one word where the text lasts that long.
uint64_t shortKey(std::string_view token, const char* limit) {
  const size_t n = token.size();
  if (n > 7) return 0;
  uint64_t bytes = 0;
  if (std::endian::native == std::endian::little && limit - token.data() >= 8) {
    std::memcpy(&bytes, token.data(), 8);
    bytes &= (uint64_t(1) << (8 * n)) - 1;
  } else {
    for (size_t i = 0; i < n; ++i) bytes |= uint64_t(static_cast<unsigned char>(token[i])) << (8 * i);
  }
  return bytes << 8 | n;
}

// Calls f(index, token) for each run of non-blank characters of the line.
template <typename F>
void eachToken(std::string_view line, F f) {
  size_t i = 0, n = 0;
  while (i < line.size()) {
    while (i < line.size() && isAsciiBlank(line[i])) ++i;
    const size_t start = i;
    while (i < line.size() && !isAsciiBlank(line[i])) ++i;
    if (i > start) f(n++, line.substr(start, i - start));
  }
}

// An output symbol in brackets may follow the word in place of a phone.
bool isOutputSymbol(size_t index, std::string_view token) {
  return index == 1 && token.size() >= 2 && token.front() == '[' && token.back() == ']';
}

// Bit 7 of every byte of x that is a blank (space, or 9 to 13), at least
// up to the first: above a space, a byte may be marked that is none.
uint64_t blankBytes(uint64_t x) {
  constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
  const uint64_t low7 = x & (kOnes * 127);
  // From 9 to 13, of the bytes below 128; no carry crosses a byte.
  const uint64_t control = (kOnes * (127 + 14) - low7) & ~x & (low7 + kOnes * (127 - 8)) & kHigh;
  const uint64_t y = x ^ (kOnes * ' ');
  return control | ((y - kOnes) & ~y & kHigh);
}

// The first blank from i on, or the end of the text: eight bytes at a time.
size_t nextBlank(std::string_view text, size_t i) {
  if constexpr (std::endian::native == std::endian::little) {
    for (; i + 8 <= text.size(); i += 8) {
      uint64_t x;
      std::memcpy(&x, text.data() + i, 8);
      if (const uint64_t blanks = blankBytes(x)) return i + static_cast<size_t>(std::countr_zero(blanks) / 8);
    }
  }
  while (i < text.size() && !isAsciiBlank(text[i])) ++i;
  return i;
}

// A line of the usual shape: a word, a tab, then phones with one space
// between them, no other blank and nothing after the last phone.
struct PlainLine {
  size_t tab = 0;  // where the word ends
  size_t end = 0;  // the line feed, or the end of the text
  size_t phones = 0;
  std::array<std::pair<size_t, size_t>, 32> spans;  // each phone's [begin, end)
};

// Reads the line at `start` into `line` in one pass over its bytes when it
// has the usual shape; false for any other line (or more phones than fit).
bool readPlainLine(std::string_view text, size_t start, PlainLine& line) {
  const size_t n = text.size();
  size_t i = start;
  if (i >= n || isAsciiBlank(text[i]) || text[i] == '#') return false;
  i = nextBlank(text, i);
  if (i >= n || text[i] != '\t') return false;
  line.tab = i;
  line.phones = 0;
  for (++i;; ++i) {
    if (i >= n || isAsciiBlank(text[i]) || line.phones == line.spans.size()) return false;
    const size_t begin = i;
    i = nextBlank(text, i);
    line.spans[line.phones++] = {begin, i};
    if (i == n || text[i] == '\n') break;
    if (text[i] != ' ') return false;
  }
  line.end = i;
  return true;
}

// The phones' short keys seen so far (never 0), by open addressing: a phone
// seen before needs no look-up in the table of first uses. Full, it stops
// taking keys and the table answers for the rest.
class SeenKeys {
 public:
  // Whether the key was seen before; notes it if not.
  bool seen(uint64_t key) {
    if (count_ * 2 >= kSlots) return false;
    for (size_t s = (key * 0x9E3779B97F4A7C15ull) >> (64 - kBits);; s = (s + 1) & (kSlots - 1)) {
      if (slots_[s] == key) return true;
      if (slots_[s] == 0) {
        slots_[s] = key;
        ++count_;
        return false;
      }
    }
  }

 private:
  static constexpr int kBits = 9;
  static constexpr size_t kSlots = size_t(1) << kBits;
  uint64_t slots_[kSlots] = {};
  size_t count_ = 0;
};

uint64_t hashOf(std::string_view text) {
  uint64_t h = 14695981039346656037ull;
  for (char c : text) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  return h;
}

}  // namespace

std::shared_ptr<const PronunciationDictionary> PronunciationDictionary::read(const std::string& path,
                                                                             Reading reading) {
  auto dictionary = std::make_shared<PronunciationDictionary>();
  struct stat st {};
  const int fd = OpenRegularFileAt(AT_FDCWD, path.c_str(), &st);
  // Nothing there, or no regular file (never opened): said as it is.
  if (fd < 0) {
    dictionary->state_ = errno == ENOENT ? State::Missing : State::Unreadable;
    dictionary->unread_ = whyUnread(path);
    return dictionary;
  }
  dictionary->state_ = State::Unreadable;
  dictionary->unread_ = "unreadable";
  if (st.st_size > 0) {
    void* p = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (p != MAP_FAILED) {
      dictionary->mapped_ = p;
      dictionary->mappedSize_ = static_cast<size_t>(st.st_size);
      dictionary->text_ = std::string_view(static_cast<const char*>(p), dictionary->mappedSize_);
    }
  }
  if (!dictionary->mapped_) {
    auto copy = readOpenFile(fd, std::numeric_limits<size_t>::max());
    if (!copy) {
      close(fd);
      return dictionary;
    }
    dictionary->copy_ = std::move(*copy);
    dictionary->text_ = dictionary->copy_;
  }
  close(fd);
  dictionary->state_ = State::Read;
  if (reading == Reading::CheckedBefore)
    dictionary->inPlace_ = true;
  else
    dictionary->index();
  return dictionary;
}

PronunciationDictionary::~PronunciationDictionary() {
  if (mapped_) munmap(mapped_, mappedSize_);
}

// The line of the text that starts at `start`, without its line end.
std::string_view PronunciationDictionary::lineAt(size_t start) const {
  const size_t end = std::min(text_.find('\n', start), text_.size());
  std::string_view line = text_.substr(start, end - start);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

size_t PronunciationDictionary::nextLine(size_t start) const {
  return std::min(text_.find('\n', start), text_.size()) + 1;
}

std::optional<size_t> PronunciationDictionary::lowerBoundInPlace(std::string_view w) const {
  // lo is always a line's start: the lines before it hold smaller words.
  size_t lo = 0, hi = text_.size();
  // The words of the lines last found below w and not below it: every line
  // between them holds a word between them.
  std::optional<std::string_view> below, notBelow;
  while (lo < hi) {
    size_t start = lo + (hi - lo) / 2;
    while (start > lo && text_[start - 1] != '\n') --start;
    const auto entry = entryMet(start);
    if (!entry) return std::nullopt;
    if ((below && entry->first < *below) || (notBelow && entry->first > *notBelow)) {
      noteFault({start, true});
      return std::nullopt;
    }
    if (entry->first < w) {
      lo = nextLine(start);
      below = entry->first;
    } else {
      hi = start;
      notBelow = entry->first;
    }
  }
  return lo;
}

std::optional<std::pair<std::string_view, std::string_view>> PronunciationDictionary::entryMet(size_t start) const {
  auto entry = wordAndPhones(lineAt(start));
  if (!entry) noteFault({start, false});
  return entry;
}

void PronunciationDictionary::noteFault(Fault fault) const {
  std::lock_guard lock(faultMutex_);
  if (!fault_) fault_ = fault;
}

std::optional<std::string> PronunciationDictionary::searchProblem(const std::string& name) const {
  std::lock_guard lock(faultMutex_);
  if (!fault_) return std::nullopt;
  const auto line = 1 + std::count(text_.begin(), text_.begin() + static_cast<std::ptrdiff_t>(fault_->start), '\n');
  return name + ": line " + std::to_string(line) +
         (fault_->outOfOrder ? " is out of word order" : " is not a word and its phones");
}

bool PronunciationDictionary::searchableInPlace() const {
  if (!sorted_ || entries_.size() != lines_) return false;
  for (size_t start = 0; start < text_.size(); start = nextLine(start))
    if (!wordAndPhones(lineAt(start))) return false;
  return true;
}

size_t PronunciationDictionary::wordCount() const {
  if (inPlace_)
    std::call_once(counted_, [this] {
      std::string_view last;
      for (size_t start = 0; start < text_.size(); start = nextLine(start)) {
        const auto entry = entryOf(lineAt(start));
        if (!entry || entry->first == last) continue;
        last = entry->first;
        ++wordCount_;
      }
    });
  return wordCount_;
}

// The word up to the first tab, else the first blank, and its
// pronunciation; nothing for a line that is no entry.
std::optional<std::pair<std::string_view, std::string_view>> PronunciationDictionary::entryOf(std::string_view line) {
  if (line.empty() || line[0] == '#') return std::nullopt;
  size_t cut = line.find('\t');
  if (cut == std::string_view::npos) cut = line.find(' ');
  const std::string_view word = withoutSpaces(line.substr(0, cut));
  if (word.empty()) return std::nullopt;
  const std::string_view pron = cut == std::string_view::npos ? line : withoutSpaces(line.substr(cut + 1));
  // A word without phones would give the recogniser a word it cannot build.
  if (pron.empty()) return std::nullopt;
  return std::pair{word, pron};
}

std::optional<std::pair<std::string_view, std::string_view>> PronunciationDictionary::wordAndPhones(
    std::string_view line) {
  for (const char c : line)
    if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F) return std::nullopt;
  if (line.find_first_of("\t ") == std::string_view::npos) return std::nullopt;
  return entryOf(line);
}

void PronunciationDictionary::index() {
  const std::string_view text = text_;
  // An entry takes at least four bytes ("a b" and its line end, but the
  // last): room for as many costs only the pages the entries fill.
  entries_.reserve(text.size() / 4 + 1);
  const char* const textEnd = text.data() + text.size();
  size_t lineNumber = 0;
  // A phone's short key: a token of up to 7 bytes as a number, its length
  // in the low byte; 0 for a longer one, which is looked up every time.
  SeenKeys seenPhones;
  // The i-th token of a data line (the word is the 0th): what the folder
  // check asks of it.
  const auto noteToken = [&](size_t i, std::string_view token, std::string_view line) {
    if (i == 0 || isOutputSymbol(i, token)) return;
    const uint64_t key = shortKey(token, textEnd);
    if (key != 0 && seenPhones.seen(key)) return;
    phones_.try_emplace(token, FirstUse{lineNumber, line});
  };
  // Words in file order so far, and how many distinct.
  std::string_view lastWord;
  size_t sortedWords = 0;
  const auto addEntry = [&](size_t lineStart, std::string_view word) {
    if (sorted_) {
      const int order = entries_.empty() ? 1 : word.compare(lastWord);
      if (order < 0) sorted_ = false;
      if (order > 0) ++sortedWords;
      lastWord = word;
    }
    entries_.push_back(static_cast<uint32_t>(lineStart));
  };
  PlainLine plain;
  for (size_t start = 0; start < text.size();) {
    const size_t lineStart = start;
    ++lineNumber;

    // The usual line: a data line with phones (the word and at least one
    // token) and an entry of the word up to the tab.
    if (readPlainLine(text, start, plain)) {
      const std::string_view line = text.substr(start, plain.end - start);
      start = plain.end + 1;
      for (size_t k = 0; k < plain.phones; ++k) {
        const auto [begin, end] = plain.spans[k];
        noteToken(k + 1, text.substr(begin, end - begin), line);
      }
      ++dataLines_;
      addEntry(lineStart, text.substr(lineStart, plain.tab - lineStart));
      continue;
    }

    const std::string_view line = lineAt(start);
    start = nextLine(start + line.size());

    // What the folder check asks: every data line a word and its phones.
    const std::string_view trimmedLine = withoutSpaces(line);
    if (!trimmedLine.empty() && trimmedLine[0] != '#') {
      size_t tokens = 0;
      eachToken(line, [&](size_t i, std::string_view token) {
        ++tokens;
        noteToken(i, token, line);
      });
      if (tokens < 2 && !lineWithoutPhones_) lineWithoutPhones_ = lineNumber;
      ++dataLines_;
    }

    const auto entry = entryOf(line);
    if (entry) addEntry(lineStart, entry->first);
  }

  lines_ = lineNumber;

  // A file in word order (as written by training) is searched in place;
  // another gets a table by word.
  if (sorted_) {
    wordCount_ = sortedWords;
    return;
  }
  size_t size = 16;
  while (size < 2 * entries_.size()) size *= 2;
  slots_.assign(size, 0);
  next_.assign(entries_.size(), 0);
  for (uint32_t e = 0; e < entries_.size(); ++e) insert(e);
}

void PronunciationDictionary::insert(uint32_t entry) {
  const std::string_view w = word(entries_[entry]);
  const size_t mask = slots_.size() - 1;
  for (size_t s = hashOf(w) & mask;; s = (s + 1) & mask) {
    if (slots_[s] == 0) {
      slots_[s] = entry + 1;
      ++wordCount_;
      return;
    }
    uint32_t e = slots_[s] - 1;
    if (word(entries_[e]) != w) continue;
    while (next_[e] != 0) e = next_[e];
    next_[e] = entry;
    return;
  }
}

std::vector<std::string> PronunciationDictionary::pronunciations(std::string_view w) const {
  std::vector<std::string> prons;
  if (inPlace_) {
    const auto from = lowerBoundInPlace(w);
    if (!from) return prons;
    // The word's lines, then a line of a greater word.
    for (size_t start = *from; start < text_.size(); start = nextLine(start)) {
      const auto entry = entryMet(start);
      if (!entry) return {};
      if (entry->first == w) {
        prons.emplace_back(entry->second);
        continue;
      }
      if (entry->first < w) {
        noteFault({start, true});
        return {};
      }
      break;
    }
    return prons;
  }
  if (sorted_) {
    auto e = std::lower_bound(entries_.begin(), entries_.end(), w,
                              [this](uint32_t entry, std::string_view key) { return word(entry) < key; });
    for (; e != entries_.end() && word(*e) == w; ++e) prons.emplace_back(pronunciation(*e));
    return prons;
  }
  if (slots_.empty()) return prons;
  const size_t mask = slots_.size() - 1;
  for (size_t s = hashOf(w) & mask; slots_[s] != 0; s = (s + 1) & mask) {
    uint32_t e = slots_[s] - 1;
    if (word(entries_[e]) != w) continue;
    // A later entry never chains back to the first (index 0).
    for (;; e = next_[e]) {
      prons.emplace_back(pronunciation(entries_[e]));
      if (next_[e] == 0) break;
    }
    break;
  }
  return prons;
}

std::optional<std::string> PronunciationDictionary::problem(const std::string& name,
                                                             const std::set<std::string>& models,
                                                             std::string_view modelList) const {
  if (state_ != State::Read) return name + ": " + unread_;
  if (inPlace_) return std::nullopt;
  // The earliest line at fault: one without phones, or the first use of a
  // phone the models lack.
  std::optional<size_t> line = lineWithoutPhones_;
  const FirstUse* unknown = nullptr;
  for (const auto& [phone, use] : phones_) {
    if (line && use.line > *line) continue;
    if (models.count(std::string(phone))) continue;
    line = use.line;
    unknown = &use;
  }
  if (!line) return dataLines_ == 0 ? std::optional<std::string>(name + ": empty") : std::nullopt;
  std::string bad = "has a word without phones";
  if (unknown) {
    bool found = false;
    eachToken(unknown->text, [&](size_t i, std::string_view token) {
      if (found || i == 0 || isOutputSymbol(i, token) || models.count(std::string(token))) return;
      bad = "uses phone " + std::string(token) + ", which " + std::string(modelList) + " lacks";
      found = true;
    });
  }
  return name + ": line " + std::to_string(*line) + " " + bad;
}
