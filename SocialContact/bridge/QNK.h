#pragma once
// The bridge kit's facade: one per web view. It makes the view's bridge,
// composes and registers the app's web user agent, registers the kit's
// native page services and pushes the network and orientation events.
// Services that need the app (sharing, login state...) go to the hooks the
// app installs (SocialContactHooks); each has a built-in behaviour without
// its hook.
// Every answer to a page is a JSON object with an integer "code".
//
// The bridge serves only pages from the allowed origins (QNKPageOrigin).
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "SocialContact/bridge/QNKWebViewJavascriptBridge.h"
#include "platform/sys/NotificationCenter.h"

namespace ui {
class ViewController;
}

class QNK : public std::enable_shared_from_this<QNK> {
public:
    using ResponseCallback = QNKWebViewJavascriptBridge::ResponseCallback;
    using Handler = QNKWebViewJavascriptBridge::Handler;

    static constexpr const char* kUserAgentMarker = "jsbridge/1.0";
    static constexpr double kNetworkEventDelaySeconds = 2;
    // A change of the network that a host may announce; the kit then pushes
    // the network event again.
    static constexpr const char* kNetworkReachabilityChangedNotification = "kNetworkReachabilityChangedNotification";
    static constexpr double kToastDefaultSeconds = 3;

    static std::shared_ptr<QNK> bridgeForWebView(const std::shared_ptr<ui::WebView>& webView,
                                                 std::weak_ptr<ui::WebViewDelegate> webViewDelegate = {},
                                                 Handler handler = {}, std::string resourcePath = {});
    virtual ~QNK();
    static void enableLogging() { QNKWebViewJavascriptBridge::enableLogging(); }

    // The user agent the app registers given the system's: nothing when the
    // system's already carries the marker.
    static std::optional<std::string> composeUserAgent(const std::string& systemAgent, const std::string& appName,
                                                       const std::string& version);

    void registerHandler(const std::string& name, Handler handler);
    void send(const nlohmann::json& data, ResponseCallback callback = {}) { jsBridge->send(data, std::move(callback)); }
    void callHandler(const std::string& name, const nlohmann::json& data = nullptr, ResponseCallback callback = {}) {
        jsBridge->callHandler(name, data, std::move(callback));
    }

    // The screen showing the web view (found through the view's owners).
    std::shared_ptr<ui::ViewController> viewController();
    void setViewController(const std::shared_ptr<ui::ViewController>& vc) { viewController_ = vc; }

    // Reads the status bar's orientation and tells the page.
    void statusBarOrientationChange();
    // Tells the page the network information, read afresh after
    // kNetworkEventDelaySeconds; the kit does this once, at set-up.
    void updateNetworkStatus();

    std::weak_ptr<ui::WebView> webView;
    std::shared_ptr<QNKWebViewJavascriptBridge> jsBridge;
    std::map<std::string, bool> apiList;
    nlohmann::json shareData;

private:
    QNK() = default;
    void setup();
    void addListeners();
    void registerUserAgent();
    void showToast(const nlohmann::json& data);

    std::weak_ptr<ui::ViewController> viewController_;
    sys::ObserverToken orientationToken_{};
    sys::ObserverToken networkToken_{};
};
