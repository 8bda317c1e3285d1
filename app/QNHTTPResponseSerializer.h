#pragma once
// Turns a reply of the app server into what callers get: the body parsed as
// JSON, or else the body as text. A reply counts only when its status is
// 2xx, its content type is acceptable and it is not an HTML error page.
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/sys/Error.h"
#include "platform/sys/HttpRequest.h"

// Errors of the app's reply checks: a status outside 200-299, a content type
// the serializer does not take, an HTML error page where data was expected.
inline constexpr const char* kQNResponseErrorDomain = "QNResponseErrorDomain";
enum class QNResponseError : long { BadStatus = 1, UnacceptableContentType = 2, ErrorPage = 3 };

// True for a body that is an HTML document ("<!DOCTYPE html ..." or
// "<html ..." after leading blanks, any case): what proxies and web servers
// send on errors, never a reply of the app server's API.
bool QNIsHTMLPage(std::string_view text);

class QNHTTPResponseSerializer {
public:
    QNHTTPResponseSerializer();

    std::set<std::string> acceptableContentTypes;
    // Used when the reply names no charset, or one that is not known.
    std::string stringEncoding = "utf-8";

    // Status 2xx and an acceptable content type; else the error.
    std::optional<sys::Error> validateResponse(const sys::HttpResponse& response) const;
    // The reply as JSON (parsed object, array, number...) or as a JSON string
    // holding the text when it does not parse. Nothing (and no error) for an
    // empty body, a body of one blank, or text that does not decode.
    std::optional<nlohmann::json> responseObject(const sys::HttpResponse& response,
                                                 std::optional<sys::Error>& error) const;

    // The body decoded with the reply's charset, when the system knows it,
    // or else the fallback, as UTF-8; nothing when it does not decode.
    static std::optional<std::string> decodeBody(const sys::HttpResponse& response, const std::string& fallback);
};
