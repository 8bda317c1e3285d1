#pragma once
// A layer filled with a linear gradient: the colours spread from the start
// point to the end point (in the unit square of its bounds: 0, 0 the top
// left corner, 1, 1 the bottom right one), each at its location along the
// way (evenly spaced when no locations are given), the end colours carried
// on beyond both ends.
#include <vector>

#include "platform/ui/Layer.h"

namespace ui {

class GradientLayer : public Layer {
public:
    std::vector<Color> colors;
    // From 0 to 1, one per colour, rising.
    std::vector<CGFloat> locations;
    Point startPoint{0.5, 0};
    Point endPoint{0.5, 1};

    void drawInContext(Canvas& canvas, const Rect& bounds) const override;
};

}  // namespace ui
