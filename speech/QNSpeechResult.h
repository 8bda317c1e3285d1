#pragma once
// One spoken answer's result as the card views and the pronunciation drill
// read it, whichever side scored it (QNResultAdapter reads it from either
// side's JSON): its score, the misread words, what the learner is told when
// nothing could be graded, and whether the device scored it.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

struct QNSpeechResult {
    // A read-aloud answer 0 (nothing graded) to 5 (native-like); a sentence
    // 0 wrong, above right. A server's text or fraction reads as an integer.
    long long score = 0;
    // The score read as a boolean: non-zero, a server's fraction below 1
    // too (a sentence's "score" said right when true).
    bool scoreTrue = false;
    // The misread words, each a dictionary with its "type" (1 wrong, 2
    // doubtful) and its place ("pos", from 0, among the reference words, and
    // "word" from the device; the server's own fields).
    nlohmann::json mistakes = nlohmann::json::array();
    // Scored on the device, else by the scoring server: the caller marks it
    // from the source the front end handed the result with.
    bool offline = false;
    // Why the answer has no grade of its own (QNAnswerNotice), said on the
    // card in place of its title; nothing for a graded answer.
    std::optional<std::string> notice;
    // The recording, the scorer's working files or its model folder could
    // not be written (a full disk): nothing was graded, and the learner
    // records again.
    bool notSaved() const;
};
