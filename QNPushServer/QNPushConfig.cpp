/*
 * Supplies the addresses, port and keys for push registration and the realtime connection, reading
 * the user defaults anew on each call. Text settings share one fallback helper, the port has its
 * own range check, and the product domain is cut from the product web host's address.
 */
#include "QNPushServer/QNPushConfig.h"

#include "app/QNServerConfig.h"
#include "platform/sys/Url.h"
#include "platform/sys/UserDefaults.h"

namespace {

constexpr const char* kDefaultRegisterBaseURL = "http://push.mirelo.com";
constexpr const char* kDefaultRealtimeHost = "lumara.mirelo.com";
constexpr std::uint16_t kDefaultRealtimePort = 6001;
constexpr const char* kDefaultRealtimeAddress = "203.0.113.37";
constexpr const char* kDefaultStatsHost = "stats.lumara.mirelo.com";
constexpr const char* kDefaultProductKey = "0b7c26e9d31f48a5b6e0c92d7a4f1e83";
constexpr const char* kDefaultClientKey = "d93e0f71a5c824b6e7f3019ac2d5b84e";

// A stored empty string counts as not stored, so it cannot blank out a host or key.
std::string setting(const char* key, const char* fallback) {
    auto value = sys::UserDefaults::standard().stringForKey(key);
    return value && !value->empty() ? *value : std::string(fallback);
}

}  // namespace

std::string QNPushConfig::registerBaseURL() {
    // The caller appends "/register", so trailing slashes go, however many there are.
    std::string url = setting(kRegisterBaseURLKey, kDefaultRegisterBaseURL);
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

std::string QNPushConfig::realtimeHost() { return setting(kRealtimeHostKey, kDefaultRealtimeHost); }

std::uint16_t QNPushConfig::realtimePort() {
    const long long port = sys::UserDefaults::standard().integerForKey(kRealtimePortKey);
    // Only 1 to 65535 fits the return type: 70000 would wrap to 4464 in the cast, so it gives the
    // default, as do 0 and negative values.
    return port > 0 && port < 65536 ? static_cast<std::uint16_t>(port) : kDefaultRealtimePort;
}

std::string QNPushConfig::realtimeDefaultAddress() {
    return setting(kRealtimeDefaultAddressKey, kDefaultRealtimeAddress);
}

std::string QNPushConfig::statsHost() { return setting(kStatsHostKey, kDefaultStatsHost); }
std::string QNPushConfig::productKey() { return setting(kProductKeyKey, kDefaultProductKey); }
std::string QNPushConfig::clientKey() { return setting(kClientKeyKey, kDefaultClientKey); }

std::string QNPushConfig::productDomain() {
    auto url = sys::Url::parse(QNServerConfig::productWebHost());
    return url ? url->host() : std::string();
}
