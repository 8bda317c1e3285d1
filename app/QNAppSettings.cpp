/*
 * Looks up each app key, secret and host in the standard user defaults and falls back to a
 * built-in value. Nothing is cached, so a changed setting shows at the next call. The two server
 * addresses are then completed with a fixed path.
 */
#include "app/QNAppSettings.h"

#include "app/QNServerConfig.h"
#include "platform/sys/UserDefaults.h"

namespace {

std::string setting(const char* key, const char* fallback) {
    auto v = sys::UserDefaults::standard().stringForKey(key);
    // An empty stored value counts as unset, so a setting cannot be blanked out this way.
    return v && !v->empty() ? *v : std::string(fallback);
}

// Removes every trailing slash, so "host", "host/" and "host//" all give "host/bbs/" once the path
// is added.
std::string withoutSlash(std::string s) {
    while (!s.empty() && s.back() == '/') s.pop_back();
    return s;
}

}  // namespace

std::string QNAppSettings::analyticsAppKey() { return setting(kAnalyticsAppKeyKey, "9ce2a2b761d0d7b763ed8eda"); }
std::string QNAppSettings::weiboAppKey() { return setting(kWeiboAppKeyKey, "6130472951"); }
std::string QNAppSettings::weiboAppSecret() { return setting(kWeiboAppSecretKey, "5d337558359031dfb6f4b8b701c02c5e"); }
// The temporary string outlives the call, and setting returns a copy, so the pointer is not kept.
std::string QNAppSettings::weiboRedirectURL() { return setting(kWeiboRedirectURLKey, sharePageURL().c_str()); }
std::string QNAppSettings::qqAppId() { return setting(kQQAppIdKey, "274913058"); }
std::string QNAppSettings::qqAppKey() { return setting(kQQAppKeyKey, "f04d9243b05f67ac6a70560a9e41392f"); }
std::string QNAppSettings::qqShareAppId() { return setting(kQQShareAppIdKey, "7C30B9D1"); }
std::string QNAppSettings::weChatAppId() { return setting(kWeChatAppIdKey, "wx9d3f51e07ab2c64d"); }
std::string QNAppSettings::weChatAppSecret() {
    return setting(kWeChatAppSecretKey, "c4bead4aae089fe966a57374a0c50464");
}
std::string QNAppSettings::statsLogServer() {
    return withoutSlash(setting(kStatsLogHostKey, "http://log.doroz.com")) + "/doroz/log/add";
}
std::string QNAppSettings::communityForumPrefix() {
    return withoutSlash(setting(kCommunityWebHostKey, "http://learn.doroz.com")) + "/bbs/";
}
// No slash is added here, so the host string has to bring its own.
std::string QNAppSettings::sharePageURL() { return QNServerConfig::productWebHost() + "lorix.html"; }
