/*
 * Carries JSON messages between native code and the script of a web page, as the web view's
 * delegate. Outgoing messages are built by sendData() and held until a finished load shows the
 * page's script half, then go out as evaluated script. Incoming ones start with a load of the
 * bridge's scheme, which is cancelled and makes the bridge pull the page's queue; each message
 * then goes to a waiting callback or a handler. Answers to the page take the same outgoing path.
 * Other loads and load events are passed on to the creator's delegate.
 */
#include "SocialContact/bridge/QNKWebViewJavascriptBridge.h"

#include <atomic>
#include <exception>

#include "platform/sys/Bundle.h"
#include "platform/sys/Files.h"
#include "platform/sys/JsonField.h"
#include "platform/sys/JsonFormat.h"
#include "platform/sys/Log.h"
#include "platform/sys/MainLoop.h"
#include "platform/ui/TextUnits.h"

namespace {

// One switch for all bridges; once turned on it stays on. It is atomic because it can be set and
// read on different threads.
std::atomic<bool> bridgeLogging{false};

void logBridgeMessage(const char* action, const nlohmann::json& message) {
    if (!bridgeLogging) return;
    sys::log("%s", QNKWebViewJavascriptBridge::logLine(action, message).c_str());
}

}  // namespace

std::shared_ptr<QNKWebViewJavascriptBridge> QNKWebViewJavascriptBridge::bridgeForWebView(
    const std::shared_ptr<ui::WebView>& webView, std::weak_ptr<ui::WebViewDelegate> webViewDelegate, Handler handler,
    std::string resourcePath) {
    // The bridge must be owned by a shared_ptr, since weak_from_this() and shared_from_this() are
    // used throughout; the private constructor rules out other ways to make one.
    std::shared_ptr<QNKWebViewJavascriptBridge> bridge(new QNKWebViewJavascriptBridge());
    bridge->messageHandler_ = std::move(handler);
    bridge->webView_ = webView;
    bridge->webViewDelegate_ = std::move(webViewDelegate);
    bridge->resourcePath_ = std::move(resourcePath);
    if (webView) webView->delegate = bridge;
    return bridge;
}

QNKWebViewJavascriptBridge::~QNKWebViewJavascriptBridge() {
    // Detach only when still the view's delegate (a newer bridge may be).
    auto view = webView_.lock();
    // In a destructor the weak pointer has already expired, so lock() could not identify this
    // object. Two pointers share an owner when neither orders before the other, and that
    // comparison still works on expired ones.
    const auto self = weak_from_this();
    if (view && !view->delegate.owner_before(self) && !self.owner_before(view->delegate)) view->delegate.reset();
}

void QNKWebViewJavascriptBridge::enableLogging() { bridgeLogging = true; }
bool QNKWebViewJavascriptBridge::loggingEnabled() { return bridgeLogging; }

std::string QNKWebViewJavascriptBridge::logLine(const std::string& action, const nlohmann::json& message) {
    std::string text = message.is_string() ? message.get<std::string>() : message.dump();
    // Characters as the page counts them, not bytes: a Chinese post keeps its 500.
    if (ui::textLength(text) <= kLogLimit) return "WVJB " + action + ": " + text;
    return "WVJB " + action + ": " + ui::textSubstring(text, 0, kLogLimit) + " [...]";
}

// The script parser removes one level of escaping and must leave the JSON text intact, so
// backslashes are doubled and both kinds of quotes escaped: {"a":"it's"} becomes
// {\"a\":\"it\'s\"}. Other bytes pass unchanged, which keeps UTF-8 text whole.
std::string QNKWebViewJavascriptBridge::escapeForScript(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 16);
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '"': out += "\\\""; break;
            case '\'': out += "\\'"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\f': out += "\\f"; break;
            default:
                // U+2028 and U+2029 end a line inside a script string.
                if (static_cast<unsigned char>(c) == 0xE2 && i + 2 < text.size() &&
                    static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                    (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
                     static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
                    out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
                    // The character is three bytes long, E2 80 A8 or E2 80 A9; the loop's own step
                    // covers the first, this one the other two.
                    i += 2;
                } else {
                    out += c;
                }
        }
    }
    return out;
}

void QNKWebViewJavascriptBridge::send(const nlohmann::json& data, ResponseCallback responseCallback) {
    sendData(data, std::move(responseCallback), {});
}

void QNKWebViewJavascriptBridge::callHandler(const std::string& handlerName, const nlohmann::json& data,
                                             ResponseCallback responseCallback) {
    sendData(data, std::move(responseCallback), handlerName);
}

// Registering a name again replaces its handler. An empty name is ignored because a message
// without a name goes to the handler given at creation.
void QNKWebViewJavascriptBridge::registerHandler(const std::string& handlerName, Handler handler) {
    if (handlerName.empty()) return;
    messageHandlers_[handlerName] = std::move(handler);
}

void QNKWebViewJavascriptBridge::sendData(const nlohmann::json& data, ResponseCallback responseCallback,
                                          const std::string& handlerName) {
    nlohmann::json message = nlohmann::json::object();
    if (!data.is_null()) message["data"] = data;
    if (responseCallback) {
        const std::string callbackId = "objc_cb_" + std::to_string(++uniqueId_);
        // Ids count up from "objc_cb_1", so each waiting callback has its own. It is stored before
        // the message leaves, so an answer that comes back during the evaluation finds it. The
        // entry stays until the page answers or the bridge is destroyed.
        responseCallbacks_[callbackId] = std::move(responseCallback);
        message["callbackId"] = callbackId;
    }
    if (!handlerName.empty()) message["handlerName"] = handlerName;
    queueMessage(std::move(message));
}

void QNKWebViewJavascriptBridge::queueMessage(nlohmann::json message) {
    // The optional holds a list from construction until webViewDidFinishLoad() clears it; from
    // then on messages are dispatched directly.
    if (startupMessageQueue_) {
        startupMessageQueue_->push_back(std::move(message));
        return;
    }
    dispatchMessage(message);
}

// Without a filter each page is served. The view's current address is asked for on each call, as
// the view may have moved to another page.
bool QNKWebViewJavascriptBridge::serves(const ui::WebView& view) const { return !pageFilter || pageFilter(view.url()); }

void QNKWebViewJavascriptBridge::dispatchMessage(const nlohmann::json& message) {
    // The message is encoded twice, first as JSON and then as a script string. Invalid UTF-8 is
    // replaced during the dump, which would otherwise throw.
    const std::string script = "WebViewJavascriptBridge._handleMessageFromNative('" +
                               escapeForScript(message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)) +
                               "');";
    std::weak_ptr<QNKWebViewJavascriptBridge> weak = weak_from_this();
    // Whether the bridge and view still exist, and whether the page is served, is checked when
    // this runs and not when the message was queued. A message that fails a check is dropped, not
    // kept for a later page.
    auto deliver = [weak, message, script] {
        auto self = weak.lock();
        auto view = self ? self->webView_.lock() : nullptr;
        if (!view) return;
        if (!self->serves(*view)) {
            sys::logWarn("WebViewJavascriptBridge: not sent to a page outside the allowed origins: %s",
                         view->url().string().c_str());
            return;
        }
        logBridgeMessage("SEND", message);
        view->evaluate(script);
    };
    if (sys::MainLoop::shared().isMainThread()) {
        deliver();
    } else {
        sys::MainLoop::shared().postSync(deliver);
    }
}

bool QNKWebViewJavascriptBridge::webViewShouldStartLoad(ui::WebView& view, const ui::WebRequest& request) {
    if (!isOwnView(view)) return true;
    if (request.url.hasScheme(kScheme)) {
        if (request.url.host() == kQueueHasMessage) {
            flushMessageQueue(view);
        } else {
            sys::logWarn("WebViewJavascriptBridge: WARNING: Received unknown QNKWebViewJavascriptBridge command %s://%s",
                         kScheme, request.url.path().c_str());
        }
        // Loads of the bridge's scheme are signals, not navigation: refusing them keeps the
        // current page in place, for unknown commands too. The creator's delegate is not told of
        // them.
        return false;
    }
    if (auto d = webViewDelegate_.lock()) return d->webViewShouldStartLoad(view, request);
    return true;
}

void QNKWebViewJavascriptBridge::flushMessageQueue(ui::WebView& view) {
    // The queue is pulled before the page is checked; for a page that is not served the text is
    // then dropped and no message in it gets an answer.
    const std::string queueText = view.evaluate(kFetchQueueScript);
    if (!serves(view)) {
        sys::logWarn("WebViewJavascriptBridge: messages of a page outside the allowed origins ignored: %s",
                     view.url().string().c_str());
        return;
    }
    receiveQueue(queueText);
}

// Messages are handled in array order. Text that is not an array is dropped whole, while a single
// entry that is not an object is skipped and the rest go on. A "responseId" marks an answer to a
// native call and is looked at first; everything else is a request for a handler.
void QNKWebViewJavascriptBridge::receiveQueue(const std::string& queueText) {
    const nlohmann::json messages = sys::parseJson(queueText);
    if (!messages.is_array()) {
        sys::logWarn("WebViewJavascriptBridge: WARNING: Invalid %s received: %s", messages.type_name(),
                     queueText.c_str());
        return;
    }
    // Keep the bridge alive while handlers run: one of them may close the screen.
    auto keep = shared_from_this();
    for (const auto& message : messages) {
        if (!message.is_object()) {
            sys::logWarn("WebViewJavascriptBridge: WARNING: Invalid %s received: %s", message.type_name(),
                         message.dump().c_str());
            continue;
        }
        logBridgeMessage("RCVD", message);
        const auto* given = sys::field(message, "data");
        const nlohmann::json data = given ? *given : nlohmann::json();
        // A field of another type than the page half writes still counts as
        // given: it names no callback or handler of ours.
        if (auto responseId = message.find("responseId"); responseId != message.end()) {
            auto it = responseId->is_string() ? responseCallbacks_.find(responseId->get<std::string>())
                                              : responseCallbacks_.end();
            if (it == responseCallbacks_.end()) continue;
            // Taken out of the map before the call, so each callback runs at most once and may
            // itself send new messages that change the map. A second answer with the same id finds
            // nothing and is skipped.
            ResponseCallback callback = std::move(it->second);
            responseCallbacks_.erase(it);
            callback(data);
            continue;
        }
        // Does nothing when the page wants no answer, so handlers can call it without a check.
        ResponseCallback responseCallback = [](const nlohmann::json&) {};
        if (auto callbackId = message.find("callbackId"); callbackId != message.end()) {
            std::weak_ptr<QNKWebViewJavascriptBridge> weak = weak_from_this();
            // The page's id is copied and sent back unchanged, whatever its type. The handler may
            // keep the callback and answer later; the weak pointer then makes it a no-op if the
            // bridge is gone.
            const nlohmann::json id = *callbackId;
            responseCallback = [weak, id](const nlohmann::json& responseData) {
                auto self = weak.lock();
                if (!self) return;
                self->queueMessage(nlohmann::json{{"responseId", id}, {"data", responseData}});
            };
        }
        // A copy, not a reference into the map, so a handler may replace its own registration
        // while it runs. A "handlerName" that is not text leaves it empty and so gets the
        // no-handler answer, not the default handler.
        Handler handler;
        auto name = message.find("handlerName");
        if (name == message.end()) {
            handler = messageHandler_;
        } else if (name->is_string()) {
            if (auto it = messageHandlers_.find(name->get<std::string>()); it != messageHandlers_.end())
                handler = it->second;
        }
        if (!handler) {
            sys::logWarn("%s%s", "WVJBNoHandlerException:No handler for message from JS:", message.dump().c_str());
            handler = [](const nlohmann::json&, const ResponseCallback& respond) {
                respond({{"code", kNoHandlerCode}, {"errMsg", kNoHandlerMessage}});
            };
        }
        // Reading a JSON field as the wrong type throws; caught here, it costs one message and the
        // loop goes on with the next.
        try {
            handler(data, responseCallback);
        } catch (const std::exception& e) {
            sys::logWarn("WebViewJavascriptBridge: a handler refused %s: %s", message.dump().c_str(), e.what());
            responseCallback({{"code", kHandlerFailedCode}, {"errMsg", kHandlerFailedMessage}});
        }
    }
}

void QNKWebViewJavascriptBridge::webViewDidStartLoad(ui::WebView& view) {
    if (!isOwnView(view)) return;
    // Counts loads in progress, so that a page with frames is treated as finished only when its
    // last load ends.
    ++numRequestsLoading_;
    if (auto d = webViewDelegate_.lock()) d->webViewDidStartLoad(view);
}

void QNKWebViewJavascriptBridge::webViewDidFinishLoad(ui::WebView& view) {
    if (!isOwnView(view)) return;
    auto keep = shared_from_this();
    // The count is unsigned: going below zero would wrap to a huge number, and the test for zero
    // below would not hold again.
    if (numRequestsLoading_ > 0) --numRequestsLoading_;
    // With two loads running, the first finish leaves 1 and does nothing here; the second reaches
    // 0 and puts the script in. The presence check keeps it from being added twice to one page.
    if (numRequestsLoading_ == 0 && serves(view) && view.evaluate(kPresenceCheckScript) != "true") {
        // A folder "/res" gives "/res/WebViewJavascriptBridge.js.txt".
        const std::string path =
            resourcePath_.empty()
                ? sys::Bundle::main().pathForResource(kScriptResource, kScriptResourceType)
                : resourcePath_ + "/" + kScriptResource + "." + kScriptResourceType;
        if (auto script = sys::readFile(path)) {
            view.evaluate(*script);
        } else {
            sys::logWarn("WebViewJavascriptBridge: page script %s missing", path.c_str());
        }
    }
    // Held messages go to the first page that has the bridge's page half,
    // in order; a load that ended without it keeps them waiting.
    if (startupMessageQueue_ && view.evaluate(kPresenceCheckScript) == "true") {
        auto held = std::move(*startupMessageQueue_);
        // Cleared before the loop so that a message sent while the held ones go out is dispatched,
        // not added to a list nobody reads again.
        startupMessageQueue_.reset();
        for (const auto& message : held) dispatchMessage(message);
    }
    // Told last, so the creator's delegate can already use the bridge from its own finish call.
    if (auto d = webViewDelegate_.lock()) d->webViewDidFinishLoad(view);
}

void QNKWebViewJavascriptBridge::webViewDidFailLoad(ui::WebView& view, const sys::Error& error) {
    if (!isOwnView(view)) return;
    // A failed load only lowers the count; adding the script and releasing held messages are left
    // to a load that finishes.
    if (numRequestsLoading_ > 0) --numRequestsLoading_;
    if (auto d = webViewDelegate_.lock()) d->webViewDidFailLoad(view, error);
}
