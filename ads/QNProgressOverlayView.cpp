/*
 * Lays a dimmed view over the key window, with a spinner that runs from construction on and a
 * close button revealed late. The constructor builds the subviews and the dimming image once for
 * its frame; show adds the view, fades it in and starts the button's timer, and hide fades it out
 * and detaches it. The view itself is not rotated: on an orientation change its subviews are
 * turned and the button moves to another corner. The delegate, held weakly, hears of the
 * appearance and of button presses.
 */
#include "ads/QNProgressOverlayView.h"

#include <algorithm>
#include <cmath>

#include "ads/QNAdHelpers.h"
#include "ads/QNAdvertisingInfo.h"
#include "platform/sys/NotificationCenter.h"
#include "platform/ui/Image.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

namespace {
constexpr const char* kDeviceOrientationDidChange = "UIDeviceOrientationDidChangeNotification";

// Black over the frame, at each pixel the dimming's opacity for its distance
// from the centre; half the longer side is the gradient's end, and beyond it
// the end's opacity holds.
std::shared_ptr<ui::Image> dimmingImage(ui::Size size) {
    const double scale = ui::Screen::scale();
    const int w = static_cast<int>(std::lround(size.width * scale));
    const int h = static_cast<int>(std::lround(size.height * scale));
    // An empty frame, which create passes when there is no key window, has no pixels to fill and
    // gets no image.
    if (w <= 0 || h <= 0) return nullptr;
    auto image = std::make_shared<ui::Image>(w, h, scale);
    auto& px = image->mutablePixels();
    const double endRadius = std::max(w, h) / 2.0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double t = std::min(1.0, std::hypot(x + 0.5 - w / 2.0, y + 0.5 - h / 2.0) / endRadius);
            px[static_cast<std::size_t>((y * w + x) * 4 + 3)] =
                static_cast<std::uint8_t>(std::lround(QNProgressOverlayView::dimmingAlphaAt(t) * 255));
        }
    return image;
}

ui::Rect centred(ui::Size size, ui::Point centre) {
    return ui::Rect(std::floor(centre.x - size.width / 2), std::floor(centre.y - size.height / 2), size.width,
                    size.height);
}
}  // namespace

std::shared_ptr<QNProgressOverlayView> QNProgressOverlayView::create(
    std::weak_ptr<QNProgressOverlayViewDelegate> d) {
    auto window = QNApplicationKeyWindow();
    auto overlay = std::make_shared<QNProgressOverlayView>(window ? window->bounds() : ui::Rect());
    overlay->delegate = std::move(d);
    return overlay;
}

QNProgressOverlayView::QNProgressOverlayView(const ui::Rect& frame) : ui::View(frame) {
    setAlpha(0);
    setOpaque(false);
    layer().contents = dimmingImage(frame.size);

    closeButton_ = ui::Button::create(ui::ButtonType::Custom);
    closeButton_->setAlpha(0);
    closeButton_->setHidden(true);
    closeButton_->setImage(ui::Image::imageNamed(kCloseButtonImage));
    closeButton_->sizeToFit();
    closeButton_->addTarget(ui::TouchUpInside, [this](ui::Control&) { closeButtonPressed(); });
    ui::Size b = closeButton_->frame().size;
    // Six points in from the right and top edges, not counting a status bar: a 30 by 30 button in
    // a 320-point wide frame gets (299, 21). updateCloseButtonPosition derives the centre for each
    // orientation from this one.
    closeButtonPortraitCenter_ = {frame.size.width - 6 - b.width / 2, b.height / 2 + 6};
    addSubview(closeButton_);

    ui::Point centre{frame.size.width / 2, frame.size.height / 2};
    outerContainer_ = std::make_shared<ui::View>(centred({60, 60}, centre));
    outerContainer_->setAlpha(0.6);
    outerContainer_->setBackgroundColor(ui::Color::white());
    outerContainer_->setOpaque(false);
    outerContainer_->layer().cornerRadius = 8;
    outerContainer_->layer().shadowColor = ui::Color::black();
    outerContainer_->layer().shadowOffset = {0, 6};
    outerContainer_->layer().shadowOpacity = 0.8f;
    outerContainer_->layer().shadowRadius = 8;
    addSubview(outerContainer_);

    // Placed in the outer box's coordinates, where (30, 30) is the middle. Being two points
    // smaller, it leaves a white rim one point wide, and its corner radius is less by that same
    // point so the curves stay parallel.
    innerContainer_ = std::make_shared<ui::View>(centred({58, 58}, {30, 30}));
    innerContainer_->setBackgroundColor(ui::Color::black());
    innerContainer_->setOpaque(false);
    innerContainer_->layer().cornerRadius = 7;
    outerContainer_->addSubview(innerContainer_);

    activityIndicator_ = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorStyle::WhiteLarge);
    activityIndicator_->startAnimating();
    activityIndicator_->setFrame(centred(activityIndicator_->frame().size, centre));
    addSubview(activityIndicator_);

    orientationObserver_ = sys::NotificationCenter::shared().addObserver(
        kDeviceOrientationDidChange, [this](const sys::Notification&) {
            setTransformForCurrentOrientationAnimated(true);
            setNeedsLayout();
        },
        this);
}

QNProgressOverlayView::~QNProgressOverlayView() {
    // The observer's callback captured a raw this, so it has to be removed before the view is
    // gone.
    sys::NotificationCenter::shared().removeObserver(orientationObserver_);
}

double QNProgressOverlayView::dimmingAlphaAt(double t) {
    // At the centre 0.9 - 1 is negative and clamps to 0, so the middle stays clear until t is
    // about 0.12. At t = 1 the result is 0.9 - 0.41, about 0.49.
    return std::clamp(0.9 - std::exp(-std::max(t, 0.0) / 1.1263), 0.0, 1.0);
}

void QNProgressOverlayView::show() {
    if (auto window = QNApplicationKeyWindow()) window->addSubview(shared_from_this());
    closeButton_->setHidden(true);
    setTransformForCurrentOrientationAnimated(false);
    updateCloseButtonPosition();
    // Both callbacks below hold the view weakly, so neither the fade's end nor the timer keeps a
    // dropped overlay alive. The button's delay counts from this call, not from the end of the
    // fade.
    std::weak_ptr<ui::View> weak = weak_from_this();
    ui::View::animate(kFadeSeconds, [this] { setAlpha(1); }, [weak](bool) {
        auto self = std::static_pointer_cast<QNProgressOverlayView>(weak.lock());
        if (!self) return;
        if (auto d = self->delegate.lock()) d->overlayDidAppear();
    });
    // Reveals are not withdrawn: after a quick hide and a new show, the
    // earlier show's reveal may bring the button back first.
    sys::MainLoop::shared().postAfter(sys::seconds(kCloseButtonDelaySeconds), [weak] {
        if (auto self = std::static_pointer_cast<QNProgressOverlayView>(weak.lock())) self->enableCloseButton();
    });
}

void QNProgressOverlayView::hide() {
    std::weak_ptr<ui::View> weak = weak_from_this();
    ui::View::animate(kFadeSeconds, [this] { setAlpha(0); }, [weak](bool) {
        if (auto self = weak.lock()) self->removeFromSuperview();
    });
}

void QNProgressOverlayView::enableCloseButton() {
    closeButton_->setHidden(false);
    ui::View::animate(0.2, [this] { closeButton_->setAlpha(1); });
}

void QNProgressOverlayView::closeButtonPressed() {
    // A press does not hide the overlay by itself; it stays up until hide is called.
    if (auto d = delegate.lock()) d->overlayCancelButtonPressed();
}

void QNProgressOverlayView::layoutSubviews() { updateCloseButtonPosition(); }

void QNProgressOverlayView::updateCloseButtonPosition() {
    const auto& info = QNAdvertisingInfo::current();
    double s = info.statusBarHidden ? 0 : 20;
    ui::Point p = closeButtonPortraitCenter_;
    ui::Rect b = bounds();
    double maxX = b.maxX(), maxY = b.maxY();
    ui::Point c;
    // The view keeps its portrait coordinates, so the corner the user sees as top right differs by
    // orientation, and s pushes the button away from the edge where the status bar lies. For a 320
    // by 480 view, a portrait centre of (299, 21) and a visible bar: portrait (299, 41), upside
    // down (21, 439), LandscapeRight (279, 459), LandscapeLeft (41, 21).
    switch (info.statusBarOrientation) {
        case ui::InterfaceOrientation::PortraitUpsideDown: c = {maxX - p.x, maxY - p.y - s}; break;
        case ui::InterfaceOrientation::LandscapeRight: c = {p.x - s, maxY - p.y}; break;
        case ui::InterfaceOrientation::LandscapeLeft: c = {s + maxX - p.x, p.y}; break;
        default: c = {p.x, p.y + s}; break;
    }
    closeButton_->setCenter(c);
}

void QNProgressOverlayView::setTransformForCurrentOrientationAnimated(bool animated) {
    float angle;
    switch (QNAdvertisingInfo::current().statusBarOrientation) {
        case ui::InterfaceOrientation::Portrait: angle = 0; break;
        case ui::InterfaceOrientation::PortraitUpsideDown: angle = static_cast<float>(M_PI); break;
        case ui::InterfaceOrientation::LandscapeLeft: angle = static_cast<float>(-M_PI_2); break;
        default: angle = static_cast<float>(M_PI_2); break;
    }
    auto apply = [this, angle] {
        // The angle is absolute and replaces the former transform, so repeated calls do not add
        // up.
        for (const auto& v : subviews()) v->setTransform(ui::Transform::rotation(angle));
    };
    if (animated)
        ui::View::animate(0.3, apply);
    else
        apply();
}
