#include "platform/ui/ImageView.h"

#include <algorithm>

namespace ui {

Rect imageRectForContentMode(ContentMode mode, Size image, const Rect& bounds) {
    if (mode == ContentMode::ScaleToFill || image.width <= 0 || image.height <= 0) return bounds;
    CGFloat k = 1;
    if (mode == ContentMode::ScaleAspectFit)
        k = std::min(bounds.width() / image.width, bounds.height() / image.height);
    else if (mode == ContentMode::ScaleAspectFill)
        k = std::max(bounds.width() / image.width, bounds.height() / image.height);
    const Size s{image.width * k, image.height * k};
    return Rect(bounds.midX() - s.width / 2, bounds.midY() - s.height / 2, s.width, s.height);
}

ImageView::ImageView(std::shared_ptr<Image> image)
    : View(Rect(Point{0, 0}, image ? image->size() : Size{0, 0})), image_(std::move(image)) {}

Size ImageView::sizeThatFits(const Size&) const {
    if (image_) return image_->size();
    if (!animationImages.empty() && animationImages.front()) return animationImages.front()->size();
    return Size{0, 0};
}

}  // namespace ui
