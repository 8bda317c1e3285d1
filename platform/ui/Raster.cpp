/*
 * Paints a colour or an image into a bitmap, each through one helper that narrows the canvas clip
 * for that call alone.
 */
#include "platform/ui/Raster.h"

#include "platform/ui/Canvas.h"

namespace ui {

namespace {

template <class F>
void clipped(Image& image, const Rect& clip, F&& draw) {
    if (isNullRect(clip) || clip.isEmpty()) return;
    withCanvas(image, [&](Canvas& canvas) {
        // The canvas may already be open for other drawing, so the narrower clip must not outlast
        // this call.
        canvas.save();
        canvas.clip(clip);
        draw(canvas);
        canvas.restore();
    });
}

}  // namespace

void fillRect(Image& image, const Rect& r, const Rect& clip, const Color& c, CGFloat alpha) {
    clipped(image, clip, [&](Canvas& canvas) { canvas.fillRect(r, c, alpha); });
}

void drawImage(Image& image, const Image& src, const Rect& r, const Rect& clip, CGFloat alpha) {
    clipped(image, clip, [&](Canvas& canvas) { canvas.drawImage(src, r, alpha); });
}

}  // namespace ui
