#pragma once
// Percent-encoding of the storage client (bucket and key in chunk URLs):
// UTF-8, every character but letters, digits and "-", "_", ".", "~"
// escaped, the blank as "%20" and "/" as "%2F".
#include <string>
#include <string_view>

class BLSUrlCode {
public:
    static std::string urlEncode(std::string_view text);
};
