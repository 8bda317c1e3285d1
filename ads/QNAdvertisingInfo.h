#pragma once
// What the device says about advertising, its mobile carrier and the
// status bar's orientation. Linux has no advertising identifier and no SIM,
// so those are plain settings: an identifier service that may be absent,
// and the carrier of the SIM (absent values for a device without one).
// Tests and tools set what they need. The orientation follows the
// platform's status bar.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "platform/ui/Application.h"

struct QNCarrier {
    std::optional<std::string> carrierName;
    std::optional<std::string> isoCountryCode;
    std::optional<std::string> mobileCountryCode;
    std::optional<std::string> mobileNetworkCode;
};

class QNAdvertisingInfo {
public:
    static QNAdvertisingInfo& current();

    // Whether the platform's advertising identifier service exists at all.
    bool hasAdvertisingIdentifier = true;
    // Its identifier (canonical UUID text); a fresh one per process by default.
    std::string advertisingIdentifier;
    bool advertisingTrackingEnabled = true;
    // The status bar's orientation, as the platform last announced it.
    ui::InterfaceOrientation statusBarOrientation = ui::InterfaceOrientation::Portrait;
    bool statusBarHidden = false;
    // The SIM's carrier; every value absent without a SIM. Read from any
    // thread.
    QNCarrier carrier() const;
    void setCarrier(const QNCarrier& c);

    // Test-only: back to the defaults with a new identifier.
    void resetForTesting();

private:
    QNAdvertisingInfo();
    void followStatusBar();
    mutable std::mutex m_;
    std::uint64_t orientationObserver_ = 0;
    QNCarrier carrier_;
};
