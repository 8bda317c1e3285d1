/*
 * Checks which store JWDataManager::sharedInstance() hands out for the "userid" in the user
 * defaults, and what a store writes to its user row and to the "newArray" default. Most tests set
 * "userid" first, then ask for a store and create its table, because the id at the time of the
 * call decides the store and its database path. Scores and unlocks then run through the store, and
 * the results are read from the defaults, the store's getters or a second connection to the same
 * file.
 */
#include "LessonStoreFixture.h"

#include "platform/sys/Database.h"
#include "platform/sys/Sandbox.h"
#include "platform/sys/UserDefaults.h"
#include "tests/support/AppHome.h"

using nlohmann::json;
using namespace lessons_test;

namespace {
sys::UserDefaults& defaults() { return sys::UserDefaults::standard(); }
}  // namespace

class SharedStore : public testsupport::AppRealClockTest {};

TEST_F(SharedStore, OneStorePerUserIdReplacedWhenItChanges) {
    defaults().setObject("u7", "userid");
    auto a = JWDataManager::sharedInstance();
    EXPECT_EQ(a, JWDataManager::sharedInstance());
    EXPECT_EQ(a->databasePath(), sys::documentsDirectory() + "/lorixDB/sunfall_db_u7");
    EXPECT_TRUE(std::filesystem::is_directory(sys::documentsDirectory() + "/lorixDB"));
    EXPECT_FALSE(std::filesystem::exists(a->databasePath())) << "made, not opened";
    // The first store is still held in a, so the two pointers compared below belong to two live
    // objects and cannot be equal through a reused address.
    defaults().setObject("u8", "userid");
    auto b = JWDataManager::sharedInstance();
    EXPECT_NE(a, b);
    EXPECT_EQ(b->userID(), "u8");
}

TEST_F(SharedStore, AnIdThatNamesNoFileCreatesNothing) {
    // Two kinds of unusable id: a string whose slash would point into another directory, and a
    // value that is no string at all.
    for (const json& uid : {json("a/b"), json(12)}) {
        SCOPED_TRACE(uid.dump());
        defaults().setObject(uid, "userid");
        auto a = JWDataManager::sharedInstance();
        if (!uid.is_string()) {
            EXPECT_NE(a, JWDataManager::sharedInstance()) << "no user id matches no other";
        }
        // Without a database path these calls must pass without effect, and the lookup gives an
        // empty result.
        a->createTable();
        a->addLessonData(readJson("catalogue.json"), false);
        EXPECT_EQ(a->databasePath(), "");
        EXPECT_TRUE(a->getDataByIDIn({"1-0-0-0-0-0"}).empty());
    }
    EXPECT_FALSE(std::filesystem::exists(sys::homeDirectory() + "/Documents/lorixDB"));
}

TEST_F(SharedStore, NoIdStoredIsTheEmptyIdsStore) {
    defaults().removeObjectForKey("userid");
    auto none = JWDataManager::sharedInstance();
    EXPECT_NE(none, JWDataManager::sharedInstance()) << "no user id matches no other";
    EXPECT_EQ(none->databasePath(), sys::documentsDirectory() + "/lorixDB/sunfall_db_");
    // A stored empty string is a real id that matches itself on the next call, unlike a missing
    // one, although both lead to the same path.
    defaults().setObject("", "userid");
    auto empty = JWDataManager::sharedInstance();
    EXPECT_EQ(empty, JWDataManager::sharedInstance());
    EXPECT_EQ(empty->userID(), "");
    EXPECT_EQ(empty->databasePath(), none->databasePath());
}

TEST_F(SharedStore, UserRowTakesNameAndLoginKind) {
    struct Case {
        json from;
        json loginType;
    };
    int n = 0;
    for (const Case& c : {Case{"ktrtoken", 1}, Case{"qq", 2}, Case{"tsina-third", 3}, Case{"mail", nullptr}, Case{nullptr, nullptr}}) {
        SCOPED_TRACE(c.from.dump());
        // A new id for each case (user0, user1 and so on) gives each its own database file, so the
        // query below finds one row. The defaults must be complete before the store is built and
        // the row written.
        defaults().setObject("user" + std::to_string(n++), "userid");
        defaults().setObject("Ann", "username");
        defaults().setObject(c.from, "from");
        JWDataManager store;
        store.createTable();
        store.addUserData();
        sys::Database db(store.databasePath());
        ASSERT_TRUE(db.open());
        const auto rows = db.query("select name, loginType from user_info").all();
        EXPECT_EQ(rows, (std::vector<json>{{{"name", "Ann"}, {"loginType", c.loginType}}}));
    }
}

TEST_F(SharedStore, CompletedLevelsAreListedAsNewOnce) {
    defaults().setObject("u1", "userid");
    // The entry already in the list must survive, which shows that finished levels are appended
    // and the array is not written anew.
    defaults().setObject(json::array({"keep-me"}), "newArray");
    auto store = JWDataManager::sharedInstance();
    store->createTable();
    // Each level has a single mission, so one passing score completes it.
    store->addLessonData(catalogue({{1, 1, 0, "teaching", "a", "", false, 1}, {1, 2, 1, "teaching", "a", "", false, 1}}), false);
    store->saveMissionScore("1-1-1-1-0-0", 2);
    store->saveMissionScore("1-1-1-1-0-0", 3);
    store->unlockAllMissions();  // a re-run is not news
    EXPECT_EQ(defaults().arrayForKey("newArray"), json::array({"keep-me", "1-1-0-0-0-0"}));
    // The listed id is the mission's with parts three and four set to zero. The last part stays,
    // so 1-2-1-1-0-1 is listed as 1-2-0-0-0-1.
    store->unlockLevel("1-2-1-1-0-1");
    EXPECT_EQ(defaults().arrayForKey("newArray"), json::array({"keep-me", "1-1-0-0-0-0", "1-2-0-0-0-1"}));
}

TEST_F(SharedStore, AScoreWithoutARowAndAFileThatCannotOpenStillEndInTheLevelRule) {
    defaults().setObject("u1", "userid");
    defaults().removeObjectForKey("newArray");
    auto store = JWDataManager::sharedInstance();
    store->createTable();
    // Level 2 asks for one finished level of tag a; level 1 is complete.
    store->addLessonData(catalogue({{1, 1, 0, "teaching", "a", "", false, 1}, {1, 2, 0, "teaching", "b", "a:1", true, 1}}),
                         false);
    sys::Database db(store->databasePath());
    ASSERT_TRUE(db.open());
    // Written by SQL, so level 1 is complete without the unlock chain having run; level 2 stays
    // locked until something starts it.
    ASSERT_TRUE(db.execute("update lesson_info set finished=total where id='1-1-0-0-0-0'"));
    // Below 1 nothing runs; from 1 on the chain runs though nothing is stored.
    EXPECT_FALSE(store->saveMissionScore("1-3-1-1-0-0", 0.5));
    EXPECT_EQ(store->getItemByID("1-2-0-0-0-0").lockStatus, 0);
    EXPECT_FALSE(store->saveMissionScore("1-3-1-1-0-0", 2));
    EXPECT_FALSE(store->getDataById("1-3-1-1-0-0"));
    // Score 2 had no row to go to, yet the chain ran and found a:1 met by level 1. The mission's
    // own level is listed too, while level 1 is not, as it never went through the chain.
    EXPECT_EQ(store->getItemByID("1-2-0-0-0-0").lockStatus, 1);
    EXPECT_EQ(defaults().arrayForKey("newArray"), json::array({"1-3-0-0-0-0"}));

    // Without a file: the save stops at once; the unlocks still mark the level.
    JWDataManager none(std::string(".."), sys::documentsDirectory());
    EXPECT_FALSE(none.saveMissionScore("1-4-1-1-0-0", 2));
    EXPECT_EQ(defaults().arrayForKey("newArray"), json::array({"1-3-0-0-0-0"}));
    none.unlockMissionId("1-4-1-1-0-0");
    none.unlockLevel("1-5-1-1-0-0");
    EXPECT_EQ(defaults().arrayForKey("newArray"), json::array({"1-3-0-0-0-0", "1-4-0-0-0-0", "1-5-0-0-0-0"}));
}
