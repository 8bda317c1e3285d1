#include "platform/ui/NavigationController.h"

#include <algorithm>

#include "platform/ui/Screen.h"

namespace ui {

void NavigationBar::pushNavigationItem(const std::shared_ptr<NavigationItem>& item, bool) {
    if (item) items_.push_back(item);
    setNeedsLayout();
    layoutIfNeeded();
}

void NavigationBar::popNavigationItem(bool) {
    if (!items_.empty()) items_.pop_back();
    setNeedsLayout();
    layoutIfNeeded();
}

void NavigationBar::layoutSubviews() {
    View::layoutSubviews();
    auto item = topItem();
    const Size s = bounds().size;
    const CGFloat top = std::max<CGFloat>(0, s.height - kContentHeight);
    const CGFloat mid = top + std::min(s.height, kContentHeight) / 2;
    auto place = [&](std::shared_ptr<View>& shown, const std::shared_ptr<BarButtonItem>& button, bool left) {
        std::shared_ptr<View> wanted = button ? button->customView : nullptr;
        if (shown && shown != wanted && shown->superview().get() == this) shown->removeFromSuperview();
        if (!wanted) shown = nullptr;
        if (wanted && wanted != shown && wanted->superview().get() == this) {
            // A screen that put the view on the bar itself keeps its place.
            shown = nullptr;
            return;
        }
        // Placed once, when it first shows: the screen may move it after.
        if (!wanted || wanted == shown) return;
        shown = wanted;
        if (wanted->superview().get() != this) addSubview(wanted);
        Rect f = wanted->frame();
        f.origin.x = left ? kSideMargin : s.width - kSideMargin - f.size.width;
        f.origin.y = mid - f.size.height / 2;
        wanted->setFrame(f);
    };
    place(leftShown_, item ? item->leftBarButtonItem : nullptr, true);
    place(rightShown_, item ? item->rightBarButtonItem : nullptr, false);
    // A title view stands for the title, where its screen put it.
    if (item && item->titleView && item->titleView->superview().get() != this) addSubview(item->titleView);
    const std::string title = item && !item->titleView ? item->title : std::string();
    if (title.empty() && !titleLabel_) return;
    if (!titleLabel_) {
        titleLabel_ = std::make_shared<Label>();
        titleLabel_->setTextAlignment(TextAlignment::Center);
        titleLabel_->setUserInteractionEnabled(false);
        addSubview(titleLabel_);
    }
    titleLabel_->setFont(titleFont);
    titleLabel_->setTextColor(titleColor);
    titleLabel_->setText(title);
    titleLabel_->setHidden(title.empty());
    const CGFloat side = std::max(leftShown_ ? leftShown_->frame().maxX() : 0,
                                  rightShown_ ? s.width - rightShown_->frame().minX() : 0) + kSideMargin;
    const CGFloat h = titleFont.lineHeight();
    titleLabel_->setFrame(Rect(side, mid - h / 2, std::max<CGFloat>(0, s.width - 2 * side), h));
}

NavigationController::NavigationController() = default;

std::shared_ptr<NavigationController> NavigationController::createWithRoot(const std::shared_ptr<ViewController>& root) {
    auto nav = std::make_shared<NavigationController>();
    if (root) nav->pushViewController(root, false);
    return nav;
}

std::shared_ptr<NavigationBar> NavigationController::navigationBar() {
    if (!bar_) bar_ = std::make_shared<NavigationBar>(Rect(0, 20, Screen::bounds().width(), 44));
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
    v->addSubview(navigationBar());
}

void NavigationController::viewDidLayoutSubviews() {
    auto b = navigationBar();
    b->setFrame(Rect(0, b->frame().minY(), view()->bounds().width(), b->frame().height()));
    if (auto top = topViewController(); top && top->isViewLoaded()) {
        top->view()->setFrame(view()->bounds());
        top->view()->layoutIfNeeded();
    }
}

void NavigationController::showTop(const std::shared_ptr<ViewController>& old, bool animated) {
    auto top = topViewController();
    const bool shown = isVisible();
    if (old && old != top) {
        if (shown) old->disappear(animated);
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
    old->setParentViewController({});
    return old;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToViewController(
    const std::shared_ptr<ViewController>& vc, bool animated) {
    auto it = std::find(stack_.begin(), stack_.end(), vc);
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
    return NavigationController::popToViewController(stack_.front(), animated);
}

void NavigationController::setViewControllers(std::vector<std::shared_ptr<ViewController>> vcs, bool animated) {
    auto old = topViewController();
    for (auto& vc : stack_) vc->setParentViewController({});
    stack_ = std::move(vcs);
    for (auto& vc : stack_) vc->setParentViewController(weak_from_this());
    showTop(old, animated);
}

void NavigationController::setNavigationBarHidden(bool hidden, bool) {
    barHidden_ = hidden;
    navigationBar()->setHidden(hidden);
}

}  // namespace ui
