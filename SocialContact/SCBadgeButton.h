#pragma once
// A strip button of the reply bar with a badge on the top-right corner of
// its image: shown while the button's panel holds an attachment.
#include <memory>

#include "platform/ui/Button.h"

class SCBadgeButton : public ui::Button {
public:
    SCBadgeButton();

    std::shared_ptr<ui::ImageView> badgeImageView;
    bool badged() const { return badged_; }
    void setBadged(bool badged);
    void setBadgeImage(std::shared_ptr<ui::Image> image);
    void setHilightedBadgeImage(std::shared_ptr<ui::Image> image);

    void setHighlighted(bool highlighted) override;
    void layoutSubviews() override;
    // The fitting size with room for the badge.
    ui::Size intrinsicContentSize() const;

private:
    bool badged_ = false;
    std::shared_ptr<ui::Image> badgeImage_, hilightedBadgeImage_;
};
