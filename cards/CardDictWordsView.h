#pragma once
#include "cards/CardWordLookup.h"
#include "platform/ui/View.h"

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
