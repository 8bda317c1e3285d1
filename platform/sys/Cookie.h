#pragma once
// One HTTP cookie and the parsing of a Set-Cookie header (RFC 6265).
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/sys/Url.h"

namespace sys {

struct Cookie {
    using TimePoint = std::chrono::system_clock::time_point;

    std::string name;
    std::string value;
    std::string domain;     // lower case, no leading "."
    std::string path = "/";
    std::optional<TimePoint> expires;  // none: a session cookie
    bool secure = false;
    bool httpOnly = false;
    bool hostOnly = true;   // sent to `domain` exactly, not to its subdomains
    TimePoint created{};
    std::string originUrl;  // the URL whose reply set it
    int version = 0;

    bool isExpired(TimePoint now) const { return expires && *expires <= now; }
    // Whether a request to url may carry this cookie (domain, path, secure
    // and expiry rules).
    bool matches(const Url& url, TimePoint now) const;

    // Round trip through a JSON object ("name", "value", "domain", "path",
    // "expires" in seconds since 1970 when set, "secure", "httpOnly",
    // "hostOnly", "created", "originURL", "version").
    nlohmann::json toJson() const;
    // Nothing when "name" or "domain" is missing or not text.
    static std::optional<Cookie> fromJson(const nlohmann::json& j);
};

// Parses one Set-Cookie header value received from `url` at `now`.
// Gives nothing for a header the store must ignore: no "=", an empty name,
// or a Domain attribute that does not cover the host of url.
std::optional<Cookie> parseSetCookie(std::string_view header, const Url& url, Cookie::TimePoint now);

// Parses a cookie date (RFC 6265 section 5.1.1: the lenient form that
// covers "Wed, 09 Jun 2021 10:18:14 GMT", "Wednesday, 09-Jun-21 10:18:14
// GMT" and "Wed Jun  9 10:18:14 2021").
std::optional<Cookie::TimePoint> parseCookieDate(std::string_view text);

// Whether a host (IPv6 in brackets or not) is an IP address rather than a
// name: IPv6 as inet_pton reads it, IPv4 in every form the resolver reads
// as an address without a lookup (inet_aton's: "127.0.0.1", and also
// "127.1" or "2130706433", which no cookie may widen across either).
bool isIpAddress(std::string_view host);

// Domain matching: host equals domain, or is a name (not an IP address)
// ending in "." + domain.
bool domainMatches(std::string_view host, std::string_view domain);
// Path matching: the cookie path is the request path or a "/"-bounded prefix.
bool pathMatches(std::string_view requestPath, std::string_view cookiePath);

}  // namespace sys
