/*
 * Shows one dictionary entry as a column of up to three texts with a sound button at the top
 * right. setWord() fills the labels and asks for layout, layoutSubviews() stacks them downwards
 * from the word, and sizeThatFits() adds up the same stack for a parent that needs the height
 * first. A label with no text takes neither height nor gap in the measured size. Layout and
 * measuring must treat the same lines as present, or the tile's height no longer fits its content.
 */
#include "pronunciation/QNDictWordView.h"

#include "kit/ViewSizes.h"

namespace {

constexpr ui::CGFloat kUnlimited = 100000;
// Gaps under the word and above the translations: laid out, and measured
// (measuring keeps a little more room).
constexpr ui::CGFloat kPhoneGap = 3, kTransGap = 8;
// With both lines present the measured gaps come to 19 points and the laid out ones to 11, so 8
// points stay free at the bottom. Keep each measured gap at least as large as its laid out one, or
// the translations run past the tile.
constexpr ui::CGFloat kPhoneGapMeasured = 6, kTransGapMeasured = 13;

bool hasText(const XLabel& label) { return label.attributedText().length() > 0; }

void setText(XLabel& label, const std::optional<ui::AttributedString>& text) {
    label.setAttributedText(text.value_or(ui::AttributedString()));
}

}  // namespace

std::shared_ptr<QNDictWordView> QNDictWordView::create(const ui::Rect& frame) {
    auto view = std::shared_ptr<QNDictWordView>(new QNDictWordView(frame));
    // The labels and the button are null until build() has run, and the other methods use them
    // unchecked.
    view->build();
    return view;
}

std::shared_ptr<XLabel> QNDictWordView::createCommonLabel() {
    auto label = XLabel::create();
    label->drawsAsynchronously = false;
    label->setNumberOfLines(0);
    label->setBackgroundColor(ui::Color::clear());
    addSubview(label);
    return label;
}

void QNDictWordView::build() {
    wordLabel_ = createCommonLabel();
    phoneLabel_ = createCommonLabel();
    transLabel_ = createCommonLabel();
    phoneButton_ = QNDictPhoneButton::create();
    addSubview(phoneButton_);
}

void QNDictWordView::setWord(const QNDictWordPtr& word) {
    // Compares pointers, not contents: changing the fields of the word already shown and setting
    // it again refreshes nothing. A null word clears all three labels.
    if (word == word_) return;
    word_ = word;
    phoneButton_->word = word;
    phoneButton_->setHidden(!shouldShowPhoneButton());
    setText(*wordLabel_, word ? word->attributedStringForWord() : std::nullopt);
    setText(*phoneLabel_, word ? word->attributedStringForUSPhone() : std::nullopt);
    setText(*transLabel_, word ? word->attributedStringForUSTrs() : std::nullopt);
    setNeedsLayout();
}

ui::CGFloat QNDictWordView::wordWidth() const {
    ui::CGFloat w = frame().width();
    if (!phoneButton_->hidden()) w -= phoneButton_->sizeThatFits({}).width;
    return w;
}

void QNDictWordView::layoutSubviews() {
    // The button needs its own size before its right edge can be aligned.
    phoneButton_->sizeToFit();
    setRight(*phoneButton_, frame().width());
    setTop(*phoneButton_, 0);
    sizeToFitSize(*wordLabel_, {wordWidth(), kUnlimited});
    wordLabel_->setFrame(ui::Rect({0, 0}, wordLabel_->frame().size));
    // y is the bottom of the last line placed. Without a phonetic line it stays at the word's
    // bottom, and the translations move up to 8 points below that.
    ui::CGFloat y = bottom(*wordLabel_);
    if (hasText(*phoneLabel_)) {
        sizeToFitSize(*phoneLabel_, {wordWidth(), kUnlimited});
        phoneLabel_->setFrame(ui::Rect({0, y + kPhoneGap}, phoneLabel_->frame().size));
        y = bottom(*phoneLabel_);
    }
    if (hasText(*transLabel_)) {
        sizeToFitSize(*transLabel_, {frame().width(), kUnlimited});
        transLabel_->setFrame(ui::Rect({0, y + kTransGap}, transLabel_->frame().size));
    }
}

// Uses the width passed in rather than wordWidth(), which reads the current frame, so a tile can
// be measured before it has been given a frame.
ui::Size QNDictWordView::sizeThatFits(const ui::Size& size) const {
    // Measured at the width given, with the button beside the word lines.
    const ui::CGFloat besideButton =
        size.width - (phoneButton_->hidden() ? 0 : phoneButton_->sizeThatFits({}).width);
    ui::CGFloat h = 0;
    if (hasText(*wordLabel_)) h += wordLabel_->sizeThatFits({besideButton, kUnlimited}).height;
    if (hasText(*phoneLabel_)) h += phoneLabel_->sizeThatFits({besideButton, kUnlimited}).height + kPhoneGapMeasured;
    if (hasText(*transLabel_)) h += kTransGapMeasured + transLabel_->sizeThatFits({size.width, kUnlimited}).height;
    return {size.width, h};
}
