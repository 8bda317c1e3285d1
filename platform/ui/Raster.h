#pragma once
// Pixel-level painting into a bitmap image shared by the snapshot renderer
// and the text drawing: source-over blending of a colour into one pixel, and
// the pixel rectangle a rectangle in points covers, clipped.
#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Image.h"

namespace ui {

// Pixels [x0, x1) x [y0, y1); empty when x0 >= x1 or y0 >= y1.
struct PixelRect {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x0 >= x1 || y0 >= y1; }
};

// The pixels of the image that r (points, scaled by the image's scale, edges
// rounded to the nearest pixel boundary) covers within clip.
PixelRect pixelRectOf(const Image& image, const Rect& r, const Rect& clip);

// Source-over blend of the colour, its alpha times alpha, into pixel (x, y),
// which must lie in the image.
void blendPixel(Image& image, int x, int y, const Color& c, CGFloat alpha = 1);

// Blends the colour into every pixel of r within clip.
void fillRect(Image& image, const Rect& r, const Rect& clip, const Color& c, CGFloat alpha = 1);

// Blends src stretched over r (nearest pixel) into every pixel of r within clip.
void drawImage(Image& image, const Image& src, const Rect& r, const Rect& clip, CGFloat alpha = 1);

}  // namespace ui
