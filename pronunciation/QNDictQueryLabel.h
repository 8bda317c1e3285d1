#pragma once
// A label in which tapping a word looks it up in the phrase dictionary and
// hands the found words to the owner, which marks the word and shows the
// words. The label itself shows nothing more.
#include <functional>
#include <memory>
#include <optional>

#include "kit/QNAttributedLabel.h"
#include "pronunciation/QNDictWord.h"

class QNDictQueryLabel : public QNAttributedLabel {
public:
    // (words found, or nothing; the label; the tapped character's UTF-16
    // index, kNotFound off the text).
    using TapWord = std::function<void(const std::optional<QNDictWords>& words, QNDictQueryLabel& label,
                                       std::size_t index)>;

    static std::shared_ptr<QNDictQueryLabel> create(const ui::Rect& frame = {});

    TapWord didTapWord;

protected:
    explicit QNDictQueryLabel(const ui::Rect& frame);
};
