#pragma once
// Tap-to-look-up for the card panels. The word look-up itself (the phrase
// dictionary, its word model, its label and its word tiles) belongs to the
// pronunciation subsystem, which is not built yet. Until it is, the panels
// use the stand-ins below, and the look-up goes through one hook that the
// app (or a test) installs: given a sentence and a character index it
// answers the looked-up words, flattened, the best match last.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/QNAttributedLabel.h"
#include "platform/ui/View.h"

// A looked-up word; the panels read only its text.
struct CardDictWord {
    std::string word;
    bool operator==(const CardDictWord&) const = default;
};
using CardDictWords = std::vector<CardDictWord>;

using CardWordLookup = std::function<CardDictWords(const std::string& sentence, std::size_t characterIndex)>;
// Installs the look-up hook (none: every look-up finds nothing).
void setCardWordLookup(CardWordLookup lookup);
CardDictWords cardLookUpWords(const std::string& sentence, std::size_t characterIndex);
// The last word, or none for an empty list.
std::optional<CardDictWord> lastDictWord(const CardDictWords& words);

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

protected:
    explicit CardDictQueryLabel(const ui::Rect& frame);

private:
    DidTapWord didTapWord_;
};

// Marks the last of the looked-up words near the tapped index with the
// background (and the text colour, when given); answers that word, or none
// when nothing was found.
std::optional<CardDictWord> markLastWord(CardDictQueryLabel& label, const CardDictWords& words, std::size_t index,
                                         const ui::Color& background, const std::optional<ui::Color>& textColor);
// The tap rule of tags and dialogue bubbles: nothing for a tap on no
// character; otherwise tell the owner (even when nothing was found), then,
// for a word found, log the event and mark the word.
void reportTappedWord(CardDictQueryLabel& label, const CardDictWords& words, std::size_t index,
                      const std::function<void()>& tellOwner, const char* event, const ui::Color& background,
                      const std::optional<ui::Color>& textColor);

// Stand-in for the word tiles: one tile (a label with the word) per word,
// stacked in rows; fitted height = the tiles' fitted heights plus 5 points
// between tiles.
class CardDictWordsView : public ui::View {
public:
    static constexpr double kWordViewInset = 5;
    void setWords(const CardDictWords& words);
    const CardDictWords& words() const { return words_; }
    ui::Size sizeThatFits(const ui::Size& size) const override;
    void layoutSubviews() override;

private:
    CardDictWords words_;
};
