#pragma once
// The one Base64 codec: "=" fill and no line breaks, in the standard
// alphabet or the one safe in file names and URLs ("-" and "_" for "+" and
// "/"). Stored user defaults, the storage client's tokens and the RSA
// helper's keys all go through it, so their texts stay what they were.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sys {

enum class Base64Alphabet { kStandard, kUrlSafe };

std::string base64Encode(std::string_view bytes, Base64Alphabet alphabet = Base64Alphabet::kStandard);
std::string base64Encode(const std::vector<std::uint8_t>& bytes, Base64Alphabet alphabet = Base64Alphabet::kStandard);

// The decoded bytes; nothing unless the text is whole groups of four
// characters of the alphabet with "=" fill only at its end.
std::optional<std::string> base64Decode(std::string_view text, Base64Alphabet alphabet = Base64Alphabet::kStandard);

}  // namespace sys
