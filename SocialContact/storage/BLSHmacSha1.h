#pragma once
// Keyed digest of the storage client: HMAC-SHA-256 (despite the class name,
// which callers know it by) as Base64.
#include <string>
#include <string_view>

class BLSHmacSha1 {
public:
    static std::string hmacsha1(std::string_view text, std::string_view secret);
};
