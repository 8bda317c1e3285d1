#pragma once
// One looked-up dictionary entry: the key as stored, its phonetic
// transcriptions, speech keys and translation lines. A look-up hands back
// nested arrays of words (groups of words); QNFlattenDictWords turns them
// into one array and QNLastDictWord picks the word a tap marks.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/AttributedString.h"

class QNDictWord {
public:
    // The two-character separator between translation lines: a backslash
    // and the letter n.
    static constexpr const char* kLineSeparator = "\\n";

    static std::shared_ptr<QNDictWord> create() { return std::make_shared<QNDictWord>(); }

    std::optional<std::string> word;  // no word until a look-up fills it
    std::string trs;
    std::string jsonTrs;
    std::string ukphone;
    std::string usphone;
    std::string phone;
    std::string ukspeech;
    std::string usspeech;
    std::string speech;

    // The audio query for the word: the word percent-encoded as UTF-8, and
    // for a single word (no space) followed by "&type=2".
    std::string realPhone() const;
    // White system-font renderings; nothing when the source is empty.
    std::optional<ui::AttributedString> attributedStringForWord() const;      // size 16
    std::optional<ui::AttributedString> attributedStringForUSPhone() const;   // "[usphone]", size 11
    std::optional<ui::AttributedString> attributedStringForUSTrs() const;     // lines, size 11
    // The three above, in that order, those present.
    ui::AttributedString attributedString() const;
    std::string description() const;
};

using QNDictWordPtr = std::shared_ptr<QNDictWord>;
using QNDictWords = std::vector<QNDictWordPtr>;

// Collects the words of a nested array, walking every array from its last
// element to its first and descending into sub-arrays as it meets them.
inline void QNCollectDictWords(const QNDictWordPtr& element, QNDictWords& output) {
    if (element) output.push_back(element);
}
template <class T>
void QNCollectDictWords(const std::vector<T>& nested, QNDictWords& output) {
    for (auto it = nested.rbegin(); it != nested.rend(); ++it) QNCollectDictWords(*it, output);
}

// Every word at any depth, or nothing when there is none.
template <class T>
std::optional<QNDictWords> QNFlattenDictWords(const std::vector<T>& nested) {
    QNDictWords out;
    QNCollectDictWords(nested, out);
    if (out.empty()) return std::nullopt;
    return out;
}

// The last word, or null for an empty array.
inline QNDictWordPtr QNLastDictWord(const QNDictWords& words) { return words.empty() ? nullptr : words.back(); }
