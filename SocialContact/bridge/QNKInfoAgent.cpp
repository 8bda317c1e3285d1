/*
 * Gathers facts about the app, the device and the network and hands them to pages as JSON replies
 * with code 1000. The replies are built from stored fields, filled in together by one method, so
 * they show the state at that moment rather than the present one.
 */
#include "SocialContact/bridge/QNKInfoAgent.h"

#include "platform/sys/Bundle.h"
#include "platform/sys/Device.h"
#include "platform/sys/Reachability.h"

// Returns a changeable reference, so the app can set its own name. The name is read only when the
// fields are filled, so it must be set before then.
std::optional<std::string>& QNKProductName() {
    static auto& value = *new std::optional<std::string>();
    return value;
}

// Unlike the product name, this is read for each clientInfo() reply, so a later change shows at
// once.
std::optional<std::string>& QNKIMEI() {
    static auto& value = *new std::optional<std::string>();
    return value;
}

QNKInfoAgent& QNKInfoAgent::sharedInstance() {
    static auto& agent = *new QNKInfoAgent();
    return agent;
}

void QNKInfoAgent::resetForTesting() {
    const auto& device = sys::Device::current();
    isMireloProduct = true;
    productName = QNKProductName() ? *QNKProductName() : sys::Bundle::main().name();
    version = sys::Bundle::main().shortVersion();
    isUpToDateVer = false;
    downloadUrl.clear();
    // Points times scale gives pixels: 375 points at scale 2 become 750. The cast drops any
    // fraction.
    width = static_cast<int>(device.screenWidth * device.screenScale);
    height = static_cast<int>(device.screenHeight * device.screenScale);
    dpi = 0;
    orientation = orientationText(ui::Application::shared().statusBarOrientation());
    model = device.model;
    systemName = device.systemName;
    systemVersion = device.systemVersion;
    networkType = getNetworkType();
}

std::string QNKInfoAgent::getNetworkType() {
    switch (sys::Reachability::shared().status()) {
        case sys::Reachability::Status::ReachableViaWWAN: return "3g";
        // Any mobile connection reads "3g", whatever its real generation.
        case sys::Reachability::Status::ReachableViaWiFi: return "wifi";
        default: return "none";
    }
}

nlohmann::json QNKInfoAgent::deviceInfo() const {
    return {{"code", 1000},          {"dpi", dpi},           {"screenSize", {{"w", width}, {"h", height}}},
            {"orientation", orientation}, {"model", model}, {"systemName", systemName},
            {"systemVersion", systemVersion}};
}

nlohmann::json QNKInfoAgent::clientInfo() const {
    return {{"code", 1000},
            {"imei", QNKIMEI().value_or("")},
            {"isMireloProduct", isMireloProduct},
            {"productName", productName},
            {"version", version},
            {"isUpToDateVer", isUpToDateVer},
            {"newVerDownload", downloadUrl}};
}

nlohmann::json QNKInfoAgent::networkInfo() const {
    // Reachability is derived from the stored networkType, so the two values in a reply cannot
    // disagree.
    return {{"code", 1000}, {"rechable", networkType != "none" ? 1 : 0}, {"networkType", networkType}};
}
