#pragma once
// The social network's login kit: a client made with the app's key and
// secret on the network and a redirect address, that logs in through the
// network's app and reports an access token. No such app runs on this
// platform, so the client is a stand-in: logging in through the app fails
// unless the one playing the app (a test, a debugging session) says it is
// there, and the app's answers arrive through the "answer" calls below.
#include <memory>
#include <string>

class SocialNetworkLoginKit;

class SocialNetworkLoginKitDelegate {
public:
    virtual ~SocialNetworkLoginKitDelegate() = default;
    virtual void socialLoginDidLogin(SocialNetworkLoginKit&) {}
    virtual void socialLoginDidLogout(SocialNetworkLoginKit&) {}
    virtual void socialLoginDidCancel(SocialNetworkLoginKit&) {}
    virtual void socialLoginDidFail(SocialNetworkLoginKit&) {}
    virtual void socialLoginTokenInvalid(SocialNetworkLoginKit&) {}
};

class SocialNetworkLoginKit {
public:
    SocialNetworkLoginKit(std::string appKey, std::string appSecret, std::string redirectURI)
        : appKey_(std::move(appKey)), appSecret_(std::move(appSecret)), redirectURI_(std::move(redirectURI)) {}
    const std::string& appKey() const { return appKey_; }
    const std::string& redirectURI() const { return redirectURI_; }
    bool hasAppSecret() const { return !appSecret_.empty(); }

    // Asks the network's app to log the learner in; false when it cannot.
    bool logInUsingApp();
    // An incoming URL of the network's app; true when it was one.
    bool handleOpenURL(const std::string& url);

    std::weak_ptr<SocialNetworkLoginKitDelegate> delegate;
    std::string accessToken() const { return accessToken_; }

    // ---- the network app's side ----
    bool appInstalled = false;
    bool loggingIn() const { return loggingIn_; }
    // Authorised with token T.
    void answerAuthorised(const std::string& token);
    void answerCancelled();
    void answerFailed();

private:
    std::string appKey_, appSecret_, redirectURI_, accessToken_;
    bool loggingIn_ = false;
};
