#pragma once
// MD5 digests as lower-case hex text (the account password and the device
// identifier are sent this way).
#include <string>
#include <string_view>

class MD5Encrypt {
public:
    // MD5 of the bytes before the first NUL, as 32 lower-case hex digits. The
    // empty text gives the digest of no bytes.
    static std::string encrypt(std::string_view s);
};
