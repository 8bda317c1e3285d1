#pragma once
// What an ad request asks for: free-text keywords ("q"), an optional
// location ("ll", "lla") and the wanted assets ("assets").
#include <optional>
#include <set>
#include <string>

struct QNLocation {
    double latitude = 0;
    double longitude = 0;
    // Radius of uncertainty in metres; negative when the position is invalid.
    double horizontalAccuracy = 0;
};

class QNNativeAdRequestTargeting {
public:
    static constexpr const char* kAssetTitle = "title";
    static constexpr const char* kAssetText = "text";
    static constexpr const char* kAssetIconImage = "iconimage";
    static constexpr const char* kAssetMainImage = "mainimage";
    static constexpr const char* kAssetCTAText = "ctatext";
    static constexpr const char* kAssetStarRating = "starrating";

    static QNNativeAdRequestTargeting targeting() { return {}; }

    std::optional<std::string> keywords;
    std::optional<QNLocation> location;

    const std::optional<std::set<std::string>>& desiredAssets() const { return desiredAssets_; }
    // Keeps only the six asset names; anything else is dropped.
    void setDesiredAssets(const std::optional<std::set<std::string>>& assets);

private:
    std::optional<std::set<std::string>> desiredAssets_;
};
