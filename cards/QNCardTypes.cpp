/*
 * Reads JSON entries into the card models and their parts. A card's update runs the base card's
 * update first, then reads its own keys: readText for text, readList for lists of part models,
 * takeAsIs where the value stays JSON or needs converting. The part models instead publish tables
 * that tie keys to members, and two of them add a step of their own after the base update.
 */
#include "cards/QNCardTypes.h"

namespace {
constexpr const char* kNullTip = "null";
}

const XFieldTable& QNCardOption::fields() const {
    // The table names members rather than one object's values, so a single static copy, built on
    // the first call, serves every instance.
    static const XFieldTable table = xextend(XObject::fields(), {xfield("image", &QNCardOption::image),
                                                                 xfield("option", &QNCardOption::option)});
    return table;
}

const XFieldTable& QNREPETip::fields() const {
    static const XFieldTable table = xextend(XObject::fields(), {xfield("tip", &QNREPETip::tip)});
    return table;
}

void QNREPETip::updateWithDictionary(const nlohmann::json& dictionary) {
    XObject::updateWithDictionary(dictionary);
    if (!dictionary.is_object()) return;
    const auto it = dictionary.find("tip");
    // Without the key, the tip stays as the base update left it.
    if (it == dictionary.end()) return;
    tip = xobject_detail::toText(*it);
    // A tip reading "null" becomes a set but empty text, so has_value alone does not tell that
    // there is a tip to show.
    if (tip == kNullTip) tip = std::string();
}

const XFieldTable& QNTalkItem::fields() const {
    static const XFieldTable table = xextend(
        XObject::fields(), {xfield("action", &QNTalkItem::action), xfield("audio", &QNTalkItem::audio),
                            xfield("display", &QNTalkItem::display), xfield("role", &QNTalkItem::role),
                            xfield("text", &QNTalkItem::text)});
    return table;
}

const XFieldTable& QNSentencePart::fields() const {
    static const XFieldTable table = xextend(XObject::fields(), {xfield("part", &QNSentencePart::part)});
    return table;
}

const XFieldTable& QNCardVoiceSelectionOption::fields() const {
    static const XFieldTable table =
        xextend(XObject::fields(), {xfield("audio", &QNCardVoiceSelectionOption::audio),
                                    xfield("len", &QNCardVoiceSelectionOption::len)});
    return table;
}

const XFieldTable& QNCardQuestionPart::fields() const {
    static const XFieldTable table = xextend(XObject::fields(), {xfield("part", &QNCardQuestionPart::part)});
    return table;
}

void QNCardQuestionPart::updateWithDictionary(const nlohmann::json& dictionary) {
    XObject::updateWithDictionary(dictionary);
    // Takes the value whatever its JSON type. The key is checked first because indexing a const
    // JSON object with a missing key is undefined.
    if (dictionary.is_object() && dictionary.contains("part")) part = dictionary["part"];
}

void QNCardCHOS::updateWithDictionary(const nlohmann::json& entry) {
    QNCardBase::updateWithDictionary(entry);
    const auto a = takeAsIs(entry, "answer");
    // Null and values that do not convert to an integer both become 0, so 0 can also mean that no
    // usable answer came.
    answer = a.is_null() ? 0 : static_cast<int32_t>(xobject_detail::toInteger(a).value_or(0));
    audio = readText(entry, "audio");
    options = readList<QNCardOption>(entry, "options");
    dialogue = takeAsIs(entry, "dialogue");
}

void QNCardREPE::updateWithDictionary(const nlohmann::json& entry) {
    QNCardBase::updateWithDictionary(entry);
    audio = readText(entry, "audio");
    image = takeAsIs(entry, "image");
    tips = readList<QNREPETip>(entry, "tips");
    trans = takeAsIs(entry, "trans");
}

void QNCardTalk::updateWithDictionary(const nlohmann::json& entry) {
    QNCardBase::updateWithDictionary(entry);
    talk = readList<QNTalkItem>(entry, "talk");
}

std::string QNCardTalk::cardName() const {
    const auto first = talkAtIndex(0);
    // The role is compared exactly: "mentor" gives "Answer", while "Mentor", an unset role or a
    // null first line gives "Role".
    return first && first->role == QNTalkItem::kMentorRole ? "Answer" : "Role";
}

void QNCardMakeSentence::updateWithDictionary(const nlohmann::json& entry) {
    QNCardBase::updateWithDictionary(entry);
    audio = readText(entry, "audio");
    answer = readText(entry, "answer");
    image = readText(entry, "image");
    parts = readList<QNSentencePart>(entry, "parts");
}

void QNCardVoiceSelection::updateWithDictionary(const nlohmann::json& entry) {
    QNCardBase::updateWithDictionary(entry);
    options = readList<QNCardVoiceSelectionOption>(entry, "options");
    answer = readText(entry, "answer");
    audio = readText(entry, "audio");
    dialogue = takeAsIs(entry, "dialogue");
}

void QNCardQuestionAnswer::updateWithDictionary(const nlohmann::json& entry) {
    QNCardBase::updateWithDictionary(entry);
    ques_audio = readText(entry, "ques_audio");
    answer = readText(entry, "answer");
    ans_audio = takeAsIs(entry, "ans_audio");
    parts = readList<QNCardQuestionPart>(entry, "parts");
}
