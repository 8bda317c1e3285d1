#include "pronunciation/QNDictQueryLabel.h"

#include "pronunciation/QNDictQuerier.h"

std::shared_ptr<QNDictQueryLabel> QNDictQueryLabel::create(const ui::Rect& frame) {
    return withTapRecognizer(std::shared_ptr<QNDictQueryLabel>(new QNDictQueryLabel(frame)));
}

QNDictQueryLabel::QNDictQueryLabel(const ui::Rect& frame) : QNAttributedLabel(frame) {
    // The block is handed the label on each tap, so it holds no reference.
    didTapBlock = [](QNAttributedLabel& base, std::size_t index) {
        auto& label = static_cast<QNDictQueryLabel&>(base);
        if (!label.didTapWord) return;
        if (index == kNotFound) {
            label.didTapWord(std::nullopt, label, index);
            return;
        }
        std::string sentence = label.text();
        if (sentence.empty()) sentence = label.attributedText().string();
        // A querier per tap: it opens the dictionary and closes it again.
        QNDictQuerier querier;
        auto words = QNFlattenDictWords(querier.parseWithSentence(sentence, static_cast<std::int32_t>(index)));
        label.didTapWord(words, label, index);
    };
}
