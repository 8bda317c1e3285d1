/*
 * Fills the question card and its parts; part and ans_audio stay raw JSON, so they are turned into
 * text where they are used.
 */
#include "cards/QNCardQuestionAnswer.h"

const XFieldTable& QNCardQuestionPart::fields() const {
    static const XFieldTable& table =
        xextend(XObject::fields(), {xfield("part", &QNCardQuestionPart::part)});
    return table;
}

void QNCardQuestionPart::updateWithDictionary(const nlohmann::json& dictionary) {
    XObject::updateWithDictionary(dictionary);
    // autoSetValues is false for this class, so the value is copied by hand. A missing key leaves
    // part unchanged.
    if (dictionary.is_object() && dictionary.contains("part")) part = dictionary["part"];
}

void QNCardQuestionAnswer::updateWithDictionary(const nlohmann::json& entry) {
    QNCardBase::updateWithDictionary(entry);
    ques_audio = readText(entry, "ques_audio");
    answer = readText(entry, "answer");
    ans_audio = takeAsIs(entry, "ans_audio");
    parts = readList<QNCardQuestionPart>(entry, "parts");
}
