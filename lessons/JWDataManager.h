#pragma once
// The learner's lesson database: one SQLite file per user id under
// Documents/lorixDB holding the whole course catalogue (lesson_info, keyed by
// the six-part mission id) with the learner's locks, scores and finished
// counts, the user's version counters (user_info) and an unused score_info.
//
// Every operation opens the file, runs its statements and closes it. All
// operations on one user's file, from any thread and any store object, run
// one at a time (the file's sys::DatabaseQueue), and every operation that
// writes more than one statement runs in one transaction. Failures are
// mostly not reported: a read returns its stated default, a write does
// nothing (the mission score, the merge and the repair say whether they were
// stored).
//
// A file that cannot be used (damaged, read-only, a table lost) is found by
// damage() and replaced by rebuild(), which the set-up runs at every start.
// Two processes repair one after the other (a lock on the folder).
//
// Ids that are not six decimal numbers joined by "-" are refused before any
// statement or path is built: reads answer their default, writes do nothing.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "lessons/QNLessonInfoItem.h"

class QNLessonTableCellItem;

namespace sys {
class Database;
class DatabaseQueue;
}  // namespace sys

// A parsed mission id: lesson, level, unit, mission, type, sex.
struct JWMissionId {
    std::array<std::string, 6> parts;  // the texts as given
    std::array<int64_t, 6> values{};   // the same as integers

    // Only six groups of 1 to 9 decimal digits joined by "-".
    static std::optional<JWMissionId> parse(const std::string& text);

    int64_t lesson() const { return values[0]; }
    int64_t level() const { return values[1]; }
    int64_t unit() const { return values[2]; }
    int64_t mission() const { return values[3]; }
    int64_t type() const { return values[4]; }
    int64_t sex() const { return values[5]; }
    // "%@-%@-0-0-0-%@" of lesson, level and sex: the level row's id and the
    // name of the level's folder of mission packages.
    std::string levelId() const;
    // "%@-0-0-0-0-0": the lesson row's id of a lesson number.
    static std::string lessonRowId(const std::string& lesson);
};

class JWDataManager {
public:
    // A mission's score is its best stars, 0 to 3.
    static constexpr int64_t kStarsPerMission = 3;

    // The store of the current user ("userid" of the standard user defaults);
    // replaced when that id changes.
    static std::shared_ptr<JWDataManager> sharedInstance();

    // For the current user; creates Documents/lorixDB when missing. Does not
    // open the file. With no user id stored it is the empty id's store
    // ("sunfall_db_"). A stored value that is not text, or an id that cannot
    // name a file in the folder (".", "..", "/", "\\", NUL, or so long that
    // the file's journal, "sunfall_db_<id>-journal", would pass the longest
    // name the folder's file system takes), gives a store without a file:
    // nothing is created and every operation answers its default.
    JWDataManager();
    // For a given user and Documents folder (tests, tools).
    JWDataManager(std::optional<std::string> userId, const std::filesystem::path& documents);

    const std::optional<std::string>& userID() const { return user_; }
    // The user's file, empty when the user id cannot name one.
    const std::string& databasePath() const { return path_; }

    // ---- schema and catalogue ----
    void createTable();
    // The six text parts under "lesson", "level", "unit", "mission", "type",
    // "sex"; null for an id that is not a mission id.
    static nlohmann::json parseId(const std::string& id);
    static int boolStringToNumber(const std::string& text);
    void addLessonData(const nlohmann::json& document, bool isUpdate);
    // The set-up's import: the tables, the learner's row and the catalogue,
    // whose rows that exist are updated when its version is above the file's.
    void importCatalogue(const nlohmann::json& catalogue);
    std::optional<nlohmann::json> getDataById(const std::string& id);
    std::optional<nlohmann::json> getLevel(const std::string& id);
    QNLessonInfoItem getItemByID(const std::string& id);
    // The level list's item of a row; every property empty or 0 without one.
    std::shared_ptr<QNLessonTableCellItem> getLevelItem(const std::string& id);

    // ---- scores and unlock rules ----
    // False when the score was not stored (no such row, the file failed).
    bool saveMissionScore(const std::string& missionId, double score);
    void unlockMissionId(const std::string& missionId);
    bool hasNextMission(const std::string& missionId);
    std::optional<std::string> nextMissionID(const std::string& missionId);
    void unlockLevel(const std::string& missionId);
    void unlockLevelByDependon();
    void unlockAllMissions();
    static std::map<std::string, int64_t> getDependonData(const std::optional<std::string>& text);
    void unlockLesson(const std::string& id);
    void updateMissionVersion(int64_t version, const std::string& missionId);
    void saveAllMissionsUpdateTagToZero(const std::string& id);

    bool isLevelFinished(const std::string& levelId);
    int64_t isMissionFinished(const std::string& missionId);
    int64_t getMissionScoreById(const std::string& missionId);
    static int64_t getMissionScoreByIdWithOpendDB(sys::Database& db, const std::string& missionId);
    std::optional<nlohmann::json> getLevelProgress(const std::string& levelId);
    int64_t getFinishedMissionCountInLevel(const std::string& id);
    std::optional<std::string> getWillStudyMissionIDAtLevel(const std::string& id);
    int64_t getIndexOfMission(const std::string& missionId);
    std::optional<std::string> nextLessonID(const std::string& lessonId);
    bool hasNextLesson(const std::string& lessonId);
    int64_t getCurrentLesson();
    int64_t getTotalScore();
    int64_t getTotalScoreByLesson(int64_t lessonId);
    int64_t getLessonScore(const std::string& id);
    int64_t getLessonDependOn(const std::string& lessonRowId);
    double getStarProgressOfLesson(int64_t lessonId);
    // True when the mission's package folder is in the lesson data folder.
    bool isExistMissionWithId(const std::string& missionId);

    // ---- user_info and the user score document ----
    void addUserData(const nlohmann::json& ignored = nullptr);
    int64_t getLessonDataVer();
    void updateLessonDataVer(int64_t version);
    int64_t getUserDataVer();
    void updateUserDataVer();
    int64_t getFirstStep();
    void updateStep();
    int64_t getStudyingStep() const { return 1; }
    int64_t getTotalCoin();
    std::vector<nlohmann::json> getUserLessonInfo();
    // The document to upload: uid, local version + 1, every unlocked row.
    nlohmann::json userScoreDocument();
    // False when the merge was not stored.
    bool syncDataToDBFromServer(const nlohmann::json& document);
    // Called inside the merge after each entry; lets a test cut the merge
    // short the way a killed process would.
    static void setMergeStepHookForTesting(std::function<void(size_t)> hook);

    // ---- list queries ----
    std::vector<nlohmann::json> getStudyingLevels(const nlohmann::json& query);
    std::vector<nlohmann::json> getwillStudyLevels(const nlohmann::json& query);
    std::vector<nlohmann::json> getRestStudyLevels(const nlohmann::json& query);
    std::vector<nlohmann::json> getLevels(const nlohmann::json& query);
    std::vector<nlohmann::json> getDownLoadedLevels();
    std::vector<nlohmann::json> getUnits(const nlohmann::json& query);
    std::vector<nlohmann::json> getAllLessonsInfo();
    // The id of every row: lessons, levels, units and missions.
    std::vector<std::string> getAllRowIds();
    std::vector<nlohmann::json> getDataByIDIn(const std::vector<std::string>& ids);
    std::string getLessonTitleById(const std::string& id);

    // Why the learner's file cannot be opened now, as the open says it
    // (something other than a plain file at its name, an entry beside it
    // that cannot be set aside, a folder of its path that leads nowhere, a
    // path too long), or that the user id names no file (and why, for an id
    // too long for the folder's names); nothing when it opens (creating it
    // where nothing is). Every read of a file that does not open answers
    // its default, as if the course lacked the row.
    std::optional<std::string> openProblem();

    // ---- repair ----
    // What makes the file unusable, or nothing for a sound file and for no
    // file at all (the import creates it): anything but a plain file in its
    // place (a link there is not followed), an empty file (what a read
    // leaves where there was none), a file that cannot be opened (with the
    // reason, which may be an entry beside it that cannot be set aside) or
    // written, fails SQLite's quick check, or lacks a table or column the
    // store writes.
    std::optional<std::string> damage();
    // Puts a file built from the catalogue in the place of a damaged one,
    // with the scores and locks that can still be read from it; the damaged
    // file is kept beside it as "<file>.damaged-<n>" (an empty one is filled
    // in place). The new file's progress version is 0, so the next exchange
    // merges the server's copy (the damaged file may have lost rows the
    // server still has). True when the file is sound afterwards (or was);
    // false, the damaged file left in place, when the new one cannot be
    // built, and false, the file untouched, when all that keeps it from use
    // is an entry beside it that cannot be set aside (its progress is there
    // once the entry is cleared). The log tells which, with the damage found.
    bool rebuild(const nlohmann::json& catalogue);

private:
    struct AtFile {};
    // A store on the given file (the file a rebuild builds).
    JWDataManager(std::string userId, std::string file, AtFile);
    // Runs fn on the open file under the file's queue; false when there is no
    // file or it cannot be opened.
    bool withDb(const std::function<void(sys::Database&)>& fn);
    // As withDb inside one exclusive transaction, committed at the end.
    bool withTransaction(const std::function<void(sys::Database&)>& fn);
    void bindFile(const std::filesystem::path& documents);
    // As damage(); when the file cannot be opened only because of an entry
    // beside it that cannot be set aside, that reason also in *inTheWay.
    std::optional<std::string> damage(std::string* inTheWay);
    std::vector<nlohmann::json> rows(const char* sql, const std::vector<nlohmann::json>& args);

    std::optional<std::string> nextMissionIn(sys::Database& db, const JWMissionId& id);
    void unlockMissionIn(sys::Database& db, const JWMissionId& id, bool markNew);
    // Appends the level of the id to "newArray" (each level once).
    static void markLevelNew(const JWMissionId& id);
    void unlockLevelIn(sys::Database& db, const JWMissionId& id);
    void unlockLevelByDependonIn(sys::Database& db);
    void unlockAllMissionsIn(sys::Database& db);
    std::vector<nlohmann::json> studyingLevelsIn(sys::Database& db, const nlohmann::json& lessonId);

    std::optional<std::string> user_;
    std::string path_;
    // Why an id too long for the folder names no file, after "names no
    // file"; empty otherwise.
    std::string unnamed_;
    std::shared_ptr<sys::DatabaseQueue> queue_;
    const int64_t zeroNumber = 0;
    const int64_t oneNumber = 1;
};
