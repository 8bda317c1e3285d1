#pragma once
// The role-play talk card ("TALK") and its dialogue lines.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "cards/QNCardBase.h"

class QNTalkItem : public XObject {
public:
    static constexpr const char* kMentorRole = "mentor";
    std::optional<std::string> action, audio, display, role, text;
    const XFieldTable& fields() const override;
};

// "TALK": role play, or question and answer when the teacher speaks first.
class QNCardTalk : public QNCardBase {
public:
    QNPartList<QNTalkItem> talk;
    void updateWithDictionary(const nlohmann::json& entry) override;
    std::string viewClass() const override { return "JWCardTypeTalk"; }
    std::string cardName() const override;
    std::shared_ptr<QNTalkItem> talkAtIndex(std::size_t i) const { return elementAt(talk, i); }
};
