/*
 * Places a button's image flush with the top and its title flush with the bottom, after the base
 * class has done its own layout.
 */
#include "app/QNNavigationBarButton.h"

#include <algorithm>

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

void QNNavigationBarButtonTabBarStyle::layoutSubviews() {
    ui::Button::layoutSubviews();
    const ui::Rect b = bounds();
    auto& title = titleLabel();
    auto& image = imageView();
    ui::Size t = title->sizeThatFits(b.size);
    // Without this limit a wide title would get a negative x: at 120 wide in a button of 80 it is
    // cut to 80 and starts at 0.
    t.width = std::min(t.width, b.width());
    t.height = std::min(t.height, b.height());
    const ui::Size i = image->image() ? image->image()->size() : ui::Size{};
    image->setFrame(ui::Rect((b.width() - i.width) / 2, 0, i.width, i.height));
    title->setFrame(ui::Rect((b.width() - t.width) / 2, b.height() - t.height, t.width, t.height));
}
