/*
 * Keeps a learner's course progress in one SQLite file per user id and answers queries about it. A
 * catalogue is imported as rows keyed by six-part ids; a saved score updates its mission and level
 * rows, and the unlock rules then open the next mission or the levels whose requirements are met.
 * Server documents are merged through the same rules, and a damaged file is built again from the
 * catalogue plus the rows still readable. Statements go through the queue bound at construction
 * and are skipped without one. Helpers that take a Database run inside the caller's block or
 * transaction.
 */
#include "lessons/JWDataManager.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <mutex>
#include <system_error>

#include "app/QNFileManager.h"
#include "lessons/JWPlatform.h"
#include "lessons/LessonsHooks.h"
#include "lessons/JWValue.h"
#include "lessons/QNLessonTableCellItem.h"
#include "platform/sys/Database.h"
#include "platform/sys/JsonField.h"
#include "platform/sys/Log.h"
#include "platform/sys/TestReset.h"

using nlohmann::json;

namespace {

constexpr const char* kUserIdKey = "userid";
constexpr const char* kUserNameKey = "username";
constexpr const char* kLoginFromKey = "from";
constexpr const char* kNewArrayKey = "newArray";
constexpr const char* kFolderName = "lorixDB";
constexpr const char* kFilePrefix = "sunfall_db";
constexpr const char* kTeaching = "teaching";
constexpr const char* kActivity = "activity";

// Lessons, levels, units and missions share this table and no column names the kind. The
// statements below tell them apart by zeros: a lesson row has level, unit and mission 0, a level
// row has a level above 0 with unit and mission 0, and a mission row has both unit and mission
// above 0.
constexpr const char* kCreateLessonInfo =
    "create table lesson_info(id varchar(20) PRIMARY KEY, lessonId integer, goalId integer, levelId integer, "
    "unitId integer, missionId integer, type integer, levelType text,sex integer, titleChs text, titleEng text, "
    "des text, tips text, unlockTargets text, lockStatus integer, lockTag text,run text,difficulty text,total "
    "integer,finished integer,dependOn text,score integer, scoreUpdateTime long, updateTag integer,courseStatus "
    "text,courseCategory text,weight integer)";
constexpr const char* kCreateUserInfo =
    "create table user_info(uid varchar(200) PRIMARY KEY,name text,loginType integer,sex integer,totalScore "
    "integer,improveScore integer,hardworkingScore integer,totalCoin integer,lessonVer long long,userDataVer long "
    "long,curLessonId varchar(20),onlineTime long,lastLoginDate integer,lastLoginTime long,firstStep "
    "integer,studyingLesson integer)";
constexpr const char* kCreateScoreInfo =
    "create table score_info(updateDate integer PRIMARY KEY,lessonId integer,lessonScore integer,currentMission "
    "varchar(20),lastUpdateTime long)";

constexpr const char* kSelectById = "SELECT * FROM lesson_info where id = ?";
constexpr const char* kSelectAnyRow = "SELECT * FROM lesson_info limit 1";
// The values are bound by position, so the argument list in importEntry must follow this column
// order. damage() also compiles this statement as its test for missing columns. A column added
// here therefore makes an existing file without it count as damaged, because createTable does not
// alter a table that is already there.
constexpr const char* kInsertRow =
    "INSERT INTO lesson_info (id,lessonId,goalId,levelId, unitId, missionId, type,levelType, "
    "sex,titleChs,titleEng,des,tips,unlockTargets,lockStatus,lockTag,run,difficulty,total,finished "
    ",dependOn,score,scoreUpdateTime,updateTag,courseStatus,courseCategory,weight) VALUES (?,?,?,?, ?, ?, ?, "
    "?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)";
// Score, lockStatus, finished, total and updateTag are left out on purpose of this list of
// columns, so importing a newer catalogue over existing rows keeps what the learner has earned.
constexpr const char* kUpdateRow =
    "update lesson_info set levelType = ?,titleChs = ?,titleEng = ?,des = "
    "?,tips=?,unlockTargets=?,lockTag=?,run=?,difficulty=?,dependOn=?,courseStatus=?,courseCategory=?,weight=? "
    "where id=?";
// Rows of sex 2 or above stay out of the count. A level with ten missions in a sex 1 variant and
// the same ten in a sex 2 variant thus gets a total of 10, not 20.
constexpr const char* kCountLevelMissions =
    "SELECT count(*) FROM lesson_info where lessonId = ? and levelId = ? and unitId > 0 and missionId > 0  and "
    "(sex = 0 or sex = 1)";
constexpr const char* kUpdateTotal = "UPDATE lesson_info SET total= ? where id= ?";

constexpr const char* kUpdateScore = "UPDATE lesson_info SET score = ? WHERE id = ?";
constexpr const char* kUpdateScoreTime = "update lesson_info set scoreUpdateTime = ? where id = ?";
constexpr const char* kSelectFinished = "SELECT finished from lesson_info WHERE id = ?";
constexpr const char* kUpdateFinished = "UPDATE lesson_info SET finished = ? WHERE id = ?";
constexpr const char* kMissionOrder =
    "select id from lesson_info where lessonId = ? and levelId = ? and unitId > 0 and missionId > 0 and sex = ? "
    "order by unitId asc, missionId asc";
constexpr const char* kUnlockRow = "update  lesson_info set lockStatus=1 where id=?";
constexpr const char* kUnlockLevel = "update  lesson_info set lockStatus=1 where id = ?";
constexpr const char* kFinishedLevelsOfLesson =
    "SELECT * FROM lesson_info where lockStatus = 1 and finished=total and lessonId = ? and levelType = ? and "
    "levelId >0 and unitId = 0 and missionId = 0";
constexpr const char* kLockedLevelsOfLesson =
    "SELECT * FROM lesson_info where lockStatus = 0 and lessonId = ? and levelType = ? and levelId >0 and unitId "
    "= 0 and missionId = 0";
constexpr const char* kFinishedLevelsAll =
    "SELECT * FROM lesson_info where lockStatus = 1 and finished=total and finished>0 and lessonId > 0 and "
    "levelType = ? and levelId >0 and unitId = 0 and missionId = 0";
constexpr const char* kLockedLevelsAll =
    "SELECT * FROM lesson_info where lockStatus = 0 and lessonId >0 and levelType = ? and levelId >0 and unitId "
    "= 0 and missionId = 0";
constexpr const char* kUnlockLesson = "update lesson_info set lockStatus = 1 where id = ?";
constexpr const char* kUpdateMissionVersion = "update lesson_info set updateTag=? where id=?";
constexpr const char* kZeroUpdateTags =
    "UPDATE lesson_info set updateTag=0 where lessonId = ? and levelId = ? and unitId > 0 and missionId > 0";
constexpr const char* kSelectMissionFinished = "SELECT finished FROM lesson_info where id = ?";
constexpr const char* kSelectScore = "SELECT score FROM lesson_info where id = ?";
constexpr const char* kSelectLevelProgress = "SELECT * from lesson_info WHERE id = ?";
constexpr const char* kCountUnlockedMissions =
    "select count(*) from lesson_info where lessonId = ? and levelId = ? and missionId > 0 and lockStatus = 1 and "
    "sex = ? order by lessonId asc";
constexpr const char* kWillStudyMission =
    "select id from lesson_info where lessonId = ? and levelId = ? and missionId > 0 and lockStatus = 1 and sex = "
    "? order by unitId desc, missionId desc limit 1";
// Counts the missions up to and including the given one, which makes the result a position
// starting at 1. The unit is compared twice, so it has to be bound twice.
constexpr const char* kIndexOfMission =
    "select count(*) from lesson_info where lessonId = ? and levelId = ? and unitId > 0 and missionId > 0 and "
    "(unitId < ? or (unitId = ? and missionId <= ?)) and sex = ?";
constexpr const char* kLessonRows = "select * from lesson_info where levelId = 0 order by lessonId asc";
constexpr const char* kCurrentLesson =
    "select max(lessonId) from lesson_info where lockStatus=1 and  levelId=0 and unitId=0 and missionId=0 and "
    "type=0";
constexpr const char* kTotalScore =
    "select sum(score) from lesson_info where lessonId>0 and levelId>0 and unitId>0 and missionId>0";
constexpr const char* kTotalScoreByLesson =
    "select sum(score) from lesson_info where levelId > 0 and lessonId = ? and unitId > 0 and missionId > 0";
constexpr const char* kLessonDependOn = "select dependOn  from lesson_info where id=?";

constexpr const char* kSelectUserByUid = "SELECT * FROM user_info where uid = ?";
constexpr const char* kInsertUser =
    "INSERT INTO user_info (uid,name,loginType,sex, totalScore, improveScore, hardworkingScore, "
    "totalCoin,lessonVer,userDataVer,curLessonId,onlineTime,lastLoginDate,lastLoginTime,firstStep,studyingLesson) "
    "VALUES (?,?,?,?, ?, ?, ?, ?,?,?,?,?,?,?,?,?)";
constexpr const char* kSelectLessonVer = "SELECT lessonVer FROM user_info";
constexpr const char* kUpdateLessonVer = "update user_info set lessonVer=?";
constexpr const char* kSelectUsers = "SELECT * FROM user_info";
constexpr const char* kUpdateUserDataVer = "update user_info set userDataVer=?";
constexpr const char* kSelectFirstStep = "SELECT firstStep FROM user_info where uid = ?";
constexpr const char* kUpdateFirstStep = "update user_info set firstStep = 1";
constexpr const char* kSelectTotalCoin = "SELECT totalCoin FROM user_info where uid = ?";
constexpr const char* kUserLessonInfo = "SELECT id,lockStatus,score FROM lesson_info where lockStatus=1";
constexpr const char* kMergeRow = "update lesson_info set score=?,lockStatus=?,finished=? where id=?";
constexpr const char* kUnlockedLevels =
    "SELECT * FROM lesson_info where lockStatus = 1 and lessonId >0 and levelId >0  and unitId = 0 and missionId "
    "= 0";
constexpr const char* kCountFinishedMissions =
    "SELECT count(*) FROM lesson_info where finished=1 and lessonId = ? and levelId = ? and unitId > 0 and "
    "missionId > 0  and sex=?";
constexpr const char* kUpdateLevelFinished = "update lesson_info set finished=? where id=?";

// Levels in progress: unlocked, at least one mission finished but not all. The latest played comes
// first through scoreUpdateTime, which saveMissionScore sets on the level row, and weight settles
// ties.
constexpr const char* kStudyingLevels =
    "SELECT * FROM lesson_info where lessonId = ? and levelType = ?  and levelId > 0 and unitId = 0 and missionId "
    "= 0 and lockStatus = 1 and score=0 and finished <> total and finished > 0 and courseStatus = '' order by "
    "scoreUpdateTime desc, weight desc";
constexpr const char* kFirstUnstartedLevel =
    "SELECT * FROM lesson_info where lessonId = ? and levelType = ?  and levelId > 0 and unitId = 0 and missionId "
    "= 0 and lockStatus = 1 and score=0 and finished = 0 and courseStatus = '' order by weight desc limit 1";
// Unlocked levels come before locked ones because lockStatus is 1 when open and is sorted
// downwards. A level with a courseStatus is listed whatever its levelType.
constexpr const char* kWillStudyLevels =
    "SELECT * FROM lesson_info where lessonId = ? and (levelType=? or courseStatus <> '') and levelId > 0 and "
    "unitId = 0 and missionId = 0 and finished = 0  order by lockStatus desc, courseStatus asc, weight desc";
constexpr const char* kRestStudyLevels =
    "SELECT * FROM lesson_info where levelType = ? and lessonId = ? and levelId > 0 and unitId = 0 and missionId "
    "= 0 and (sex = 0 or sex = ?)";
constexpr const char* kLevelsOfLesson =
    "SELECT * FROM lesson_info where lessonId = ? and levelId > 0 and unitId = 0 and missionId = 0";
constexpr const char* kDownLoadedLevels =
    "SELECT * FROM lesson_info where levelId > 0 and lessonId>0 and unitId = 0 and missionId = 0 and type = 0";
constexpr const char* kUnitsOfLevel =
    "select * from lesson_info where lessonId = ? and levelId = ? and unitId > 0 and missionId > 0 and sex = ? "
    "order by unitId asc, missionId asc";
constexpr const char* kAllLessons =
    "SELECT * FROM lesson_info where lessonId >0 and levelId = 0  and unitId = 0 and missionId = 0 and sex=0";
constexpr const char* kRowsByIdPrefix = "select * from lesson_info where id in (";
constexpr const char* kLessonTitle = "select titleChs  from lesson_info where id=?";

constexpr const char* kQuickCheck = "PRAGMA quick_check";
constexpr const char* kAllRows = "SELECT * FROM lesson_info";
constexpr const char* kAllRowIds = "SELECT id FROM lesson_info order by rowid";
// The copy a repair builds: one name for every learner of the folder,
// whose repairs run one at a time (a lock on the folder), so that the
// copy and its journal fit wherever the learner's own file and journal do.
constexpr const char* kRebuildName = "sunfall_db.rebuild";
constexpr const char* kDamagedSuffix = ".damaged-";
// Part of the message and also a marker: rebuild() compares the damage text with this constant to
// choose filling the file in place, so both places have to keep using it.
constexpr const char* kEmptyFile = "is empty";
// A journal left beside a file must never be played back into another one.
constexpr const auto& kCompanionSuffixes = sys::Database::kCompanionSuffixes;

// Guards sharedStore, which is replaced when the user id changes and cleared by the test reset.
std::mutex sharedMutex;
// Never destroyed: background exchanges and syncs use the store while
// the process exits.
auto& sharedStore = *new std::shared_ptr<JWDataManager>();
// When set, it is called after each merged entry with that entry's index, while the merge's
// transaction is still open.
auto& mergeStepHook = *new std::function<void(size_t)>;

// A user id names a file: it must not be able to leave the folder. No id
// stored names the file of the empty id.
bool usableUserId(const std::string& uid) {
    // A NUL inside the id is refused as well: C file calls stop at it, so an id of "12", NUL, "x"
    // would open the file that belongs to "12".
    return uid != "." && uid != ".." && uid.find('/') == std::string::npos && uid.find('\\') == std::string::npos &&
           uid.find('\0') == std::string::npos;
}

// The most bytes a name in the folder may have, as its file system says
// (NAME_MAX where it says nothing).
size_t longestName(const std::filesystem::path& folder) {
    const long longest = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    return longest > 0 ? static_cast<size_t>(longest) : NAME_MAX;
}

// The fallback is used when the statement gives no value at all; a value that is there goes
// through jw::intValue.
int64_t scalarInt(sys::Database& db, const char* sql, const sys::DbArgs& args, int64_t fallback = 0) {
    auto v = db.scalar(sql, args);
    return v ? jw::intValue(*v) : fallback;
}

// A level id or a lesson id given as a query dictionary value.
json queryValue(const json& query, const char* key) {
    // Text becomes an integer, so "3" and 3 select the same rows. A value that stays null matches
    // nothing, because a comparison with NULL is not true in SQL.
    json v = jw::scalarOrNull(query, key);
    if (v.is_string()) return jw::intValue(v);
    return v;
}

}  // namespace

// ---------------------------------------------------------------- ids

std::optional<JWMissionId> JWMissionId::parse(const std::string& text) {
    JWMissionId id;
    size_t part = 0;
    size_t start = 0;
    // The loop runs one step past the end, so the last part is closed by the same branch that
    // handles a dash. "1-2-3-4-0-1" yields the values 1, 2, 3, 4, 0 and 1; a sign, a space or a
    // letter ends the parse.
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != '-') {
            if (text[i] < '0' || text[i] > '9') return std::nullopt;
            continue;
        }
        const size_t len = i - start;
        // Testing the part number first keeps a seventh part from being written past index 5. Nine
        // digits at most keep a value at or below 999999999, which fits a 32-bit integer, and an
        // empty part as in "1--3" is refused.
        if (part >= 6 || len == 0 || len > 9) return std::nullopt;
        // The text is kept beside the number so that ids put together again from the parts match
        // the stored ones: "01" has the value 1 but must still be written "01".
        id.parts[part] = text.substr(start, len);
        id.values[part] = jw::textIntValue(id.parts[part]);
        ++part;
        start = i + 1;
    }
    if (part != 6) return std::nullopt;
    return id;
}

// The last part is carried over, so the two variants of a level stay apart: mission "1-2-3-4-0-1"
// belongs to level "1-2-0-0-0-1".
std::string JWMissionId::levelId() const { return parts[0] + "-" + parts[1] + "-0-0-0-" + parts[5]; }
std::string JWMissionId::lessonRowId(const std::string& lesson) { return lesson + "-0-0-0-0-0"; }

// ---------------------------------------------------------------- store

std::shared_ptr<JWDataManager> JWDataManager::sharedInstance() {
    std::lock_guard guard(sharedMutex);
    // The initialiser of a static runs once, so the reset is registered at the first call and not
    // again. The reset takes sharedMutex itself and so must not be run by code that holds it.
    static const bool resettable = [] {
        sys::registerResetForTesting("JWDataManager", [] {
            std::lock_guard g(sharedMutex);
            sharedStore.reset();
        });
        return true;
    }();
    (void)resettable;
    // The id is read again on each call, so after a login or logout the next call moves to the
    // other file without being told.
    const auto uid = jw::defaultsText(kUserIdKey);
    // No user id is never equal to anything: each call gets a fresh store.
    if (!sharedStore || !uid || sharedStore->user_ != uid) sharedStore = std::make_shared<JWDataManager>();
    // Callers get shared ownership: a store still in use stays alive when a later call puts
    // another learner's store in its place.
    return sharedStore;
}

// An id that is refused leaves queue_ empty. The object can still be used, but withDb and
// withTransaction then return false without running their block, and openProblem() tells why.
JWDataManager::JWDataManager() : user_(jw::defaultsText(kUserIdKey)) {
    // A stored value that is no text names no file.
    if (user_ ? usableUserId(*user_) : !jw::hasDefault(kUserIdKey)) bindFile(jw::documentsDirectory());
}

JWDataManager::JWDataManager(std::optional<std::string> userId, const std::filesystem::path& documents)
    : user_(std::move(userId)) {
    if (usableUserId(user_.value_or(""))) bindFile(documents);
}

// Takes the path as it stands, with no folder made and no test of the name's length. rebuild()
// uses it to fill the copy that will replace a damaged file.
JWDataManager::JWDataManager(std::string userId, std::string file, AtFile)
    : user_(std::move(userId)), path_(std::move(file)), queue_(sys::DatabaseQueue::forPath(path_)) {}

void JWDataManager::bindFile(const std::filesystem::path& documents) {
    const auto folder = documents / kFolderName;
    std::error_code ec;
    // A failure here is not reported at once: opening the file then fails too, and openProblem()
    // looks at the folder again to name the cause.
    if (!std::filesystem::is_directory(folder, ec)) std::filesystem::create_directory(folder, ec);
    // User "42" gets "sunfall_db_42", and the empty id gets "sunfall_db_".
    const std::string name = std::string(kFilePrefix) + "_" + user_.value_or("");
    // Every write goes through a journal beside the file, named after it:
    // an id whose journal's name the folder cannot hold would open its file
    // and lose every write unsaid.
    const std::string journal = name + sys::Database::kJournalSuffix;
    // The journal's name is the longer of the two, so testing it covers the database file as well.
    // On this path queue_ stays empty and unnamed_ holds the explanation that openProblem()
    // appends to its message.
    if (const size_t longest = longestName(folder); journal.size() > longest) {
        unnamed_ = ": its lesson database " + std::string(kFilePrefix) + "_(the id) and that file's journal " +
                   kFilePrefix + "_(the id)" + sys::Database::kJournalSuffix + " would have names of " +
                   std::to_string(name.size()) + " and " + std::to_string(journal.size()) + " bytes, where a name in " +
                   folder.string() + " has at most " + std::to_string(longest);
        return;
    }
    path_ = (folder / name).string();
    queue_ = sys::DatabaseQueue::forPath(path_);
}

void JWDataManager::setMergeStepHookForTesting(std::function<void(size_t)> hook) {
    mergeStepHook = std::move(hook);
}

// False means that the block did not run or the queue reported a failure. Callers give their
// result a default beforehand, and that default is then the answer, so a zero or an empty list can
// also mean that the file could not be opened.
bool JWDataManager::withDb(const std::function<void(sys::Database&)>& fn) {
    return queue_ && queue_->inDatabase(fn);
}

bool JWDataManager::withTransaction(const std::function<void(sys::Database&)>& fn) {
    // Single statements that fail do not undo the rest: the transaction is
    // committed whatever they did.
    return queue_ && queue_->inTransaction([&](sys::Database& db) {
        fn(db);
        return true;
    });
}

std::vector<json> JWDataManager::rows(const char* sql, const std::vector<json>& args) {
    std::vector<json> out;
    // The rows are copied out before the block ends, so nothing returned here depends on the open
    // database.
    withDb([&](sys::Database& db) { out = db.query(sql, args).all(); });
    return out;
}

// Each table is made only when it is missing, so this can run at every import. Columns of a table
// that exists are not touched.
void JWDataManager::createTable() {
    withDb([](sys::Database& db) {
        if (!db.tableExists("lesson_info")) db.execute(kCreateLessonInfo);
        if (!db.tableExists("user_info")) db.execute(kCreateUserInfo);
        if (!db.tableExists("score_info")) db.execute(kCreateScoreInfo);
    });
}

// The parts are handed out as text, with leading zeros kept; a malformed id gives null instead of
// an object.
json JWDataManager::parseId(const std::string& id) {
    auto parsed = JWMissionId::parse(id);
    if (!parsed) return nullptr;
    static const char* const keys[6] = {"lesson", "level", "unit", "mission", "type", "sex"};
    json d = json::object();
    for (size_t i = 0; i < 6; ++i) d[keys[i]] = parsed->parts[i];
    return d;
}

// Turns the catalogue's "lock" text into a lockStatus, where 1 means open: "false" gives 1, and
// any other text, the empty one included, gives 0 and leaves the level locked.
int JWDataManager::boolStringToNumber(const std::string& text) { return text == "false" ? 1 : 0; }

// ---------------------------------------------------------------- import

namespace {

enum class RowKind { Lesson, Level, Unit, Mission };

const json& children(const json& entry, const char* key) {
    // Returned by reference, so it has to outlive the call. A missing key, a value that is no
    // array and an entry that is no object all look like an empty list, and the import loops then
    // simply run zero times.
    static const auto& empty = *new json(json::array());
    if (!entry.is_object()) return empty;
    auto it = entry.find(key);
    return (it != entry.end() && it->is_array()) ? *it : empty;
}

json difficultyOf(const json& level) {
    json d = jw::scalarOrNull(level, "difficulty");
    // Catalogue text such as "easy" is stored as "EASY", the same spelling as the default in
    // catalogueValues. A value that is not text passes through unchanged.
    return d.is_string() ? json(jw::asciiUpper(d.get<std::string>())) : d;
}

int64_t weightOf(const json& level) {
    json w = jw::scalarOrNull(level, "weight");
    return w.is_null() ? 0 : jw::intValue(w);
}

// The thirteen columns that the catalogue owns, in the order of the update
// statement (an insert writes the same values).
struct CatalogueValues {
    json levelType, titleChs, titleEng, des, tips, lockTag, run, difficulty, dependOn, courseStatus,
        courseCategory;
    int64_t weight = 0;
};

// Defaults are set first and the kind then replaces the columns it has. A replaced column takes
// whatever the entry gives, null included, so the defaults hold only for columns that the kind
// does not read.
CatalogueValues catalogueValues(RowKind kind, const json& e) {
    auto v = [&](const char* key) { return jw::scalarOrNull(e, key); };
    CatalogueValues c;
    c.levelType = c.titleChs = c.titleEng = c.des = c.tips = c.lockTag = c.dependOn = c.courseStatus =
        c.courseCategory = "";
    c.run = "NEW";
    c.difficulty = "EASY";
    switch (kind) {
        case RowKind::Lesson:
            c.titleChs = v("title");
            c.des = v("des");
            c.tips = v("tips");
            c.dependOn = v("dependOn");
            c.courseStatus = v("courseStatus");
            break;
        case RowKind::Level:
            c.levelType = v("type");
            c.titleChs = v("title-chs");
            c.titleEng = v("title-eng");
            c.des = v("des");
            c.tips = v("tips");
            c.lockTag = v("lockTag");
            c.run = v("opStatus");
            c.difficulty = difficultyOf(e);
            c.dependOn = v("dependOn");
            c.courseStatus = v("courseStatus");
            c.courseCategory = v("courseCategory");
            c.weight = weightOf(e);
            break;
        // A unit has no catalogue text of its own here and keeps the defaults; importEntry also
        // leaves an existing unit row as it is.
        case RowKind::Unit:
            break;
        case RowKind::Mission:
            c.levelType = v("type");
            c.titleChs = v("title-chs");
            c.titleEng = v("title-eng");
            c.des = v("des");
            c.tips = v("tips");
            break;
    }
    return c;
}

void importEntry(sys::Database& db, RowKind kind, const json& entry, int64_t lockStatus, int64_t updateTag) {
    const auto id = JWMissionId::parse(jw::textValue(jw::scalarOrNull(entry, "id")));
    // An entry without a valid id is left out, but addLessonData still walks its children, which
    // carry ids of their own.
    if (!id) return;
    // The id was parsed from this key just above, so the key is known to exist; reading a missing
    // key from a const json object with [] is not allowed.
    const std::string rowId = jw::textValue(entry["id"]);
    const CatalogueValues c = catalogueValues(kind, entry);
    const bool exists = db.query(kSelectById, {rowId}).next();
    if (exists) {
        if (kind == RowKind::Unit) return;
        // lockStatus and updateTag are not passed on here: the values handed in by addLessonData
        // count for new rows only, and a mission the learner has opened stays open.
        db.execute(kUpdateRow, {c.levelType, c.titleChs, c.titleEng, c.des, c.tips, "test", c.lockTag, c.run,
                                c.difficulty, c.dependOn, c.courseStatus, c.courseCategory, c.weight, rowId});
        return;
    }
    // A new row has no goalId and starts with total, finished, score and score time at 0. For a
    // level, the second pass of addLessonData fills in the total once its missions are in the
    // table.
    db.execute(kInsertRow, {rowId,        id->lesson(), nullptr,     id->level(), id->unit(),  id->mission(),
                            id->type(),   c.levelType,  id->sex(),   c.titleChs,  c.titleEng,  c.des,
                            c.tips,       "test",       lockStatus,  c.lockTag,   c.run,       c.difficulty,
                            0,            0,            c.dependOn,  0,           0,           updateTag,
                            c.courseStatus, c.courseCategory, c.weight});
}

}  // namespace

void JWDataManager::importCatalogue(const json& catalogue) {
    createTable();
    // The user row has to exist before the version is handled: lessonVer lives in user_info, and
    // its update changes nothing in an empty table.
    addUserData();
    const int64_t version = jw::intValue(jw::scalarOrNull(catalogue, "version"));
    // With version 3 stored, a catalogue of version 5 updates the rows and stores 5. One of
    // version 3 or lower goes the other way, where it fills an empty table and otherwise changes
    // nothing.
    if (getLessonDataVer() < version) {
        addLessonData(catalogue, true);
        // Stored after the rows, so an import cut short before this point leaves the old version
        // and the next import does the work again.
        updateLessonDataVer(version);
    } else {
        addLessonData(catalogue, false);
    }
}

void JWDataManager::addLessonData(const json& document, bool isUpdate) {
    const json& lessons = children(document, "lessons");
    bool filled = false;
    withDb([&](sys::Database& db) { filled = db.query(kSelectAnyRow).next(); });
    // One row of any kind is enough to count as filled. Only an update goes on to write over
    // existing rows.
    if (!isUpdate && filled) return;

    // One transaction for the whole tree spares a commit per row and keeps a half-written
    // catalogue from being seen by others.
    withTransaction([&](sys::Database& db) {
        for (size_t i = 0; i < lessons.size(); ++i) {
            const json& lesson = lessons[i];
            // The first lesson of the document starts open. Positions in the document decide this,
            // here and below, not the numbers inside the ids.
            importEntry(db, RowKind::Lesson, lesson, i == 0 ? 1 : 0, 0);
            const json& levels = children(lesson, "levels");
            for (size_t j = 0; j < levels.size(); ++j) {
                const json& level = levels[j];
                importEntry(db, RowKind::Level, level, boolStringToNumber(jw::textValue(jw::scalarOrNull(level, "lock"))), 0);
                const json& units = children(level, "units");
                for (size_t k = 0; k < units.size(); ++k) {
                    // The units of each lesson's first level start open, those of its other levels
                    // locked.
                    importEntry(db, RowKind::Unit, units[k], j == 0 ? 1 : 0, 0);
                    const json& missions = children(units[k], "missions");
                    for (size_t l = 0; l < missions.size(); ++l) {
                        const bool firstUnitOfCourse = i == 0 && j == 0 && k == 0;
                        // The first mission of each level's first unit starts open, whether or not
                        // the level itself is. updateTag is 1 just for missions in the very first
                        // unit of the course: the fourth mission there (l = 3) gets lockStatus 0
                        // and updateTag 1.
                        importEntry(db, RowKind::Mission, missions[l], (k == 0 && l == 0) ? 1 : 0,
                                    firstUnitOfCourse ? 1 : 0);
                    }
                }
            }
        }
    });

    // Totals are counted in the table after the rows are in, not in the document. An import
    // deletes nothing, so a mission that the new catalogue no longer lists still counts towards
    // its level.
    withTransaction([&](sys::Database& db) {
        for (const json& lesson : lessons) {
            for (const json& level : children(lesson, "levels")) {
                const std::string rowId = jw::textValue(jw::scalarOrNull(level, "id"));
                const auto id = JWMissionId::parse(rowId);
                if (!id) continue;
                const int64_t count = scalarInt(db, kCountLevelMissions, {id->lesson(), id->level()});
                db.execute(kUpdateTotal, {count, rowId});
            }
        }
    });
}

std::optional<json> JWDataManager::getDataById(const std::string& id) {
    // A malformed id is answered without opening the file. The caller sees the same empty result
    // for a bad id, a missing row and a file that cannot be opened.
    if (!JWMissionId::parse(id)) return std::nullopt;
    std::optional<json> row;
    withDb([&](sys::Database& db) {
        auto rs = db.query(kSelectById, {id});
        if (rs.next()) row = rs.row();
    });
    return row;
}

std::optional<json> JWDataManager::getLevel(const std::string& id) { return getDataById(id); }

QNLessonInfoItem JWDataManager::getItemByID(const std::string& id) {
    auto row = getDataById(id);
    return row ? QNLessonInfoItem(*row) : QNLessonInfoItem();
}

std::shared_ptr<QNLessonTableCellItem> JWDataManager::getLevelItem(const std::string& id) {
    return QNLessonTableCellItem::create(getLevel(id).value_or(json::object()));
}

// ---------------------------------------------------------------- scores and unlock rules

std::map<std::string, int64_t> JWDataManager::getDependonData(const std::optional<std::string>& text) {
    std::map<std::string, int64_t> out;
    if (!text || text->empty()) return out;
    size_t start = 0;
    // "A:2,B:1" gives A = 2 and B = 1. The test is <= so that the piece after the last comma is
    // also looked at; after a trailing comma that piece is empty, has no colon and is dropped. For
    // a tag given twice the later count stands.
    while (start <= text->size()) {
        size_t comma = text->find(',', start);
        if (comma == std::string::npos) comma = text->size();
        const std::string pair = text->substr(start, comma - start);
        // A pair without ":" names no count; it asks for nothing.
        const size_t colon = pair.find(':');
        if (colon != std::string::npos) out[pair.substr(0, colon)] = jw::textIntValue(pair.substr(colon + 1));
        start = comma + 1;
    }
    return out;
}

// Stores the score, stamps the level, counts a first pass and unlocks what follows, all in one
// transaction. The result is true only when the mission has a row and the commit went through; an
// unknown mission gives false even though the unlock step ran.
bool JWDataManager::saveMissionScore(const std::string& missionId, double score) {
    const auto id = JWMissionId::parse(missionId);
    if (!id) return false;
    // A whole score is bound as an integer, so 3.0 is stored as 3 while 2.5 stays a real number.
    // The limit lies below 2^53, up to which a double holds each integer exactly, so the cast
    // loses nothing; infinity fails the limit and NaN the comparison.
    const json scoreArg = (score == std::floor(score) && std::fabs(score) < 9e15) ? json(static_cast<int64_t>(score))
                                                                               : json(score);
    bool stored = false;
    const bool committed = withTransaction([&](sys::Database& db) {
        // A mission without a row stores nothing, but its chain still runs:
        // with no next mission it ends in the lesson's level rule.
        stored = db.execute(kUpdateScore, {scoreArg, missionId}) && db.changes() > 0;
        const std::string levelId = id->levelId();
        // The time goes to the level's row, not the mission's, and is set for low scores too: it
        // decides which level comes first in the list of levels in progress.
        db.execute(kUpdateScoreTime, {jw::nowSeconds(), levelId});
        // Written as a negation so that NaN stops here as well. A score of 0.5 is stored and timed
        // but finishes and unlocks nothing.
        if (!(score >= 1.0)) return;
        auto rs = db.query(kSelectFinished, {missionId});
        // Only the first pass of a mission raises the level's count. With 4 missions finished a
        // new one makes it 5; playing that mission again finds finished = 1 and leaves the count
        // at 5, so the count cannot outgrow the missions.
        if (rs.next() && jw::intValue(rs.value(0)) == 0) {
            db.execute(kUpdateFinished, {oneNumber, missionId});
            const int64_t levelFinished = scalarInt(db, kSelectFinished, {levelId});
            db.execute(kUpdateFinished, {levelFinished + 1, levelId});
        }
        // Runs after the level's count is written, because the level rule reached from here
        // compares finished with total. It also runs on a replay, where setting lockStatus to 1
        // again changes nothing.
        unlockMissionIn(db, *id, true);
    });
    return committed && stored;
}

std::optional<std::string> JWDataManager::nextMissionIn(sys::Database& db, const JWMissionId& id) {
    const std::string given = id.parts[0] + "-" + id.parts[1] + "-" + id.parts[2] + "-" + id.parts[3] + "-" +
                              id.parts[4] + "-" + id.parts[5];
    // The order runs through the whole level, so the last mission of unit 1 is followed by the
    // first of unit 2. Only missions of the same sex value are listed.
    auto rs = db.query(kMissionOrder, {id.lesson(), id.level(), id.sex()});
    while (rs.next()) {
        // Ids are compared as text. An id that is not in the list ends in the same empty result as
        // the last mission, and unlockMissionIn treats both as the end of the level.
        if (rs.textValue(0) == given) {
            if (rs.next()) return rs.textValue(0);
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::optional<std::string> JWDataManager::nextMissionID(const std::string& missionId) {
    const auto id = JWMissionId::parse(missionId);
    if (!id) return std::nullopt;
    std::optional<std::string> next;
    withDb([&](sys::Database& db) { next = nextMissionIn(db, *id); });
    return next;
}

bool JWDataManager::hasNextMission(const std::string& missionId) { return nextMissionID(missionId).has_value(); }

// Opens the next mission of the level or, when there is none, applies the level rule to the
// lesson. markNew is false when earlier scores are replayed in bulk, so that old levels are not
// announced again.
void JWDataManager::unlockMissionIn(sys::Database& db, const JWMissionId& id, bool markNew) {
    if (auto next = nextMissionIn(db, id)) {
        db.execute(kUnlockRow, {*next});
        return;
    }
    // The mark is written to the defaults, not to the database, so undoing the transaction does
    // not take it back.
    if (markNew) markLevelNew(id);
    unlockLevelIn(db, id);
}

void JWDataManager::unlockMissionId(const std::string& missionId) {
    const auto id = JWMissionId::parse(missionId);
    if (!id) return;
    // A file that cannot be opened has no next mission: the level is still
    // marked, only its statements are skipped.
    if (!withTransaction([&](sys::Database& db) { unlockMissionIn(db, *id, true); })) markLevelNew(*id);
}

namespace {

// Finished teaching levels per lockTag. A level without a tag counts under
// none.
std::map<std::string, int64_t> finishedPerTag(sys::Database& db, const char* sql, const sys::DbArgs& args) {
    std::map<std::string, int64_t> counts;
    auto rs = db.query(sql, args);
    while (rs.next()) {
        const json row = rs.row();
        // Two finished levels tagged "A" and one tagged "B" give A = 2 and B = 1, the same shape
        // that getDependonData makes from a requirement, so satisfied() can compare them tag by
        // tag.
        if (auto tag = sys::keyText(row, "lockTag")) ++counts[*tag];
    }
    return counts;
}

// A tag nobody has finished counts as 0. A need of A = 2 with one finished level fails, while an
// empty requirement is always met, so a locked level without dependOn opens at the first run.
bool satisfied(const std::map<std::string, int64_t>& requirement, const std::map<std::string, int64_t>& counts) {
    for (const auto& [tag, needed] : requirement) {
        auto it = counts.find(tag);
        if ((it == counts.end() ? 0 : it->second) < needed) return false;
    }
    return true;
}

void unlockSatisfied(sys::Database& db, const char* lockedSql, const sys::DbArgs& args,
                     const std::map<std::string, int64_t>& counts) {
    // The locked rows are read to the end before the first update, since each update removes a row
    // from the very set this statement selects. The counts were taken earlier still, so a level
    // opened here does not add to them until the next run.
    const auto locked = db.query(lockedSql, args).all();
    for (const json& level : locked) {
        if (satisfied(JWDataManager::getDependonData(sys::keyText(level, "dependOn")), counts))
            db.execute(kUnlockLevel, {level["id"]});
    }
}

}  // namespace

void JWDataManager::markLevelNew(const JWMissionId& id) {
    // The achievements screen looks for level ids; keep each one once.
    json list = jw::defaultsArray(kNewArrayKey);
    // The list holds level ids, so finishing by way of different missions of one level adds the
    // same text and is caught below.
    const std::string levelId = id.levelId();
    bool present = false;
    for (const auto& v : list) present = present || (v.is_string() && v.get<std::string>() == levelId);
    if (!present) {
        list.push_back(levelId);
        jw::setDefaultsArray(kNewArrayKey, list);
    }
}

// Looks at teaching levels of this one lesson: levels finished in other lessons do not count here,
// unlike in unlockLevelByDependonIn.
void JWDataManager::unlockLevelIn(sys::Database& db, const JWMissionId& id) {
    const auto counts = finishedPerTag(db, kFinishedLevelsOfLesson, {id.lesson(), kTeaching});
    unlockSatisfied(db, kLockedLevelsOfLesson, {id.lesson(), kTeaching}, counts);
}

void JWDataManager::unlockLevel(const std::string& missionId) {
    const auto id = JWMissionId::parse(missionId);
    if (!id) return;
    // Marked before the transaction and apart from it, so the mark stands even when the file
    // cannot be opened.
    markLevelNew(*id);
    withTransaction([&](sys::Database& db) { unlockLevelIn(db, *id); });
}

// The same rule over all lessons at once: a tag's finished levels are added up across lessons. The
// merge uses it because a server document may touch any lesson.
void JWDataManager::unlockLevelByDependonIn(sys::Database& db) {
    const auto counts = finishedPerTag(db, kFinishedLevelsAll, {kTeaching});
    unlockSatisfied(db, kLockedLevelsAll, {kTeaching}, counts);
}

void JWDataManager::unlockLevelByDependon() {
    withTransaction([&](sys::Database& db) { unlockLevelByDependonIn(db); });
}

void JWDataManager::unlockAllMissionsIn(sys::Database& db) {
    // Read in full first, because the loop sets lockStatus to 1 on other rows and would otherwise
    // change the result it is walking through.
    const auto unlocked = db.query(kUserLessonInfo).all();
    for (const json& row : unlocked) {
        if (jw::intValue(row["score"]) == 0) continue;
        // A re-run restores what earlier scores earned; it is not news for the
        // achievements screen.
        if (auto id = JWMissionId::parse(jw::textValue(row["id"]))) unlockMissionIn(db, *id, false);
    }
}

void JWDataManager::unlockAllMissions() {
    withTransaction([&](sys::Database& db) { unlockAllMissionsIn(db); });
}

void JWDataManager::unlockLesson(const std::string& id) {
    if (!JWMissionId::parse(id)) return;
    // Opens the row as asked; dependOn is not looked at here.
    withDb([&](sys::Database& db) { db.execute(kUnlockLesson, {id}); });
}

void JWDataManager::updateMissionVersion(int64_t version, const std::string& missionId) {
    if (!JWMissionId::parse(missionId)) return;
    withDb([&](sys::Database& db) { db.execute(kUpdateMissionVersion, {version, missionId}); });
}

void JWDataManager::saveAllMissionsUpdateTagToZero(const std::string& levelId) {
    const auto id = JWMissionId::parse(levelId);
    if (!id) return;
    // Any id within the level will do, since only its first two parts are used. The missions of
    // all sex values are reset together.
    withDb([&](sys::Database& db) { db.execute(kZeroUpdateTags, {id->lesson(), id->level()}); });
}

// Returns true while the level still has something left and false once it is complete: 4 of 5
// gives true, 5 of 5 gives false. A level with a total of 0 or without a row gives true. Callers
// must read the result in this sense.
bool JWDataManager::isLevelFinished(const std::string& levelId) {
    auto row = getDataById(levelId);
    if (!row) return true;
    const int64_t total = jw::intValue((*row)["total"]);
    return !(jw::intValue((*row)["finished"]) == total && total > 0);
}

// Gives the stored finished value as a number; 0 also stands for a malformed id or a missing row.
int64_t JWDataManager::isMissionFinished(const std::string& missionId) {
    if (!JWMissionId::parse(missionId)) return 0;
    int64_t v = 0;
    withDb([&](sys::Database& db) { v = scalarInt(db, kSelectMissionFinished, {missionId}); });
    return v;
}

// For callers already inside a database block, such as the merge, which needs the score as its own
// transaction sees it.
int64_t JWDataManager::getMissionScoreByIdWithOpendDB(sys::Database& db, const std::string& missionId) {
    if (!JWMissionId::parse(missionId)) return 0;
    return scalarInt(db, kSelectScore, {missionId});
}

int64_t JWDataManager::getMissionScoreById(const std::string& missionId) {
    int64_t v = 0;
    withDb([&](sys::Database& db) { v = getMissionScoreByIdWithOpendDB(db, missionId); });
    return v;
}

std::optional<json> JWDataManager::getLevelProgress(const std::string& levelId) {
    if (!JWMissionId::parse(levelId)) return std::nullopt;
    std::optional<json> out;
    withDb([&](sys::Database& db) {
        auto rs = db.query(kSelectLevelProgress, {levelId});
        if (!rs.next()) return;
        const json row = rs.row();
        // Both numbers come from one row, so they belong to the same moment. An unknown level
        // gives no object rather than 0 of 0.
        out = json{{"finished", jw::intValue(row["finished"])}, {"total", jw::intValue(row["total"])}};
    });
    return out;
}

// Counts the missions that are unlocked, whether or not they have been passed: with three passed
// and the fourth just opened, the result is 4.
int64_t JWDataManager::getFinishedMissionCountInLevel(const std::string& anyId) {
    const auto id = JWMissionId::parse(anyId);
    if (!id) return 0;
    int64_t v = 0;
    withDb([&](sys::Database& db) { v = scalarInt(db, kCountUnlockedMissions, {id->lesson(), id->level(), id->sex()}); });
    return v;
}

// Picks the furthest unlocked mission, by unit and then by mission number. It may be one that is
// already finished, for example the last mission of a completed level.
std::optional<std::string> JWDataManager::getWillStudyMissionIDAtLevel(const std::string& anyId) {
    const auto id = JWMissionId::parse(anyId);
    if (!id) return std::nullopt;
    std::optional<std::string> out;
    withDb([&](sys::Database& db) {
        auto rs = db.query(kWillStudyMission, {id->lesson(), id->level(), id->sex()});
        if (rs.next()) out = rs.textValue(0);
    });
    return out;
}

int64_t JWDataManager::getIndexOfMission(const std::string& missionId) {
    const auto id = JWMissionId::parse(missionId);
    if (!id) return 0;
    int64_t v = 0;
    withDb([&](sys::Database& db) {
        // With five missions in unit 1, numbered from 1 like those of unit 2, the third mission of
        // unit 2 gives 5 + 3 = 8. The mission itself need not have a row.
        v = scalarInt(db, kIndexOfMission,
                      {id->lesson(), id->level(), id->unit(), id->unit(), id->mission(), id->sex()});
    });
    return v;
}

// Takes a bare lesson number such as "2" but returns the whole row id of the lesson that follows.
// "Follows" goes by the sorted rows, so a gap in the numbering is stepped over.
std::optional<std::string> JWDataManager::nextLessonID(const std::string& lessonId) {
    std::optional<std::string> out;
    withDb([&](sys::Database& db) {
        auto rs = db.query(kLessonRows);
        while (rs.next()) {
            if (jw::textValue(rs.row()["lessonId"]) != lessonId) continue;
            if (rs.next()) out = sys::keyText(rs.row(), "id");
            return;
        }
    });
    return out;
}

bool JWDataManager::hasNextLesson(const std::string& lessonId) { return nextLessonID(lessonId).has_value(); }

int64_t JWDataManager::getCurrentLesson() {
    // The highest unlocked lesson number; the 1 given here is the answer when the file cannot be
    // opened.
    int64_t v = 1;
    withDb([&](sys::Database& db) { v = scalarInt(db, kCurrentLesson, {}); });
    return v;
}

int64_t JWDataManager::getTotalScore() {
    int64_t v = 0;
    // Only mission rows are summed. Scores that a merge may have put on lesson or level rows stay
    // out of the total.
    withDb([&](sys::Database& db) { v = scalarInt(db, kTotalScore, {}); });
    return v;
}

int64_t JWDataManager::getTotalScoreByLesson(int64_t lessonId) {
    int64_t v = 0;
    withDb([&](sys::Database& db) { v = scalarInt(db, kTotalScoreByLesson, {lessonId}); });
    return v;
}

int64_t JWDataManager::getLessonScore(const std::string& anyId) {
    const auto id = JWMissionId::parse(anyId);
    return id ? getTotalScoreByLesson(id->lesson()) : 0;
}

int64_t JWDataManager::getLessonDependOn(const std::string& lessonRowId) {
    if (!JWMissionId::parse(lessonRowId)) return 0;
    int64_t v = 0;
    // On a lesson row dependOn is read as one number, whereas on a level row it is a list of tag
    // and count pairs for getDependonData.
    withDb([&](sys::Database& db) { v = scalarInt(db, kLessonDependOn, {lessonRowId}); });
    return v;
}

double JWDataManager::getStarProgressOfLesson(int64_t lessonId) {
    const QNLessonInfoItem lesson = getItemByID(JWMissionId::lessonRowId(std::to_string(lessonId)));
    // The lesson's dependOn is the goal for its summed mission scores: 30 points towards a goal of
    // 40 give 0.75. The ratio is not capped, so 50 points give 1.25.
    const float goal = static_cast<float>(jw::textIntValue(lesson.dependOn));
    const float sum = static_cast<float>(getTotalScoreByLesson(lessonId));
    // A goal of 0 gives no finite ratio; the screens decide what it shows.
    return static_cast<double>(sum / goal);
}

bool JWDataManager::isExistMissionWithId(const std::string& missionId) {
    const auto id = JWMissionId::parse(missionId);
    if (!id) return false;
    std::error_code ec;
    // Tests for the mission's entry inside its level's folder, as in "1-2-0-0-0-1/1-2-3-4-0-1".
    // Whether the content is complete is not looked at, and an error from the file system counts
    // as absent.
    return std::filesystem::exists(std::filesystem::path(QNLessonDataDirectory()) / id->levelId() / missionId, ec);
}

// ---------------------------------------------------------------- user_info and the score document

void JWDataManager::addUserData(const json&) {
    if (!user_) return;
    withDb([&](sys::Database& db) {
        // An existing row is left alone, so a later login under the same id keeps its versions and
        // does not refresh name or login type.
        if (db.query(kSelectUserByUid, {*user_}).next()) return;
        const auto from = jw::defaultsText(kLoginFromKey);
        // Stays null for a login source other than the three below, which keeps an unknown source
        // apart from a known one.
        json loginType = nullptr;
        if (from == "ktrtoken") loginType = 1;
        else if (from == "qq") loginType = 2;
        else if (from == "tsina-third") loginType = 3;
        const auto name = jw::defaultsText(kUserNameKey);
        // The values follow the column order of kInsertUser. Counters, versions and times start at
        // 0, curLessonId is empty and studyingLesson starts at 1.
        db.execute(kInsertUser, {*user_, name ? json(*name) : json(nullptr), loginType, zeroNumber, zeroNumber,
                                 zeroNumber, zeroNumber, zeroNumber, zeroNumber, zeroNumber, "", zeroNumber,
                                 zeroNumber, zeroNumber, zeroNumber, oneNumber});
    });
}

int64_t JWDataManager::getLessonDataVer() {
    int64_t v = 0;
    withDb([&](sys::Database& db) { v = scalarInt(db, kSelectLessonVer, {}); });
    return v;
}

void JWDataManager::updateLessonDataVer(int64_t version) {
    withDb([&](sys::Database& db) { db.execute(kUpdateLessonVer, {version}); });
}

namespace {
int64_t userDataVerIn(sys::Database& db) {
    // The 0 remains when the table has no row, so a file without a user row reads as version 0.
    int64_t v = 0;
    auto rs = db.query(kSelectUsers);
    while (rs.next()) v = jw::intValue(rs.row()["userDataVer"]);
    return v;
}
}  // namespace

int64_t JWDataManager::getUserDataVer() {
    int64_t v = 0;
    withDb([&](sys::Database& db) { v = userDataVerIn(db); });
    return v;
}

void JWDataManager::updateUserDataVer() {
    // Reading and writing share one transaction, so no other writer can slip in between: a stored
    // 4 becomes 5.
    withTransaction([&](sys::Database& db) {
        const auto users = db.query(kSelectUsers).all();
        for (const json& u : users) db.execute(kUpdateUserDataVer, {jw::intValue(u["userDataVer"]) + 1});
    });
}

int64_t JWDataManager::getFirstStep() {
    if (!user_) return 0;
    int64_t v = 0;
    withDb([&](sys::Database& db) { v = scalarInt(db, kSelectFirstStep, {*user_}); });
    return v;
}

void JWDataManager::updateStep() {
    if (!user_) return;
    withDb([&](sys::Database& db) {
        // The update names no uid; the check for this learner's row is what decides whether it
        // runs.
        if (db.query(kSelectUserByUid, {*user_}).next()) db.execute(kUpdateFirstStep);
    });
}

int64_t JWDataManager::getTotalCoin() {
    if (!user_) return 0;
    int64_t v = 0;
    withDb([&](sys::Database& db) { v = scalarInt(db, kSelectTotalCoin, {*user_}); });
    return v;
}

std::vector<json> JWDataManager::getUserLessonInfo() { return rows(kUserLessonInfo, {}); }

json JWDataManager::userScoreDocument() {
    // This shape is also the answer when the file cannot be opened: version 0 and no rows.
    // scoreInfo stays empty here in either case.
    json doc = {{"uid", user_ ? *user_ : ""}, {"version", 0}, {"lessonInfo", json::array()}, {"scoreInfo", json::array()}};
    // Version and rows are read together so they describe one state.
    withDb([&](sys::Database& db) {
        // The document carries the version after the stored one, so a stored 4 is sent as 5. The
        // stored number itself is not changed here.
        doc["version"] = userDataVerIn(db) + 1;
        auto rs = db.query(kUserLessonInfo);
        while (rs.next()) {
            const json row = rs.row();
            doc["lessonInfo"].push_back(
                {{"id", row["id"]}, {"lockStatus", jw::intValue(row["lockStatus"])}, {"score", jw::intValue(row["score"])}});
        }
    });
    return doc;
}

// Merges a score document into rows that already exist; an id without a row is not inserted. The
// catalogue therefore has to be imported first, as rebuild() does.
bool JWDataManager::syncDataToDBFromServer(const json& document) {
    if (!document.is_object()) return false;
    const json& entries = children(document, "lessonInfo");
    const int64_t version = jw::intValue(jw::scalarOrNull(document, "version"));
    // Version, rows, counts and the re-run of the unlock rules land together
    // or not at all: a merge cut short leaves the old version, so the next
    // exchange downloads and merges again.
    return withTransaction([&](sys::Database& db) {
        // Written first, yet it takes effect only with the commit at the end, together with the
        // rows.
        db.execute(kUpdateUserDataVer, {version});
        for (size_t n = 0; n < entries.size(); ++n) {
            const json& e = entries[n];
            const std::string rowId = jw::textValue(jw::scalarOrNull(e, "id"));
            // The server's lock state stands as sent; a score never drops.
            if (JWMissionId::parse(rowId)) {
                const int64_t stored = getMissionScoreByIdWithOpendDB(db, rowId);
                // With 3 stored and 2 sent the row keeps 3; with 5 sent it becomes 5. An entry
                // without a readable score cannot lower what is stored.
                const int64_t score = std::max(stored, jw::intValue(jw::scalarOrNull(e, "score")));
                const int64_t lock = jw::intValue(jw::scalarOrNull(e, "lockStatus"));
                // finished is derived from the merged score and not taken from the document. Level
                // rows in the document get this 0 or 1 as well, which the recount below replaces
                // for unlocked levels.
                db.execute(kMergeRow, {score, lock, score > 0 ? oneNumber : zeroNumber, rowId});
            }
            if (mergeStepHook) mergeStepHook(n);
        }
        // The recount has to come after all entries, since it counts mission rows just merged, and
        // before the unlock rules, which compare finished with total.
        const auto levels = db.query(kUnlockedLevels).all();
        for (const json& level : levels) {
            const auto id = JWMissionId::parse(jw::textValue(level["id"]));
            if (!id) continue;
            const int64_t count = scalarInt(db, kCountFinishedMissions, {id->lesson(), id->level(), id->sex()});
            db.execute(kUpdateLevelFinished, {count, level["id"]});
        }
        // Levels come first, using the new counts; then each scored row opens what follows it,
        // which may apply the level rule again within a lesson.
        unlockLevelByDependonIn(db);
        unlockAllMissionsIn(db);
    });
}

// ---------------------------------------------------------------- list queries

std::vector<json> JWDataManager::studyingLevelsIn(sys::Database& db, const json& lessonId) {
    auto list = db.query(kStudyingLevels, {lessonId, kTeaching}).all();
    // With no level in progress, the one unstarted open level of the greatest weight stands in, so
    // the result is empty only when there is neither.
    if (list.empty()) list = db.query(kFirstUnstartedLevel, {lessonId, kTeaching}).all();
    return list;
}

std::vector<json> JWDataManager::getStudyingLevels(const json& query) {
    std::vector<json> out;
    withDb([&](sys::Database& db) { out = studyingLevelsIn(db, queryValue(query, "lessonId")); });
    return out;
}

std::vector<json> JWDataManager::getwillStudyLevels(const json& query) {
    const json lessonId = queryValue(query, "lessonId");
    const auto studying = getStudyingLevels(query);
    std::vector<json> out;
    for (const json& row : rows(kWillStudyLevels, {lessonId, kTeaching})) {
        bool inProgress = false;
        // Levels in progress have finished above 0 and are not selected by this statement anyway.
        // The comparison matters when getStudyingLevels fell back to an unstarted level, which
        // would otherwise appear in both lists.
        for (const json& s : studying) inProgress = inProgress || s["id"] == row["id"];
        if (!inProgress) out.push_back(row);
    }
    return out;
}

std::vector<json> JWDataManager::getRestStudyLevels(const json& query) {
    // Activity levels whose sex is 0 are listed for everyone, the others only for the value asked
    // for. The values are in the order of the placeholders: type, lesson, sex.
    return rows(kRestStudyLevels, {kActivity, queryValue(query, "lessonId"), queryValue(query, "sex")});
}

std::vector<json> JWDataManager::getLevels(const json& query) {
    return rows(kLevelsOfLesson, {queryValue(query, "lessonId")});
}

std::vector<json> JWDataManager::getDownLoadedLevels() { return rows(kDownLoadedLevels, {}); }

std::vector<json> JWDataManager::getUnits(const json& query) {
    return rows(kUnitsOfLevel,
                {queryValue(query, "lessonId"), queryValue(query, "levelId"), queryValue(query, "sex")});
}

std::vector<json> JWDataManager::getAllLessonsInfo() { return rows(kAllLessons, {}); }

std::vector<std::string> JWDataManager::getAllRowIds() {
    std::vector<std::string> ids;
    // Sorted by rowid, which follows insertion: the first import's document order, with rows added
    // by later catalogues at the end.
    for (const json& row : rows(kAllRowIds, {}))
        if (const auto id = row.find("id"); id != row.end() && id->is_string()) ids.push_back(id->get<std::string>());
    return ids;
}

// Rows come back in the database's order, not in the order of the ids, and an id given twice
// yields one row. Callers that need their own order have to sort.
std::vector<json> JWDataManager::getDataByIDIn(const std::vector<std::string>& ids) {
    // Ids reach here from URLs and server data: they are bound, never pasted
    // into the statement, and only mission ids are asked for at all.
    std::vector<json> args;
    std::string sql = kRowsByIdPrefix;
    for (const auto& id : ids) {
        if (!JWMissionId::parse(id)) continue;
        // One placeholder per accepted id, so placeholders and values stay equal in number: two
        // accepted ids give "in (?, ?)".
        sql += args.empty() ? "?" : ", ?";
        args.push_back(id);
    }
    sql += ")";
    // With no accepted id there is nothing to ask for, and the statement is not run with an empty
    // list.
    if (args.empty()) return {};
    return rows(sql.c_str(), args);
}

std::string JWDataManager::getLessonTitleById(const std::string& id) {
    if (!JWMissionId::parse(id)) return "";
    std::string title;
    withDb([&](sys::Database& db) {
        auto v = db.scalar(kLessonTitle, {id});
        if (v) title = jw::textValue(*v);
    });
    return title;
}

// ---------------------------------------------------------------- repair

std::optional<std::string> JWDataManager::openProblem() {
    // Dumping the id as JSON quotes and escapes it, so an empty id or one with control characters
    // stays readable in one line.
    if (!queue_) return "the user id " + json(user_.value_or("")).dump() + " names no file" + unnamed_;
    sys::Database::OpenError why;
    // The block is empty because opening is the whole test. A file that was missing may exist
    // afterwards, with nothing in it.
    if (queue_->inDatabase([](sys::Database&) {}, &why)) return std::nullopt;
    // Where the folder the store makes is none, SQLite's refusal names no
    // cause ("unable to open database file"), or a wrong one (a link at the
    // file's name, for a folder link that leads nowhere): the folder is
    // the cause.
    namespace fs = std::filesystem;
    const fs::path file(path_), folder = file.parent_path();
    std::error_code ec, linked;
    if (!fs::is_directory(folder, ec)) {
        // is_directory follows links while symlink_status looks at the link itself; the two
        // together tell a link that leads nowhere from a folder that is missing.
        if (fs::is_symlink(fs::symlink_status(folder, linked)))
            return folder.string() + " is a link that leads to no folder" + (ec ? ": " + ec.message() : "");
        return folder.string() + (ec ? ": " + ec.message() : " is not a folder");
    }
    return why.reason;
}

std::optional<std::string> JWDataManager::damage() { return damage(nullptr); }

// Returns the first finding, going from cheap tests to costly ones: kind of file, size, opening,
// write access, quick check, columns. No result means that no damage was found, which includes a
// missing file and one that another process keeps busy. inTheWay is filled when opening fails with
// OpenFailure::InTheWay, on which rebuild() leaves the file alone.
std::optional<std::string> JWDataManager::damage(std::string* inTheWay) {
    if (!queue_) return std::nullopt;
    // Held across all the tests, so that other users of this queue cannot change the file between
    // one test and the next.
    const auto hold = queue_->lock();
    std::error_code ec;
    // A link there is never followed: what it names is not this file.
    const auto status = std::filesystem::symlink_status(path_, ec);
    // A missing file is no damage: opening creates it and an import fills it.
    if (!std::filesystem::exists(status)) return std::nullopt;
    if (!std::filesystem::is_regular_file(status)) return std::string("is not a plain file");
    // What opening a missing file leaves, or a file that lost everything.
    if (std::filesystem::file_size(path_, ec) == 0 && !ec) return std::string(kEmptyFile);
    std::optional<std::string> problem;
    sys::Database::OpenError why;
    const bool opened = queue_->inDatabase([&](sys::Database& db) {
        if (db.isReadOnly()) {
            problem = "cannot be written";
            return;
        }
        // Another process busy with the file for long is no damage.
        const auto check = db.scalar(kQuickCheck);
        if (!check) {
            if (!db.lastErrorIsBusy()) problem = "cannot be read: " + db.lastError();
            return;
        }
        // SQLite answers a passed check with the single text "ok"; anything else is a description
        // of what it found.
        if (std::string found = jw::textValue(*check); found != "ok") {
            // The check's report spans lines; the log keeps to one.
            std::replace(found.begin(), found.end(), '\n', ' ');
            problem = "fails the quick check: " + found;
            return;
        }
        // The statements that write every column compile only on tables
        // that have them all.
        for (const char* sql : {kInsertRow, kInsertUser}) {
            // Preparing only compiles the statement against the tables; no row is written.
            if (!db.prepare(sql).valid()) {
                if (!db.lastErrorIsBusy()) problem = "lacks a table or column: " + db.lastError();
                return;
            }
        }
    }, &why);
    if (!opened) {
        if (why.failure == sys::Database::OpenFailure::InTheWay && inTheWay) *inTheWay = why.reason;
        return "cannot be opened: " + why.reason;
    }
    return problem;
}

namespace {

void removeWithCompanions(const std::string& file) {
    std::error_code ec;
    // remove_all also clears a folder standing at that name. Errors are ignored because most often
    // there is nothing to remove.
    std::filesystem::remove_all(file, ec);
    for (const char* suffix : kCompanionSuffixes) std::filesystem::remove(file + suffix, ec);
}

// An exclusive lock on a folder for as long as it lives (none when the
// folder cannot be opened).
class FolderLock {
public:
    explicit FolderLock(const std::filesystem::path& folder)
        : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        // A signal can interrupt the wait for the lock, in which case it is asked for again.
        while (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~FolderLock() {
        // Closing the descriptor gives up the lock. The system does the same when the process
        // dies, so a repair cut short does not block the next one.
        if (fd_ >= 0) ::close(fd_);
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int fd_;
};

// "<file>.damaged-<n>" with the first n that names nothing yet.
std::string asideName(const std::string& file) {
    std::error_code ec;
    for (int n = 1;; ++n) {
        // With ".damaged-1" already present the next copy becomes ".damaged-2", so earlier copies
        // are never written over. symlink_status makes a link that leads nowhere count as taken
        // too.
        std::string name = file + kDamagedSuffix + std::to_string(n);
        if (!std::filesystem::exists(std::filesystem::symlink_status(name, ec))) return name;
    }
}

}  // namespace

// Returns true when the file ends up sound, which includes the case that nothing was wrong. The
// damaged file keeps its place until a complete copy has been built and checked beside it.
bool JWDataManager::rebuild(const json& catalogue) {
    if (!queue_ || !user_) return false;
    // Kept to the end of the method, so no other thread uses the file while it is exchanged. The
    // calls below enter the same queue again on this thread.
    const auto hold = queue_->lock();
    // Two starts of the app at once repair one after the other, and the
    // second finds the file sound.
    const FolderLock one(std::filesystem::path(path_).parent_path());
    std::string inTheWay;
    // Looked at only after both locks are held; an earlier answer could describe a file that
    // another process has since replaced.
    const auto damage = this->damage(&inTheWay);
    if (!damage) return true;
    if (!inTheWay.empty()) {
        // The file may well be sound: built again it would start without the
        // learner's progress, and the entry would keep the new one from use
        // all the same.
        sys::logError("lesson database %s cannot be opened: %s; it is not built again, and keeps the learner's "
                      "progress for when that is cleared",
                      path_.c_str(), inTheWay.c_str());
        return false;
    }
    // Tested before anything is written or moved, so a missing catalogue leaves the damaged file
    // exactly as it was.
    if (children(catalogue, "lessons").empty()) {
        sys::logError("lesson database %s %s, and there is no catalogue to build it from", path_.c_str(),
                      damage->c_str());
        return false;
    }
    if (*damage == kEmptyFile) {
        // Nothing to keep; filled in place as at a first start.
        importCatalogue(catalogue);
        sys::log("lesson database %s %s: built from the catalogue", path_.c_str(), damage->c_str());
        // Checked once more because the import reports no failure of its own.
        return !this->damage();
    }

    // Row by row until the damage stops the reading.
    json kept = json::array();
    // If the file cannot even be opened, the block does not run, kept stays empty and the copy is
    // made from the catalogue alone.
    withDb([&](sys::Database& db) {
        auto rs = db.query(kAllRows);
        while (rs.next()) {
            const json row = rs.row();
            // The entries have the shape of a server document's lessonInfo, so the merge can take
            // them as they are. Finished marks and level counts are not copied; the merge works
            // them out from the scores.
            kept.push_back({{"id", jw::scalarOrNull(row, "id")},
                            {"lockStatus", jw::scalarOrNull(row, "lockStatus")},
                            {"score", jw::scalarOrNull(row, "score")}});
        }
    });

    // Built whole beside the damaged file before it takes its place: a
    // rebuild cut short leaves the damaged file, and the next start repairs
    // it again.
    const std::string fresh = (std::filesystem::path(path_).parent_path() / kRebuildName).string();
    // Clears what an interrupted rebuild may have left, journal included, so the copy starts from
    // nothing.
    removeWithCompanions(fresh);
    bool built = false;
    {
        // The inner block destroys this store before its file is renamed below.
        JWDataManager store(*user_, fresh, AtFile{});
        // The catalogue goes first because the merge only updates rows that exist. The copy then
        // has to pass the same damage test as the original and contain at least one lesson before
        // it may replace it.
        store.importCatalogue(catalogue);
        built = store.syncDataToDBFromServer({{"version", 0}, {"lessonInfo", kept}}) && !store.damage() &&
                !store.getAllLessonsInfo().empty();
    }
    const std::string aside = asideName(path_);
    std::error_code ec;
    if (built) {
        // A link keeps the damaged file while the new one replaces it in one
        // step; a folder, or a file system without links, moves instead.
        std::filesystem::create_hard_link(path_, aside, ec);
        // The second attempt overwrites ec, so the test below sees an error only when both ways of
        // keeping the file failed.
        if (ec) std::filesystem::rename(path_, aside, ec);
    }
    if (!built || ec) {
        sys::logError("lesson database %s %s, and could not be built again%s", path_.c_str(), damage->c_str(),
                      ec ? (": it cannot be kept as " + aside + ": " + ec.message()).c_str() : "");
        // The half-made or unusable copy is removed; the next attempt builds its own.
        removeWithCompanions(fresh);
        return false;
    }
    // Moved before the new file takes the name: SQLite would otherwise find the old journal beside
    // the new file and apply it. Companions that do not exist fail silently, which is the usual
    // case.
    for (const char* suffix : kCompanionSuffixes) {
        std::error_code ignored;
        std::filesystem::rename(path_ + suffix, aside + suffix, ignored);
    }
    // Both names lie in one folder, so this is a rename within one file system and replaces the
    // old entry in a single step.
    std::filesystem::rename(fresh, path_, ec);
    if (ec) {
        sys::logError("lesson database %s %s, and could not be replaced: %s", path_.c_str(), damage->c_str(),
                      ec.message().c_str());
        return false;
    }
    sys::logWarn("lesson database %s %s: built again from the catalogue with the %zu rows it still gave; the "
                 "damaged file is kept as %s",
                 path_.c_str(), damage->c_str(), kept.size(), aside.c_str());
    return true;
}
