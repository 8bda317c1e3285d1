#pragma once
// Drawing a view tree into a bitmap: background colours, layer contents and
// view images (scaled to the view's bounds), borders, clipping to bounds,
// alpha, at any scale. The text of labels (buttons' titles among them), text
// fields and text views is drawn with the built-in glyph font
// (platform/ui/TextDrawing.h). Hidden views and views with alpha 0 are
// skipped.
#include <memory>

#include "platform/ui/Image.h"
#include "platform/ui/View.h"

namespace ui {

// An image of the rectangle (in the view's coordinates) at the scale; the
// image's pixel size is the rectangle's size times the scale, rounded up.
std::shared_ptr<Image> renderView(const View& view, const Rect& rect, CGFloat scale, bool opaque = false);
inline std::shared_ptr<Image> renderView(const View& view, CGFloat scale) {
    return renderView(view, view.bounds(), scale);
}

}  // namespace ui
