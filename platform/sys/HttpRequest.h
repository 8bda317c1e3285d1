#pragma once
// HTTP request and response values and the errors of the HTTP client.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/sys/Error.h"
#include "platform/sys/Url.h"

namespace sys {

class MultipartBody;
class URLCache;

// Whether a reply kept in the request's URL cache answers it.
enum class CachePolicy {
    // Always loaded; a fitting reply is kept (when the request names a cache).
    ReloadIgnoringCacheData,
    // The kept reply answers without the network; only a URL not kept loads.
    ReturnCacheDataElseLoad,
};

// Header fields in the order given; names compare ignoring case.
class HttpHeaders {
public:
    using Field = std::pair<std::string, std::string>;

    HttpHeaders() = default;
    HttpHeaders(std::initializer_list<Field> fields) : fields_(fields) {}

    void add(std::string name, std::string value) { fields_.emplace_back(std::move(name), std::move(value)); }
    // Replaces every field of that name with one.
    void set(const std::string& name, std::string value);
    void remove(std::string_view name);
    bool has(std::string_view name) const;
    // All values of the name joined with ", " (how a header repeated over
    // several lines reads as one); nothing when absent.
    std::optional<std::string> get(std::string_view name) const;
    std::vector<std::string> values(std::string_view name) const;

    const std::vector<Field>& fields() const { return fields_; }
    bool empty() const { return fields_.empty(); }
    size_t size() const { return fields_.size(); }

private:
    std::vector<Field> fields_;
};

using HttpFields = std::vector<std::pair<std::string, std::string>>;

// The redirects a connection follows: a reply of one of these statuses with
// a "Location", at most kMaxRedirects of them for one request.
inline constexpr int kMaxRedirects = 10;
inline bool isFollowedRedirectStatus(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

struct HttpRequest {
    std::string method = "GET";
    Url url;
    HttpHeaders headers;
    std::vector<std::uint8_t> body;
    // The request fails with TimedOut when no byte moves (connecting
    // included) for this long.
    std::chrono::milliseconds timeout{60000};
    // When set, the request fails with TimedOut once this long has passed
    // since it was asked for (send, sendSync, stream), however steadily
    // bytes move: the wait for the client's worker (busy with the requests
    // before it), connecting, every redirect and the whole body count. For
    // a wait a person sits through.
    std::optional<std::chrono::milliseconds> deadline;
    // When set, a reply whose body is longer fails with TooLarge as soon as
    // it says so or more has come, and keeps no body (the bodies of the
    // redirects followed are not counted).
    std::optional<std::size_t> maxBodyBytes;
    // Follow redirects (isFollowedRedirectStatus, at most kMaxRedirects);
    // when off, the 3xx reply itself is the response.
    bool followRedirects = true;
    // Send the client's matching cookies and store the reply's Set-Cookie.
    bool useCookies = true;
    // Told (bytes of the body sent so far, bytes of the body in all) each
    // time more of the body has gone out, on the client's worker thread: it
    // must not block. The counts start again on each redirect hop.
    std::function<void(std::int64_t sent, std::int64_t total)> uploadProgress;
    // The URL cache the request goes through (none: it is neither looked up
    // nor kept), and how.
    std::shared_ptr<URLCache> urlCache;
    CachePolicy cachePolicy = CachePolicy::ReloadIgnoringCacheData;

    HttpRequest() = default;
    explicit HttpRequest(Url u, std::string m = "GET") : method(std::move(m)), url(std::move(u)) {}

    // GET with the parameters strictly encoded and appended to the query.
    static HttpRequest get(const Url& url, const HttpFields& params = {});
    // POST of an application/x-www-form-urlencoded body.
    static HttpRequest formPost(const Url& url, const HttpFields& fields);
    // POST of a multipart/form-data body.
    static HttpRequest multipartPost(const Url& url, const MultipartBody& body);

    void setBody(std::string_view bytes) { body.assign(bytes.begin(), bytes.end()); }
};

struct HttpResponse {
    // 0 when no reply arrived.
    int status = 0;
    HttpHeaders headers;
    std::vector<std::uint8_t> body;
    // The URL that answered (after redirects).
    Url url;
    // A transport failure (time-out, refused connection, cancellation...).
    // An HTTP error status is not an error here: it is in `status`.
    std::optional<Error> error;

    // A reply arrived without transport error and its status is 2xx.
    bool ok() const { return !error && status >= 200 && status < 300; }
    std::string text() const { return std::string(body.begin(), body.end()); }
    // The media type without parameters, in lower case ("application/json").
    std::string mimeType() const;
    // The body's length its Content-Length gives; -1 when it gives none, or
    // none that is a whole number a 64-bit count holds.
    std::int64_t announcedLength() const;
};

// Errors of the HTTP client have this domain and an HttpErrorCode.
inline constexpr const char* kHttpErrorDomain = "sys.http";

enum class HttpErrorCode : long {
    Cancelled = 1,
    TimedOut = 2,
    CannotConnect = 3,     // refused, unreachable, host not found
    BadUrl = 4,            // not an http(s) URL, or a bad redirect target
    TooManyRedirects = 5,
    ConnectionLost = 6,    // the reply broke off
    Rejected = 7,          // the receiver of a stream refused the reply
    FileError = 8,         // a download could not write its file
    Security = 9,          // TLS handshake or certificate failure
    Other = 10,
    TooLarge = 11,         // the body was longer than the request's maxBodyBytes
};

Error httpError(HttpErrorCode code, std::string message);
// True when the error is the HTTP client's error with that code.
bool isHttpError(const std::optional<Error>& error, HttpErrorCode code);

// A media type for a file name's extension ("mp3" → "audio/mpeg");
// "application/octet-stream" when unknown.
std::string mimeTypeForPath(std::string_view path);

}  // namespace sys
