/*
 * Builds a 320 by 312 point popover that announces an unlocked lesson and offers two answers: go
 * to the new lesson or stay with the current one. view() makes the subviews once; the two name
 * setters write into them directly, so view() must have run before. Both buttons end in answer(),
 * which passes true or false to the complete block and then hides the popover.
 */
#include "lessons/QNLessonUnlockPopover.h"

#include "kit/ImageHelper.h"
#include "kit/LabelHelper.h"
#include "kit/ViewSizes.h"
#include "kit/XAppearance.h"
#include "lessons/LessonAnalytics.h"
#include "lessons/LessonPopoverParts.h"

namespace {
constexpr ui::CGFloat kUnlockWidth = 320, kUnlockHeight = 312;

std::shared_ptr<ui::Button> unlockButton(const ui::Rect& frame, const char* background, const char* highlighted) {
    auto b = lessonImageButton(frame, "", background, highlighted);
    b->titleLabel()->setFont(XSystemFont(16));
    b->setTitleColor(ui::Color::white());
    return b;
}
}  // namespace

std::shared_ptr<ui::View> QNLessonUnlockPopover::view() {
    if (content_) return content_;
    content_ = std::make_shared<ui::View>(ui::Rect(0, 0, kUnlockWidth, kUnlockHeight));
    content_->setBackgroundColor(ui::Color::clear());

    // The white panel is 224 points wide and starts 54 points down. The content view stays clear
    // around it, so the mascot can rise above the panel and the title band can reach 48 points
    // past it on both sides.
    bgView = std::make_shared<ui::View>(ui::Rect(48, 54, kUnlockWidth - 96, kUnlockHeight - 54));
    bgView->setBackgroundColor(ui::Color::white());
    bgView->layer().cornerRadius = 8;
    content_->addSubview(bgView);

    mascotView = std::make_shared<ui::ImageView>(ui::Image::imageNamed("lorix_unlock"));
    mascotView->sizeToFit();
    setRight(*mascotView, right(*bgView) - 8);
    setTop(*mascotView, 0);
    content_->addSubview(mascotView);

    // Added after the mascot, so the band covers the part of the mascot that reaches below 64.
    titleBgView = std::make_shared<ui::ImageView>(
        stretchableImageByCenter(*ui::Image::imageNamed("bg_title_unlock_success")));
    titleBgView->setFrame(ui::Rect(0, 64, kUnlockWidth, 104));
    content_->addSubview(titleBgView);

    titleLabel = labelWithFontSizeColor(16, ui::Color::white());
    titleLabel->setNumberOfLines(0);
    titleLabel->setTextAlignment(ui::TextAlignment::Center);
    content_->addSubview(titleLabel);

    std::weak_ptr<QNLessonUnlockPopover> weak = std::static_pointer_cast<QNLessonUnlockPopover>(shared_from_this());
    enterButton = unlockButton(ui::Rect(72, 192, kUnlockWidth - 144, 40), "btn_orange_unlock", "btn_orange_unlock_h");
    // The weak pointer avoids a cycle through the button. Once locked, s keeps the popover alive
    // until answer() has finished, even if the complete block drops the last other reference.
    enterButton->addTarget(ui::TouchUpInside, [weak](ui::Control&) {
        if (auto s = weak.lock()) s->enterAction();
    });
    content_->addSubview(enterButton);
    // Takes its left edge and size from the enter button, so moving that one moves both. Its top
    // is 192 + 40 + 16 = 248.
    learnMoreButton = unlockButton(ui::Rect(left(*enterButton), bottom(*enterButton) + 16, width(*enterButton),
                                            height(*enterButton)),
                                   "btn_blue_unlock", "btn_blue_unlock_h");
    learnMoreButton->addTarget(ui::TouchUpInside, [weak](ui::Control&) {
        if (auto s = weak.lock()) s->learnMoreAction();
    });
    content_->addSubview(learnMoreButton);
    // Logged when the view is built, so showing the same popover again doesn't log it a second
    // time.
    lessonLog("ClassUpgradeView");
    return content_;
}

// The name goes into both the title and the enter button. The title is measured again for each
// name and then centred, with its top at 64 + 26 = 90.
void QNLessonUnlockPopover::setNextLessonName(const std::string& name) {
    nextLessonName_ = name;
    titleLabel->setText("恭喜你,\n成功解锁" + name + "!");
    x_sizeToFit(*titleLabel);
    setTop(*titleLabel, top(*titleBgView) + 26);
    setCenterX(*titleLabel, kUnlockWidth / 2);
    enterButton->setTitle("立即前往" + name);
}

void QNLessonUnlockPopover::setCurrentLessonName(const std::string& name) {
    currentLessonName_ = name;
    learnMoreButton->setTitle("在" + name + "再多学点");
}

void QNLessonUnlockPopover::answer(bool enter) {
    // The block stays: a popover shown again answers again.
    if (complete) complete(enter);
    // Comes after the block, so the popover has not yet been hidden by this call while the block
    // runs. Without a block a tap just hides it.
    setHidden(true);
}

void QNLessonUnlockPopover::enterAction() { answer(true); }
void QNLessonUnlockPopover::learnMoreAction() { answer(false); }
