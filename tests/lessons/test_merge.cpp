/*
 * Checks how a user's progress is kept in the database: the counters of the user row, the document
 * made for upload, and the merge of a server document into the lesson rows. A merge matches
 * entries to rows by id, raises scores, takes over lock states, then re-runs the unlocking rules,
 * recounts the finished missions of the levels and stores the document's version. Most tests go
 * through the fixture's store and set or read single columns with SQL to stage a state or see a
 * result. Store objects made with the same user id and folder work on the same file, which the
 * concurrency and empty-id tests rely on.
 */
#include "LessonStoreFixture.h"

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cmath>

#include "platform/sys/DispatchQueue.h"

using nlohmann::json;
using namespace lessons_test;

using UserInfo = LessonStore;

TEST_F(UserInfo, RowCountersAndTheUploadDocument) {
    EXPECT_EQ(query("select uid, lessonVer, userDataVer, firstStep, studyingLesson, curLessonId, totalCoin from user_info"),
              (std::vector<json>{{{"uid", "u1"}, {"lessonVer", 0}, {"userDataVer", 0}, {"firstStep", 0},
                                  {"studyingLesson", 1}, {"curLessonId", ""}, {"totalCoin", 0}}}));
    // This call stores the number it is given, while each updateUserDataVer adds one: two calls
    // take the version from 0 to 2.
    store->updateLessonDataVer(12);
    store->updateUserDataVer();
    store->updateUserDataVer();
    store->updateStep();
    store->addUserData();  // an existing row stays as it is
    EXPECT_EQ(store->getLessonDataVer(), 12);
    EXPECT_EQ(store->getUserDataVer(), 2);
    EXPECT_EQ(store->getFirstStep(), 1);
    EXPECT_EQ(store->getStudyingStep(), 1);
    EXPECT_EQ(store->getTotalCoin(), 0);

    store->addLessonData(readJson("catalogue.json"), false);
    store->saveMissionScore("1-1-1-1-0-0", 3);
    const json doc = store->userScoreDocument();
    EXPECT_EQ(doc["uid"], "u1");
    // One above the 2 read earlier. Saving a score does not raise the stored version, as the
    // cut-short merge below shows, where it is still 0 after a save.
    EXPECT_EQ(doc["version"], 3);
    EXPECT_EQ(doc["scoreInfo"], json::array());
    ASSERT_EQ(doc["lessonInfo"].size(), store->getUserLessonInfo().size());
    bool sawMission = false;
    for (const auto& e : doc["lessonInfo"]) {
        // Every uploaded row is an unlocked one.
        EXPECT_EQ(e["lockStatus"], 1);
        if (e["id"] == "1-1-1-1-0-0") sawMission = e["score"] == 3;
    }
    EXPECT_TRUE(sawMission);
}

// Starts each test with one scored mission, so level 1 stands at 1 of 3 finished and the stored
// user data version is still 0.
class Merge : public LessonStore {
protected:
    void SetUp() override {
        LessonStore::SetUp();
        // Level 1 has three missions of type "a". Level 2 starts locked and waits for one finished
        // "a" level ("a:1"). Level 3 is for sex 1, which is the last number of its ids, as in
        // "1-3-0-0-0-1".
        store->addLessonData(catalogue({{1, 1, 0, "teaching", "a", "", false, 3},
                                        {1, 2, 0, "teaching", "b", "a:1", true, 2},
                                        {1, 3, 1, "teaching", "a", "", false, 2}}),
                             false);
        store->saveMissionScore("1-1-1-1-0-0", 3);
    }
    static json entry(const std::string& id, int lock, int score) {
        return {{"id", id}, {"lockStatus", lock}, {"score", score}};
    }
};

TEST_F(Merge, ScoresNeverDecreaseAndLevelsAreRecounted) {
    // A false count: level 3 has only two missions, so the 1 expected below can come only from a
    // recount.
    exec("update lesson_info set finished=7 where id='1-3-0-0-0-1'");
    // The first entry sends 0 for a mission that has 3 here, so 3 must stay. The last two have no
    // matching row and must not stop the others from merging.
    store->syncDataToDBFromServer({{"version", 7},
                                   {"lessonInfo",
                                    {entry("1-1-1-1-0-0", 1, 0), entry("1-1-1-2-0-0", 1, 2), entry("1-1-1-3-0-0", 1, 2),
                                     entry("1-3-1-1-0-1", 1, 1), entry("1-1-0-0-0-0", 1, 0), entry("9-9-9-9-0-0", 1, 5),
                                     {{"id", "bad id"}, {"score", 3}}}}});
    EXPECT_EQ(store->getUserDataVer(), 7);
    EXPECT_EQ(store->getMissionScoreById("1-1-1-1-0-0"), 3);
    EXPECT_EQ(store->isMissionFinished("1-1-1-1-0-0"), 1);
    EXPECT_EQ(store->getMissionScoreById("1-1-1-2-0-0"), 2);
    // All three missions now have a score (3, 2 and 2), so the level counts 3 of 3.
    EXPECT_EQ(intColumn("1-1-0-0-0-0", "finished"), 3);
    EXPECT_EQ(intColumn("1-3-0-0-0-1", "finished"), 1);
    EXPECT_FALSE(store->getDataById("9-9-9-9-0-0"));
    // The rules re-ran: level 1 complete opens level 2 ("a:1").
    EXPECT_EQ(intColumn("1-2-0-0-0-0", "lockStatus"), 1);
    // This mission was not in the document; it is open because the one before it, "1-3-1-1-0-1",
    // got a score.
    EXPECT_EQ(intColumn("1-3-1-2-0-1", "lockStatus"), 1);
}

TEST_F(Merge, ScoresAndLocksAreTakenAsSentAndTheVersionAsItsIntegerValue) {
    exec("update lesson_info set score=80 where id='1-1-1-3-0-0'");
    // Neither the score 9 nor the lock state 7 is cut to a usual range. The first id comes again
    // with the text "3x", which must not lower its 9.
    store->syncDataToDBFromServer({{"version", 5},
                                   {"lessonInfo",
                                    {entry("1-1-1-2-0-0", 1, 9), entry("1-1-1-3-0-0", 1, 0), entry("1-2-0-0-0-0", 7, 0),
                                     {{"id", "1-1-1-2-0-0"}, {"lockStatus", 1}, {"score", "3x"}}}}});
    EXPECT_EQ(store->getUserDataVer(), 5);
    EXPECT_EQ(store->getMissionScoreById("1-1-1-2-0-0"), 9);
    EXPECT_EQ(store->getMissionScoreById("1-1-1-3-0-0"), 80);
    EXPECT_EQ(store->isMissionFinished("1-1-1-3-0-0"), 1);
    EXPECT_EQ(intColumn("1-2-0-0-0-0", "lockStatus"), 7);
    store->syncDataToDBFromServer({{"version", 6}, {"lessonInfo", {entry("1-1-1-3-0-0", 1, 90)}}});
    EXPECT_EQ(store->getMissionScoreById("1-1-1-3-0-0"), 90);
    // Whatever the version is, its integer value is stored and the rows merge.
    struct VersionCase {
        json version;
        int64_t stored;
    };
    // A score only goes up, so each round sends a higher one (91 to 96); a repeated score could
    // not show that the row was merged.
    int score = 90;
    // Fractions are cut off (2.5 gives 2), text counts by its leading digits ("8x" gives 8) and
    // null gives 0. The stored version may also go down, here from 8 to -1.
    for (const auto& c : {VersionCase{7.0, 7}, VersionCase{2.5, 2}, VersionCase{"8x", 8}, VersionCase{-1, -1},
                          VersionCase{nullptr, 0}, VersionCase{"8", 8}}) {
        ++score;
        store->syncDataToDBFromServer(
            {{"version", c.version}, {"lessonInfo", {{{"id", "1-1-1-3-0-0"}, {"lockStatus", "1"}, {"score", score}}}}});
        EXPECT_EQ(store->getUserDataVer(), c.stored) << c.version;
        EXPECT_EQ(store->getMissionScoreById("1-1-1-3-0-0"), score) << c.version;
    }
    // A missing version overwrites the stored 8 with 0, and the row is still merged.
    store->syncDataToDBFromServer({{"lessonInfo", {entry("1-1-1-3-0-0", 1, 99)}}});
    EXPECT_EQ(store->getUserDataVer(), 0) << "no version at all";
    EXPECT_EQ(store->getMissionScoreById("1-1-1-3-0-0"), 99);
}

TEST_F(Merge, TheServersLockStateStandsUntilTheRulesOpenTheRowAgain) {
    // Opened first, so that the 0 expected below can come only from the server's entry.
    exec("update lesson_info set lockStatus=1 where id='1-1-1-3-0-0'");
    store->syncDataToDBFromServer({{"version", 2},
                                   {"lessonInfo",
                                    {entry("1-1-1-3-0-0", 0, 0), entry("1-2-1-2-0-0", 1, 0), entry("1-1-1-2-0-0", 0, 0)}}});
    // It stays closed because the mission before it, "1-1-1-2-0-0", has no score and the rules
    // give no reason to open it.
    EXPECT_EQ(intColumn("1-1-1-3-0-0", "lockStatus"), 0);
    EXPECT_EQ(intColumn("1-2-1-2-0-0", "lockStatus"), 1);
    // The mission after a scored one opens again when the rules re-run.
    EXPECT_EQ(intColumn("1-1-1-2-0-0", "lockStatus"), 1);
}

TEST_F(Merge, DocumentWithoutRowsStillStoresTheVersionAndRecounts) {
    exec("update lesson_info set finished=5 where id='1-1-0-0-0-0'");
    store->syncDataToDBFromServer({{"version", 4}});
    EXPECT_EQ(store->getUserDataVer(), 4);
    // The false 5 is replaced by 1, the one mission scored in SetUp.
    EXPECT_EQ(intColumn("1-1-0-0-0-0", "finished"), 1);
}

TEST_F(Merge, AMergeCutShortLeavesNothingHalfDone) {
    const json doc = {{"version", 9},
                      {"lessonInfo", {entry("1-1-1-2-0-0", 1, 3), entry("1-1-1-3-0-0", 1, 3), entry("1-3-1-1-0-1", 1, 2)}}};
    // The process dies in the middle of the merge, after the first entry.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        JWDataManager::setMergeStepHookForTesting([](size_t n) {
            // _exit runs no destructors or exit handlers, so the store gets no chance to finish or
            // undo its work, as in a real crash.
            if (n == 1) _exit(0);
        });
        store->syncDataToDBFromServer(doc);
        // Reached only if the hook did not end the process; the exit status tells the parent which
        // of the two happened.
        _exit(1);
    }
    int status = 0;
    // The parent must wait before it reads the file, or it could look before the child has written
    // anything.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "the merge was not cut short";
    EXPECT_EQ(store->getUserDataVer(), 0) << "the old version stays, so the next exchange merges again";
    // The entry handled before the exit is gone too: rows and version are stored together or not
    // at all.
    EXPECT_EQ(store->getMissionScoreById("1-1-1-2-0-0"), 0);
    store->syncDataToDBFromServer(doc);
    EXPECT_EQ(store->getUserDataVer(), 9);
    for (const char* id : {"1-1-1-2-0-0", "1-1-1-3-0-0"}) EXPECT_EQ(store->getMissionScoreById(id), 3) << id;
    EXPECT_EQ(intColumn("1-1-0-0-0-0", "finished"), 3);
}

TEST_F(Merge, ConcurrentUseOfOneFileLosesNoWrite) {
    // The main thread saves scores through the shared store while the
    // high-priority queue merges server copies through another store object
    // of the same user (as the login screen and the launch set-up make).
    JWDataManager second(std::string("u1"), documents);
    // Each thread gets a lesson of its own with 40 missions, so a lost write shows in the totals
    // of the side that made it.
    store->addLessonData(catalogue({{5, 1, 0, "teaching", "a", "", false, 40}, {6, 1, 0, "teaching", "b", "", false, 40}}), true);
    std::atomic<bool> merged{false};
    sys::DispatchQueue::global(sys::QueuePriority::High).async([&] {
        for (int m = 1; m <= 40; ++m)
            second.syncDataToDBFromServer({{"version", m}, {"lessonInfo", {entry(idOf(6, 1, 1, m, 0), 1, 2)}}});
        merged = true;
    });
    for (int m = 1; m <= 40; ++m) store->saveMissionScore(idOf(5, 1, 1, m, 0), 1);
    ASSERT_TRUE(sys::waitForBackgroundIdle(std::chrono::seconds(60)));
    ASSERT_TRUE(merged);
    // The merges run in order, so the last version is 40; the saves on the main thread do not
    // change it.
    EXPECT_EQ(store->getUserDataVer(), 40);
    EXPECT_EQ(store->getLevelProgress("5-1-0-0-0-0"), (json{{"finished", 40}, {"total", 40}}));
    EXPECT_EQ(store->getLevelProgress("6-1-0-0-0-0"), (json{{"finished", 40}, {"total", 40}}));
    EXPECT_EQ(store->getTotalScoreByLesson(5), 40);
    // 40 merged scores of 2, against 40 saved scores of 1 in lesson 5.
    EXPECT_EQ(store->getTotalScoreByLesson(6), 80);
    EXPECT_EQ(query("select count(*) as n from lesson_info where lessonId in (5,6) and missionId>0 and lockStatus=1")[0]["n"], 80);
}

TEST(NoUser, AnIdThatCannotNameAFileHasNoFileAndNoIdIsTheEmptyIdsStore) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "lessons-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    const std::filesystem::path documents = tmpl;
    // Path parts, separators and a NUL byte. The length 3 is needed for the last one: without it
    // the string would end at the NUL and be the usable id "u".
    for (const std::string& uid : {std::string("../u"), std::string(".."), std::string("."), std::string("a\\b"),
                                   std::string("u\0v", 3)}) {
        JWDataManager store(uid, documents);
        EXPECT_EQ(store.databasePath(), "");
        // Without a file the writes do nothing and the reads fall back to defaults: version 0,
        // lesson 1, empty texts and lists, and a level that counts as finished.
        store.createTable();
        store.addUserData();
        store.addLessonData(readJson("catalogue.json"), false);
        store.saveMissionScore("1-1-1-1-0-0", 3);
        store.syncDataToDBFromServer({{"version", 3}});
        store.updateUserDataVer();
        EXPECT_FALSE(store.getDataById("1-0-0-0-0-0"));
        EXPECT_EQ(store.getItemByID("1-0-0-0-0-0").id, "");
        EXPECT_EQ(store.getCurrentLesson(), 1);
        EXPECT_TRUE(store.isLevelFinished("1-1-0-0-0-0"));
        EXPECT_EQ(store.getUserDataVer(), 0);
        EXPECT_EQ(store.getLessonTitleById("1-0-0-0-0-0"), "");
        EXPECT_TRUE(store.getAllLessonsInfo().empty());
        EXPECT_TRUE(store.getUserLessonInfo().empty());
        EXPECT_TRUE(std::isnan(store.getStarProgressOfLesson(1))) << "no goal to divide by";
    }
    // Not even the "lorixDB" folder may have been made.
    EXPECT_TRUE(std::filesystem::is_empty(documents));

    // No id and the empty id share one store, "sunfall_db_".
    JWDataManager empty(std::string(), documents);
    EXPECT_EQ(empty.databasePath(), (documents / "lorixDB" / "sunfall_db_").string());
    empty.createTable();
    empty.addUserData();
    empty.addLessonData(readJson("catalogue.json"), false);
    empty.saveMissionScore("1-1-1-1-0-0", 3);
    JWDataManager none(std::nullopt, documents);
    EXPECT_EQ(none.databasePath(), empty.databasePath());
    // The score was saved through the other object, so reading it here shows that both use one
    // file.
    EXPECT_EQ(none.getMissionScoreById("1-1-1-1-0-0"), 3);
    std::filesystem::remove_all(documents);
}
