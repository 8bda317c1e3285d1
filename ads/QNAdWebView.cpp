/*
 * Loads pages over the HTTP client and keeps their history. The navigation methods go through
 * load, which asks the delegate, stops the running load and sends the request; finish takes the
 * answer. Starting or stopping a load raises generation_, and finish ignores an answer whose
 * number is no longer current.
 */
#include "ads/QNAdWebView.h"

#include "ads/QNCoreInstanceProvider.h"
#include "ads/QNURLResolver.h"

QNAdPlainWebView::~QNAdPlainWebView() {
    ++generation_;
    if (task_) task_->cancel();
}

std::optional<sys::Url> QNAdPlainWebView::currentURL() const {
    if (index_ < 0) return std::nullopt;
    return history_[static_cast<size_t>(index_)];
}

void QNAdPlainWebView::loadRequest(const sys::Url& url) { load(url, true); }

void QNAdPlainWebView::reload() {
    if (auto url = currentURL()) load(*url, false);
}

void QNAdPlainWebView::goBack() {
    if (!canGoBack()) return;
    --index_;
    load(history_[static_cast<size_t>(index_)], false);
}

void QNAdPlainWebView::goForward() {
    if (!canGoForward()) return;
    ++index_;
    load(history_[static_cast<size_t>(index_)], false);
}

void QNAdPlainWebView::stopLoading() {
    if (!task_) return;
    ++generation_;
    task_->cancel();
    task_.reset();
    // Held so that the delegate may let go of the view during the call; this needs the view to be
    // owned by a shared_ptr.
    auto keep = std::static_pointer_cast<QNAdWebView>(shared_from_this());
    if (auto d = delegate.lock())
        d->webViewDidFailLoadWithError(*this, sys::Error{kQNAdWebViewErrorDomain, kQNAdWebViewCancelledCode,
                                                         "cancelled"});
}

void QNAdPlainWebView::load(const sys::Url& url, bool newEntry) {
    // Asked first, so that a refusal leaves the running load alone.
    if (auto d = delegate.lock(); d && !d->webViewShouldStartLoadWithRequest(*this, url)) return;
    stopLoading();
    if (newEntry) {
        // Drops the entries ahead of the current page: with A, B, C and index 1, loading D leaves
        // A, B, D and index 2.
        history_.resize(static_cast<size_t>(index_ + 1));
        history_.push_back(url);
        index_ = static_cast<long>(history_.size()) - 1;
    }
    auto request = QNCoreInstanceProvider::sharedProvider().buildConfiguredURLRequestWithURL(url);
    std::uint64_t generation = ++generation_;
    std::weak_ptr<ui::View> weak = weak_from_this();
    task_ = sys::HttpClient::shared().send(request, [weak, generation](const sys::HttpResponse& r) {
        if (auto self = std::static_pointer_cast<QNAdPlainWebView>(weak.lock())) self->finish(generation, r);
    });
    if (auto d = delegate.lock()) d->webViewDidStartLoad(*this);
}

void QNAdPlainWebView::finish(std::uint64_t generation, const sys::HttpResponse& response) {
    if (generation != generation_) return;
    task_.reset();
    auto d = delegate.lock();
    // A failed load keeps the text and status of the page before it.
    if (response.error) {
        if (d) d->webViewDidFailLoadWithError(*this, *response.error);
        return;
    }
    // An HTTP error status such as 404 is not a failure here: its page is decoded and reported as
    // finished.
    status_ = response.status;
    pageText_ = QNURLResolver::decode(response.body,
                                      QNURLResolver::stringEncodingFromContentType(response.headers.get("Content-Type")));
    if (d) d->webViewDidFinishLoad(*this);
}
