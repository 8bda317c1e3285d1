/*
 * Fills in a request's time-out and headers, then picks one of the two form encoders when a body
 * is due.
 */
#include "kit/MutableURLRequestHelper.h"

#include <chrono>

namespace {
constexpr const char* kMultipartFormData = "multipart/form-data";
}  // namespace

sys::HttpRequest requestWithURL(const sys::Url& url, const std::string& method, const std::string& contentType,
                                const sys::HttpHeaders& header, const std::optional<FormDictionary>& content) {
    sys::HttpRequest request(url, method);
    request.timeout = std::chrono::seconds(240);
    for (const auto& [name, value] : header.fields()) request.headers.set(name, value);
    if (method != "POST" || !content) return request;
    if (contentType == kMultipartFormData) {
        // The header and the encoder both take kMultipartBoundary; if they differed, the receiver
        // could not split the parts.
        request.headers.set("Content-Type", contentType + "; boundary=" + std::string(kMultipartBoundary));
        request.body = dataRFC2045WithDictionary(*content);
    } else {
        FormTextDictionary fields;
        // Image and raw byte entries are dropped silently here, since the URL-encoded form takes
        // text only.
        for (const auto& [key, value] : *content)
            if (const auto* text = std::get_if<std::string>(&value)) fields.emplace_back(key, *text);
        request.body = dataRFC1738WithDictionary(fields);
    }
    return request;
}
