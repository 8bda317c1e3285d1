/*
 * Filters the caller's wanted assets down to the names the ad request knows.
 */
#include "ads/QNNativeAdRequestTargeting.h"

void QNNativeAdRequestTargeting::setDesiredAssets(const std::optional<std::set<std::string>>& assets) {
    // Null removes the choice, while a set of only unknown names is stored as an empty set.
    if (!assets) {
        desiredAssets_.reset();
        return;
    }
    // Allocated once and never destroyed, so it stays usable during process exit.
    static const auto& known = *new std::set<std::string>{kAssetTitle,     kAssetText,    kAssetIconImage,
                                                          kAssetMainImage, kAssetCTAText, kAssetStarRating};
    std::set<std::string> kept;
    for (const auto& a : *assets)
        if (known.count(a)) kept.insert(a);
    desiredAssets_ = std::move(kept);
}
