#include "cards/CardWordLookup.h"

#include "platform/sys/TestReset.h"
#include "platform/ui/Label.h"
#include "profile/QNLogManager.h"

namespace {
CardWordLookup& hook() {
    static CardWordLookup fn;
    static const bool registered = [] {
        sys::registerResetForTesting("cards.CardWordLookup", [] { fn = nullptr; });
        return true;
    }();
    (void)registered;
    return fn;
}

constexpr double kTileFontSize = 17;
}  // namespace

void setCardWordLookup(CardWordLookup lookup) { hook() = std::move(lookup); }

CardDictWords cardLookUpWords(const std::string& sentence, std::size_t characterIndex) {
    const auto& fn = hook();
    return fn ? fn(sentence, characterIndex) : CardDictWords{};
}

std::optional<CardDictWord> lastDictWord(const CardDictWords& words) {
    if (words.empty()) return std::nullopt;
    return words.back();
}

std::optional<CardDictWord> markLastWord(CardDictQueryLabel& label, const CardDictWords& words, std::size_t index,
                                         const ui::Color& background, const std::optional<ui::Color>& textColor) {
    const auto word = lastDictWord(words);
    if (!word) return std::nullopt;
    label.setBackgroundColorText(background, word->word, index);
    if (textColor) label.setTextColorText(*textColor, word->word, index);
    return word;
}

void reportTappedWord(CardDictQueryLabel& label, const CardDictWords& words, std::size_t index,
                      const std::function<void()>& tellOwner, const char* event, const ui::Color& background,
                      const std::optional<ui::Color>& textColor) {
    if (index == XLabel::kNotFound) return;
    if (tellOwner) tellOwner();
    if (!lastDictWord(words)) return;
    QNLogManager::log(event);
    markLastWord(label, words, index, background, textColor);
}

CardDictQueryLabel::CardDictQueryLabel(const ui::Rect& frame) : QNAttributedLabel(frame) {
    didTapBlock = [this](QNAttributedLabel&, std::size_t index) { tapCharacter(index); };
}

std::shared_ptr<CardDictQueryLabel> CardDictQueryLabel::create(const ui::Rect& frame) {
    return std::shared_ptr<CardDictQueryLabel>(new CardDictQueryLabel(frame));
}

void CardDictQueryLabel::tapCharacter(std::size_t index) {
    if (!didTapWord_) return;
    const auto block = didTapWord_;  // the block may replace itself
    if (index == kNotFound) {
        block({}, *this, kNotFound);
        return;
    }
    block(cardLookUpWords(shownText(), index), *this, index);
}

void CardDictWordsView::setWords(const CardDictWords& words) {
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
