#pragma once
// The process's cookie jar. The HTTP client stores the cookies of every
// reply and adds the matching ones to every request. Thread-safe.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/sys/Cookie.h"
#include "platform/sys/Url.h"

namespace sys {

class CookieStore {
public:
    static std::shared_ptr<CookieStore> shared();
    CookieStore() = default;

    // Stores the cookies of a reply from url (each value one Set-Cookie
    // header). A cookie that arrives already expired deletes its stored twin.
    void setCookiesFromHeaders(const std::vector<std::string>& setCookieHeaders, const Url& url);
    // Adds or replaces the cookie with the same name, domain and path.
    void setCookie(const Cookie& cookie);
    void deleteCookie(const std::string& name, const std::string& domain, const std::string& path);
    void clear();

    // Every unexpired cookie, in the order they were first stored.
    std::vector<Cookie> cookies() const;
    // Cookies a request to url carries: longer paths first, then older ones.
    std::vector<Cookie> cookiesForUrl(const Url& url) const;
    // The "Cookie" header value for url ("a=1; b=2"), or "" for none.
    std::string cookieHeaderForUrl(const Url& url) const;

    // All unexpired cookies as a JSON array (session cookies included), and
    // back; loadJson adds to what is stored and skips malformed entries.
    nlohmann::json toJson() const;
    void loadJson(const nlohmann::json& array);

private:
    static Cookie::TimePoint now();
    void purgeExpiredLocked(Cookie::TimePoint now);

    mutable std::mutex m_;
    std::vector<Cookie> cookies_;
};

}  // namespace sys
