#include "lessons/QNLevelsExpressButton.h"

#include <limits>

#include "kit/ViewSizes.h"
#include "kit/XAppearance.h"

namespace {
// The prefix "开始学习:" is five characters: the name starts at index 5.
constexpr std::size_t kPrefixLength = 5;
constexpr ui::CGFloat kFontSize = 15;
}  // namespace

QNLevelsExpressButton::QNLevelsExpressButton(const ui::Rect& frame) {
    setFrame(frame);
    gotoImage = std::make_shared<ui::ImageView>(ui::Image::imageNamed("banner_goto"));
    gotoImage->sizeToFit();
    label = XLabel::create();
    // One short line, set when the level section is rebuilt: drawn in place,
    // so the bar never shows without its text.
    label->drawsAsynchronously = false;
    label->setBackgroundColor(ui::Color::clear());
    label->setFont(XSystemFont(kFontSize));
    label->setTextColor(ui::Color::white());
    label->setNumberOfLines(0);
    addSubview(label);
    addSubview(gotoImage);
}

void QNLevelsExpressButton::setName(const std::string& name, bool autoBold) {
    const ui::Attributes plain{{ui::kFontAttributeName, XSystemFont(kFontSize)},
                               {ui::kForegroundColorAttributeName, ui::Color::white()}};
    if (autoBold) {
        ui::AttributedString text(std::string(kPrefix) + name, plain);
        const std::size_t units = text.length();
        text.addAttribute(ui::kFontAttributeName, ui::Font::boldSystemFont(kFontSize),
                          ui::TextRange{kPrefixLength, units - kPrefixLength});
        label->setAttributedText(std::move(text));
    } else {
        label->setAttributedText(ui::AttributedString(name, plain));
    }
    setNeedsLayout();
}

void QNLevelsExpressButton::layoutSubviews() {
    ui::Button::layoutSubviews();
    const ui::CGFloat w = frame().size.width, h = frame().size.height;
    gotoImage->sizeToFit();
    setRight(*gotoImage, w - 8);
    setCenterY(*gotoImage, h / 2);
    const ui::CGFloat maxWidth = std::max<ui::CGFloat>(0, 2 * (left(*gotoImage) - w / 2 - 5));
    const ui::Size before = label->frame().size;
    setSize(*label, label->sizeThatFits(ui::Size{maxWidth, std::numeric_limits<ui::CGFloat>::max()}));
    // The label draws its picture at the size it has: a new size draws anew.
    if (label->frame().size != before) label->setNeedsDisplay();
    setCenterX(*label, w / 2);
    setCenterY(*label, h / 2);
}
