#include "lessons/LessonPopoverParts.h"

#include "kit/ImageHelper.h"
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
    card->setClipsToBounds(true);
    return card;
}

void lessonPopoverAnswer(XPopoverView& popover, const std::string& event, const std::function<void()>& then) {
    lessonLog(event);
    popover.setHidden(true);
    if (then) then();
}
