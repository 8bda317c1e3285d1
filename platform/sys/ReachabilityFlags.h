#pragma once
// Bits of a network path's reachability, as the platform's reachability
// probes report them. Every probe of the app reads the same bits.
#include <cstdint>

namespace sys {

enum ReachabilityFlag : std::uint32_t {
    kTransientConnection = 1,
    kReachable = 2,
    kConnectionRequired = 4,
    kConnectionOnTraffic = 8,
    kInterventionRequired = 16,
    kConnectionOnDemand = 32,
    kIsLocalAddress = 65536,
    kIsDirect = 131072,
    kIsWWAN = 262144,
};

}  // namespace sys
