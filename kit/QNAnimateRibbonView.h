#pragma once
// One piece of festive ribbon: an image view that flickers through five
// frame images ("success_1" .. "success_6", drawn at random) and falls once
// across an area, after a short random delay, over 2.5 seconds; then it
// removes itself from its superview. Main thread only.
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/ImageView.h"

class QNAnimateRibbonView : public ui::ImageView {
public:
    static constexpr double kFallSeconds = 2.5;

    // The area's width and height are used (x drawn from 0 to width - 1,
    // ending at y = height); its origin is ignored. The ribbon starts with a
    // zero origin, sized to its frame images, not yet animating.
    static std::shared_ptr<QNAnimateRibbonView> create(const ui::Rect& rect);

    // Five frame images, each with its own random number from 1 to 6.
    static std::vector<std::shared_ptr<ui::Image>> getImage();

    const ui::Rect& rect() const { return rect_; }
    void setRect(const ui::Rect& r) { rect_ = r; }

    // Starts the flicker and the fall. The caller adds the ribbon to its
    // superview first.
    void animate();

private:
    explicit QNAnimateRibbonView(const ui::Rect& rect) : rect_(rect) {}
    ui::Rect rect_;
};
