#pragma once
// The social-account login through the account service's web page, for when
// the QQ or Weibo app cannot authorise itself: fetches the key info for the
// login type, shows the web-login page, and closes when the service sends
// the page to its success address, telling the delegate once.
#include <chrono>
#include <memory>
#include <string>

#include "kit/XViewController.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Button.h"
#include "platform/ui/TextView.h"
#include "platform/ui/WebView.h"

class QNThirdLoginViewControllerDelegate {
public:
    virtual ~QNThirdLoginViewControllerDelegate() = default;
    virtual void loginSuccess(const std::shared_ptr<void>&) {}
    virtual void boundSuccess(const std::shared_ptr<void>&) {}
};

class QNThirdLoginViewController : public QNViewController, public ui::WebViewDelegate {
public:
    static constexpr const char* kPageName = "ThirdLoginViewController";
    // The web-login page's fetch gives up after this long without a byte.
    static constexpr std::chrono::seconds kLoginPageTimeout{60};

    // "qq" or "sina"; the last screen made sets the type for all.
    explicit QNThirdLoginViewController(const std::string& type);
    static std::string loginType();
    // The service login type ("tp") and title of a screen type.
    static std::string serviceTypeFor(const std::string& type);
    static std::string titleFor(const std::string& type);

    void viewDidLoad() override;
    // The analytics kit times the page while it is on display.
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void setLoginType(const std::string& tp);
    void cancelLogin();

    bool webViewShouldStartLoad(ui::WebView& view, const ui::WebRequest& request) override;
    void webViewDidStartLoad(ui::WebView& view) override;
    void webViewDidFinishLoad(ui::WebView& view) override;
    void webViewDidFailLoad(ui::WebView& view, const sys::Error& error) override;

    std::weak_ptr<QNThirdLoginViewControllerDelegate> delegate;
    std::shared_ptr<ui::View> loginWebViewCon;
    std::shared_ptr<ui::WebView> loginWebView;
    std::shared_ptr<ui::ActivityIndicatorView> indicatorView;
    std::shared_ptr<ui::TextView> loginText;
    std::shared_ptr<ui::Button> backButton;
};
