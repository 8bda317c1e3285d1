#pragma once
// What the card panels do with a word looked up by a tap on their text:
// mark it in the label and, for tags and dialogue bubbles, tell the owner
// and log the event.
#include <cstddef>
#include <functional>
#include <optional>

#include "kit/QNAttributedLabel.h"
#include "pronunciation/QNDictWord.h"

namespace cardword {

// The looked-up words, or none when nothing was found.
inline const QNDictWords& wordsOrNone(const std::optional<QNDictWords>& words) {
    static const auto& none = *new QNDictWords();
    return words ? *words : none;
}

// The looked-up words flattened once more: flattening walks each list from
// its end, so a second pass gives them back in the order the look-up found
// them (the tapped word's own entry first, then its phrase's).
inline QNDictWords inLookUpOrder(const QNDictWords& words) {
    return QNFlattenDictWords(words).value_or(QNDictWords());
}

// Marks the last of the looked-up words near the tapped index with the
// background (and the text colour, when given); answers that word, or null
// when nothing (or a word without its key) was found.
QNDictWordPtr markLastWord(QNAttributedLabel& label, const QNDictWords& words, std::size_t index,
                           const ui::Color& background, const std::optional<ui::Color>& textColor);

// The tap rule of tags and dialogue bubbles: nothing for a tap on no
// character; otherwise tell the owner (even when nothing was found), then,
// for a word found, log the event and mark the word.
void reportTappedWord(QNAttributedLabel& label, const QNDictWords& words, std::size_t index,
                      const std::function<void()>& tellOwner, const char* event, const ui::Color& background,
                      const std::optional<ui::Color>& textColor);

}  // namespace cardword
