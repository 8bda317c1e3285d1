#include "ads/QNConfiguredRequests.h"

#include "platform/ui/WebView.h"

const std::string& QNConfiguredRequests::userAgent() {
    // Ad requests go out as the platform's browser: ask one what it sends.
    if (userAgent_.empty()) userAgent_ = ui::WebView().evaluate("navigator.userAgent");
    return userAgent_;
}

sys::HttpRequest QNConfiguredRequests::buildConfiguredURLRequestWithURL(const sys::Url& url) {
    sys::HttpRequest request(url);
    request.useCookies = true;
    request.headers.set("User-Agent", userAgent());
    return request;
}
