/*
 * Builds the storage client's configuration from the user defaults, with built-in fallbacks. Each
 * new BLSConfig reads the look-up host again, while the uploader host list is read once and kept.
 */
#include "SocialContact/storage/BLSConfig.h"

#include "platform/sys/UserDefaults.h"

namespace {

constexpr const char* kDefaultLbsHost = "http://lbs.bls.mirelo.com";
constexpr const char* kDefaultUploaderHost = "http://203.0.113.10";
constexpr const char* kVersionQuery = "version=1.0";

// An empty stored value counts as unset, so it yields the fallback.
std::string setting(const char* key, const char* fallback) {
    auto value = sys::UserDefaults::standard().stringForKey(key);
    return value && !value->empty() ? *value : std::string(fallback);
}

}  // namespace

BLSConfig::BLSConfig() : BLSLbsHost(setting(kLbsHostKey, kDefaultLbsHost)) {}

// The host is joined as it stands, so it must carry the scheme and no trailing slash.
std::string BLSConfig::lbsUrl() const { return BLSLbsHost + "/lbs?" + kVersionQuery; }
std::string BLSConfig::statUrl() const { return BLSLbsHost + "/stat/sdk?" + kVersionQuery; }

const std::vector<std::string>& BLSConfig::uploaderDefaultHosts() {
    static const auto& hosts = *new std::vector<std::string>{setting(kUploaderHostKey, kDefaultUploaderHost)};
    return hosts;
}
