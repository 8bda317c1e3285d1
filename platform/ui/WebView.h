#pragma once
// The app's one web view: loads pages from files and over HTTP, lays them
// out and draws them (platform/ui/WebLayout.h), runs their scripts
// (platform/ui/WebScript.h), and lets a person read, scroll, follow links
// and fill in and send forms. The delegate is asked before every
// navigation: the app's own loads, each redirect of a page load, a page's
// top-level navigations (`location.href = ...`), frame loads (a frame
// element's `src`), link taps, form submissions and history moves.
//
// What a page may do is bounded: a page, script, style sheet or image
// larger than its cap is cut off (and the cut-off logged), and so are a
// page's pictures past their count or their decoded bytes together; a page
// from the network reads no file: only a page that is itself a file loads
// scripts, style sheets and images from files; an image whose address has
// a scheme the app registered comes from the app's handler alone; the
// document is bounded in
// its reading, its nodes and its text (WebDocument.h) and its layout in
// its work, each layout's and all of a page's layouts' together
// (WebLayout.h); scripts run under time budgets and a memory
// ceiling, and their timers are clamped (WebScript.h). Each bound a page
// meets is logged once with the page's address.
//
// Everything runs on the main thread. A page's navigations are asked
// about on a later main-loop pass, never from inside the script that
// started them, as a browser does.
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/sys/Error.h"
#include "platform/sys/HttpClient.h"
#include "platform/sys/MainLoop.h"
#include "platform/sys/Url.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/WebLayout.h"
#include "platform/ui/WebScript.h"

namespace ui {

class WebDocument;
struct WebNode;

enum class WebNavigationType { LinkClicked, FormSubmitted, BackForward, Reload, FormResubmitted, Other };

struct WebRequest {
    WebRequest() = default;
    WebRequest(sys::Url u, WebNavigationType t = WebNavigationType::Other, bool main = true)
        : url(std::move(u)), type(t), mainFrame(main) {}

    sys::Url url;
    WebNavigationType type = WebNavigationType::Other;
    // False for a frame's load: the page stays.
    bool mainFrame = true;
    // "POST" for a form sent with method="post"; its body is the form's
    // fields, application/x-www-form-urlencoded.
    std::string method = "GET";
    std::string body;
    // How long the page's fetch may go without a byte moving (its redirects
    // included); none: the HTTP client's default.
    std::optional<std::chrono::milliseconds> timeout;
};

class WebView;

// What the app serves for an address of a scheme of its own: the bytes and
// their MIME type.
struct WebSchemeResponse {
    std::string mimeType;
    std::vector<std::uint8_t> data;
};
// Nothing when the app has nothing at the address. Called on the main thread.
using WebSchemeHandler = std::function<std::optional<WebSchemeResponse>(const sys::Url&)>;

class WebViewDelegate {
public:
    virtual ~WebViewDelegate() = default;
    virtual bool webViewShouldStartLoad(WebView&, const WebRequest&) { return true; }
    virtual void webViewDidStartLoad(WebView&) {}
    virtual void webViewDidFinishLoad(WebView&) {}
    virtual void webViewDidFailLoad(WebView&, const sys::Error&) {}
};

class WebView : public ScrollView, private WebScriptHost, private WebLayoutResources {
public:
    // The user agent a page sees when the app registered none.
    static constexpr const char* kBaseUserAgent = "Mozilla/5.0 (Linux; Sunfall) AppleWebKit (KHTML, like Gecko) Mobile";
    // The user-defaults key whose value, when set, is every web view's user agent.
    static constexpr const char* kUserAgentKey = "UserAgent";

    // Failures of the view itself (transport failures keep the HTTP
    // client's domain and codes).
    static constexpr const char* kErrorDomain = "ui.web";
    static constexpr long kCancelledCode = -999;          // stopLoading, or a newer load
    static constexpr long kUnsupportedURLCode = 101;      // not file, http(s) or about:blank
    static constexpr long kLoadInterruptedCode = 102;     // the delegate refused a redirect
    static constexpr long kTooManyRedirectsCode = 310;
    static constexpr long kFileNotFoundCode = 404;

    // What a page may bring.
    static constexpr std::size_t kMaxPageBytes = 5u << 20;
    static constexpr std::size_t kMaxScriptBytes = 2u << 20;
    static constexpr std::size_t kMaxStyleSheetBytes = 1u << 20;
    static constexpr std::size_t kMaxImageBytes = 4u << 20;
    static constexpr std::size_t kMaxImagesPerPage = 256;
    // All of a page's pictures once decoded (4 bytes a pixel).
    static constexpr std::size_t kMaxDecodedImageBytesPerPage = 128u << 20;
    static constexpr int kMaxRedirects = sys::kMaxRedirects;

    // Serves a scheme of the app's own to every web view's pages, for their
    // images; a later handler for the scheme (compared ignoring case)
    // replaces the earlier, and an empty one removes it.
    static void registerSchemeHandler(const std::string& scheme, WebSchemeHandler handler);

    explicit WebView(const Rect& frame = Rect());
    ~WebView() override;
    WebView(const WebView&) = delete;
    WebView& operator=(const WebView&) = delete;

    std::weak_ptr<WebViewDelegate> delegate;

    // Asks the delegate, then loads the page in place.
    void loadRequest(const sys::Url& url);
    void loadRequest(const WebRequest& request);
    // The address of the page shown (empty before the first load).
    const sys::Url& url() const { return url_; }
    bool isLoading() const { return load_ != nullptr || frameLoads_ > 0; }
    // Stops the page load under way; the delegate hears a failure with
    // kCancelledCode.
    void stopLoading();
    void reload();
    bool canGoBack() const { return historyIndex_ > 0; }
    bool canGoForward() const { return historyIndex_ + 1 < static_cast<int>(history_.size()); }
    void goBack();
    void goForward();

    // The page's document.title.
    std::string title() const;
    // Runs script in the page and gives its result as text: a string as it
    // is, a number or boolean written out, anything else (and an error) "".
    std::string evaluate(const std::string& script);

    // A learner's tap at a point of the view (its bounds' coordinates, so
    // scrolled with the page): the page's click listeners, then what the
    // element under it does (follow a link, focus a field, send a form,
    // tick a box). False when nothing there reacts.
    bool tapAt(Point point);
    // A learner's tap on a link to url.
    void clickLink(const std::string& url);
    // Replaces the text of the focused field, as typing would.
    void typeText(const std::string& text);
    // The return key: sends the focused field's form.
    void pressReturn();
    // The node of the field that has the keyboard, -1 for none.
    int focusedField() const { return focused_; }
    // Where the element with the id attribute lies, in the view's bounds'
    // coordinates.
    std::optional<Rect> frameOfElement(const std::string& id);

    // Every navigation asked about, allowed or not, in order.
    const std::vector<WebRequest>& requests() const { return requests_; }
    // What the page wrote with console.log, in order.
    const std::vector<std::string>& consoleLines() const { return console_; }
    // Text of the page's <body> without tags, spaces collapsed.
    std::string bodyText() const;
    const WebDocument& document() const;
    // The page as drawn, the part the view shows: redrawn on layout, on
    // scrolling and after the page changes.
    void display();

    // The time budget of each entry into the page's scripts and of all of a
    // page's entries together (the next page gets them too), and how many
    // entries ran past theirs on this page.
    void setScriptTimeBudget(std::chrono::milliseconds budget);
    void setScriptPageBudget(std::chrono::milliseconds budget);
    int scriptTimeouts() const;
    // What all the layouts of a page may take together (see
    // WebPageLayout::kMaxPageLayoutWork); past it the page is no longer
    // laid out again, which is logged once.
    void setLayoutPageWork(std::uint64_t work);

    // Cosmetic flag the app sets; kept, not acted on (pages are laid out
    // at the view's width).
    bool scalesPageToFit = false;

    void layoutSubviews() override;
    void setContentOffset(Point p, bool animated = false) override;

private:
    struct Page;
    struct Load;
    struct Resource;

    void navigate(WebRequest request, std::optional<int> historyIndex, bool ask);
    void startLoad(WebRequest request, std::optional<int> historyIndex);
    void fetchPage();
    void pageArrived(const sys::Url& url, std::string html);
    void fetchSubresources();
    void runPageScripts();
    void finishLoad();
    void failLoad(const sys::Error& error);
    void cancelLoad(bool report);
    void showPage(std::unique_ptr<WebDocument> document, const sys::Url& url);
    void later(std::function<void()> work);
    void scheduleDisplay();
    std::shared_ptr<WebViewDelegate> currentDelegate() const { return delegate.lock(); }

    sys::Url baseURL() const;
    std::optional<sys::Url> resolve(const std::string& target) const;
    // A subresource (script, style sheet, image) the page may load.
    bool mayLoad(const sys::Url& resource, const char* what) const;
    void fetchText(const sys::Url& url, std::size_t maxBytes, const char* what,
                   std::function<void(std::optional<std::string>)> done);

    void activate(int node);
    void focus(int node);
    void submitForm(int formNode, int submitterNode, bool withEvent);
    void followMetaRefresh();

    // WebScriptHost
    void scriptNavigate(const std::string& target, bool frame) override;
    void scriptScheduleTimer(int id, double delayMs) override;
    void scriptCancelTimer(int id) override;
    std::string scriptPageURL() override { return url_.string(); }
    std::string scriptUserAgent() override;
    void scriptLog(const std::string& line) override { console_.push_back(line); }
    void scriptHistoryGo(int delta) override;
    int scriptHistoryLength() override { return static_cast<int>(history_.size()); }
    void scriptSubmitForm(int formNode) override;
    void scriptActivate(int node) override;
    void scriptLoadScript(int scriptNode, const std::string& src) override;
    std::string scriptResolveURL(const std::string& target) override;
    double scriptViewportWidth() override { return bounds().width(); }
    double scriptViewportHeight() override { return bounds().height(); }
    void scriptDocumentChanged() override;

    // WebLayoutResources
    std::shared_ptr<const Image> layoutImage(const std::string& src) override;
    std::string layoutStyleSheet(const std::string& href) override;
    std::shared_ptr<const Image> decodePicture(const std::string& bytes, const std::string& address);

    std::unique_ptr<Page> page_;
    std::unique_ptr<Load> load_;
    std::unique_ptr<WebPageLayout> layout_;
    sys::Url url_;
    std::vector<WebRequest> history_;
    int historyIndex_ = -1;
    int frameLoads_ = 0;
    int focused_ = -1;
    std::uint64_t generation_ = 0;
    bool displayScheduled_ = false;
    std::chrono::milliseconds scriptBudget_ = WebScriptEngine::kDefaultBudget;
    std::chrono::milliseconds scriptPageBudget_ = WebScriptEngine::kDefaultPageBudget;
    std::vector<WebRequest> requests_;
    std::vector<std::string> console_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ui
