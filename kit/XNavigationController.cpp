/*
 * Lets a drag pop the top navigation screen by moving the live view over a stored picture of the
 * stack. Pushing saves a picture and popping drops the last one, so the end of screenShotsList is
 * what a drag reveals. The pan recognizer made when the view loads drives paningGestureReceive,
 * which sets up the backdrop, moves the layers through moveViewWithX and settles them on release.
 * XNavigationController acts as delegate to decide where and on which screens a drag may start,
 * and updates the bar on pushes and pops. Controllers must be owned by a shared_ptr, because
 * loading the view and dragging call shared_from_this.
 */
#include "kit/XNavigationController.h"

#include <algorithm>

#include "kit/ViewSizes.h"
#include "platform/sys/MainLoop.h"
#include "platform/sys/Shared.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

namespace {
constexpr const char* kShadowImageName = "leftside_shadow_bg";
constexpr double kDragEdge = 10;
constexpr double kPopDistance = 50;
constexpr double kSettleSeconds = 0.3;

// One flag serves every stack in the process, so the extra loop pass in addSubcontroller belongs
// to the first call overall, not to the first call on each controller.
bool& firstSubcontrollerDone() {
    static sys::Shared<bool> done("kit.XNavigationController", [](bool&) { XNavigationController::resetForTesting(); });
    return *done;
}
}  // namespace

KKNavigationController::KKNavigationController() { screenShotsList.reserve(2); }

// The backdrop is inserted into the superview of this controller's view, not into the view itself,
// so it has to be removed explicitly or it could stay on screen after the stack is gone.
KKNavigationController::~KKNavigationController() {
    screenShotsList.clear();
    if (backgroundView) backgroundView->removeFromSuperview();
}

void KKNavigationController::loadView() {
    ui::NavigationController::loadView();
    viewDidLoadKK();
}

void KKNavigationController::viewDidLoadKK() {
    auto v = view();
    auto shadow = std::make_shared<ui::ImageView>(ui::Image::imageNamed(kShadowImageName));
    // Sits just outside the view's left edge as its subview, so it travels with the view and shows
    // over the screenshot during a drag.
    shadow->setFrame(ui::Rect(-10, 0, 10, height(*v)));
    v->addSubview(shadow);
    // The controller owns the recognizer, so a strong capture in its handler would form a cycle
    // and keep both alive.
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    dragBackRecognizer = std::make_shared<ui::PanGestureRecognizer>([weak](ui::GestureRecognizer& g) {
        if (auto self = std::static_pointer_cast<KKNavigationController>(weak.lock()))
            self->paningGestureReceive(static_cast<ui::PanGestureRecognizer&>(g));
    });
    v->addGestureRecognizer(dragBackRecognizer);
}

void KKNavigationController::pushViewController(const std::shared_ptr<ui::ViewController>& vc, bool animated) {
    // Captured before the base push, while the view still shows the screen that a later pop
    // returns to.
    screenShotsList.push_back(capture());
    ui::NavigationController::pushViewController(vc, animated);
}

std::shared_ptr<ui::ViewController> KKNavigationController::popViewControllerAnimated(bool animated) {
    if (!screenShotsList.empty()) screenShotsList.pop_back();
    return ui::NavigationController::popViewControllerAnimated(animated);
}

std::shared_ptr<ui::Image> KKNavigationController::capture() { return imageFromView(*view()); }

void KKNavigationController::moveViewWithX(double x) {
    const ui::Rect screen = ui::Screen::bounds();
    x = std::max(0.0, std::min(x, screen.width()));
    setLeft(*view(), x);
    if (blackMask_) blackMask_->setAlpha(0.4 - x / 800);
    if (lastScreenShotView_)
        lastScreenShotView_->setFrame(
            ui::Rect(startX_ + x * (std::abs(startX_) / screen.width()), 0, screen.width(), screen.height()));
}

void KKNavigationController::paningGestureReceive(ui::PanGestureRecognizer& pan) {
    // Checked in every gesture state: with a single screen there is nothing below to reveal.
    if (viewControllers().size() < 2 || !canDragBack) return;
    const ui::Point touch = pan.locationInView(ui::Window::keyWindow().get());
    auto self = std::static_pointer_cast<KKNavigationController>(shared_from_this());
    std::weak_ptr<KKNavigationController> weak = self;
    // A drag that falls short or is cancelled returns the view to where it was.
    auto slideBack = [&] {
        ui::View::animate(
            kSettleSeconds, [&] { moveViewWithX(0); },
            [weak](bool) {
                auto s = weak.lock();
                if (!s) return;
                s->isMoving = false;
                if (s->backgroundView) s->backgroundView->setHidden(true);
            });
    };
    switch (pan.state()) {
        case ui::GestureState::Began: {
            isMoving = true;
            startTouch_ = touch;
            auto v = view();
            // The backdrop and mask are built on the first drag and reused; the screenshot view is
            // replaced on each drag, since the last picture changes with pushes and pops.
            if (!backgroundView) {
                backgroundView = std::make_shared<ui::View>(ui::Rect(ui::Point{0, 0}, v->frame().size));
                if (auto parent = v->superview()) parent->insertSubviewBelow(backgroundView, v);
                blackMask_ = std::make_shared<ui::View>(ui::Rect(ui::Point{0, 0}, v->frame().size));
                blackMask_->setBackgroundColor(ui::Color::black());
                backgroundView->addSubview(blackMask_);
            }
            backgroundView->setHidden(false);
            if (lastScreenShotView_) lastScreenShotView_->removeFromSuperview();
            lastScreenShotView_ = std::make_shared<ui::ImageView>(screenShotsList.empty() ? nullptr
                                                                                          : screenShotsList.back());
            startX_ = -200;
            setLeft(*lastScreenShotView_, startX_);
            backgroundView->insertSubviewBelow(lastScreenShotView_, blackMask_);
            break;
        }
        case ui::GestureState::Ended:
            // The distance is measured from the touch at Began and must exceed the limit: a drag
            // from 4 to 54 slides back, one from 4 to 55 pops.
            if (touch.x - startTouch_.x > kPopDistance) {
                ui::View::animate(
                    kSettleSeconds, [&] { moveViewWithX(ui::Screen::bounds().width()); },
                    [weak](bool) {
                        auto s = weak.lock();
                        if (!s) return;
                        // Popped without animation because the view has already slid off. The
                        // virtual call also drops the used screenshot and, in
                        // XNavigationController, updates the bar; the view then returns to 0
                        // showing the screen below.
                        s->popViewControllerAnimated(false);
                        setLeft(*s->view(), 0);
                        s->isMoving = false;
                    });
            } else {
                slideBack();
            }
            return;
        case ui::GestureState::Cancelled:
            slideBack();
            return;
        default:
            break;
    }
    // Began reaches this too, with a distance of 0, which puts the mask and screenshot at their
    // starting values.
    if (isMoving) moveViewWithX(touch.x - startTouch_.x);
}

std::shared_ptr<XNavigationController> XNavigationController::create() {
    auto nav = std::make_shared<XNavigationController>();
    nav->setDelegate(std::static_pointer_cast<ui::NavigationControllerDelegate>(nav));
    return nav;
}

void XNavigationController::viewDidLoadKK() {
    // The base call creates dragBackRecognizer, so it must come before the delegate is set.
    KKNavigationController::viewDidLoadKK();
    dragBackRecognizer->setDelegate(
        std::static_pointer_cast<ui::GestureRecognizerDelegate>(std::static_pointer_cast<XNavigationController>(
            shared_from_this())));
}

void XNavigationController::pushViewController(const std::shared_ptr<ui::ViewController>& vc, bool animated) {
    KKNavigationController::pushViewController(vc, animated);
    if (vc) setNavigationBarHidden(hideNavigationBar(*vc), false);
}

std::shared_ptr<ui::ViewController> XNavigationController::popViewControllerAnimated(bool animated) {
    const auto& stack = viewControllers();
    // Looked up before the pop, while the screen below is still second from the end. With fewer
    // than two screens it is null and the bar is left alone.
    auto below = stack.size() >= 2 ? stack[stack.size() - 2] : nullptr;
    auto popped = KKNavigationController::popViewControllerAnimated(animated);
    if (below) setNavigationBarHidden(hideNavigationBar(*below), false);
    return popped;
}

// The root survives the pop, so the bar can be set from it beforehand. Trimming the screenshots
// afterwards subtracts 1 only when the stack is not empty, as 0 - 1 would wrap to a huge unsigned
// size.
std::vector<std::shared_ptr<ui::ViewController>> XNavigationController::popToRootViewControllerAnimated(bool animated) {
    if (!viewControllers().empty()) setNavigationBarHidden(hideNavigationBar(*viewControllers().front()), false);
    auto popped = KKNavigationController::popToRootViewControllerAnimated(animated);
    // One screenshot per screen above the root.
    screenShotsList.resize(std::min(screenShotsList.size(), viewControllers().size() - (viewControllers().empty() ? 0 : 1)));
    return popped;
}

void XNavigationController::dismissViewControllerAnimated(bool animated, std::function<void()> completion) {
    dismissSynchronously(animated, std::move(completion), [this](bool a, std::function<void()> c) {
        // The qualified call goes to the base version; an unqualified one would re-enter this
        // override.
        ui::NavigationController::dismissViewControllerAnimated(a, std::move(c));
    });
}

void XNavigationController::navigationControllerDidShow(ui::NavigationController&,
                                                        const std::shared_ptr<ui::ViewController>& vc, bool) {
    interactivePopGestureRecognizer()->setEnabled(false);
    // Re-evaluated for each screen shown; a null controller turns dragging off. The recognizer
    // does not exist until the view has loaded, hence the check.
    if (dragBackRecognizer) dragBackRecognizer->setEnabled(vc && enableDragBack(*vc));
}

bool XNavigationController::gestureRecognizerShouldReceiveTouch(ui::GestureRecognizer& g, ui::Point p) {
    // Limits the drag to touches starting at x = 10 or less; other recognizers using this delegate
    // are not restricted.
    if (&g == dragBackRecognizer.get()) return p.x <= kDragEdge;
    return true;
}

void XNavigationController::addSubcontroller(const std::shared_ptr<ui::ViewController>& vc, bool animated, int) {
    pushViewController(vc, animated);
    if (!firstSubcontrollerDone()) {
        // Set before the loop runs, so a push made from within that pass does not start another
        // one.
        firstSubcontrollerDone() = true;
        sys::MainLoop::shared().runOneSource(std::chrono::seconds(1));
    }
}

void XNavigationController::resetForTesting() { firstSubcontrollerDone() = false; }

void syncDismissViewControllerWithoutAnimation(ui::NavigationController& nav) {
    auto presented = nav.presentedViewController();
    if (!presented) return;
    dismissSynchronously(false, {}, [&nav](bool a, std::function<void()> c) {
        // Naming ui::ViewController bypasses the navigation controllers' overrides, including the
        // one above that itself goes through dismissSynchronously.
        nav.ui::ViewController::dismissViewControllerAnimated(a, std::move(c));
    });
}

void XNavigationBarButtonTabBarStyle::layoutSubviews() {
    ui::Button::layoutSubviews();
    auto& label = titleLabel();
    auto& image = imageView();
    const ui::Size labelSize = label->sizeThatFits(size(*this));
    // The title is capped at the button's own size: a 90-point-wide title in a 60-point button
    // becomes 60 wide. Sizes are set before positions, because the bottom and centre placements
    // depend on them.
    setSize(*label, ui::Size{std::min(labelSize.width, width(*this)), std::min(labelSize.height, height(*this))});
    image->sizeToFit();
    setTop(*image, 0);
    setCenterX(*image, width(*this) / 2);
    setBottom(*label, height(*this));
    setCenterX(*label, width(*this) / 2);
}
