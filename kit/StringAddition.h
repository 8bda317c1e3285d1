#pragma once
// Text helpers the whole app leans on: the blank test, MD5 as hex, URL
// percent-decoding (the encoder is sys::percentEncode), and trims. Text is UTF-8.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// A set of characters, asked one code point at a time.
using CharacterSet = std::function<bool(char32_t)>;
CharacterSet whitespaceCharacterSet();            // tab and the space separators
CharacterSet whitespaceAndNewlineCharacterSet();  // those and the line breaks
CharacterSet characterSetWithCharactersInString(std::string_view chars);

// True when the text is empty or only white space and newlines. An absent
// text is not empty by this test.
bool isEmpty(std::string_view s);
bool isEmpty(const std::optional<std::string>& s);
inline bool isEmpty(const std::string& s) { return isEmpty(std::string_view(s)); }
inline bool isEmpty(const char* s) { return isEmpty(std::string_view(s)); }

// MD5 of the bytes before the first NUL, as 32 lower-case hex digits; absent
// for the empty text.
std::optional<std::string> stringFromMD5(std::string_view s);

// Every "%XX" escape replaced by its byte; "+" stays "+". Absent when an
// escape is malformed or the bytes are not valid UTF-8.
std::optional<std::string> URLDecodedString(std::string_view s);

// Leading spaces and tabs removed (newlines kept).
std::string trimLeft(std::string_view s);
// One character dropped when the last two are both white space.
std::string trimLastSpace(std::string_view s);
std::string stringByTrimmingLeadingCharactersInSet(std::string_view s, const CharacterSet& set);
std::string stringByTrimmingTrailingCharactersInSet(std::string_view s, const CharacterSet& set);
std::string stringByTrimmingLeadingWhitespaceAndNewlineCharacters(std::string_view s);
std::string stringByTrimmingTrailingWhitespaceAndNewlineCharacters(std::string_view s);
