#pragma once
// The device's ad identifier: "ifa:" and the advertising identifier when the
// platform has one, else "varno:" and a UUID made once and kept in the
// standard user defaults.
#include <string>

class QNIdentityProvider {
public:
    static constexpr const char* kStoredIdentifierKey = "com.varno.identifier";

    static std::string identifier();
    // "ifa:XXXX" or "varno:XXXX": what the log writes in the identifier's place.
    static std::string obfuscatedIdentifier();
    static bool advertisingTrackingEnabled();
    static bool deviceHasASIdentifierManager();

private:
    static std::string identifierMasked(bool masked);
    static std::string identifierFromASIdentifierManager(bool masked);
    static std::string varnoIdentifier(bool masked);
};
