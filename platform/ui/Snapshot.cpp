/*
 * Paints a view tree into a new bitmap by recursion. renderView opens the canvas and calls
 * drawView, which decides whether the view needs a group for fading or a shadow. drawContent then
 * paints from back to front, and drawSubview places each child before handing it back to drawView.
 * Saves and restores pair up at each level, so one child's transform or clip does not reach its
 * siblings.
 */
#include "platform/ui/Snapshot.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/Canvas.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/TextDrawing.h"
#include "platform/ui/TextField.h"

namespace ui {

namespace {

void drawView(Canvas& canvas, const View& view);

// A text field's clear button: a grey disc with a white cross.
void drawClearButton(Canvas& canvas, const Rect& r) {
    const Point c{r.midX(), r.midY()};
    const CGFloat radius = r.width() / 2, arm = radius * 0.36;
    canvas.fillArcBand(c, radius, radius, 0, 2 * M_PI, Color::rgba(0.78, 0.78, 0.8));
    canvas.strokePolyline({{c.x - arm, c.y - arm}, {c.x + arm, c.y + arm}}, 1.5, Color::white());
    canvas.strokePolyline({{c.x - arm, c.y + arm}, {c.x + arm, c.y - arm}}, 1.5, Color::white());
}

// A sublayer in its parent layer's coordinates.
void drawLayer(Canvas& canvas, const Layer& layer) {
    const Rect box(0, 0, layer.frame.width(), layer.frame.height());
    canvas.save();
    canvas.translate(layer.frame.minX(), layer.frame.minY());
    // The inner save holds only the clip, so the border below is drawn unclipped but still in the
    // layer's place.
    canvas.save();
    if (layer.masksToBounds) canvas.clip(box, layer.cornerRadius);
    layer.drawInContext(canvas, box);
    if (layer.contents) canvas.drawImage(*layer.contents, box);
    for (const auto& sub : layer.sublayers()) drawLayer(canvas, *sub);
    canvas.restore();
    if (layer.borderWidth > 0) canvas.strokeInside(box, layer.borderWidth, layer.borderColor, 1, layer.cornerRadius);
    canvas.restore();
}

// A subview in its parent's coordinates: its bounds centred on its frame's
// centre, turned there by its transform.
void drawSubview(Canvas& canvas, const View& sub) {
    if (sub.hidden() || sub.alpha() <= 0) return;
    const Rect f = sub.frame(), b = sub.bounds();
    canvas.save();
    // Points pass through these steps from last to first: bounds centre to origin, transform, then
    // frame centre. This also applies scrolling: with a frame of 0, 0, 100, 100 and a bounds
    // origin of 0, 50, the point 0, 50 lands at 0, 0.
    canvas.translate(f.midX(), f.midY());
    if (!sub.transform().isIdentity()) canvas.concat(sub.transform());
    canvas.translate(-b.midX(), -b.midY());
    drawView(canvas, sub);
    canvas.restore();
}

// The view's own picture and its subviews, in its bounds' coordinates.
void drawContent(Canvas& canvas, const View& view) {
    const Rect box = view.bounds();
    const Layer& layer = view.layer();
    const CGFloat radius = layer.cornerRadius;
    // Filled before the clip and with its own radius, so the corners are round even when the view
    // does not clip.
    if (view.backgroundColor()) canvas.fillRect(box, *view.backgroundColor(), 1, radius);
    canvas.save();
    if (view.clipsToBounds()) canvas.clip(box, radius);
    if (layer.contents) canvas.drawImage(*layer.contents, box);
    if (auto img = view.displayedImage()) {
        const auto* iv = dynamic_cast<const ImageView*>(&view);
        // Only image views have a content mode; another view's image is stretched over its bounds.
        canvas.drawImage(*img, iv ? imageRectForContentMode(iv->contentMode(), img->size(), box) : box);
    }
    drawViewText(canvas.image(), view, box);
    if (const auto* field = dynamic_cast<const TextField*>(&view); field && field->showsClearButton())
        drawClearButton(canvas, field->clearButtonRectForBounds(box));
    // Sublayers go before subviews, so they lie beneath all of them.
    for (const auto& sub : layer.sublayers()) drawLayer(canvas, *sub);
    for (const auto& sub : view.subviews()) drawSubview(canvas, *sub);
    canvas.restore();
    // Drawn after the restore, so the border lies over the subviews and outside the clip.
    if (layer.borderWidth > 0) canvas.strokeInside(box, layer.borderWidth, layer.borderColor, 1, radius);
}

void drawView(Canvas& canvas, const View& view) {
    if (view.hidden() || view.alpha() <= 0) return;
    const Layer& layer = view.layer();
    // A clipping layer clips its own shadow away.
    const bool shadow = layer.shadowOpacity > 0 && !view.clipsToBounds();
    // Without a shadow or fading, the cost of a group is spared.
    if (!shadow && view.alpha() >= 1) return drawContent(canvas, view);
    // The group fades as one picture; fading each part by itself would let a background show
    // through the subviews over it.
    canvas.beginGroup();
    drawContent(canvas, view);
    Shadow s;
    if (shadow) s = Shadow{layer.shadowColor, layer.shadowOpacity, layer.shadowOffset, layer.shadowRadius};
    canvas.endGroup(std::min<CGFloat>(view.alpha(), 1), s);
}

}  // namespace

std::shared_ptr<Image> renderView(const View& view, const Rect& rect, CGFloat scale, bool opaque) {
    if (scale <= 0) scale = 1;
    // The small subtraction absorbs rounding noise: 20.000000000001 gives 20 pixels, not 21, while
    // 20.5 still gives 21.
    const int w = int(std::ceil(rect.width() * scale - 1e-9));
    const int h = int(std::ceil(rect.height() * scale - 1e-9));
    auto image = std::make_shared<Image>(std::max(0, w), std::max(0, h), scale);
    {
        Canvas canvas(*image, true);
        // Filled before the shift below, so it covers the whole image whatever the rectangle's
        // origin.
        if (opaque) canvas.fillRect(Rect(0, 0, rect.width(), rect.height()), Color::black());
        // The rectangle's origin (in the view's coordinates) lands at 0, 0.
        canvas.translate(-rect.minX(), -rect.minY());
        drawView(canvas, view);
    }
    return image;
}

}  // namespace ui
