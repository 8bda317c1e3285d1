#pragma once
// Whether a host or address can be reached, and how, with blocks and a
// notification when that changes. There is no radio here: the flags of a
// target are what was set for it (setFlagsForTarget), else they follow the
// device's overall reachability (sys::Reachability).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/sys/ReachabilityFlags.h"

namespace sys {
class DispatchQueue;
}

class LumaraReachability : public std::enable_shared_from_this<LumaraReachability> {
public:
    using enum sys::ReachabilityFlag;
    enum Status { NotReachable = 0, ReachableViaWWAN = 1, ReachableViaWiFi = 2 };
    using Block = std::function<void(LumaraReachability&)>;

    static constexpr const char* kChangedNotification = "lumaraReachabilityChangedNotification";

    // nullptr for an empty host name.
    static std::shared_ptr<LumaraReachability> reachabilityWithHostname(const std::string& host);
    static std::shared_ptr<LumaraReachability> reachabilityWithHostName(const std::string& host) {
        return reachabilityWithHostname(host);
    }
    // A dotted IPv4 address; nullptr when it is not one.
    static std::shared_ptr<LumaraReachability> reachabilityWithAddress(const std::string& address);
    static std::shared_ptr<LumaraReachability> reachabilityForInternetConnection();
    static std::shared_ptr<LumaraReachability> reachabilityForLocalWiFi();
    ~LumaraReachability();

    // Run on the monitor's serial queue, never on the main thread.
    Block reachableBlock;
    Block unreachableBlock;
    bool reachableOnWWAN = true;

    // While the notifier runs the monitor keeps itself alive.
    bool startNotifier();
    void stopNotifier();

    bool isReachableWithFlags(std::uint32_t flags) const;
    bool isReachable() const;
    bool isReachableViaWWAN() const;
    bool isReachableViaWiFi() const;
    bool isConnectionRequired() const;
    bool connectionRequired() const { return isConnectionRequired(); }
    bool isConnectionOnDemand() const;
    bool isInterventionRequired() const;
    Status currentReachabilityStatus() const;
    std::uint32_t reachabilityFlags() const;
    std::string currentReachabilityString() const;
    std::string currentReachabilityFlags() const;
    std::string description() const;
    const std::string& target() const { return target_; }

    // A change of flags: the matching block, then the notification on main.
    void reachabilityChanged(std::uint32_t flags);

    // Flags of a target from now on (nullopt: follow the device again);
    // running notifiers of that target hear about it.
    static void setFlagsForTarget(const std::string& target, std::optional<std::uint32_t> flags);
    // Test-only: forget every target's flags and stop every notifier.
    static void resetForTesting();

private:
    explicit LumaraReachability(std::string target) : target_(std::move(target)) {}
    void notifyCurrent();

    std::string target_;
    std::shared_ptr<sys::DispatchQueue> reachabilitySerialQueue_;
    std::shared_ptr<LumaraReachability> reachabilityObject_;
    int observerId_ = 0;
};
