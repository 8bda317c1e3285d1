/*
 * Keeps one process-wide look-up function that setCardWordLookup replaces and cardLookUpWords
 * calls.
 */
#include "cards/CardWordLookup.h"

#include "platform/sys/TestReset.h"

namespace {
CardWordLookup& hook() {
    static CardWordLookup fn;
    // A static initializer runs once, so the reset that empties the hook is registered on first
    // use and not on every call.
    static const bool registered = [] {
        sys::registerResetForTesting("cards.CardWordLookup", [] { fn = nullptr; });
        return true;
    }();
    (void)registered;
    return fn;
}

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
