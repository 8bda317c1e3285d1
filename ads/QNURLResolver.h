#pragma once
// Finds out where an ad's click URL leads: a store item (shown in the
// product sheet), a link meant for another application, or a web page,
// fetched one redirect at a time (the redirects a connection follows, as
// many as it follows) so that every hop is judged by the same rules before
// it is sent.
//
// The hosts it recognises, each by the end of a URL's host, are settings of
// the standard user defaults: "SFAdStoreItemHost" and "SFAdStoreLinkHost"
// (by default the store's hosts, app/StorePages.h) and "SFAdMapsHosts" (a
// list, by default "maps.example" and "atlas.example").
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/sys/Error.h"
#include "platform/sys/HttpClient.h"
#include "platform/sys/Url.h"

class QNURLResolverDelegate {
public:
    virtual ~QNURLResolverDelegate() = default;
    virtual void showWebViewWithHTMLString(const std::string& html, const sys::Url& baseURL) = 0;
    virtual void showStoreKitProductWithParameter(const std::string& itemIdentifier, const sys::Url& fallbackURL) = 0;
    virtual void openURLInApplication(const sys::Url& url) = 0;
    virtual void failedToResolveURLWithError(const sys::Error& error) = 0;
};

class QNURLResolver : public std::enable_shared_from_this<QNURLResolver> {
public:
    static constexpr const char* kErrorDomain = "a.mirelo";
    static constexpr const char* kEscapeScheme = "varnonativebrowser";
    static constexpr const char* kEscapeHost = "navigate";
    static constexpr const char* kStoreItemHostKey = "SFAdStoreItemHost";
    static constexpr const char* kStoreLinkHostKey = "SFAdStoreLinkHost";
    static constexpr const char* kMapsHostsKey = "SFAdMapsHosts";

    static std::shared_ptr<QNURLResolver> resolver();
    ~QNURLResolver();

    // Cancels a fetch still running, then resolves url; the outcome reaches
    // the delegate exactly once (perhaps inside this call) unless cancelled.
    void startResolvingWithURL(const sys::Url& url, std::weak_ptr<QNURLResolverDelegate> delegate);
    void cancel();

    // The rules for one URL: true when one took it and told the delegate.
    bool handleURL(const sys::Url& url);
    static bool URLShouldOpenInApplication(const sys::Url& url);
    static bool URLIsHTTPOrHTTPS(const sys::Url& url);
    static bool URLPointsToAMap(const sys::Url& url);
    static std::optional<std::string> storeItemIdentifierForURL(const sys::Url& url);
    static std::optional<std::string> safariURLForURL(const sys::Url& url);
    // The IANA character-set name of a Content-Type's "charset=" parameter
    // (case-sensitive, unquoted), or "UTF-8".
    static std::string stringEncodingFromContentType(const std::optional<std::string>& contentType);
    // The body decoded from the character set; empty when it does not decode.
    static std::string decode(const std::vector<std::uint8_t>& body, const std::string& charset);

    const sys::Url& URL() const { return url_; }

private:
    QNURLResolver() = default;
    void fetch(const sys::Url& url, int hops);
    void finishFetch(std::uint64_t generation, int hops, const sys::HttpResponse& response);
    void fail(const sys::Error& error);

    sys::Url url_;
    std::weak_ptr<QNURLResolverDelegate> delegate_;
    std::shared_ptr<sys::HttpTask> connection_;
    std::uint64_t generation_ = 0;
};
