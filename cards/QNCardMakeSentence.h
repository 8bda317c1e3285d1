/*
 * Models a card whose answer is one text and whose parts are a separate list of small objects.
 * Nothing here ties the parts to the answer.
 */
#pragma once
// The make-a-sentence card ("MKST") and its sentence parts.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "cards/QNCardBase.h"

class QNSentencePart : public XObject {
public:
    std::optional<std::string> part;
    const XFieldTable& fields() const override;
};

// "MKST": make a sentence.
class QNCardMakeSentence : public QNCardBase {
public:
    std::optional<std::string> audio, answer, image;
    QNPartList<QNSentencePart> parts;
    void updateWithDictionary(const nlohmann::json& entry) override;
    std::string viewClass() const override { return "QNMakeSenView"; }
    std::string cardName() const override { return "Sentence"; }
    // Gives null when the list is absent or the index is past its end, so callers need no bounds
    // check.
    std::shared_ptr<QNSentencePart> partAtIndex(std::size_t i) const { return elementAt(parts, i); }
};
