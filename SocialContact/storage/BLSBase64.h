#pragma once
// Base64 (standard alphabet, "=" fill, no line breaks) of the storage client:
// the names it has always called sys::base64Encode and sys::base64Decode by.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class BLSBase64 {
public:
    static std::string encodeString(std::string_view text);
    static std::string encodeData(const std::vector<std::uint8_t>& data);
    // The decoded bytes as text; nothing when the input is not Base64.
    static std::optional<std::string> decodeString(std::string_view base64);
};
