/*
 * Tests the cache helper that lists downloaded lesson levels by size, deletes a level and reports
 * storage figures. Each test writes files of a known size under the lesson data directory or the
 * recordings directory, calls the static helpers, then checks both the disk and the lesson
 * database. The two sides are tied together: deleting a level's data folder must also clear the
 * download marks of its missions. Level ids are passed with a leading slash, as the helper itself
 * returns them.
 */
#include <gtest/gtest.h>

#include "app/QNFileManager.h"
#include "app/QNSessionKeys.h"
#include "platform/sys/Files.h"
#include "platform/sys/Sandbox.h"
#include "platform/sys/UserDefaults.h"
#include "profile/QNCathMoudle.h"
#include "tests/lessons/LessonStoreFixture.h"

namespace {

using lessons_test::LessonStore;

// Three levels in the catalogue; the current user is the store's.
class CacheModule : public LessonStore {
protected:
    void SetUp() override {
        LessonStore::SetUp();
        sys::UserDefaults::standard().setObject("u1", kQNUserIDKey);
        auto level = [](int lesson, int number, int sex) {
            lessons_test::LevelSpec row;
            row.lesson = lesson;
            row.level = number;
            row.sex = sex;
            return row;
        };
        store->addLessonData(lessons_test::catalogue({level(1, 1, 0), level(1, 2, 1), level(2, 1, 0)}), false);
        // Marks every row below level rank as downloaded. Rows with unitId 0, such as the levels
        // themselves, keep their tag.
        exec("update lesson_info set updateTag = 3 where unitId > 0");
    }
    static void writeBytes(const std::string& path, size_t n) {
        ASSERT_TRUE(sys::createDirectory(sys::deletingLastPathComponent(path)));
        ASSERT_TRUE(sys::writeFile(path, std::string(n, 'x')));
    }
    // The id brings its own slash, so plain concatenation gives the folder path.
    static std::string levelFolder(const std::string& id) { return QNLessonDataDirectory() + id; }
    static std::string recordings(const std::string& id) {
        return sys::joinPath(sys::documentsDirectory(), "Caches") + id;
    }
    // Counts mission rows only, leaving out unit rows that SetUp marked too. Each catalogue level
    // starts with two, so 2 means untouched and 0 means cleared.
    long long tagsOf(int lesson, int level) {
        auto rows = query("select count(1) as n from lesson_info where lessonId=? and levelId=? and unitId>0 and "
                          "missionId>0 and updateTag=3",
                          {lesson, level});
        return rows.at(0)["n"].get<long long>();
    }
};

TEST_F(CacheModule, ListsLevelsHoldingAtLeastATwentiethOfAMebibyte) {
    // A twentieth of a mebibyte is 52428.8 bytes. So 52428 rounds down to "0.0" and is dropped,
    // while 52429 rounds up to "0.1" and is listed.
    writeBytes(levelFolder("/1-1-0-0-0-0") + "/a.bin", 52428);   // "0.0": left out
    writeBytes(levelFolder("/1-2-0-0-0-1") + "/a.bin", 52429);   // "0.1"
    writeBytes(levelFolder("/2-1-0-0-0-0") + "/b.bin", 1048576); // "1.0"
    auto items = QNCathMoudle::getLevelsFolder();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]->levelId, "/1-2-0-0-0-1");
    EXPECT_EQ(items[0]->size, "0.1");
    EXPECT_EQ(items[0]->title, "level");
    EXPECT_FALSE(items[0]->selected);
    EXPECT_EQ(items[1]->levelId, "/2-1-0-0-0-0");
    EXPECT_EQ(items[1]->size, "1.0");
    EXPECT_EQ(items[1]->heightForTableView(nullptr), 50);
}

TEST_F(CacheModule, RemovingALevelDropsItsFoldersAndDownloadMarks) {
    // The file sits one folder deeper, so the removal has to be recursive. At 200000 bytes, about
    // 0.19 MiB, level 2-1 is large enough to stay in the list checked at the end.
    writeBytes(levelFolder("/1-1-0-0-0-0") + "/1-1-1-1-0-0/m.json", 200000);
    writeBytes(recordings("/1-1-0-0-0-0") + "/1-1-1-1-0-0_0.mp3", 10);
    writeBytes(levelFolder("/2-1-0-0-0-0") + "/x.bin", 200000);
    QNCathMoudle::removeLevelFolder("/1-1-0-0-0-0");
    EXPECT_FALSE(sys::fileExists(levelFolder("/1-1-0-0-0-0")));
    EXPECT_FALSE(sys::fileExists(recordings("/1-1-0-0-0-0")));
    EXPECT_EQ(tagsOf(1, 1), 0);
    EXPECT_EQ(tagsOf(2, 1), 2);
    auto items = QNCathMoudle::getLevelsFolder();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]->levelId, "/2-1-0-0-0-0");
}

TEST_F(CacheModule, AGoneLevelFolderStillLosesItsRecordingsButKeepsTheDatabase) {
    writeBytes(recordings("/1-2-0-0-0-1") + "/r.mp3", 10);
    QNCathMoudle::removeLevelFolder("/1-2-0-0-0-1");
    EXPECT_FALSE(sys::fileExists(recordings("/1-2-0-0-0-1")));
    // The marks are cleared only when a data folder was there to remove, so both missions keep
    // theirs.
    EXPECT_EQ(tagsOf(1, 2), 2);
}

TEST_F(CacheModule, IdsThatAreNotLevelIdsTouchNothing) {
    const std::string victim = sys::joinPath(sys::documentsDirectory(), "keep.txt");
    writeBytes(victim, 5);
    writeBytes(levelFolder("/1-1-0-0-0-0") + "/a.bin", 100000);
    // Joined to the data directory, "" and "/" would name that directory itself, and
    // "/1-1-0-0-0-0/.." resolves to it too. The others have a missing slash, five parts or a path
    // that climbs out.
    for (const char* bad : {"/../../Documents", "/1-1-0-0-0", "1-1-0-0-0-0", "/1-1-0-0-0-0/..", "/", ""}) {
        QNCathMoudle::removeLevelFolder(bad);
    }
    EXPECT_TRUE(sys::fileExists(victim));
    EXPECT_TRUE(sys::fileExists(levelFolder("/1-1-0-0-0-0")));
    EXPECT_EQ(tagsOf(1, 1), 2);
}

TEST_F(CacheModule, StorageFiguresAndIdParts) {
    sys::setFileSystemSpaceForTesting(sys::FileSystemSpace{64000000000ull, 1073741824ull});
    auto info = QNCathMoudle::getStorageInfo();
    // The override is global, so it is lifted before anything else runs. The figures are in units
    // of 1073741824 bytes: 64000000000 divided by that is 59.60, shown as "59.6".
    sys::setFileSystemSpaceForTesting(std::nullopt);
    EXPECT_EQ(info, nlohmann::json({{"totalSpace", "59.6"}, {"freeSpace", "1.0"}}));

    EXPECT_EQ(QNCathMoudle::parseId("3-2-1-4-0-1"),
              nlohmann::json({{"lesson", "3"}, {"level", "2"}, {"unit", "1"}, {"mission", "4"}, {"type", "0"},
                              {"sex", "1"}}));
    // Parts missing from a short id come back as empty strings rather than as absent keys.
    EXPECT_EQ(QNCathMoudle::parseId("3-2")["sex"], "");
    EXPECT_EQ(QNCathMoudle::folderSizeAtPath("/no/such/folder"), 0.0f);
    EXPECT_EQ(QNCathMoudle::fileSizeAtPath("/no/such/file"), 0);
}

}  // namespace
