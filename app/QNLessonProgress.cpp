/*
 * Limits a score's share of its goal to a visible bar value: 1 of 30 shows as 0.08, 3 of 30 as 0.1
 * and 40 of 30 as 1.
 */
#include "app/QNLessonProgress.h"

#include <algorithm>

float QNLessonProgress::barValue(int64_t score, int64_t goal) {
    if (score <= 0) return 0;
    if (goal <= 0) return 1;
    const float v = float(score) / float(goal);
    if (v > 0 && v < 0.05f) return 0.08f;
    return std::min(v, 1.0f);
}

std::string QNLessonProgress::caption(int64_t score, int64_t goal) {
    return std::to_string(score) + "/" + std::to_string(goal);
}
