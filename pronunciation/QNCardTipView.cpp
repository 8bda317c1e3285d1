/*
 * Shows looked-up words as tiles above a tip text in a panel that grows upward from a fixed bottom
 * edge. A tap in the text reaches didTapWord, which hands the found words to addWords to fill the
 * tiles and resize with an animation. resize takes its height from the parts present, and
 * layoutSubviews places those parts with the same margins, so the two must change together.
 */
#include "pronunciation/QNCardTipView.h"

#include "pronunciation/CardWordTap.h"

#include <algorithm>

#include "kit/CardPanelGeometry.h"
#include "kit/XAppearance.h"

namespace {
constexpr double kVerticalMargin = 24;
constexpr double kTipSideMargins = 32;
constexpr double kTipFontSize = 17;
ui::Color tipColor() { return cardpanel::wordHighlightColor(); }
}  // namespace

std::shared_ptr<QNCardTipView> QNCardTipView::create(const ui::Rect& frame) {
    auto view = std::shared_ptr<QNCardTipView>(new QNCardTipView(frame));
    std::weak_ptr<QNCardTipView> weak = view;
    // The view owns the label, so a strong capture here would make a cycle that keeps both alive.
    // The weak pointer needs a finished shared_ptr, which the constructor does not have yet.
    view->contentLabel_->didTapWord = [weak](const std::optional<QNDictWords>& words, QNDictQueryLabel& label,
                                             std::size_t i) {
        if (auto self = weak.lock()) self->didTapWord(words, label, i);
    };
    return view;
}

QNCardTipView::QNCardTipView(const ui::Rect& frame) : ui::ScrollView(frame), bottom_(frame.maxY()) {
    contentLabel_ = QNDictQueryLabel::create();
    contentLabel_->setFont(XSystemFont(kTipFontSize));
    contentLabel_->setTextColor(ui::Color::white());
    contentLabel_->setBackgroundColor(ui::Color::clear());
    contentLabel_->setNumberOfLines(0);
    addSubview(contentLabel_);
    wordsView_ = QNDictWordsView::create();
    addSubview(wordsView_);
    setBackgroundColor(tipColor());
}

void QNCardTipView::didTapWord(const std::optional<QNDictWords>& found, QNDictQueryLabel& label, std::size_t index) {
    // kNotFound leaves the current mark and tiles as they are.
    if (index == XLabel::kNotFound) return;
    label.clearQNAttributes();
    const auto& words = cardword::wordsOrNone(found);
    if (cardword::markLastWord(label, words, index, ui::Color::white(), tipColor())) addWords(words);
}

void QNCardTipView::setTip(const std::string& tip) {
    // Tiles are emptied first because resize reads hasWords, and leftover tiles would still count
    // towards the height.
    wordsView_->setWords({});
    contentLabel_->clearQNAttributes();
    if (contentLabel_->attributedText().string() != tip) contentLabel_->setPlainText(tip);
    ui::View::animate(kResizeDuration, [this] {
        resize();
        contentLabel_->setNeedsDisplay();
    });
}

void QNCardTipView::setWords(const QNDictWords& words) {
    // With the text emptied, hasText is false and the panel fits the tiles alone; addWords by
    // itself keeps the text.
    contentLabel_->setPlainText("");
    addWords(words);
}

void QNCardTipView::addWords(const QNDictWords& words) {
    wordsView_->setWords(words);
    ui::View::animate(kResizeDuration, [this] {
        resize();
        setContentOffset({0, 0});
    });
}

// For a width of 320, tiles 150 tall and text 60 tall, the content is 48 + 10 + 150 + 60 = 268
// points. The frame stops at 240 and, with bottom_ at 500, its top lands at 260.
void QNCardTipView::resize() {
    const double width = frame().width();
    const double inner = width - kTipSideMargins;
    double h = 2 * kVerticalMargin;
    if (hasWords() && hasText()) h += labelsInset();
    if (hasWords()) h += cardpanel::fittedHeight(*wordsView_, inner);
    if (hasText()) h += cardpanel::fittedHeight(*contentLabel_, inner);
    setContentSize({width, h});
    const double visible = std::min(h, kMaxVisibleHeight);
    setFrame(ui::Rect(frame().minX(), bottom_ - visible, width, visible));
    setNeedsLayout();
}

void QNCardTipView::layoutSubviews() {
    const double width = frame().width();
    const double inner = width - kTipSideMargins;
    double y = kVerticalMargin;
    if (hasWords()) {
        cardpanel::placeCentred(*wordsView_, width, inner, kVerticalMargin);
        y = wordsView_->frame().maxY() + labelsInset();
    }
    if (hasText()) cardpanel::placeCentred(*contentLabel_, width, inner, y);
}

void QNCardTipView::setBottom(double bottom) {
    bottom_ = bottom;
    setFrame(ui::Rect(frame().minX(), bottom - frame().height(), frame().width(), frame().height()));
}

void QNCardTipView::setHidden(bool hidden) {
    if (hidden != this->hidden() && frame().height() > 1) {
        if (!hidden) {
            if (auto d = tipDelegate()) d->tipDidShow(*this);
            // The base method is named outright, since a plain setHidden would come back into this
            // override.
            cardpanel::transition(kFlipDuration, [this] { ui::ScrollView::setHidden(false); });
        } else {
            cardpanel::transition(kFlipDuration, [this] { ui::ScrollView::setHidden(true); });
        }
        return;
    }
    ui::ScrollView::setHidden(hidden);
    if (hidden)
        if (auto d = tipDelegate()) d->tipDidHide(*this);
}
