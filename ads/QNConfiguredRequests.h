#pragma once
// Requests that go out as the platform's browser: they use the cookie store
// and carry the user agent a web view reports, asked once and kept for the
// life of the holder. Used on the main thread.
#include <string>

#include "platform/sys/HttpRequest.h"
#include "platform/sys/Url.h"

class QNConfiguredRequests {
public:
    // A GET for url that uses the cookie store and carries "User-Agent".
    sys::HttpRequest buildConfiguredURLRequestWithURL(const sys::Url& url);
    // The platform web view's, fixed by its first use.
    const std::string& userAgent();

protected:
    QNConfiguredRequests() = default;
    ~QNConfiguredRequests() = default;

private:
    std::string userAgent_;
};
