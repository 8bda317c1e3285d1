#pragma once
// A page view with a real script engine and no layout engine. It loads a
// page (a file, or over HTTP), runs the contents of its <script> elements in
// an embedded JavaScript interpreter with a small document/window object,
// evaluates the scripts the app sends, and asks its delegate before every
// navigation: the app's own loads, a page's top-level navigations
// (`location.href = ...`), frame loads (a frame element's `src`) and link
// taps. It draws the page's title and its text, nothing more.
//
// Everything runs on the main thread. A page's navigations are asked about
// on a later main-loop pass, never from inside the script that started
// them, as a browser does.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/sys/Error.h"
#include "platform/sys/Url.h"
#include "platform/ui/View.h"

namespace ui {

class Label;

enum class WebNavigationType { LinkClicked, FormSubmitted, BackForward, Reload, FormResubmitted, Other };

struct WebRequest {
    sys::Url url;
    WebNavigationType type = WebNavigationType::Other;
    // False for a frame's load: the page stays.
    bool mainFrame = true;
};

class WebView;

class WebViewDelegate {
public:
    virtual ~WebViewDelegate() = default;
    virtual bool webViewShouldStartLoad(WebView&, const WebRequest&) { return true; }
    virtual void webViewDidStartLoad(WebView&) {}
    virtual void webViewDidFinishLoad(WebView&) {}
    virtual void webViewDidFailLoad(WebView&, const sys::Error&) {}
};

class WebView : public View {
public:
    // The user agent a page sees when the app registered none.
    static constexpr const char* kBaseUserAgent = "Mozilla/5.0 (Linux; Sunfall) AppleWebKit (KHTML, like Gecko) Mobile";
    // The user-defaults key whose value, when set, is every web view's user agent.
    static constexpr const char* kUserAgentKey = "UserAgent";

    explicit WebView(const Rect& frame = Rect());
    ~WebView() override;
    WebView(const WebView&) = delete;
    WebView& operator=(const WebView&) = delete;

    std::weak_ptr<WebViewDelegate> delegate;

    // Asks the delegate, then loads the page in place.
    void loadRequest(const sys::Url& url);
    // The address of the page shown (empty before the first load).
    const sys::Url& url() const { return url_; }
    bool isLoading() const { return loading_ > 0; }

    // Runs script in the page and gives its result as text: a string as it
    // is, a number or boolean written out, anything else (and an error) "".
    std::string evaluate(const std::string& script);

    // A learner's tap on a link to url.
    void clickLink(const std::string& url);

    // Every navigation asked about, allowed or not, in order.
    const std::vector<WebRequest>& requests() const { return requests_; }
    // What the page wrote with console.log, in order.
    const std::vector<std::string>& consoleLines() const { return console_; }
    // Text of the page's <body> without tags (what is drawn under the title).
    const std::string& bodyText() const { return bodyText_; }

    // Cosmetic flags the app sets; kept, not acted on.
    bool opaque = true;
    bool bounces = true;
    bool scalesPageToFit = false;

    void layoutSubviews() override;

    // Used by the page's script; not for the app.
    struct Engine;
    void pageNavigated(const std::string& target, bool frame);

private:
    void navigate(WebRequest request, bool ask);
    void startLoad(const sys::Url& url);
    void showPage(const sys::Url& url, const std::string& html);
    void failLoad(const sys::Error& error);
    std::shared_ptr<WebViewDelegate> currentDelegate() const { return delegate.lock(); }

    std::unique_ptr<Engine> engine_;
    sys::Url url_;
    int loading_ = 0;
    std::uint64_t generation_ = 0;
    std::vector<WebRequest> requests_;
    std::vector<std::string> console_;
    std::string bodyText_;
    std::shared_ptr<Label> titleLabel_;
    std::shared_ptr<Label> textLabel_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ui
