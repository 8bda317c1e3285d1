#pragma once
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "cards/CardWordLookup.h"
#include "kit/QNAttributedLabel.h"

// Stand-in for the look-up label: an attributed label whose taps look the
// word at the tapped character up through the hook and report (the words,
// the label, the index); a tap on no character reports (no words, the
// label, kNotFound).
class CardDictQueryLabel : public QNAttributedLabel {
public:
    using DidTapWord = std::function<void(const CardDictWords& words, CardDictQueryLabel& label, std::size_t index)>;
    static std::shared_ptr<CardDictQueryLabel> create(const ui::Rect& frame = {});
    void setDidTapWord(DidTapWord block) { didTapWord_ = std::move(block); }
    // The text shown (the plain text of the attributed text).
    std::string shownText() const { return attributedText().string(); }
    // What a tap on the character does (tests tap through this).
    void tapCharacter(std::size_t index);

    // Marks the last of the looked-up words near the tapped index with the
    // background (and the text colour, when given); answers that word, or
    // none when nothing was found.
    std::optional<CardDictWord> markLastWord(const CardDictWords& words, std::size_t index,
                                             const ui::Color& background, const std::optional<ui::Color>& textColor);
    // The tap rule of tags and dialogue bubbles: nothing for a tap on no
    // character; otherwise tell the owner (even when nothing was found),
    // then, for a word found, log the event and mark the word.
    void reportTappedWord(const CardDictWords& words, std::size_t index, const std::function<void()>& tellOwner,
                          const char* event, const ui::Color& background, const std::optional<ui::Color>& textColor);

protected:
    explicit CardDictQueryLabel(const ui::Rect& frame);

private:
    DidTapWord didTapWord_;
};
