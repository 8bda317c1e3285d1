#include "lessons/QNMissonPopoverBase.h"

#include "kit/ImageHelper.h"
#include "kit/ViewSizes.h"
#include "kit/XAppearance.h"
#include "lessons/LessonPopoverParts.h"

namespace {
constexpr ui::CGFloat kMissionPopoverWidth = 272, kMissionPopoverHeight = 376;

// Runs the block at most once: it is taken out before it runs.
void runOnce(std::function<void()>& block) {
    auto taken = std::move(block);
    block = nullptr;
    if (taken) taken();
}
}  // namespace

ui::Color QNMissonPopoverBase::titleColor() const { return XColorWithHex(0x66CD0E); }

std::shared_ptr<ui::Image> QNMissonPopoverBase::buttonBackgroundImage(bool highlighted) const {
    return stretchableImageByCenter(*ui::Image::imageNamed(highlighted ? "btn_green_pressed" : "btn_green"));
}

std::shared_ptr<ui::View> QNMissonPopoverBase::view() {
    buildCard();
    return content_;
}

bool QNMissonPopoverBase::buildCard() {
    if (content_) return false;
    content_ = lessonCard(ui::Rect(0, 0, kMissionPopoverWidth, kMissionPopoverHeight));
    std::weak_ptr<QNMissonPopoverBase> weak = std::static_pointer_cast<QNMissonPopoverBase>(shared_from_this());

    ribbonView = std::make_shared<ui::ImageView>(ui::Image::imageNamed(ribbonImage()));
    ribbonView->sizeToFit();
    setCenterX(*ribbonView, kMissionPopoverWidth / 2);
    setTop(*ribbonView, 40);
    content_->addSubview(ribbonView);

    titleLabel = std::make_shared<ui::Label>(ui::Rect(0, 0, kMissionPopoverWidth, 30));
    titleLabel->setFont(XSystemFont(20));
    titleLabel->setTextAlignment(ui::TextAlignment::Center);
    titleLabel->setTextColor(titleColor());
    titleLabel->setBackgroundColor(ui::Color::clear());
    setTop(*titleLabel, bottom(*ribbonView) + 70);
    content_->addSubview(titleLabel);

    button = ui::Button::create(ui::ButtonType::Custom);
    button->setFrame(ui::Rect(24, kMissionPopoverHeight - 24 - 44, kMissionPopoverWidth - 48, 44));
    button->setTitleColor(ui::Color::white());
    button->setBackgroundImage(buttonBackgroundImage(false));
    button->setBackgroundImage(buttonBackgroundImage(true), ui::StateHighlighted);
    button->addTarget(ui::TouchUpInside, [weak](ui::Control&) {
        if (auto s = weak.lock()) s->btnAction();
    });
    content_->addSubview(button);

    closeButton = ui::Button::create(ui::ButtonType::Custom);
    closeButton->setFrame(ui::Rect(kMissionPopoverWidth - 44, 0, 44, 44));
    closeButton->setImage(ui::Image::imageNamed("btn_close"));
    closeButton->setAccessibilityLabel("close");
    closeButton->addTarget(ui::TouchUpInside, [weak](ui::Control&) {
        if (auto s = weak.lock()) s->closeButtonAction();
    });
    content_->addSubview(closeButton);
    refreshButtonTitle();
    return true;
}

void QNMissonPopoverBase::refreshButtonTitle() {
    if (button) button->setTitle(buttonTitle());
}

void QNMissonPopoverBase::setTitle(const std::string& title) { titleLabel->setText(title); }

void QNMissonPopoverBase::btnAction() {
    runOnce(complete);
    setHidden(true);
}

void QNMissonPopoverBase::closeButtonAction() {
    runOnce(close);
    setHidden(true);
}
