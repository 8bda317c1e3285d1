#include "speech/QNSpeechResult.h"

#include "kit/XObject.h"
#include "platform/sys/JsonField.h"
#include "scoring/Scoring.h"
#include "speech/QNAnswerNotice.h"
#include "speech/QNResultAdapter.h"

QNSpeechResult QNSpeechResult::fromDevice(const ScoreResult& result) {
    QNSpeechResult value;
    value.offline = true;
    value.score = result.score;
    value.scoreTrue = result.score != 0;
    for (const PronunMistake& m : result.mistakes)
        value.mistakes.push_back({{"type", m.type}, {"pos", m.pos}, {"word", m.word}});
    if (!result.scored()) value.notice = QNAnswerNotice::forError(result.errmsg);
    return value;
}

bool QNSpeechResult::notSaved() const { return notice == QNAnswerNotice::kNotSaved; }

QNSpeechResult QNSpeechResult::fromServer(const nlohmann::json& reply, const std::string& category) {
    QNSpeechResult value;
    value.notice = QNAnswerNotice::forResult(reply);
    const nlohmann::json adapted = QNResultAdapter::resultAdapter(reply, category);
    if (const auto score = adapted.find("score"); score != adapted.end()) {
        value.score = sys::looseIntegerValue(*score).value_or(0);
        value.scoreTrue = xobject_detail::toBool(*score).value_or(false);
    }
    if (const auto mistakes = adapted.find("mistake"); mistakes != adapted.end() && mistakes->is_array())
        value.mistakes = *mistakes;
    return value;
}
