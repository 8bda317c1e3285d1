#pragma once
// What the community library leaves to the app (see platform/sys/Hooks.h);
// the app shell installs them at launch. Most are services of the bridge
// kit (QNK) that web pages ask for; a hook takes over the whole service,
// the answer to the page included.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "SocialContact/bridge/QNKWebViewJavascriptBridge.h"

class QNK;
namespace ui {
class ViewController;
}

struct SocialContactHooks {
    static constexpr const char* kLibrary = "SocialContact";

    using ResponseCallback = QNKWebViewJavascriptBridge::ResponseCallback;
    using DataHook = std::function<void(const nlohmann::json& data, const ResponseCallback&)>;
    using ScreenHook = std::function<void(const nlohmann::json& data, const std::shared_ptr<ui::ViewController>&,
                                          const ResponseCallback&)>;
    using KitHook = std::function<void(QNK&, const nlohmann::json& data, const ResponseCallback&)>;

    // A page's share request ("title", "desc", "imgUrl", "link"), also the
    // community page screen's own share action. Without it nothing is shared.
    ScreenHook share{};
    // The page's question whether a learner is signed in. Without it the
    // answer is {"code": 1002}.
    DataHook isLogin{};

    // Replaceable services (not in missing()): empty, the kit answers
    // itself as noted.
    // "login": {"code": 1002}.
    ScreenHook login{};
    // "previewImage": the kit's photo browser (QNKPhotoBrowser).
    DataHook previewImage{};
    // "uploadImage": {"code": 1002}.
    KitHook uploadImage{};
    // "downloadImage": the kit's image download manager.
    KitHook downloadImage{};
    // "ajax": the kit's request proxy.
    DataHook networking{};
    // "toast": the kit's own toast over the page.
    ScreenHook toast{};
    // "rlog": {"code": 1002} (not supported yet).
    DataHook rLog{};
    // The community's publish gate: given a continuation, calls it with true
    // when the learner may publish a reply. Empty, the learner may.
    std::function<void(std::function<void(bool)> completion)> publishGate{};

    std::vector<std::string> missing() const;
};

void installSocialContactHooks(SocialContactHooks hooks);
SocialContactHooks socialContactHooks();
