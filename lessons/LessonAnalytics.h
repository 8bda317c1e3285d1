#pragma once
// The lesson screens' calls that go through their hooks (LessonsHooks):
// usage events, the count of a mission's cards and the rating prompt, each
// with the behaviour the screens keep when the hook is not installed.
#include <memory>
#include <optional>
#include <string>

#include "lessons/LessonsHooks.h"

namespace ui {
class View;
}

// Records an event with an optional label; nothing for an empty name.
void lessonLog(const std::string& event, const std::optional<std::string>& label = std::nullopt);
// The mission's cards as the card library counts them; none without it.
MissionCardCount countMissionCards(const std::string& missionId);
// The rating prompt's view (nullptr without one), and the request to show it.
std::shared_ptr<ui::View> lessonRatingPromptView();
void showLessonRatingPrompt();
