#pragma once
// What the lessons library calls in the libraries above it (see
// platform/sys/Hooks.h); the app shell installs them at launch. Without a
// hook each caller keeps to the behaviour named beside it.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kit/XTableViewCellItem.h"

class QNHomeAdSource;
class XPopoverView;
namespace ui {
class View;
class ViewController;
}

// The cards of a mission counted for the mission popovers: questions (every
// card) and knowledge points (cards with one).
struct MissionCardCount {
    int questions = 0;
    int knowledgePoints = 0;
};

struct LessonsHooks {
    static constexpr const char* kLibrary = "lessons";

    // The card library's count of a mission's cards. Without it a mission
    // has no cards.
    std::function<MissionCardCount(const std::string& missionId)> countCards{};
    // The app's rating prompt: the view the mission list lays over itself,
    // and the request to show it (the prompt decides whether it appears).
    // Without them there is no prompt.
    std::function<std::shared_ptr<ui::View>()> ratingPromptView{};
    std::function<void()> showRatingPrompt{};
    // Opens a home card's "act" object through the app's navigator.
    std::function<void(const nlohmann::json& act)> openAct{};
    // The home screen's community entry rows, fetched on every
    // pull-to-sync; done gets the rows, or nothing on failure.
    std::function<void(std::function<void(std::optional<XTableItems>)> done)> fetchEntryPoints{};
    // The learner's unread community messages, asked for each time the home
    // screen appears; done gets a count for the portrait button.
    std::function<void(std::function<void(long long count)> done)> refreshMessageCount{};
    // Shares a lesson from its popover: the share text and the address of
    // the lesson's share picture.
    std::function<void(const std::string& text, const std::string& pictureURL)> shareLesson{};
    // The local scoring engine's reload of its dictionary, run after a new
    // dictionary is in place.
    std::function<void()> reloadDictionary{};
    // The home screen's ads. Without a source the home screen has none.
    std::shared_ptr<QNHomeAdSource> homeAds{};
    // The badge popover of a level finished for the first time, given the
    // lesson id, the level id and what its end runs (may be empty). Without
    // it the end of a mission shows a plain popover of the kit.
    std::function<std::shared_ptr<XPopoverView>(const std::string& lessonId, const std::string& levelId,
                                                std::function<void()> complete)>
        achievementPopover{};
    // A new rank screen, which the home screen presents.
    std::function<std::shared_ptr<ui::ViewController>()> rankScreen{};

    std::vector<std::string> missing() const;
};

void installLessonsHooks(LessonsHooks hooks);
LessonsHooks lessonsHooks();
