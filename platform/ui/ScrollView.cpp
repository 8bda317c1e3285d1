/*
 * Scrolls by moving the bounds origin and reports to a weakly held delegate, locked afresh for
 * each call. Drags and scrollRectToVisible both move through the virtual setContentOffset, so an
 * override sees them too. Zooming ends in setContentSize, whose observers hear real changes only.
 */
#include "platform/ui/ScrollView.h"

#include <algorithm>

#include "platform/ui/Control.h"

namespace ui {

void ScrollView::setContentOffset(Point p, bool animated) {
    setBoundsOrigin(p);
    // The delegate may drop the last reference to this view while being called, and the code below
    // still uses it.
    auto keep = weak_from_this().lock();
    if (auto d = delegate()) d->scrollViewDidScroll(*this);
    if (animated)
        if (auto d = delegate()) d->scrollViewDidEndScrollingAnimation(*this);
}

void ScrollView::setContentSize(Size s) {
    if (s == contentSize_) return;
    contentSize_ = s;
    // Calls a copy, because an observer may add or remove observers while it runs.
    const auto observers = sizeObservers_;
    for (const auto& fn : observers)
        if (fn) fn(s);
}

void ScrollView::setZoomScale(double scale) {
    // The inner max keeps the limits in order: a minimum of 2 with a maximum of 1 gives 2.
    zoomScale_ = std::clamp(scale, minimumZoomScale, std::max(minimumZoomScale, maximumZoomScale));
    auto d = delegate();
    auto zooming = d ? d->viewForZoomingInScrollView(*this) : nullptr;
    if (!zooming) return;
    zooming->setTransform(Transform::scale(zoomScale_, zoomScale_));
    const Size unscaled = zooming->bounds().size;
    setContentSize(Size{unscaled.width * zoomScale_, unscaled.height * zoomScale_});
}

void ScrollView::scrollRectToVisible(const Rect& r, bool animated) {
    Point o = contentOffset();
    const Size sz = frame().size;
    // With a height of 100 and offset 0, a rectangle from 150 to 180 moves the offset to 80, just
    // enough to show its bottom edge.
    if (r.minY() < o.y) o.y = r.minY();
    else if (r.maxY() > o.y + sz.height) o.y = r.maxY() - sz.height;
    if (r.minX() < o.x) o.x = r.minX();
    else if (r.maxX() > o.x + sz.width) o.x = r.maxX() - sz.width;
    if (o != contentOffset()) setContentOffset(o, animated);
}

bool ScrollView::touchesShouldCancelInContentView(const View& view) const {
    return dynamic_cast<const Control*>(&view) == nullptr;
}

void ScrollView::beginDragging() {
    dragging_ = true;
    if (auto d = delegate()) d->scrollViewWillBeginDragging(*this);
}

void ScrollView::dragTo(Point offset) {
    if (!dragging_) beginDragging();
    setContentOffset(offset);
}

void ScrollView::endDragging(bool willDecelerate) {
    dragging_ = false;
    auto keep = weak_from_this().lock();
    if (auto d = delegate()) d->scrollViewDidEndDragging(*this, willDecelerate);
}

std::size_t ScrollView::observeContentSize(std::function<void(Size)> fn) {
    sizeObservers_.push_back(std::move(fn));
    return sizeObservers_.size() - 1;
}

void ScrollView::removeContentSizeObserver(std::size_t token) {
    // Tokens are indexes, so the slot is emptied, not erased; erasing would shift the later
    // tokens.
    if (token < sizeObservers_.size()) sizeObservers_[token] = nullptr;
}

}  // namespace ui
