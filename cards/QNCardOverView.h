#pragma once
// A clear overlay over the current card. Touches reach the overlay's own
// subviews (tips, pop-ups) and the card's chosen views; a touch anywhere else
// hides what the overlay shows, except the score badge, and falls through.
#include <memory>
#include <vector>

#include "platform/ui/View.h"

class QNCardOverView : public ui::View {
public:
    QNCardOverView() { setBackgroundColor(ui::Color::clear()); }
    explicit QNCardOverView(const ui::Rect& frame) : ui::View(frame) { setBackgroundColor(ui::Color::clear()); }

    // Views that may take touches through the overlay.
    std::vector<std::shared_ptr<ui::View>> hitViews;

    // The view that takes a touch at the point (overlay coordinates), or null
    // when the touch should fall through to what lies below.
    std::shared_ptr<ui::View> hitTest(ui::Point p) override;
};
