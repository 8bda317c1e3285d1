/*
 * Turns the layer's colours, locations and unit points into gradient stops and end points within
 * the bounds, and has the canvas fill them.
 */
#include "platform/ui/GradientLayer.h"

#include "platform/ui/Canvas.h"

namespace ui {

void GradientLayer::drawInContext(Canvas& canvas, const Rect& bounds) const {
    if (colors.empty()) return;
    std::vector<Canvas::GradientStop> stops;
    // Locations of any other count are ignored altogether.
    const bool located = locations.size() == colors.size();
    for (std::size_t i = 0; i < colors.size(); ++i) {
        // Four colours fall at 0, 1/3, 2/3 and 1; a single one takes 0, avoiding a division by
        // zero.
        const CGFloat spread = colors.size() > 1 ? CGFloat(i) / CGFloat(colors.size() - 1) : 0;
        stops.push_back({located ? locations[i] : spread, colors[i]});
    }
    auto at = [&](Point unit) {
        return Point{bounds.minX() + unit.x * bounds.width(), bounds.minY() + unit.y * bounds.height()};
    };
    canvas.fillLinearGradient(bounds, at(startPoint), at(endPoint), stops);
}

}  // namespace ui
