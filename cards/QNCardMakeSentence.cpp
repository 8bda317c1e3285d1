/*
 * Reads the sentence card's texts and its list of parts, after the base class has read the shared
 * fields; the parts name their field in a table.
 */
#include "cards/QNCardMakeSentence.h"

const XFieldTable& QNSentencePart::fields() const {
    static const XFieldTable& table = xextend(XObject::fields(), {xfield("part", &QNSentencePart::part)});
    return table;
}

void QNCardMakeSentence::updateWithDictionary(const nlohmann::json& entry) {
    QNCardBase::updateWithDictionary(entry);
    audio = readText(entry, "audio");
    answer = readText(entry, "answer");
    image = readText(entry, "image");
    parts = readList<QNSentencePart>(entry, "parts");
}
