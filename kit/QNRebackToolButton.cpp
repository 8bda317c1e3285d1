/*
 * Builds a button with its picture over its title. The edge insets set in create move the two
 * apart vertically, and layoutSubviews then centres both across the button on every layout pass.
 */
#include "kit/QNRebackToolButton.h"

#include "kit/ColorHelper.h"
#include "kit/Palette.h"
#include "kit/ViewSizes.h"
#include "platform/ui/Image.h"

std::shared_ptr<QNRebackToolButton> QNRebackToolButton::create(const std::string& image, const std::string& pressed,
                                                               const std::string& title, const ui::Font& font) {
    auto b = std::make_shared<QNRebackToolButton>();
    b->setFrame(ui::Rect(0, 0, kWidth, kHeight));
    b->setImage(ui::Image::imageNamed(image), ui::StateNormal);
    b->setImage(ui::Image::imageNamed(pressed), ui::StateHighlighted);
    b->setTitle(title);
    b->setTitleColor(colorWithHex(palette::kBrandGreen));
    b->titleLabel()->setFont(font);
    // The picture up, the title down.
    b->imageEdgeInsets = {-17.5, 10, 17.5, -10};
    // Top and bottom differ by sign and size, so the title moves down by more than the top inset
    // alone.
    b->titleEdgeInsets = {7.5, -30, -17.5, 0};
    return b;
}

void QNRebackToolButton::layoutSubviews() {
    // The base layout must run first, as it places both subviews and would undo the centring.
    ui::Button::layoutSubviews();
    const double mid = frame().width() / 2;
    setCenterX(*titleLabel(), mid);
    setCenterX(*imageView(), mid);
}
