/*
 * Reads and writes UTF-8 one character at a time and sorts characters into classes for line
 * breaking and measuring. decodeCharAt is the base: textChars, textLength and byteOffsetOfUnit
 * step through the text by the byte count it returns, so they agree on where characters start,
 * even in malformed text. Line breaks come from the linebreak library, whose tables are set up on
 * the first call.
 */
#include "platform/ui/TextUnits.h"

#include <linebreak.h>

namespace ui {

TextChar decodeCharAt(std::string_view s, std::size_t pos) {
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char c0 = b(pos);
    // A failed decode consumes one byte, so callers' loops move on and try the next byte as a
    // possible start.
    const TextChar invalid{0xFFFD, pos, 1};
    if (c0 < 0x80) return {c0, pos, 1};
    std::size_t n;
    char32_t code;
    // The smallest code that needs this many bytes; a lower result is an overlong form and is
    // refused. C0 80 gives 0, below 0x80, so C0 becomes U+FFFD.
    char32_t min;
    if ((c0 & 0xE0) == 0xC0) { n = 2; code = c0 & 0x1F; min = 0x80; }
    else if ((c0 & 0xF0) == 0xE0) { n = 3; code = c0 & 0x0F; min = 0x800; }
    else if ((c0 & 0xF8) == 0xF0) { n = 4; code = c0 & 0x07; min = 0x10000; }
    else return invalid;
    if (pos + n > s.size()) return invalid;
    for (std::size_t i = 1; i < n; ++i) {
        if ((b(pos + i) & 0xC0) != 0x80) return invalid;
        // Each continuation byte adds six bits: E4 BD A0 goes 0x4, 0x13D, 0x4F60.
        code = (code << 6) | (b(pos + i) & 0x3F);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return invalid;
    return {code, pos, n};
}

std::vector<TextChar> textChars(std::string_view s) {
    std::vector<TextChar> out;
    // A character takes at least one byte, so the byte count is enough room.
    out.reserve(s.size());
    for (std::size_t pos = 0; pos < s.size();) {
        out.push_back(decodeCharAt(s, pos));
        pos += out.back().bytes;
    }
    return out;
}

std::string encodeUtf8(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        // For example 0x20AC is split into 0x2, 0x02 and 0x2C, giving E2 82 AC.
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

std::size_t textLength(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t pos = 0; pos < s.size();) {
        const TextChar c = decodeCharAt(s, pos);
        n += c.units();
        pos += c.bytes;
    }
    return n;
}

std::size_t byteOffsetOfUnit(std::string_view s, std::size_t unit) {
    std::size_t units = 0;
    std::size_t pos = 0;
    // An index inside a surrogate pair lands after the character: in "a😀b", unit 2 gives byte 5,
    // while unit 1 gives byte 1.
    while (pos < s.size() && units < unit) {
        const TextChar c = decodeCharAt(s, pos);
        units += c.units();
        pos += c.bytes;
    }
    return pos;
}

std::string textSubstring(std::string_view s, std::size_t location, std::size_t length) {
    const std::size_t begin = byteOffsetOfUnit(s, location);
    // Both ends round forward alike, so no character is split: in "a😀b", location 1 with length 1
    // gives the whole emoji, and location 2 with length 1 gives nothing.
    const std::size_t end = byteOffsetOfUnit(s, location + length);
    return std::string(s.substr(begin, end - begin));
}

bool isWhitespace(char32_t c) {
    return c == 0x09 || c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

bool isNewline(char32_t c) {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

std::vector<bool> lineBreaksAfter(std::u32string_view codes) {
    // The library sorts its language tables once before any use.
    static const bool ready = (init_linebreak(), true);
    (void)ready;
    std::vector<bool> out(codes.size());
    if (codes.empty()) return out;
    const std::vector<utf32_t> text(codes.begin(), codes.end());
    std::vector<char> breaks(codes.size());
    // No language: English and Chinese text alike, with quotes that bind to
    // their words on both sides (an apostrophe "’" inside a word stays in it).
    set_linebreaks_utf32(text.data(), text.size(), nullptr, breaks.data());
    // The library's other results, such as a position inside a character, count as no break.
    for (std::size_t i = 0; i < breaks.size(); ++i)
        out[i] = breaks[i] == LINEBREAK_ALLOWBREAK || breaks[i] == LINEBREAK_MUSTBREAK;
    return out;
}

std::vector<bool> lineBreaksAfter(const std::vector<TextChar>& chars) {
    std::u32string codes;
    codes.reserve(chars.size());
    for (const TextChar& c : chars) codes.push_back(c.code);
    return lineBreaksAfter(codes);
}

// Half-width forms stay out: the range that starts at 0xFF00 stops at 0xFF60, just before the
// half-width punctuation and katakana.
bool isFullWidth(char32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0x33FF) ||
           (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
           (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

}  // namespace ui
