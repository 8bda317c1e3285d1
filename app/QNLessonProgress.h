#pragma once
// The profile page's progress to the next lesson: the bar's value for the
// current lesson's score against its goal, and the "score/goal" caption
// (every star held, also past the goal, where the bar stays full).
#include <cstdint>
#include <string>

struct QNLessonProgress {
    // score / goal, shown as at least 0.08 while it is above 0 and below
    // 0.05 so a first star is visible, and at most 1. A goal of 0 (a lesson
    // with nothing to earn) gives 1 once anything is earned and 0 before,
    // never a division by zero.
    static float barValue(int64_t score, int64_t goal);
    static std::string caption(int64_t score, int64_t goal);
};
