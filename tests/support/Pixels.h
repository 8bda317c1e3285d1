#pragma once
// Reading drawn bitmaps in tests: how many pixels of a rectangle (points)
// have a colour, or any ink at all.
#include <cmath>
#include <functional>

#include "platform/ui/Image.h"

namespace testsupport {

// Pixels of image within r (points, scaled by the image's scale) for which
// pred holds; outside: the pixels not within r instead.
inline int countPixels(const ui::Image& image, const ui::Rect& r, const std::function<bool(const ui::Color&)>& pred,
                       bool outside = false) {
    const double s = image.scale();
    const int x0 = int(std::lround(r.minX() * s)), y0 = int(std::lround(r.minY() * s));
    const int x1 = int(std::lround(r.maxX() * s)), y1 = int(std::lround(r.maxY() * s));
    int n = 0;
    for (int y = 0; y < image.pixelHeight(); ++y)
        for (int x = 0; x < image.pixelWidth(); ++x) {
            const bool in = x >= x0 && x < x1 && y >= y0 && y < y1;
            if (in != outside && pred(image.pixelAt(x, y))) ++n;
        }
    return n;
}

inline std::function<bool(const ui::Color&)> isColor(const ui::Color& c) {
    return [c](const ui::Color& p) {
        return p.redByte() == c.redByte() && p.greenByte() == c.greenByte() && p.blueByte() == c.blueByte() &&
               p.alphaByte() == c.alphaByte();
    };
}

// Any ink of the colour, at any coverage: the edges of glyphs drawn on
// nothing keep their colour and take part of its alpha.
inline std::function<bool(const ui::Color&)> isInkOf(const ui::Color& c) {
    return [c](const ui::Color& p) {
        return p.alphaByte() > 0 && p.redByte() == c.redByte() && p.greenByte() == c.greenByte() &&
               p.blueByte() == c.blueByte();
    };
}

inline bool isInk(const ui::Color& p) { return p.alphaByte() > 0; }

}  // namespace testsupport
