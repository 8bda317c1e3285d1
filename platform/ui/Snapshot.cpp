#include "platform/ui/Snapshot.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/Raster.h"
#include "platform/ui/TextDrawing.h"

namespace ui {

namespace {

struct Canvas {
    Image& image;
    CGFloat scale;

    void fill(const Rect& r, const Rect& clip, const Color& c, CGFloat alpha) { fillRect(image, r, clip, c, alpha); }
    void draw(const Image& img, const Rect& r, const Rect& clip, CGFloat alpha) { drawImage(image, img, r, clip, alpha); }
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
    TextDrawOptions text;
    text.clip = clip;
    text.alpha = alpha;
    drawViewText(canvas.image, view, box, text);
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
