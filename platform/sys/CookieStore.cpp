/*
 * Holds cookies in a vector under one mutex, with at most one for each name, domain and path.
 * Headers and JSON entries both enter through setCookie(), which replaces, adds or removes.
 * Readers skip expired cookies without erasing them and return copies, so callers work outside the
 * lock.
 */
#include "platform/sys/CookieStore.h"

#include <algorithm>

#include "platform/sys/Clock.h"
#include "platform/sys/Shared.h"

namespace sys {

std::shared_ptr<CookieStore> CookieStore::shared() {
    static Shared<CookieStore> store("CookieStore", &CookieStore::clear);
    return store.pointer();
}

// Expiry follows the process clock, so tests can age cookies on a virtual one.
Cookie::TimePoint CookieStore::now() { return Clock::now(); }

void CookieStore::purgeExpiredLocked(Cookie::TimePoint t) {
    std::erase_if(cookies_, [&](const Cookie& c) { return c.isExpired(t); });
}

void CookieStore::setCookiesFromHeaders(const std::vector<std::string>& headers, const Url& url) {
    // One reading serves the whole reply, so its new cookies share a creation time.
    auto t = now();
    for (const auto& h : headers)
        if (auto c = parseSetCookie(h, url, t)) setCookie(*c);
}

void CookieStore::setCookie(const Cookie& cookie) {
    std::lock_guard lock(m_);
    auto same = std::find_if(cookies_.begin(), cookies_.end(), [&](const Cookie& c) {
        // The comparison is exact, and hostOnly is not part of the key.
        return c.name == cookie.name && c.domain == cookie.domain && c.path == cookie.path;
    });
    if (cookie.isExpired(now())) {
        if (same != cookies_.end()) cookies_.erase(same);
        return;
    }
    if (same != cookies_.end()) {
        // Saved first because the assignment below overwrites it; cookiesForUrl() sorts by this
        // time.
        auto created = same->created;  // a replaced cookie keeps its age
        *same = cookie;
        same->created = created;
    } else {
        cookies_.push_back(cookie);
    }
}

void CookieStore::deleteCookie(const std::string& name, const std::string& domain, const std::string& path) {
    std::lock_guard lock(m_);
    std::erase_if(cookies_, [&](const Cookie& c) { return c.name == name && c.domain == domain && c.path == path; });
}

void CookieStore::clear() {
    std::lock_guard lock(m_);
    cookies_.clear();
}

std::vector<Cookie> CookieStore::cookies() const {
    std::lock_guard lock(m_);
    auto t = now();
    std::vector<Cookie> out;
    for (const auto& c : cookies_)
        if (!c.isExpired(t)) out.push_back(c);
    return out;
}

std::vector<Cookie> CookieStore::cookiesForUrl(const Url& url) const {
    std::vector<Cookie> out;
    {
        std::lock_guard lock(m_);
        auto t = now();
        for (const auto& c : cookies_)
            if (c.matches(url, t)) out.push_back(c);
    }
    // "/docs" goes before "/"; equal lengths go by creation time, and full ties keep their stored
    // order. Only copies are sorted, so no lock is needed.
    std::stable_sort(out.begin(), out.end(), [](const Cookie& a, const Cookie& b) {
        if (a.path.size() != b.path.size()) return a.path.size() > b.path.size();
        return a.created < b.created;
    });
    return out;
}

std::string CookieStore::cookieHeaderForUrl(const Url& url) const {
    std::string header;
    // Takes no lock here, since cookiesForUrl() locks the non-recursive mutex itself.
    for (const auto& c : cookiesForUrl(url)) {
        if (!header.empty()) header += "; ";
        header += c.name + "=" + c.value;
    }
    return header;
}

nlohmann::json CookieStore::toJson() const {
    auto array = nlohmann::json::array();
    for (const auto& c : cookies()) array.push_back(c.toJson());
    return array;
}

void CookieStore::loadJson(const nlohmann::json& array) {
    if (!array.is_array()) return;
    // Entries follow setCookie()'s rules: an expired one removes its stored twin, and a replaced
    // cookie keeps its stored creation time.
    for (const auto& item : array)
        if (auto c = Cookie::fromJson(item)) setCookie(*c);
}

}  // namespace sys
