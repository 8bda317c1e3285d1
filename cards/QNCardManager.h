#pragma once
// Finds and parses a mission's file into card models, keeps the learner's
// history scores of a mission in the standard user defaults, forwards a
// mission's final score to the lesson database and keeps a running total.
// Class operations only; all calls come on the main thread.
//
// History scores of a mission: "0", "1", ... (card index) -> the card's last
// QNScoreLevel (negative when scored on the device), and
// "kQNCardProgressKey" -> the furthest card reached.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cards/QNCardBase.h"

class QNCardManager {
public:
    static constexpr const char* kQNCardProgressKey = "kQNCardProgressKey";

    using Cards = std::vector<std::shared_ptr<QNCardBase>>;

    // The mission file: lessonData/<level folder>/<mission id>/<mission id>.json.
    // Empty for a text that is not a mission id.
    static std::string missionFilePath(const std::string& missionId);
    // The parsed root value of the mission file; none when it cannot be read
    // or is not one complete JSON document (or the id is not a mission id).
    static std::optional<nlohmann::json> jsonDataForMission(const std::string& missionId);
    // The cards of the mission's "items", each with lid = the mission id, the
    // delegate and an empty mission name. Entries that are not dictionaries
    // or whose type has no card class are left out. None when the file gives
    // nothing, its root is not a dictionary or "items" is not an array.
    static std::optional<Cards> getCardsByLevel(const std::string& missionId,
                                                const std::weak_ptr<QNCardDelegate>& delegate = {});

    // Stores the mission's score (its stars) in the current user's database.
    static void saveMissionScoreWithId(const std::string& missionId, double score);

    // "history_scores_<userid>_<mission id>".
    static std::string historyScoresKey(const std::string& missionId);
    static std::optional<nlohmann::json> getHistoryScoresByMissionID(const std::string& missionId);
    static void saveHistoryScores(const nlohmann::json& scores, const std::string& missionId);
    static void removeHistoryScoresByMissionID(const std::string& missionId);

    // The process-wide running total.
    static void resetTotallScore();
    // Adds the number's integer value to the total (absent counts 0) and
    // answers the sum.
    static long long getTotallScore(double number);
};
