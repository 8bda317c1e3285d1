#pragma once
// The app server API's replies as UTF-8 text. A reply with a status outside
// 200-299, or an HTML error page, is a failure: its body must never reach a
// caller as a version number, a score document or an "ok".
#include <optional>
#include <set>
#include <string>

#include "platform/sys/Error.h"
#include "platform/sys/HttpRequest.h"

class QNHTMLResponseSerializer {
public:
    // Kept as configured; the API server labels every reply text/html, so the
    // type itself is not enforced.
    std::set<std::string> acceptableContentTypes{"text/html"};

    // The body as text; nothing (and no error) when it is not valid UTF-8.
    std::optional<std::string> responseObject(const sys::HttpResponse& response,
                                              std::optional<sys::Error>& error) const;
};
