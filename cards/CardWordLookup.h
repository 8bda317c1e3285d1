#pragma once
// Tap-to-look-up for the card panels. The word look-up itself (the phrase
// dictionary, its word model, its label and its word tiles) belongs to the
// pronunciation subsystem, which is not built yet. Until it is, the panels
// use stand-ins (CardDictQueryLabel, CardDictWordsView) and the look-up goes
// through one hook that the app (or a test) installs: given a sentence and a
// character index it answers the looked-up words, flattened, the best match
// last.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>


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
