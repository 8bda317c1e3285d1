#include "platform/ui/PageControl.h"

#include <algorithm>

namespace ui {

void PageControl::setNumberOfPages(int n) {
    pages_ = std::max(0, n);
    for (auto& d : dots_) d->removeFromSuperview();
    dots_.clear();
    for (int i = 0; i < pages_; ++i) {
        auto dot = std::make_shared<View>(Rect(0, 0, kDot, kDot));
        dot->layer().cornerRadius = kDot / 2;
        dot->setUserInteractionEnabled(false);
        addSubview(dot);
        dots_.push_back(dot);
    }
    setCurrentPage(current_);
    layoutSubviews();
}

void PageControl::setCurrentPage(int page) {
    current_ = pages_ == 0 ? 0 : std::clamp(page, 0, pages_ - 1);
    refresh();
}

void PageControl::refresh() {
    for (int i = 0; i < int(dots_.size()); ++i)
        dots_[size_t(i)]->setBackgroundColor(i == current_ ? currentPageIndicatorTintColor : pageIndicatorTintColor);
}

void PageControl::layoutSubviews() {
    const Size s = bounds().size;
    const CGFloat width = pages_ * kDot + std::max(0, pages_ - 1) * kSpacing;
    CGFloat x = (s.width - width) / 2;
    for (auto& d : dots_) {
        d->setFrame(Rect(x, (s.height - kDot) / 2, kDot, kDot));
        x += kDot + kSpacing;
    }
}

}  // namespace ui
