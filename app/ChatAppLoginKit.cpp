/*
 * Records a login request and passes each answer on to the delegate, if it still exists.
 */
#include "app/ChatAppLoginKit.h"

bool ChatAppLoginKit::authorize(const std::vector<std::string>& permissions, bool inBrowser) {
    // Only the in-app route needs the chat app; a browser request is accepted without it.
    if (!inBrowser && !isAppInstalled()) return false;
    permissions_ = permissions;
    authorising_ = true;
    return true;
}

void ChatAppLoginKit::answerAuthorised(const std::string& token, const std::string& openId) {
    // Cleared before the delegate is told, so a delegate that calls authorize again from its
    // callback keeps the new request's flag.
    authorising_ = false;
    accessToken_ = token;
    openId_ = openId;
    if (auto d = sessionDelegate.lock()) d->chatLoginDidLogin(*this);
}

void ChatAppLoginKit::answerRefused(bool cancelled) {
    authorising_ = false;
    if (auto d = sessionDelegate.lock()) d->chatLoginDidNotLogin(*this, cancelled);
}

void ChatAppLoginKit::answerNoNetwork() {
    authorising_ = false;
    if (auto d = sessionDelegate.lock()) d->chatLoginNetworkUnavailable(*this);
}
