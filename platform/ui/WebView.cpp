#include "platform/ui/WebView.h"

#include <duktape.h>

#include <cstdlib>
#include <regex>

#include "platform/sys/Files.h"
#include "platform/sys/HttpClient.h"
#include "platform/sys/Log.h"
#include "platform/sys/MainLoop.h"
#include "platform/sys/UserDefaults.h"
#include "platform/ui/Label.h"

namespace ui {

namespace {

// The little of a browser's window and document that page scripts use:
// timers, events on the document, frame elements whose `src` loads, the
// page's address and title, the user agent and a console.
const char* const kWebPageBootstrap = R"JS(
var window = this;
(function (g, native) {
  var timers = {}, nextTimer = 1, listeners = {};
  g.setTimeout = function (fn, ms) { var id = nextTimer++; timers[id] = fn; native.schedule(id, ms || 0); return id; };
  g.clearTimeout = function (id) { delete timers[id]; };
  g.__webViewFireTimer = function (id) { var fn = timers[id]; delete timers[id]; if (typeof fn === 'function') fn(); };
  function element(tag) {
    var el = { tagName: String(tag).toUpperCase(), style: {}, children: [],
      appendChild: function (c) { this.children.push(c); return c; },
      removeChild: function (c) { var i = this.children.indexOf(c); if (i >= 0) this.children.splice(i, 1); return c; },
      setAttribute: function (k, v) { this[k] = String(v); } };
    var src = '';
    Object.defineProperty(el, 'src', { get: function () { return src; },
      set: function (v) { src = String(v); if (el.tagName === 'IFRAME' && src) native.navigate(src, true); } });
    return el;
  }
  function on(type, fn) { (listeners[type] = listeners[type] || []).push(fn); }
  function off(type, fn) { var l = listeners[type] || []; var i = l.indexOf(fn); if (i >= 0) l.splice(i, 1); }
  function fire(ev) { var l = (listeners[ev.type] || []).slice(); for (var i = 0; i < l.length; i++) l[i].call(g, ev); return true; }
  g.document = { title: '', readyState: 'loading', createElement: element,
    documentElement: element('html'), body: element('body'),
    addEventListener: on, removeEventListener: off, dispatchEvent: fire,
    createEvent: function () { return { type: '', initEvent: function (t) { this.type = String(t); } }; } };
  g.addEventListener = on; g.removeEventListener = off; g.dispatchEvent = fire;
  g.location = {};
  Object.defineProperty(g.location, 'href', { get: function () { return native.url(); },
    set: function (v) { native.navigate(String(v), false); } });
  g.location.assign = function (v) { native.navigate(String(v), false); };
  g.navigator = { userAgent: native.userAgent() };
  g.console = { log: function () { var a = []; for (var i = 0; i < arguments.length; i++) a.push(String(arguments[i]));
    native.log(a.join(' ')); } };
})(this, this.__webViewNative);
delete this.__webViewNative;
)JS";

void webViewFatal(void*, const char* message) {
    sys::logError("web view: script engine failure: %s", message ? message : "");
    std::abort();
}

std::string currentUserAgent() {
    auto registered = sys::UserDefaults::standard().stringForKey(WebView::kUserAgentKey);
    return registered && !registered->empty() ? *registered : std::string(WebView::kBaseUserAgent);
}

std::string decodeEntities(std::string text) {
    static const std::pair<const char*, const char*> kEntities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&nbsp;", " "}, {"&amp;", "&"}};
    for (const auto& [from, to] : kEntities) {
        for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + std::strlen(to)))
            text.replace(at, std::strlen(from), to);
    }
    return text;
}

std::string collapseSpaces(const std::string& text) {
    std::string out;
    bool space = false;
    for (char c : text) {
        if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
            space = !out.empty();
            continue;
        }
        if (space) out += ' ';
        space = false;
        out += c;
    }
    return out;
}

}  // namespace

// One page's interpreter. A new page gets a new heap, so nothing of the old
// page's script survives a navigation.
struct WebView::Engine {
    explicit Engine(WebView& v) : view(v) {
        ctx = duk_create_heap(nullptr, nullptr, nullptr, nullptr, webViewFatal);
        duk_push_global_stash(ctx);
        duk_push_pointer(ctx, this);
        duk_put_prop_string(ctx, -2, "engine");
        duk_pop(ctx);

        duk_push_object(ctx);
        const duk_function_list_entry natives[] = {
            {"navigate", &Engine::navigateFn, 2}, {"schedule", &Engine::scheduleFn, 2},
            {"url", &Engine::urlFn, 0},           {"userAgent", &Engine::userAgentFn, 0},
            {"log", &Engine::logFn, 1},           {nullptr, nullptr, 0}};
        duk_put_function_list(ctx, -1, natives);
        duk_put_global_string(ctx, "__webViewNative");
        run(kWebPageBootstrap);
    }
    ~Engine() { duk_destroy_heap(ctx); }
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    static Engine& of(duk_context* c) {
        duk_push_global_stash(c);
        duk_get_prop_string(c, -1, "engine");
        auto* e = static_cast<Engine*>(duk_get_pointer(c, -1));
        duk_pop_2(c);
        return *e;
    }
    static duk_ret_t navigateFn(duk_context* c) {
        std::string target = duk_safe_to_string(c, 0);
        const bool frame = duk_to_boolean(c, 1);
        of(c).view.pageNavigated(target, frame);
        return 0;
    }
    static duk_ret_t scheduleFn(duk_context* c) {
        const double id = duk_to_number(c, 0);
        const double ms = duk_to_number(c, 1);
        Engine& e = of(c);
        std::weak_ptr<bool> alive = e.view.alive_;
        WebView* view = &e.view;
        const std::uint64_t generation = view->generation_;
        sys::MainLoop::shared().postAfter(std::chrono::milliseconds(ms > 0 ? static_cast<long>(ms) : 0),
                                          [alive, view, generation, id] {
                                              if (alive.expired() || view->generation_ != generation) return;
                                              view->evaluate("__webViewFireTimer(" + std::to_string(long(id)) + ");");
                                          });
        return 0;
    }
    static duk_ret_t urlFn(duk_context* c) {
        duk_push_string(c, of(c).view.url_.string().c_str());
        return 1;
    }
    static duk_ret_t userAgentFn(duk_context* c) {
        duk_push_string(c, currentUserAgent().c_str());
        return 1;
    }
    static duk_ret_t logFn(duk_context* c) {
        of(c).view.console_.emplace_back(duk_safe_to_string(c, 0));
        return 0;
    }

    std::string run(const std::string& script) {
        std::string result;
        if (duk_peval_lstring(ctx, script.data(), script.size()) != 0) {
            sys::logDebug("web view: script error: %s", duk_safe_to_string(ctx, -1));
        } else if (duk_is_string(ctx, -1)) {
            result = duk_get_string(ctx, -1);
        } else if (duk_is_number(ctx, -1) || duk_is_boolean(ctx, -1)) {
            result = duk_safe_to_string(ctx, -1);
        }
        duk_pop(ctx);
        return result;
    }
    std::string title() {
        duk_get_global_string(ctx, "document");
        std::string t;
        if (duk_is_object(ctx, -1)) {
            duk_get_prop_string(ctx, -1, "title");
            if (duk_is_string(ctx, -1)) t = duk_get_string(ctx, -1);
            duk_pop(ctx);
        }
        duk_pop(ctx);
        return t;
    }
    void setTitle(const std::string& t) {
        duk_get_global_string(ctx, "document");
        duk_push_lstring(ctx, t.data(), t.size());
        duk_put_prop_string(ctx, -2, "title");
        duk_pop(ctx);
    }

    WebView& view;
    duk_context* ctx = nullptr;
};

WebView::WebView(const Rect& frame) : View(frame), engine_(std::make_unique<Engine>(*this)) {
    titleLabel_ = std::make_shared<Label>();
    titleLabel_->setFont(Font::boldSystemFont(18));
    titleLabel_->setNumberOfLines(2);
    textLabel_ = std::make_shared<Label>();
    textLabel_->setFont(Font::systemFont(15));
    textLabel_->setTextColor(Color::rgba(0.33, 0.33, 0.33));
    textLabel_->setNumberOfLines(0);
    addSubview(titleLabel_);
    addSubview(textLabel_);
}

WebView::~WebView() = default;

void WebView::layoutSubviews() {
    const Rect b = bounds();
    const double inset = 16;
    titleLabel_->setFrame(Rect(inset, inset, std::max(0.0, b.width() - 2 * inset), 48));
    const double width = std::max(0.0, b.width() - 2 * inset);
    const double room = std::max(0.0, b.height() - inset * 2 - 56);
    textLabel_->setFrame(Rect(inset, inset + 56, width, std::min(room, textLabel_->sizeThatFits(Size{width, room}).height)));
}

void WebView::loadRequest(const sys::Url& url) { navigate(WebRequest{url, WebNavigationType::Other, true}, true); }

void WebView::clickLink(const std::string& target) {
    auto resolved = url_.empty() ? sys::Url::parse(target) : url_.resolve(target);
    if (!resolved) return;
    navigate(WebRequest{*resolved, WebNavigationType::LinkClicked, true}, true);
}

void WebView::pageNavigated(const std::string& target, bool frame) {
    std::weak_ptr<bool> alive = alive_;
    const std::uint64_t generation = generation_;
    sys::MainLoop::shared().post([this, alive, generation, target, frame] {
        if (alive.expired() || generation_ != generation) return;
        auto resolved = url_.empty() ? sys::Url::parse(target) : url_.resolve(target);
        if (!resolved) return;
        navigate(WebRequest{*resolved, WebNavigationType::Other, !frame}, true);
    });
}

void WebView::navigate(WebRequest request, bool ask) {
    requests_.push_back(request);
    if (ask) {
        if (auto d = currentDelegate(); d && !d->webViewShouldStartLoad(*this, request)) return;
    }
    if (!request.mainFrame) {
        // A frame's load: the page keeps running; only its progress shows.
        ++loading_;
        if (auto d = currentDelegate()) d->webViewDidStartLoad(*this);
        std::weak_ptr<bool> alive = alive_;
        sys::MainLoop::shared().post([this, alive] {
            if (alive.expired()) return;
            if (loading_ > 0) --loading_;
            if (auto d = currentDelegate()) d->webViewDidFinishLoad(*this);
        });
        return;
    }
    startLoad(request.url);
}

void WebView::startLoad(const sys::Url& url) {
    const std::uint64_t generation = ++generation_;
    ++loading_;
    if (auto d = currentDelegate()) d->webViewDidStartLoad(*this);
    std::weak_ptr<bool> alive = alive_;
    if (url.hasScheme("file")) {
        sys::MainLoop::shared().post([this, alive, generation, url] {
            if (alive.expired() || generation != generation_) return;
            auto html = sys::readFile(url.filePath());
            if (!html) return failLoad(sys::Error{"ui.web", 404, "no page at " + url.filePath()});
            showPage(url, *html);
        });
        return;
    }
    if (!url.hasScheme("http") && !url.hasScheme("https")) {
        sys::MainLoop::shared().post([this, alive, generation, url] {
            if (alive.expired() || generation != generation_) return;
            failLoad(sys::Error{"ui.web", 101, "unsupported URL " + url.string()});
        });
        return;
    }
    auto request = sys::HttpRequest::get(url);
    request.headers.set("User-Agent", currentUserAgent());
    sys::HttpClient::shared().send(std::move(request), [this, alive, generation, url](const sys::HttpResponse& r) {
        if (alive.expired() || generation != generation_) return;
        if (r.error) return failLoad(*r.error);
        showPage(r.url.empty() ? url : r.url, r.text());
    });
}

void WebView::failLoad(const sys::Error& error) {
    if (loading_ > 0) --loading_;
    if (auto d = currentDelegate()) d->webViewDidFailLoad(*this, error);
}

void WebView::showPage(const sys::Url& url, const std::string& html) {
    url_ = url;
    engine_ = std::make_unique<Engine>(*this);
    static const std::regex titleRe("<title[^>]*>([\\s\\S]*?)</title>", std::regex::icase);
    static const std::regex scriptRe("<script([^>]*)>([\\s\\S]*?)</script>", std::regex::icase);
    static const std::regex srcRe("src\\s*=\\s*[\"']([^\"']+)[\"']", std::regex::icase);
    static const std::regex bodyRe("<body[^>]*>([\\s\\S]*)</body>", std::regex::icase);
    static const std::regex tagRe("<[^>]*>");
    std::smatch m;
    if (std::regex_search(html, m, titleRe)) engine_->setTitle(collapseSpaces(decodeEntities(m[1].str())));
    std::string body = std::regex_search(html, m, bodyRe) ? m[1].str() : std::string();
    body = std::regex_replace(body, scriptRe, " ");
    bodyText_ = collapseSpaces(decodeEntities(std::regex_replace(body, tagRe, " ")));

    const std::uint64_t generation = generation_;
    for (auto it = std::sregex_iterator(html.begin(), html.end(), scriptRe); it != std::sregex_iterator(); ++it) {
        std::smatch src;
        const std::string attributes = (*it)[1].str();
        if (std::regex_search(attributes, src, srcRe)) {
            // Only scripts beside a page from files; a served page's
            // scripts come inline.
            auto scriptUrl = url.resolve(src[1].str());
            if (!scriptUrl || !scriptUrl->hasScheme("file")) continue;
            if (auto text = sys::readFile(scriptUrl->filePath())) engine_->run(*text);
        } else {
            engine_->run((*it)[2].str());
        }
        if (generation != generation_) return;
    }
    engine_->run("document.readyState = 'complete';");
    titleLabel_->setText(engine_->title());
    textLabel_->setText(bodyText_);
    setNeedsLayout();
    if (loading_ > 0) --loading_;
    if (auto d = currentDelegate()) d->webViewDidFinishLoad(*this);
    titleLabel_->setText(engine_->title());
}

std::string WebView::evaluate(const std::string& script) {
    std::string result = engine_->run(script);
    if (engine_) titleLabel_->setText(engine_->title());
    return result;
}

}  // namespace ui
