#pragma once
// Messages both ways between a page's script and the app. Each side
// registers named handlers and calls the other side's with a JSON payload
// and, when it wants an answer, a callback. The page signals waiting
// messages by loading "wvjbscheme://__WVJB_QUEUE_MESSAGE__"; the app then
// pulls the page's queue by evaluating script and pushes its own messages as
// a script call with the message in a string literal. The bridge is the web
// view's delegate and passes every delegate call on to its creator's.
//
// Only pages that `pageFilter` accepts are served: their messages are read
// and answered and the app's messages reach them; any other page's queue is
// drained unread and it is sent nothing.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/ui/WebView.h"

class QNKWebViewJavascriptBridge : public ui::WebViewDelegate,
                                   public std::enable_shared_from_this<QNKWebViewJavascriptBridge> {
public:
    // Takes the answer; null when the answer is nothing.
    using ResponseCallback = std::function<void(const nlohmann::json& responseData)>;
    // Takes the payload (null when none) and a callback that is never empty.
    using Handler = std::function<void(const nlohmann::json& data, const ResponseCallback& responseCallback)>;
    using PageFilter = std::function<bool(const sys::Url& page)>;

    static constexpr const char* kScheme = "wvjbscheme";
    static constexpr const char* kQueueHasMessage = "__WVJB_QUEUE_MESSAGE__";
    static constexpr const char* kFetchQueueScript = "WebViewJavascriptBridge._fetchQueue();";
    static constexpr const char* kPresenceCheckScript = "typeof QNKWebViewJavascriptBridge == 'object'";
    static constexpr const char* kScriptResource = "WebViewJavascriptBridge.js";
    static constexpr const char* kScriptResourceType = "txt";
    static constexpr int kNoHandlerCode = 1004;
    static constexpr const char* kNoHandlerMessage = "interface unregister";
    // The answer to a message its handler could not take (a field of
    // another type than it reads): the page hears of it, the app goes on.
    static constexpr int kHandlerFailedCode = 1002;
    static constexpr const char* kHandlerFailedMessage = "bad message";
    static constexpr size_t kLogLimit = 500;

    // resourcePath: the folder holding the page script; empty for the bundle's.
    static std::shared_ptr<QNKWebViewJavascriptBridge> bridgeForWebView(
        const std::shared_ptr<ui::WebView>& webView, std::weak_ptr<ui::WebViewDelegate> webViewDelegate = {},
        Handler handler = {}, std::string resourcePath = {});
    ~QNKWebViewJavascriptBridge() override;

    static void enableLogging();
    static bool loggingEnabled();
    // The log line of one message: "WVJB SEND: {...}", cut after 500 characters.
    static std::string logLine(const std::string& action, const nlohmann::json& message);
    // The message as the text of a single-quoted script string.
    static std::string escapeForScript(const std::string& text);

    void send(const nlohmann::json& data, ResponseCallback responseCallback = {});
    void callHandler(const std::string& handlerName, const nlohmann::json& data = nullptr,
                     ResponseCallback responseCallback = {});
    void registerHandler(const std::string& handlerName, Handler handler);
    // The page's queue as it hands it over (a JSON array of messages), each
    // message to its handler or callback; a served page's queue only.
    void receiveQueue(const std::string& queueText);

    PageFilter pageFilter;
    std::shared_ptr<ui::WebView> webView() const { return webView_.lock(); }
    // Native callbacks still waiting for the page's answer.
    size_t pendingCallbacks() const { return responseCallbacks_.size(); }

    bool webViewShouldStartLoad(ui::WebView& view, const ui::WebRequest& request) override;
    void webViewDidStartLoad(ui::WebView& view) override;
    void webViewDidFinishLoad(ui::WebView& view) override;
    void webViewDidFailLoad(ui::WebView& view, const sys::Error& error) override;

private:
    QNKWebViewJavascriptBridge() = default;
    void sendData(const nlohmann::json& data, ResponseCallback responseCallback, const std::string& handlerName);
    void queueMessage(nlohmann::json message);
    void dispatchMessage(const nlohmann::json& message);
    void flushMessageQueue(ui::WebView& view);
    bool serves(const ui::WebView& view) const;
    bool isOwnView(const ui::WebView& view) const { return webView_.lock().get() == &view; }

    std::weak_ptr<ui::WebView> webView_;
    std::weak_ptr<ui::WebViewDelegate> webViewDelegate_;
    Handler messageHandler_;
    std::map<std::string, Handler> messageHandlers_;
    std::map<std::string, ResponseCallback> responseCallbacks_;
    std::optional<std::vector<nlohmann::json>> startupMessageQueue_ = std::vector<nlohmann::json>();
    std::int64_t uniqueId_ = 0;
    std::string resourcePath_;
    std::uint64_t numRequestsLoading_ = 0;
};
