#pragma once
// The ad kit's synchronous reachability probe. Its Wi-Fi answer picks the
// connection type of ad requests.
#include <cstdint>
#include <memory>

#include "platform/sys/ReachabilityFlags.h"

class QNReachability {
public:
    using enum sys::ReachabilityFlag;

    // A probe for the link-local network (169.254.0.0).
    static std::shared_ptr<QNReachability> reachabilityForLocalWiFi();
    // A probe for any other address.
    static std::shared_ptr<QNReachability> reachabilityWithAddress();

    // 1 reachable, 0 not.
    int currentReachabilityStatus() const;
    bool hasWifi() const { return currentReachabilityStatus() == 1; }
    bool localWiFiRef() const { return localWiFi_; }

    static int localWiFiStatusForFlags(std::uint32_t flags);
    static int networkStatusForFlags(std::uint32_t flags);
    // The flags the network state gives a probe now.
    std::uint32_t currentFlags() const;

private:
    explicit QNReachability(bool localWiFi) : localWiFi_(localWiFi) {}
    bool localWiFi_;
};
