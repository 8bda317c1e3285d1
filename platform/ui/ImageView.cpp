#include "platform/ui/ImageView.h"

namespace ui {

ImageView::ImageView(std::shared_ptr<Image> image)
    : View(Rect(Point{0, 0}, image ? image->size() : Size{0, 0})), image_(std::move(image)) {}

}  // namespace ui
