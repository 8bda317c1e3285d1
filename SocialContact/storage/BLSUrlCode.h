#pragma once
// Percent-encoding of bucket and key names for the storage URLs: everything
// but letters, digits and "-_.~" is escaped (so "/" is "%2F", a blank "%20").
#include <string>
#include <string_view>

class BLSUrlCode {
public:
    static std::string urlEncode(std::string_view text);
};
