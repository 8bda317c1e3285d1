#pragma once
// One answer of the ad server: its control headers parsed, plus the body.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/sys/Clock.h"
#include "platform/sys/HttpRequest.h"
#include "platform/sys/Url.h"
#include "platform/ui/Geometry.h"

inline constexpr const char* kQNAdTypeClear = "clear";
inline constexpr const char* kQNAdTypeJSON = "json";

class QNAdConfiguration {
public:
    static constexpr std::uint64_t kAdTypeBanner = 0;
    static constexpr std::uint64_t kAdTypeInterstitial = 1;
    static constexpr std::uint64_t kAdTypeUnknown = ~std::uint64_t{0};
    static constexpr std::uint64_t kOrientationPortrait = 0;
    static constexpr std::uint64_t kOrientationLandscape = 1;
    static constexpr std::uint64_t kOrientationAny = 2;

    QNAdConfiguration(const sys::HttpHeaders& headers, std::vector<std::uint8_t> data);

    std::uint64_t adType = kAdTypeUnknown;
    std::string networkType;
    ui::Size preferredSize{0, 0};
    std::optional<sys::Url> clickTrackingURL;
    std::optional<sys::Url> impressionTrackingURL;
    std::optional<sys::Url> failoverURL;
    std::optional<sys::Url> interceptURLPrefix;
    bool shouldInterceptLinks = true;
    bool scrollable = false;
    double refreshInterval = -1;
    double adTimeoutInterval = -1;
    std::optional<nlohmann::json> nativeSDKParameters;
    std::optional<std::string> customSelectorName;
    std::uint64_t orientationType = kOrientationAny;
    // A kind of the custom event registry, empty when the answer names none
    // that can be made.
    std::string customEventClass;
    std::optional<nlohmann::json> customEventClassData;
    std::optional<std::string> dspCreativeId;
    bool precacheRequired = false;
    std::vector<std::uint8_t> adResponseData;
    sys::TimePoint creationTimestamp;

    std::string adResponseHTMLString() const {
        return std::string(adResponseData.begin(), adResponseData.end());
    }
    bool hasPreferredSize() const { return preferredSize.width > 0 && preferredSize.height > 0; }
    std::string clickDetectionURLPrefix() const { return interceptURLPrefix ? interceptURLPrefix->string() : ""; }

    // The failover URL when a request may follow it: web addresses only.
    // Every answer may name its own, and a request follows them as long as
    // the server sends them.
    std::optional<sys::Url> failoverURLToFollow() const;

    // The platform string readings the headers go through.
    static bool boolValue(const std::string& s);
    static double doubleValue(const std::string& s);

private:
    void setUpCustomEventClassFromHeaders(const sys::HttpHeaders& headers);
};
