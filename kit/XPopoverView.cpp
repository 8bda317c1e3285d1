/*
 * Shows a content view as a pop-over, either inside the key window or in an alert-level window of
 * its own. Both forms are made hidden by createWithView, and setHidden(false) then fades them in.
 * The first form hangs in the key window's view tree while shown; the second is kept in a static
 * list from showing to hiding. The window's root controller adds the content and keeps it centred.
 */
#include "kit/XPopoverView.h"

#include <algorithm>

#include "kit/ImageHelper.h"
#include "kit/ViewSizes.h"
#include "kit/XAppearance.h"
#include "platform/sys/Shared.h"
#include "platform/ui/Screen.h"

namespace {
constexpr double kFadeSeconds = 0.4;
constexpr double kBlurRadius = 40;

// Fades the view in; both steps reach it weakly.
void fadeIn(ui::View& v) {
    v.setAlpha(0);
    std::weak_ptr<ui::View> weak = v.weak_from_this();
    ui::View::animate(
        kFadeSeconds,
        [weak] {
            if (auto s = weak.lock()) s->setAlpha(1);
        },
        [weak](bool) {
            if (auto s = weak.lock()) s->setAlpha(1);
        });
}
}  // namespace

std::shared_ptr<XPopoverView> XPopoverView::createWithView(std::shared_ptr<ui::View> content) {
    auto p = create<XPopoverView>();
    p->content_ = std::move(content);
    return p;
}

void XPopoverView::initWithFrame(const ui::Rect&) {
    // The frame passed in is ignored, as the pop-over covers the screen.
    setFrame(ui::Screen::bounds());
    _setHidden(true);
    setUserInteractionEnabled(true);
    setBackgroundColor(ui::Color::clear());
    if (blurryBackground()) {
        bgView = std::make_shared<ui::ImageView>();
        bgView->setBackgroundColor(XColorWithHexAlpha(0, 0.3));
        addSubview(bgView);
        overView_ = std::make_shared<ui::View>();
        overView_->setBackgroundColor(XColorWithRGBA(33, 33, 33, 0.3));
        bgView->addSubview(overView_);
    }
    view();
}

void XPopoverView::setHidden(bool hidden) {
    // Showing twice must not add the view again or restart the fade.
    if (hidden == this->hidden()) return;
    if (hidden) {
        _setHidden(true);
        removeFromSuperview();
        return;
    }
    auto key = ui::Window::keyWindow();
    // The view stays hidden, so a later call can try again.
    if (!key) return;  // nowhere to show it
    if (blurryBackground() && bgView) {
        // The snapshot is taken before this view joins the key window, so the pop-over is not part
        // of its own background.
        if (auto snapshot = imageFromView(*key)) bgView->setImage(blurredImageWithRadius(*snapshot, kBlurRadius));
    }
    if (auto content = view()) {
        addSubview(content);
        content->setCenter(ui::Point{width(*this) / 2, height(*this) / 2});
    }
    setAlpha(0);
    key->addSubview(shared_from_this());
    _setHidden(false);
    fadeIn(*this);
}

void XPopoverView::layoutSubviews() {
    // The background is sized first because the overlay takes its bounds.
    if (bgView) bgView->setFrame(bounds());
    if (bgView && overView_) overView_->setFrame(bgView->bounds());
}

void QNPopOverViewController::viewDidLoad() {
    XViewController::viewDidLoad();
    view()->setBackgroundColor(ui::Color::clear());
    if (popOverView_) view()->addSubview(popOverView_);
}

void QNPopOverViewController::viewDidLayoutSubviews() {
    XViewController::viewDidLayoutSubviews();
    if (popOverView_) popOverView_->setCenter(ui::Point{width(*view()) / 2, height(*view()) / 2});
}

void QNPopOverViewController::hide() {
    // Does nothing while the view is in no window.
    if (auto w = view()->window()) w->setHidden(true);
}

// Strong references: a shown window stays alive even when its creator keeps none.
std::vector<std::shared_ptr<XPopOverWindow>>& XPopOverWindow::windows() {
    static sys::Shared<std::vector<std::shared_ptr<XPopOverWindow>>> list("kit.XPopOverWindow",
                                                                          [](auto& all) { all.clear(); });
    return *list;
}

XPopOverWindow::XPopOverWindow() : ui::Window(ui::Screen::bounds()) {
    // The base method is called directly because this class's setHidden uses shared_from_this,
    // which throws during construction.
    ui::View::setHidden(true);
    setBackgroundColor(XColorWithHexAlpha(0, 0.4));
    setWindowLevel(ui::kWindowLevelAlert);
}

std::shared_ptr<XPopOverWindow> XPopOverWindow::createWithView(std::shared_ptr<ui::View> content) {
    auto w = std::make_shared<XPopOverWindow>();
    w->content_ = std::move(content);
    w->setRootViewController(std::make_shared<QNPopOverViewController>(w->content_));
    return w;
}

void XPopOverWindow::setHidden(bool hidden) {
    // While the related controller's view is hidden, requests to show and to hide are both
    // ignored.
    if (auto rel = relativeViewController.lock(); rel && rel->isViewLoaded() && rel->view()->hidden()) return;
    if (hidden == this->hidden()) return;
    auto& list = windows();
    // This reference also keeps the window alive while its list entry, perhaps the last other one,
    // is erased.
    auto self = std::static_pointer_cast<XPopOverWindow>(shared_from_this());
    if (hidden) {
        ui::View::setHidden(true);
        list.erase(std::remove(list.begin(), list.end(), self), list.end());
        return;
    }
    setAlpha(0);
    ui::View::setHidden(false);
    fadeIn(*this);
    if (std::find(list.begin(), list.end(), self) == list.end()) list.push_back(self);
}
