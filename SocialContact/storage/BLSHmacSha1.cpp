/*
 * Signs a text with a secret: OpenSSL fills a byte buffer, which is then encoded through
 * BLSBase64.
 */
#include "SocialContact/storage/BLSHmacSha1.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <vector>

#include "SocialContact/storage/BLSBase64.h"

std::string BLSHmacSha1::hmacsha1(std::string_view text, std::string_view secret) {
    std::vector<std::uint8_t> digest(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()),
         reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest.data(), &length);
    // Drops the unused tail: SHA-256 leaves 32 bytes, hence 44 Base64 characters.
    digest.resize(length);
    return BLSBase64::encodeData(digest);
}
