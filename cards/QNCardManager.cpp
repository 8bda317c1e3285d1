/*
 * Loads a mission's cards from its JSON file and keeps the scores that belong to them. Loading
 * runs from id to path to parsed root to card models, and a failure at one stage gives nothing to
 * the next. History scores live in the user defaults under a key made from the current user and
 * the mission, while the running total is held in memory for the process. The operations share no
 * object state beyond that total and those defaults.
 */
#include "cards/QNCardManager.h"

#include <limits>

#include "app/QNFileManager.h"
#include "app/QNSessionKeys.h"
#include "lessons/JWDataManager.h"
#include "platform/sys/Files.h"
#include "platform/sys/JsonField.h"
#include "platform/sys/JsonFormat.h"
#include "platform/sys/Sandbox.h"
#include "platform/sys/Shared.h"
#include "platform/sys/UserDefaults.h"

namespace {
constexpr const char* kHistoryScoresKeyFormatPrefix = "history_scores_";
constexpr const char* kItemsKey = "items";
constexpr const char* kMissionFileExtension = ".json";
// Signed-out use is stored under the user the account code writes at logout.
constexpr const char* kSignedOutUserID = "0";

// The total is empty until the first reset or addition, and an empty total counts as 0. Callers
// get a reference, so assigning to it changes the shared value.
std::optional<long long>& runningTotal() {
    static sys::Shared<std::optional<long long>> total("cards.QNCardManager.total",
                                                       [](std::optional<long long>& t) { t.reset(); });
    return *total;
}
}  // namespace

std::string QNCardManager::missionFilePath(const std::string& missionId) {
    // The id comes from routes and links too: only a well-formed id may
    // become part of a path.
    const auto id = JWMissionId::parse(missionId);
    if (!id) return {};
    return sys::joinPath(sys::joinPath(sys::joinPath(QNLessonDataDirectory(), id->levelId()), missionId),
                         missionId + kMissionFileExtension);
}

std::optional<nlohmann::json> QNCardManager::jsonDataForMission(const std::string& missionId) {
    const std::string path = missionFilePath(missionId);
    if (path.empty()) return std::nullopt;
    const auto bytes = sys::readFile(path);
    if (!bytes) return std::nullopt;
    auto root = sys::parseJson(*bytes);
    // A failed parse arrives here as a discarded value, which must be turned into "none" before
    // callers inspect the root.
    if (root.is_discarded()) return std::nullopt;
    return root;
}

std::optional<QNCardManager::Cards> QNCardManager::getCardsByLevel(const std::string& missionId,
                                                                   const std::weak_ptr<QNCardDelegate>& delegate) {
    const auto root = jsonDataForMission(missionId);
    if (!root || !root->is_object()) return std::nullopt;
    const auto items = root->find(kItemsKey);
    // An empty "items" array passes this check and gives an empty list, which callers can tell
    // from the missing result of an unusable file.
    if (items == root->end() || !items->is_array()) return std::nullopt;
    Cards cards;
    for (const auto& entry : *items) {
        auto card = QNCardBase::cardWithDictionary(entry);
        // Skipped entries leave no gap, so a card's index in the result can be lower than its
        // index in "items".
        if (!card) continue;
        // This replaces the lid the entry itself may have carried; the card's media paths and
        // titles are then derived from the mission that was loaded.
        card->lid = missionId;
        card->delegate = delegate;
        card->missionName = std::string();
        cards.push_back(std::move(card));
    }
    return cards;
}

void QNCardManager::saveMissionScoreWithId(const std::string& missionId, double score) {
    JWDataManager().saveMissionScore(missionId, score);
}

// The user is read anew on each call, so the same mission has separate scores per user. User "42"
// and mission "1-2" give "history_scores_42_1-2"; with no stored user the middle part is "0".
std::string QNCardManager::historyScoresKey(const std::string& missionId) {
    const auto user = sys::UserDefaults::standard().stringForKey(kQNUserIDKey);
    return std::string(kHistoryScoresKeyFormatPrefix) + user.value_or(kSignedOutUserID) + "_" + missionId;
}

std::optional<nlohmann::json> QNCardManager::getHistoryScoresByMissionID(const std::string& missionId) {
    auto stored = sys::UserDefaults::standard().dictionaryForKey(historyScoresKey(missionId));
    if (!stored.is_object()) return std::nullopt;
    return stored;
}

void QNCardManager::saveHistoryScores(const nlohmann::json& scores, const std::string& missionId) {
    auto& defaults = sys::UserDefaults::standard();
    // The dictionary is stored whole under one key, so callers pass the complete set of scores and
    // not just the changed card.
    defaults.setObject(scores, historyScoresKey(missionId));
    defaults.synchronize();
}

void QNCardManager::removeHistoryScoresByMissionID(const std::string& missionId) {
    auto& defaults = sys::UserDefaults::standard();
    defaults.removeObjectForKey(historyScoresKey(missionId));
    defaults.synchronize();
}

void QNCardManager::resetTotallScore() { runningTotal() = 0; }

long long QNCardManager::getTotallScore(double number) {
    auto& total = runningTotal();
    // The number's integer value (0 for one with none in 64 bits); the sum
    // stops at the ends of the range rather than wrapping round.
    const long long add = sys::looseIntegerValue(nlohmann::json(number)).value_or(0);
    long long sum = 0;
    // Two numbers can only overflow when they have the same sign, so the sign of the addend alone
    // tells which end was passed. A total one below the maximum plus 5 stays at the maximum.
    if (__builtin_add_overflow(total.value_or(0), add, &sum))
        sum = add < 0 ? std::numeric_limits<long long>::min() : std::numeric_limits<long long>::max();
    total = sum;
    return sum;
}
