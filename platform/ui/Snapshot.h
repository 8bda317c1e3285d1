#pragma once
// Drawing a view tree into a bitmap, at any scale, as the screen would show
// it: background colours with the layer's rounded corners, layer contents
// and view images (an image view's by its content mode), the text of labels
// (buttons' titles among them), text fields (with their carets and clear
// buttons) and text views in the real font (platform/ui/TextDrawing.h), the
// layers' sublayers (gradients among them), borders, shadows, clipping to
// bounds (rounded when the corners are), every view turned by its transform
// about its centre, and alpha applied to a view and its subviews as one.
// Hidden views and views with alpha 0 are skipped.
#include <memory>

#include "platform/ui/Image.h"
#include "platform/ui/View.h"

namespace ui {

// An image of the rectangle (in the view's coordinates) at the scale; the
// image's pixel size is the rectangle's size times the scale, rounded up.
// The view's own frame and transform do not apply; its subviews' do.
std::shared_ptr<Image> renderView(const View& view, const Rect& rect, CGFloat scale, bool opaque = false);
inline std::shared_ptr<Image> renderView(const View& view, CGFloat scale) {
    return renderView(view, view.bounds(), scale);
}

}  // namespace ui
