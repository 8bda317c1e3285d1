/*
 * Implements the value types the HTTP client exchanges: a header list searched without regard to
 * case, builders for common requests, and readers for reply headers. The builders set Content-Type
 * together with the body it describes. Small helpers make and recognise the client's errors and
 * map file extensions to media types.
 */
#include "platform/sys/HttpRequest.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <map>

#include "platform/sys/HttpMultipart.h"

namespace sys {

namespace {

// The sizes are compared first because std::equal reads as many characters of b as a has. The
// casts matter because tolower is undefined for negative char values.
bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

// The new field goes to the end of the list, so a replaced header loses its former place.
void HttpHeaders::set(const std::string& name, std::string value) {
    remove(name);
    add(name, std::move(value));
}

void HttpHeaders::remove(std::string_view name) {
    std::erase_if(fields_, [&](const Field& f) { return sameName(f.first, name); });
}

bool HttpHeaders::has(std::string_view name) const {
    return std::any_of(fields_.begin(), fields_.end(), [&](const Field& f) { return sameName(f.first, name); });
}

// Two fields with values a and b read as "a, b". A field that is present but empty gives an empty
// string, not nullopt.
std::optional<std::string> HttpHeaders::get(std::string_view name) const {
    auto all = values(name);
    if (all.empty()) return std::nullopt;
    std::string joined = all[0];
    for (size_t i = 1; i < all.size(); ++i) joined += ", " + all[i];
    return joined;
}

std::vector<std::string> HttpHeaders::values(std::string_view name) const {
    std::vector<std::string> out;
    for (const auto& f : fields_)
        if (sameName(f.first, name)) out.push_back(f.second);
    return out;
}

HttpRequest HttpRequest::get(const Url& url, const HttpFields& params) {
    std::vector<QueryItem> items;
    for (const auto& [k, v] : params) items.push_back({k, v});
    return HttpRequest(url.appendingQueryItems(items));
}

HttpRequest HttpRequest::formPost(const Url& url, const HttpFields& fields) {
    HttpRequest r(url, "POST");
    r.headers.set("Content-Type", "application/x-www-form-urlencoded");
    r.setBody(formEncode(fields));
    return r;
}

HttpRequest HttpRequest::multipartPost(const Url& url, const MultipartBody& body) {
    HttpRequest r(url, "POST");
    // The type carries the boundary, which must be the one that bytes() writes between the parts.
    r.headers.set("Content-Type", body.contentType());
    r.body = body.bytes();
    return r;
}

std::string HttpResponse::mimeType() const {
    auto type = headers.get("Content-Type").value_or("");
    // "Text/HTML ; charset=utf-8" is cut to "Text/HTML ", then trimmed and lowered to "text/html".
    // Without a semicolon find returns npos and the whole value stays; a missing header ends as an
    // empty string.
    type = type.substr(0, type.find(';'));
    while (!type.empty() && std::isspace(static_cast<unsigned char>(type.back()))) type.pop_back();
    size_t start = 0;
    while (start < type.size() && std::isspace(static_cast<unsigned char>(type[start]))) ++start;
    return asciiLower(type.substr(start));
}

std::int64_t HttpResponse::announcedLength() const {
    const auto text = headers.get("Content-Length");
    if (!text || text->empty()) return -1;
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it, so an old value would look like a
    // failure.
    errno = 0;
    const long long n = std::strtoll(text->c_str(), &end, 10);
    // The number must reach the end of the text: "120" gives 120, while a repeated header joined
    // as "120, 120" stops at the comma and gives -1, as does "-5".
    return end && *end == '\0' && errno == 0 && n >= 0 ? n : -1;
}

Error httpError(HttpErrorCode code, std::string message) {
    return Error{kHttpErrorDomain, static_cast<long>(code), std::move(message)};
}

bool isHttpError(const std::optional<Error>& error, HttpErrorCode code) {
    // The domain is compared too, because another domain may use the same number.
    return error && error->domain == kHttpErrorDomain && error->code == static_cast<long>(code);
}

std::string mimeTypeForPath(std::string_view path) {
    // The map is never freed, so it stays usable while other statics are destroyed at exit.
    static const auto& types = *new std::map<std::string, std::string>{
        {"aac", "audio/aac"},         {"amr", "audio/amr"},        {"css", "text/css"},
        {"gif", "image/gif"},         {"htm", "text/html"},        {"html", "text/html"},
        {"jpeg", "image/jpeg"},       {"jpg", "image/jpeg"},       {"js", "application/javascript"},
        {"json", "application/json"}, {"m4a", "audio/mp4"},        {"mp3", "audio/mpeg"},
        {"mp4", "video/mp4"},         {"png", "image/png"},        {"txt", "text/plain"},
        {"wav", "audio/wav"},         {"webp", "image/webp"},      {"xml", "application/xml"},
        {"zip", "application/zip"},
    };
    auto slash = path.find_last_of('/');
    auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // The dot is sought after the last slash, so "v1.2/readme" has no extension, while "a/B.MP3"
    // gives "audio/mpeg".
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return "application/octet-stream";
    auto it = types.find(asciiLower(name.substr(dot + 1)));
    return it == types.end() ? "application/octet-stream" : it->second;
}

}  // namespace sys
