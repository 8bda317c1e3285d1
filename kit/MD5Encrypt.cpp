#include "kit/MD5Encrypt.h"

#include <openssl/evp.h>

#include <cstdint>
#include <vector>

#include "kit/DataAdditions.h"

std::string MD5Encrypt::encrypt(std::string_view s) {
    // Text handed over from C strings ends at its first NUL; digest what a C
    // string would hold.
    const std::string_view bytes = s.substr(0, s.find('\0'));
    std::vector<uint8_t> digest(EVP_MAX_MD_SIZE);
    unsigned int len = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &len, EVP_md5(), nullptr) != 1) return {};
    digest.resize(len);
    return hexString(digest);
}
