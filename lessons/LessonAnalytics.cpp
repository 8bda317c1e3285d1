#include "lessons/LessonAnalytics.h"

void lessonLog(const std::string& event, const std::optional<std::string>& label) {
    if (event.empty()) return;
    if (auto log = lessonsHooks().logEvent) log(event, label);
}

MissionCardCount countMissionCards(const std::string& missionId) {
    auto count = lessonsHooks().countCards;
    return count ? count(missionId) : MissionCardCount{};
}

std::shared_ptr<ui::View> lessonRatingPromptView() {
    auto view = lessonsHooks().ratingPromptView;
    return view ? view() : nullptr;
}

void showLessonRatingPrompt() {
    if (auto show = lessonsHooks().showRatingPrompt) show();
}
