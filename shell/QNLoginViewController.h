#pragma once
// The login choices: a chat-app account, a social-network account and the
// mail account of the parent company, under a check box that accepts the
// terms of use. Every successful login ends the same way: the head image is
// fetched (not for the mail account), the account record goes to the app
// server, the learner's lesson database is prepared and the loading screen
// takes over.
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "app/ChatAppLoginKit.h"
#include "app/QNAuthServer.h"
#include "app/QNHalLoginViewController.h"
#include "app/QNRoutes.h"
#include "app/QNThirdLoginViewController.h"
#include "app/SocialNetworkLoginKit.h"
#include "kit/XViewController.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

class JWDataManager;

class QNLoginViewController : public QNViewController,
                              public QNAuthServerDelegate,
                              public QNThirdLoginViewControllerDelegate,
                              public QNHalLoginViewControllerDelegate,
                              public ChatAppLoginKitDelegate,
                              public SocialNetworkLoginKitDelegate {
public:
    static constexpr const char* kRoute = routes::kRealLogin;
    static constexpr const char* kTitle = "登录";
    static constexpr const char* kChatTitle = "QQ账号登录";
    static constexpr const char* kSocialTitle = "新浪微博登录";
    static constexpr const char* kHalvernTitle = "Halvern通行证登录";
    static constexpr const char* kTermsTitle = "我已阅读并同意";
    static constexpr const char* kTermsLinkTitle = "使用条款和隐私政策";

    // The process-wide login kits, made on first use.
    static std::shared_ptr<ChatAppLoginKit> tencentOAuth();
    static std::shared_ptr<SocialNetworkLoginKit> getWeiboInstance();

    bool hasQNNavigationBar() const override { return true; }
    bool autoGenerateBackBarButtonItem() const override { return true; }
    void viewDidLoad() override;

    void qqLogin();
    void sinaLogin();
    void halLogin();
    void checkButtonAction();
    void rulesButtonAction();

    // Closing steps.
    void qnAuthServerLoginSuccessed() override;
    void loginSuccess(const std::shared_ptr<void>&) override;
    void halvernLoginSuccess() override;
    void chatLoginDidLogin(ChatAppLoginKit& kit) override;
    void socialLoginDidLogin(SocialNetworkLoginKit& kit) override;

    // The record the app server's login call carries, from the stored account.
    static nlohmann::json loginRecord();
    static void loginToSunFallServer();
    void goToCourse();

    std::shared_ptr<ui::Button> qqButton, sinaButton, halButton, checkButton, rulesButton;
    std::shared_ptr<ui::Label> hintLabel;
    std::shared_ptr<ui::ImageView> mascot;
    std::shared_ptr<QNThirdLoginViewController> thirdLoginVC;
    std::shared_ptr<JWDataManager> dataManager;

private:
    std::shared_ptr<ui::Button> createCommonLoginButton(double top, const char* normal, const char* pressed,
                                                        const char* title);
    void presentThirdLogin(const std::string& type);
    std::shared_ptr<QNLoginViewController> self();
};
