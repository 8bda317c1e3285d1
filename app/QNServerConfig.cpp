/*
 * Reads the server addresses, the feedback key and the maker's domains from the user defaults,
 * with built-in values to fall back on. Nothing read is cached, so a newly stored value counts
 * from the next call. setting chooses between stored and built-in text, and isMakerHost tests a
 * host against the list from makerDomains.
 */
#include "app/QNServerConfig.h"

#include <algorithm>
#include <cctype>

#include "platform/sys/Url.h"
#include "platform/sys/UserDefaults.h"

namespace {

constexpr const char* kDefaultProductWebHost = "http://sunfall.mirelo.com/";
constexpr const char* kDefaultDictWebHost = "http://dict.doroz.com/";
constexpr const char* kDefaultFeedbackAppKey = "9ce2a2b761d0d7b763ed8eda";
const std::vector<std::string>& defaultDomains() {
    static const auto& domains = *new std::vector<std::string>{"mirelo.com", "doroz.com"};
    return domains;
}

std::string withSlash(std::string url) {
    if (url.empty() || url.back() != '/') url += '/';
    return url;
}

std::string setting(const char* key, const char* fallback) {
    auto value = sys::UserDefaults::standard().stringForKey(key);
    // An empty stored value counts as unset, so it cannot leave the app without a host.
    return value && !value->empty() ? *value : std::string(fallback);
}

}  // namespace

std::string QNServerConfig::productWebHost() { return withSlash(setting(kProductWebHostKey, kDefaultProductWebHost)); }
std::string QNServerConfig::dictWebHost() { return withSlash(setting(kDictWebHostKey, kDefaultDictWebHost)); }
std::string QNServerConfig::feedbackAppKey() { return setting(kFeedbackAppKeyKey, kDefaultFeedbackAppKey); }

std::string QNServerConfig::baseURL(const char* key, const char* fallback) {
    std::string url = setting(key, fallback);
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

std::vector<std::string> QNServerConfig::makerDomains() {
    const auto stored = sys::UserDefaults::standard().arrayForKey(kMakerDomainsKey);
    // A stored array replaces the built-in domains and does not add to them; with an empty array
    // no host is the maker's.
    if (!stored.is_array()) return defaultDomains();
    std::vector<std::string> domains;
    // Lower-cased here because isMakerHost lower-cases the host and then compares exactly.
    for (const auto& d : stored)
        if (d.is_string() && !d.get<std::string>().empty()) domains.push_back(sys::asciiLower(d.get<std::string>()));
    return domains;
}

bool QNServerConfig::isMakerHost(const std::string& rawHost) {
    std::string host = sys::asciiLower(rawHost);
    // A fully qualified name may end in a dot: "mirelo.com." names the same host as "mirelo.com".
    if (!host.empty() && host.back() == '.') host.pop_back();
    if (host.empty()) return false;
    for (const auto& domain : makerDomains()) {
        if (host == domain) return true;
        // The length test leaves room for a dot and at least one character before it, which also
        // keeps the index in range. "api.mirelo.com" has 14 characters against 10, and index 3 is
        // a dot, so it matches; "evil_mirelo.com" has "_" in that place and does not.
        if (host.size() > domain.size() + 1 && host.compare(host.size() - domain.size(), domain.size(), domain) == 0 &&
            host[host.size() - domain.size() - 1] == '.')
            return true;
    }
    return false;
}
