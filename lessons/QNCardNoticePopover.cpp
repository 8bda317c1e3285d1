/*
 * Builds a notice card by adding one centred text label to the card set up by the mission popover
 * base. The label already exists when create goes on to fill in the texts, since the base's create
 * step has run view() by then.
 */
#include "lessons/QNCardNoticePopover.h"

#include "kit/Palette.h"
#include "kit/ViewSizes.h"
#include "kit/XAppearance.h"

namespace {
constexpr ui::CGFloat kTextGap = 12;  // between the title and the text
}  // namespace

std::shared_ptr<QNCardNoticePopover> QNCardNoticePopover::create(const std::string& title, const std::string& text,
                                                                 const std::string& buttonTitle) {
    auto p = XPopoverView::create<QNCardNoticePopover>();
    p->text_ = text;
    p->buttonTitle_ = buttonTitle;
    // buttonTitle() answers from buttonTitle_, which is still empty while the card is built, so
    // the button has to read it again now.
    p->refreshButtonTitle();
    p->setTitle(title);
    // Under the title, which takes its place only once it has its text.
    setTop(*p->textLabel, bottom(*p->titleLabel) + kTextGap);
    p->textLabel->setText(text);
    return p;
}

std::shared_ptr<ui::View> QNCardNoticePopover::view() {
    // When buildCard() reports false the existing content is returned, so no second label is
    // added.
    if (!buildCard()) return content_;
    textLabel = std::make_shared<ui::Label>(ui::Rect(24, bottom(*titleLabel) + kTextGap, width(*content_) - 48, 48));
    textLabel->setFont(XSystemFont(14));
    textLabel->setTextColor(XColorWithHex(palette::kPressedIconGrey));
    textLabel->setTextAlignment(ui::TextAlignment::Center);
    textLabel->setNumberOfLines(0);
    textLabel->setBackgroundColor(ui::Color::clear());
    content_->addSubview(textLabel);
    return content_;
}
