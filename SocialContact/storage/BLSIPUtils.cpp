/*
 * Finds an address to report for this device. getIPAddresses turns the system's interface list
 * into a map keyed by interface and family, and localIPFrom picks one entry from such a map by a
 * fixed order of preference. That choice makes no system calls, so it can be run on a map made by
 * hand.
 */
#include "SocialContact/storage/BLSIPUtils.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <vector>

namespace {

constexpr const char* kNoAddress = "0.0.0.0";

bool isLoopbackAddress(const std::string& address) {
    return address.starts_with("127.") || address == "::1";
}

}  // namespace

std::optional<std::map<std::string, std::string>> BLSIPUtils::getIPAddresses() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return std::nullopt;
    std::map<std::string, std::string> found;
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        // getifaddrs may list an interface with a null address, so this test must come before the
        // family is read.
        if (!i->ifa_addr || !(i->ifa_flags & IFF_UP)) continue;
        char text[INET6_ADDRSTRLEN] = {0};
        std::string family;
        if (i->ifa_addr->sa_family == AF_INET) {
            const auto* a = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
            if (!inet_ntop(AF_INET, &a->sin_addr, text, sizeof text)) continue;
            family = "ipv4";
        } else if (i->ifa_addr->sa_family == AF_INET6) {
            const auto* a = reinterpret_cast<const sockaddr_in6*>(i->ifa_addr);
            if (!inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text)) continue;
            family = "ipv6";
        } else {
            continue;
        }
        found[std::string(i->ifa_name) + "/" + family] = text;
    }
    // The loop has no early return, so the list is freed on each path; the map holds its own
    // copies of names and addresses.
    freeifaddrs(list);
    if (found.empty()) return std::nullopt;
    return found;
}

std::string BLSIPUtils::localIP(bool preferIPv4) { return localIPFrom(getIPAddresses(), preferIPv4); }

std::string BLSIPUtils::localIPFrom(const std::optional<std::map<std::string, std::string>>& addresses,
                                    bool preferIPv4) {
    if (!addresses) return kNoAddress;
    const std::string first = preferIPv4 ? "/ipv4" : "/ipv6";
    const std::string second = preferIPv4 ? "/ipv6" : "/ipv4";
    std::vector<std::string> order;
    // The interface outranks the family: with IPv4 preferred, "en0/ipv6" is still tried before
    // "pdp_ip0/ipv4".
    for (const char* name : {"en0", "pdp_ip0"}) {
        order.push_back(name + first);
        order.push_back(name + second);
    }
    // Other systems name their interfaces otherwise: any other one, by name.
    std::vector<std::string> names;
    for (const auto& [key, address] : *addresses) {
        const auto name = key.substr(0, key.rfind('/'));
        // The map is sorted, so both families of an interface are neighbours and comparing with
        // the last name is enough to avoid duplicates.
        if (names.empty() || names.back() != name) names.push_back(name);
    }
    // Here the family outranks the interface. With IPv6 preferred, and only "eth0/ipv4" and
    // "wlan0/ipv6" in the map, the second one is returned. Names such as en0 may appear again,
    // which is harmless since their keys have already failed.
    for (const auto& name : names) order.push_back(name + first);
    for (const auto& name : names) order.push_back(name + second);
    for (const auto& key : order) {
        const auto it = addresses->find(key);
        if (it != addresses->end() && !isLoopbackAddress(it->second)) return it->second;
    }
    return kNoAddress;
}
