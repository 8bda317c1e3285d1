#include "app/QNWebPageView.h"

void QNWebPageView::loadRequest(const sys::HttpRequest& request) { load(request, 0); }

void QNWebPageView::load(sys::HttpRequest request, int redirects) {
    const std::string address = request.url.string();
    navigations_.push_back(address);
    auto d = delegate.lock();
    if (d && !d->shouldStartLoadWithRequest(request)) return;
    loading_ = true;
    if (d) d->webViewDidStartLoad();
    request.followRedirects = false;
    std::weak_ptr<QNWebPageView> weak = std::static_pointer_cast<QNWebPageView>(shared_from_this());
    sys::HttpClient::shared().send(request, [weak, request, redirects](const sys::HttpResponse& r) {
        auto self = weak.lock();
        if (!self) return;
        auto d = self->delegate.lock();
        if (!r.error && r.status >= 300 && r.status < 400 && redirects < kMaxRedirects) {
            if (auto location = r.headers.get("Location"))
                if (auto next = request.url.resolve(*location)) {
                    sys::HttpRequest follow(*next);
                    follow.timeout = request.timeout;
                    return self->load(follow, redirects + 1);
                }
        }
        self->loading_ = false;
        if (r.error) {
            if (d) d->didFailLoadWithError(*r.error);
            return;
        }
        self->pageText_ = r.text();
        if (d) d->webViewDidFinishLoad();
    });
}
