/*
 * Treats text as raw bytes and small files as whole byte strings, for code that reads, cuts and
 * cleans words. cleanReferenceText decodes with decodeUtf8, blanks what partsWords names, then
 * runs the bracket, hyphen, comma, point and punctuation passes in a fixed order; each swaps bytes
 * for as many spaces, so a position in the result is the same position in the input. asciiSpelling
 * uses the same decoder but may change the length. readWholeFile leaves the cause of a failure in
 * errno, where whyUnread looks for it, so nothing that may change errno should run between the
 * two.
 */
#include "scoring/TextUtils.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <vector>

#include "hmm/HShell.h"
#include "scoring/EngineLog.h"

namespace {

bool isAsciiSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isNonAscii(char c) { return static_cast<unsigned char>(c) >= 0x80; }

// The test sees one byte, not one character, so either end of a multi-byte letter passes: in "é-a"
// the byte before the hyphen is 0xA9, which counts as a letter's.
bool inClass(char c, CharClass cls) {
  return cls == CharClass::Digits ? isAsciiDigit(c) : (isAsciiDigit(c) || isLetter(c) || isNonAscii(c));
}

// The code point of the UTF-8 character at `position` and its length in
// bytes; length 0 for a byte that starts no well-formed character.
struct Utf8Char {
  char32_t code = 0;
  size_t length = 0;
};

// position must lie inside the text, since the lead byte is read without a check. A refused
// character has length 0, so a caller that steps by the length has to handle that case itself or
// it would stand still.
Utf8Char decodeUtf8(std::string_view text, size_t position) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[position + i]); };
  const unsigned char lead = byte(0);
  size_t length = 0;
  char32_t code = 0;
  if (lead < 0x80) return {lead, 1};
  // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII characters.
  if (lead >= 0xC2 && lead < 0xE0) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead < 0xF0) {
    length = 3;
    code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead < 0xF5) {
    length = 4;
    code = lead & 0x07;
  } else {
    return {};
  }
  // Checked before the loop, which reads the continuation bytes without looking at the text's end.
  if (position + length > text.size()) return {};
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return {};
    // Each continuation byte adds six bits: for "é" (0xC3 0xA9) the lead gives 3, and 3 << 6 |
    // 0x29 is 0xE9.
    code = code << 6 | (byte(i) & 0x3F);
  }
  // Overlong forms, surrogates and code points past the last.
  static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  // kLeast is indexed by the length, so a code that would have fitted in fewer bytes is refused:
  // 0xE0 0x80 0x80 decodes to 0, below the 0x800 that three bytes start at.
  if (code < kLeast[length] || (code >= 0xD800 && code < 0xE000) || code > 0x10FFFF) return {};
  return {code, length};
}

// Characters that part words: spaces, control characters, punctuation and
// symbols of the Latin-1, general punctuation, CJK and fullwidth blocks.
bool partsWords(char32_t c) {
  // The soft hyphen (0xAD) and the two joiners (0x200C, 0x200D) are excepted because
  // asciiSpellingOf drops them from inside a word. The quotes 0x2018, 0x2019 and 0xFF07 do fall in
  // these ranges, so a caller that wants to keep them as apostrophes must ask isApostrophe first.
  return (c >= 0x80 && c <= 0xBF && c != 0xAD) || c == 0xD7 || c == 0xF7 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x206F && c != 0x200C && c != 0x200D) || (c >= 0x3000 && c <= 0x3004) ||
         (c >= 0x3008 && c <= 0x301F) || (c >= 0xFE10 && c <= 0xFE1F) || (c >= 0xFE30 && c <= 0xFE6F) ||
         c == 0xFEFF || (c >= 0xFF01 && c <= 0xFF0F) || (c >= 0xFF1A && c <= 0xFF20) ||
         (c >= 0xFF3B && c <= 0xFF40) || (c >= 0xFF5B && c <= 0xFF65);
}

// Apostrophes other than the ASCII one: a word keeps one between letters.
bool isApostrophe(char32_t c) { return c == 0x2018 || c == 0x2019 || c == 0x02BC || c == 0xFF07; }

// Latin letters with marks, from U+00C0 to U+017F, as the ASCII letters a
// dictionary spells them with; nullptr for the two signs among them.
constexpr const char* kLatinLetters[] = {
    "A", "A", "A", "A", "A", "A", "AE", "C", "E", "E", "E", "E", "I", "I", "I", "I",        // C0
    "D", "N", "O", "O", "O", "O", "O", nullptr, "O", "U", "U", "U", "U", "Y", "TH", "ss",   // D0
    "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i", "i",        // E0
    "d", "n", "o", "o", "o", "o", "o", nullptr, "o", "u", "u", "u", "u", "y", "th", "y",    // F0
    "A", "a", "A", "a", "A", "a", "C", "c", "C", "c", "C", "c", "C", "c", "D", "d",         // 100
    "D", "d", "E", "e", "E", "e", "E", "e", "E", "e", "E", "e", "G", "g", "G", "g",         // 110
    "G", "g", "G", "g", "H", "h", "H", "h", "I", "i", "I", "i", "I", "i", "I", "i",         // 120
    "I", "i", "IJ", "ij", "J", "j", "K", "k", "k", "L", "l", "L", "l", "L", "l", "L",       // 130
    "l", "L", "l", "N", "n", "N", "n", "N", "n", "n", "N", "n", "O", "o", "O", "o",         // 140
    "O", "o", "OE", "oe", "R", "r", "R", "r", "R", "r", "S", "s", "S", "s", "S", "s",       // 150
    "S", "s", "T", "t", "T", "t", "T", "t", "U", "u", "U", "u", "U", "u", "U", "u",         // 160
    "U", "u", "U", "u", "W", "w", "Y", "y", "Y", "Z", "z", "Z", "z", "Z", "z", "s",         // 170
};

// How the dictionary spells a non-ASCII character of a word: a Latin letter
// with marks as its letter, a fullwidth letter or digit as the ASCII one, an
// apostrophe as "'", a combining mark or an invisible joiner as nothing.
// Nothing for a character it cannot spell.
std::optional<std::string_view> asciiSpellingOf(char32_t c) {
  if (c >= 0xC0 && c <= 0x17F) {
    // The table needs one entry for each code point from 0xC0 on, in order. "é" is 0xE9, which
    // gives index 41, the tenth entry of the E0 row, "e".
    const char* letter = kLatinLetters[c - 0xC0];
    return letter ? std::optional<std::string_view>(letter) : std::nullopt;
  }
  static constexpr std::string_view kAscii =
      "!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz";
  // The offset counts from 0xFF01 because kAscii starts at '!', although the range taken starts at
  // the digit zero: fullwidth A, 0xFF21, gives index 32, which is 'A'. The view points into static
  // storage, so it outlives the call.
  if (c >= 0xFF10 && c <= 0xFF5A) return kAscii.substr(c - 0xFF01, 1);
  if (isApostrophe(c)) return "'";
  // An empty spelling is a success and adds nothing to the word; only nullopt makes asciiSpelling
  // give the word up.
  if ((c >= 0x300 && c <= 0x36F) || c == 0xAD || c == 0x200C || c == 0x200D) return "";
  return std::nullopt;
}

template <typename F>
void mapUntilZero(std::string& text, F f) {
  for (char& c : text) {
    if (c == '\0') break;
    c = f(c);
  }
}

}  // namespace

void trim(std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) {
    text.clear();
    return;
  }
  // Some byte other than a space exists by now, so this search succeeds and last is not before
  // first.
  const size_t last = text.find_last_not_of(' ');
  text = text.substr(first, last - first + 1);
}

std::string trimmed(std::string text) {
  trim(text);
  return text;
}

std::vector<std::string> splitByChar(std::string_view text, char delimiter) {
  // The view points at the parameter itself, which lives until the call returns; the parts are
  // copies, so nothing refers to it afterwards.
  return splitByString(text, std::string_view(&delimiter, 1));
}

std::vector<TextSpan> whitespaceSpans(std::string_view text) {
  std::vector<TextSpan> spans;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && isAsciiSpace(text[i])) ++i;
    const size_t start = i;
    while (i < text.size() && !isAsciiSpace(text[i])) ++i;
    // Whitespace at the end of the text leaves a run of length zero, which is dropped: "a  b "
    // gives {0, 1} and {3, 1}.
    if (i > start) spans.push_back({start, i - start});
  }
  return spans;
}

// Appends to parts without clearing it, so what the caller already holds there stays in front.
void splitWhitespace(std::string_view text, std::vector<std::string>& parts) {
  for (const TextSpan& span : whitespaceSpans(text)) parts.emplace_back(text.substr(span.start, span.length));
}

std::vector<std::string> splitWhitespace(std::string_view text) {
  std::vector<std::string> parts;
  splitWhitespace(text, parts);
  return parts;
}

std::vector<std::string> splitByString(std::string_view text, std::string_view delimiter) {
  std::vector<std::string> parts;
  if (delimiter.empty()) {
    if (!text.empty()) parts.emplace_back(text);
    return parts;
  }
  size_t start = 0;
  // Once no delimiter is left, end is the text's size and the next start lies beyond it, which
  // ends the loop. "a,,b" cut at ',' takes start through 0, 2 and 3 and yields "a" and "b".
  while (start <= text.size()) {
    size_t end = text.find(delimiter, start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) parts.emplace_back(text.substr(start, end - start));
    start = end + delimiter.size();
  }
  return parts;
}

void replaceAll(std::string& text, std::string_view search, std::string_view replacement) {
  if (search.empty()) return;
  size_t pos = 0;
  while ((pos = text.find(search, pos)) != std::string::npos) {
    text.replace(pos, search.size(), replacement);
    // Stepping over the inserted text is what ends the loop when the replacement contains the
    // search text, as with "a" replaced by "aa".
    pos += replacement.size();
  }
}

void replaceChar(std::string& text, char from, char to) {
  for (char& c : text)
    if (c == from) c = to;
}

bool endsWith(std::string_view text, std::string_view suffix) {
  // The sizes are compared first because the unsigned subtraction would wrap for a suffix longer
  // than the text.
  return suffix.size() <= text.size() && text.substr(text.size() - suffix.size()) == suffix;
}

void toLowerInPlace(std::string& text) {
  mapUntilZero(text, [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; });
}

void toUpperInPlace(std::string& text) {
  mapUntilZero(text, [](char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; });
}

std::string toUpperCopy(std::string text) {
  toUpperInPlace(text);
  return text;
}

std::string toLowerCopy(std::string text) {
  toLowerInPlace(text);
  return text;
}

void stripLineEnd(std::string& text) {
  if (text.empty()) return;
  // This fits lines from std::getline, which has already taken the line feed, so only the '\r' of
  // a CR LF end is left. Given "a\r\n" itself, one call leaves "a\r".
  if (text.back() == '\r' || text.back() == '\n') text.pop_back();
}

int parseInt(std::string_view text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long value = 0;
  for (; i < text.size() && isAsciiDigit(text[i]); ++i) {
    value = value * 10 + (text[i] - '0');
    // Capping at every digit keeps value from overflowing however many digits follow. The cap is
    // one above INT_MAX so that "-2147483648" still comes out exactly; a positive number that
    // reached it is lowered to INT_MAX after the loop.
    if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) value = -value;
  if (value > INT_MAX) value = INT_MAX;
  return static_cast<int>(value);
}

std::optional<double> finiteNumber(const std::string& text) {
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  // The empty text needs its own test, since strtod reads nothing there and end already equals the
  // text's end. A zero byte inside the text stops strtod early and so fails the end test; "inf",
  // "nan" and an overflowing "1e999" are refused by isfinite.
  if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

double parseDecimal(std::string_view text) {
  size_t i = 0;
  // factor carries both the sign and the scale, while sum gathers the digits as if there were no
  // point: "-0.25" ends with sum 25 and factor about -0.01. A second point changes nothing, so
  // "1.2.3" reads about 1.23. The float sum rounds long digit strings.
  float factor = 1.0f;
  if (!text.empty() && text[0] == '-') {
    factor = -1.0f;
    i = 1;
  }
  float sum = 0.0f;
  bool fraction = false;
  for (; i < text.size() && text[i] != '\0'; ++i) {
    const char c = text[i];
    if (c == '.') {
      fraction = true;
    } else if (isAsciiDigit(c)) {
      if (fraction) factor /= 10.0f;
      sum = sum * 10.0f + static_cast<float>(c - '0');
    }
  }
  return static_cast<double>(sum) * static_cast<double>(factor);
}

std::string floatToString(float value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

std::string dirName(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

std::string baseNameNoExt(std::string_view path) {
  const size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // The point is looked for in the name alone, so one in a folder's name, as in "a.b/c", is not
  // taken for the start of an extension.
  const size_t point = name.rfind('.');
  if (point == std::string_view::npos || point == 0) {
    engineLog() << " invalid path of file , not . found in path" << std::endl;
    return std::string(name);
  }
  return std::string(name.substr(0, point));
}

// Reads until read returns 0 and leaves fd open, so closing it is the caller's job. On a failure
// the bytes gathered so far are dropped and errno holds the cause.
std::optional<std::string> readOpenFile(int fd, size_t maxBytes) {
  std::string bytes;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    // A signal interrupted the read before any byte came; the same read is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return bytes;
    // bytes never grows past maxBytes, because this test runs before each append, so the
    // subtraction cannot wrap. A file of exactly maxBytes passes, and the next read then finds its
    // end.
    if (static_cast<size_t>(n) > maxBytes - bytes.size()) {
      errno = EFBIG;
      return std::nullopt;
    }
    bytes.append(buffer, static_cast<size_t>(n));
  }
}

std::optional<std::string> readWholeFile(const std::string& path, size_t maxBytes) {
  const int fd = OpenRegularFile(path.c_str());
  if (fd < 0) return std::nullopt;
  struct stat st {};
  // The size is asked first so that a file too large is refused without reading it. readOpenFile
  // still counts the bytes, since the file may grow after fstat.
  const bool fits = fstat(fd, &st) == 0 && static_cast<uintmax_t>(st.st_size) <= maxBytes;
  auto bytes = fits ? readOpenFile(fd, maxBytes) : std::nullopt;
  // errno is saved before close, which may change it, and put back afterwards for whyUnread. It
  // carries a meaning only when no bytes are returned.
  const int code = fits ? errno : EFBIG;
  close(fd);
  errno = code;
  return bytes;
}

bool isSymbolicLink(const std::string& path) {
  struct stat st {};
  // lstat describes the link itself, where stat would describe what it points to.
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

std::string whyUnread(const std::string& path, size_t maxBytes) {
  // Copied before anything else runs, because the lstat in isSymbolicLink can overwrite errno.
  const int code = errno;
  if (code == ENOENT) return "missing";
  if (code == EINVAL) return isSymbolicLink(path) ? std::string(kSymbolicLinkRefused) : "not a regular file";
  if (code == EFBIG) {
    // The limit is named in MiB only when it is a whole number of them: the default reads "64
    // MiB", a limit of 1000 reads "1000 bytes".
    const bool mebibytes = maxBytes % (size_t(1) << 20) == 0;
    return "larger than " + std::to_string(mebibytes ? maxBytes >> 20 : maxBytes) + (mebibytes ? " MiB" : " bytes") +
           ", the most the engine reads of it";
  }
  return "unreadable";
}

namespace {

// destination created or emptied, open to write (through the descriptor of
// a folder held, for a path through one: CreateFileToWrite).
int createdFile(const std::string& destination) {
  const int fd = CreateFileToWrite(destination.c_str());
  if (fd < 0) engineLog() << "Error 2: Fail to create the new file." << std::endl;
  return fd;
}

// write may take fewer bytes than it is offered, so the part taken is cut from the front and the
// rest offered again. A return of 0 counts as a failure, which keeps the loop from spinning. Empty
// bytes succeed without a write.
bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// bytes written to the open file, which is closed: whether all went.
bool writeAndClose(int fd, std::string_view bytes) {
  const bool written = writeAll(fd, bytes);
  // close comes first in the condition so that the descriptor is released even when writing
  // failed. Its own result counts too, as some write errors are reported only on closing.
  return close(fd) == 0 && written;
}

}  // namespace

bool writeWholeFile(const std::string& path, std::string_view bytes) {
  const int fd = CreateFileToWrite(path.c_str());
  // A write that fails midway does not restore what the file held before; it may be left with only
  // a part of bytes.
  return fd >= 0 && writeAndClose(fd, bytes);
}

bool copyFile(const std::string& source, const std::string& destination) {
  const int in = OpenRegularFile(source.c_str());
  if (in < 0) {
    engineLog() << "Error 1: Fail to open the source file." << source << std::endl;
    return false;
  }
  const int out = createdFile(destination);
  bool copied = out >= 0;
  char buffer[1 << 16];
  // copied is tested before each read, so a destination that could not be made skips the loop and
  // a failed write ends it. A read error gives a negative n, which clears copied; a read of 0 is
  // the end of the source.
  for (ssize_t n; copied && (n = read(in, buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    copied = n > 0 && writeAll(out, std::string_view(buffer, static_cast<size_t>(n)));
  }
  close(in);
  return out >= 0 && close(out) == 0 && copied;
}

bool writeFile(const std::string& destination, std::string_view bytes) {
  const int out = createdFile(destination);
  return out >= 0 && writeAndClose(out, bytes);
}

std::string charAtUtf8(std::string_view text, size_t position) {
  if (position >= text.size()) {
    engineLog() << "string index out of bounds" << std::endl;
    return {};
  }
  if (!isNonAscii(text[position])) return std::string(1, text[position]);
  // A byte outside ASCII is never a whole UTF-8 character on its own, so one at the very end has
  // nothing to go with.
  if (position + 1 == text.size()) {
    engineLog() << "multi char index out of bounds" << std::endl;
    return {};
  }
  size_t end = position;
  while (end < text.size() && isNonAscii(text[end])) ++end;
  return std::string(text.substr(position, end - position));
}

std::string codePointAt(std::string_view text, size_t position) {
  if (position >= text.size()) return {};
  const auto lead = static_cast<unsigned char>(text[position]);
  // Only the lead byte sets the length, without decodeUtf8's checks. Inside the text the result
  // has at least one byte, so a caller that steps by its size moves on even through malformed
  // text.
  size_t length = 1;
  if (lead >= 0xF0 && lead < 0xF8)
    length = 4;
  else if (lead >= 0xE0)
    length = lead < 0xF0 ? 3 : 1;
  else if (lead >= 0xC0)
    length = 2;
  // Take the continuation bytes that are really there.
  size_t end = position + 1;
  while (end < text.size() && end < position + length &&
         (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
    ++end;
  return std::string(text.substr(position, end - position));
}

std::string blankBracketed(std::string_view text, char open, char close) {
  std::string out(text);
  // Positions of the brackets still open, outermost first. In "x (a (b) c) y" the ')' at 7 only
  // takes 5 off the stack; the one at 10 empties it, and 2 to 10 are blanked in one go. A closing
  // bracket with none open is left as it is.
  std::vector<size_t> opened;
  for (size_t i = 0; i < out.size(); ++i) {
    if (out[i] == open) {
      opened.push_back(i);
    } else if (out[i] == close && !opened.empty()) {
      const size_t start = opened.back();
      opened.pop_back();
      if (opened.empty()) out.replace(start, i - start + 1, i - start + 1, ' ');
    }
  }
  if (!opened.empty()) {
    const size_t start = opened.front();
    out.replace(start, out.size() - start, out.size() - start, ' ');
  }
  return out;
}

std::string keepCharBetween(std::string_view text, char c, CharClass cls) {
  std::string out(text);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != c) continue;
    // The two position tests come first and guard the reads of the neighbours. With Digits the
    // point in "3.14" stays and the one in "end." goes; in "1,,2" both commas go, as each has the
    // other for a neighbour.
    const bool inside =
        i > 0 && i + 1 < text.size() && inClass(text[i - 1], cls) && inClass(text[i + 1], cls);
    if (!inside) out[i] = ' ';
  }
  return out;
}

std::string blankPunctuation(std::string_view text) {
  static constexpr std::string_view kBlanked = "?!\":;*#\\/";
  std::string out(text);
  for (size_t i = 0; i < out.size(); ++i) {
    if (kBlanked.find(out[i]) != std::string_view::npos) {
      out[i] = ' ';
    } else if (i + 1 < out.size() &&
               ((out[i] == ' ' && out[i + 1] == '\'') || (out[i] == '\'' && out[i + 1] == ' '))) {
      // The pair is blanked and stepped over together, whichever of the two comes first: "rock 'n'
      // roll" becomes "rock  n  roll", with two spaces on each side of the n.
      out[i] = ' ';
      out[i + 1] = ' ';
      ++i;
    }
  }
  return out;
}

std::optional<std::string> asciiSpelling(std::string_view word) {
  std::string ascii;
  for (size_t i = 0; i < word.size();) {
    const Utf8Char c = decodeUtf8(word, i);
    // One malformed byte refuses the whole word, so no partial spelling is returned. A word made
    // only of dropped characters gives an empty string instead.
    if (c.length == 0) return std::nullopt;
    if (c.length == 1) {
      ascii += word[i];
    } else if (const auto spelled = asciiSpellingOf(c.code)) {
      ascii += *spelled;
    } else {
      return std::nullopt;
    }
    i += c.length;
  }
  return ascii;
}

std::string cleanReferenceText(std::string_view text) {
  // Control characters, and the non-ASCII characters that part words, become
  // spaces, one per byte, so the length is kept. Any other non-ASCII byte
  // stays in its word, which then keeps its spelling whole: an accented
  // letter for the dictionary to read, a word of another script or a byte
  // of no character to be named as left out.
  std::string out(text);
  // Reads out, not text, so marks already blanked count as spaces. A length of 0 counts as inside
  // a word, which also serves the byte before an apostrophe: after "é" that is a continuation
  // byte, which starts no character.
  const auto inWord = [&out](size_t i) {
    if (i >= out.size()) return false;
    const Utf8Char c = decodeUtf8(out, i);
    return c.length == 1 ? isLetter(out[i]) || isAsciiDigit(out[i]) : c.length == 0 || !partsWords(c.code);
  };
  for (size_t i = 0; i < out.size();) {
    const auto b = static_cast<unsigned char>(out[i]);
    if (b < 0x80) {
      if (b < 0x20 || b == 0x7F) out[i] = ' ';
      ++i;
      continue;
    }
    const Utf8Char c = decodeUtf8(out, i);
    if (c.length == 0) {
      ++i;
      continue;
    }
    // The apostrophe is tested first because partsWords would blank most of its forms. "don’t"
    // keeps its own, while the one that opens "’tis" becomes three spaces.
    const bool keep = isApostrophe(c.code) ? i > 0 && inWord(i - 1) && inWord(i + c.length) : !partsWords(c.code);
    if (!keep) out.replace(i, c.length, c.length, ' ');
    i += c.length;
  }
  out = blankBracketed(out, '<', '>');
  out = blankBracketed(out, '[', ']');
  out = blankBracketed(out, '(', ')');
  // A hyphen survives inside a word ("ice-cream"), a comma or a point only inside a number
  // ("1,000", "3.5"); "a,b" becomes "a b".
  out = keepCharBetween(out, '-', CharClass::LettersAndDigits);
  out = keepCharBetween(out, ',', CharClass::Digits);
  out = keepCharBetween(out, '.', CharClass::Digits);
  // Runs after the other passes because it looks for spaces beside apostrophes, and those passes
  // make some: in "dogs', and" the comma is a space by now, so the apostrophe goes as well.
  out = blankPunctuation(out);
  size_t i = 0;
  // An apostrophe at either end of the text may have no space beside it, so blankPunctuation can
  // leave it; these two loops take such runs away.
  for (; i < out.size() && out[i] == '\''; ++i) out[i] = ' ';
  // Keeps size() - 1 from wrapping on an empty text. The loop stops at 1, as the first byte was
  // dealt with above.
  if (out.size() > 1)
    for (size_t j = out.size() - 1; j >= 1 && out[j] == '\''; --j) out[j] = ' ';
  return out;
}

std::string joinHashGroups(std::string_view text) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    const size_t open = text.find('#', i);
    if (open == std::string_view::npos) {
      out.append(text.substr(i));
      break;
    }
    out.append(text.substr(i, open - i));
    // A '#' without a partner is dropped and the text after it is kept as it stands, spaces
    // included.
    const size_t close = text.find('#', open + 1);
    if (close == std::string_view::npos) {
      out.append(text.substr(open + 1));
      break;
    }
    // The group's whitespace is replaced by single hyphens; "#tea#" gives "tea" and "##" gives
    // nothing.
    const auto words = splitWhitespace(text.substr(open + 1, close - open - 1));
    for (size_t k = 0; k < words.size(); ++k) {
      if (k) out += '-';
      out += words[k];
    }
    // The closing '#' is used up here, so it does not open the next group: "#a b# c #d e#" becomes
    // "a-b c d-e".
    i = close + 1;
  }
  return out;
}
