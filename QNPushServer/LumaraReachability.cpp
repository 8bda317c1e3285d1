/*
 * Judges from flag bits whether a target can be reached, and tells listeners when that may have
 * changed. A factory makes the monitor, startNotifier adds it to the device's observers and to a
 * shared registry, and stopNotifier undoes both. A device change or setFlagsForTarget leads to
 * notifyCurrent, which reads the flags and queues reachabilityChanged on the monitor's serial
 * queue; that runs a block and posts the notification on the main loop. The registry's mutex
 * guards the flags per target, the set of running monitors and each monitor's queue pointer.
 */
#include "QNPushServer/LumaraReachability.h"

#include <arpa/inet.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <set>

#include "platform/sys/DispatchQueue.h"
#include "platform/sys/MainLoop.h"
#include "platform/sys/NotificationCenter.h"
#include "platform/sys/Reachability.h"
#include "platform/sys/Shared.h"

namespace {

struct Registry {
    std::mutex m;
    std::map<std::string, std::uint32_t> flags;
    // Plain pointers that own nothing: a monitor in the set is held by its own
    // reachabilityObject_, and stopNotifier erases it here before letting that go.
    std::set<LumaraReachability*> running;
};

Registry& registry() {
    static sys::Shared<Registry> r("LumaraReachability", [](Registry&) { LumaraReachability::resetForTesting(); });
    return *r;
}

std::uint32_t deviceFlags() {
    switch (sys::Reachability::shared().status()) {
        case sys::Reachability::Status::NotReachable: return 0;
        case sys::Reachability::Status::ReachableViaWWAN: return LumaraReachability::kReachable | LumaraReachability::kIsWWAN;
        case sys::Reachability::Status::ReachableViaWiFi: return LumaraReachability::kReachable;
    }
    return 0;
}

}  // namespace

std::shared_ptr<LumaraReachability> LumaraReachability::reachabilityWithHostname(const std::string& host) {
    if (host.empty()) return nullptr;
    return std::shared_ptr<LumaraReachability>(new LumaraReachability(host));
}

std::shared_ptr<LumaraReachability> LumaraReachability::reachabilityWithAddress(const std::string& address) {
    in_addr parsed{};
    if (inet_pton(AF_INET, address.c_str(), &parsed) != 1) return nullptr;
    char text[INET_ADDRSTRLEN];
    // The target is the text written back from the parsed address, and setFlagsForTarget must be
    // given exactly that text to match.
    inet_ntop(AF_INET, &parsed, text, sizeof text);
    return std::shared_ptr<LumaraReachability>(new LumaraReachability(text));
}

std::shared_ptr<LumaraReachability> LumaraReachability::reachabilityForInternetConnection() {
    return reachabilityWithAddress("0.0.0.0");
}

std::shared_ptr<LumaraReachability> LumaraReachability::reachabilityForLocalWiFi() {
    return reachabilityWithAddress("169.254.0.0");
}

LumaraReachability::~LumaraReachability() {
    if (observerId_) sys::Reachability::shared().removeObserver(observerId_);
}

// A second call returns at once, so a running monitor does not register another observer. The
// object must be owned by a shared_ptr, as the factories arrange, or shared_from_this throws.
bool LumaraReachability::startNotifier() {
    if (reachabilityObject_) return true;
    reachabilityObject_ = shared_from_this();
    {
        auto& r = registry();
        std::lock_guard lk(r.m);
        reachabilitySerialQueue_ = sys::DispatchQueue::createSerial("LumaraReachability." + target_);
    }
    // The weak capture leaves reachabilityObject_ as the reference that keeps the monitor alive,
    // so the observer does not prolong its life.
    std::weak_ptr<LumaraReachability> weak = reachabilityObject_;
    observerId_ = sys::Reachability::shared().addObserver([weak](sys::Reachability::Status) {
        if (auto self = weak.lock()) self->notifyCurrent();
    });
    auto& r = registry();
    std::lock_guard lk(r.m);
    r.running.insert(this);
    return true;
}

void LumaraReachability::stopNotifier() {
    {
        auto& r = registry();
        std::lock_guard lk(r.m);
        r.running.erase(this);
        reachabilitySerialQueue_.reset();
    }
    if (observerId_) sys::Reachability::shared().removeObserver(observerId_);
    observerId_ = 0;
    // May release the last reference: nothing after this line.
    auto keep = std::move(reachabilityObject_);
}

void LumaraReachability::notifyCurrent() {
    std::shared_ptr<sys::DispatchQueue> queue;
    {
        auto& r = registry();
        std::lock_guard lk(r.m);
        // The pointer is copied and the lock released because reachabilityFlags() below takes the
        // same non-recursive mutex.
        queue = reachabilitySerialQueue_;
    }
    if (!queue) return;
    const std::uint32_t flags = reachabilityFlags();
    // The flags were read above and travel with the job, so the block is chosen by the state at
    // the time of the change even if it runs later.
    queue->async([self = shared_from_this(), flags] { self->reachabilityChanged(flags); });
}

bool LumaraReachability::isReachableWithFlags(std::uint32_t flags) const {
    if (!(flags & kReachable)) return false;
    // A connection that must still be set up and is transient counts as unreachable; either bit
    // alone does not rule the target out.
    if ((flags & kConnectionRequired) && (flags & kTransientConnection)) return false;
    if (flags & kIsWWAN) return reachableOnWWAN;
    return true;
}

std::uint32_t LumaraReachability::reachabilityFlags() const {
    auto& r = registry();
    std::lock_guard lk(r.m);
    auto it = r.flags.find(target_);
    // A stored value of 0 is still an entry: it makes the target unreachable while the device is
    // online. Only a target without an entry follows the device.
    return it != r.flags.end() ? it->second : deviceFlags();
}

bool LumaraReachability::isReachable() const { return isReachableWithFlags(reachabilityFlags()); }

// Looks at the bits alone and ignores reachableOnWWAN, so it can be true while isReachable() is
// false.
bool LumaraReachability::isReachableViaWWAN() const {
    const auto f = reachabilityFlags();
    return (f & kReachable) && (f & kIsWWAN);
}

bool LumaraReachability::isReachableViaWiFi() const {
    const auto f = reachabilityFlags();
    return (f & kReachable) && !(f & kIsWWAN);
}

bool LumaraReachability::isConnectionRequired() const { return reachabilityFlags() & kConnectionRequired; }

bool LumaraReachability::isConnectionOnDemand() const {
    const auto f = reachabilityFlags();
    return (f & kConnectionRequired) && (f & (kConnectionOnTraffic | kConnectionOnDemand));
}

bool LumaraReachability::isInterventionRequired() const {
    const auto f = reachabilityFlags();
    return (f & kConnectionRequired) && (f & kInterventionRequired);
}

LumaraReachability::Status LumaraReachability::currentReachabilityStatus() const {
    if (!isReachable()) return NotReachable;
    return isReachableViaWiFi() ? ReachableViaWiFi : ReachableViaWWAN;
}

std::string LumaraReachability::currentReachabilityString() const {
    switch (currentReachabilityStatus()) {
        case ReachableViaWWAN: return "Cellular";
        case ReachableViaWiFi: return "WiFi";
        case NotReachable: break;
    }
    return "No Connection";
}

std::string LumaraReachability::currentReachabilityFlags() const {
    const auto f = reachabilityFlags();
    // A set bit shows its letter, a clear one a dash: kReachable alone gives "-R -------".
    auto bit = [f](std::uint32_t b, char c) { return (f & b) ? c : '-'; };
    char text[16];
    std::snprintf(text, sizeof text, "%c%c %c%c%c%c%c%c%c", bit(kIsWWAN, 'W'), bit(kReachable, 'R'),
                  bit(kConnectionRequired, 'c'), bit(kTransientConnection, 't'), bit(kInterventionRequired, 'i'),
                  bit(kConnectionOnTraffic, 'C'), bit(kConnectionOnDemand, 'D'), bit(kIsLocalAddress, 'l'),
                  bit(kIsDirect, 'd'));
    return text;
}

std::string LumaraReachability::description() const {
    char text[64];
    std::snprintf(text, sizeof text, "<LumaraReachability: %#lx>", reinterpret_cast<unsigned long>(this));
    return text;
}

void LumaraReachability::reachabilityChanged(std::uint32_t flags) {
    if (isReachableWithFlags(flags)) {
        if (reachableBlock) reachableBlock(*this);
    } else if (unreachableBlock) {
        unreachableBlock(*this);
    }
    // Posted whichever block ran, even if none is set. The captured reference keeps the monitor
    // alive until the main loop gets to it.
    sys::MainLoop::shared().post([self = shared_from_this()] {
        sys::NotificationCenter::shared().post(kChangedNotification, nullptr, self.get());
    });
}

void LumaraReachability::setFlagsForTarget(const std::string& target, std::optional<std::uint32_t> flags) {
    // Strong references are collected under the lock and used after it, since notifyCurrent locks
    // the same mutex and a monitor may be stopped meanwhile.
    std::vector<std::shared_ptr<LumaraReachability>> watchers;
    {
        auto& r = registry();
        std::lock_guard lk(r.m);
        if (flags) r.flags[target] = *flags;
        else r.flags.erase(target);
        for (auto* m : r.running)
            if (m->target_ == target && m->reachabilityObject_) watchers.push_back(m->reachabilityObject_);
    }
    for (auto& w : watchers) w->notifyCurrent();
}

void LumaraReachability::resetForTesting() {
    // stopNotifier locks the same mutex and erases from the set, so the monitors are first copied
    // out rather than stopped while the set is being walked.
    std::vector<std::shared_ptr<LumaraReachability>> running;
    {
        auto& r = registry();
        std::lock_guard lk(r.m);
        r.flags.clear();
        for (auto* m : r.running)
            if (m->reachabilityObject_) running.push_back(m->reachabilityObject_);
    }
    for (auto& m : running) m->stopNotifier();
}
