/*
 * Builds the common parts of a screen when its view loads: a white background, a back button if
 * one is wanted, and the kit's own bar if the subclass asks for it. The button goes onto a
 * navigation item that is made on first use, and the bar is then given that item. Later layout and
 * appearance calls keep the bar at full width and in front of the other subviews.
 */
#include "kit/XViewController.h"

#include "kit/ViewSizes.h"
#include "platform/sys/Device.h"

namespace {
constexpr const char* kBackImageName = "nav_back";

double systemVersion() { return sys::Device::current().systemVersionNumber(); }

std::shared_ptr<_QNNavigationBarItem> makeItem(const std::string& title) {
    auto item = std::make_shared<_QNNavigationBarItem>();
    if (!title.empty()) item->title = title;
    return item;
}
}  // namespace

void _QNNavigationBarLabel::setFrame(const ui::Rect& frame) {
    ui::Label::setFrame(frame);
    // Whatever y the frame asked for is replaced: in a superview 44 high the centre ends at 22.
    if (auto parent = superview()) setCenterY(*this, height(*parent) / 2);
}

void XViewController::initWithNavigatorURL(const std::string& url, const nlohmann::json& query) {
    navigatorURL_ = url;
    // Anything but an object is stored as an empty object, so subclasses can look up keys without
    // testing the type first.
    navigatorQuery_ = query.is_object() ? query : nlohmann::json::object();
}

std::shared_ptr<ui::NavigationItem> XViewController::navigationItem() {
    // The item takes the title of this moment; makeItem is not run again once the item exists.
    if (!navItem_) navItem_ = makeItem(title());
    return navItem_;
}

std::shared_ptr<ui::NavigationItem> XViewController::xNavigationItem() {
    if (!xNavItem_) xNavItem_ = makeItem(title());
    return xNavItem_;
}

std::shared_ptr<ui::Image> XViewController::backButtonImageForState(unsigned) { return nullptr; }

ui::CGFloat XViewController::qnNavigationBarHeight() const { return systemVersion() >= 7 ? 64 : 44; }

void XViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    if (systemVersion() >= 7) {
        edgesForExtendedLayout = ui::RectEdgeNone;
        automaticallyAdjustsScrollViewInsets = false;
    }
    view()->setBackgroundColor(ui::Color::white());
    if (autoGenerateBackBarButtonItem()) {
        auto button = ui::Button::create(ui::ButtonType::Custom);
        auto normal = backButtonImageForState(ui::StateNormal);
        if (!normal) normal = ui::Image::imageNamed(kBackImageName);
        button->setImage(normal, ui::StateNormal);
        if (auto highlighted = backButtonImageForState(ui::StateHighlighted))
            button->setImage(highlighted, ui::StateHighlighted);
        // The screen owns the button and the button owns its handler, so a strong reference here
        // would keep both alive for good.
        std::weak_ptr<ui::ViewController> weak = weak_from_this();
        button->addTarget(ui::TouchUpInside, [weak](ui::Control&) {
            if (auto self = weak.lock()) dismiss(*self);
        });
        button->sizeToFit();
        backButton_ = button;
        // The button must sit on the item of the bar that is shown, the kit's own or the system's.
        auto item = ui::BarButtonItem::withCustomView(button);
        (hasQNNavigationBar() ? xNavigationItem() : navigationItem())->leftBarButtonItem = item;
    }
    if (hasQNNavigationBar()) {
        qnNavigationBar = std::make_shared<XNavigationBar>(ui::Rect(0, 0, width(*view()), qnNavigationBarHeight()));
        view()->addSubview(qnNavigationBar);
        qnNavigationBar->pushNavigationItem(xNavigationItem(), false);
    }
}

void XViewController::viewDidAppear(bool animated) {
    ui::ViewController::viewDidAppear(animated);
    ui::StatusBar::setStyle(preferredStatusBarStyle(), true);
}

void XViewController::viewDidLayoutSubviews() {
    ui::ViewController::viewDidLayoutSubviews();
    // The bar follows its item on every pass, buttons set after the push too.
    if (qnNavigationBar) qnNavigationBar->setFrame(ui::Rect(0, 0, width(*view()), qnNavigationBarHeight()));
}

void XViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    if (qnNavigationBar) view()->bringSubviewToFront(qnNavigationBar);
    ui::StatusBar::setStyle(preferredStatusBarStyle(), true);
}

void XViewController::dismissViewControllerAnimated(bool animated, std::function<void()> completion) {
    // The callback names the base class's method outright; a plain virtual call would come back
    // into this override.
    dismissSynchronously(animated, std::move(completion), [this](bool a, std::function<void()> c) {
        ui::ViewController::dismissViewControllerAnimated(a, std::move(c));
    });
}
