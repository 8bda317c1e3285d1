#include "platform/ui/Snapshot.h"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

struct Canvas {
    Image& image;
    CGFloat scale;

    // Source-over blend of a colour into the pixel rectangle of r (points,
    // canvas space) clipped to clip.
    void fill(const Rect& r, const Rect& clip, const Color& c, CGFloat alpha) {
        const Rect f = intersection(r, clip);
        if (isNullRect(f) || f.isEmpty()) return;
        const int x0 = std::max(0, int(std::lround(f.minX() * scale)));
        const int y0 = std::max(0, int(std::lround(f.minY() * scale)));
        const int x1 = std::min(image.pixelWidth(), int(std::lround(f.maxX() * scale)));
        const int y1 = std::min(image.pixelHeight(), int(std::lround(f.maxY() * scale)));
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) blend(x, y, c, alpha);
    }

    void blend(int x, int y, const Color& c, CGFloat alpha) {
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

    // The image stretched over r (nearest pixel).
    void draw(const Image& img, const Rect& r, const Rect& clip, CGFloat alpha) {
        const Rect f = intersection(r, clip);
        if (isNullRect(f) || f.isEmpty() || r.isEmpty() || img.pixelWidth() == 0 || img.pixelHeight() == 0) return;
        const int x0 = std::max(0, int(std::lround(f.minX() * scale)));
        const int y0 = std::max(0, int(std::lround(f.minY() * scale)));
        const int x1 = std::min(image.pixelWidth(), int(std::lround(f.maxX() * scale)));
        const int y1 = std::min(image.pixelHeight(), int(std::lround(f.maxY() * scale)));
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const double u = ((x + 0.5) / scale - r.minX()) / r.width();
                const double v = ((y + 0.5) / scale - r.minY()) / r.height();
                const int sx = std::clamp(int(u * img.pixelWidth()), 0, img.pixelWidth() - 1);
                const int sy = std::clamp(int(v * img.pixelHeight()), 0, img.pixelHeight() - 1);
                blend(x, y, img.pixelAt(sx, sy), alpha);
            }
    }
};

// Draws view with its bounds origin placed at origin (canvas points).
void drawTree(Canvas& canvas, const View& view, Point origin, Rect clip, CGFloat alpha) {
    if (view.hidden() || view.alpha() <= 0) return;
    alpha *= view.alpha();
    const Rect b = view.bounds();
    const Rect box(origin.x + b.minX(), origin.y + b.minY(), b.width(), b.height());
    if (view.backgroundColor()) canvas.fill(box, clip, *view.backgroundColor(), alpha);
    if (view.layer().contents) canvas.draw(*view.layer().contents, box, clip, alpha);
    if (auto img = view.displayedImage()) canvas.draw(*img, box, clip, alpha);
    const Rect childClip = view.clipsToBounds() ? intersection(clip, box) : clip;
    for (const auto& sub : view.subviews()) {
        const Point o{origin.x + sub->frame().minX() - sub->bounds().minX(),
                      origin.y + sub->frame().minY() - sub->bounds().minY()};
        drawTree(canvas, *sub, o, childClip, alpha);
    }
    const CGFloat bw = view.layer().borderWidth;
    if (bw > 0) {
        const Color& c = view.layer().borderColor;
        canvas.fill(Rect(box.minX(), box.minY(), box.width(), bw), clip, c, alpha);
        canvas.fill(Rect(box.minX(), box.maxY() - bw, box.width(), bw), clip, c, alpha);
        canvas.fill(Rect(box.minX(), box.minY() + bw, bw, box.height() - 2 * bw), clip, c, alpha);
        canvas.fill(Rect(box.maxX() - bw, box.minY() + bw, bw, box.height() - 2 * bw), clip, c, alpha);
    }
}

}  // namespace

std::shared_ptr<Image> renderView(const View& view, const Rect& rect, CGFloat scale, bool opaque) {
    if (scale <= 0) scale = 1;
    const int w = int(std::ceil(rect.width() * scale - 1e-9));
    const int h = int(std::ceil(rect.height() * scale - 1e-9));
    auto image = std::make_shared<Image>(std::max(0, w), std::max(0, h), scale);
    if (opaque) image->fill(Color::black());
    Canvas canvas{*image, scale};
    // The rectangle's origin (in the view's coordinates) lands at 0, 0.
    const Point origin{-rect.minX(), -rect.minY()};
    drawTree(canvas, view, Point{origin.x, origin.y}, Rect(0, 0, rect.width(), rect.height()), 1);
    return image;
}

}  // namespace ui
