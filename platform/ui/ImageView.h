#pragma once
// A view showing an image, or a sequence of images while animating, placed
// in its bounds by its content mode.
#include <memory>
#include <vector>

#include "platform/sys/Clock.h"
#include "platform/ui/Image.h"
#include "platform/ui/View.h"

namespace ui {

// How an image fills the view's bounds: stretched over them, scaled (aspect
// kept) to fit inside them or to cover them, or at its own size in the
// middle. Content reaching outside the bounds is clipped only when the view
// clips to its bounds.
enum class ContentMode { ScaleToFill, ScaleAspectFit, ScaleAspectFill, Center };

// Where an image of the size goes in bounds under the mode.
Rect imageRectForContentMode(ContentMode mode, Size image, const Rect& bounds);

class ImageView : public View {
public:
    ImageView() = default;
    explicit ImageView(const Rect& frame) : View(frame) {}
    // The frame takes the image's size at origin 0, 0.
    explicit ImageView(std::shared_ptr<Image> image);

    const std::shared_ptr<Image>& image() const { return image_; }
    // An animated image plays from now, unless the animation images are
    // playing; the frames of the image it replaces stop.
    void setImage(std::shared_ptr<Image> i);
    ContentMode contentMode() const { return contentMode_; }
    void setContentMode(ContentMode m) { contentMode_ = m; }
    // Played by startAnimating, each image an equal share of the duration
    // (0: a thirtieth of a second each).
    std::vector<std::shared_ptr<Image>> animationImages;
    double animationDuration = 0;
    // Plays the animation images, or else an animated image's own frames,
    // from now on the process clock, over and over, in place of the image.
    void startAnimating();
    // The image shows again (an animated one its first frame).
    void stopAnimating() { playing_.reset(); }
    bool isAnimating() const { return playing_ != nullptr; }

    // The image's size; with no image, the first animation frame's.
    Size sizeThatFits(const Size&) const override;
    // The highlighted image shows instead of the image while highlighted.
    std::shared_ptr<Image> highlightedImage;
    bool highlighted() const { return highlighted_; }
    virtual void setHighlighted(bool h) { highlighted_ = h; }
    // The highlighted image, the frame playing now, or the image.
    std::shared_ptr<Image> displayedImage() const override;

private:
    std::shared_ptr<Image> image_;
    bool highlighted_ = false;
    ContentMode contentMode_ = ContentMode::ScaleToFill;
    // The animation playing and when it started.
    void play(std::shared_ptr<Image> animation);
    std::shared_ptr<Image> playing_;
    sys::SteadyPoint playingSince_;
};

}  // namespace ui
