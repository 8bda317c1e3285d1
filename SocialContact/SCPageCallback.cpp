#include "SocialContact/SCPageCallback.h"

#include <map>

namespace {

std::map<std::string, SCPageResponse>& pendingPageCallbacks() {
    static std::map<std::string, SCPageResponse> callbacks;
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
