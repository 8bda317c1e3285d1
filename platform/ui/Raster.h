#pragma once
// Painting into a bitmap image in points, for code that draws a view's
// picture itself: a colour over a rectangle, an image stretched over one.
// Both go through the canvas open on the image (platform/ui/Canvas.h), under
// its transform and clip, or through one opened for the call.
#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Image.h"

namespace ui {

// Blends the colour, its alpha times alpha, into r within clip.
void fillRect(Image& image, const Rect& r, const Rect& clip, const Color& c, CGFloat alpha = 1);

// Blends src stretched over r (a stretchable image keeping its caps) within clip.
void drawImage(Image& image, const Image& src, const Rect& r, const Rect& clip, CGFloat alpha = 1);

}  // namespace ui
