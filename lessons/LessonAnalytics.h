#pragma once
// Usage events of the lesson screens. The analytics manager lives in a
// library that links this one, so lessons reach it through this hook, which
// the app points at the manager at start. Without a hook events are dropped.
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace ui {
class View;
}

using LessonEventLogger = std::function<void(const std::string& event, const std::optional<std::string>& label)>;

// Replaces the hook (an empty function drops events again).
void setLessonEventLogger(LessonEventLogger logger);
// Records an event with an optional label; nothing for an empty name.
void lessonLog(const std::string& event, const std::optional<std::string>& label = std::nullopt);

// The cards of a mission counted for the mission popovers: questions (every
// card) and knowledge points (cards with one). The card library links this
// one, so the app points this hook at it; without it a mission has no cards.
struct MissionCardCount {
    int questions = 0;
    int knowledgePoints = 0;
};
using MissionCardCounter = std::function<MissionCardCount(const std::string& missionId)>;
void setMissionCardCounter(MissionCardCounter counter);
MissionCardCount countMissionCards(const std::string& missionId);

// The app's rating prompt, a view of a library that links this one: the
// view the mission list lays over itself, and the request to show it (the
// prompt decides whether it appears). Without a hook there is no prompt.
struct LessonRatingPrompt {
    std::function<std::shared_ptr<ui::View>()> view;
    std::function<void()> show;
};
void setLessonRatingPrompt(LessonRatingPrompt prompt);
std::shared_ptr<ui::View> lessonRatingPromptView();
void showLessonRatingPrompt();
