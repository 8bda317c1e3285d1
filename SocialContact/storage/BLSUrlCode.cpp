#include "SocialContact/storage/BLSUrlCode.h"

#include "kit/StringAddition.h"

std::string BLSUrlCode::urlEncode(std::string_view text) { return URLEncodedString(text); }
