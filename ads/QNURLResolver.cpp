/*
 * Resolves a click URL by trying the rules in handleURL() and, when none takes it, requesting it.
 * A redirect sends the new URL through the same rules and, if needed, another request; any other
 * response is decoded and handed to the delegate as a web page. Calls back into the resolver are
 * matched by a generation number, which cancel() raises, so a reply to an abandoned request is
 * ignored. The delegate is held weakly, and its owner must also keep the resolver alive while a
 * request runs.
 */
#include "ads/QNURLResolver.h"

#include <iconv.h>

#include <cctype>
#include <cerrno>
#include <string_view>

#include "ads/QNAdHelpers.h"
#include "ads/QNAdLog.h"
#include "ads/QNCoreInstanceProvider.h"
#include "app/StorePages.h"
#include "platform/sys/UserDefaults.h"
#include "platform/ui/Application.h"

namespace {
constexpr const char* kContentType = "Content-Type";

// An empty stored value counts as unset and gives the fallback.
std::string setting(const char* key, const char* fallback) {
    auto v = sys::UserDefaults::standard().stringForKey(key);
    return v && !v->empty() ? *v : fallback;
}

bool endsWith(const std::string& s, const std::string& suffix) {
    // An empty suffix would match every host, so it matches none. The size test keeps the
    // subtraction below from wrapping round.
    return !suffix.empty() && s.size() >= suffix.size() &&
           s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool allDigits(const std::string& s) {
    if (s.empty()) return false;
    for (unsigned char c : s)
        if (!std::isdigit(c)) return false;
    return true;
}

sys::Error resolverError() { return sys::Error{QNURLResolver::kErrorDomain, -1, {}}; }
}  // namespace

std::shared_ptr<QNURLResolver> QNURLResolver::resolver() {
    return std::shared_ptr<QNURLResolver>(new QNURLResolver());
}

QNURLResolver::~QNURLResolver() {
    if (connection_) connection_->cancel();
}

bool QNURLResolver::URLIsHTTPOrHTTPS(const sys::Url& url) {
    return url.scheme() == "http" || url.scheme() == "https";
}

bool QNURLResolver::URLPointsToAMap(const sys::Url& url) {
    std::vector<std::string> hosts{"maps.example", "atlas.example"};
    auto stored = sys::UserDefaults::standard().objectForKey(kMapsHostsKey);
    // A stored list replaces the defaults entirely, so an empty one means that no host is a map.
    // Entries that are not strings are skipped, and a value that is not a list leaves the defaults
    // in place.
    if (stored.is_array()) {
        hosts.clear();
        for (const auto& h : stored)
            if (h.is_string()) hosts.push_back(h.get<std::string>());
    }
    for (const auto& h : hosts)
        if (endsWith(url.host(), h)) return true;
    return false;
}

bool QNURLResolver::URLShouldOpenInApplication(const sys::Url& url) {
    return !URLIsHTTPOrHTTPS(url) || URLPointsToAMap(url);
}

std::optional<std::string> QNURLResolver::storeItemIdentifierForURL(const sys::Url& url) {
    std::string candidate;
    auto query = qn_queryAsDictionary(url);
    auto queryId = [&] { return query.count("id") ? query["id"] : std::string(); };
    if (endsWith(url.host(), setting(kStoreItemHostKey, storepages::kItemHost))) {
        std::string last = url.lastPathComponent();
        // A last path component of "id123" gives "123"; one without the prefix falls back to the
        // query's "id". A bare "id" gives an empty candidate, which allDigits() refuses without
        // trying the query.
        candidate = last.rfind("id", 0) == 0 ? last.substr(2) : queryId();
        // A Mac store item ("mt=12") has no item sheet here.
        const std::string q = url.query().value_or("");
        auto mt = q.find("mt");
        // At least three characters must remain from "mt" on, or substr(mt + 3) could start past
        // the end and throw. For "id=5&mt=12&x=1", mt is 5, the rest is "12&x=1", and the cut at
        // '&' leaves "12".
        if (mt != std::string::npos && q.size() - mt >= 3) {
            std::string value = q.substr(mt + 3);
            value = value.substr(0, value.find('&'));
            if (value == "12") return std::nullopt;
        }
    } else if (endsWith(url.host(), setting(kStoreLinkHostKey, storepages::kLinkHost))) {
        candidate = queryId();
    } else {
        return std::nullopt;
    }
    if (!allDigits(candidate)) return std::nullopt;
    return candidate;
}

std::optional<std::string> QNURLResolver::safariURLForURL(const sys::Url& url) {
    if (url.scheme() != kEscapeScheme || url.host() != kEscapeHost) return std::nullopt;
    auto query = qn_queryAsDictionary(url);
    auto it = query.find("url");
    // Without a "url" value this rule does not apply, and handleURL() goes on to treat the URL as
    // one for another application.
    if (it == query.end()) return std::nullopt;
    return it->second;
}

std::string QNURLResolver::stringEncodingFromContentType(const std::optional<std::string>& contentType) {
    if (!contentType || contentType->empty()) {
        QNLogWarn("Attempting to set string encoding from nil %s", kContentType);
        return "UTF-8";
    }
    const std::string marker = "charset=";
    // "text/html; charset=ISO-8859-1; a=b" gives "ISO-8859-1". A space before the semicolon would
    // stay in the name and fail the token check below, giving "UTF-8".
    auto at = contentType->find(marker);
    if (at == std::string::npos) return "UTF-8";
    std::string name = contentType->substr(at + marker.size());
    name = name.substr(0, name.find(';'));
    // A character-set name is a plain token: a quoted value is not one (the
    // converter would strip the quotes and accept it).
    for (unsigned char ch : name)
        if (!std::isalnum(ch) && std::string_view("-_.:+()").find(static_cast<char>(ch)) == std::string_view::npos)
            return "UTF-8";
    iconv_t cd = iconv_open("UTF-8", name.c_str());
    if (name.empty() || cd == reinterpret_cast<iconv_t>(-1)) return "UTF-8";
    iconv_close(cd);
    return name;
}

std::string QNURLResolver::decode(const std::vector<std::uint8_t>& body, const std::string& charset) {
    std::string in(body.begin(), body.end());
    iconv_t cd = iconv_open("UTF-8", charset.c_str());
    // With no converter for the name, the body is passed through if it is already valid UTF-8.
    if (cd == reinterpret_cast<iconv_t>(-1)) return sys::isValidUtf8(in) ? in : std::string();
    // A UTF-8 character takes up to four bytes, hence the factor. Ten ASCII bytes get 56 bytes of
    // room; iconv leaves dstLeft at 46, and the resize below trims the result to 10.
    std::string out(in.size() * 4 + 16, '\0');
    char* src = in.data();
    size_t srcLeft = in.size();
    char* dst = out.data();
    size_t dstLeft = out.size();
    size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    iconv_close(cd);
    // An invalid or cut-off sequence discards the whole text, not just the part after it.
    if (r == static_cast<size_t>(-1) || srcLeft != 0) return {};
    out.resize(out.size() - dstLeft);
    return out;
}

void QNURLResolver::startResolvingWithURL(const sys::Url& url, std::weak_ptr<QNURLResolverDelegate> delegate) {
    cancel();
    url_ = url;
    delegate_ = std::move(delegate);
    if (handleURL(url)) return;
    fetch(url, 0);
}

void QNURLResolver::cancel() {
    // Raised before the connection is cancelled, so even a callback made during the cancelling is
    // already out of date. A request sent under generation 3 finds 4 here and is dropped by
    // finishFetch().
    ++generation_;
    if (connection_) connection_->cancel();
    connection_.reset();
}

// The order matters. Store links are usually web URLs that the last rule would leave to be
// fetched, and an escape URL has a scheme of its own that the last rule would claim. True means
// the matter is settled, a reported failure included.
bool QNURLResolver::handleURL(const sys::Url& url) {
    auto delegate = delegate_.lock();
    if (!delegate) return false;
    if (auto item = storeItemIdentifierForURL(url)) {
        delegate->showStoreKitProductWithParameter(*item, url);
        return true;
    }
    if (auto target = safariURLForURL(url)) {
        if (auto parsed = sys::Url::parse(*target)) {
            delegate->openURLInApplication(*parsed);
        } else {
            delegate->failedToResolveURLWithError(resolverError());
        }
        return true;
    }
    if (URLShouldOpenInApplication(url)) {
        if (ui::Application::canOpenURL(url))
            delegate->openURLInApplication(url);
        else
            delegate->failedToResolveURLWithError(resolverError());
        return true;
    }
    return false;
}

void QNURLResolver::fetch(const sys::Url& url, int hops) {
    url_ = url;
    auto request = QNCoreInstanceProvider::sharedProvider().buildConfiguredURLRequestWithURL(url);
    // Each hop is judged before it is sent, so the redirects a connection
    // follows are taken here one by one.
    request.followRedirects = false;
    // Copied so that the callback carries the value from the time of sending, to compare with the
    // member later.
    std::uint64_t generation = generation_;
    std::weak_ptr<QNURLResolver> weak = weak_from_this();
    connection_ = sys::HttpClient::shared().send(request, [weak, generation, hops](const sys::HttpResponse& r) {
        if (auto self = weak.lock()) self->finishFetch(generation, hops, r);
    });
}

void QNURLResolver::finishFetch(std::uint64_t generation, int hops, const sys::HttpResponse& response) {
    if (generation != generation_) return;
    connection_.reset();
    if (response.error) {
        fail(*response.error);
        return;
    }
    if (sys::isFollowedRedirectStatus(response.status) && response.headers.has("Location")) {
        // url_ is the hop that has just answered, so a relative Location such as "/b" is resolved
        // against that hop and not the first URL.
        auto next = url_.resolve(response.headers.get("Location").value_or(""));
        // The first request has hops 0, so hops + 1 is the number of the redirect about to be
        // taken; one equal to kMaxRedirects is still followed. The limit comes before the rules,
        // so a redirect beyond it fails even if it leads to a store item.
        if (!next || hops + 1 > sys::kMaxRedirects) {
            QNLogWarn("Not following redirect from %s", url_.string().c_str());
            fail(sys::httpError(next ? sys::HttpErrorCode::TooManyRedirects : sys::HttpErrorCode::BadUrl,
                                "redirect not followed"));
            return;
        }
        if (handleURL(*next)) return;
        fetch(*next, hops + 1);
        return;
    }
    // The status is not looked at again, so a redirect without a Location is shown as a page too.
    // A body that does not decode reaches the delegate as an empty string.
    std::string charset = stringEncodingFromContentType(response.headers.get(kContentType));
    auto delegate = delegate_.lock();
    if (delegate) delegate->showWebViewWithHTMLString(decode(response.body, charset), url_);
}

void QNURLResolver::fail(const sys::Error& error) {
    if (auto delegate = delegate_.lock()) delegate->failedToResolveURLWithError(error);
}
