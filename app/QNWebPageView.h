#pragma once
// A plain page view for the account service's web login: the platform has
// no web view, so pages are fetched through the platform's HTTP client
// (with its cookies) and every navigation, redirects included, is reported
// to the delegate before it loads. The page's text is kept, not rendered.
// Finished loads form a history that can be walked back and forward.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/sys/HttpClient.h"
#include "platform/ui/View.h"

class QNWebPageViewDelegate {
public:
    virtual ~QNWebPageViewDelegate() = default;
    // Asked before each load; false stops that navigation.
    virtual bool shouldStartLoadWithRequest(const sys::HttpRequest&) { return true; }
    virtual void webViewDidStartLoad() {}
    virtual void webViewDidFinishLoad() {}
    virtual void didFailLoadWithError(const sys::Error&) {}
};

class QNWebPageView : public ui::View {
public:
    using ui::View::View;
    static constexpr int kMaxRedirects = 10;

    void loadRequest(const sys::HttpRequest& request);
    std::weak_ptr<QNWebPageViewDelegate> delegate;

    // Every address asked to load, in order.
    const std::vector<std::string>& navigations() const { return navigations_; }
    const std::string& pageText() const { return pageText_; }
    bool isLoading() const { return loading_; }

    // The address of the page shown (after redirects); empty before the
    // first finished load.
    std::string currentURL() const;
    // The text of the page's <title>, entities left as they are.
    std::string documentTitle() const;
    bool canGoBack() const { return index_ > 0; }
    bool canGoForward() const { return index_ >= 0 && index_ + 1 < int(history_.size()); }
    void goBack();
    void goForward();
    void reload();
    // Forgets the load under way: its outcome is not reported.
    void stopLoading();

private:
    void load(sys::HttpRequest request, int redirects);
    void loadHistoryEntry(int index);
    std::vector<std::string> navigations_;
    std::vector<std::string> history_;
    int index_ = -1;
    // The history entry a load walks to; none for a new page.
    std::optional<int> pendingIndex_;
    unsigned generation_ = 0;
    std::string pageText_;
    bool loading_ = false;
};
