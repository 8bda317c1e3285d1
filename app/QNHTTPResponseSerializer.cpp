#include "app/QNHTTPResponseSerializer.h"

#include <algorithm>
#include <cctype>

#include "platform/sys/JsonFormat.h"
#include "platform/sys/Url.h"

namespace {

std::string trim(std::string s) {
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
    std::string value = t.substr(at + 8);
    value = value.substr(0, value.find(';'));
    value = trim(value);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    return value;
}

bool isUtf8(const std::string& c) { return c == "utf-8" || c == "utf8"; }
bool isAscii(const std::string& c) { return c == "us-ascii" || c == "ascii"; }
bool isLatin1(const std::string& c) { return c == "iso-8859-1" || c == "latin1" || c == "iso_8859-1"; }
bool known(const std::string& c) { return isUtf8(c) || isAscii(c) || isLatin1(c); }

}  // namespace

bool QNIsHTMLPage(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    const std::string head = sys::asciiLower(std::string(text.substr(i, 14)));
    return head.rfind("<!doctype html", 0) == 0 || head.rfind("<html", 0) == 0;
}

QNHTTPResponseSerializer::QNHTTPResponseSerializer() : acceptableContentTypes{"text/html", "application/json"} {}

std::optional<sys::Error> QNHTTPResponseSerializer::validateResponse(const sys::HttpResponse& response) const {
    if (response.error) return response.error;
    if (response.status < 200 || response.status > 299)
        return sys::Error{kQNResponseErrorDomain, static_cast<long>(QNResponseError::BadStatus),
                          "Request failed: status " + std::to_string(response.status)};
    if (!acceptableContentTypes.empty() && !acceptableContentTypes.count(response.mimeType()))
        return sys::Error{kQNResponseErrorDomain, static_cast<long>(QNResponseError::UnacceptableContentType),
                          "Request failed: unacceptable content type \"" + response.mimeType() + "\""};
    return std::nullopt;
}

std::optional<std::string> QNHTTPResponseSerializer::decodeBody(const sys::HttpResponse& response,
                                                                const std::string& fallback) {
    std::string charset = charsetOf(response);
    if (!known(charset)) charset = sys::asciiLower(fallback);
    const std::string raw(response.body.begin(), response.body.end());
    if (isLatin1(charset)) {
        std::string out;
        for (unsigned char c : raw) {
            if (c < 0x80) {
                out.push_back(static_cast<char>(c));
            } else {
                out.push_back(static_cast<char>(0xC0 | (c >> 6)));
                out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
            }
        }
        return out;
    }
    if (isAscii(charset)) {
        if (std::any_of(raw.begin(), raw.end(), [](unsigned char c) { return c >= 0x80; })) return std::nullopt;
        return raw;
    }
    if (!sys::isValidUtf8(raw)) return std::nullopt;
    return raw;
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
    if (parsed.is_discarded()) return nlohmann::json(*text);
    return parsed;
}
