/*
 * Passes the text straight to the platform's percent-encoder.
 */
#include "SocialContact/storage/BLSUrlCode.h"

#include "platform/sys/Url.h"

std::string BLSUrlCode::urlEncode(std::string_view text) { return sys::percentEncode(text); }
