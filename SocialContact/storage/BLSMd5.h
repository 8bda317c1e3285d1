#pragma once
// MD5 digests as 32 lower-case hex digits.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class BLSMd5 {
public:
    static std::string md5(std::string_view text);
    // The block read as a zero-terminated text: the bytes before its first
    // zero byte, or all of them when it holds none (never past its end).
    static std::string getMD5WithData(const std::vector<std::uint8_t>& data);
};
