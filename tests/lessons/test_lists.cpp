#include "LessonStoreFixture.h"

using nlohmann::json;
using namespace lessons_test;

namespace {
std::vector<std::string> ids(const std::vector<json>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r["id"].get<std::string>());
    return out;
}
using V = std::vector<std::string>;
}  // namespace

class Lists : public LessonStore {
protected:
    void SetUp() override {
        LessonStore::SetUp();
        // Lesson 1: five teaching levels (weights 1..5), level 6 an activity,
        // level 7 a teaching level not yet on line.
        std::vector<LevelSpec> specs;
        for (int l = 1; l <= 5; ++l) specs.push_back({1, l, 0, "teaching", "a", "", false, 8});
        specs.push_back({1, 6, 0, "activity", "e", "", false, 1});
        specs.push_back({1, 7, 0, "teaching", "a", "", false, 1});
        specs.push_back({2, 1, 0, "teaching", "a", "", false, 1});
        store->addLessonData(catalogue(specs), false);
        exec("update lesson_info set courseStatus='soon' where id='1-7-0-0-0-0'");
    }
    void progress(int level, int finished, int64_t when) {
        exec("update lesson_info set finished=?, scoreUpdateTime=? where id=?", {finished, when, idOf(1, level, 0, 0, 0)});
    }
    const json lesson1 = {{"lessonId", 1}};
};

TEST_F(Lists, NothingStartedGivesTheHeaviestUnlockedLevelThenTheRest) {
    exec("update lesson_info set lockStatus=0 where id='1-5-0-0-0-0'");
    EXPECT_EQ(ids(store->getStudyingLevels(lesson1)), V{"1-4-0-0-0-0"});
    // Unlocked before locked, on-line before not-yet-on-line (even an activity
    // level not on line), then by weight; the in-progress row is left out.
    exec("update lesson_info set courseStatus='soon' where id='1-6-0-0-0-0'");
    EXPECT_EQ(ids(store->getwillStudyLevels(lesson1)),
              (V{"1-3-0-0-0-0", "1-2-0-0-0-0", "1-1-0-0-0-0", "1-7-0-0-0-0", "1-6-0-0-0-0", "1-5-0-0-0-0"}));
    EXPECT_EQ(ids(store->getwillStudyLevels({{"lessonId", "1"}})).size(), 6u) << "a lesson id given as text";
}

TEST_F(Lists, LevelsInProgressMostRecentFirst) {
    progress(1, 3, 100);
    progress(2, 5, 200);
    progress(3, 8, 300);  // complete: in neither list
    progress(7, 0, 0);
    exec("update lesson_info set finished=1, total=2 where id='1-7-0-0-0-0'");  // not on line: never in progress
    EXPECT_EQ(ids(store->getStudyingLevels(lesson1)), (V{"1-2-0-0-0-0", "1-1-0-0-0-0"}));
    const auto will = ids(store->getwillStudyLevels(lesson1));
    EXPECT_EQ(will, (V{"1-5-0-0-0-0", "1-4-0-0-0-0"}));
    // Same times: the heavier level first.
    progress(1, 3, 200);
    EXPECT_EQ(ids(store->getStudyingLevels(lesson1)), (V{"1-2-0-0-0-0", "1-1-0-0-0-0"}));
    progress(1, 3, 200);
    exec("update lesson_info set weight=9 where id='1-1-0-0-0-0'");
    EXPECT_EQ(ids(store->getStudyingLevels(lesson1)), (V{"1-1-0-0-0-0", "1-2-0-0-0-0"}));
}

TEST_F(Lists, TotalZeroUnstartedLevelIsToStudy) {
    exec("update lesson_info set total=0 where id='1-5-0-0-0-0'");
    EXPECT_EQ(ids(store->getStudyingLevels(lesson1)), V{"1-5-0-0-0-0"});
}

TEST_F(Lists, LevelAndMissionLists) {
    EXPECT_EQ(store->getLevels(lesson1).size(), 7u);
    EXPECT_EQ(ids(store->getRestStudyLevels({{"lessonId", 1}, {"sex", 1}})), V{"1-6-0-0-0-0"});
    EXPECT_EQ(store->getDownLoadedLevels().size(), 8u);
    EXPECT_EQ(ids(store->getAllLessonsInfo()), (V{"1-0-0-0-0-0", "2-0-0-0-0-0"}));
    EXPECT_EQ(store->getLessonTitleById("2-0-0-0-0-0"), "lesson 2");
    EXPECT_EQ(store->getLessonTitleById("3-0-0-0-0-0"), "");

    JWDataManager other(std::string("u2"), documents);
    other.createTable();
    json doc = readJson("catalogue.json");
    // A sex-0 mission in the second unit, listed first in the document.
    auto& unit2 = doc["lessons"][0]["levels"][0]["units"][1]["missions"];
    unit2.insert(unit2.begin(), json{{"id", "1-1-2-3-0-0"}, {"type", "normal"}});
    other.addLessonData(doc, false);
    EXPECT_EQ(ids(other.getUnits({{"lessonId", 1}, {"levelId", 1}, {"sex", 0}})),
              (V{"1-1-1-1-0-0", "1-1-1-2-0-0", "1-1-2-3-0-0"}));
    EXPECT_EQ(ids(other.getUnits({{"lessonId", "1"}, {"levelId", "1"}, {"sex", "1"}})), V{"1-1-2-1-0-1"});
}

TEST_F(Lists, RowsByIdsAreBoundAndOnlyMissionIdsAreAsked) {
    EXPECT_TRUE(store->getDataByIDIn({}).empty());
    EXPECT_EQ(ids(store->getDataByIDIn({"1-1-0-0-0-0", "2-1-1-1-0-0", "9-9-9-9-9-9"})),
              (V{"1-1-0-0-0-0", "2-1-1-1-0-0"}));
    // Text that would have rewritten the statement is not an id: refused,
    // and the valid ids beside it still answer.
    const std::string hostile = "1\") or 1=1 or (\"";
    EXPECT_TRUE(store->getDataByIDIn({hostile}).empty());
    EXPECT_EQ(ids(store->getDataByIDIn({hostile, "2-0-0-0-0-0"})), V{"2-0-0-0-0-0"});
    EXPECT_TRUE(store->getDataByIDIn({"1-1-0-0-0-0\""}).empty());
}
