/*
 * Runs a short dialogue in which status_ selects the picture, the text and the visible buttons.
 * view() builds the views once and shows the current step, and setStatus redraws the whole card
 * for a given step. The left button moves one step on, while the right and centre buttons hide the
 * popover. setStatus writes straight into the views, so view() must have run before it is called.
 */
#include "lessons/QNNoClassPopover.h"

#include <limits>

#include "kit/ViewSizes.h"
#include "kit/XAppearance.h"
#include "lessons/LessonPopoverParts.h"

namespace {
constexpr ui::CGFloat kNoClassWidth = 272, kNoClassHeight = 280;
// 280 - 24 = 256, so the 40 high buttons start at 216.
constexpr ui::CGFloat kButtonBottom = kNoClassHeight - 24;
constexpr ui::CGFloat kMessageWidth = 260;
}  // namespace

std::shared_ptr<ui::Button> QNNoClassPopover::createCommonButton(const ui::Rect& frame, const std::string& title,
                                                                 const std::string& background,
                                                                 const std::string& highlighted) {
    auto b = lessonImageButton(frame, title, background, highlighted);
    b->setTitleColor(ui::Color::white());
    b->titleLabel()->setFont(XSystemFont(16));
    return b;
}

std::shared_ptr<ui::View> QNNoClassPopover::view() {
    // Returns the built card as it stands, at whatever step it has reached.
    if (content_) return content_;
    content_ = lessonCard(ui::Rect(0, 0, kNoClassWidth, kNoClassHeight));

    imageView = std::make_shared<ui::ImageView>();
    label = std::make_shared<ui::Label>();
    label->setFont(XSystemFont(16));
    label->setTextColor(XColorWithGray(69));
    label->setTextAlignment(ui::TextAlignment::Center);
    label->setNumberOfLines(0);
    label->setBackgroundColor(ui::Color::clear());

    std::weak_ptr<QNNoClassPopover> weak = std::static_pointer_cast<QNNoClassPopover>(shared_from_this());
    // Turns a member function into a tap handler. The weak pointer avoids a cycle, since the
    // popover owns the buttons that keep these handlers, and a tap after the popover is gone does
    // nothing.
    auto onTap = [weak](void (QNNoClassPopover::*fn)()) {
        return [weak, fn](ui::Control&) {
            if (auto s = weak.lock()) ((*s).*fn)();
        };
    };
    buttonLeft = createCommonButton(ui::Rect(16, kButtonBottom - 40, 112, 40), "我不答应!", "btn_blue_40",
                                    "btn_blue_40_h");
    buttonLeft->addTarget(ui::TouchUpInside, onTap(&QNNoClassPopover::nextStatus));
    // The left button spans 16 to 128 and this one 144 to 256, so the margins and the gap between
    // them are both 16.
    buttonRight = createCommonButton(ui::Rect(kNoClassWidth - 16 - 112, kButtonBottom - 40, 112, 40), "OK!",
                                     "btn_green_40", "btn_green_40_h");
    buttonRight->addTarget(ui::TouchUpInside, onTap(&QNNoClassPopover::hide));
    // Shares the same strip as the other two, from 48 to 224, so it would overlap them if
    // setStatus did not hide one group or the other.
    buttonCenter = createCommonButton(ui::Rect(48, kButtonBottom - 40, kNoClassWidth - 96, 40), "大师威武!",
                                      "btn_green_40", "btn_green_40_h");
    buttonCenter->addTarget(ui::TouchUpInside, onTap(&QNNoClassPopover::hide));

    for (auto v : std::initializer_list<std::shared_ptr<ui::View>>{imageView, label, buttonLeft, buttonRight,
                                                                  buttonCenter})
        content_->addSubview(v);
    // Must come last, as it uses the picture, the label and the three buttons. At the starting
    // status 0 there is no picture and no text, and the left and right buttons show.
    setStatus(status_);
    return content_;
}

std::shared_ptr<ui::Image> QNNoClassPopover::imageForStatus(uint64_t status) {
    switch (status) {
    case 1: return ui::Image::imageNamed("no_class_image01");
    case 2: return ui::Image::imageNamed("no_class_image02");
    case 3: return ui::Image::imageNamed("no_class_image03");
    default: return nullptr;
    }
}

std::string QNNoClassPopover::textForStatus(uint64_t status) const {
    switch (status) {
    case 1: {
        // The literal contains the mark, so find() succeeds; a text without it would make
        // replace() throw. With a date of "5月1日" the line reads "别催了,5月1日一定开课!". The date is read
        // on this call, so a later setDateText shows when step 1 is set again.
        std::string text = "别催了,%@一定开课!";
        return text.replace(text.find("%@"), 2, dateText_);
    }
    case 2: return "别啊,给点时间吧!";
    case 3: return "魂淡,我已经很努力了!";
    default: return "";
    }
}

void QNNoClassPopover::setStatus(uint64_t status) {
    status_ = status;
    imageView->setImage(imageForStatus(status));
    // The pictures may differ in size, so the view is fitted before it is centred and before the
    // label is hung 12 below its bottom edge.
    imageView->sizeToFit();
    setTop(*imageView, 24);
    setCenterX(*imageView, kNoClassWidth / 2);

    label->setText(textForStatus(status));
    // Measured after the text is set, at most 260 wide and as high as the wrapped lines need. That
    // leaves at least 6 on either side of the 272 card.
    setSize(*label, label->sizeThatFits(ui::Size{kMessageWidth, std::numeric_limits<ui::CGFloat>::max()}));
    setCenterX(*label, centerX(*imageView));
    setTop(*label, bottom(*imageView) + 12);

    // Step 3 swaps the pair for the centre button. With the left button hidden, no tap leads past
    // this step.
    const bool last = status == 3;
    buttonCenter->setHidden(!last);
    buttonLeft->setHidden(last);
    buttonRight->setHidden(last);
}
