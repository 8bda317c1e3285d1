#pragma once
// Characters of UTF-8 text. Text is stored as UTF-8; lengths and ranges that
// screens and labels talk about count UTF-16 code units (a character outside
// the Basic Multilingual Plane counts two), so that a range computed anywhere
// in the app means the same characters. A byte that does not start a valid
// UTF-8 sequence is one character (U+FFFD) of one byte.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

struct TextChar {
    char32_t code;      // the code point, U+FFFD for an invalid byte
    std::size_t offset; // byte offset in the text
    std::size_t bytes;  // byte length of its encoding
    std::size_t units() const { return code > 0xFFFF ? 2 : 1; }  // UTF-16 units
};

// The character starting at byte offset pos (pos < text.size()).
TextChar decodeCharAt(std::string_view text, std::size_t pos);
// Every character of the text, in order.
std::vector<TextChar> textChars(std::string_view text);

std::string encodeUtf8(char32_t code);

// Length in UTF-16 code units.
std::size_t textLength(std::string_view text);
// Byte offset of the UTF-16 unit index (rounded forward past the middle of a
// surrogate pair); text.size() when the index is at or past the end.
std::size_t byteOffsetOfUnit(std::string_view text, std::size_t unit);
// The characters in [location, location + length) counted in UTF-16 units,
// clipped to the text.
std::string textSubstring(std::string_view text, std::size_t location, std::size_t length);

// White space: tab and the space separators (U+0020, U+00A0, U+1680,
// U+2000..U+200A, U+202F, U+205F, U+3000).
bool isWhitespace(char32_t c);
// Newlines: U+000A..U+000D, U+0085, U+2028, U+2029.
bool isNewline(char32_t c);
inline bool isWhitespaceOrNewline(char32_t c) { return isWhitespace(c) || isNewline(c); }

// Where lines may end, by the Unicode line-breaking rules: for each
// character of codes, whether a line may break after it (after a space
// before a word, between two Chinese characters, never before closing
// punctuation such as "。" or after opening punctuation such as "（").
std::vector<bool> lineBreaksAfter(std::u32string_view codes);
// The same for the characters of UTF-8 text, as textChars gives them.
std::vector<bool> lineBreaksAfter(const std::vector<TextChar>& chars);

// East Asian wide and full-width characters (CJK ideographs, kana, Hangul,
// full-width forms and punctuation): they take a whole em in the text metrics.
bool isFullWidth(char32_t c);

}  // namespace ui
