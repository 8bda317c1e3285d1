#pragma once
// Chooses the numeric address of the realtime server. The resolver's answer
// is trusted only when its first address is a known server address;
// otherwise the push platform's name service decides, and when that fails
// too, the known list does. Among several candidates one is picked at
// random, which spreads devices over the servers. Calls block: run them on
// a background thread.
#include <functional>
#include <optional>
#include <string>
#include <vector>

class LumaraHostRequest {
public:
    static constexpr const char* kServerHostsKey = "LumaraServerHosts";
    using Resolver = std::function<std::vector<std::string>(const std::string& host)>;

    static std::string getIPByHost(const std::string& host);
    // IPv4 addresses of host in the resolver's order; empty when none.
    static std::vector<std::string> nslookup(const std::string& host);
    // "publicIps" of the name service's answer, when it is a usable one.
    static std::optional<std::vector<std::string>> getHostByHttp(const std::string& host);
    // One element of a non-empty list.
    static std::string selectIp(const std::vector<std::string>& ips);

    // Test-only: answer look-ups with resolver (nullptr: the system's).
    static void setResolverForTesting(Resolver resolver);
};
