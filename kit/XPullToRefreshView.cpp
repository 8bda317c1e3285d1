/*
 * Shows a pull's progress: each setState call swaps the icon, the text and the icon's motion for
 * the given state. The view decides no state itself, it only displays the one it is handed. The
 * endless spin of the refreshing state lives on the icon's layer and lasts until a later state
 * without the refreshing bit clears it. layoutSubviews places both parts from their current sizes.
 */
#include "kit/XPullToRefreshView.h"

#include <cmath>

#include "kit/LabelHelper.h"
#include "kit/ViewSizes.h"

namespace {
constexpr const char* kIdleText = "下拉刷新";
constexpr const char* kReleaseText = "松手刷新";
constexpr const char* kRefreshingText = "正在刷新";
constexpr const char* kFailedText = "刷新失败";
constexpr const char* kRefreshingIcon = "icon-75";
constexpr const char* kIdleIcon = "icon-76";
constexpr const char* kRotateKey = "Rotate";
}  // namespace

XPullToRefreshView::XPullToRefreshView(const ui::Rect& frame) : ui::View(frame) {
    label_ = labelWithFontSizeColor(16, ui::Color::rgba(0.5, 0.5, 0.5));
    icon_ = std::make_shared<ui::ImageView>();
    addSubview(icon_);
    addSubview(label_);
}

// The icon follows the refreshing bit, but text and motion need an exact match: a combined value
// such as 4 | 8 = 12 gets the refreshing icon and keeps the old text.
void XPullToRefreshView::setState(unsigned state) {
    state_ = state;
    if (state & XPRLMRefreshing) {
        icon_->setImage(ui::Image::imageNamed(kRefreshingIcon));
    } else {
        // The spin repeats forever, so it must be removed here, and ahead of the switch, so that
        // the turns started below are not removed with it.
        icon_->layer().removeAllAnimations();
        icon_->setImage(ui::Image::imageNamed(kIdleIcon));
    }
    icon_->sizeToFit();
    switch (state) {
        case XPRLMIdle:
            label_->setText(kIdleText);
            ui::View::animate(0.2, [&] { icon_->setTransform(ui::Transform::rotation(M_PI)); });
            return;
        case XPRLMPullTriggered:
            label_->setText(kReleaseText);
            ui::View::animate(0.2, [&] { icon_->setTransform(ui::Transform::identity()); });
            return;
        case XPRLMRefreshing: {
            label_->setText(kRefreshingText);
            ui::LayerAnimation spin;
            spin.keyPath = "transform.rotation.z";
            spin.values = {-M_PI, M_PI};
            spin.duration = 1;
            spin.repeatCount = ui::LayerAnimation::kRepeatForever;
            icon_->layer().addAnimation(spin, kRotateKey);
            return;
        }
        case XPRLMRefreshFailed:
            icon_->stopAnimating();
            label_->setText(kFailedText);
            break;
        default:
            break;
    }
    setNeedsLayout();
    layoutIfNeeded();
}

void XPullToRefreshView::layoutSubviews() {
    x_sizeToFit(*label_);
    const double w = width(*this);
    // The margin that centres icon, 10-point gap and label as one group: with widths 320, 20 and
    // 64 it is (320 - 94) / 2 = 113, so the icon spans 113 to 133 and the label 143 to 207.
    const double m = (w - (width(*icon_) + width(*label_) + 10)) / 2;
    setLeft(*icon_, m);
    setCenterY(*icon_, height(*this) / 2);
    setRight(*label_, w - m);
    setCenterY(*label_, height(*this) / 2);
}
