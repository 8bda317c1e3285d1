/*
 * Turns bytes into hex text and back; both directions put the high four bits first, so text
 * written by hexString reads back as the same bytes.
 */
#include "kit/DataAdditions.h"

std::string hexString(const std::vector<uint8_t>& data) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    out.reserve(data.size() * 2);
    for (const uint8_t b : data) {
        out += digits[b >> 4];
        out += digits[b & 0xF];
    }
    return out;
}

int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::vector<uint8_t>> dataFromHexString(std::string_view s) {
    if (s.size() % 2 != 0) return std::nullopt;
    std::vector<uint8_t> out;
    out.reserve(s.size() / 2);
    for (std::size_t i = 0; i < s.size(); i += 2) {
        // Only a lower-case first digit starts a byte.
        if (s[i] >= 'A' && s[i] <= 'F') break;
        const int hi = hexDigitValue(s[i]);
        if (hi < 0) break;
        const int lo = hexDigitValue(s[i + 1]);
        // With a bad second digit the first is the whole value, not the high half: "5g" gives
        // 0x05, while "5a" gives 5 * 16 + 10 = 0x5a.
        out.push_back(static_cast<uint8_t>(lo < 0 ? hi : hi * 16 + lo));
    }
    return out;
}
