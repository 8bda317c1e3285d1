#pragma once
// Geometry and snapshot helpers on every view: frame accessors, size to fit
// with its extra point, hierarchy searches, frame conversion, snapshots at
// stated scales, half-turn animations, page-dot colours and bitmap rotation.
// Each setter reads the frame (or centre) once and writes it back once.
#include <memory>

#include "platform/ui/Image.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"

ui::CGFloat left(const ui::View& v);
ui::CGFloat top(const ui::View& v);
ui::CGFloat right(const ui::View& v);
ui::CGFloat bottom(const ui::View& v);
ui::CGFloat centerX(const ui::View& v);
ui::CGFloat centerY(const ui::View& v);
ui::CGFloat width(const ui::View& v);
ui::CGFloat height(const ui::View& v);
ui::Point origin(const ui::View& v);
ui::Size size(const ui::View& v);
void setLeft(ui::View& v, ui::CGFloat x);
void setTop(ui::View& v, ui::CGFloat y);
void setRight(ui::View& v, ui::CGFloat right);
void setBottom(ui::View& v, ui::CGFloat bottom);
void setCenterX(ui::View& v, ui::CGFloat x);
void setCenterY(ui::View& v, ui::CGFloat y);
void setWidth(ui::View& v, ui::CGFloat w);
void setHeight(ui::View& v, ui::CGFloat h);
void setOrigin(ui::View& v, ui::Point o);
void setSize(ui::View& v, ui::Size s);

// Sums of left (top) over the view and its ancestors.
ui::CGFloat ttScreenX(const ui::View& v);
ui::CGFloat ttScreenY(const ui::View& v);
// The same, less the content offset of every scroll view in the chain.
ui::CGFloat screenViewX(const ui::View& v);
ui::CGFloat screenViewY(const ui::View& v);
ui::Rect screenFrame(const ui::View& v);
// Sums of left and top up to (not including) the given view, or to the top.
ui::Point offsetFromView(const ui::View& v, const ui::View* otherView);
// The view's frame in the ancestor's coordinates (the top's when it is not one).
ui::Rect convertFrameToWindow(const ui::View& v, const ui::View* ancestor);
// The rect grown by d on every side, top and bottom, or left and right; an
// empty or null rect gives the zero rect.
ui::Rect expandedFrameWithOffset(const ui::Rect& r, ui::CGFloat d);
ui::Rect expandedFrameWithVerticalOffset(const ui::Rect& r, ui::CGFloat d);
ui::Rect expandedFrameWithHorizontalOffset(const ui::Rect& r, ui::CGFloat d);

// The view itself or the first descendant (depth first, in order) of class T.
template <class T>
std::shared_ptr<T> descendantOrSelfWithClass(const std::shared_ptr<ui::View>& v) {
    if (!v) return nullptr;
    if (auto t = std::dynamic_pointer_cast<T>(v)) return t;
    for (const auto& s : v->subviews())
        if (auto t = descendantOrSelfWithClass<T>(s)) return t;
    return nullptr;
}
// The view itself or the nearest ancestor of class T.
template <class T>
std::shared_ptr<T> ancestorOrSelfWithClass(const std::shared_ptr<ui::View>& v) {
    for (auto cur = v; cur; cur = cur->superview())
        if (auto t = std::dynamic_pointer_cast<T>(cur)) return t;
    return nullptr;
}
void removeAllSubviews(ui::View& v);
// Walking up from the superview, the controller of the first root view met.
std::shared_ptr<ui::ViewController> viewController(const ui::View& v);
inline std::shared_ptr<ui::View> viewForAnimation(const ui::View&) { return nullptr; }

// Size to fit within the limit: width min(limit, fitted + 1), fitted height.
void sizeToFitSize(ui::View& v, ui::Size limit);
void x_sizeToFit(ui::View& v);
void qn_sizeToFit(ui::View& v);

// Snapshots (not opaque).
std::shared_ptr<ui::Image> imageFromView(const ui::View& v);
std::shared_ptr<ui::Image> imageFromViewWithLowResolution(const ui::View& v);
std::shared_ptr<ui::Image> imageFromViewInRect(const ui::View& v, const ui::Rect& r);
std::shared_ptr<ui::Image> imageFromViewWithLowResolutionInRect(const ui::View& v, const ui::Rect& r);
std::shared_ptr<ui::Image> imageFromBlurView(const ui::View& v);
// The rectangle (the bounds for the null rect) at the screen's scale. The
// drawing is placed so that the rectangle's content lands in the image, as
// imageFromViewInRect does.
std::shared_ptr<ui::Image> captureImageAtRect(const ui::View& v, const ui::Rect& r);
std::shared_ptr<ui::Image> captureImage(const ui::View& v);

// Half turns about the vertical axis (3.13 rad, or -3.13 for rotate_180),
// under the layer key "transform". Mode 0 eases in then out.
void rotate180WithDuration(ui::View& v, ui::CGFloat duration, ui::CGFloat repeatCount, int timingMode);
void rotate_180WithDuration(ui::View& v, ui::CGFloat duration, ui::CGFloat repeatCount, int timingMode);

inline int barStyle(const ui::View&) { return 0; }

// Page dots: the i-th subview gets 0xFF5A64 before the current page and
// 0xEEEEEE from it on.
void changeDots(ui::View& pageControl, int currentPage);
inline void changeDot(ui::View&, int) {}
