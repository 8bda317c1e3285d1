/*
 * Converts between bytes and Base64 text, three bytes to four characters, by packing each group
 * into a 24-bit number. Both directions take the alphabet as a parameter, and the two alphabets
 * differ only in their last two characters. Decoding is strict and gives nothing at the first
 * character that does not fit; empty input gives an empty result.
 */
#include "platform/sys/Base64.h"

namespace sys {

namespace {

const char* alphabetOf(Base64Alphabet alphabet) {
    return alphabet == Base64Alphabet::kUrlSafe ? "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"
                                                : "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

// Returns 0 to 63, or -1 for a character outside the alphabet, which includes "=" and the other
// alphabet's last two characters.
int valueOf(char c, Base64Alphabet alphabet) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    const char* chars = alphabetOf(alphabet);
    if (c == chars[62]) return 62;
    if (c == chars[63]) return 63;
    return -1;
}

}  // namespace

std::string base64Encode(std::string_view bytes, Base64Alphabet alphabet) {
    const char* chars = alphabetOf(alphabet);
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    // Goes through unsigned char because a negative char would spread its sign bits over the whole
    // group.
    auto byte = [&](size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(bytes[i])); };
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
        for (int s = 18; s >= 0; s -= 6) out += chars[(v >> s) & 63];
    }
    if (const size_t rest = bytes.size() - i) {
        // Missing bytes count as zero: "M" becomes "TQ==" and "Ma" becomes "TWE=".
        const unsigned v = byte(i) << 16 | (rest == 2 ? byte(i + 1) << 8 : 0);
        out += chars[(v >> 18) & 63];
        out += chars[(v >> 12) & 63];
        out += rest == 2 ? chars[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::string base64Encode(const std::vector<std::uint8_t>& bytes, Base64Alphabet alphabet) {
    return base64Encode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), alphabet);
}

std::optional<std::string> base64Decode(std::string_view in, Base64Alphabet alphabet) {
    if (in.size() % 4 != 0) return std::nullopt;
    std::string out;
    out.reserve(in.size() / 4 * 3);
    for (size_t i = 0; i < in.size(); i += 4) {
        const bool last = i + 4 == in.size();
        int v[4];
        int pad = 0;
        for (int j = 0; j < 4; ++j) {
            const char c = in[i + j];
            // Fill is accepted only in the last group, as its fourth character or its third and
            // fourth together. Any other "=" reaches valueOf() and is rejected.
            if (c == '=' && last && j >= 2 && (j == 3 || in[i + 3] == '=')) {
                v[j] = 0;
                ++pad;
                continue;
            }
            if (pad > 0) return std::nullopt;
            v[j] = valueOf(c, alphabet);
            if (v[j] < 0) return std::nullopt;
        }
        const unsigned n = unsigned(v[0]) << 18 | unsigned(v[1]) << 12 | unsigned(v[2]) << 6 | unsigned(v[3]);
        out += char((n >> 16) & 0xFF);
        // Each "=" takes away one byte: "TWE=" yields two bytes and "TQ==" one.
        if (pad < 2) out += char((n >> 8) & 0xFF);
        if (pad < 1) out += char(n & 0xFF);
    }
    return out;
}

}  // namespace sys
