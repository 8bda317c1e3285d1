/*
 * Thin adapter over the platform's Base64 functions: text and byte blocks go in by separate
 * overloads, and each result passes through unchanged.
 */
#include "SocialContact/storage/BLSBase64.h"

#include "platform/sys/Base64.h"

std::string BLSBase64::encodeString(std::string_view text) { return sys::base64Encode(text); }

std::string BLSBase64::encodeData(const std::vector<std::uint8_t>& data) { return sys::base64Encode(data); }

std::optional<std::string> BLSBase64::decodeString(std::string_view in) { return sys::base64Decode(in); }
