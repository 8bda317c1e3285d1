#pragma once
// The chat app's login kit: a client made with the app's id on the chat
// platform that asks the chat app on the device to authorise the learner
// and reports an access token and an open id. No chat app runs on this
// platform, so the client is a stand-in: it records what it is asked, and
// whoever plays the chat app (a test, a debugging session) answers through
// the "answer" calls below, exactly as the chat app's reply would arrive.
#include <memory>
#include <string>
#include <vector>

class ChatAppLoginKit;

class ChatAppLoginKitDelegate {
public:
    virtual ~ChatAppLoginKitDelegate() = default;
    virtual void chatLoginDidLogin(ChatAppLoginKit&) {}
    virtual void chatLoginDidNotLogin(ChatAppLoginKit&, bool /*cancelled*/) {}
    virtual void chatLoginNetworkUnavailable(ChatAppLoginKit&) {}
};

class ChatAppLoginKit {
public:
    explicit ChatAppLoginKit(std::string appId) : appId_(std::move(appId)) {}
    const std::string& appId() const { return appId_; }

    // Whether the chat app is on the device and speaks the kit's interface
    // (false here unless the one playing the chat app says otherwise).
    bool isAppInstalled() const { return appInstalled; }
    bool isAppApiSupported() const { return appInstalled; }
    // Asks the chat app to authorise with the permissions; true when asked.
    bool authorize(const std::vector<std::string>& permissions, bool inBrowser);

    std::weak_ptr<ChatAppLoginKitDelegate> sessionDelegate;
    std::string accessToken() const { return accessToken_; }
    std::string openId() const { return openId_; }

    // ---- the chat app's side ----
    bool appInstalled = false;
    // True from an authorise request until its answer.
    bool authorising() const { return authorising_; }
    const std::vector<std::string>& requestedPermissions() const { return permissions_; }
    // Authorised with token T and open id O: the kit keeps both and tells the
    // delegate it logged in.
    void answerAuthorised(const std::string& token, const std::string& openId);
    void answerRefused(bool cancelled);
    void answerNoNetwork();

private:
    std::string appId_, accessToken_, openId_;
    std::vector<std::string> permissions_;
    bool authorising_ = false;
};
