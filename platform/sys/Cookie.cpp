/*
 * Turns Set-Cookie headers and stored JSON into Cookie values and decides which requests may carry
 * them. A header is split at semicolons, its dates go through the lenient date parser, and the
 * host and path of the URL fill in what the attributes leave out. Matching then applies expiry,
 * host, scheme and path in turn, using the same host form as parsing so that the two agree. Expiry
 * times are clamped to the range of a time point, and a Max-Age of zero or less becomes the
 * earliest time, which counts as expired.
 */
#include "platform/sys/Cookie.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <limits>

namespace sys {

namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}


// Host of a URL as cookies see it: lower case, IPv6 brackets removed.
std::string cookieHost(const Url& url) {
    std::string h = asciiLower(url.host());
    // Without the brackets an IPv6 host compares equal to the stored domain, which is saved in
    // this same form.
    if (h.size() > 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
    return h;
}

// Drops the last segment of the URL's path: "/docs/a" gives "/docs", while "/docs" and an empty
// path both give "/".
std::string defaultPath(const Url& url) {
    const std::string& p = url.encodedPath();
    if (p.empty() || p[0] != '/') return "/";
    auto last = p.rfind('/');
    return last == 0 ? std::string("/") : p.substr(0, last);
}

// Days since 1970-01-01 of a civil date.
long long daysFromCivil(long long y, unsigned m, unsigned d) {
    // Years are counted from March, so January and February belong to the year before and a leap
    // day falls at the end. For 1970-01-01 the year becomes 1969, with era 4, year of era 369, day
    // of year 306 and day of era 135080; 4 * 146097 + 135080 - 719468 is 0.
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

bool isDateDelimiter(char c) {
    auto u = static_cast<unsigned char>(c);
    // Digits and ":" (0x30 to 0x3A) lie outside these ranges, so "10:18:14" stays one token while
    // "09-Jun-21" splits into three.
    return u == 0x09 || (u >= 0x20 && u <= 0x2F) || (u >= 0x3B && u <= 0x40) || (u >= 0x5B && u <= 0x60) ||
           (u >= 0x7B && u <= 0x7E);
}

// Reads 1..maxDigits digits at the start of s; the rest must not start with a digit.
bool leadingNumber(std::string_view s, size_t minDigits, size_t maxDigits, int& value, size_t& used) {
    size_t n = 0;
    while (n < s.size() && isAsciiDigit(s[n])) ++n;
    // The whole run of digits is counted before any is converted. "2021" with a maximum of 2 is
    // therefore refused rather than read as 20, and the small maximums passed here keep value from
    // overflowing.
    if (n < minDigits || n > maxDigits) return false;
    value = 0;
    for (size_t i = 0; i < n; ++i) value = value * 10 + (s[i] - '0');
    used = n;
    return true;
}

// A time some seconds after 1970, saturated at the ends of what a time point
// holds: dates like 31 Dec 9999 (the usual "never") lie beyond them.
Cookie::TimePoint timeFromSeconds(long double secs) {
    using Ticks = Cookie::TimePoint::duration;
    const long double ticks = secs * Ticks::period::den / Ticks::period::num;
    // Both ends are tested before the cast, since converting a floating-point value outside the
    // integer's range is undefined.
    if (!(ticks < static_cast<long double>(Ticks::max().count()))) return Cookie::TimePoint::max();
    if (ticks <= static_cast<long double>(Ticks::min().count())) return Cookie::TimePoint::min();
    return Cookie::TimePoint(Ticks(static_cast<Ticks::rep>(ticks)));
}

long double secondsSince1970(Cookie::TimePoint t) {
    return std::chrono::duration<long double>(t.time_since_epoch()).count();
}

bool parseTime(std::string_view t, int& h, int& m, int& s) {
    size_t used = 0;
    // A failed parse may already have written h or m, so callers must use them only after a true
    // result.
    if (!leadingNumber(t, 1, 2, h, used) || used >= t.size() || t[used] != ':') return false;
    t.remove_prefix(used + 1);
    if (!leadingNumber(t, 1, 2, m, used) || used >= t.size() || t[used] != ':') return false;
    t.remove_prefix(used + 1);
    return leadingNumber(t, 1, 2, s, used);
}

}  // namespace

bool isIpAddress(std::string_view host) {
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    // The C functions below need a terminated string, which a string_view does not promise.
    const std::string text(host);
    in_addr v4{};
    in6_addr v6{};
    return inet_aton(text.c_str(), &v4) != 0 || inet_pton(AF_INET6, text.c_str(), &v6) == 1;
}

bool domainMatches(std::string_view host, std::string_view domain) {
    if (host == domain) return true;
    if (domain.empty() || host.size() <= domain.size() || isIpAddress(host)) return false;
    return host.substr(host.size() - domain.size()) == domain && host[host.size() - domain.size() - 1] == '.';
}

bool pathMatches(std::string_view requestPath, std::string_view cookiePath) {
    if (requestPath.empty()) requestPath = "/";
    if (requestPath == cookiePath) return true;
    if (requestPath.substr(0, cookiePath.size()) != cookiePath) return false;
    // The request path is longer than the cookie path here, so the index is in range. For cookie
    // path "/docs", "/docs/a" matches and "/docsx" does not.
    return cookiePath.back() == '/' || requestPath[cookiePath.size()] == '/';
}

std::optional<Cookie::TimePoint> parseCookieDate(std::string_view text) {
    static const char* months[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                   "jul", "aug", "sep", "oct", "nov", "dec"};
    bool haveTime = false, haveDay = false, haveMonth = false, haveYear = false;
    int hour = 0, minute = 0, second = 0, day = 0, month = 0, year = 0;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && isDateDelimiter(text[i])) ++i;
        size_t start = i;
        while (i < text.size() && !isDateDelimiter(text[i])) ++i;
        auto token = text.substr(start, i - start);
        if (token.empty()) continue;
        size_t used = 0;
        int v = 0;
        // The order of these tests matters: each token fills the first field still open that it
        // fits. In "Wed, 09 Jun 2021 10:18:14 GMT", "Wed" fits nothing, "09" is the day, "Jun" the
        // month and "2021" the year.
        if (!haveTime && parseTime(token, hour, minute, second)) {
            haveTime = true;
        } else if (!haveDay && leadingNumber(token, 1, 2, v, used)) {
            haveDay = true, day = v;
        } else if (!haveMonth && token.size() >= 3) {
            auto prefix = asciiLower(token.substr(0, 3));
            for (int m = 0; m < 12; ++m)
                if (prefix == months[m]) haveMonth = true, month = m + 1;
            // A year of three or four digits that comes before the month lands in this branch, so
            // it has to be tried here as well.
            if (!haveMonth && !haveYear && leadingNumber(token, 2, 4, v, used)) haveYear = true, year = v;
        } else if (!haveYear && leadingNumber(token, 2, 4, v, used)) {
            haveYear = true, year = v;
        }
    }
    // Two-digit years split at 70: 99 becomes 1999 and 21 becomes 2021.
    if (haveYear && year >= 70 && year <= 99) year += 1900;
    if (haveYear && year >= 0 && year <= 69) year += 2000;
    if (!haveTime || !haveDay || !haveMonth || !haveYear) return std::nullopt;
    if (day < 1 || day > 31 || year < 1601 || hour > 23 || minute > 59 || second > 59) return std::nullopt;
    static const int monthDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // The table gives February 29 days, so ordinary years need the extra test: 29 February is
    // accepted in 2000 and refused in 2100. The month is at least 1 here because haveMonth was
    // checked first.
    if (day > monthDays[month - 1] || (month == 2 && day == 29 && !leap)) return std::nullopt;
    long long secs = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400LL +
                     hour * 3600LL + minute * 60LL + second;
    return timeFromSeconds(static_cast<long double>(secs));
}

std::optional<Cookie> parseSetCookie(std::string_view header, const Url& url, Cookie::TimePoint now) {
    auto semi = header.find(';');
    auto pair = header.substr(0, semi);
    // Only the part before the first ";" is searched, so an "=" in an attribute does not count.
    // The first "=" splits, so "a=b=c" has the value "b=c".
    auto eq = pair.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    Cookie c;
    c.name = std::string(trim(pair.substr(0, eq)));
    c.value = std::string(trim(pair.substr(eq + 1)));
    if (c.name.empty()) return std::nullopt;

    std::optional<Cookie::TimePoint> expiresAttr, maxAgeExpiry;
    std::string domainAttr;
    std::optional<std::string> pathAttr;
    std::string_view rest = semi == std::string_view::npos ? std::string_view{} : header.substr(semi + 1);
    while (!rest.empty()) {
        auto next = rest.find(';');
        auto av = rest.substr(0, next);
        rest = next == std::string_view::npos ? std::string_view{} : rest.substr(next + 1);
        auto aeq = av.find('=');
        auto key = asciiLower(trim(av.substr(0, aeq)));
        auto val = aeq == std::string_view::npos ? std::string_view{} : trim(av.substr(aeq + 1));
        if (key == "expires") {
            // An unreadable date is ignored and leaves an earlier valid Expires in force.
            if (auto t = parseCookieDate(val)) expiresAttr = t;
        } else if (key == "max-age") {
            bool ok = !val.empty() && (isAsciiDigit(val[0]) || val[0] == '-') &&
                      std::all_of(val.begin() + 1, val.end(), isAsciiDigit);
            // Saturates from 13 digits on, sign not counted. At most 12 digits reach stoll, which
            // a long long holds, so it cannot throw for range.
            if (ok && val.size() > 1 + (val[0] == '-' ? 1 : 0) + 11) {
                maxAgeExpiry = val[0] == '-' ? Cookie::TimePoint::min() : Cookie::TimePoint::max();
            } else if (ok && val != "-") {
                long long delta = std::stoll(std::string(val));
                // Zero or less gives the earliest time, so the cookie is already expired and
                // CookieStore::setCookie removes its stored twin.
                maxAgeExpiry = delta <= 0 ? Cookie::TimePoint::min()
                                          : timeFromSeconds(secondsSince1970(now) + static_cast<long double>(delta));
            }
        } else if (key == "domain") {
            if (!val.empty()) {
                if (val.front() == '.') val.remove_prefix(1);
                domainAttr = asciiLower(val);
            }
        } else if (key == "path") {
            // The last Path counts: an empty or relative one clears an earlier value and brings
            // back the default path.
            pathAttr = (val.empty() || val.front() != '/') ? std::nullopt : std::optional(std::string(val));
        } else if (key == "secure") {
            c.secure = true;
        } else if (key == "httponly") {
            c.httpOnly = true;
        }
    }
    // Max-Age wins over Expires.
    if (maxAgeExpiry) {
        c.expires = maxAgeExpiry;
    } else if (expiresAttr) {
        c.expires = expiresAttr;
    }

    std::string host = cookieHost(url);
    if (!domainAttr.empty() && domainAttr != host) {
        // A cookie may widen to a parent domain of the host, never to a bare
        // top-level name or to a foreign host.
        if (!domainMatches(host, domainAttr) || domainAttr.find('.') == std::string::npos) return std::nullopt;
        c.domain = domainAttr;
        c.hostOnly = false;
    } else {
        c.domain = host;
        c.hostOnly = true;
    }
    c.path = pathAttr ? *pathAttr : defaultPath(url);
    c.created = now;
    c.originUrl = url.string();
    return c;
}

bool Cookie::matches(const Url& url, TimePoint now) const {
    if (isExpired(now)) return false;
    std::string host = cookieHost(url);
    // A host-only cookie needs the exact host; others also go to names below their domain.
    if (hostOnly ? host != domain : !domainMatches(host, domain)) return false;
    if (secure && !url.hasScheme("https")) return false;
    return pathMatches(url.encodedPath(), path);
}

nlohmann::json Cookie::toJson() const {
    // A double keeps present-day dates to well under a microsecond, so a time may shift by that
    // much in a round trip.
    auto secs = [](TimePoint t) { return static_cast<double>(secondsSince1970(t)); };
    nlohmann::json j = {{"name", name},         {"value", value},       {"domain", domain},
                        {"path", path},         {"secure", secure},     {"httpOnly", httpOnly},
                        {"hostOnly", hostOnly}, {"created", secs(created)}, {"originURL", originUrl},
                        {"version", version}};
    // The key is left out for a session cookie, and fromJson() then leaves expires unset.
    if (expires) j["expires"] = secs(*expires);
    return j;
}

std::optional<Cookie> Cookie::fromJson(const nlohmann::json& j) {
    // Each key is checked before it is read, because operator[] on a const JSON object requires
    // the key to exist.
    if (!j.is_object() || !j.contains("name") || !j["name"].is_string() || !j.contains("domain") ||
        !j["domain"].is_string())
        return std::nullopt;
    auto time = [](double s) { return timeFromSeconds(s); };
    auto text = [&](const char* k, std::string fallback) {
        return j.contains(k) && j[k].is_string() ? j[k].get<std::string>() : fallback;
    };
    auto flag = [&](const char* k, bool fallback) {
        return j.contains(k) && j[k].is_boolean() ? j[k].get<bool>() : fallback;
    };
    Cookie c;
    c.name = j["name"].get<std::string>();
    c.domain = asciiLower(j["domain"].get<std::string>());
    if (!c.domain.empty() && c.domain.front() == '.') c.domain.erase(0, 1);
    c.value = text("value", "");
    c.path = text("path", "/");
    c.originUrl = text("originURL", "");
    c.secure = flag("secure", false);
    c.httpOnly = flag("httpOnly", false);
    // An entry without this flag gets the narrower scope, the exact host.
    c.hostOnly = flag("hostOnly", true);
    if (j.contains("expires") && j["expires"].is_number()) c.expires = time(j["expires"].get<double>());
    // Without a time, created stays at 1970, so the cookie sorts as older than present-day ones of
    // equal path length.
    if (j.contains("created") && j["created"].is_number()) c.created = time(j["created"].get<double>());
    if (j.contains("version") && j["version"].is_number_integer()) c.version = j["version"].get<int>();
    return c;
}

}  // namespace sys
