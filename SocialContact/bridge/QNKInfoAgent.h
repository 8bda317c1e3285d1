#pragma once
// What a page may learn about the device, the app, the screen orientation
// and the network. One shared instance, read and changed on the main thread.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/ui/Application.h"

// Set by the app shell at launch: the product word and the device
// identifier pages see as "productName" and "imei".
std::optional<std::string>& QNKProductName();
std::optional<std::string>& QNKIMEI();

class QNKInfoAgent {
public:
    static constexpr const char* kPortrait = "orientationPortrait";
    static constexpr const char* kLandscape = "orientationLandscape";

    static QNKInfoAgent& sharedInstance();
    // Landscape (either side) or portrait (every other orientation).
    static const char* orientationText(ui::InterfaceOrientation o) {
        return ui::Application::isLandscape(o) ? kLandscape : kPortrait;
    }

    bool isMireloProduct = true;
    std::string productName;
    std::string version;
    bool isUpToDateVer = false;
    std::string downloadUrl;
    int width = 0;
    int height = 0;
    int dpi = 0;
    std::string orientation = kPortrait;
    std::string model;
    std::string systemName;
    std::string systemVersion;
    std::string networkType;

    // "3g", "wifi" or "none", read now.
    static std::string getNetworkType();
    void checkNetwork() { networkType = getNetworkType(); }
    nlohmann::json deviceInfo() const;
    nlohmann::json clientInfo() const;
    nlohmann::json networkInfo() const;

    void resetForTesting();

private:
    QNKInfoAgent() { resetForTesting(); }
};
