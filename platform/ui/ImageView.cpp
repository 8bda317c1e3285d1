#include "platform/ui/ImageView.h"

namespace ui {

ImageView::ImageView(std::shared_ptr<Image> image)
    : View(Rect(Point{0, 0}, image ? image->size() : Size{0, 0})), image_(std::move(image)) {}

Size ImageView::sizeThatFits(const Size&) const {
    if (image_) return image_->size();
    if (!animationImages.empty() && animationImages.front()) return animationImages.front()->size();
    return Size{0, 0};
}

}  // namespace ui
