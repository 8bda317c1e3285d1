/*
 * Marks the looked-up word in a label, and for reported taps also notifies the owner and logs.
 * Both functions pick the last entry of the list, so the event is logged for the same word that
 * gets marked.
 */
#include "pronunciation/CardWordTap.h"

#include "app/QNLogManager.h"

namespace cardword {

QNDictWordPtr markLastWord(QNAttributedLabel& label, const QNDictWords& words, std::size_t index,
                           const ui::Color& background, const std::optional<ui::Color>& textColor) {
    const auto word = QNLastDictWord(words);
    // A missing entry and an entry without its key are treated alike, and the label stays
    // untouched.
    if (!word || !word->word) return nullptr;
    label.setBackgroundColorText(background, *word->word, index);
    if (textColor) label.setTextColorText(*textColor, *word->word, index);
    return word;
}

void reportTappedWord(QNAttributedLabel& label, const QNDictWords& words, std::size_t index,
                      const std::function<void()>& tellOwner, const char* event, const ui::Color& background,
                      const std::optional<ui::Color>& textColor) {
    if (index == QNAttributedLabel::kNotFound) return;
    if (tellOwner) tellOwner();
    const auto word = QNLastDictWord(words);
    if (!word || !word->word) return;
    QNLogManager::log(event);
    markLastWord(label, words, index, background, textColor);
}

}  // namespace cardword
