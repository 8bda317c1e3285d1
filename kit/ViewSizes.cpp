/*
 * Reads and moves views through their frames or centres, and builds on that to convert, size, draw
 * and animate them. Position sums and frame conversions climb the superview chain, while the
 * snapshot calls pass a rectangle and a scale to one renderer. The sums add plain frame origins,
 * so they take no account of an ancestor's scaling or rotation; convertFrameToWindow goes through
 * the views' own conversion instead.
 */
#include "kit/ViewSizes.h"

#include <cfloat>
#include <cmath>

#include "kit/ColorHelper.h"
#include "kit/Palette.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Snapshot.h"

using ui::CGFloat;
using ui::Rect;

CGFloat left(const ui::View& v) { return v.frame().origin.x; }
CGFloat top(const ui::View& v) { return v.frame().origin.y; }
CGFloat right(const ui::View& v) { return v.frame().maxX(); }
CGFloat bottom(const ui::View& v) { return v.frame().maxY(); }
CGFloat centerX(const ui::View& v) { return v.center().x; }
CGFloat centerY(const ui::View& v) { return v.center().y; }
CGFloat width(const ui::View& v) { return v.frame().size.width; }
CGFloat height(const ui::View& v) { return v.frame().size.height; }
ui::Point origin(const ui::View& v) { return v.frame().origin; }
ui::Size size(const ui::View& v) { return v.frame().size; }

void setLeft(ui::View& v, CGFloat x) {
    Rect f = v.frame();
    f.origin.x = x;
    v.setFrame(f);
}
void setTop(ui::View& v, CGFloat y) {
    Rect f = v.frame();
    f.origin.y = y;
    v.setFrame(f);
}
// Moves the view without resizing it: at width 40, a right edge of 100 gives x = 60.
void setRight(ui::View& v, CGFloat r) {
    Rect f = v.frame();
    f.origin.x = r - f.size.width;
    v.setFrame(f);
}
void setBottom(ui::View& v, CGFloat b) {
    Rect f = v.frame();
    f.origin.y = b - f.size.height;
    v.setFrame(f);
}
void setCenterX(ui::View& v, CGFloat x) { v.setCenter(ui::Point{x, v.center().y}); }
void setCenterY(ui::View& v, CGFloat y) { v.setCenter(ui::Point{v.center().x, y}); }
void setWidth(ui::View& v, CGFloat w) {
    Rect f = v.frame();
    f.size.width = w;
    v.setFrame(f);
}
void setHeight(ui::View& v, CGFloat h) {
    Rect f = v.frame();
    f.size.height = h;
    v.setFrame(f);
}
void setOrigin(ui::View& v, ui::Point o) { v.setFrame(Rect(o, v.frame().size)); }
void setSize(ui::View& v, ui::Size s) { v.setFrame(Rect(v.frame().origin, s)); }

namespace {
// Sum over the view and its ancestors of the frame origin, less the content
// offsets of scroll views when asked.
ui::Point chainSum(const ui::View& v, bool lessOffsets) {
    ui::Point p;
    // Owns the current ancestor while cur points at it, since the shared pointer from superview()
    // would otherwise be gone by the next step.
    std::shared_ptr<ui::View> hold;
    for (const ui::View* cur = &v; cur; hold = cur->superview(), cur = hold.get()) {
        p.x += cur->frame().origin.x;
        p.y += cur->frame().origin.y;
        // The starting view counts too, so a scroll view's own offset is taken off its own
        // position. A label at y 300 in a scroll view at y 64 scrolled by 200 gives 364, or 164
        // with lessOffsets.
        if (lessOffsets)
            if (auto sv = dynamic_cast<const ui::ScrollView*>(cur)) {
                p.x -= sv->contentOffset().x;
                p.y -= sv->contentOffset().y;
            }
    }
    return p;
}

Rect expanded(const Rect& r, CGFloat dx, CGFloat dy) {
    // Checked first, so that an empty rect does not grow into a visible one: 0 by 50 with a margin
    // of 5 would otherwise become 10 by 60.
    if (ui::isNullRect(r) || r.size.width == 0 || r.size.height == 0) return Rect();
    // The size gains twice the margin because the origin moves back by one: (10, 10, 100, 50) with
    // 5 gives (5, 5, 110, 60).
    return Rect(r.origin.x - dx, r.origin.y - dy, r.size.width + 2 * dx, r.size.height + 2 * dy);
}
}  // namespace

CGFloat ttScreenX(const ui::View& v) { return chainSum(v, false).x; }
CGFloat ttScreenY(const ui::View& v) { return chainSum(v, false).y; }
CGFloat screenViewX(const ui::View& v) { return chainSum(v, true).x; }
CGFloat screenViewY(const ui::View& v) { return chainSum(v, true).y; }
Rect screenFrame(const ui::View& v) { return Rect(screenViewX(v), screenViewY(v), width(v), height(v)); }

// Zero when otherView is the view itself; a null otherView sums the whole chain.
ui::Point offsetFromView(const ui::View& v, const ui::View* otherView) {
    ui::Point p;
    std::shared_ptr<ui::View> hold;
    for (const ui::View* cur = &v; cur && cur != otherView; hold = cur->superview(), cur = hold.get()) {
        p.x += cur->frame().origin.x;
        p.y += cur->frame().origin.y;
    }
    return p;
}

Rect convertFrameToWindow(const ui::View& v, const ui::View* ancestor) {
    Rect r = v.frame();
    // A frame is in its superview's coordinates, so conversion starts there and climbs one parent
    // a step. It stops on reaching the ancestor, or at the root, which has no parent to convert
    // to.
    for (auto cur = v.superview(); cur && cur.get() != ancestor; cur = cur->superview())
        if (auto parent = cur->superview()) r = cur->convertRectTo(r, parent.get());
    return r;
}

Rect expandedFrameWithOffset(const Rect& r, CGFloat d) { return expanded(r, d, d); }
Rect expandedFrameWithVerticalOffset(const Rect& r, CGFloat d) { return expanded(r, 0, d); }
Rect expandedFrameWithHorizontalOffset(const Rect& r, CGFloat d) { return expanded(r, d, 0); }

// Reads the list afresh on each pass, as removal changes it, and takes views from the back.
void removeAllSubviews(ui::View& v) {
    while (!v.subviews().empty()) v.subviews().back()->removeFromSuperview();
}

std::shared_ptr<ui::ViewController> viewController(const ui::View& v) {
    for (auto cur = v.superview(); cur; cur = cur->superview())
        if (auto vc = cur->owningViewController()) return vc;
    return nullptr;
}

void sizeToFitSize(ui::View& v, ui::Size limit) {
    const ui::Size fitted = v.sizeThatFits(limit);
    // The extra point is capped by the limit: with limit 100, a fitted width of 60 gives 61 and
    // 99.5 gives 100. The height is not capped here.
    setSize(v, ui::Size{std::min(limit.width, fitted.width + 1), fitted.height});
}
void x_sizeToFit(ui::View& v) { sizeToFitSize(v, ui::Size{DBL_MAX, DBL_MAX}); }
void qn_sizeToFit(ui::View& v) { x_sizeToFit(v); }

std::shared_ptr<ui::Image> imageFromView(const ui::View& v) { return ui::renderView(v, v.bounds(), ui::Screen::scale()); }
std::shared_ptr<ui::Image> imageFromViewWithLowResolution(const ui::View& v) { return ui::renderView(v, v.bounds(), 0.5); }
std::shared_ptr<ui::Image> imageFromViewInRect(const ui::View& v, const Rect& r) {
    // The rectangle counts from the corner of the bounds, so their origin is added: with bounds at
    // y 200, a rect at y 10 draws from y 210.
    return ui::renderView(v, Rect(v.bounds().origin.x + r.minX(), v.bounds().origin.y + r.minY(), r.width(), r.height()),
                          ui::Screen::scale());
}
std::shared_ptr<ui::Image> imageFromViewWithLowResolutionInRect(const ui::View& v, const Rect& r) {
    return ui::renderView(v, Rect(v.bounds().origin.x + r.minX(), v.bounds().origin.y + r.minY(), r.width(), r.height()),
                          0.5);
}
std::shared_ptr<ui::Image> imageFromBlurView(const ui::View& v) { return imageFromView(v); }

std::shared_ptr<ui::Image> captureImageAtRect(const ui::View& v, const Rect& r) {
    // A zero origin, not the bounds origin, because imageFromViewInRect adds that itself.
    return imageFromViewInRect(v, ui::isNullRect(r) ? Rect(ui::Point{}, v.bounds().size) : r);
}
std::shared_ptr<ui::Image> captureImage(const ui::View& v) { return captureImageAtRect(v, ui::nullRect()); }

namespace {
void halfTurn(ui::View& v, CGFloat duration, CGFloat repeatCount, int timingMode, double angle) {
    ui::LayerAnimation a;
    a.keyPath = "transform";
    a.values = {0, angle};
    a.cumulative = true;
    a.removedOnCompletion = true;
    a.duration = duration;
    a.repeatCount = static_cast<float>(repeatCount);
    if (timingMode == 0) a.timingFunctions = {"easeIn", "easeOut"};
    v.layer().addAnimation(a, "transform");
}
}  // namespace

void rotate180WithDuration(ui::View& v, CGFloat duration, CGFloat repeatCount, int timingMode) {
    halfTurn(v, duration, repeatCount, timingMode, 3.13);
}
void rotate_180WithDuration(ui::View& v, CGFloat duration, CGFloat repeatCount, int timingMode) {
    halfTurn(v, duration, repeatCount, timingMode, -3.13);
}

void changeDots(ui::View& pageControl, int currentPage) {
    const auto& dots = pageControl.subviews();
    // With currentPage 2 and four dots, dots 0 and 1 turn 0xFF5A64 and dots 2 and 3 grey. The cast
    // keeps the comparison signed, so a negative page makes them all grey.
    for (std::size_t i = 0; i < dots.size(); ++i)
        dots[i]->setBackgroundColor(colorWithHex(int(i) < currentPage ? 0xFF5A64 : palette::kBubbleGrey));
}
