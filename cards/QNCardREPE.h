#pragma once
// The follow-reading card ("REPE") and its tips.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "cards/QNCardBase.h"

class QNREPETip : public XObject {
public:
    std::optional<std::string> tip;
    const XFieldTable& fields() const override;
    // The text "null" stands for no tip: it reads as the empty text.
    void updateWithDictionary(const nlohmann::json& dictionary) override;
};

// "REPE": follow reading.
class QNCardREPE : public QNCardBase {
public:
    std::optional<std::string> audio;
    nlohmann::json image;
    QNPartList<QNREPETip> tips;
    nlohmann::json trans;
    void updateWithDictionary(const nlohmann::json& entry) override;
    std::string viewClass() const override { return "QNSenFollowView"; }
    std::string cardName() const override { return "Follow"; }
    std::shared_ptr<QNREPETip> tipAtIndex(std::size_t i) const { return elementAt(tips, i); }
};
