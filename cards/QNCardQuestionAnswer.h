#pragma once
// The question-and-answer card ("SORT") and its answer parts.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "cards/QNCardBase.h"

class QNCardQuestionPart : public XObject {
public:
    nlohmann::json part;
    const XFieldTable& fields() const override;
    void updateWithDictionary(const nlohmann::json& dictionary) override;
    bool autoSetValues() const override { return false; }
};

// "SORT": question and answer.
class QNCardQuestionAnswer : public QNCardBase {
public:
    std::optional<std::string> ques_audio, answer;
    nlohmann::json ans_audio;
    // Not changed once read.
    QNPartList<QNCardQuestionPart> parts;
    void updateWithDictionary(const nlohmann::json& entry) override;
    std::string viewClass() const override { return "QNCardQuestionAnswerView"; }
    std::string cardName() const override { return "QuestionAnswer"; }
};
