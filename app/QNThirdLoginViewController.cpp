/*
 * Shows the account service's login page for one kind of social account and watches its
 * navigations for the success address. The constructor puts the type in a string shared by all
 * instances, and viewDidLoad reads it back to choose the title and the service's tp. For a known
 * type, getPciWithTp must succeed before the page is requested. From then on the web view's
 * callbacks drive the screen: they turn the spinner on and off, and the success address closes the
 * screen and reports to the delegate.
 */
#include "app/QNThirdLoginViewController.h"

#include <mutex>

#include "app/QNAnalyticsKit.h"
#include "app/QNAuthServer.h"
#include "app/QNAuthServerURL.h"
#include "kit/ColorHelper.h"
#include "kit/Palette.h"
#include "kit/TextViewHelper.h"
#include "platform/ui/GradientLayer.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"

namespace {

std::mutex typeMutex;
// Allocated once and never freed, so it stays usable while other statics are destroyed at exit.
// Callers hold typeMutex for as long as they use the reference.
std::string& sharedType() {
    static auto& type = *new std::string();
    return type;
}

}  // namespace

QNThirdLoginViewController::QNThirdLoginViewController(const std::string& type) {
    std::lock_guard lock(typeMutex);
    sharedType() = type;
}

std::string QNThirdLoginViewController::loginType() {
    std::lock_guard lock(typeMutex);
    return sharedType();
}

// An unknown type maps to an empty string, which viewDidLoad takes as the sign to skip
// getPciWithTp.
std::string QNThirdLoginViewController::serviceTypeFor(const std::string& type) {
    if (type == "sina") return "tsina-third";
    if (type == "qq") return "cqq-third";
    return "";
}

std::string QNThirdLoginViewController::titleFor(const std::string& type) {
    if (type == "sina") return "微博登录";
    if (type == "qq") return "QQ登录";
    return "";
}

void QNThirdLoginViewController::viewDidLoad() {
    QNViewController::viewDidLoad();
    const auto screen = ui::Screen::bounds();
    const double W = screen.size.width, H = screen.size.height;
    auto v = view();
    v->setFrame(screen);
    auto gradient = std::make_shared<ui::GradientLayer>();
    gradient->frame = ui::Rect(0, 0, W, H);
    gradient->colors = {colorWithHex(palette::kDarkText), colorWithHex(palette::kDarkText)};
    v->layer().insertSublayer(gradient, 0);
    // The page starts below the navigation bar, which would hide its top.
    const double bar = qnNavigationBarHeight();
    loginWebViewCon = std::make_shared<ui::View>(ui::Rect{0, bar, W, H - bar});
    loginWebViewCon->setBackgroundColor(colorWithHex(palette::kDarkText));
    v->addSubview(loginWebViewCon);
    loginWebView = std::make_shared<ui::WebView>(ui::Rect{0, 0, W, H - bar});
    // shared_from_this works only once a shared_ptr owns the controller, so the view must not be
    // loaded from the constructor.
    loginWebView->delegate = std::static_pointer_cast<QNThirdLoginViewController>(shared_from_this());
    loginWebViewCon->addSubview(loginWebView);
    indicatorView = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorStyle::Gray);
    // The point counts from the container's top, below the navigation bar: with H = 568 and a bar
    // of 44 the container is 524 high and the spinner sits at 262, its middle.
    indicatorView->setCenter({W / 2, (H - 44) / 2});
    loginWebViewCon->addSubview(indicatorView);

    std::weak_ptr<QNThirdLoginViewController> weak =
        std::static_pointer_cast<QNThirdLoginViewController>(shared_from_this());
    backButton = ui::Button::create();
    backButton->setFrame({0, 0, 44, 44});
    backButton->setImage(ui::Image::imageNamed("back_normal.png"));
    backButton->setImage(ui::Image::imageNamed("back_press.png"), ui::StateHighlighted);
    backButton->titleLabel()->setFont(ui::Font::systemFont(12));
    backButton->titleLabel()->setTextAlignment(ui::TextAlignment::Center);
    backButton->setTitleColor(ui::Color::black());
    backButton->layer().cornerRadius = 10;
    backButton->setClipsToBounds(true);
    // The controller owns the button, so a strong capture here would let the controller keep
    // itself alive through its own handler.
    backButton->addTarget(ui::TouchUpInside, [weak](ui::Control&) {
        if (auto self = weak.lock()) self->cancelLogin();
    });
    navigationItem()->leftBarButtonItem = ui::BarButtonItem::withCustomView(backButton);

    // Read once, so the title and the tp below agree even if another screen changes the shared
    // type meanwhile.
    const std::string type = loginType();
    // With W = 320 the label starts at 120 - 44 - 15 = 61, left of the centred 120.
    loginText = initWithFrameSize(ui::Rect{(W - 80) / 2 - 44 - 15, 5, 80, 44}, 14);
    loginText->setTextAlignment(ui::TextAlignment::Center);
    loginText->setUserInteractionEnabled(false);
    loginText->setTextColor(ui::Color::black());
    loginText->setText(titleFor(type));
    auto titleView = std::make_shared<ui::View>(ui::Rect{0, 0, W, 44});
    titleView->addSubview(loginText);
    navigationItem()->titleView = titleView;

    const std::string tp = serviceTypeFor(type);
    if (tp.empty())
        setLoginType("");
    else if (QNAuthServer::sharedInstance().getPciWithTp(tp))
        setLoginType(tp);
}

void QNThirdLoginViewController::viewWillAppear(bool animated) {
    QNViewController::viewWillAppear(animated);
    QNAnalyticsKit::shared().beginLogPageView(kPageName);
}

void QNThirdLoginViewController::viewWillDisappear(bool animated) {
    QNViewController::viewWillDisappear(animated);
    QNAnalyticsKit::shared().endLogPageView(kPageName);
}

void QNThirdLoginViewController::setLoginType(const std::string& tp) {
    auto url = sys::Url::parse(QNAuthServerURL::loginURLWithTp(tp));
    if (!url) return;
    // The web view keeps no cache: every load fetches the page anew.
    ui::WebRequest request(*url);
    request.timeout = kLoginPageTimeout;
    loginWebView->loadRequest(request);
}

// Closes the screen without telling the delegate. Inside a navigation controller it is that
// controller which has to be dismissed, not this screen alone.
void QNThirdLoginViewController::cancelLogin() {
    auto nav = navigationController();
    if (nav)
        nav->dismissViewControllerAnimated(true);
    else
        dismissViewControllerAnimated(true);
}

// Only an address equal to the whole success address closes the screen. The load itself is never
// stopped, as true is returned for each request.
bool QNThirdLoginViewController::webViewShouldStartLoad(ui::WebView&, const ui::WebRequest& request) {
    if (request.url.string() == QNAuthServerURL::loginSuccessPage()) {
        auto target = delegate;
        // The closure holds a weak copy of the delegate and nothing of the screen, so it can run
        // after the screen is gone and does nothing if the delegate is gone too.
        auto close = [target] {
            if (auto d = target.lock()) d->loginSuccess(nullptr);
        };
        if (auto nav = navigationController())
            nav->dismissViewControllerAnimated(true, close);
        else
            dismissViewControllerAnimated(true, close);
    }
    return true;
}

void QNThirdLoginViewController::webViewDidStartLoad(ui::WebView&) { indicatorView->startAnimating(); }

void QNThirdLoginViewController::webViewDidFinishLoad(ui::WebView&) { indicatorView->stopAnimating(); }

void QNThirdLoginViewController::webViewDidFailLoad(ui::WebView&, const sys::Error&) { indicatorView->stopAnimating(); }
