/*
 * Resolves each community host from the user defaults on each call, so a changed key counts from
 * the next call on.
 */
#include "SocialContact/SCServerConfig.h"

#include "platform/sys/UserDefaults.h"

namespace {

std::string hostSetting(const char* key, const char* fallback) {
    auto value = sys::UserDefaults::standard().stringForKey(key);
    std::string text = value && !value->empty() ? *value : std::string(fallback);
    while (!text.empty() && text.back() == '/') text.pop_back();
    return text;
}

}  // namespace

std::string SCServerConfig::tokenHost() { return hostSetting(kTokenHostKey, "http://upload.doroz.com"); }
std::string SCServerConfig::publicHost() { return hostSetting(kPublicHostKey, "http://bls.mirelo.com"); }
std::string SCServerConfig::postHost() { return hostSetting(kPostHostKey, "http://learn.doroz.com"); }
std::string SCServerConfig::imageHost() { return hostSetting(kImageHostKey, "http://pic.doroz.com") + "/"; }
