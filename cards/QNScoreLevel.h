#pragma once
// The grade of one answer: 1 a (best) to 5 e, 6 right, 7 wrong, 0 none.
#include <cstdint>
#include <string>

using QNScoreLevel = uint64_t;

enum : QNScoreLevel {
    QNScoreLevelNone = 0,
    QNScoreLevelA = 1,
    QNScoreLevelB = 2,
    QNScoreLevelC = 3,
    QNScoreLevelD = 4,
    QNScoreLevelE = 5,
    QNScoreLevelRight = 6,
    QNScoreLevelWrong = 7,
};

// "A" to "E", "Right", "Wrong"; "A" for any other value.
std::string QNScoreLevelLetter(QNScoreLevel level);
// Stars the grade earns: 3, 2, 1, 0, 0, 3, 0 for 1 to 7; 0 otherwise.
double QNScoreLevelCredit(QNScoreLevel level);
// The badge image name ("score_a" ... "score_wrong"); empty for other values.
std::string QNScoreLevelImageName(QNScoreLevel level);
