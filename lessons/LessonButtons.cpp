/*
 * Builds a pop-up button from a title and two named pictures; both are dereferenced at once for
 * stretching, so each name has to belong to a picture that exists.
 */
#include "lessons/LessonButtons.h"

#include "kit/ImageHelper.h"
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
