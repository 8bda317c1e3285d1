/*
 * Checks how a lesson catalogue in JSON is imported into the lesson_info table and read back as
 * records. A test passes a catalogue document, as stored or edited in memory, to addLessonData,
 * then inspects the result through SQL helpers or the store's own lookups. The bool argument
 * matters once the table is filled: false leaves the rows alone, true merges the new document into
 * them. The merge test therefore depends on its order: first import, learner state written by SQL,
 * second import.
 */
#include "LessonStoreFixture.h"
#include "lessons/QNLessonTableCellItem.h"

using nlohmann::json;
using namespace lessons_test;

namespace {

// Opens its own connection to the store's file and turns each row into an array in the order of
// `columns`. Sorting by id fixes the row order, so the caller can compare by index. A column the
// row lacks becomes null through the non-const operator[], so it shows up as a mismatch and not as
// an exception.
std::vector<json> wholeTable(const std::string& path, const json& columns) {
    sys::Database db(path);
    EXPECT_TRUE(db.open());
    std::vector<json> out;
    auto rs = db.query("SELECT * FROM lesson_info order by id");
    while (rs.next()) {
        json row = rs.row();
        json values = json::array();
        for (const auto& c : columns) values.push_back(row[c.get<std::string>()]);
        out.push_back(values);
    }
    return out;
}

}  // namespace

using Import = LessonStore;

TEST_F(Import, FixtureIntoEmptyFileGivesTheFullTable) {
    store->addLessonData(readJson("catalogue.json"), false);
    const json expected = readJson("catalogue-expected.json");
    const auto table = wholeTable(store->databasePath(), expected["columns"]);
    // Must be an ASSERT: the loop below indexes the expected rows by the table's size.
    ASSERT_EQ(table.size(), expected["rows"].size());
    for (size_t i = 0; i < table.size(); ++i) EXPECT_EQ(table[i], expected["rows"][i]) << "row " << i;
}

TEST_F(Import, FilledFileWithoutUpdateFlagIsLeftAlone) {
    store->addLessonData(readJson("catalogue.json"), false);
    json changed = readJson("catalogue.json");
    changed["lessons"][0]["title"] = "renamed";
    // The second import carries both a changed text and a new mission, so the test covers updating
    // a row as well as inserting one.
    changed["lessons"][0]["levels"][0]["units"][0]["missions"].push_back({{"id", "1-1-1-3-0-0"}, {"type", "normal"}});
    store->addLessonData(changed, false);
    EXPECT_EQ(column("1-0-0-0-0-0", "titleChs"), "Lesson one");
    EXPECT_FALSE(store->getDataById("1-1-1-3-0-0"));
}

TEST_F(Import, UpdateChangesTextsKeepsLearnerValuesAndRecountsTotals) {
    store->addLessonData(readJson("catalogue.json"), false);
    // The learner's state on rows the catalogue will touch.
    exec("update lesson_info set lockStatus=1, score=3, finished=1, updateTag=7 where id='1-1-1-2-0-0'");
    // finished=2 is set on the level row itself, so the check after the update shows that the
    // import recounts total without touching finished.
    exec("update lesson_info set lockStatus=1, finished=2, scoreUpdateTime=99 where id='1-2-0-0-0-0'");
    exec("update lesson_info set lockStatus=0 where id='1-1-1-1-0-0'");

    json doc = readJson("catalogue.json");
    auto& level = doc["lessons"][0]["levels"][1];
    level["title-chs"] = "新购物";
    level["difficulty"] = "hard";
    level["dependOn"] = "basic:2";
    level["lockTag"] = "shop";
    level["weight"] = 9;
    level["lock"] = "false";  // a catalogue lock never overrides the learner's
    level["units"][0]["missions"].push_back({{"id", "1-2-1-3-0-0"}, {"type", "normal"}, {"title-chs", "new"}});
    doc["lessons"][0]["levels"][0]["units"][0]["missions"][1]["title-eng"] = "Goodbye";
    doc["lessons"][1]["levels"].erase(1);  // a vanished entry keeps its row
    store->addLessonData(doc, true);

    EXPECT_EQ(column("1-2-0-0-0-0", "titleChs"), "新购物");
    EXPECT_EQ(column("1-2-0-0-0-0", "difficulty"), "HARD");
    EXPECT_EQ(column("1-2-0-0-0-0", "dependOn"), "basic:2");
    EXPECT_EQ(column("1-2-0-0-0-0", "lockTag"), "shop");
    EXPECT_EQ(intColumn("1-2-0-0-0-0", "weight"), 9);
    EXPECT_EQ(intColumn("1-2-0-0-0-0", "lockStatus"), 1);
    EXPECT_EQ(intColumn("1-2-0-0-0-0", "finished"), 2);
    EXPECT_EQ(intColumn("1-2-0-0-0-0", "scoreUpdateTime"), 99);
    // The total has to take in mission 1-2-1-3-0-0, which only the second document contains.
    EXPECT_EQ(intColumn("1-2-0-0-0-0", "total"), 3);
    EXPECT_EQ(column("1-1-1-2-0-0", "titleEng"), "Goodbye");
    EXPECT_EQ(intColumn("1-1-1-2-0-0", "score"), 3);
    EXPECT_EQ(intColumn("1-1-1-2-0-0", "finished"), 1);
    EXPECT_EQ(intColumn("1-1-1-2-0-0", "updateTag"), 7);
    EXPECT_EQ(intColumn("1-1-1-2-0-0", "lockStatus"), 1);
    EXPECT_EQ(intColumn("1-1-1-1-0-0", "lockStatus"), 0);
    // A row first inserted by an update starts with lockStatus 0.
    EXPECT_EQ(intColumn("1-2-1-3-0-0", "lockStatus"), 0);
    EXPECT_EQ(column("2-2-0-0-0-2", "titleChs"), "活动");
}

TEST_F(Import, IdsThatAreNotMissionIdsAreRefused) {
    json doc = readJson("catalogue.json");
    auto& missions = doc["lessons"][0]["levels"][0]["units"][0]["missions"];
    missions.push_back({{"id", "1-1-1-9-0"}, {"type", "normal"}});
    missions.push_back({{"id", "1-1-1-../../x-0-0"}, {"type", "normal"}});
    missions.push_back({{"id", "1-1-1-5-0-0\"); drop table lesson_info; --"}, {"type", "normal"}});
    store->addLessonData(doc, false);
    // None of the three bad missions added a row, and the count itself shows that the table
    // survived the id containing SQL.
    EXPECT_EQ(query("select count(*) as n from lesson_info")[0]["n"], 20);
    // Too few fields, empty text, an empty field, a letter, too many fields, a leading dash, a
    // trailing space and a ten-digit number.
    for (const char* bad : {"1-1-1-9-0", "", "1--1-1-0-0-0", "a-1-1-1-0-0", "1-1-1-1-0-0-0", "-1-1-1-1-0-0",
                            "1-1-1-1-0-0 ", "1234567890-1-1-1-0-0"}) {
        EXPECT_TRUE(JWDataManager::parseId(bad).is_null()) << bad;
        EXPECT_FALSE(store->getDataById(bad)) << bad;
    }
    // The fields come back as strings, so "12" keeps both digits and nothing is converted to a
    // number.
    EXPECT_EQ(JWDataManager::parseId("12-3-4-5-6-1"),
              (json{{"lesson", "12"}, {"level", "3"}, {"unit", "4"}, {"mission", "5"}, {"type", "6"}, {"sex", "1"}}));
}

TEST_F(Import, DifficultyIsUpperCasedAsAscii) {
    // Whatever the process locale, only a-z change.
    const char* old = std::setlocale(LC_ALL, nullptr);
    // Copied because a later setlocale call may overwrite the string that the returned pointer
    // refers to.
    std::string saved = old ? old : "C";
    // Turkish rules pair i with a dotted capital, which would spoil "MEDIUM". If the locale is not
    // installed, setlocale changes nothing and the test runs under the current one.
    std::setlocale(LC_ALL, "tr_TR.UTF-8");
    json doc = catalogue({{1, 1, 0, "teaching", "a", "", false}});
    doc["lessons"][0]["levels"][0]["difficulty"] = "medium-ié";
    store->addLessonData(doc, false);
    // Restored before the check so that the Turkish locale does not leak into later tests.
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_EQ(column("1-1-0-0-0-0", "difficulty"), "MEDIUM-Ié");
}

TEST_F(Import, RecordOfARowAndOfNoRow) {
    store->addLessonData(readJson("catalogue.json"), false);
    const QNLessonInfoItem level = store->getItemByID("1-1-0-0-0-0");
    EXPECT_EQ(level.id, "1-1-0-0-0-0");
    EXPECT_EQ(level.lessonId, "1");
    EXPECT_EQ(level.unitId, "0");
    EXPECT_EQ(level.missionId, "0");
    EXPECT_EQ(level.total, 3);
    EXPECT_EQ(level.lockStatus, 1);
    EXPECT_EQ(level.levelType, "teaching");
    EXPECT_EQ(level.difficulty, "EASY");
    EXPECT_EQ(level.goalId, "");

    // An id without a row gives a record of empty strings and zeros, so callers recognise a miss
    // by its empty id.
    const QNLessonInfoItem none = store->getItemByID("9-9-9-9-0-0");
    EXPECT_EQ(none.id, "");
    EXPECT_EQ(none.levelType, "");
    EXPECT_EQ(none.total, 0);
    EXPECT_EQ(none.scoreUpdateTime, 0);

    // The level list's item of a row, and of no row.
    EXPECT_EQ(store->getLevelItem("1-1-0-0-0-0")->info.titleChs, level.titleChs);
    EXPECT_EQ(store->getLevelItem("1-1-0-0-0-0")->info.id, "1-1-0-0-0-0");
    EXPECT_EQ(store->getLevelItem("9-9-9-9-0-0")->info.id, "");

    // The record converts between JSON types: the number 12 becomes the text "12", and the text
    // "3" becomes the number 3.
    const QNLessonInfoItem fromNumbers(json{{"lessonId", 12}, {"scoreUpdateTime", 1.5e9}, {"type", "3"}, {"weight", 4}});
    EXPECT_EQ(fromNumbers.lessonId, "12");
    EXPECT_EQ(fromNumbers.scoreUpdateTime, 1.5e9);
    EXPECT_EQ(fromNumbers.type, 3);
}
