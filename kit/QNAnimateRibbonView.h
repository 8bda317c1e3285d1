#pragma once
// One piece of festive ribbon: it flickers through five frame images
// ("success_1" .. "success_6", drawn at random) and falls once across an
// area, after a short random delay, over 2.5 seconds; then it removes itself
// from its superview. Main thread only.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Image.h"
#include "platform/ui/View.h"

class QNAnimateRibbonView : public ui::View {
public:
    static constexpr double kFallSeconds = 2.5;

    // The area's width and height are used (x drawn from 0 to width - 1,
    // ending at y = height); its origin is ignored.
    static std::shared_ptr<QNAnimateRibbonView> create(const ui::Rect& rect);

    // Five frame names, each with its own random number from 1 to 6.
    static std::vector<std::string> getImage();

    const ui::Rect& rect() const { return rect_; }
    void setRect(const ui::Rect& r) { rect_ = r; }
    const std::vector<std::string>& animationImages() const { return animationImages_; }
    bool isAnimating() const { return animating_; }
    // Where the current fall ends (set by animate).
    const ui::Rect& targetFrame() const { return target_; }

    // The superview's removal of this view; the owner (a popover) sets it
    // when it adds the ribbon.
    std::function<void(QNAnimateRibbonView&)> removeFromSuperview;

    // Starts the flicker and the fall. The caller adds the ribbon first.
    void animate();

private:
    explicit QNAnimateRibbonView(const ui::Rect& rect) : rect_(rect) {}
    ui::Rect rect_;
    std::vector<std::string> animationImages_;
    bool animating_ = false;
    ui::Rect target_;
};
