#pragma once
// A plain page view for the account service's web login: the platform has
// no web view, so pages are fetched through the platform's HTTP client
// (with its cookies) and every navigation, redirects included, is reported
// to the delegate before it loads. The page's text is kept, not rendered.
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

private:
    void load(sys::HttpRequest request, int redirects);
    std::vector<std::string> navigations_;
    std::string pageText_;
    bool loading_ = false;
};
