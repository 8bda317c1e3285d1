/*
 * Supplies the blank test, trims, digest and URL decoding for UTF-8 text. The two trims by
 * character set do the work for most of the others: they decode one code point at a time and ask
 * the set about it, so a cut falls between characters and not inside one.
 */
#include "kit/StringAddition.h"

#include "kit/MD5Encrypt.h"
#include "platform/sys/Url.h"
#include "platform/ui/TextUnits.h"

CharacterSet whitespaceCharacterSet() { return [](char32_t c) { return ui::isWhitespace(c); }; }

CharacterSet whitespaceAndNewlineCharacterSet() {
    return [](char32_t c) { return ui::isWhitespaceOrNewline(c); };
}

CharacterSet characterSetWithCharactersInString(std::string_view chars) {
    std::u32string codes;
    for (const ui::TextChar& c : ui::textChars(chars)) codes += c.code;
    // The code points are captured by value, so the set stays usable after chars is gone.
    return [codes](char32_t c) { return codes.find(c) != std::u32string::npos; };
}

bool isEmpty(std::string_view s) {
    // Trimming one end is enough, since a blank text is used up entirely from the front.
    return stringByTrimmingLeadingWhitespaceAndNewlineCharacters(s).empty();
}

bool isEmpty(const std::optional<std::string>& s) { return s && isEmpty(*s); }

std::optional<std::string> stringFromMD5(std::string_view s) {
    if (s.empty()) return std::nullopt;
    return MD5Encrypt::encrypt(s);
}

std::optional<std::string> URLDecodedString(std::string_view s) { return sys::percentDecode(s); }

std::string trimLeft(std::string_view s) { return stringByTrimmingLeadingCharactersInSet(s, whitespaceCharacterSet()); }

std::string trimLastSpace(std::string_view s) {
    const auto chars = ui::textChars(s);
    const std::size_t n = chars.size();
    // Only the last character goes, so two closing spaces become one, while a single closing space
    // stays. Its offset is in bytes, as substr needs.
    if (n >= 2 && ui::isWhitespace(chars[n - 1].code) && ui::isWhitespace(chars[n - 2].code))
        return std::string(s.substr(0, chars[n - 1].offset));
    return std::string(s);
}

std::string stringByTrimmingLeadingCharactersInSet(std::string_view s, const CharacterSet& set) {
    for (std::size_t pos = 0; pos < s.size();) {
        const ui::TextChar c = ui::decodeCharAt(s, pos);
        if (!set(c.code)) return std::string(s.substr(pos));
        pos += c.bytes;
    }
    return {};
}

std::string stringByTrimmingTrailingCharactersInSet(std::string_view s, const CharacterSet& set) {
    // UTF-8 is decoded forwards, so end remembers the byte just after the last character to keep.
    // For "ab c  " it reaches 2, skips to 4 at the "c" and stays there; a text wholly in the set
    // leaves it 0.
    std::size_t end = 0;
    for (std::size_t pos = 0; pos < s.size();) {
        const ui::TextChar c = ui::decodeCharAt(s, pos);
        pos += c.bytes;
        if (!set(c.code)) end = pos;
    }
    return std::string(s.substr(0, end));
}

std::string stringByTrimmingLeadingWhitespaceAndNewlineCharacters(std::string_view s) {
    return stringByTrimmingLeadingCharactersInSet(s, whitespaceAndNewlineCharacterSet());
}

std::string stringByTrimmingTrailingWhitespaceAndNewlineCharacters(std::string_view s) {
    return stringByTrimmingTrailingCharactersInSet(s, whitespaceAndNewlineCharacterSet());
}
