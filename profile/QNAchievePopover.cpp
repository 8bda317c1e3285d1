/*
 * Builds the badge card once and runs the celebration around it. Showing the popover through
 * setHidden starts a repeating timer that drops ribbons over the overlay; hiding it or claiming
 * the badge stops that timer. A claim pops back to the levels screen, lifts the badge out of the
 * card, fades the card and then shrinks the badge towards the honour button before hiding
 * everything. The card's views are created in view(), so the methods that touch them depend on it
 * having run.
 */
#include "profile/QNAchievePopover.h"

#include "app/QNFileManager.h"
#include "kit/ImageHelper.h"
#include "kit/LabelHelper.h"
#include "kit/Palette.h"
#include "kit/QNAnimateRibbonView.h"
#include "kit/ViewSizes.h"
#include "kit/XAppearance.h"
#include "kit/XNavigator.h"
#include "lessons/LessonPopoverParts.h"
#include "lessons/QNLevelsViewController.h"
#include "platform/sys/Sandbox.h"
#include "app/QNLogManager.h"

namespace {
constexpr ui::CGFloat kAchieveCardWidth = 272, kAchieveCardHeight = 376;
}  // namespace

std::shared_ptr<ui::View> QNAchievePopover::view() {
    // The card is cached, so later calls neither rebuild the views nor log the view event again.
    if (content_) return content_;
    content_ = lessonCard(ui::Rect(0, 0, kAchieveCardWidth, kAchieveCardHeight));
    std::weak_ptr<QNAchievePopover> weak = std::static_pointer_cast<QNAchievePopover>(shared_from_this());

    commonButton = ui::Button::create(ui::ButtonType::Custom);
    // The card is laid out from the bottom up: the button spans 272 to 328, the title ends 16
    // above it at 256, and the congratulation ends 4 above the title. The badge takes 24 to 184
    // from the top.
    commonButton->setFrame(ui::Rect(40, kAchieveCardHeight - 104, kAchieveCardWidth - 80, 56));
    commonButton->setBackgroundImage(buttonBackgroundImage(false));
    commonButton->setBackgroundImage(buttonBackgroundImage(true), ui::StateHighlighted);
    commonButton->setTitle(buttonTitle());
    commonButton->titleLabel()->setFont(XSystemFont(20));
    commonButton->setTitleColor(ui::Color::white());
    commonButton->addTarget(ui::TouchUpInside, [weak](ui::Control&) {
        if (auto s = weak.lock()) s->btnAction();
    });
    content_->addSubview(commonButton);

    auto title = labelWithFontSizeColor(20, XColorWithHex(palette::kBrandGreen));
    title->setText(kTitle);
    title->sizeToFit();
    // sizeToFit has to come first, as centring and bottom alignment both work from the label's
    // final size.
    setCenterX(*title, kAchieveCardWidth / 2);
    setBottom(*title, top(*commonButton) - 16);
    content_->addSubview(title);

    auto congratulation = labelWithFontSizeColor(30, XColorWithHex(palette::kBrandGreen));
    congratulation->setText(kCongratulation);
    congratulation->sizeToFit();
    setCenterX(*congratulation, kAchieveCardWidth / 2);
    setBottom(*congratulation, top(*title) - 4);
    content_->addSubview(congratulation);

    imageView = std::make_shared<ui::ImageView>(ui::Rect((kAchieveCardWidth - 160) / 2, 24, 160, 160));
    content_->addSubview(imageView);

    QNLogManager::log(kViewEvent);
    return content_;
}

std::shared_ptr<QNAchievePopover> QNAchievePopover::forLevel(const std::string& lessonId, const std::string& levelId,
                                                             std::function<void()> complete) {
    auto popover = create();
    popover->setLessonID(lessonId, levelId);
    popover->complete = std::move(complete);
    return popover;
}

void QNAchievePopover::setLessonID(const std::string& lessonId, const std::string& levelId) {
    // imageView is made in view(), so the card must have been built before this call.
    imageView->setImage(qn_ImageWithContentsOfFile(sys::joinPath(QNResourcesDirectory(), lessonId + "-" + levelId + ".png")));
}

std::shared_ptr<ui::Image> QNAchievePopover::buttonBackgroundImage(bool highlighted) const {
    auto image = ui::Image::imageNamed(highlighted ? "btn_green_pressed" : "btn_green");
    return image ? stretchableImageByCenter(*image) : nullptr;
}

void QNAchievePopover::setHidden(bool hidden) {
    XPopoverView::setHidden(hidden);
    // An old timer is stopped before a new one can start, so showing twice in a row does not
    // double the ribbons.
    if (timer) timer->invalidate();
    timer.reset();
    // The state is read back after the base class has handled the call, so ribbons start only if
    // the popover really counts as shown.
    if (hidden || this->hidden()) return;
    // The timer keeps the shown popover alive, as the window does, until it
    // is invalidated: the ribbons go on even where the window lets go.
    auto self = std::static_pointer_cast<QNAchievePopover>(shared_from_this());
    timer = sys::Timer::schedule(sys::seconds(kRibbonInterval), true, [self](sys::Timer&) { self->timerAction(); });
}

void QNAchievePopover::timerAction() {
    for (int i = 0; i < kRibbonsPerTick; ++i) {
        auto ribbon = QNAnimateRibbonView::create(bounds());
        addSubview(ribbon);
        ribbon->animate();
    }
}

void QNAchievePopover::btnAction() {
    auto navigator = XNavigator::navigator();
    auto home = navigator ? std::dynamic_pointer_cast<QNLevelsViewController>(
                                XNavigator::popToViewControllerWithClass<QNLevelsViewController>(*navigator, true))
                          : nullptr;
    // The badge leaves the card for the overlay, where it stays in view
    // while the card fades.
    const ui::Rect onOverlay = convertRectFrom(imageView->frame(), imageView->superview().get());
    // The frame was converted beforehand because the conversion needs the card as superview, which
    // is lost here. A badge at (56, 24) in an unscaled card placed at (24, 96) lands at (80, 120)
    // on the overlay.
    imageView->removeFromSuperview();
    imageView->setFrame(onOverlay);
    addSubview(imageView);
    if (timer) timer->invalidate();
    timer.reset();
    // Without a levels screen or its button the target falls back to the origin, so the badge
    // flies to the top left corner.
    const ui::Point target = home && home->honorBtn ? home->honorBtn->center() : ui::Point{};
    std::weak_ptr<QNAchievePopover> weak = std::static_pointer_cast<QNAchievePopover>(shared_from_this());
    // The two animations are chained, one second of fading and then 1.5 seconds of flight, and the
    // popover hides only after the second. The weak pointers let the chain stop quietly if the
    // popover is released in between.
    ui::View::animate(
        1.0,
        [weak] {
            auto s = weak.lock();
            if (!s) return;
            s->setBackgroundColor(ui::Color::clear());
            if (s->bgView) s->bgView->setAlpha(0);
            if (s->content_) s->content_->setAlpha(0);
        },
        [weak, target](bool) {
            auto s = weak.lock();
            if (!s) return;
            ui::View::animate(
                1.5, [s, target] { s->imageView->setFrame(ui::Rect(target.x, target.y, 1, 1)); },
                [weak](bool) {
                    if (auto again = weak.lock()) again->setHidden(true);
                });
        });
}

void QNAchievePopover::closeButtonAction() {
    // The callback is taken out and the member cleared before it runs, so a second close, even one
    // made from inside the callback, finds nothing to run.
    auto block = std::move(complete);
    complete = nullptr;
    if (block) block();
    setHidden(true);
}
