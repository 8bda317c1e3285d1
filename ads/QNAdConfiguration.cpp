/*
 * Turns the headers of one ad response into typed fields, all inside the constructor, and stores
 * the body untouched. A missing header generally leaves its field at the default given in the
 * class. The order of steps matters: the ad type and network type are settled first because the
 * choice of the custom event class reads both, and the native parameters are parsed before the
 * custom event data that can fall back to them. Later, failoverURLToFollow filters the stored
 * failover URL by its scheme.
 */
#include "ads/QNAdConfiguration.h"

#include <cctype>
#include <cstdlib>
#include <map>

#include "ads/QNAdLog.h"
#include "ads/QNCustomEventRegistry.h"
#include "ads/QNJSONReading.h"

namespace {

constexpr const char* kAdTypeHeader = "X-Adtype";
constexpr const char* kFullAdTypeHeader = "X-Fulladtype";
constexpr const char* kOrientationHeader = "X-Orientation";
constexpr const char* kInterstitial = "interstitial";
constexpr const char* kNativeParamsHeader = "X-Nativeparams";

std::optional<sys::Url> urlFromHeader(const sys::HttpHeaders& h, const char* key) {
    auto v = h.get(key);
    if (!v) return std::nullopt;
    return sys::Url::parse(*v);
}

// Gives nothing for a missing header, for text that does not parse and for JSON that is not an
// object, so a caller holding a value can rely on it being a key-value map.
std::optional<nlohmann::json> dictionaryFromHeader(const sys::HttpHeaders& h, const char* key) {
    auto v = h.get(key);
    if (!v) return std::nullopt;
    auto parsed = qn_JSONObjectWithData(*v, true);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    return parsed;
}

// An integer read from the start of the text (after white space); -1 when
// there is none or it is negative.
double adTimeout(const std::string& s) {
    const char* p = s.c_str();
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    char* end = nullptr;
    // strtoll stops at the first character that is not a digit, so "12.7" gives 12; end stays at p
    // when no number was found.
    long long v = std::strtoll(p, &end, 10);
    if (end == p || v < 0) return -1;
    return static_cast<double>(v);
}

}  // namespace

// Skips white space, one sign and leading zeros, then decides on a single character. "007", "-1"
// and "Yes" are true; "000", "no" and an empty text are false.
bool QNAdConfiguration::boolValue(const std::string& s) {
    size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    while (i < s.size() && s[i] == '0') ++i;
    if (i >= s.size()) return false;
    char c = s[i];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

// Reads the number at the front and ignores what follows, so "320px" gives 320; text that does not
// start with a number gives 0.
double QNAdConfiguration::doubleValue(const std::string& s) {
    char* end = nullptr;
    double v = std::strtod(s.c_str(), &end);
    return end == s.c_str() ? 0 : v;
}

QNAdConfiguration::QNAdConfiguration(const sys::HttpHeaders& h, std::vector<std::uint8_t> data)
    : adResponseData(std::move(data)), creationTimestamp(sys::Clock::now()) {
    auto adTypeHeader = h.get(kAdTypeHeader);
    // The mere presence of an orientation header makes the ad an interstitial, whatever the type
    // header says. Without a type header the ad type stays unknown, even when an orientation is
    // given.
    if (adTypeHeader)
        adType = (*adTypeHeader == kInterstitial || h.has(kOrientationHeader)) ? kAdTypeInterstitial
                                                                                 : kAdTypeBanner;
    // A plain "interstitial" does not name the network, so the name comes from the full type
    // header, for example "admob_full". Other values, such as "html", are the network name
    // themselves.
    if (adTypeHeader)
        networkType = *adTypeHeader == kInterstitial ? h.get(kFullAdTypeHeader).value_or("") : *adTypeHeader;

    if (auto w = h.get("X-Width")) preferredSize.width = doubleValue(*w);
    if (auto hh = h.get("X-Height")) preferredSize.height = doubleValue(*hh);
    clickTrackingURL = urlFromHeader(h, "X-Clickthrough");
    impressionTrackingURL = urlFromHeader(h, "X-Imptracker");
    failoverURL = urlFromHeader(h, "X-Failurl");
    interceptURLPrefix = urlFromHeader(h, "X-Launchpage");
    if (auto v = h.get("X-Interceptlinks")) shouldInterceptLinks = boolValue(*v);
    if (auto v = h.get("X-Scrollable")) scrollable = boolValue(*v);
    // Values under 5 are raised to 5, and so is unreadable text, which reads as 0. Without the
    // header the interval stays at -1.
    if (auto v = h.get("X-Refreshtime")) refreshInterval = std::max(5.0, doubleValue(*v));
    if (auto v = h.get("X-AdTimeout")) adTimeoutInterval = adTimeout(*v);
    nativeSDKParameters = dictionaryFromHeader(h, kNativeParamsHeader);
    customSelectorName = h.get("X-Customselector");
    if (auto o = h.get(kOrientationHeader))
        orientationType = *o == "p" ? kOrientationPortrait : *o == "l" ? kOrientationLandscape : kOrientationAny;
    setUpCustomEventClassFromHeaders(h);
    customEventClassData = dictionaryFromHeader(h, "X-Custom-Event-Class-Data");
    // A malformed data header falls back in the same way as a missing one, since both come back
    // empty.
    if (!customEventClassData) customEventClassData = nativeSDKParameters;
    dspCreativeId = h.get("X-DspCreativeid");
    if (auto v = h.get("X-PrecacheRequired")) precacheRequired = boolValue(*v);
}

// The class name from the header is only a starting value: a table entry for the network type
// replaces it. "html" gives QNHTMLBannerCustomEvent for a banner but QNHTMLInterstitialCustomEvent
// for an interstitial; with an unknown ad type only the header counts. A name the registry lacks
// is logged and customEventClass stays empty.
void QNAdConfiguration::setUpCustomEventClassFromHeaders(const sys::HttpHeaders& h) {
    std::string name = h.get("X-Custom-Event-Class-Name").value_or("");
    // Both tables are built once and never destroyed, so they can still be read while the process
    // shuts down.
    static const auto& banners = *new std::map<std::string, std::string>{
        {"iAd", "QNiAdBannerCustomEvent"},
        {"admob_native", "QNGoogleAdMobBannerCustomEvent"},
        {"millennial_native", "QNMillennialBannerCustomEvent"},
        {"html", "QNHTMLBannerCustomEvent"},
        {"mraid", "QNMRAIDBannerCustomEvent"}};
    static const auto& interstitials = *new std::map<std::string, std::string>{
        {"iAd_full", "QNiAdInterstitialCustomEvent"},
        {"admob_full", "QNGoogleAdMobInterstitialCustomEvent"},
        {"millennial_full", "QNMillennialInterstitialCustomEvent"},
        {"html", "QNHTMLInterstitialCustomEvent"},
        {"mraid", "QNMRAIDInterstitialCustomEvent"}};
    const std::map<std::string, std::string>* map =
        adType == kAdTypeBanner ? &banners : adType == kAdTypeInterstitial ? &interstitials : nullptr;
    if (map) {
        auto it = map->find(networkType);
        if (it != map->end()) name = it->second;
    }
    if (name.empty()) return;
    if (QNCustomEventRegistry::shared().has(name))
        customEventClass = name;
    else
        QNLogWarn("Could not find custom event class named %s", name.c_str());
}

std::optional<sys::Url> QNAdConfiguration::failoverURLToFollow() const {
    // A missing or empty URL is an ordinary case and gives nothing without a log line; only a
    // refused scheme is logged.
    if (!failoverURL || failoverURL->string().empty()) return std::nullopt;
    if (failoverURL->scheme() != "http" && failoverURL->scheme() != "https") {
        QNLogWarn("Not following failover URL: %s", failoverURL->string().c_str());
        return std::nullopt;
    }
    return failoverURL;
}
