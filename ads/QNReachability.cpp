/*
 * Answers whether the network can be reached as 1 or 0, by turning the shared status into flags
 * and judging them by one of two rules, fixed when the probe is made.
 */
#include "ads/QNReachability.h"

#include "platform/sys/Reachability.h"

std::shared_ptr<QNReachability> QNReachability::reachabilityForLocalWiFi() {
    return std::shared_ptr<QNReachability>(new QNReachability(true));
}

std::shared_ptr<QNReachability> QNReachability::reachabilityWithAddress() {
    return std::shared_ptr<QNReachability>(new QNReachability(false));
}

std::uint32_t QNReachability::currentFlags() const {
    switch (sys::Reachability::shared().status()) {
    case sys::Reachability::Status::ReachableViaWiFi:
        return kReachable | kIsDirect;
    case sys::Reachability::Status::ReachableViaWWAN:
        return kReachable | kIsWWAN;
    case sys::Reachability::Status::NotReachable:
        break;
    }
    return 0;
}

int QNReachability::currentReachabilityStatus() const {
    auto flags = currentFlags();
    return localWiFi_ ? localWiFiStatusForFlags(flags) : networkStatusForFlags(flags);
}

int QNReachability::localWiFiStatusForFlags(std::uint32_t flags) {
    // currentFlags sets kIsDirect for Wi-Fi alone, so a mobile connection gives 0 here but 1 under
    // networkStatusForFlags.
    return (flags & kReachable) && (flags & kIsDirect) ? 1 : 0;
}

int QNReachability::networkStatusForFlags(std::uint32_t flags) {
    if (!(flags & kReachable)) return 0;
    if (flags & kIsWWAN) return 1;
    if (!(flags & kConnectionRequired)) return 1;
    // A connection still to be made counts if it comes up by itself, without the user stepping in.
    if ((flags & (kConnectionOnDemand | kConnectionOnTraffic)) && !(flags & kInterventionRequired)) return 1;
    return 0;
}
