/*
 * Keeps one tile per word and stacks the tiles from top to bottom. setWords() rebuilds them all,
 * and both measuring and layout then walk the subviews rather than the word list. So the subviews
 * must be the tiles and nothing else: any other view added here would take a place in the stack.
 */
#include "pronunciation/QNDictWordsView.h"

#include "kit/ViewSizes.h"
#include "pronunciation/QNDictWordView.h"

namespace {
constexpr ui::CGFloat kWordsUnlimited = 100000;
}

std::shared_ptr<QNDictWordsView> QNDictWordsView::create(const ui::Rect& frame) {
    return std::shared_ptr<QNDictWordsView>(new QNDictWordsView(frame));
}

QNDictWordsView::QNDictWordsView(const ui::Rect& frame) : ui::View(frame) {
    setBackgroundColor(ui::Color::clear());
    setUserInteractionEnabled(false);  // no words yet: not a touch target
}

void QNDictWordsView::setWords(const QNDictWords& words) {
    // Equal means the same word objects in the same order, so the tiles are kept.
    if (words == words_) return;
    words_ = words;
    removeAllSubviews(*this);
    for (const auto& w : words_) {
        auto tile = QNDictWordView::create();
        tile->setWord(w);
        addSubview(tile);
    }
    setUserInteractionEnabled(!words_.empty());
    setNeedsLayout();
}

ui::Size QNDictWordsView::sizeThatFits(const ui::Size& size) const {
    ui::CGFloat h = 0;
    for (std::size_t i = 0; i < subviews().size(); ++i) {
        h += subviews()[i]->sizeThatFits({size.width, kWordsUnlimited}).height;
        // Gaps lie between tiles, not after the last: three tiles add 10 points, and an empty list
        // measures 0 high.
        if (i > 0) h += wordViewInset();
    }
    return {size.width, h};
}

void QNDictWordsView::layoutSubviews() {
    ui::CGFloat y = 0;
    for (const auto& tile : subviews()) {
        sizeToFitSize(*tile, {frame().width(), kWordsUnlimited});
        setTop(*tile, y);
        y = bottom(*tile) + wordViewInset();
    }
}
