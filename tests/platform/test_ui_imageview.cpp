#include <gtest/gtest.h>

#include "platform/ui/ImageView.h"
#include "tests/support/VirtualClock.h"

TEST(UiImageView, SizesToItsImageOrElseItsFirstAnimationFrame) {
    ui::ImageView view;
    EXPECT_EQ(view.sizeThatFits({}), (ui::Size{0, 0}));
    view.animationImages = {std::make_shared<ui::Image>(6, 4, 2), std::make_shared<ui::Image>(8, 8, 1)};
    view.sizeToFit();
    EXPECT_EQ(view.frame().size, (ui::Size{3, 2}));
    view.setImage(std::make_shared<ui::Image>(10, 10, 1));
    EXPECT_EQ(view.sizeThatFits({}), (ui::Size{10, 10}));
}

// An animated image plays from when it is set, its animation images from
// startAnimating, frame by frame on the process clock.
TEST(UiImageView, PlaysAnimationsOnTheClock) {
    testsupport::ScopedVirtualClock clock;
    auto image = [] { return std::make_shared<ui::Image>(2, 2, 1); };
    const auto a = image(), b = image(), c = image(), still = image(), other = image();
    const auto animated = ui::Image::animatedImageWithImages({a, b, c}, {0.1, 0.3, 0.1});
    ASSERT_TRUE(animated);

    ui::ImageView view(animated);
    EXPECT_TRUE(view.isAnimating());
    EXPECT_EQ(view.displayedImage(), a);
    struct Step {
        double advance;
        std::shared_ptr<ui::Image> shows;
    };
    for (const auto& [advance, shows] : {Step{0.15, b}, Step{0.3, c}, Step{0.1, a}, Step{0.4, c}}) {
        clock.advanceSeconds(advance);
        EXPECT_EQ(view.displayedImage(), shows);
    }
    view.stopAnimating();
    EXPECT_FALSE(view.isAnimating());
    EXPECT_EQ(view.displayedImage(), animated) << "stopped, the image shows its first frame";
    view.startAnimating();
    EXPECT_EQ(view.displayedImage(), a) << "and starts again from it";
    view.setImage(still);
    EXPECT_FALSE(view.isAnimating()) << "the frames stop with their image";
    EXPECT_EQ(view.displayedImage(), still);

    // Equal shares of the animation duration, in place of the image, which
    // may change meanwhile; the highlighted image shows over them.
    view.animationImages = {a, b};
    view.animationDuration = 1;
    view.startAnimating();
    EXPECT_EQ(view.displayedImage(), a);
    clock.advanceSeconds(0.6);
    view.setImage(other);
    EXPECT_EQ(view.displayedImage(), b);
    view.highlightedImage = c;
    view.setHighlighted(true);
    EXPECT_EQ(view.displayedImage(), c);
    view.setHighlighted(false);
    view.stopAnimating();
    EXPECT_EQ(view.displayedImage(), other);
    // With no frames there is nothing to play.
    view.animationImages.clear();
    view.startAnimating();
    EXPECT_FALSE(view.isAnimating());
}
