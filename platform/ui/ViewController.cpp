/*
 * Loads root views on demand and moves visibility between controllers tied by three links: a weak
 * one to the container (parent_), a weak one to the presenter (presenting_) and an owning one to
 * the presented controller (presented_). Presenting and dismissing climb the weak links to the
 * controller that holds presented_, then change the links, the window's subviews and the
 * visibility through disappear() and appear(). Those two run the hooks and keep visible_.
 * Presenting and dismissing use shared_from_this(), so a controller must be held by a shared_ptr.
 */
#include "platform/ui/ViewController.h"

#include "platform/sys/MainLoop.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

namespace ui {

namespace {
StatusBarStyle gStatusBarStyle = StatusBarStyle::Default;

void postCompletion(bool animated, std::function<void()> completion) {
    if (!completion) return;
    if (animated) sys::postAfter(sys::seconds(0.3), std::move(completion));
    else sys::post(std::move(completion));
}
}  // namespace

StatusBarStyle StatusBar::style() { return gStatusBarStyle; }
void StatusBar::setStyle(StatusBarStyle s, bool) { gStatusBarStyle = s; }

ViewController::~ViewController() = default;

std::shared_ptr<View> ViewController::view() {
    // loading_ stops a loadView() override that calls view() from starting the load again; it gets
    // view_ as it stands, possibly null.
    if (!view_ && !loading_) {
        loading_ = true;
        loadView();
        // An override of loadView() may set nothing, and the lines below need a view.
        if (!view_) view_ = std::make_shared<View>(Screen::bounds());
        view_->setOwningViewController(weak_from_this());
        viewDidLoad();
        loading_ = false;
    }
    return view_;
}

void ViewController::setView(std::shared_ptr<View> v) {
    view_ = std::move(v);
    if (view_) view_->setOwningViewController(weak_from_this());
}

void ViewController::loadView() { setView(std::make_shared<View>(Screen::bounds())); }

void ViewController::setTitle(const std::string& t) {
    title_ = t;
    if (navigationItem_) navigationItem_->title = t;
}

std::shared_ptr<NavigationItem> ViewController::navigationItem() {
    if (!navigationItem_) {
        navigationItem_ = std::make_shared<NavigationItem>();
        navigationItem_->title = title_;
    }
    return navigationItem_;
}

std::shared_ptr<NavigationController> ViewController::navigationController() const {
    // The search starts at the parent, so a navigation controller does not answer itself.
    for (auto p = parent_.lock(); p; p = p->parent_.lock())
        if (auto nav = std::dynamic_pointer_cast<NavigationController>(p)) return nav;
    return nullptr;
}

std::shared_ptr<ViewController> ViewController::presentingViewController() const {
    if (auto p = presenting_.lock()) return p;
    // A child of a presented container answers its container's presenter.
    for (auto p = parent_.lock(); p; p = p->parent_.lock())
        if (auto q = p->presenting_.lock()) return q;
    return nullptr;
}

void ViewController::presentViewController(const std::shared_ptr<ViewController>& vc, bool animated,
                                           std::function<void()> completion) {
    auto self = shared_from_this();
    while (auto p = self->parent_.lock()) self = p;
    if (self.get() != this) return self->presentViewController(vc, animated, std::move(completion));
    // One presentation at a time: with a null vc or one already up, nothing changes and the
    // completion is not posted.
    if (!vc || presented_) return;
    presented_ = vc;
    vc->presenting_ = weak_from_this();
    // isViewLoaded() is asked first so that presenting does not load this controller's own view.
    if (auto w = isViewLoaded() ? view()->window() : nullptr) {
        auto v = vc->view();
        v->setFrame(w->bounds());
        w->addSubview(v);
    }
    if (visible_) {
        disappear(animated);
        vc->appear(animated);
    }
    postCompletion(animated, std::move(completion));
}

void ViewController::dismissViewControllerAnimated(bool animated, std::function<void()> completion) {
    auto self = shared_from_this();
    if (!presented_) {
        // The presenter has presented_ set, so the call made on it takes the path below.
        if (auto p = presentingViewController()) return p->dismissViewControllerAnimated(animated, std::move(completion));
        while (auto p = self->parent_.lock()) self = p;
        if (self.get() != this) return self->dismissViewControllerAnimated(animated, std::move(completion));
        // Nothing to dismiss: the completion still runs.
        postCompletion(false, std::move(completion));
        return;
    }
    // Everything presented above goes too.
    auto top = presented_;
    while (top->presented_) top = top->presented_;
    // Read before the loop, because disappear() clears visible_.
    const bool wasVisible = top->visible_;
    // Goes from the top down. If A presents B and B presents C, A removes C, then B, and stops at
    // itself.
    for (auto vc = top; vc && vc.get() != this;) {
        vc->disappear(animated);
        if (vc->isViewLoaded()) vc->view()->removeFromSuperview();
        // Locked before the links are cut, since the next step goes through it.
        auto up = vc->presenting_.lock();
        if (up) up->presented_.reset();
        vc->presenting_.reset();
        vc = up;
    }
    if (wasVisible) appear(animated);
    postCompletion(animated, std::move(completion));
}

void ViewController::appear(bool animated) {
    if (visible_) return;
    auto v = view();
    viewWillAppear(animated);
    // Layout is forced here so that viewDidAppear() finds the views in place.
    v->setNeedsLayout();
    v->layoutIfNeeded();
    visible_ = true;
    viewDidAppear(animated);
    if (auto child = childForAppearance()) child->appear(animated);
}

void ViewController::disappear(bool animated) {
    if (!visible_) return;
    // The child goes first, the reverse of appear(), where the container's hooks run before the
    // child's.
    if (auto child = childForAppearance()) child->disappear(animated);
    viewWillDisappear(animated);
    visible_ = false;
    viewDidDisappear(animated);
}

}  // namespace ui
