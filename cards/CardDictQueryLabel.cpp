/*
 * Routes a tap on a character through the word look-up to one installed block, and marks the word
 * that was found. The base label's tap block calls tapCharacter, which hands the words, this label
 * and the index to didTapWord_. That block can pass the same three on to reportTappedWord, which
 * ends in markLastWord.
 */
#include "cards/CardDictQueryLabel.h"

#include "profile/QNLogManager.h"

std::optional<CardDictWord> CardDictQueryLabel::markLastWord(const CardDictWords& words, std::size_t index,
                                                             const ui::Color& background,
                                                             const std::optional<ui::Color>& textColor) {
    const auto word = lastDictWord(words);
    if (!word) return std::nullopt;
    setBackgroundColorText(background, word->word, index);
    if (textColor) setTextColorText(*textColor, word->word, index);
    return word;
}

void CardDictQueryLabel::reportTappedWord(const CardDictWords& words, std::size_t index,
                                          const std::function<void()>& tellOwner, const char* event,
                                          const ui::Color& background, const std::optional<ui::Color>& textColor) {
    if (index == kNotFound) return;
    if (tellOwner) tellOwner();
    if (!lastDictWord(words)) return;
    QNLogManager::log(event);
    markLastWord(words, index, background, textColor);
}

CardDictQueryLabel::CardDictQueryLabel(const ui::Rect& frame) : QNAttributedLabel(frame) {
    didTapBlock = [this](QNAttributedLabel&, std::size_t index) { tapCharacter(index); };
}

std::shared_ptr<CardDictQueryLabel> CardDictQueryLabel::create(const ui::Rect& frame) {
    // The constructor is protected, so std::make_shared cannot reach it.
    return std::shared_ptr<CardDictQueryLabel>(new CardDictQueryLabel(frame));
}

void CardDictQueryLabel::tapCharacter(std::size_t index) {
    // With no block installed the look-up is not run at all.
    if (!didTapWord_) return;
    const auto block = didTapWord_;  // the block may replace itself
    if (index == kNotFound) {
        block({}, *this, kNotFound);
        return;
    }
    block(cardLookUpWords(shownText(), index), *this, index);
}
