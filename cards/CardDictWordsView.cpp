/*
 * Shows looked-up words as a column of labels. setWords rebuilds the labels, and sizeThatFits and
 * layoutSubviews both measure them at the full width, so the two must keep the same spacing rule.
 */
#include "cards/CardDictWordsView.h"

#include "platform/ui/Label.h"

namespace {
constexpr double kTileFontSize = 17;
}  // namespace

void CardDictWordsView::setWords(const CardDictWords& words) {
    // An equal list keeps the existing tiles and asks for no layout.
    if (words == words_) return;
    words_ = words;
    while (!subviews().empty()) subviews().back()->removeFromSuperview();
    for (const auto& w : words_) {
        auto tile = std::make_shared<ui::Label>();
        tile->setFont(ui::Font::systemFont(kTileFontSize));
        tile->setNumberOfLines(0);
        tile->setText(w.word);
        addSubview(tile);
    }
    setNeedsLayout();
}

ui::Size CardDictWordsView::sizeThatFits(const ui::Size& size) const {
    double h = 0;
    for (std::size_t i = 0; i < subviews().size(); ++i) {
        // The gap comes only between tiles: heights 20 and 30 give 20 + 5 + 30 = 55.
        if (i > 0) h += kWordViewInset;
        h += subviews()[i]->sizeThatFits({size.width, 0}).height;
    }
    return {size.width, h};
}

void CardDictWordsView::layoutSubviews() {
    double y = 0;
    for (const auto& tile : subviews()) {
        const double h = tile->sizeThatFits({frame().width(), 0}).height;
        tile->setFrame(ui::Rect(0, y, frame().width(), h));
        y += h + kWordViewInset;
    }
}
