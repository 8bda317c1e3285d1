/*
 * Builds and runs the card shared by the mission popovers. buildCard makes the views once and asks
 * virtual hooks for the ribbon picture, title colour, button images and button title, so a
 * subclass changes the look without laying anything out again. setTitle and refreshButtonTitle
 * then update the built card. A tap on either button goes through a virtual action that runs its
 * block and hides the popover.
 */
#include "lessons/QNMissonPopoverBase.h"

#include <limits>

#include "kit/ImageHelper.h"
#include "kit/LabelHelper.h"
#include "kit/Palette.h"
#include "kit/ViewSizes.h"
#include "kit/XAppearance.h"
#include "lessons/LessonPopoverParts.h"

namespace {
constexpr ui::CGFloat kMissionPopoverWidth = 272, kMissionPopoverHeight = 376;

// Runs the block at most once: it is taken out before it runs.
void runOnce(std::function<void()>& block) {
    auto taken = std::move(block);
    // A moved-from std::function has an unspecified state, so it is emptied explicitly. A block
    // that leads back to the same action then finds nothing to run, and a new block it assigns to
    // the member is kept.
    block = nullptr;
    if (taken) taken();
}
}  // namespace

ui::Color QNMissonPopoverBase::titleColor() const { return XColorWithHex(palette::kBrandGreen); }

std::shared_ptr<ui::Image> QNMissonPopoverBase::buttonBackgroundImage(bool highlighted) const {
    return stretchableImageByCenter(*ui::Image::imageNamed(highlighted ? "btn_green_pressed" : "btn_green"));
}

std::shared_ptr<ui::View> QNMissonPopoverBase::view() {
    buildCard();
    return content_;
}

bool QNMissonPopoverBase::buildCard() {
    // content_ doubles as the built flag. The false result tells a subclass's view() that its own
    // additions are already there.
    if (content_) return false;
    content_ = lessonCard(ui::Rect(0, 0, kMissionPopoverWidth, kMissionPopoverHeight));
    // The popover owns the buttons and the buttons own their handlers, so a strong pointer in a
    // handler would form a cycle and keep the popover alive. shared_from_this also means the card
    // can't be built in a constructor.
    std::weak_ptr<QNMissonPopoverBase> weak = std::static_pointer_cast<QNMissonPopoverBase>(shared_from_this());

    ribbonView = std::make_shared<ui::ImageView>(ui::Image::imageNamed(ribbonImage()));
    ribbonView->sizeToFit();
    setCenterX(*ribbonView, kMissionPopoverWidth / 2);
    setTop(*ribbonView, 48);
    content_->addSubview(ribbonView);

    titleLabel = labelWithFontSizeColor(30, titleColor());
    titleLabel->setNumberOfLines(0);
    titleLabel->setTextAlignment(ui::TextAlignment::Center);
    content_->addSubview(titleLabel);

    button = ui::Button::create(ui::ButtonType::Custom);
    // On the 272 x 376 card this gives x 40, y 272, width 192 and height 56, which leaves 48 below
    // the button.
    button->setFrame(ui::Rect(40, kMissionPopoverHeight - 104, kMissionPopoverWidth - 80, 56));
    button->titleLabel()->setFont(XSystemFont(20));
    button->setTitleColor(ui::Color::white());
    button->setBackgroundImage(buttonBackgroundImage(false));
    button->setBackgroundImage(buttonBackgroundImage(true), ui::StateHighlighted);
    button->addTarget(ui::TouchUpInside, [weak](ui::Control&) {
        if (auto s = weak.lock()) s->btnAction();
    });
    content_->addSubview(button);

    closeButton = ui::Button::create(ui::ButtonType::Custom);
    closeButton->setFrame(ui::Rect(kMissionPopoverWidth - 48, 0, 48, 48));
    setCloseButtonImages(*closeButton, "pron_close", "pron_close_pressed");
    closeButton->setAccessibilityLabel("close");
    closeButton->addTarget(ui::TouchUpInside, [weak](ui::Control&) {
        if (auto s = weak.lock()) s->closeButtonAction();
    });
    content_->addSubview(closeButton);
    // Needs the button made above. The call is virtual, so the title comes from the subclass's
    // state at this moment; a later change of that state must call refreshButtonTitle again.
    refreshButtonTitle();
    return true;
}

void QNMissonPopoverBase::refreshButtonTitle() {
    if (button) button->setTitle(buttonTitle());
}

void QNMissonPopoverBase::setTitle(const std::string& title) {
    // title_ is optional so that a first title of "" still counts as a change and is laid out.
    if (title_ && *title_ == title) return;
    title_ = title;
    titleLabel->setText(title);
    // Unlimited height lets a long title wrap within 176. The centre is set after the size, so a
    // title of full width starts at (272 - 176) / 2 = 48.
    setSize(*titleLabel, titleLabel->sizeThatFits(ui::Size{176, std::numeric_limits<ui::CGFloat>::max()}));
    setCenterX(*titleLabel, kMissionPopoverWidth / 2);
    setTop(*titleLabel, 168);
}

void QNMissonPopoverBase::btnAction() {
    // The block runs while the popover is still shown; hiding follows even when no block was set.
    runOnce(complete);
    setHidden(true);
}

void QNMissonPopoverBase::closeButtonAction() {
    runOnce(close);
    setHidden(true);
}
