#pragma once
// The ad server's request and impression URLs. The hosts are settings of
// the standard user defaults:
//   "SFAdServerHost"      host (and optional ":port") of the ad server
//   "SFAdTestServerHost"  the test ad server, used when testing is asked
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ads/QNNativeAdRequestTargeting.h"
#include "platform/sys/Url.h"

class QNAdServerURLBuilder {
public:
    static constexpr const char* kAdServerHostKey = "SFAdServerHost";
    static constexpr const char* kAdTestServerHostKey = "SFAdTestServerHost";

    static std::string adServerHost(bool testing);

    // The full form. desiredAssets are sent in the given order; sequence < 0
    // and account outside 0..20 are left out.
    static std::optional<sys::Url> URLWithAdUnitID(
        const std::string& adUnitID, const std::optional<std::string>& keywords,
        const std::optional<QNLocation>& location, const std::string& versionParameterName,
        const std::string& version, bool testing, const std::vector<std::string>& desiredAssets,
        std::int64_t adSequence = -1, bool mulna = false, std::int64_t account = -1,
        const std::vector<std::string>& creativeIds = {});
    // Version parameter "nv" 1.0.0, no desired assets.
    static std::optional<sys::Url> URLWithAdUnitIDTesting(const std::string& adUnitID,
                                                          const std::optional<std::string>& keywords,
                                                          const std::optional<QNLocation>& location,
                                                          bool testing);
    // Where impression records are posted; always "v=1".
    static std::optional<sys::Url> URLWithversion(const std::string& version, bool testing);

    static std::string queryParameterForKeywords(const std::optional<std::string>& keywords);
    static std::string queryParameterForOrientation();
    static std::string queryParameterForScaleFactor();
    static std::string queryParameterForTimeZone();
    static std::string queryParameterForLocation(const std::optional<QNLocation>& location);
    static std::string queryParameterForMRAID();
    static std::string queryParameterForDNT();
    static std::string queryParameterForConnectionType();
    static std::string queryParameterForApplicationVersion();
    static std::string queryParameterForCarrierName();
    static std::string queryParameterForISOCountryCode();
    static std::string queryParameterForMobileNetworkCode();
    static std::string queryParameterForMobileCountryCode();
    static std::string queryParameterForDeviceName();
    static std::string queryParameterForDesiredAdAssets(const std::vector<std::string>& assets);
    static std::string queryParameterForAdSequence(std::int64_t sequence);
    static std::string queryParameterForMultiAds(bool mulna);
    static std::string queryParameterForadAccount(std::int64_t account);
    static std::string queryParameterForCreativeIds(const std::vector<std::string>& ids);
    static bool advertisingTrackingEnabled();
};
