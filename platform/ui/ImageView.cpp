/*
 * Places an image within bounds and decides which picture an image view shows at a given moment.
 * No timer advances the frames: play records a start time, and displayedImage works out the
 * current frame from the time elapsed whenever it is asked. playing_ holds either the image's own
 * animation or one built from animationImages, and setImage tells them apart by comparing
 * pointers.
 */
#include "platform/ui/ImageView.h"

#include <algorithm>

namespace ui {

Rect imageRectForContentMode(ContentMode mode, Size image, const Rect& bounds) {
    if (mode == ContentMode::ScaleToFill || image.width <= 0 || image.height <= 0) return bounds;
    CGFloat k = 1;
    // The smaller ratio fits and the larger covers: a 200 x 100 image in 100 x 100 bounds fits at
    // 0.5 as 100 x 50 with y 25, and covers at 1 with x -50.
    if (mode == ContentMode::ScaleAspectFit)
        k = std::min(bounds.width() / image.width, bounds.height() / image.height);
    else if (mode == ContentMode::ScaleAspectFill)
        k = std::max(bounds.width() / image.width, bounds.height() / image.height);
    const Size s{image.width * k, image.height * k};
    return Rect(bounds.midX() - s.width / 2, bounds.midY() - s.height / 2, s.width, s.height);
}

ImageView::ImageView(std::shared_ptr<Image> image) : View(Rect(Point{0, 0}, image ? image->size() : Size{0, 0})) {
    setImage(std::move(image));
}

void ImageView::setImage(std::shared_ptr<Image> i) {
    // The image's own frames stop with it; the animation images play on.
    if (playing_ && playing_ == image_) playing_.reset();
    image_ = std::move(i);
    if (!playing_ && image_ && !image_->images().empty()) play(image_);
}

void ImageView::startAnimating() {
    std::vector<std::shared_ptr<Image>> frames;
    for (const auto& frame : animationImages)
        if (frame) frames.push_back(frame);
    if (!frames.empty()) {
        constexpr double kDefaultFrameSeconds = 1.0 / 30;
        // Null entries are already dropped, so the rest share the whole duration: 1 second over
        // five images, one of them null, gives 0.25 each.
        const double each = animationDuration > 0 ? animationDuration / double(frames.size()) : kDefaultFrameSeconds;
        // Taken before the call, since the move may empty frames before the durations are built.
        const std::size_t count = frames.size();
        play(Image::animatedImageWithImages(std::move(frames), std::vector<double>(count, each)));
    } else {
        // A null animation stops playing, so a still image shows again.
        play(image_ && !image_->images().empty() ? image_ : nullptr);
    }
}

void ImageView::play(std::shared_ptr<Image> animation) {
    playing_ = std::move(animation);
    playingSince_ = sys::Clock::steady();
}

std::shared_ptr<Image> ImageView::displayedImage() const {
    if (highlighted_ && highlightedImage) return highlightedImage;
    if (!playing_) return image_;
    const double elapsed = sys::toSeconds(sys::Clock::steady() - playingSince_);
    return playing_->images()[playing_->frameIndexAt(elapsed)];
}

Size ImageView::sizeThatFits(const Size&) const {
    if (image_) return image_->size();
    if (!animationImages.empty() && animationImages.front()) return animationImages.front()->size();
    return Size{0, 0};
}

}  // namespace ui
