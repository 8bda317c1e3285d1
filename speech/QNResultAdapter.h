#pragma once
// Reads what the speech front end handed over, a reply of the scoring
// server or the device's ScoreResult JSON (whose "data" passes as it is),
// as the QNSpeechResult the card views and the pronunciation drill read.
#include <string>

#include <nlohmann/json.hpp>

#include "speech/QNSpeechResult.h"

class QNResultAdapter {
public:
    QNResultAdapter() = delete;

    // category: the question's category ("getFeedback", "getMKSTResult",
    // "getPronunFeedback"). A result that is not a dictionary reads as an
    // empty one. Its "status" and "errmsg" give the notice of an answer
    // nothing was graded in (QNAnswerNotice::forResult). offline is left to
    // the caller, who knows the source.
    static QNSpeechResult resultAdapter(const nlohmann::json& result, const std::string& category);
};
