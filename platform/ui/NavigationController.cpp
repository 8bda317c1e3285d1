/*
 * Keeps a stack of screens and the bar's stack of items in step. Each change edits the screen
 * stack first, then the bar's items, then hands the former top to showTop, which swaps the views
 * and reports to the screens and the delegate. The bar is made on first use, and its back button
 * pops through the same path as a caller.
 */
#include "platform/ui/NavigationController.h"

#include <algorithm>

#include "platform/ui/Screen.h"

namespace ui {

NavigationController::NavigationController() = default;

std::shared_ptr<NavigationController> NavigationController::createWithRoot(const std::shared_ptr<ViewController>& root) {
    auto nav = std::make_shared<NavigationController>();
    if (root) nav->pushViewController(root, false);
    return nav;
}

std::shared_ptr<NavigationBar> NavigationController::navigationBar() {
    if (!bar_) {
        bar_ = std::make_shared<NavigationBar>(Rect(0, NavigationBar::kStatusBarHeight, Screen::bounds().width(),
                                                    NavigationBar::kContentHeight));
        // weak_from_this is empty until a shared_ptr owns the controller, so the bar can't be made
        // in the constructor. Being weak, it also keeps the bar from holding its own controller
        // alive.
        std::weak_ptr<ViewController> weak = weak_from_this();
        bar_->backAction = [weak] {
            if (auto self = std::static_pointer_cast<NavigationController>(weak.lock()))
                self->popViewControllerAnimated(true);
        };
    }
    return bar_;
}

void NavigationController::loadView() {
    setView(std::make_shared<View>(Screen::bounds()));
    auto v = view();
    if (auto top = topViewController()) {
        auto tv = top->view();
        tv->setFrame(v->bounds());
        v->addSubview(tv);
    }
    navigationBar()->setHidden(barHidden_);
    // Added after the top screen's view so that the bar lies over it.
    v->addSubview(navigationBar());
}

void NavigationController::viewDidLayoutSubviews() {
    auto b = navigationBar();
    // Only the width follows the stack's view; the bar keeps its y and height.
    b->setFrame(Rect(0, b->frame().minY(), view()->bounds().width(), b->frame().height()));
    if (auto top = topViewController(); top && top->isViewLoaded()) {
        top->view()->setFrame(view()->bounds());
        top->view()->layoutIfNeeded();
    }
}

// Expects stack_ and the bar's items to be updated already, with old as the top from before the
// change. Screens hear of appearing and disappearing only while the stack is visible; the delegate
// hears whenever there is a new top.
void NavigationController::showTop(const std::shared_ptr<ViewController>& old, bool animated) {
    auto top = topViewController();
    const bool shown = isVisible();
    if (old && old != top) {
        if (shown) old->disappear(animated);
        // The old view is left alone if it has since moved to another parent.
        if (old->isViewLoaded() && old->view()->superview().get() == (isViewLoaded() ? view().get() : nullptr))
            old->view()->removeFromSuperview();
    }
    if (top && isViewLoaded()) {
        auto tv = top->view();
        tv->setFrame(view()->bounds());
        view()->insertSubviewBelow(tv, navigationBar());
        if (shown) top->appear(animated);
    }
    if (top && old != top)
        if (auto d = delegate()) d->navigationControllerDidShow(*this, top, animated);
}

void NavigationController::pushViewController(const std::shared_ptr<ViewController>& vc, bool animated) {
    // A screen can be on the stack only once; null or a repeat leaves both the stack and the bar
    // unchanged.
    if (!vc || std::find(stack_.begin(), stack_.end(), vc) != stack_.end()) return;
    auto old = topViewController();
    vc->setParentViewController(weak_from_this());
    stack_.push_back(vc);
    navigationBar()->pushNavigationItem(vc->navigationItem(), animated);
    showTop(old, animated);
}

std::shared_ptr<ViewController> NavigationController::popViewControllerAnimated(bool animated) {
    if (stack_.size() < 2) return nullptr;
    auto old = stack_.back();
    stack_.pop_back();
    navigationBar()->popNavigationItem(animated);
    showTop(old, animated);
    // Cleared after showTop, so the screen still has its parent while it is told to disappear.
    old->setParentViewController({});
    return old;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToViewController(
    const std::shared_ptr<ViewController>& vc, bool animated) {
    auto it = std::find(stack_.begin(), stack_.end(), vc);
    // From A, B, C, D, popping to B answers C and D, pops two bar items and calls showTop once
    // with D. A target that is already on top, or not on the stack, gives an empty list.
    if (it == stack_.end() || it + 1 == stack_.end()) return {};
    auto old = stack_.back();
    std::vector<std::shared_ptr<ViewController>> popped(it + 1, stack_.end());
    stack_.erase(it + 1, stack_.end());
    for (std::size_t i = 0; i < popped.size(); ++i) navigationBar()->popNavigationItem(animated);
    showTop(old, animated);
    for (auto& p : popped) p->setParentViewController({});
    return popped;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToRootViewControllerAnimated(bool animated) {
    if (stack_.empty()) return {};
    // The qualified name calls this class's version even if a subclass overrides it.
    return NavigationController::popToViewController(stack_.front(), animated);
}

void NavigationController::setViewControllers(std::vector<std::shared_ptr<ViewController>> vcs, bool animated) {
    auto old = topViewController();
    // Parents are cleared before the new ones are set, so a screen in both lists ends up with this
    // stack as its parent.
    for (auto& vc : stack_) vc->setParentViewController({});
    stack_ = std::move(vcs);
    std::vector<std::shared_ptr<NavigationItem>> items;
    for (auto& vc : stack_) {
        vc->setParentViewController(weak_from_this());
        items.push_back(vc->navigationItem());
    }
    navigationBar()->setItems(std::move(items), animated);
    showTop(old, animated);
}

void NavigationController::setNavigationBarHidden(bool hidden, bool) {
    barHidden_ = hidden;
    navigationBar()->setHidden(hidden);
}

}  // namespace ui
