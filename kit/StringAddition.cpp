#include "kit/StringAddition.h"

#include "kit/DataAdditions.h"
#include "kit/MD5Encrypt.h"
#include "platform/ui/TextUnits.h"

CharacterSet whitespaceCharacterSet() { return [](char32_t c) { return ui::isWhitespace(c); }; }

CharacterSet whitespaceAndNewlineCharacterSet() {
    return [](char32_t c) { return ui::isWhitespaceOrNewline(c); };
}

CharacterSet characterSetWithCharactersInString(std::string_view chars) {
    std::u32string codes;
    for (const ui::TextChar& c : ui::textChars(chars)) codes += c.code;
    return [codes](char32_t c) { return codes.find(c) != std::u32string::npos; };
}

bool isEmpty(std::string_view s) {
    return stringByTrimmingLeadingWhitespaceAndNewlineCharacters(s).empty();
}

bool isEmpty(const std::optional<std::string>& s) { return s && isEmpty(*s); }

std::optional<std::string> stringFromMD5(std::string_view s) {
    if (s.empty()) return std::nullopt;
    return MD5Encrypt::encrypt(s);
}

std::string percentEncodeKeeping(std::string_view s, std::string_view keep) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    out.reserve(s.size() * 3);
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
            c == '.' || c == '~' || (c != 0 && keep.find(ch) != std::string_view::npos)) {
            out += ch;
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 0xF];
        }
    }
    return out;
}

std::string URLEncodedString(std::string_view s) { return percentEncodeKeeping(s, {}); }

std::optional<std::string> URLDecodedString(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && hexDigitValue(s[i + 1]) >= 0 && hexDigitValue(s[i + 2]) >= 0) {
            out += static_cast<char>(hexDigitValue(s[i + 1]) * 16 + hexDigitValue(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    if (!ui::isValidUtf8(out)) return std::nullopt;
    return out;
}

std::string trimLeft(std::string_view s) { return stringByTrimmingLeadingCharactersInSet(s, whitespaceCharacterSet()); }

std::string trimLastSpace(std::string_view s) {
    const auto chars = ui::textChars(s);
    const std::size_t n = chars.size();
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
