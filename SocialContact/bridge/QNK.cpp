/*
 * Builds the kit of one web view and answers the services its page calls by name. bridgeForWebView
 * makes the bridge, then setup registers the user agent and the handlers, and addListeners
 * subscribes to orientation and network notifications. A page's call reaches a handler, which
 * answers through its reply callback, from a shared manager or from a hook the app installed;
 * events go the other way through callHandler. Handlers and observers that need the kit hold it
 * weakly, so that neither keeps it alive.
 */
#include "SocialContact/bridge/QNK.h"

#include <regex>

#include "SocialContact/SocialContactHooks.h"
#include "SocialContact/bridge/QNKAudioManager.h"
#include "SocialContact/bridge/QNKImageDownloadManager.h"
#include "SocialContact/bridge/QNKImagePicker.h"
#include "SocialContact/bridge/QNKInfoAgent.h"
#include "SocialContact/bridge/QNKNetworkManger.h"
#include "SocialContact/bridge/QNKPhotoBrowser.h"
#include "SocialContact/bridge/QNKPageOrigin.h"
#include "platform/sys/Bundle.h"
#include "platform/sys/JsonField.h"
#include "platform/sys/MainLoop.h"
#include "platform/sys/UserDefaults.h"
#include "platform/ui/Application.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/ViewController.h"

namespace {

using json = nlohmann::json;

// Allocated once and never destroyed, so an answer sent while the process shuts down can still
// read it.
const auto& kFailed = *new json{{"code", 1002}};

// A page's "localId": a percent-escaped address.
std::optional<std::string> unescapedLocalId(const json& data) {
    const auto id = sys::textField(data, "localId");
    if (!id) return std::nullopt;
    return sys::percentDecode(*id);
}

}  // namespace

std::shared_ptr<QNK> QNK::bridgeForWebView(const std::shared_ptr<ui::WebView>& webView,
                                           std::weak_ptr<ui::WebViewDelegate> webViewDelegate, Handler handler,
                                           std::string resourcePath) {
    // The kit must belong to a shared_ptr before setup and addListeners run: both take
    // weak_from_this, and updateNetworkStatus calls shared_from_this, which throws for an object
    // without an owner. The private constructor rules out make_shared.
    std::shared_ptr<QNK> kit(new QNK());
    kit->jsBridge = QNKWebViewJavascriptBridge::bridgeForWebView(webView, std::move(webViewDelegate),
                                                                 std::move(handler), std::move(resourcePath));
    kit->jsBridge->pageFilter = [](const sys::Url& page) { return QNKPageOrigin::isAllowedPage(page); };
    kit->webView = webView;
    kit->setup();
    kit->addListeners();
    return kit;
}

QNK::~QNK() {
    auto& center = sys::NotificationCenter::shared();
    // A token still at its initial value means that observer was never added, so there is nothing
    // to remove.
    if (orientationToken_) center.removeObserver(orientationToken_);
    if (networkToken_) center.removeObserver(networkToken_);
}

// Works in three ways: appends a whole new token, or puts the marker into the parentheses after an
// existing token, or adds parentheses to a token that has none. For instance "Mozilla/5.0" with
// app "Demo" and version "2.1" becomes "Mozilla/5.0 mirelolexo/0.0 (jsbridge/1.0; Demo/2.1)".
std::optional<std::string> QNK::composeUserAgent(const std::string& systemAgent, const std::string& appName,
                                                 const std::string& version) {
    std::string agent = systemAgent;
    if (agent.find(kUserAgentMarker) != std::string::npos) return std::nullopt;
    const bool dictionaryEdition = appName == "MireloLexoNormal" || appName == "MireloLexoPro";
    static const auto& tokenRe = *new std::regex(R"((mirelolexo/)\d+(.\d+)*)");
    std::smatch m;
    std::string token;
    if (std::regex_search(agent, m, tokenRe)) {
        token = m[0].str();
    } else {
        token = "mirelolexo/" + (dictionaryEdition ? version : std::string("0.0"));
    }
    // A token matched in the agent is found again here, so this branch serves only one made up
    // above.
    if (agent.find(token) == std::string::npos) {
        agent += " " + token + " (" + kUserAgentMarker + "; " + appName + "/" + version + ")";
        return agent;
    }
    // "mirelolexo/8.1.2 (iPhone)" becomes "mirelolexo/8.1.2 (jsbridge/1.0; iPhone)"; the app's
    // name and version are not added to an existing token.
    const std::string longer = token + " (";
    if (const size_t at = agent.find(longer); at != std::string::npos) {
        agent.insert(at + longer.size(), std::string(kUserAgentMarker) + "; ");
    } else {
        // "mirelolexo/8.1.2 Safari" becomes "mirelolexo/8.1.2 (jsbridge/1.0) Safari".
        agent.insert(agent.find(token) + token.size(), std::string(" (") + kUserAgentMarker + ")");
    }
    return agent;
}

// Asks a temporary web view for its agent through script. If that agent already carries the
// marker, the defaults are left as they are.
void QNK::registerUserAgent() {
    ui::WebView probe;
    const auto composed =
        composeUserAgent(probe.evaluate("navigator.userAgent"), sys::Bundle::main().name(), sys::Bundle::main().shortVersion());
    if (composed) sys::UserDefaults::standard().registerDefaults({{ui::WebView::kUserAgentKey, *composed}});
}

// Records the name in apiList as well, which is where checkJsApi looks; a handler registered
// directly on jsBridge would be reported to pages as absent. An empty name reaches the bridge but
// is not listed.
void QNK::registerHandler(const std::string& name, Handler handler) {
    if (!name.empty()) apiList[name] = true;
    jsBridge->registerHandler(name, std::move(handler));
}

// Returns the remembered screen while it lives; otherwise climbs from the web view through its
// superviews to the first view owned by a screen. A failed search is not remembered, so a call
// made before the view is on a screen gives null and a later one can succeed.
std::shared_ptr<ui::ViewController> QNK::viewController() {
    if (auto vc = viewController_.lock()) return vc;
    for (auto view = std::static_pointer_cast<ui::View>(webView.lock()); view; view = view->superview()) {
        if (auto vc = view->owningViewController()) {
            viewController_ = vc;
            return vc;
        }
    }
    return nullptr;
}

void QNK::setup() {
    registerUserAgent();
    // The kit owns the bridge that receives these handlers, so capturing a shared_ptr here would
    // form a cycle and the destructor would never run.
    std::weak_ptr<QNK> weak = weak_from_this();
    auto& agent = QNKInfoAgent::sharedInstance();
    registerHandler("getDeviceInfo", [&agent](const json&, const ResponseCallback& reply) { reply(agent.deviceInfo()); });
    registerHandler("getClientInfo", [&agent](const json&, const ResponseCallback& reply) { reply(agent.clientInfo()); });
    // The orientation is read when the page asks, not at set-up; statusBarOrientationChange
    // updates the same field.
    registerHandler("getOrientationStatus", [&agent](const json&, const ResponseCallback& reply) {
        reply({{"code", 1000}, {"orientation", agent.orientation}});
    });
    registerHandler("getNetworkType", [&agent](const json&, const ResponseCallback& reply) { reply(agent.networkInfo()); });
    registerHandler("playVoice", [weak](const json& data, const ResponseCallback& reply) {
        auto id = unescapedLocalId(data);
        auto url = id ? sys::Url::parse(*id) : std::nullopt;
        if (!url) return reply(kFailed);
        QNKAudioManager::sharedInstance().play(*url, weak, reply);
    });
    // On success the answer carries localId in its unescaped form: a page that sent "a%20b" gets
    // "a b" back. A missing id, an unparsable address or a refused pause gives 1002.
    registerHandler("pauseVoice", [](const json& data, const ResponseCallback& reply) {
        auto id = unescapedLocalId(data);
        auto url = id ? sys::Url::parse(*id) : std::nullopt;
        if (url && QNKAudioManager::sharedInstance().pausePlay(*url)) return reply({{"code", 1000}, {"localId", *id}});
        reply(kFailed);
    });
    registerHandler("stopVoice", [](const json& data, const ResponseCallback& reply) {
        auto id = unescapedLocalId(data);
        // Without an id there is no recording to look up, so the answer is 1000 and the audio
        // manager is not called.
        if (!id || id->empty()) return reply({{"code", 1000}});
        auto url = sys::Url::parse(*id);
        if (url && QNKAudioManager::sharedInstance().stopPlay(*url)) return reply({{"code", 1000}, {"localId", *id}});
        reply(kFailed);
    });
    registerHandler("startRecord", [weak](const json&, const ResponseCallback& reply) {
        QNKAudioManager::sharedInstance().record(weak, reply);
    });
    registerHandler("stopRecord", [](const json&, const ResponseCallback& reply) {
        QNKAudioManager::sharedInstance().stopRecord(reply);
    });
    registerHandler("chooseImage", [weak](const json&, const ResponseCallback& reply) {
        auto self = weak.lock();
        // Once the kit is gone the call ends without an answer.
        if (!self) return;
        QNKImagePicker::sharedInstance()->choseImage(self->viewController(), weak, reply);
    });
    registerHandler("previewImage", [weak](const json& data, const ResponseCallback& reply) {
        if (auto hook = socialContactHooks().previewImage) {
            hook(data, reply);
        } else {
            auto self = weak.lock();
            QNKPhotoBrowser::previewImage(data, self ? self->viewController() : nullptr, reply);
        }
        // The page hears the preview's answer, then the handler's own.
        reply({{"code", 1000}});
    });
    registerHandler("isLogin", [](const json& data, const ResponseCallback& reply) {
        // Hooks are looked up at each call, here and in the other services, so one installed after
        // the kit was built still takes effect.
        if (auto hook = socialContactHooks().isLogin) return hook(data, reply);
        reply(kFailed);
    });
    registerHandler("login", [weak](const json& data, const ResponseCallback& reply) {
        auto self = weak.lock();
        if (auto hook = socialContactHooks().login; hook && self) return hook(data, self->viewController(), reply);
        reply(kFailed);
    });
    registerHandler("ajax", [](const json& data, const ResponseCallback& reply) {
        if (auto hook = socialContactHooks().networking) return hook(data, reply);
        QNKNetworkManger::sharedInstance().processData(data, reply);
    });
    registerHandler("uploadImage", [weak](const json& data, const ResponseCallback& reply) {
        auto self = weak.lock();
        if (auto hook = socialContactHooks().uploadImage; hook && self) return hook(*self, data, reply);
        reply(kFailed);
    });
    registerHandler("downloadImage", [weak](const json& data, const ResponseCallback& reply) {
        auto self = weak.lock();
        // The hook needs a live kit to work on. Without either, the kit's own manager does the
        // download, with an empty address if "serverId" is missing and without progress unless
        // asked.
        if (auto hook = socialContactHooks().downloadImage; hook && self) return hook(*self, data, reply);
        const std::string serverId = sys::textField(data, "serverId").value_or("");
        const bool progress = sys::boolField(data, "progress").value_or(false);
        QNKImageDownloadManager::sharedInstance().downloadImageWithURL(serverId, reply, progress);
    });
    registerHandler("config", [](const json& data, const ResponseCallback& reply) {
        // Logging is switched on through a static call, so it is not limited to this kit, and
        // "debug": false does not switch it off again.
        if (sys::boolField(data, "debug").value_or(false)) QNKWebViewJavascriptBridge::enableLogging();
        reply({{"code", 1000}});
    });
    // Answers with one boolean for each name asked about: ["share", "foo"] gives {"code": 1000,
    // "share": true, "foo": false}. Entries that are not strings are skipped.
    registerHandler("checkJsApi", [weak](const json& data, const ResponseCallback& reply) {
        auto self = weak.lock();
        json answer = {{"code", 1000}};
        // The key is checked first because reading a missing key from a const json is undefined.
        // The null used instead is no array, so the loop is skipped.
        const json list = data.is_object() && data.contains("jsApiList") ? data["jsApiList"] : json();
        if (self && list.is_array()) {
            for (const auto& name : list) {
                if (!name.is_string()) continue;
                answer[name.get<std::string>()] = self->apiList.contains(name.get<std::string>());
            }
        }
        reply(answer);
    });
    registerHandler("rlog", [](const json& data, const ResponseCallback& reply) {
        if (auto hook = socialContactHooks().rLog) return hook(data, reply);
        reply({{"code", 1002}, {"errMsg", "暂不支持"}});
    });
    registerHandler("showChannel", [](const json&, const ResponseCallback& reply) { reply({{"code", 1000}, {"errMsg", ""}}); });
    registerHandler("toast", [weak](const json& data, const ResponseCallback& reply) {
        auto self = weak.lock();
        if (!self) return;
        if (auto hook = socialContactHooks().toast) {
            hook(data, self->viewController(), reply);
        } else {
            self->showToast(data);
        }
        reply({{"code", 1000}, {"errMsg", ""}});
    });
    registerHandler("share", [weak](const json& data, const ResponseCallback& reply) {
        auto self = weak.lock();
        if (!self) return;
        // A silent request shares nothing and gets no answer: its data, less the "silence" flag,
        // replaces shareData for native code to use later. Other requests go to the hook and leave
        // shareData alone.
        if (sys::boolField(data, "silence").value_or(false)) {
            json kept = data;
            kept.erase("silence");
            self->shareData = kept;
            return;
        }
        if (auto hook = socialContactHooks().share) hook(data, self->viewController(), reply);
    });
}

void QNK::showToast(const json& data) {
    const double duration = sys::numberField(data, "duration").value_or(0);
    // Missing, negative or tiny durations fall back to the default: 0.05 shows for 3 seconds,
    // while 0.1 and 2 are kept.
    const double delay = duration < 0.1 ? kToastDefaultSeconds : duration;
    auto vc = viewController();
    if (!vc) return;
    auto hud = ui::ProgressHUD::showHUDAddedTo(vc->view(), true);
    hud->mode = ui::ProgressHUDMode::Text;
    hud->detailsLabelText = sys::textField(data, "msg").value_or("");
    // Low on the view, so that the page's middle stays readable.
    hud->yOffset = vc->view()->bounds().height() / 4;
    hud->removeFromSuperViewOnHide = true;
    // Touches pass through to the page while the toast is up.
    hud->setUserInteractionEnabled(false);
    hud->hideAfterDelay(true, delay);
}

void QNK::addListeners() {
    std::weak_ptr<QNK> weak = weak_from_this();
    auto& center = sys::NotificationCenter::shared();
    // The tokens are kept because the destructor needs them to unsubscribe. The callbacks capture
    // the kit weakly, otherwise the notification centre would keep it alive and that destructor
    // would not run.
    orientationToken_ =
        center.addObserver(ui::kApplicationDidChangeStatusBarOrientationNotification, [weak](const sys::Notification&) {
            if (auto self = weak.lock()) self->statusBarOrientationChange();
        });
    networkToken_ = center.addObserver(kNetworkReachabilityChangedNotification, [weak](const sys::Notification&) {
        if (auto self = weak.lock()) self->updateNetworkStatus();
    });
    // Sends the page its first network event without waiting for a change.
    updateNetworkStatus();
}

void QNK::statusBarOrientationChange() {
    auto& agent = QNKInfoAgent::sharedInstance();
    // Stored before the event goes out, so a page that reacts by calling getOrientationStatus gets
    // the same value.
    agent.orientation = QNKInfoAgent::orientationText(ui::Application::shared().statusBarOrientation());
    callHandler("onOrientationChange", {{"code", 1000}, {"orientation", agent.orientation}});
}

// Each call schedules its own step, with no merging: two notifications one second apart lead to
// two events, one second apart.
void QNK::updateNetworkStatus() {
    // The delayed step keeps the kit until it has run.
    auto self = shared_from_this();
    sys::MainLoop::shared().postAfter(sys::seconds(kNetworkEventDelaySeconds), [self] {
        auto& agent = QNKInfoAgent::sharedInstance();
        // Must come before networkInfo, so that the event reports the state after the delay and
        // not the one at the time of the call.
        agent.checkNetwork();
        self->callHandler("onNetStatusChange", agent.networkInfo());
    });
}
