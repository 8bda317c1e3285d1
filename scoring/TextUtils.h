#pragma once

// Byte-string helpers of the scoring engine. Text is UTF-8 from the app;
// "character" means a byte unless said otherwise, and letters, digits and
// whitespace are ASCII only unless said otherwise.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Removes leading and trailing spaces (0x20) only; tabs and line ends stay.
void trim(std::string& text);
std::string trimmed(std::string text);

// Cuts at every delimiter; empty parts are dropped.
std::vector<std::string> splitByChar(std::string_view text, char delimiter);

// A run of bytes: where it starts and how long it is.
struct TextSpan {
  size_t start = 0, length = 0;
  bool operator==(const TextSpan&) const = default;
};

// Where the runs between ASCII whitespace lie; splitWhitespace cuts there.
std::vector<TextSpan> whitespaceSpans(std::string_view text);

// Cuts at runs of ASCII whitespace (space, \t, \n, \v, \f, \r).
std::vector<std::string> splitWhitespace(std::string_view text);
void splitWhitespace(std::string_view text, std::vector<std::string>& parts);

// Cuts at every occurrence of `delimiter`; empty parts are dropped. An empty
// delimiter does not cut: the text is the one part.
std::vector<std::string> splitByString(std::string_view text, std::string_view delimiter);

// Replaces every occurrence left to right; the search resumes after the
// inserted replacement. An empty search text changes nothing.
void replaceAll(std::string& text, std::string_view search, std::string_view replacement);
void replaceChar(std::string& text, char from, char to);

// 0-9 only, whatever the process locale.
inline bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

bool endsWith(std::string_view text, std::string_view suffix);

// ASCII case mapping; stops at the first zero byte.
void toLowerInPlace(std::string& text);
void toUpperInPlace(std::string& text);
std::string toUpperCopy(std::string text);
std::string toLowerCopy(std::string text);

// Removes one trailing carriage return, or else one trailing line feed.
void stripLineEnd(std::string& text);

// Optional sign, then decimal digits up to the first non-digit; no digits
// give 0. Values beyond the int range are clamped to it.
int parseInt(std::string_view text);

// A finite number that is the whole of the text, as strtod reads one
// ("-2", "0.5", "1e-3"); nothing otherwise.
std::optional<double> finiteNumber(const std::string& text);

// Lenient decimal reading: a leading '-' sets the sign, a '.' switches to
// the fraction, every digit counts and anything else is skipped ("1e-3"
// reads 13). Stops at a zero byte.
double parseDecimal(std::string_view text);

// Default stream formatting of a float (six significant digits).
std::string floatToString(float value);

// The path up to and including its last '/'; "" when it has none.
std::string dirName(std::string_view path);

// The file name after the last '/' without its last extension. A name
// without a point, or whose only point is its first character, is returned
// whole (with a console line).
std::string baseNameNoExt(std::string_view path);

// How large a file readWholeFile reads by default: far beyond any file of a
// model folder it reads (the dictionary is mapped, the model set streamed).
inline constexpr size_t kMaxWholeFileBytes = size_t(64) << 20;
// The whole of a regular file's bytes, opened as the toolkit opens what it
// reads (OpenRegularFile: never a FIFO, a device or a symlink in its
// place); nothing when it cannot be read or holds more than maxBytes.
std::optional<std::string> readWholeFile(const std::string& path, size_t maxBytes = kMaxWholeFileBytes);
// The same from an open descriptor, from where it stands.
std::optional<std::string> readOpenFile(int fd, size_t maxBytes = kMaxWholeFileBytes);
// What is said of a file of a model folder found a symbolic link: nothing
// the engine reads there is read through one, and the advice works.
inline constexpr std::string_view kSymbolicLinkRefused =
    "a symbolic link, which the engine does not follow: put the file itself in its place (a copy, or a hard "
    "link made with ln; a folder copied with cp -rs is copied with cp -rl or cp -rL instead)";
// Whether the last part of path is a symbolic link.
bool isSymbolicLink(const std::string& path);
// Why readWholeFile(path, maxBytes) read nothing, from the errno it left:
// "missing", kSymbolicLinkRefused, "not a regular file", "larger than N MiB,
// the most the engine reads of it", or "unreadable".
std::string whyUnread(const std::string& path, size_t maxBytes = kMaxWholeFileBytes);

// `bytes` as the whole of the file at `path`, created or emptied
// (CreateFileToWrite: a path through a held folder is written through its
// descriptor); false when it cannot be made or written whole.
bool writeWholeFile(const std::string& path, std::string_view bytes);

// Binary copy of the regular file `source` (opened as readWholeFile opens
// it) to `destination` (made as writeWholeFile makes it); each failure said
// in the engine's log.
bool copyFile(const std::string& source, const std::string& destination);
// writeWholeFile, saying so in the engine's log when the file cannot be
// made.
bool writeFile(const std::string& destination, std::string_view bytes);

// The character group at byte `position`: one ASCII byte, or the run of
// non-ASCII bytes from there up to the next ASCII byte. "" (with a console
// line) when the position is outside the text or is a lone last byte.
std::string charAtUtf8(std::string_view text, size_t position);

// The one UTF-8 encoded character starting at byte `position` (a stray
// continuation or cut-off byte counts as one character); "" past the end.
std::string codePointAt(std::string_view text, size_t position);

// Replaces every outermost bracketed span (brackets included, nesting
// respected) by as many spaces; an unclosed opening bracket blanks to the end.
std::string blankBracketed(std::string_view text, char open, char close);

// LettersAndDigits counts every non-ASCII byte as a letter's.
enum class CharClass { Digits, LettersAndDigits };

// Keeps each `c` only where the bytes on both sides belong to the class;
// otherwise (and at either end of the text) it becomes a space.
std::string keepCharBetween(std::string_view text, char c, CharClass cls);

// Blanks ? ! " : ; * # \ / and apostrophes that touch a space.
std::string blankPunctuation(std::string_view text);

// Turns a reference sentence into blank-separated words, keeping its length:
// control characters, non-ASCII spaces and punctuation (an apostrophe but
// between letters), bracketed asides, stray hyphens, commas, points,
// punctuation and outer apostrophes become spaces. Other non-ASCII
// characters, and bytes that are no UTF-8, stay in their words.
std::string cleanReferenceText(std::string_view text);

// A word as a dictionary of ASCII spellings has it: Latin letters with marks
// as their letters ("naïve" as "naive"), fullwidth letters and digits as
// ASCII ones, other apostrophes as "'"; combining marks and invisible joiners
// dropped. Nothing when a character has no such spelling (another script,
// an emoji, a byte that is no UTF-8).
std::optional<std::string> asciiSpelling(std::string_view word);

// "I like #ice cream# a lot" -> "I like ice-cream a lot".
std::string joinHashGroups(std::string_view text);
