/*
 * Puts together the ad server's URLs as text and parses them at the end. URLWithAdUnitID starts
 * with host, path and fixed parameters, then appends one fragment per query parameter; a fragment
 * brings its own leading "&" or is empty, so one can be added or left out without touching its
 * neighbours. The values come from the arguments and from shared state read at each call, such as
 * user defaults, identity, carrier, reachability and device. A URL therefore describes the moment
 * of the call and has to be built anew after a change.
 */
#include "ads/QNAdServerURLBuilder.h"

#include <charconv>

#include "ads/QNAdHelpers.h"
#include "ads/QNAdvertisingInfo.h"
#include "ads/QNCoreInstanceProvider.h"
#include "ads/QNIdentityProvider.h"
#include "ads/QNReachability.h"
#include "kit/StringAddition.h"
#include "platform/sys/Bundle.h"
#include "platform/sys/Clock.h"
#include "platform/sys/DateFormat.h"
#include "platform/sys/Device.h"
#include "platform/sys/Url.h"
#include "platform/sys/UserDefaults.h"

namespace {

constexpr const char* kDefaultAdServerHost = "ads.mirelo.com";
constexpr const char* kDefaultAdTestServerHost = "ads-test.mirelo.com";
// The protocol version the server speaks, whatever version the caller names.
constexpr const char* kProtocolVersion = "1";

// Commas go between items: "a" and "b" give "a,b". An empty list gives empty text, which the
// callers use to leave the parameter out.
std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& i : items) out += (out.empty() ? "" : ",") + i;
    return out;
}

// The shortest text that reads back as the same double ("39.9", "-0.5", "10").
std::string numberText(double v) {
    // The shortest form of a double fits well within 64 characters, so the error code is not
    // looked at; to_chars writes no terminating zero, hence the end taken from r.ptr.
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

std::string carrierParameter(const char* name, const char* key) {
    const auto& info = QNCoreInstanceProvider::sharedProvider().sharedCarrierInfo();
    auto it = info.find(key);
    // A carrier value that is absent or not a string drops the whole parameter; an empty string
    // still sends the name with nothing after "=".
    if (it == info.end() || !it->is_string()) return {};
    return std::string("&") + name + "=" + sys::percentEncode(it->get<std::string>());
}

}  // namespace

std::string QNAdServerURLBuilder::adServerHost(bool testing) {
    auto stored = sys::UserDefaults::standard().stringForKey(testing ? kAdTestServerHostKey : kAdServerHostKey);
    // An empty stored host counts as unset and falls back to the built-in one.
    if (stored && !stored->empty()) return *stored;
    return testing ? kDefaultAdTestServerHost : kDefaultAdServerHost;
}

std::optional<sys::Url> QNAdServerURLBuilder::URLWithAdUnitID(
    const std::string& adUnitID, const std::optional<std::string>& keywords,
    const std::optional<QNLocation>& location, const std::string& versionParameterName,
    const std::string& version, bool testing, const std::vector<std::string>& desiredAssets,
    std::int64_t adSequence, bool mulna, std::int64_t account, const std::vector<std::string>& creativeIds) {
    // The caller's version travels under its own parameter name and does not touch "v": with "nv"
    // and "1.0.0" the text holds both "v=1" and "&nv=1.0.0".
    std::string url = "http://" + adServerHost(testing) + "/tarsel/request.s?v=" + kProtocolVersion +
                      "&udid=" + QNIdentityProvider::identifier() + "&id=" + sys::percentEncodeLegacy(adUnitID) +
                      "&" + versionParameterName + "=" + version;
    url += queryParameterForKeywords(keywords);
    url += queryParameterForOrientation();
    url += queryParameterForScaleFactor();
    url += queryParameterForTimeZone();
    url += queryParameterForLocation(location);
    url += queryParameterForMRAID();
    url += queryParameterForDNT();
    url += queryParameterForConnectionType();
    url += queryParameterForApplicationVersion();
    url += queryParameterForCarrierName();
    url += queryParameterForISOCountryCode();
    url += queryParameterForMobileNetworkCode();
    url += queryParameterForMobileCountryCode();
    url += queryParameterForDeviceName();
    url += queryParameterForDesiredAdAssets(desiredAssets);
    url += queryParameterForAdSequence(adSequence);
    url += queryParameterForMultiAds(mulna);
    url += queryParameterForadAccount(account);
    url += queryParameterForCreativeIds(creativeIds);
    // Empty when the assembled text does not parse, so callers have to check before loading.
    return sys::Url::parse(url);
}

std::optional<sys::Url> QNAdServerURLBuilder::URLWithAdUnitIDTesting(const std::string& adUnitID,
                                                                     const std::optional<std::string>& keywords,
                                                                     const std::optional<QNLocation>& location,
                                                                     bool testing) {
    return URLWithAdUnitID(adUnitID, keywords, location, "nv", "1.0.0", testing, {});
}

std::optional<sys::Url> QNAdServerURLBuilder::URLWithversion(const std::string&, bool testing) {
    return sys::Url::parse("http://" + adServerHost(testing) + "/tarsel/mimpr.s?v=" + kProtocolVersion);
}

std::string QNAdServerURLBuilder::queryParameterForKeywords(const std::optional<std::string>& keywords) {
    if (!keywords) return {};
    // Trimmed at both ends before the check, so keywords of blanks alone send no "q"; spaces
    // between words stay part of the value.
    std::string t = stringByTrimmingTrailingCharactersInSet(
        stringByTrimmingLeadingCharactersInSet(*keywords, whitespaceCharacterSet()), whitespaceCharacterSet());
    if (t.empty()) return {};
    return "&q=" + sys::percentEncodeLegacy(t);
}

std::string QNAdServerURLBuilder::queryParameterForOrientation() {
    auto o = QNAdvertisingInfo::current().statusBarOrientation;
    // Whatever is not one of the two portrait values is sent as landscape.
    bool portrait = o == ui::InterfaceOrientation::Portrait || o == ui::InterfaceOrientation::PortraitUpsideDown;
    return portrait ? "&o=p" : "&o=l";
}

std::string QNAdServerURLBuilder::queryParameterForScaleFactor() {
    char buf[32];
    // One decimal is kept whatever the scale: 2 becomes "&sc_a=2.0".
    std::snprintf(buf, sizeof buf, "&sc_a=%.1f", QNMainScreenScale());
    return buf;
}

std::string QNAdServerURLBuilder::queryParameterForTimeZone() {
    return "&z=" + sys::formatDate(sys::Clock::now(), "Z");
}

std::string QNAdServerURLBuilder::queryParameterForLocation(const std::optional<QNLocation>& location) {
    // A negative accuracy drops the position altogether, and 0 sends the position without "lla".
    // Latitude 39.9, longitude -0.5 and accuracy 10 give "&ll=39.9,-0.5&lla=10".
    if (!location || location->horizontalAccuracy < 0) return {};
    std::string out = "&ll=" + numberText(location->latitude) + "," + numberText(location->longitude);
    if (location->horizontalAccuracy != 0) out += "&lla=" + numberText(location->horizontalAccuracy);
    return out;
}

// Rich-media events are not part of this kit.
std::string QNAdServerURLBuilder::queryParameterForMRAID() { return {}; }

// Sent only when tracking is off; leaving the parameter out stands for tracking allowed.
std::string QNAdServerURLBuilder::queryParameterForDNT() { return advertisingTrackingEnabled() ? "" : "&dnt=1"; }

std::string QNAdServerURLBuilder::queryParameterForConnectionType() {
    auto probe = QNCoreInstanceProvider::sharedProvider().sharedQNReachability();
    // A missing probe counts as no Wi-Fi and gives 3.
    return probe && probe->hasWifi() ? "&ct=2" : "&ct=3";
}

std::string QNAdServerURLBuilder::queryParameterForApplicationVersion() {
    return "&av=" + sys::percentEncode(sys::Bundle::main().shortVersion());
}

std::string QNAdServerURLBuilder::queryParameterForCarrierName() {
    return carrierParameter("cn", QNCoreInstanceProvider::kCarrierNameKey);
}
std::string QNAdServerURLBuilder::queryParameterForISOCountryCode() {
    return carrierParameter("iso", QNCoreInstanceProvider::kIsoCountryCodeKey);
}
std::string QNAdServerURLBuilder::queryParameterForMobileNetworkCode() {
    return carrierParameter("mnc", QNCoreInstanceProvider::kMobileNetworkCodeKey);
}
std::string QNAdServerURLBuilder::queryParameterForMobileCountryCode() {
    return carrierParameter("mcc", QNCoreInstanceProvider::kMobileCountryCodeKey);
}

std::string QNAdServerURLBuilder::queryParameterForDeviceName() {
    const auto& name = sys::Device::current().modelCode;
    if (name.empty()) return {};
    return "&dn=" + sys::percentEncode(name);
}

std::string QNAdServerURLBuilder::queryParameterForDesiredAdAssets(const std::vector<std::string>& assets) {
    std::string j = joined(assets);
    return j.empty() ? "" : "&assets=" + j;
}

std::string QNAdServerURLBuilder::queryParameterForAdSequence(std::int64_t sequence) {
    // 0 is a real sequence number and is sent; the default of -1 leaves the parameter out.
    return sequence < 0 ? "" : "&seq=" + std::to_string(sequence);
}

std::string QNAdServerURLBuilder::queryParameterForMultiAds(bool mulna) { return mulna ? "&mulna=1" : ""; }

std::string QNAdServerURLBuilder::queryParameterForadAccount(std::int64_t account) {
    // The cast turns a negative account into a huge unsigned number, so one comparison refuses
    // both ends: -1 and 21 are left out, 0 and 20 are sent.
    if (static_cast<std::uint64_t>(account) > 20) return {};
    return "&ran=" + std::to_string(account);
}

std::string QNAdServerURLBuilder::queryParameterForCreativeIds(const std::vector<std::string>& ids) {
    std::string j = joined(ids);
    return j.empty() ? "" : "&cid=" + j;
}

bool QNAdServerURLBuilder::advertisingTrackingEnabled() { return QNIdentityProvider::advertisingTrackingEnabled(); }
