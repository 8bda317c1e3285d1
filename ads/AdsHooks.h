#pragma once
// What the ad kit leaves to the app (see platform/sys/Hooks.h); the app
// shell installs them at launch.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QNADBootViewController;

// What the share sheet is given for one ad (the image's bytes, the texts and
// the platforms in the order the sheet lists them).
struct QNADShareContent {
    std::vector<std::uint8_t> imageData;
    std::string weiboText;
    std::vector<std::string> platforms;
};

struct AdsHooks {
    static constexpr const char* kLibrary = "ads";

    // Presents the share kit's sheet over the start-up ad screen. Without it
    // no sheet is shown.
    std::function<void(QNADBootViewController&, const QNADShareContent&)> shareSheet{};

    std::vector<std::string> missing() const;
};

void installAdsHooks(AdsHooks hooks);
AdsHooks adsHooks();
