#pragma once
// The device's own addresses, for the upload statistics.
#include <map>
#include <optional>
#include <string>

class BLSIPUtils {
public:
    // "interface/ipv4" or "interface/ipv6" → address text, for every
    // interface that is up; a later address of the same interface and family
    // replaces an earlier one. Nothing when there is none or the list cannot
    // be read.
    static std::optional<std::map<std::string, std::string>> getIPAddresses();
    // The device's address from its interfaces (see localIPFrom).
    static std::string localIP(bool preferIPv4);
    // The address of the Wi-Fi, then of the cellular interface, in the
    // preferred family first; on a system without those names, an address
    // of another interface: the first by name of the preferred family, else
    // of the other.
    // Loopback addresses never count; "0.0.0.0" when nothing is left.
    static std::string localIPFrom(const std::optional<std::map<std::string, std::string>>& addresses,
                                   bool preferIPv4);
};
