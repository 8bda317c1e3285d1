/*
 * Builds the shortener's address from the host setting and the link, sends it, and turns every
 * unusable reply into nullopt.
 */
#include "app/QNURLShortener.h"

#include "platform/sys/Url.h"
#include "platform/sys/UserDefaults.h"

std::string QNURLShortener::requestURL(const std::string& link) {
    const std::string host = sys::UserDefaults::standard().stringForKey(kHostKey).value_or(kDefaultHost);
    // Unescaped, an '&' or '#' in the link would cut the value of q short.
    return "http://" + host + "/generateOShort?q=" + sys::percentEncode(link);
}

std::shared_ptr<sys::HttpTask> QNURLShortener::shorten(const std::string& link,
                                                       std::function<void(std::optional<std::string>)> done) {
    auto url = sys::Url::parse(requestURL(link));
    if (!url) return nullptr;
    sys::HttpRequest request(*url);
    request.timeout = std::chrono::milliseconds(static_cast<int>(kTimeoutSeconds * 1000));
    return sys::HttpClient::shared().send(request, [done = std::move(done)](const sys::HttpResponse& reply) {
        std::string text = reply.ok() ? reply.text() : std::string();
        // A failed reply has become empty text above, so this one test covers failure, an empty
        // body and invalid UTF-8.
        if (text.empty() || !sys::isValidUtf8(text)) return done(std::nullopt);
        done(std::move(text));
    });
}
