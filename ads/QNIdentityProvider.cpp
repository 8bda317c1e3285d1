/*
 * Picks the device's ad identifier from one of two sources and returns it with a prefix that tells
 * which. The public getters share identifierMasked, which asks for the advertising identifier
 * first and falls back to a stored UUID. Masked calls return before any identifier is read or
 * made.
 */
#include "ads/QNIdentityProvider.h"

#include <algorithm>
#include <cctype>

#include "ads/QNAdvertisingInfo.h"
#include "platform/sys/Device.h"
#include "platform/sys/UserDefaults.h"

namespace {
constexpr const char* kIfaPrefix = "ifa:";
constexpr const char* kVarnoPrefix = "varno:";
constexpr const char* kMask = "XXXX";

std::string upper(std::string s) {
    // The unsigned char parameter matters: std::toupper is undefined for negative values other
    // than EOF.
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}
}  // namespace

std::string QNIdentityProvider::identifier() { return identifierMasked(false); }
std::string QNIdentityProvider::obfuscatedIdentifier() { return identifierMasked(true); }

bool QNIdentityProvider::deviceHasASIdentifierManager() {
    return QNAdvertisingInfo::current().hasAdvertisingIdentifier;
}

bool QNIdentityProvider::advertisingTrackingEnabled() {
    auto& info = QNAdvertisingInfo::current();
    // Without an advertising identifier the answer is true; the platform's setting counts only
    // when there is one.
    return !info.hasAdvertisingIdentifier || info.advertisingTrackingEnabled;
}

std::string QNIdentityProvider::identifierMasked(bool masked) {
    return deviceHasASIdentifierManager() ? identifierFromASIdentifierManager(masked)
                                          : varnoIdentifier(masked);
}

std::string QNIdentityProvider::identifierFromASIdentifierManager(bool masked) {
    if (masked) return std::string(kIfaPrefix) + kMask;
    return kIfaPrefix + upper(QNAdvertisingInfo::current().advertisingIdentifier);
}

std::string QNIdentityProvider::varnoIdentifier(bool masked) {
    if (masked) return std::string(kVarnoPrefix) + kMask;
    auto& defaults = sys::UserDefaults::standard();
    // The stored string already carries its prefix, so it is returned as it is.
    if (auto stored = defaults.stringForKey(kStoredIdentifierKey)) return *stored;
    std::string id = kVarnoPrefix + upper(sys::newUUID());
    // Stored before it is returned, so later calls find the same value instead of making a new
    // UUID.
    defaults.setObject(id, kStoredIdentifierKey);
    defaults.synchronize();
    return id;
}
