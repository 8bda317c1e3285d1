/*
 * Fills a talk card's dialogue lines from its JSON entry and derives the card's name from who
 * speaks first.
 */
#include "cards/QNCardTalk.h"

const XFieldTable& QNTalkItem::fields() const {
    static const XFieldTable& table = xextend(
        XObject::fields(), {xfield("action", &QNTalkItem::action), xfield("audio", &QNTalkItem::audio),
                            xfield("display", &QNTalkItem::display), xfield("role", &QNTalkItem::role),
                            xfield("text", &QNTalkItem::text)});
    return table;
}

void QNCardTalk::updateWithDictionary(const nlohmann::json& entry) {
    QNCardBase::updateWithDictionary(entry);
    talk = readList<QNTalkItem>(entry, "talk");
}

std::string QNCardTalk::cardName() const {
    // A first line that is null or has no role fails the comparison, so the name falls back to
    // "Role".
    const auto first = talkAtIndex(0);
    return first && first->role == QNTalkItem::kMentorRole ? "Answer" : "Role";
}
