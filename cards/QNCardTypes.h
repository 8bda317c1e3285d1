/*
 * Holds the data of one card as read from JSON, with a class per card type and small part classes
 * for the entries of its lists. A card starts empty, is filled by updateWithDictionary and is then
 * read through its public fields. The view class and card name are fixed texts, except that the
 * talk card works its name out from the data. Values whose JSON shape is not settled here stay as
 * raw JSON.
 */
#pragma once
// The six card models of the type map and their part models.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cards/QNCardBase.h"

// ---- part models (filled by the model base's mapper) ----

class QNCardOption : public XObject {
public:
    std::optional<std::string> image, option;
    const XFieldTable& fields() const override;
};

class QNREPETip : public XObject {
public:
    std::optional<std::string> tip;
    const XFieldTable& fields() const override;
    // The text "null" stands for no tip: it reads as the empty text.
    void updateWithDictionary(const nlohmann::json& dictionary) override;
};

class QNTalkItem : public XObject {
public:
    // Matched against the first line's role to choose the talk card's name.
    static constexpr const char* kMentorRole = "mentor";
    std::optional<std::string> action, audio, display, role, text;
    const XFieldTable& fields() const override;
};

class QNSentencePart : public XObject {
public:
    std::optional<std::string> part;
    const XFieldTable& fields() const override;
};

class QNCardVoiceSelectionOption : public XObject {
public:
    std::optional<std::string> audio;
    // Unlike audio, this has no unset state: 0 is also its value before anything is read.
    double len = 0;  // seconds of audio
    const XFieldTable& fields() const override;
};

class QNCardQuestionPart : public XObject {
public:
    // Raw JSON, null until a part is read, so check its type before using it as text.
    nlohmann::json part;
    const XFieldTable& fields() const override;
    void updateWithDictionary(const nlohmann::json& dictionary) override;
    // Goes with the override above, which assigns part itself; change the two together.
    bool autoSetValues() const override { return false; }
};

// Tells apart no list, an empty list and a filled one. Test the optional before using the vector;
// the parts are held by shared pointers.
template <class T>
using QNPartList = std::optional<std::vector<std::shared_ptr<T>>>;

// ---- cards ----

// "CHOS": picture choice.
class QNCardCHOS : public QNCardBase {
public:
    // A number here, while the other cards with an answer keep it as text.
    int32_t answer = 0;
    std::optional<std::string> audio;
    QNPartList<QNCardOption> options;
    nlohmann::json dialogue;
    void updateWithDictionary(const nlohmann::json& entry) override;
    std::string viewClass() const override { return "QNPicView"; }
    std::string cardName() const override { return "Choice"; }
    std::shared_ptr<QNCardOption> optionAtIndex(std::size_t i) const { return elementAt(options, i); }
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

// "TALK": role play, or question and answer when the teacher speaks first.
class QNCardTalk : public QNCardBase {
public:
    QNPartList<QNTalkItem> talk;
    void updateWithDictionary(const nlohmann::json& entry) override;
    std::string viewClass() const override { return "JWCardTypeTalk"; }
    // Worked out from talk on each call, so it is meaningful only after updateWithDictionary.
    std::string cardName() const override;
    // cardName asks for index 0 without checking the list first and relies on testing the returned
    // pointer for null.
    std::shared_ptr<QNTalkItem> talkAtIndex(std::size_t i) const { return elementAt(talk, i); }
};

// "MKST": make a sentence.
class QNCardMakeSentence : public QNCardBase {
public:
    std::optional<std::string> audio, answer, image;
    QNPartList<QNSentencePart> parts;
    void updateWithDictionary(const nlohmann::json& entry) override;
    std::string viewClass() const override { return "QNMakeSenView"; }
    std::string cardName() const override { return "Sentence"; }
    std::shared_ptr<QNSentencePart> partAtIndex(std::size_t i) const { return elementAt(parts, i); }
};

// "AUDIOCHOS": voice selection.
class QNCardVoiceSelection : public QNCardBase {
public:
    QNPartList<QNCardVoiceSelectionOption> options;
    std::optional<std::string> answer, audio;
    nlohmann::json dialogue;
    void updateWithDictionary(const nlohmann::json& entry) override;
    std::string viewClass() const override { return "QNCardVoiceSelectionView"; }
    std::string cardName() const override { return "VoiceSelection"; }
};

// "SORT": question and answer.
class QNCardQuestionAnswer : public QNCardBase {
public:
    std::optional<std::string> ques_audio, answer;
    // Kept as JSON, unlike ques_audio, so the two cannot be handled by the same text code.
    nlohmann::json ans_audio;
    // Not changed once read.
    QNPartList<QNCardQuestionPart> parts;
    void updateWithDictionary(const nlohmann::json& entry) override;
    std::string viewClass() const override { return "QNCardQuestionAnswerView"; }
    std::string cardName() const override { return "QuestionAnswer"; }
};
