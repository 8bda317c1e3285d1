/*
 * Shows and hides an overlay, at once or after a delay. Every show, hide and delayed hide raises
 * one generation counter, so a waiting timer can tell whether a later call has replaced it.
 */
#include "platform/ui/ProgressHUD.h"

#include "platform/sys/MainLoop.h"

namespace ui {

std::shared_ptr<ProgressHUD> ProgressHUD::showHUDAddedTo(const std::shared_ptr<View>& view, bool animated) {
    auto hud = std::make_shared<ProgressHUD>(view ? view->bounds() : Rect());
    if (view) view->addSubview(hud);
    hud->show(animated);
    return hud;
}

std::shared_ptr<ProgressHUD> ProgressHUD::HUDForView(const std::shared_ptr<View>& view) {
    if (!view) return nullptr;
    const auto& subs = view->subviews();
    // Searched from the end, because later subviews lie on top.
    for (auto it = subs.rbegin(); it != subs.rend(); ++it)
        if (auto hud = std::dynamic_pointer_cast<ProgressHUD>(*it)) return hud;
    return nullptr;
}

int ProgressHUD::hideAllHUDsForView(const std::shared_ptr<View>& view, bool animated) {
    if (!view) return 0;
    int n = 0;
    // Walks a copy, since each hide takes the overlay out of the list being read.
    for (const auto& sub : std::vector<std::shared_ptr<View>>(view->subviews()))
        if (auto hud = std::dynamic_pointer_cast<ProgressHUD>(sub)) {
            hud->removeFromSuperViewOnHide = true;
            hud->hide(animated);
            ++n;
        }
    return n;
}

void ProgressHUD::show(bool) {
    ++generation_;
    showing_ = true;
    setHidden(false);
    setAlpha(1);
}

void ProgressHUD::hide(bool) {
    ++generation_;
    showing_ = false;
    setAlpha(0);
    setHidden(true);
    // Removal comes last, as the superview may hold the only reference to this overlay.
    if (removeFromSuperViewOnHide) removeFromSuperview();
}

void ProgressHUD::hideAfterDelay(bool animated, double delay) {
    // If this call takes generation 2 and a show then makes it 3, the timer finds 3, not 2, and
    // does nothing.
    const auto gen = ++generation_;
    // A weak pointer, so a waiting timer does not keep a dropped overlay alive.
    std::weak_ptr<View> weak = weak_from_this();
    sys::postAfter(sys::seconds(delay), [weak, gen, animated] {
        auto hud = std::static_pointer_cast<ProgressHUD>(weak.lock());
        if (hud && hud->generation_ == gen) hud->hide(animated);
    });
}

}  // namespace ui
