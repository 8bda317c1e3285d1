/*
 * Turns a host name into one server address string by combining a DNS look-up, an HTTP query and a
 * list kept in user defaults. getIPByHost drives the other calls: it resolves the name, loads the
 * stored list, then picks from the DNS answer, the HTTP answer or that list. A non-empty HTTP
 * answer replaces the stored list, so later calls compare DNS answers with the newer one. The
 * replaceable resolver is shared too, and a mutex guards it.
 */
#include "QNPushServer/LumaraHostRequest.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

#include "QNPushServer/QNPushConfig.h"
#include "platform/sys/HttpClient.h"
#include "platform/sys/JsonFormat.h"
#include "platform/sys/Random.h"
#include "platform/sys/TestReset.h"
#include "platform/sys/Url.h"
#include "platform/sys/UserDefaults.h"

namespace {

constexpr auto kNameServiceTimeout = std::chrono::seconds(5);

std::mutex gResolverMutex;
auto& gResolver = *new LumaraHostRequest::Resolver();

// Returns a copy made under the lock, so the look-up itself runs with the mutex free. The first
// call also registers the reset hook that puts the system look-up back.
LumaraHostRequest::Resolver resolver() {
    static std::once_flag once;
    std::call_once(once, [] {
        sys::registerResetForTesting("LumaraHostRequest", [] { LumaraHostRequest::setResolverForTesting(nullptr); });
    });
    std::lock_guard lk(gResolverMutex);
    return gResolver;
}

// The system's classic host look-up: the answer's IPv4 addresses in its
// order (thread-safe form).
std::vector<std::string> systemLookup(const std::string& host) {
    std::vector<std::string> out;
    hostent entry{};
    hostent* found = nullptr;
    int error = 0;
    std::vector<char> buffer(1024);
    int rc;
    // ERANGE means the buffer is too small, so it doubles from 1024 bytes up to 1 MiB. If even
    // that is too small, rc stays ERANGE and the result is empty.
    while ((rc = gethostbyname_r(host.c_str(), &entry, buffer.data(), buffer.size(), &found, &error)) == ERANGE &&
           buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    if (rc != 0 || !found || found->h_addrtype != AF_INET) return out;
    for (char** a = found->h_addr_list; a && *a; ++a) {
        char text[INET_ADDRSTRLEN];
        if (inet_ntop(AF_INET, *a, text, sizeof text)) out.emplace_back(text);
    }
    return out;
}

std::vector<std::string> strings(const nlohmann::json& array) {
    std::vector<std::string> out;
    if (!array.is_array()) return out;
    for (const auto& v : array)
        if (v.is_string() && !v.get<std::string>().empty()) out.push_back(v.get<std::string>());
    return out;
}

}  // namespace

void LumaraHostRequest::setResolverForTesting(Resolver r) {
    std::lock_guard lk(gResolverMutex);
    gResolver = std::move(r);
}

std::vector<std::string> LumaraHostRequest::nslookup(const std::string& host) {
    if (host.empty()) return {};
    if (auto r = resolver()) return r(host);
    return systemLookup(host);
}

std::optional<std::vector<std::string>> LumaraHostRequest::getHostByHttp(const std::string& host) {
    // The name is the app's own realtime host setting, sent as it is.
    auto url = sys::Url::parse("http://" + QNPushConfig::statsHost() + "/dns/publicIps?domain=" + host);
    if (!url) return std::nullopt;
    sys::HttpRequest request(*url);
    request.timeout = kNameServiceTimeout;
    const auto response = sys::HttpClient::shared().sendSync(request);
    if (response.error || response.status != 200 || response.body.empty()) return std::nullopt;
    // Bytes that are not UTF-8 make the body no JSON: read with them replaced,
    // a damaged address would be kept as a known server.
    const auto body = sys::parseJsonDocument(response.text());
    if (!body.is_object() || !body.contains("publicIps") || !body["publicIps"].is_array()) return std::nullopt;
    return strings(body["publicIps"]);
}

std::string LumaraHostRequest::selectIp(const std::vector<std::string>& ips) {
    if (ips.empty()) return {};
    if (ips.size() < 2) return ips[0];
    return ips[sys::randomUniform(static_cast<std::uint32_t>(ips.size()))];
}

std::string LumaraHostRequest::getIPByHost(const std::string& host) {
    const auto resolved = nslookup(host);
    auto& defaults = sys::UserDefaults::standard();
    auto known = strings(defaults.arrayForKey(kServerHostsKey));
    if (known.empty()) {
        // The default fills the list, so it is never empty from here on and the last selectIp
        // below has something to pick.
        known = {QNPushConfig::realtimeDefaultAddress()};
        defaults.setObject(known, kServerHostsKey);
    }
    // With only A known, an answer of A, B may return B as well, while B, A goes on to the HTTP
    // query because only the first entry is compared.
    if (!resolved.empty() && std::find(known.begin(), known.end(), resolved.front()) != known.end())
        return selectIp(resolved);
    if (auto published = getHostByHttp(host); published && !published->empty()) {
        defaults.setObject(*published, kServerHostsKey);
        return selectIp(*published);
    }
    return selectIp(known);
}
