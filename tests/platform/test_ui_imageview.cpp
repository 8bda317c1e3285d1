#include <gtest/gtest.h>

#include "platform/ui/ImageView.h"

TEST(UiImageView, SizesToItsImageOrElseItsFirstAnimationFrame) {
    ui::ImageView view;
    EXPECT_EQ(view.sizeThatFits({}), (ui::Size{0, 0}));
    view.animationImages = {std::make_shared<ui::Image>(6, 4, 2), std::make_shared<ui::Image>(8, 8, 1)};
    view.sizeToFit();
    EXPECT_EQ(view.frame().size, (ui::Size{3, 2}));
    view.setImage(std::make_shared<ui::Image>(10, 10, 1));
    EXPECT_EQ(view.sizeThatFits({}), (ui::Size{10, 10}));
}
