/*
 * Keeps each grade's letter, star credit and badge name together in one table row. The accessors
 * share one lookup, and each supplies its own fallback when the level has no row.
 */
#include "cards/QNScoreLevel.h"

#include <array>

namespace {
struct LevelRow {
    const char* letter;
    double credit;
    const char* image;
};
// Indexed by level 1..7.
constexpr std::array<LevelRow, 7> kLevels{{
    {"A", 3.0, "score_a"},
    {"B", 2.0, "score_b"},
    {"C", 1.0, "score_c"},
    {"D", 0.0, "score_d"},
    {"E", 0.0, "score_e"},
    {"Right", 3.0, "score_right"},
    {"Wrong", 0.0, "score_wrong"},
}};
const LevelRow* row(QNScoreLevel level) {
    // Level 1 reads index 0 and level 7 index 6; 0 and 8 give null.
    return level >= 1 && level <= kLevels.size() ? &kLevels[level - 1] : nullptr;
}
}  // namespace

std::string QNScoreLevelLetter(QNScoreLevel level) {
    const auto* r = row(level);
    return r ? r->letter : "A";
}

double QNScoreLevelCredit(QNScoreLevel level) {
    const auto* r = row(level);
    return r ? r->credit : 0.0;
}

std::string QNScoreLevelImageName(QNScoreLevel level) {
    const auto* r = row(level);
    return r ? r->image : "";
}
