/*
 * Reuses the overlay already on a screen's view, or adds one, and rewrites its texts and mode, so
 * a spinner can turn into a hint and back.
 */
#include "kit/ViewControllerProgressHUD.h"

#include "kit/XAppearance.h"
#include "platform/ui/ProgressHUD.h"

namespace {
std::shared_ptr<ui::ProgressHUD> overlay(ui::ViewController& vc, bool animated) {
    auto hud = ui::ProgressHUD::HUDForView(vc.view());
    if (!hud) return ui::ProgressHUD::showHUDAddedTo(vc.view(), animated);
    hud->show(animated);
    return hud;
}
}  // namespace

void showHint(ui::ViewController& vc, const std::string& text, double delay) {
    if (text.empty()) {
        ui::ProgressHUD::hideAllHUDsForView(vc.view(), true);
        return;
    }
    auto hud = overlay(vc, true);
    // A reused overlay may still carry a spinner's title; the hint uses only the details label.
    hud->labelText.clear();
    hud->detailsLabelFont = XSystemFont(14);
    hud->removeFromSuperViewOnHide = true;
    hud->mode = ui::ProgressHUDMode::Text;
    hud->detailsLabelText = text;
    hud->hideAfterDelay(true, delay);
}

void showLoadingAnimated(ui::ViewController& vc, const std::string& text, bool animated) {
    auto hud = overlay(vc, animated);
    hud->removeFromSuperViewOnHide = true;
    hud->labelText = text;
    // Drops the details text an earlier hint may have left on a reused overlay.
    hud->detailsLabelText.clear();
    hud->mode = ui::ProgressHUDMode::Indeterminate;
}

void showLoading(ui::ViewController& vc, bool animated) { showLoadingAnimated(vc, {}, animated); }

void hideLoading(ui::ViewController& vc, bool animated) { ui::ProgressHUD::hideAllHUDsForView(vc.view(), animated); }
