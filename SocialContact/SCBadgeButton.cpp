/*
 * Keeps a badge picture on the top-right corner of a button's image, hidden until setBadged(true).
 * The badge's picture follows the button's highlight, and layout places it anew from the image
 * view's frame.
 */
#include "SocialContact/SCBadgeButton.h"

#include <limits>

SCBadgeButton::SCBadgeButton() {
    badgeImageView = std::make_shared<ui::ImageView>();
    addSubview(badgeImageView);
    // The badge is centred on a corner of the image, so it may reach past the button's edge.
    setClipsToBounds(false);
    setBadged(false);
}

void SCBadgeButton::setBadged(bool badged) {
    badged_ = badged;
    badgeImageView->setHidden(!badged);
}

void SCBadgeButton::setBadgeImage(std::shared_ptr<ui::Image> image) {
    badgeImage_ = std::move(image);
    badgeImageView->setImage(badgeImage_);
    badgeImageView->sizeToFit();
    setNeedsLayout();
}

void SCBadgeButton::setHilightedBadgeImage(std::shared_ptr<ui::Image> image) { hilightedBadgeImage_ = std::move(image); }

void SCBadgeButton::setHighlighted(bool highlighted) {
    ui::Button::setHighlighted(highlighted);
    // Without a highlighted picture the normal one stays during a press.
    badgeImageView->setImage(highlighted && hilightedBadgeImage_ ? hilightedBadgeImage_ : badgeImage_);
}

void SCBadgeButton::layoutSubviews() {
    ui::Button::layoutSubviews();
    bringSubviewToFront(badgeImageView);
    const ui::Rect image = imageView()->frame();
    // An image at (9, 9) and 20 wide puts the badge's centre at (29, 9).
    badgeImageView->setCenter({image.maxX(), image.minY()});
}

ui::Size SCBadgeButton::intrinsicContentSize() const {
    const double huge = std::numeric_limits<double>::max();
    const ui::Size fit = sizeThatFits(ui::Size{huge, huge});
    return {fit.width + 18, fit.height + 18};
}
