/*
 * Builds the pieces the lesson pop-ups are put together from: buttons, the rounded card, the star
 * row and the close pictures, plus the shared way a pop-up button answers.
 */
#include "lessons/LessonPopoverParts.h"

#include <algorithm>

#include "kit/ImageHelper.h"
#include "kit/ViewSizes.h"
#include "kit/XAppearance.h"
#include "lessons/LessonAnalytics.h"
#include "platform/ui/Image.h"

std::shared_ptr<ui::Button> lessonImageButton(const ui::Rect& frame, const std::string& title,
                                              const std::string& background, const std::string& highlighted) {
    auto b = ui::Button::create(ui::ButtonType::Custom);
    b->setFrame(frame);
    b->setTitle(title);
    b->setBackgroundImage(stretchableImageByCenter(*ui::Image::imageNamed(background)));
    b->setBackgroundImage(stretchableImageByCenter(*ui::Image::imageNamed(highlighted)), ui::StateHighlighted);
    return b;
}

std::shared_ptr<ui::View> lessonCard(const ui::Rect& frame) {
    auto card = std::make_shared<ui::View>(frame);
    card->setBackgroundColor(ui::Color::white());
    card->layer().cornerRadius = 8;
    // Without clipping, sub-views that reach the corners would be drawn over the rounding.
    card->setClipsToBounds(true);
    return card;
}

void lessonPopoverAnswer(XPopoverView& popover, const std::string& event, const std::function<void()>& then) {
    lessonLog(event);
    popover.setHidden(true);
    if (then) then();
}

std::shared_ptr<XLabel> missionStarRow(ui::View& card, const std::shared_ptr<XLabel>& old, int stars, ui::CGFloat top) {
    auto label = XLabel::create();
    label->setFont(XSystemFont(20));
    label->setBackgroundColor(ui::Color::clear());
    if (old) {
        // The new label goes in while the old one is still on the card, since the old one marks
        // its depth; removed first, that place would be lost.
        card.insertSubviewAbove(label, old);
        old->removeFromSuperview();
    } else {
        card.addSubview(label);
    }
    label->setText(" ");
    // Pictures inserted at one index keep their insertion order.
    const int yellow = std::clamp(stars, 0, 3);
    for (int i = 0; i < yellow; ++i) label->insertImage(ui::Image::imageNamed("star_mission_yellow"), 0);
    for (int i = yellow; i < 3; ++i) label->insertImage(ui::Image::imageNamed("star_mission_gray"), 0);
    label->sizeToFit();
    // Centred only after sizeToFit, because the pictures decide the label's width.
    setCenterX(*label, width(card) / 2);
    setTop(*label, top);
    return label;
}

void setCloseButtonImages(ui::Button& button, const std::string& normal, const std::string& highlighted) {
    button.setImage(ui::Image::imageNamed(normal));
    button.setImage(ui::Image::imageNamed(highlighted), ui::StateHighlighted);
}
