/*
 * Shows a join button under a swipe guide and opens the login route on a tap. The button is made
 * once in viewDidLoad and handed to a new guide on each appearance, which adds it as its own
 * subview; the guide is dropped once the screen has disappeared. The static isLogin() answers from
 * the stored user name and needs no visible screen.
 */
#include "shell/QNFirstViewController.h"

#include "app/QNGroupManager.h"
#include "app/QNHeadImage.h"
#include "kit/ImageHelper.h"
#include "kit/Palette.h"
#include "kit/URLAction.h"
#include "kit/XAppearance.h"
#include "platform/sys/Device.h"
#include "platform/sys/UserDefaults.h"
#include "app/QNAnalyticsKit.h"
#include "app/QNLogManager.h"

namespace {
constexpr const char* kUserNameDefaultsKey = "username";
constexpr const char* kJoinEvent = "Joinnow";
constexpr double kJoinHeight = 56;
}  // namespace

// A missing or empty name counts as logged out. Each true answer also saves the head image,
// through a temporary controller that no shared_ptr owns, so saveHeaderImg() must not rely on
// shared_from_this().
bool QNFirstViewController::isLogin() {
    const auto name = sys::UserDefaults::standard().stringForKey(kUserNameDefaultsKey);
    if (!name || name->empty()) return false;
    QNFirstViewController().saveHeaderImg();
    return true;
}

void QNFirstViewController::saveHeaderImg() { QNHeadImage::saveHeaderImg(); }

void QNFirstViewController::viewDidLoad() {
    QNViewController::viewDidLoad();
    auto v = view();
    v->setBackgroundColor(XColorWithHex(palette::kPageGrey));
    const auto b = v->bounds();
    loginButton = ui::Button::create();
    loginButton->setTitle(kJoinTitle);
    loginButton->setTitleColor(ui::Color::white());
    loginButton->titleLabel()->setFont(ui::Font::systemFont(20));
    if (auto green = imageWithColor(XColorWithHex(palette::kBrandGreen)))
        loginButton->setBackgroundImage(stretchableImageByCenter(*green));
    // In a view 568 high the button starts at 512; the mask keeps its height and holds it to the
    // bottom edge.
    loginButton->setFrame({0, b.size.height - kJoinHeight, b.size.width, kJoinHeight});
    loginButton->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleTopMargin);
    // The controller holds the button, so a strong capture here would form a cycle.
    std::weak_ptr<QNFirstViewController> weak = std::static_pointer_cast<QNFirstViewController>(shared_from_this());
    loginButton->addTarget(ui::TouchUpInside, [weak](ui::Control&) {
        if (auto self = weak.lock()) self->loginButtonAction();
    });
    v->addSubview(loginButton);
}

void QNFirstViewController::dropGuide() {
    if (firstGuideView) firstGuideView->remove();
    firstGuideView.reset();
}

// Drops any earlier guide first, so appearing twice without disappearing can't leave two on
// screen.
void QNFirstViewController::viewWillAppear(bool animated) {
    QNViewController::viewWillAppear(animated);
    dropGuide();
    firstGuideView = QNFirstGuideView::create(view()->frame(), loginButton);
    view()->addSubview(firstGuideView);
    QNAnalyticsKit::shared().beginLogPageView(kPageName);
}

void QNFirstViewController::viewDidAppear(bool animated) {
    QNViewController::viewDidAppear(animated);
    if (sys::Device::current().systemVersionNumber() >= 8) {
        QNGroupManager::saveCardShoot(nullptr);
        QNGroupManager::saveMissionID(std::nullopt);
    }
}

void QNFirstViewController::viewWillDisappear(bool animated) {
    QNViewController::viewWillDisappear(animated);
    QNAnalyticsKit::shared().endLogPageView(kPageName);
}

// Waits until the screen is gone, so the guide stays visible during the transition.
void QNFirstViewController::viewDidDisappear(bool animated) {
    QNViewController::viewDidDisappear(animated);
    dropGuide();
}

void QNFirstViewController::loginButtonAction() {
    QNLogManager::log(kJoinEvent);
    openURL(routes::kRealLogin);
}
