/*
 * Lets a reply's body through only after its status, its encoding and a look for an HTML page have
 * passed, in that order.
 */
#include "app/QNHTMLResponseSerializer.h"

#include "app/QNHTTPResponseSerializer.h"
#include "platform/sys/Url.h"

std::optional<std::string> QNHTMLResponseSerializer::responseObject(const sys::HttpResponse& response,
                                                                   std::optional<sys::Error>& error) const {
    QNHTTPResponseSerializer status;
    // An empty set leaves the content type out of the check.
    status.acceptableContentTypes.clear();
    // Also overwrites any error the caller's variable still held.
    error = status.validateResponse(response);
    if (error) return std::nullopt;
    std::string text = response.text();
    if (!sys::isValidUtf8(text)) return std::nullopt;
    if (QNIsHTMLPage(text)) {
        error = sys::Error{kQNResponseErrorDomain, static_cast<long>(QNResponseError::ErrorPage),
                           "Request failed: an HTML page instead of data"};
        return std::nullopt;
    }
    return text;
}
