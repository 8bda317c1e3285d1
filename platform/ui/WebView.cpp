/*
 * Shows web pages in a scrolling view: it fetches a page and what it refers to, runs its scripts,
 * lays it out and draws the visible part into the layer. A load goes through navigate, startLoad,
 * fetchPage, pageArrived, showPage, fetchSubresources, runPageScripts and finishLoad, with returns
 * to the main loop between. load_ is the load under way and page_ the page shown, which stays
 * until the next one arrives. Callbacks can outlive both, so they check alive_ first and then the
 * generation, which moves with each load, or the page's serial.
 */
#include "platform/ui/WebView.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/sys/Log.h"
#include "platform/sys/UserDefaults.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Screen.h"
#include "platform/ui/WebDocument.h"
#include "platform/ui/WebFetch.h"

namespace ui {

namespace {

std::string currentUserAgent() {
    auto registered = sys::UserDefaults::standard().stringForKey(WebView::kUserAgentKey);
    return registered && !registered->empty() ? *registered : std::string(WebView::kBaseUserAgent);
}

// Allocated once and not freed, so a lookup while the process exits does not meet a destroyed map.
// The views share it, and its keys are lower case.
std::map<std::string, WebSchemeHandler>& schemeHandlers() {
    static auto& handlers = *new std::map<std::string, WebSchemeHandler>();
    return handlers;
}

const WebSchemeHandler* schemeHandlerFor(const sys::Url& url) {
    auto it = schemeHandlers().find(sys::asciiLower(url.scheme()));
    return it == schemeHandlers().end() ? nullptr : &it->second;
}

sys::Error webError(long code, std::string message) { return sys::Error{WebView::kErrorDomain, code, std::move(message)}; }

// Decides by exclusion, so a type not listed, such as email or a misspelt one, is a text field, as
// is an input without a type.
bool isTextEntry(const WebNode& n) {
    if (n.name == "textarea") return true;
    if (n.name != "input") return false;
    const std::string type = sys::asciiLower(n.attributeOr("type", "text"));
    return type != "submit" && type != "button" && type != "reset" && type != "image" && type != "file" &&
           type != "checkbox" && type != "radio" && type != "hidden";
}

bool isSubmitter(const WebNode& n) {
    const std::string type = sys::asciiLower(n.attributeOr("type", n.name == "button" ? "submit" : "text"));
    return (n.name == "button" || n.name == "input") && (type == "submit" || type == "image");
}

bool isScript(const WebNode& n) {
    if (!n.isElement("script")) return false;
    const std::string type = sys::asciiLower(n.attributeOr("type"));
    return type.empty() || type.find("javascript") != std::string::npos || type == "module" ||
           type == "text/ecmascript" || type == "application/ecmascript";
}

// The pixel size a PNG's header announces, before anything is decoded.
std::optional<std::pair<std::uint32_t, std::uint32_t>> pngPixelSize(const std::string& bytes) {
    // The signature takes bytes 0 to 7, the first chunk's length 8 to 11 and its type 12 to 15;
    // width and height follow with 4 bytes each, so 24 bytes are enough and fewer tell nothing.
    if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 || bytes.compare(12, 4, "IHDR") != 0)
        return std::nullopt;
    // Big-endian: the bytes 00 00 01 00 give 256. Going through uint8_t keeps a byte of 0x80 or
    // more from being sign-extended where char is signed, which would set the higher bits of the
    // result.
    auto word = [&](std::size_t at) {
        return (std::uint32_t(std::uint8_t(bytes[at])) << 24) | (std::uint32_t(std::uint8_t(bytes[at + 1])) << 16) |
               (std::uint32_t(std::uint8_t(bytes[at + 2])) << 8) | std::uint32_t(std::uint8_t(bytes[at + 3]));
    };
    return std::make_pair(word(16), word(20));
}


// An address as a page writes it, with the characters a URL cannot hold
// (blanks, Chinese text, quotes) escaped and its own escapes kept.
std::string escapedForURL(const std::string& text) {
    static const char* const kHex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        // The percent sign passes, which keeps escapes already written, and so do ? and #, which
        // still divide the address. The lower bound also keeps a zero byte from strchr, which
        // would find it as the string's terminator.
        if (c > 0x20 && c < 0x7F && !std::strchr("\"<>\\^`{|}", c)) {
            out += char(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

}  // namespace

// The page shown: its document, its scripts' interpreter and what it loaded.
struct WebView::Page {
    // Tells this page from a later one at the same address.
    std::uint64_t serial = 0;
    // Declared before the engine, which holds a reference to it: members are destroyed in reverse
    // order, so the interpreter ends while its document still exists.
    std::unique_ptr<WebDocument> document;
    std::unique_ptr<WebScriptEngine> engine;
    struct Picture {
        std::shared_ptr<const Image> image;
        bool loading = false;
    };
    // By resolved address. An entry with a null image is one still loading, refused or failed; it
    // stays, so that later layout passes do not ask for the same address again.
    std::map<std::string, Picture> images;
    bool imagesRefused = false;
    // The pictures' decoded bytes so far.
    std::uint64_t imageBytes = 0;
    bool imageBytesRefused = false;
    bool layoutCutLogged = false;
    bool relayoutsStopLogged = false;
    std::map<std::string, std::string> styleSheets;
    std::map<int, sys::CallId> timers;
    std::vector<std::shared_ptr<sys::HttpTask>> tasks;
    // External scripts of the page's own markup, by node, once fetched.
    std::map<int, std::optional<std::string>> scripts;

    // Runs before the members are destroyed, so no timer is left waiting and no fetch is left
    // running for a page that is gone.
    ~Page() {
        for (const auto& [id, call] : timers) sys::MainLoop::shared().cancelCall(call);
        for (const auto& task : tasks) task->cancel();
    }
};

// The page load under way.
struct WebView::Load {
    WebRequest request;
    // Set for a reload and for moves in the history: the entry to move to once the page arrives.
    // Empty means the page becomes a new entry.
    std::optional<int> historyIndex;
    int redirects = 0;
    std::shared_ptr<sys::HttpTask> task;
};

void WebView::registerSchemeHandler(const std::string& scheme, WebSchemeHandler handler) {
    if (handler)
        schemeHandlers()[sys::asciiLower(scheme)] = std::move(handler);
    else
        schemeHandlers().erase(sys::asciiLower(scheme));
}

// Starts with an empty document, so page_ and its engine exist before the first load, and evaluate
// or title can be called at once.
WebView::WebView(const Rect& frame) : ScrollView(frame), layout_(std::make_unique<WebPageLayout>(static_cast<WebLayoutResources&>(*this))) {
    showPage(WebDocument::parse(""), sys::Url());
}

WebView::~WebView() {
    // alive_ has not expired yet while this body runs, so the generation is what turns away a
    // callback that checks both during the teardown.
    ++generation_;
    if (focused_ >= 0) Keyboard::hide();
    if (load_ && load_->task) load_->task->cancel();
    // The interpreter calls back into the view: it goes first.
    page_.reset();
    load_.reset();
}

const WebDocument& WebView::document() const { return *page_->document; }

// Runs work on a later turn of the main loop, unless the view is gone or a load has started or
// been cancelled since. alive is asked first because generation_ is itself a member of the view.
void WebView::later(std::function<void()> work) {
    std::weak_ptr<bool> alive = alive_;
    const std::uint64_t generation = generation_;
    sys::MainLoop::shared().post([this, alive, generation, work = std::move(work)] {
        if (alive.expired() || generation != generation_) return;
        work();
    });
}

// ---- loading

void WebView::loadRequest(const sys::Url& url) { loadRequest(WebRequest{url, WebNavigationType::Other, true}); }

void WebView::loadRequest(const WebRequest& request) { navigate(request, std::nullopt, true); }

void WebView::clickLink(const std::string& target) {
    auto resolved = resolve(target);
    if (!resolved) return;
    navigate(WebRequest{*resolved, WebNavigationType::LinkClicked, true}, std::nullopt, true);
}

void WebView::reload() {
    if (historyIndex_ < 0) return;
    WebRequest request = history_[std::size_t(historyIndex_)];
    // Changes a copy, so the history keeps the entry's own type. The type also matters in
    // navigate: a reload of an address with a fragment must not be taken for a move within the
    // page.
    request.type = request.method == "POST" ? WebNavigationType::FormResubmitted : WebNavigationType::Reload;
    navigate(request, historyIndex_, true);
}

void WebView::goBack() {
    if (!canGoBack()) return;
    WebRequest request = history_[std::size_t(historyIndex_ - 1)];
    request.type = WebNavigationType::BackForward;
    // historyIndex_ itself moves only in pageArrived, so a step that is refused, fails or is
    // cancelled leaves the view at the entry it shows.
    navigate(request, historyIndex_ - 1, true);
}

void WebView::goForward() {
    if (!canGoForward()) return;
    WebRequest request = history_[std::size_t(historyIndex_ + 1)];
    request.type = WebNavigationType::BackForward;
    navigate(request, historyIndex_ + 1, true);
}

// The common way in for links, forms, scripts, history moves and the app. Each request is
// recorded, even one the delegate then refuses; a refusal here ends it without a failure report,
// since no load has started.
void WebView::navigate(WebRequest request, std::optional<int> historyIndex, bool ask) {
    requests_.push_back(request);
    std::weak_ptr<bool> alive = alive_;
    if (ask) {
        if (auto d = currentDelegate(); d && !d->webViewShouldStartLoad(*this, request)) return;
        if (alive.expired()) return;
    }
    // Decoding undoes the escaping done by resolve, so code written as a + b, which arrives as
    // a%20+%20b, runs as written. No load starts, and the script's result is dropped.
    if (request.url.hasScheme("javascript")) {
        // A link's script runs in the page that has the link.
        const std::string code = sys::percentDecode(request.url.resourceSpecifier()).value_or("");
        page_->engine->run(code);
        return;
    }
    if (!request.mainFrame) {
        // A frame's load: the page keeps running; only its progress shows.
        ++frameLoads_;
        if (auto d = currentDelegate()) d->webViewDidStartLoad(*this);
        // The finish comes on a later turn, after the start report has returned. It checks alive
        // alone, not the generation, so it still follows its start when the main page begins a
        // load in between.
        sys::MainLoop::shared().post([this, alive] {
            if (alive.expired()) return;
            if (frameLoads_ > 0) --frameLoads_;
            if (auto d = currentDelegate()) d->webViewDidFinishLoad(*this);
        });
        return;
    }
    // The same document at another fragment: no load.
    if (request.method == "GET" && request.type != WebNavigationType::Reload && request.url.fragment() &&
        !url_.empty() && request.url.withFragment(std::nullopt) == url_.withFragment(std::nullopt)) {
        // Only the address moves: document, interpreter and history stay as they are, and the
        // delegate hears neither a start nor a finish.
        url_ = request.url;
        return;
    }
    startLoad(std::move(request), historyIndex);
}

void WebView::startLoad(WebRequest request, std::optional<int> historyIndex) {
    std::weak_ptr<bool> alive = alive_;
    cancelLoad(true);
    if (alive.expired()) return;
    // Needed although cancelLoad moves it too: with no load under way cancelLoad returns at once,
    // and work the shown page has queued would still run into the new load.
    ++generation_;
    load_ = std::make_unique<Load>();
    load_->request = std::move(request);
    load_->historyIndex = historyIndex;
    if (auto d = currentDelegate()) d->webViewDidStartLoad(*this);
    if (alive.expired() || !load_) return;
    fetchPage();
}

// Called by startLoad and again for each redirect, with load_ set. The address is copied because a
// redirect replaces the one in load_. Outcomes known at once still go through later, so
// loadRequest returns before a page or a failure is reported.
void WebView::fetchPage() {
    const sys::Url url = load_->request.url;
    if (url.hasScheme("file")) {
        later([this, url] {
            bool cutOff = false;
            auto html = readFileCapped(url.filePath(), kMaxPageBytes, true, &cutOff);
            if (!html) return failLoad(webError(kFileNotFoundCode, "no page at " + url.filePath()));
            if (cutOff) logCutOff("page", kMaxPageBytes, url.string());
            pageArrived(url, decodePageText(*html));
        });
        return;
    }
    if (url.string() == "about:blank") {
        later([this, url] { pageArrived(url, ""); });
        return;
    }
    if (!url.hasScheme("http") && !url.hasScheme("https")) {
        later([this, url] { failLoad(webError(kUnsupportedURLCode, "unsupported URL " + url.string())); });
        return;
    }
    sys::HttpRequest http(url, load_->request.method);
    http.headers.set("User-Agent", currentUserAgent());
    if (load_->request.timeout) http.timeout = *load_->request.timeout;
    if (load_->request.method == "POST") {
        http.setBody(load_->request.body);
        http.headers.set("Content-Type", "application/x-www-form-urlencoded");
    }
    // Every redirect is put to the delegate, as a navigation of its own.
    http.followRedirects = false;
    std::weak_ptr<bool> alive = alive_;
    const std::uint64_t generation = generation_;
    load_->task = fetchCapped(std::move(http), {kMaxPageBytes, true, {}}, [this, alive, generation, url](WebFetchResult r) {
        if (alive.expired() || generation != generation_ || !load_) return;
        load_->task.reset();
        if (r.head.error) return failLoad(*r.head.error);
        const int status = r.head.status;
        const auto location = r.head.headers.get("Location");
        if (status >= 300 && status < 400 && location && !location->empty()) {
            auto target = url.resolve(*location);
            if (!target) return failLoad(webError(kUnsupportedURLCode, "bad redirect target " + *location));
            // With a maximum of 10, say, the tenth redirect is followed and the eleventh fails.
            // The count lives in load_, so it runs on through the chain and starts at 0 with each
            // load.
            if (++load_->redirects > kMaxRedirects) return failLoad(webError(kTooManyRedirectsCode, "too many redirects"));
            WebRequest next = load_->request;
            next.url = target->withFragment(std::nullopt);
            // A 303 turns any method into GET, and a 301 or 302 does so for POST; a 307 or 308
            // sends the same method and body again.
            if (status == 303 || ((status == 301 || status == 302) && next.method == "POST")) {
                next.method = "GET";
                next.body.clear();
            }
            requests_.push_back(next);
            if (auto d = currentDelegate(); d && !d->webViewShouldStartLoad(*this, next)) {
                if (alive.expired() || generation != generation_) return;
                // Unlike a refusal in navigate, this one must be reported: the delegate has
                // already heard the load start.
                return failLoad(webError(kLoadInterruptedCode, "the redirect to " + next.url.string() + " was refused"));
            }
            if (alive.expired() || generation != generation_ || !load_) return;
            load_->request = next;
            return fetchPage();
        }
        if (r.cutOff) logCutOff("page", kMaxPageBytes, url.string());
        pageArrived(r.head.url.empty() ? url : r.head.url, decodePageText(r.body, r.head.headers.get("Content-Type").value_or("")));
    });
}

void WebView::pageArrived(const sys::Url& url, std::string html) {
    auto document = WebDocument::parse(html);
    if (document->readLength() < html.size())
        sys::logWarn("web view: page read in part, its first %zu of %zu bytes: reading it whole takes more time or "
                     "memory than a page may: %s",
                     document->readLength(), html.size(), url.string().c_str());
    if (document->truncated())
        sys::logWarn("web view: page cut off at the document's bounds (%zu nodes, %zu MB of text): %s",
                     WebDocument::kMaxNodes, WebDocument::kMaxTextBytes >> 20, url.string().c_str());
    // The history and the address move with the page that arrived.
    if (load_->historyIndex) {
        historyIndex_ = *load_->historyIndex;
        history_[std::size_t(historyIndex_)].url = url;
    } else {
        // A new page drops the entries ahead of the current one: with 4 entries and index 1, the
        // list is cut to 2, the page is added and the index becomes 2. With index -1 the cut
        // leaves an empty list.
        history_.resize(std::size_t(historyIndex_ + 1));
        WebRequest entry = load_->request;
        entry.url = url;
        history_.push_back(entry);
        historyIndex_ = static_cast<int>(history_.size()) - 1;
    }
    showPage(std::move(document), url);
    fetchSubresources();
}

void WebView::showPage(std::unique_ptr<WebDocument> document, const sys::Url& url) {
    url_ = url;
    focused_ = -1;
    auto page = std::make_unique<Page>();
    static std::uint64_t pages = 0;
    page->serial = ++pages;
    page->document = std::move(document);
    // The old page's interpreter ends before the new one starts.
    page_.reset();
    page_ = std::move(page);
    page_->engine = std::make_unique<WebScriptEngine>(*page_->document, static_cast<WebScriptHost&>(*this), scriptBudget_,
                                                      scriptPageBudget_);
    // Named with its class to pass by this class's override, which would draw the page before its
    // style sheets and scripts are in.
    ScrollView::setContentOffset(Point{0, 0});
}

void WebView::fetchSubresources() {
    Page& page = *page_;
    // Counts the fetches still out, plus one for the loop itself. With two files it goes to 3, the
    // call after the loop takes it to 2 and the last answer to 0, which runs the scripts. Without
    // the extra one, an answer inside the loop could start them too early.
    auto pending = std::make_shared<int>(1);
    auto done = [this, pending] {
        if (--*pending == 0) runPageScripts();
    };
    for (WebNode* n : page.document->elementsByName(page.document->root(), "*")) {
        std::string address;
        if (isScript(*n) && n->attribute("src"))
            address = n->attributeOr("src");
        else if (n->name == "link" && sys::asciiLower(n->attributeOr("rel")).find("stylesheet") != std::string::npos)
            address = n->attributeOr("href");
        else
            continue;
        const bool script = n->name == "script";
        if (script) page.scripts[n->id] = std::nullopt;
        auto resolved = resolve(address);
        if (!resolved || !mayLoad(*resolved, script ? "script" : "style sheet")) continue;
        ++*pending;
        const int id = n->id;
        const std::string key = resolved->string();
        fetchText(*resolved, script ? kMaxScriptBytes : kMaxStyleSheetBytes, script ? "script" : "style sheet",
                  [this, id, script, key, done](std::optional<std::string> text) {
                      if (script)
                          page_->scripts[id] = std::move(text);
                      else
                          page_->styleSheets[key] = text.value_or("");
                      // Failures count down as well; otherwise one file that cannot be had would
                      // hold back the scripts and the end of the load.
                      done();
                  });
    }
    done();
}

// Gives the decoded text to done, or nothing on a failure. If another load has started or the view
// is gone, done is not called at all, so callers must not rely on it for tidying up.
void WebView::fetchText(const sys::Url& url, std::size_t maxBytes, const char* what,
                        std::function<void(std::optional<std::string>)> done) {
    std::weak_ptr<bool> alive = alive_;
    const std::uint64_t generation = generation_;
    if (url.hasScheme("file")) {
        later([url, maxBytes, what, done] {
            bool cutOff = false;
            auto text = readFileCapped(url.filePath(), maxBytes, false, &cutOff);
            if (cutOff) logCutOff(what, maxBytes, url.string());
            done(text ? std::optional<std::string>(decodePageText(*text)) : std::nullopt);
        });
        return;
    }
    sys::HttpRequest http(url);
    http.headers.set("User-Agent", currentUserAgent());
    http.timeout = std::chrono::seconds(30);
    auto task = fetchCapped(std::move(http), {maxBytes, false, {}},
                            [this, alive, generation, url, maxBytes, what, done](WebFetchResult r) {
                                if (alive.expired() || generation != generation_) return;
                                if (r.cutOff) logCutOff(what, maxBytes, url.string());
                                if (r.head.error || !r.head.ok() || r.cutOff) return done(std::nullopt);
                                done(decodePageText(r.body, r.head.headers.get("Content-Type").value_or("")));
                            });
    page_->tasks.push_back(std::move(task));
}

// Scripts run only after every fetch has answered, so an external script delays the inline ones
// that stand before it as well.
void WebView::runPageScripts() {
    std::weak_ptr<bool> alive = alive_;
    const std::uint64_t generation = generation_;
    WebScriptEngine& engine = *page_->engine;
    // In document order, as the page's markup has them.
    for (WebNode* n : page_->document->elementsByName(page_->document->root(), "script")) {
        if (!isScript(*n)) continue;
        if (n->attribute("src")) {
            auto it = page_->scripts.find(n->id);
            if (it != page_->scripts.end() && it->second) engine.run(*it->second);
        } else {
            engine.run(WebDocument::textContent(*n));
        }
        if (alive.expired() || generation != generation_) return;
    }
    engine.documentParsed();
    if (alive.expired() || generation != generation_) return;
    engine.documentLoaded();
    if (alive.expired() || generation != generation_) return;
    followMetaRefresh();
    finishLoad();
}

void WebView::finishLoad() {
    // Cleared before the delegate is told, so a load it starts from this call does not find this
    // one and report it as cancelled.
    load_.reset();
    display();
    if (auto d = currentDelegate()) d->webViewDidFinishLoad(*this);
}

void WebView::failLoad(const sys::Error& error) {
    load_.reset();
    if (auto d = currentDelegate()) d->webViewDidFailLoad(*this, error);
}

// Moving the generation also drops what the shown page had queued with later. With no load under
// way nothing happens and nothing is reported.
void WebView::cancelLoad(bool report) {
    if (!load_) return;
    ++generation_;
    if (load_->task) load_->task->cancel();
    load_.reset();
    if (report) {
        if (auto d = currentDelegate()) d->webViewDidFailLoad(*this, webError(kCancelledCode, "cancelled"));
    }
}

void WebView::stopLoading() { cancelLoad(true); }

void WebView::followMetaRefresh() {
    for (WebNode* meta : page_->document->elementsByName(page_->document->root(), "meta")) {
        if (sys::asciiLower(meta->attributeOr("http-equiv")) != "refresh") continue;
        const std::string content = meta->attributeOr("content");
        // For a content of 5; url='next.html' atof stops at the semicolon and gives 5, the search
        // finds url= at position 3, and the text from position 7 loses its quotes.
        const double delay = std::atof(content.c_str());
        const std::size_t at = sys::asciiLower(content).find("url=");
        // The negated test also turns away a NaN. The first refresh element decides, even when it
        // is turned away here: a later one is not looked at.
        if (at == std::string::npos || !(delay >= 0) || delay > 60) return;
        std::string target = content.substr(at + 4);
        if (!target.empty() && (target.front() == '\'' || target.front() == '"')) target = target.substr(1, target.size() - 2);
        std::weak_ptr<bool> alive = alive_;
        const std::uint64_t generation = generation_;
        sys::MainLoop::shared().postAfter(std::chrono::milliseconds(long(delay * 1000)), [this, alive, generation, target] {
            if (alive.expired() || generation != generation_) return;
            if (auto url = resolve(target)) navigate(WebRequest{*url, WebNavigationType::Other, true}, std::nullopt, true);
        });
        return;
    }
}

// ---- addresses and what a page may load

sys::Url WebView::baseURL() const {
    for (WebNode* base : page_->document->elementsByName(page_->document->root(), "base"))
        if (const std::string* href = base->attribute("href"))
            if (auto resolved = url_.empty() ? sys::Url::parse(*href) : url_.resolve(*href)) return *resolved;
    return url_;
}

std::optional<sys::Url> WebView::resolve(const std::string& target) const {
    // Addresses as pages write them: blanks around, and characters a URL
    // cannot hold (Chinese text, spaces) escaped.
    std::string trimmed = target;
    // Trimming comes before escaping, which would turn the outer blanks into %20; a b.html with
    // blanks around it becomes a%20b.html.
    const auto first = trimmed.find_first_not_of(" \t\r\n");
    const auto last = trimmed.find_last_not_of(" \t\r\n");
    trimmed = first == std::string::npos ? std::string() : trimmed.substr(first, last - first + 1);
    const std::string escaped = escapedForURL(trimmed);
    const sys::Url base = baseURL();
    auto resolved = base.empty() ? sys::Url::parse(escaped) : base.resolve(escaped);
    if (!resolved || !resolved->isAbsolute()) return std::nullopt;
    return resolved;
}

// Only http, https and file can pass. Schemes with a registered handler are served in layoutImage
// before this is asked, and others are refused without a log line.
bool WebView::mayLoad(const sys::Url& resource, const char* what) const {
    if (resource.hasScheme("http") || resource.hasScheme("https")) return true;
    if (resource.hasScheme("file")) {
        // A page from the network never reads the app's files.
        if (url_.hasScheme("file")) return true;
        sys::logWarn("web view: refused a file's %s to a page that is not a file: %s (page %s)", what,
                     resource.string().c_str(), url_.string().c_str());
        return false;
    }
    return false;
}

// Answers from the page's map, or at once for a handler's or a file's picture. One from the
// network gives null for now; its arrival invalidates the layout, and the next pass finds it in
// the map.
std::shared_ptr<const Image> WebView::layoutImage(const std::string& src) {
    auto resolved = resolve(src);
    if (!resolved) return nullptr;
    const std::string key = resolved->string();
    auto& images = page_->images;
    if (auto it = images.find(key); it != images.end()) return it->second.image;
    if (images.size() >= kMaxImagesPerPage) {
        if (!std::exchange(page_->imagesRefused, true))
            sys::logWarn("web view: a page asks for more than %zu images; the rest are not shown: %s",
                         kMaxImagesPerPage, url_.string().c_str());
        return nullptr;
    }
    // Entered before anything can fail, so a refused address is remembered and counts towards the
    // limit.
    Page::Picture& picture = images[key];
    if (const WebSchemeHandler* handler = schemeHandlerFor(*resolved)) {
        auto served = (*handler)(*resolved);
        // The app's own bytes: bounded by the decoder's pixel checks alone.
        if (!served || !served->mimeType.starts_with("image/")) return nullptr;
        picture.image = decodePicture(std::string(served->data.begin(), served->data.end()), key);
        return picture.image;
    }
    if (!mayLoad(*resolved, "image")) return nullptr;
    if (resolved->hasScheme("file")) {
        bool cutOff = false;
        if (auto bytes = readFileCapped(resolved->filePath(), kMaxImageBytes, false, &cutOff))
            picture.image = decodePicture(*bytes, key);
        if (cutOff) logCutOff("image", kMaxImageBytes, key);
        return picture.image;
    }
    picture.loading = true;
    std::weak_ptr<bool> alive = alive_;
    // The serial, not the generation: a page stays on screen while the next one is fetched, and
    // its pictures may still arrive then.
    const std::uint64_t page = page_->serial;
    sys::HttpRequest http(*resolved);
    http.headers.set("User-Agent", currentUserAgent());
    http.timeout = std::chrono::seconds(30);
    page_->tasks.push_back(fetchCapped(std::move(http), {kMaxImageBytes, false, {}},
                                       [this, alive, page, key](WebFetchResult r) {
                                           if (alive.expired() || page_->serial != page) return;
                                           Page::Picture& p = page_->images[key];
                                           p.loading = false;
                                           if (r.cutOff) logCutOff("image", kMaxImageBytes, key);
                                           if (r.head.error || !r.head.ok() || r.cutOff) return;
                                           p.image = decodePicture(r.body, key);
                                           if (!p.image) return;
                                           layout_->invalidate();
                                           scheduleDisplay();
                                       }));
    return nullptr;
}

// A page's picture through the platform's image loader, refused before
// decoding when its header announces more pixels than a picture may have or
// than the page's pictures have left.
std::shared_ptr<const Image> WebView::decodePicture(const std::string& bytes, const std::string& address) {
    Page& page = *page_;
    // Four bytes are counted per pixel, so 1000 by 500 takes 2,000,000. That is compared with what
    // is left of the page's allowance; the subtraction does not go below zero because imageBytes
    // grows only by amounts that passed here.
    auto fits = [&](std::uint64_t pixels) {
        if (pixels > Image::kMaxPixels) return false;
        if (pixels * 4 <= kMaxDecodedImageBytesPerPage - page.imageBytes) return true;
        if (!std::exchange(page.imageBytesRefused, true))
            sys::logWarn("web view: a page's pictures take more than %zu MB decoded; the rest are not shown: %s",
                         kMaxDecodedImageBytesPerPage >> 20, url_.string().c_str());
        return false;
    };
    if (auto size = pngPixelSize(bytes)) {
        if (std::uint64_t(size->first) * size->second > Image::kMaxPixels)
            sys::logWarn("web view: image of %ux%u pixels not shown: %s", size->first, size->second, address.c_str());
        // The header's check reserves nothing; only the decoded size is added to the page's total
        // below, so a PNG is not counted twice.
        if (!fits(std::uint64_t(size->first) * size->second)) return nullptr;
    }
    // Other formats go to the loader as they are; their decoded size is
    // checked after the fact.
    auto image = Image::imageWithData(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    if (!image) return nullptr;
    const std::uint64_t pixels = std::uint64_t(image->pixelWidth()) * std::uint64_t(image->pixelHeight());
    if (!fits(pixels)) return nullptr;
    page.imageBytes += pixels * 4;
    return image;
}

std::string WebView::layoutStyleSheet(const std::string& href) {
    auto resolved = resolve(href);
    if (!resolved) return {};
    auto it = page_->styleSheets.find(resolved->string());
    return it == page_->styleSheets.end() ? std::string() : it->second;
}

// ---- drawing

void WebView::layoutSubviews() {
    ScrollView::layoutSubviews();
    display();
}

// The layer holds a picture of the visible part alone, so each scroll needs a new one. The base
// class moves first, since display reads the offset.
void WebView::setContentOffset(Point p, bool animated) {
    ScrollView::setContentOffset(p, animated);
    display();
}

// Joins the requests of one turn into one drawing. It does not look at the generation, as the
// shown page must still be drawn while another loads.
void WebView::scheduleDisplay() {
    if (displayScheduled_) return;
    displayScheduled_ = true;
    std::weak_ptr<bool> alive = alive_;
    sys::MainLoop::shared().post([this, alive] {
        if (alive.expired()) return;
        // Cleared before drawing: display may call scheduleDisplay again for the rest of a long
        // page, and with the flag still set that request would be lost.
        displayScheduled_ = false;
        display();
    });
}

void WebView::scriptDocumentChanged() {
    // A page no longer laid out shows no change.
    if (!layout_->relayoutsStopped(*page_->document)) scheduleDisplay();
}

void WebView::display() {
    const Size size = bounds().size;
    if (size.width <= 0 || size.height <= 0 || !page_) {
        layer().contents = nullptr;
        return;
    }
    layout_->focusedControl = focused_;
    // A new page shows its first screen at once; the rest is laid out on
    // the next turn.
    layout_->layoutDownTo(*page_->document, size, contentOffset().y + size.height);
    if (layout_->partial()) scheduleDisplay();
    if (!layout_->partial() && !layout_->cutNote().empty() && !std::exchange(page_->layoutCutLogged, true))
        sys::logWarn("web view: page laid out in part, %s: %s", layout_->cutNote().c_str(), url_.string().c_str());
    if (layout_->relayoutsStopped(*page_->document) && !std::exchange(page_->relayoutsStopLogged, true))
        sys::logWarn("web view: the page's layouts used up their work (%llu steps); it stays as last laid out: %s",
                     static_cast<unsigned long long>(layout_->pageWorkLimit()), url_.string().c_str());
    const Size content = layout_->contentSize();
    if (content != contentSize()) setContentSize(content);
    const CGFloat scale = std::max<CGFloat>(1, Screen::scale());
    // Rounded up so the picture covers the last part of a point: 100.3 points at scale 2 are 200.6
    // and take 201 pixels.
    auto picture = std::make_shared<Image>(int(std::ceil(size.width * scale)), int(std::ceil(size.height * scale)), scale);
    {
        Canvas canvas(*picture, true);
        const Point offset = contentOffset();
        if (opaque()) canvas.fillRect(Rect(0, 0, size.width, size.height), Color::white());
        canvas.translate(-offset.x, -offset.y);
        layout_->draw(canvas, Rect(offset, size));
    }
    layer().contents = picture;
}

// ---- the learner's hands

bool WebView::tapAt(Point point) {
    if (!page_) return false;
    layout_->layout(*page_->document, bounds().size);
    const WebHit hit = layout_->hitTest(point);
    const WebNode* control = page_->document->node(hit.control);
    // Focus moves before the page's listeners run, so it changes even if they prevent the default
    // action. A tap off any text field takes the focus away.
    focus(control && isTextEntry(*control) ? control->id : -1);
    if (hit.node < 0) return control != nullptr;
    std::weak_ptr<bool> alive = alive_;
    const std::uint64_t generation = generation_;
    const bool allowed = page_->engine->click(hit.node);
    if (alive.expired() || generation != generation_) return true;
    if (allowed) activate(hit.node);
    return true;
}

void WebView::focus(int node) {
    if (focused_ == node) return;
    focused_ = node;
    if (node >= 0)
        Keyboard::show();
    else
        Keyboard::hide();
    scheduleDisplay();
}

void WebView::typeText(const std::string& text) {
    WebNode* field = page_->document->node(focused_);
    if (!field || !isTextEntry(*field)) return;
    // Typing past the document's bounds does not take.
    if (!page_->document->setValue(*field, text)) return;
    page_->engine->inputChanged(field->id);
    scheduleDisplay();
}

// Submits the nearest form around the focused field. No button was pressed, so -1 is given and no
// submit button's value is sent. Without a field or a form around it, nothing happens.
void WebView::pressReturn() {
    const WebNode* field = page_->document->node(focused_);
    for (const WebNode* n = field; n; n = n->parent)
        if (n->isElement("form")) return submitForm(n->id, -1, true);
}

std::optional<Rect> WebView::frameOfElement(const std::string& id) {
    const WebNode* n = page_->document->elementById(id);
    if (!n) return std::nullopt;
    layout_->layout(*page_->document, bounds().size);
    return layout_->frameOf(n->id);
}

// What a tap or element.click() does once no listener prevented it.
void WebView::activate(int node) {
    WebDocument& doc = *page_->document;
    // Climbs from the given node, so text inside a link or a button acts for it, and the innermost
    // link or control decides. The node is looked up by id, and one that is gone ends the loop at
    // once.
    for (WebNode* n = doc.node(node); n; n = n->parent) {
        if (n->isElement("a") && n->attribute("href")) {
            return clickLink(n->attributeOr("href"));
        }
        if (n->name == "input" || n->name == "button") {
            if (n->attribute("disabled")) return;
            const std::string type = sys::asciiLower(n->attributeOr("type", n->name == "button" ? "submit" : "text"));
            if (type == "checkbox") {
                n->checked = !WebDocument::controlChecked(*n);
            } else if (type == "radio") {
                // One of a name within its form.
                const WebNode* scope = n;
                while (scope->parent && !scope->isElement("form")) scope = scope->parent;
                // The loop clears the tapped button along with the others, so it must be set
                // after. Without a form the scope is the tree's root.
                for (WebNode* other : doc.elementsByName(*scope, "input"))
                    if (other->attributeOr("type") == n->attributeOr("type") && other->attributeOr("name") == n->attributeOr("name"))
                        other->checked = false;
                n->checked = true;
            } else if (isSubmitter(*n)) {
                for (WebNode* f = n->parent; f; f = f->parent)
                    if (f->isElement("form")) return submitForm(f->id, n->id, true);
                return;
            } else if (isTextEntry(*n)) {
                return focus(n->id);
            } else {
                return;
            }
            // Only checkboxes and radio buttons get here. Their state was written straight into
            // the node, so the document is told of the change before the page's listeners hear it.
            doc.changed();
            page_->engine->inputChanged(n->id);
            scheduleDisplay();
            return;
        }
    }
}

void WebView::submitForm(int formNode, int submitterNode, bool withEvent) {
    WebDocument& doc = *page_->document;
    WebNode* form = doc.node(formNode);
    if (!form || !form->isElement("form")) return;
    std::weak_ptr<bool> alive = alive_;
    const std::uint64_t generation = generation_;
    // The fields are read after this, so what a submit listener changes in them is what gets sent.
    if (withEvent && !page_->engine->submitting(formNode)) return;
    if (alive.expired() || generation != generation_) return;
    // The fields as a browser sends them: named, enabled, in order.
    std::vector<std::pair<std::string, std::string>> fields;
    for (WebNode* n : doc.elementsByName(*form, "*")) {
        const std::string* name = n->attribute("name");
        if (!name || name->empty() || n->attribute("disabled")) continue;
        if (n->name == "textarea" || n->name == "select") {
            fields.emplace_back(*name, WebDocument::controlValue(*n));
        } else if (n->name == "input" || n->name == "button") {
            const std::string type = sys::asciiLower(n->attributeOr("type", n->name == "button" ? "submit" : "text"));
            if (type == "submit" || type == "image" || type == "button" || type == "reset") {
                // A form may have several submit buttons; only the one pressed is sent, which
                // tells the server which it was.
                if (n->id == submitterNode && (type == "submit" || type == "image"))
                    fields.emplace_back(*name, WebDocument::controlValue(*n));
            } else if (type == "checkbox" || type == "radio") {
                if (WebDocument::controlChecked(*n)) fields.emplace_back(*name, WebDocument::controlValue(*n));
            } else if (type != "file") {
                fields.emplace_back(*name, WebDocument::controlValue(*n));
            }
        }
    }
    const std::string action = form->attributeOr("action");
    auto target = action.empty() ? std::optional<sys::Url>(url_) : resolve(action);
    if (!target) return;
    WebRequest request;
    request.type = WebNavigationType::FormSubmitted;
    if (sys::asciiLower(form->attributeOr("method")) == "post") {
        request.method = "POST";
        request.url = target->withFragment(std::nullopt);
        request.body = sys::formEncode(fields);
    } else {
        std::string address = target->withFragment(std::nullopt).string();
        // The fields replace a query the action already has: find.html?x=1#top with q set to tea
        // becomes find.html?q=tea. Without a question mark find gives npos and the whole address
        // stays.
        address = address.substr(0, address.find('?'));
        auto withQuery = sys::Url::parse(address + "?" + sys::formEncode(fields));
        if (!withQuery) return;
        request.url = *withQuery;
    }
    later([this, request] { navigate(request, std::nullopt, true); });
}

// ---- scripts

std::string WebView::title() const { return page_->document->title(); }

std::string WebView::evaluate(const std::string& script) { return page_->engine->run(script); }

std::string WebView::bodyText() const {
    const WebNode* body = page_->document->body();
    if (!body) return {};
    std::string text;
    // The return value says whether to go into the node, so text within script and style is left
    // out. The added blank keeps neighbours apart: Tea and time in two elements give Tea time.
    WebDocument::walk(*body, [&](const WebNode& n) {
        if (n.kind == WebNode::Kind::Text) text += n.text + " ";
        return n.kind == WebNode::Kind::Element && n.name != "script" && n.name != "style";
    });
    return collapseHtmlWhitespace(text);
}

// Kept in the view as well, because showPage gives it to the interpreter of each later page.
void WebView::setScriptTimeBudget(std::chrono::milliseconds budget) {
    scriptBudget_ = budget;
    page_->engine->setBudget(budget);
}

void WebView::setLayoutPageWork(std::uint64_t work) { layout_->setPageWorkLimit(work); }

void WebView::setScriptPageBudget(std::chrono::milliseconds budget) {
    scriptPageBudget_ = budget;
    page_->engine->setPageBudget(budget);
}

int WebView::scriptTimeouts() const { return page_->engine->timeouts(); }

std::string WebView::scriptUserAgent() { return currentUserAgent(); }

void WebView::scriptNavigate(const std::string& target, bool frame) {
    later([this, target, frame] {
        auto resolved = resolve(target);
        if (!resolved) return;
        navigate(WebRequest{*resolved, WebNavigationType::Other, !frame}, std::nullopt, true);
    });
}

void WebView::scriptScheduleTimer(int id, double delayMs) {
    std::weak_ptr<bool> alive = alive_;
    // By serial, not generation: a page's timers go on while the next page is being fetched, until
    // it is replaced.
    const std::uint64_t page = page_->serial;
    page_->timers[id] = sys::MainLoop::shared().postAfter(
        std::chrono::milliseconds(static_cast<long long>(delayMs)), [this, alive, page, id] {
            if (alive.expired() || page_->serial != page) return;
            // Erased first, because the call may schedule the same id again, and that new entry
            // must stay.
            page_->timers.erase(id);
            page_->engine->fireTimer(id);
        });
}

void WebView::scriptCancelTimer(int id) {
    auto it = page_->timers.find(id);
    if (it == page_->timers.end()) return;
    sys::MainLoop::shared().cancelCall(it->second);
    page_->timers.erase(it);
}

void WebView::scriptHistoryGo(int delta) {
    later([this, delta] {
        if (delta == 0) return reload();
        // With 4 entries and index 2, a delta of -1 goes to 1, while 2 gives 4, which is outside
        // and ignored.
        const int target = historyIndex_ + delta;
        if (target < 0 || target >= static_cast<int>(history_.size())) return;
        WebRequest request = history_[std::size_t(target)];
        request.type = WebNavigationType::BackForward;
        navigate(request, target, true);
    });
}

void WebView::scriptSubmitForm(int formNode) {
    later([this, formNode] { submitForm(formNode, -1, false); });
}

// Given by id, since the script can remove the node before the posted work runs; activate then
// does nothing.
void WebView::scriptActivate(int node) {
    later([this, node] { activate(node); });
}

// Nothing is run if the address is refused or the fetch fails, and as fetchText goes by the
// generation, a load started meanwhile drops the script too.
void WebView::scriptLoadScript(int scriptNode, const std::string& src) {
    auto resolved = resolve(src);
    if (!resolved || !mayLoad(*resolved, "script")) return;
    const std::uint64_t page = page_->serial;
    fetchText(*resolved, kMaxScriptBytes, "script", [this, page, scriptNode](std::optional<std::string> text) {
        if (page_->serial != page || !text) return;
        page_->engine->runInsertedScript(scriptNode, *text);
    });
}

std::string WebView::scriptResolveURL(const std::string& target) {
    auto resolved = resolve(target);
    return resolved ? resolved->string() : target;
}

}  // namespace ui
