/*
 * Checks how a saved score spreads through the lesson_info table: to the mission's row, the lock
 * of the next mission, the counters of the level and the locks of levels that depend on it. Tests
 * load a catalogue with addLessonData, call the save, unlock or query methods, and read single
 * columns back. Some write columns by SQL to reach a state in which the unlock chain has not run.
 * In the ids the first part is the lesson, the second the level and the last the sex; a level's
 * row has zeros in parts three and four, a lesson's row also in part two.
 */
#include "LessonStoreFixture.h"

#include <cmath>

#include "app/QNFileManager.h"
#include "lessons/LessonsHooks.h"
#include "tests/support/VirtualClock.h"

using nlohmann::json;
using namespace lessons_test;

using Scores = LessonStore;

TEST_F(Scores, ThresholdOfOneFinishesAndUnlocks) {
    struct Case {
        // The row keeps the fraction (0.99), while getMissionScoreById() cuts it off and gives 0.
        // Finishing starts at exactly 1.
        double score;
        json stored;
        int64_t finished, levelFinished, nextLock;
    };
    for (const Case& c : {Case{0.99, 0.99, 0, 0, 0}, Case{1, 1, 1, 1, 1}, Case{3, 3, 1, 1, 1}, Case{0, 0, 0, 0, 0}}) {
        SCOPED_TRACE(c.score);
        // Each case starts with an empty table, so a lock opened by the case before cannot show up
        // in the next.
        exec("delete from lesson_info");
        // The values are lesson, level, sex, type, tag, requirement, whether the level starts
        // locked, and the number of missions. Three missions let the test see that only the next
        // one opens.
        store->addLessonData(catalogue({{1, 1, 0, "teaching", "a", "", false, 3}}), false);
        store->saveMissionScore("1-1-1-1-0-0", c.score);
        EXPECT_EQ(column("1-1-1-1-0-0", "score"), c.stored);
        EXPECT_EQ(store->getMissionScoreById("1-1-1-1-0-0"), static_cast<int64_t>(c.score));
        EXPECT_EQ(store->isMissionFinished("1-1-1-1-0-0"), c.finished);
        EXPECT_EQ(intColumn("1-1-0-0-0-0", "finished"), c.levelFinished);
        EXPECT_EQ(intColumn("1-1-1-2-0-0", "lockStatus"), c.nextLock);
        EXPECT_EQ(intColumn("1-1-1-3-0-0", "lockStatus"), 0);
        // The level gets its time from every save, also from scores below 1 that finish nothing.
        EXPECT_GT(intColumn("1-1-0-0-0-0", "scoreUpdateTime"), 0);
    }
}

TEST_F(Scores, SavingTwiceCountsTheMissionOnce) {
    testsupport::ScopedVirtualClock clock(sys::TimePoint(std::chrono::seconds(1700000000)));
    store->addLessonData(catalogue({{1, 1, 0, "teaching", "a", "", false, 2}}), false);
    clock.advanceSeconds(0.75);
    // A score of 0.5 finishes nothing but still sets the time: the clock stands at 1700000000.75
    // and the whole second is stored.
    store->saveMissionScore("1-1-1-1-0-0", 0.5);
    EXPECT_EQ(intColumn("1-1-0-0-0-0", "scoreUpdateTime"), 1700000000) << "whole seconds, fraction dropped";
    clock.advanceSeconds(10);
    store->saveMissionScore("1-1-1-1-0-0", 2);
    EXPECT_EQ(intColumn("1-1-0-0-0-0", "scoreUpdateTime"), 1700000010);
    // The mission was finished by the score of 2, so saving 3 replaces the score and leaves the
    // level's counter at 1.
    store->saveMissionScore("1-1-1-1-0-0", 3);
    EXPECT_EQ(intColumn("1-1-0-0-0-0", "finished"), 1);
    EXPECT_EQ(store->getMissionScoreById("1-1-1-1-0-0"), 3);
    store->saveMissionScore("1-1-1-2-0-0", 1);
    store->saveMissionScore("1-1-1-2-0-0", 1);
    EXPECT_EQ(store->getLevelProgress("1-1-0-0-0-0"), (json{{"finished", 2}, {"total", 2}}));
    EXPECT_FALSE(store->isLevelFinished("1-1-0-0-0-0"));
}

TEST_F(Scores, LastMissionUnlocksOnlySatisfiedTeachingLevels) {
    // A requirement is a comma-separated list of tag:count pairs. Each pair asks for that many
    // finished levels with the tag, and all pairs must hold.
    struct Case {
        const char* requirement;
        std::vector<int> alsoFinished;  // levels 2..4 (tags a, a, b) finished beside level 1 (tag a)
        std::string targetType;
        int64_t expectedLock;
    };
    // Level 1 always counts for tag a. With a:3 and level 2 that makes two, so the target stays
    // locked; level 3 makes three and opens it. In a:1,b:1 levels 2 and 3 add nothing to b, but
    // level 4 does. An activity level is not opened by this rule even when it asks for nothing.
    const std::vector<Case> cases = {
        {"a:3", {2}, "teaching", 0},          {"a:3", {2, 3}, "teaching", 1},
        {"a:1,b:1", {2, 3}, "teaching", 0},   {"a:1,b:1", {4}, "teaching", 1},
        {"", {}, "teaching", 1},              {"a", {}, "teaching", 1},  // a pair without a count asks nothing
        {"a:1,a:5", {2, 3}, "teaching", 0},  // a later pair for a tag replaces the earlier
        {"c:0", {}, "teaching", 1},           {"", {}, "activity", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.requirement) + " " + c.targetType);
        exec("delete from lesson_info");
        // Level 1 has two missions, so the first save below leaves it incomplete. Level 5 is the
        // target, and the level in lesson 2 asks for nothing, so it would open if the rule went
        // beyond the lesson.
        store->addLessonData(catalogue({{1, 1, 0, "teaching", "a", "", false, 2},
                                        {1, 2, 0, "teaching", "a", "", true, 1},
                                        {1, 3, 0, "teaching", "a", "", true, 1},
                                        {1, 4, 0, "teaching", "b", "", true, 1},
                                        {1, 5, 0, c.targetType, "t", c.requirement, true, 2},
                                        {2, 1, 0, "teaching", "a", "", true, 1}}),
                             false);
        // Marked by SQL so that no unlock runs yet; the target must still be locked when the
        // scores are saved.
        for (int level : c.alsoFinished)
            exec("update lesson_info set lockStatus=1, finished=total where id=?", {idOf(1, level, 0, 0, 0)});
        store->saveMissionScore("1-1-1-1-0-0", 1);
        EXPECT_EQ(intColumn("1-5-0-0-0-0", "lockStatus"), 0) << "not before the level is complete";
        store->saveMissionScore("1-1-1-2-0-0", 2);
        EXPECT_EQ(intColumn("1-5-0-0-0-0", "lockStatus"), c.expectedLock);
        // The last mission opens no mission; levels of other lessons stay as they were.
        EXPECT_EQ(intColumn("1-5-1-2-0-0", "lockStatus"), 0);
        EXPECT_EQ(intColumn("2-1-0-0-0-0", "lockStatus"), 0);
    }
}

TEST_F(Scores, TotalZeroLevelCountsAsFinishedOnlyForTheLessonRule) {
    auto setUp = [&] {
        exec("delete from lesson_info");
        // Level 2 has only sex-2 missions, so its total is 0.
        store->addLessonData(catalogue({{1, 1, 0, "teaching", "a", "", false, 1},
                                        {1, 2, 2, "teaching", "z", "", false, 1},
                                        {1, 3, 0, "teaching", "t", "z:1", true, 1}}),
                             false);
        // The test rests on this total: 0 of 0 missions finished is what the two rules judge
        // differently.
        ASSERT_EQ(intColumn("1-2-0-0-0-2", "total"), 0);
    };
    setUp();
    // The pass over all lessons does not count the empty level as finished, so z:1 is not met.
    store->unlockLevelByDependon();
    EXPECT_EQ(intColumn("1-3-0-0-0-0", "lockStatus"), 0);
    // The rule for one lesson does count it and level 3 opens. The id passed belongs to level 1,
    // so it names the lesson to work on rather than the level that opens.
    store->unlockLevel("1-1-1-1-0-0");
    EXPECT_EQ(intColumn("1-3-0-0-0-0", "lockStatus"), 1);
}

TEST_F(Scores, UnlockOverAllLessonsAndReRunOfTheChain) {
    store->addLessonData(catalogue({{1, 1, 0, "teaching", "a", "", false, 2},
                                    {2, 1, 0, "teaching", "b", "a:1", true, 2},
                                    {2, 2, 0, "teaching", "c", "b:1", true, 1}}),
                         false);
    // Scores arrive without the chain having run (as after a merge).
    exec("update lesson_info set score=2, finished=1 where id in ('1-1-1-1-0-0','1-1-1-2-0-0')");
    exec("update lesson_info set lockStatus=1 where id='1-1-1-2-0-0'");
    exec("update lesson_info set finished=2 where id='1-1-0-0-0-0'");
    // Tag a is finished in lesson 1 and opens a level in lesson 2, so this pass counts across
    // lessons. Level 2-2 asks for b:1 and stays locked, because 2-1 is now open but not finished.
    store->unlockLevelByDependon();
    EXPECT_EQ(intColumn("2-1-0-0-0-0", "lockStatus"), 1);
    EXPECT_EQ(intColumn("2-2-0-0-0-0", "lockStatus"), 0);
    exec("update lesson_info set score=1, finished=1 where id='2-1-1-1-0-0'");
    // The score came in by SQL, so mission 2 was never opened. Going over the passed missions
    // again makes up for that.
    store->unlockAllMissions();
    EXPECT_EQ(intColumn("2-1-1-2-0-0", "lockStatus"), 1);
}

// The result is false just when a level with missions has all of them finished. With 4 of 5 it is
// true, and also for a total of 0, a missing row or a malformed id, so true does not prove that
// the level exists.
TEST_F(Scores, IsLevelFinishedIsNoOnlyForACompleteLevel) {
    store->addLessonData(catalogue({{1, 1, 0, "teaching", "a", "", false, 5}, {1, 2, 2, "teaching", "a", "", false, 1}}),
                         false);
    struct Case {
        const char* id;
        int finished;
        bool expected;
    };
    for (const Case& c : {Case{"1-1-0-0-0-0", 5, false}, Case{"1-1-0-0-0-0", 4, true},
                          Case{"1-2-0-0-0-2", 0, true}, Case{"9-9-0-0-0-0", 0, true}, Case{"bad", 0, true}}) {
        SCOPED_TRACE(std::string(c.id) + " " + std::to_string(c.finished));
        // The last two ids have no row, so there is nothing to set for them.
        if (store->getDataById(c.id)) exec("update lesson_info set finished=? where id=?", {c.finished, c.id});
        EXPECT_EQ(store->isLevelFinished(c.id), c.expected);
    }
}

TEST_F(Scores, StarProgressOfALesson) {
    store->addLessonData(catalogue({{1, 1, 0, "teaching", "a", "", false, 2}, {2, 1, 0, "teaching", "a", "", false, 1}},
                                   {"8", "0"}),
                         false);
    // Three stars on each mission give 6 in lesson 1 and 3 in lesson 2. The goals 8 and 0 are in
    // the dependOn column of the lesson rows, so lesson 1 stands at 6/8 = 0.75.
    exec("update lesson_info set score=3 where id in ('1-1-1-1-0-0','1-1-1-2-0-0','2-1-1-1-0-0')");
    EXPECT_DOUBLE_EQ(store->getStarProgressOfLesson(1), 0.75);
    // Takes the id of one mission but adds up the whole lesson: 3 + 3.
    EXPECT_EQ(store->getLessonScore("1-1-1-2-0-0"), 6);
    EXPECT_EQ(store->getLessonDependOn("1-0-0-0-0-0"), 8);
    // A goal of 0 (or no lesson row) gives a ratio that is not finite.
    EXPECT_TRUE(std::isinf(store->getStarProgressOfLesson(2)));
    // Lesson 2 divides 3 by 0 and gives infinity; lesson 7 has neither stars nor a goal, and 0/0
    // is NaN. Callers must expect both.
    EXPECT_TRUE(std::isnan(store->getStarProgressOfLesson(7)));
    EXPECT_EQ(store->getTotalScore(), 9);
    EXPECT_EQ(store->getTotalScoreByLesson(2), 3);
    // Past its goal a lesson's progress goes on: 6 stars of a goal of 4.
    exec("update lesson_info set dependOn='4' where id='1-0-0-0-0-0'");
    EXPECT_DOUBLE_EQ(store->getStarProgressOfLesson(1), 1.5);
}

TEST_F(Scores, PositionsAndNeighbours) {
    store->addLessonData(readJson("catalogue.json"), false);
    EXPECT_EQ(store->nextMissionID("1-1-1-1-0-0"), "1-1-1-2-0-0");
    EXPECT_EQ(store->nextMissionID("1-1-1-2-0-0"), std::nullopt) << "the sex-0 missions of the level end here";
    // A mission that is not in the catalogue has no next one either, so the empty result does not
    // tell the two cases apart.
    EXPECT_EQ(store->nextMissionID("1-1-1-9-0-0"), std::nullopt);
    EXPECT_FALSE(store->hasNextMission("1-2-1-2-0-0"));
    // Positions count from 1, and start again in each level.
    EXPECT_EQ(store->getIndexOfMission("1-1-1-2-0-0"), 2);
    EXPECT_EQ(store->getIndexOfMission("1-2-1-1-0-0"), 1);
    EXPECT_EQ(store->getFinishedMissionCountInLevel("1-1-0-0-0-0"), 1);
    EXPECT_EQ(store->getWillStudyMissionIDAtLevel("1-1-0-0-0-0"), "1-1-1-1-0-0");
    store->saveMissionScore("1-1-1-1-0-0", 2);
    // The count was 1 before this save and is 2 after it. Here a mission id is passed instead of
    // the level's, so either names the level.
    EXPECT_EQ(store->getFinishedMissionCountInLevel("1-1-1-1-0-0"), 2);
    EXPECT_EQ(store->getWillStudyMissionIDAtLevel("1-1-0-0-0-0"), "1-1-1-2-0-0");
    // The argument is the bare lesson number as text, the result a full lesson id. Text that is no
    // number finds no next lesson.
    EXPECT_EQ(store->nextLessonID("1"), "2-0-0-0-0-0");
    EXPECT_FALSE(store->hasNextLesson("2"));
    EXPECT_FALSE(store->hasNextLesson("x"));
    EXPECT_EQ(store->getCurrentLesson(), 1);
    store->unlockLesson("2-0-0-0-0-0");
    EXPECT_EQ(store->getCurrentLesson(), 2);
    // Rows with levelId 0 are the lessons themselves. When all are locked there is no current
    // lesson and the result is 0.
    exec("update lesson_info set lockStatus=0 where levelId=0");
    EXPECT_EQ(store->getCurrentLesson(), 0);
}

TEST_F(Scores, PackageVersionsAndFolders) {
    store->addLessonData(readJson("catalogue.json"), false);
    store->updateMissionVersion(4, "1-1-2-1-0-1");
    EXPECT_EQ(intColumn("1-1-2-1-0-1", "updateTag"), 4);
    // The level id ends in sex 0, yet the missions of sex 1 and 2 are reset as well.
    store->saveAllMissionsUpdateTagToZero("1-1-0-0-0-0");
    for (const char* id : {"1-1-1-1-0-0", "1-1-1-2-0-0", "1-1-2-1-0-1", "1-1-2-2-0-2"}) EXPECT_EQ(intColumn(id, "updateTag"), 0) << id;

    EXPECT_FALSE(store->isExistMissionWithId("1-1-1-1-0-0")) << "no package in place yet";
    const std::filesystem::path lessonData = QNLessonDataDirectory();
    // A mission's package lies in a folder with its own id inside the folder of its level.
    std::filesystem::create_directories(lessonData / "1-1-0-0-0-0" / "1-1-1-1-0-0");
    // This folder really exists, so the ids with ".." below are refused for their form and not
    // because their target is absent.
    std::filesystem::create_directories(lessonData / "x");
    EXPECT_TRUE(store->isExistMissionWithId("1-1-1-1-0-0"));
    EXPECT_FALSE(store->isExistMissionWithId("1-1-1-2-0-0"));
    EXPECT_FALSE(store->isExistMissionWithId("../x"));
    EXPECT_FALSE(store->isExistMissionWithId("1-1-0-0-0-0/../../x"));
}
