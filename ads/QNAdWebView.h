#pragma once
// What the ad browser needs of a web view, and a plain one that stands in
// for it: it fetches pages with an HTTP GET (cookies and the kit's user
// agent), keeps a back/forward history and reports each load to its
// delegate. It renders nothing; the page's decoded text is kept. A real web
// view can take its place through AdsHooks::webViewMaker.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/sys/Error.h"
#include "platform/sys/HttpClient.h"
#include "platform/sys/Url.h"
#include "platform/ui/View.h"

class QNAdWebView;

// The error of a load that was stopped (it is not shown to anybody).
inline constexpr long kQNAdWebViewCancelledCode = -999;
inline constexpr const char* kQNAdWebViewErrorDomain = "NSURLErrorDomain";

class QNAdWebViewDelegate {
public:
    virtual ~QNAdWebViewDelegate() = default;
    virtual bool webViewShouldStartLoadWithRequest(QNAdWebView&, const sys::Url&) { return true; }
    virtual void webViewDidStartLoad(QNAdWebView&) {}
    virtual void webViewDidFinishLoad(QNAdWebView&) {}
    virtual void webViewDidFailLoadWithError(QNAdWebView&, const sys::Error&) {}
};

class QNAdWebView : public ui::View {
public:
    using ui::View::View;
    std::weak_ptr<QNAdWebViewDelegate> delegate;
    bool scalesPageToFit = false;

    virtual void loadRequest(const sys::Url& url) = 0;
    virtual void stopLoading() = 0;
    virtual void reload() = 0;
    virtual void goBack() = 0;
    virtual void goForward() = 0;
    virtual bool canGoBack() const = 0;
    virtual bool canGoForward() const = 0;
    virtual bool isLoading() const = 0;
};

class QNAdPlainWebView : public QNAdWebView {
public:
    using QNAdWebView::QNAdWebView;
    ~QNAdPlainWebView() override;

    void loadRequest(const sys::Url& url) override;
    void stopLoading() override;
    void reload() override;
    void goBack() override;
    void goForward() override;
    bool canGoBack() const override { return index_ > 0; }
    bool canGoForward() const override { return index_ + 1 < static_cast<long>(history_.size()); }
    bool isLoading() const override { return task_ != nullptr; }

    // The page shown, and its text decoded by its charset.
    std::optional<sys::Url> currentURL() const;
    const std::string& pageText() const { return pageText_; }
    int status() const { return status_; }

private:
    // Loads url; a new navigation (not back/forward/reload) becomes the end
    // of the history.
    void load(const sys::Url& url, bool newEntry);
    void finish(std::uint64_t generation, const sys::HttpResponse& response);

    std::vector<sys::Url> history_;
    long index_ = -1;
    std::shared_ptr<sys::HttpTask> task_;
    std::uint64_t generation_ = 0;
    std::string pageText_;
    int status_ = 0;
};
