#include "platform/ui/Raster.h"

#include <algorithm>
#include <cmath>

namespace ui {

PixelRect pixelRectOf(const Image& image, const Rect& r, const Rect& clip) {
    const Rect f = intersection(r, clip);
    if (isNullRect(f) || f.isEmpty()) return {};
    const CGFloat s = image.scale();
    return PixelRect{std::max(0, int(std::lround(f.minX() * s))), std::max(0, int(std::lround(f.minY() * s))),
                     std::min(image.pixelWidth(), int(std::lround(f.maxX() * s))),
                     std::min(image.pixelHeight(), int(std::lround(f.maxY() * s)))};
}

void blendPixel(Image& image, int x, int y, const Color& c, CGFloat alpha) {
    uint8_t* p = &image.mutablePixels()[(std::size_t(y) * std::size_t(image.pixelWidth()) + std::size_t(x)) * 4];
    const double sa = std::clamp(c.alpha * alpha, 0.0, 1.0);
    const double da = p[3] / 255.0;
    const double oa = sa + da * (1 - sa);
    auto mix = [&](double s, uint8_t d) {
        if (oa <= 0) return uint8_t(0);
        return uint8_t(std::lround(std::clamp((s * sa + d / 255.0 * da * (1 - sa)) / oa, 0.0, 1.0) * 255));
    };
    p[0] = mix(c.red, p[0]);
    p[1] = mix(c.green, p[1]);
    p[2] = mix(c.blue, p[2]);
    p[3] = uint8_t(std::lround(oa * 255));
}

void fillRect(Image& image, const Rect& r, const Rect& clip, const Color& c, CGFloat alpha) {
    const PixelRect p = pixelRectOf(image, r, clip);
    for (int y = p.y0; y < p.y1; ++y)
        for (int x = p.x0; x < p.x1; ++x) blendPixel(image, x, y, c, alpha);
}

void drawImage(Image& image, const Image& src, const Rect& r, const Rect& clip, CGFloat alpha) {
    if (r.isEmpty() || src.pixelWidth() == 0 || src.pixelHeight() == 0) return;
    const CGFloat s = image.scale();
    const PixelRect p = pixelRectOf(image, r, clip);
    for (int y = p.y0; y < p.y1; ++y)
        for (int x = p.x0; x < p.x1; ++x) {
            const double u = ((x + 0.5) / s - r.minX()) / r.width();
            const double v = ((y + 0.5) / s - r.minY()) / r.height();
            const int sx = std::clamp(int(u * src.pixelWidth()), 0, src.pixelWidth() - 1);
            const int sy = std::clamp(int(v * src.pixelHeight()), 0, src.pixelHeight() - 1);
            blendPixel(image, x, y, src.pixelAt(sx, sy), alpha);
        }
}

}  // namespace ui
