#include "app/SocialNetworkLoginKit.h"

bool SocialNetworkLoginKit::logInUsingApp() {
    if (!appInstalled) return false;
    loggingIn_ = true;
    return true;
}

bool SocialNetworkLoginKit::handleOpenURL(const std::string& url) {
    // The network app answers on the scheme "wb" + app key; its answers are
    // delivered through answerAuthorised and the like here.
    return url.rfind("wb" + appKey_ + ":", 0) == 0 && loggingIn_;
}

void SocialNetworkLoginKit::answerAuthorised(const std::string& token) {
    loggingIn_ = false;
    accessToken_ = token;
    if (auto d = delegate.lock()) d->socialLoginDidLogin(*this);
}

void SocialNetworkLoginKit::answerCancelled() {
    loggingIn_ = false;
    if (auto d = delegate.lock()) d->socialLoginDidCancel(*this);
}

void SocialNetworkLoginKit::answerFailed() {
    loggingIn_ = false;
    if (auto d = delegate.lock()) d->socialLoginDidFail(*this);
}
