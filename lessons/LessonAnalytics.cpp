/*
 * Reads the installed hooks afresh on each call, so a hook installed later is picked up; an unset
 * one gives zero counts, a null view or no action.
 */
#include "lessons/LessonAnalytics.h"

#include "app/QNLogManager.h"

void lessonLog(const std::string& event, const std::optional<std::string>& label) {
    QNLogManager::logLabel(event, label);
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
