/*
 * Turns an HTTP response into a JSON value in a fixed order: validate, decode to UTF-8, reject
 * HTML pages, then parse. responseObject drives the steps and stops at the first that fails, so an
 * empty result has to be read together with the error it sets.
 */
#include "app/QNHTTPResponseSerializer.h"

#include <algorithm>
#include <cctype>

#include "platform/sys/JsonFormat.h"
#include "platform/sys/Url.h"

namespace {

std::string trim(std::string s) {
    // The unsigned char parameter matters: std::isspace is undefined for negative values, which
    // bytes above 127 would give as plain char.
    const auto notSpace = [](unsigned char c) { return !std::isspace(c); };
    s.erase(s.begin(), std::find_if(s.begin(), s.end(), notSpace));
    s.erase(std::find_if(s.rbegin(), s.rend(), notSpace).base(), s.end());
    return s;
}

// The charset parameter of the Content-Type header, in lower case.
std::string charsetOf(const sys::HttpResponse& response) {
    const auto type = response.headers.get("Content-Type");
    if (!type) return {};
    const std::string t = sys::asciiLower(*type);
    const auto at = t.find("charset=");
    if (at == std::string::npos) return {};
    // For `Text/HTML; Charset="UTF-8"; x` the lower-cased text after "charset=" (8 characters) is
    // `"utf-8"; x`; the cut at ";" and the quote removal leave `utf-8`.
    std::string value = t.substr(at + 8);
    value = value.substr(0, value.find(';'));
    value = trim(value);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    return value;
}

}  // namespace

bool QNIsHTMLPage(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    // 14 characters are just the length of "<!doctype html", the longer of the two prefixes, so a
    // large body is not copied to test its start.
    const std::string head = sys::asciiLower(std::string(text.substr(i, 14)));
    return head.rfind("<!doctype html", 0) == 0 || head.rfind("<html", 0) == 0;
}

QNHTTPResponseSerializer::QNHTTPResponseSerializer() : acceptableContentTypes{"text/html", "application/json"} {}

std::optional<sys::Error> QNHTTPResponseSerializer::validateResponse(const sys::HttpResponse& response) const {
    // A transport error goes first, because the status and type of such a response say nothing
    // useful.
    if (response.error) return response.error;
    if (response.status < 200 || response.status > 299)
        return sys::Error{kQNResponseErrorDomain, static_cast<long>(QNResponseError::BadStatus),
                          "Request failed: status " + std::to_string(response.status)};
    // An empty set turns the type check off. With the default set text/html passes here, which is
    // why responseObject still looks for an HTML page in the body.
    if (!acceptableContentTypes.empty() && !acceptableContentTypes.count(response.mimeType()))
        return sys::Error{kQNResponseErrorDomain, static_cast<long>(QNResponseError::UnacceptableContentType),
                          "Request failed: unacceptable content type \"" + response.mimeType() + "\""};
    return std::nullopt;
}

std::optional<std::string> QNHTTPResponseSerializer::decodeBody(const sys::HttpResponse& response,
                                                                const std::string& fallback) {
    std::string charset = charsetOf(response);
    if (!sys::isKnownCharset(charset)) charset = fallback;
    return sys::textFromCharset(std::string_view(reinterpret_cast<const char*>(response.body.data()),
                                                 response.body.size()),
                                charset);
}

std::optional<nlohmann::json> QNHTTPResponseSerializer::responseObject(const sys::HttpResponse& response,
                                                                      std::optional<sys::Error>& error) const {
    error = validateResponse(response);
    if (error) return std::nullopt;
    const auto text = decodeBody(response, stringEncoding);
    if (!text || *text == " " || text->empty()) return std::nullopt;
    if (QNIsHTMLPage(*text)) {
        error = sys::Error{kQNResponseErrorDomain, static_cast<long>(QNResponseError::ErrorPage),
                           "Request failed: an HTML page instead of data"};
        return std::nullopt;
    }
    auto parsed = sys::parseJson(*text);
    // Plain text is a valid reply: a body of hello comes back as the JSON string "hello", with no
    // error set.
    if (parsed.is_discarded()) return nlohmann::json(*text);
    return parsed;
}
