/*
 * Fetches a page one redirect at a time, so that the delegate can see and refuse each address on
 * the way. New pages, history steps and reloads all go through load; pendingIndex_ tells its reply
 * handler whether to append to the history or update an entry. generation_ ties a reply to the
 * newest load, and replies to older ones are dropped.
 */
#include "app/QNWebPageView.h"

#include <cctype>

void QNWebPageView::loadRequest(const sys::HttpRequest& request) {
    pendingIndex_.reset();
    load(request, 0);
}

std::string QNWebPageView::currentURL() const { return index_ >= 0 ? history_[size_t(index_)] : std::string(); }

std::string QNWebPageView::documentTitle() const {
    // Lower-casing byte by byte keeps the length, so offsets found in the copy also fit pageText_:
    // "<TITLE> Home </TITLE>" gives "Home".
    auto lower = pageText_;
    for (auto& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    const auto open = lower.find("<title");
    if (open == std::string::npos) return {};
    const auto start = lower.find('>', open);
    const auto end = lower.find("</title", start == std::string::npos ? open : start);
    if (start == std::string::npos || end == std::string::npos) return {};
    std::string title = pageText_.substr(start + 1, end - start - 1);
    const auto first = title.find_first_not_of(" \t\r\n");
    const auto last = title.find_last_not_of(" \t\r\n");
    return first == std::string::npos ? std::string() : title.substr(first, last - first + 1);
}

// The index must be a valid one; the three callers check it against index_ and the history's size.
void QNWebPageView::loadHistoryEntry(int index) {
    auto url = sys::Url::parse(history_[size_t(index)]);
    if (!url) return;
    pendingIndex_ = index;
    load(sys::HttpRequest(*url), 0);
}

void QNWebPageView::goBack() {
    if (canGoBack()) loadHistoryEntry(index_ - 1);
}

void QNWebPageView::goForward() {
    if (canGoForward()) loadHistoryEntry(index_ + 1);
}

void QNWebPageView::reload() {
    if (index_ >= 0) loadHistoryEntry(index_);
}

void QNWebPageView::stopLoading() {
    // The request is not cancelled; its reply finds a newer generation and returns without
    // touching anything.
    ++generation_;
    loading_ = false;
}

void QNWebPageView::load(sys::HttpRequest request, int redirects) {
    const std::string address = request.url.string();
    navigations_.push_back(address);
    auto d = delegate.lock();
    if (d && !d->shouldStartLoadWithRequest(request)) return;
    loading_ = true;
    if (d) d->webViewDidStartLoad();
    // Were the client to follow redirects itself, the delegate would not be asked about the
    // addresses in between.
    request.followRedirects = false;
    std::weak_ptr<QNWebPageView> weak = std::static_pointer_cast<QNWebPageView>(shared_from_this());
    const unsigned generation = ++generation_;
    sys::HttpClient::shared().send(request, [weak, request, redirects, generation](const sys::HttpResponse& r) {
        auto self = weak.lock();
        if (!self || self->generation_ != generation) return;
        auto d = self->delegate.lock();
        // Ten redirects are followed; an eleventh, or one without a usable Location, is treated as
        // the finished page.
        if (!r.error && r.status >= 300 && r.status < 400 && redirects < kMaxRedirects) {
            if (auto location = r.headers.get("Location"))
                if (auto next = request.url.resolve(*location)) {
                    // A fresh request: only the time-out is carried over from the redirected one.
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
        if (self->pendingIndex_) {
            self->index_ = *self->pendingIndex_;
            // A redirect may have led elsewhere this time, so the entry takes the final address.
            self->history_[size_t(self->index_)] = request.url.string();
        } else {
            // A new page drops the entries ahead: at index 1 of 4, two are kept, the new one is
            // added and index_ becomes 2.
            self->history_.resize(size_t(self->index_ + 1));
            self->history_.push_back(request.url.string());
            self->index_ = int(self->history_.size()) - 1;
        }
        self->pendingIndex_.reset();
        if (d) d->webViewDidFinishLoad();
    });
}
