/*
 * Hands text and byte blocks to MD5Encrypt, blocks as a view that carries their length.
 */
#include "SocialContact/storage/BLSMd5.h"

#include "kit/MD5Encrypt.h"

std::string BLSMd5::md5(std::string_view text) { return MD5Encrypt::encrypt(text); }

std::string BLSMd5::getMD5WithData(const std::vector<std::uint8_t>& data) {
    return MD5Encrypt::encrypt(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}
