/*
 * Builds the two-button question card once and keeps it in content_, so later calls to view()
 * return the same views. Both buttons end in lessonPopoverAnswer with their own event name; the
 * left one passes okEvent on, the right one passes no callback.
 */
#include "lessons/QNLevelLockPopover.h"

#include "kit/Palette.h"
#include "kit/XAppearance.h"
#include "lessons/LessonAnalytics.h"
#include "lessons/LessonPopoverParts.h"
#include "platform/ui/Screen.h"

std::shared_ptr<ui::Button> QNLevelLockPopover::createCommonButton() {
    auto b = ui::Button::create(ui::ButtonType::Custom);
    b->setTitleColor(XColorWithHex(palette::kBrandGreen));
    b->setTitleColor(XColorWithHex(0xA3DB41), ui::StateHighlighted);
    b->titleLabel()->setFont(XSystemFont(19));
    return b;
}

std::shared_ptr<ui::View> QNLevelLockPopover::view() {
    lessonLog("LockClassPopup");
    if (content_) return content_;
    // 18 points narrower than the screen: 375 gives a card of 357, and each button takes half of
    // that, 178.5.
    const ui::CGFloat w = ui::Screen::bounds().size.width - 18;
    content_ = lessonCard(ui::Rect(0, 0, w, 200));

    label = std::make_shared<ui::Label>(ui::Rect(16, 66, w - 32, 20));
    label->setFont(XSystemFont(16));
    label->setTextColor(XColorWithHex(palette::kTitleText));
    label->setTextAlignment(ui::TextAlignment::Center);
    label->setBackgroundColor(ui::Color::clear());
    label->setText("此课程未解锁，是否提前进入查看?");
    content_->addSubview(label);

    // One point wider than the card on each side, so its side lines fall
    // outside the clipped card and only the top line shows.
    btnCon = std::make_shared<ui::View>(ui::Rect(-1, 150, w + 2, 50));
    btnCon->layer().borderWidth = 1;
    btnCon->layer().borderColor = XColorWithHex(0xD5D5D5);
    content_->addSubview(btnCon);

    // Weak, since the popover owns the buttons that hold these handlers; strong pointers would
    // form a cycle.
    std::weak_ptr<QNLevelLockPopover> weak = std::static_pointer_cast<QNLevelLockPopover>(shared_from_this());
    buttonLeft = createCommonButton();
    buttonLeft->setFrame(ui::Rect(0, 0, w / 2, 50));
    buttonLeft->setTitle("好哒");
    buttonLeft->addTarget(ui::TouchUpInside, [weak](ui::Control&) {
        if (auto s = weak.lock()) s->triggerOk();
    });
    buttonRight = createCommonButton();
    buttonRight->setFrame(ui::Rect(w / 2, 0, w / 2, 50));
    buttonRight->setTitle("算咯");
    buttonRight->addTarget(ui::TouchUpInside, [weak](ui::Control&) {
        if (auto s = weak.lock()) s->hide();
    });
    btnCon->addSubview(buttonLeft);
    btnCon->addSubview(buttonRight);
    return content_;
}

void QNLevelLockPopover::triggerOk() {
    // okEvent is read at the tap, so it may be set or replaced after the content is built.
    lessonPopoverAnswer(*this, "LockClassEnterBtn", okEvent);
}

void QNLevelLockPopover::hide() {
    lessonPopoverAnswer(*this, "LockClassQuitBtn", nullptr);
}
