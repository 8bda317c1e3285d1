/*
 * Keeps one small round image view per page and lays them out as a centred row. Changing the page
 * count rebuilds the dots, then clamps the page, repaints and lays out, in that order; changing
 * the page only repaints and asks for layout. The pictures decide look and dot size only when both
 * are set.
 */
#include "platform/ui/PageControl.h"

#include <algorithm>

namespace ui {

void PageControl::setNumberOfPages(int n) {
    pages_ = std::max(0, n);
    for (auto& d : dots_) d->removeFromSuperview();
    dots_.clear();
    for (int i = 0; i < pages_; ++i) {
        auto dot = std::make_shared<ImageView>(Rect(0, 0, kDot, kDot));
        dot->layer().cornerRadius = kDot / 2;
        dot->setUserInteractionEnabled(false);
        addSubview(dot);
        dots_.push_back(dot);
    }
    // Clamps the kept page to the new count: on page 4 of 5, a cut to 3 pages gives page 2.
    setCurrentPage(current_);
    layoutSubviews();
}

void PageControl::setCurrentPage(int page) {
    // With no pages the upper limit would be -1, below the lower one, which std::clamp does not
    // allow.
    current_ = pages_ == 0 ? 0 : std::clamp(page, 0, pages_ - 1);
    refresh();
}

void PageControl::refresh() {
    const bool pictures = pageIndicatorImage && currentPageIndicatorImage;
    for (int i = 0; i < int(dots_.size()); ++i) {
        auto& dot = *dots_[size_t(i)];
        if (pictures) {
            dot.setImage(i == current_ ? currentPageIndicatorImage : pageIndicatorImage);
            dot.setBackgroundColor(std::nullopt);
            dot.layer().cornerRadius = 0;
        } else {
            dot.setBackgroundColor(i == current_ ? currentPageIndicatorTintColor : pageIndicatorTintColor);
        }
    }
    setNeedsLayout();
}

Size PageControl::dotSize() const {
    return pageIndicatorImage && currentPageIndicatorImage ? pageIndicatorImage->size() : Size{kDot, kDot};
}

Size PageControl::sizeThatFits(const Size&) const {
    const Size dot = dotSize();
    // Three dots of 7 with gaps of 9 take 3 * 7 + 2 * 9 = 39; the max keeps zero pages from giving
    // a negative gap.
    return {pages_ * dot.width + std::max(0, pages_ - 1) * spacing, dot.height};
}

void PageControl::layoutSubviews() {
    const Size s = bounds().size, dot = dotSize();
    CGFloat x = (s.width - sizeThatFits(s).width) / 2;
    for (auto& d : dots_) {
        d->setFrame(Rect(x, (s.height - dot.height) / 2, dot.width, dot.height));
        x += dot.width + spacing;
    }
}

}  // namespace ui
