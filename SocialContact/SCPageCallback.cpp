#include "SocialContact/SCPageCallback.h"

#include <map>

namespace {

std::map<std::string, SCPageResponse>& pendingPageCallbacks() {
    // Never destroyed: a callback holds the screen that waits for a page's
    // answer, which must not go while the statics it uses are being destroyed.
    static auto& callbacks = *new std::map<std::string, SCPageResponse>();
    return callbacks;
}

}  // namespace

std::string SCPageCallback::store(SCPageResponse callback) {
    static unsigned long long next = 0;
    const std::string token = "sc-page-callback-" + std::to_string(++next);
    pendingPageCallbacks()[token] = std::move(callback);
    return token;
}

SCPageResponse SCPageCallback::take(const std::string& token) {
    auto& callbacks = pendingPageCallbacks();
    auto it = callbacks.find(token);
    if (it == callbacks.end()) return nullptr;
    SCPageResponse callback = std::move(it->second);
    callbacks.erase(it);
    return callback;
}
