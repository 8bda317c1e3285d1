// The cache cleaning screen on real level folders and the real lesson
// database: ticks and totals, the confirmation, deletion paced on the
// virtual clock, and the table after it equal to a fresh scan, also when a
// folder cannot be removed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "app/QNFileManager.h"
#include "app/QNRoutes.h"
#include "app/QNSessionKeys.h"
#include "lessons/JWDataManager.h"
#include "platform/sys/Clock.h"
#include "platform/sys/Database.h"
#include "platform/sys/Files.h"
#include "platform/sys/MainLoop.h"
#include "platform/sys/Sandbox.h"
#include "platform/sys/UserDefaults.h"
#include "profile/QNCathClearViewController.h"
#include "profile/QNCathMoudle.h"
#include "tests/lessons/LessonStoreFixture.h"
#include "tests/profile/ProfileScreenFixture.h"

namespace {

using nlohmann::json;

// Marks a folder so that nothing in it can be removed (root included);
// false where the file system cannot.
bool setFolderImmutable(const std::string& path, bool on) {
    // O_DIRECTORY makes the open fail for anything but a folder. Read-only access is enough, since
    // the flags are changed through ioctl on the descriptor.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return false;
    int flags = 0;
    // The present flags are read first so that only the immutable bit changes and the folder's
    // other attributes survive.
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        // Needs a file system with inode flags and the privilege to set this one. Otherwise it
        // fails, and the caller takes the branch for a folder that can be removed.
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

// Sets up three downloaded levels of 1.2, 0.4 and 2.0 MiB, sizes chosen so that each selection
// used in the tests gives a different total.
class CacheScreen : public profiletest::ScreenTest {
protected:
    std::shared_ptr<JWDataManager> store;
    // Empty means that no folder is locked.
    std::string stuck;  // a folder made immutable, released at the end

    void SetUp() override {
        ScreenTest::SetUp();
        sys::UserDefaults::standard().setObject("u1", kQNUserIDKey);
        store = std::make_shared<JWDataManager>(std::string("u1"), sys::documentsDirectory());
        store->createTable();
        store->addUserData();
        auto level = [](int lesson, int number, int sex) {
            lessons_test::LevelSpec row;
            row.lesson = lesson;
            row.level = number;
            row.sex = sex;
            return row;
        };
        store->addLessonData(lessons_test::catalogue({level(1, 1, 0), level(1, 2, 1), level(2, 1, 0)}), false);
        // Marks units and missions as downloaded, so that a deletion has marks to clear.
        exec("update lesson_info set updateTag = 3 where unitId > 0");
        exec("update lesson_info set titleChs = '初次见面' where id = '1-1-0-0-0-0'");
        exec("update lesson_info set titleChs = '问路' where id = '1-2-0-0-0-1'");
        exec("update lesson_info set titleChs = '点餐' where id = '2-1-0-0-0-0'");
        // Each count is the size in MiB times 1048576, cut to a whole byte: 1.2 gives 1258291 and
        // 0.4 gives 419430. The helper's one-decimal rounding brings back the intended figure.
        writeBytes(QNLessonDataDirectory() + "/1-1-0-0-0-0/1-1-1-1-0-0/a.bin", 1258291);  // 1.2 MiB
        writeBytes(QNLessonDataDirectory() + "/1-2-0-0-0-1/1-2-1-1-0-1/a.bin", 419430);   // 0.4 MiB
        writeBytes(QNLessonDataDirectory() + "/2-1-0-0-0-0/2-1-1-1-0-0/a.bin", 2097152);  // 2.0 MiB
        route<QNCathClearViewController>(routes::kCacheManage);
        route<profiletest::OtherScreen>("QN://home");
        openURL("QN://home");
    }
    void TearDown() override {
        // Runs after a failed assertion too. A folder left immutable could not be deleted by
        // whatever cleans up the test's files.
        if (!stuck.empty()) setFolderImmutable(stuck, false);
    }
    void exec(const std::string& sql) {
        sys::Database db(store->databasePath());
        ASSERT_TRUE(db.open());
        ASSERT_TRUE(db.execute(sql, {}));
    }
    // The dash added before the wildcard ends the level number: "1-1-%" matches 1-1-1-1-0-0 but
    // not an id beginning with 1-10.
    long long tagsOf(const std::string& lessonLevel) {
        sys::Database db(store->databasePath());
        EXPECT_TRUE(db.open());
        const auto rows = db.query("select count(1) as n from lesson_info where id like ? and unitId > 0 and missionId > 0 and "
                                   "updateTag = 3",
                                   {lessonLevel + "-%"})
                              .all();
        return rows.at(0)["n"].get<long long>();
    }
    static void writeBytes(const std::string& path, size_t n) {
        ASSERT_TRUE(sys::createDirectory(sys::deletingLastPathComponent(path)));
        ASSERT_TRUE(sys::writeFile(path, std::string(n, 'x')));
    }
    std::shared_ptr<QNCathClearViewController> open() {
        auto s = std::dynamic_pointer_cast<QNCathClearViewController>(openURL(routes::kCacheManage));
        EXPECT_TRUE(s);
        // The level rows are complete only once the scan has ended, so the helper runs the loop
        // until then, for ten seconds at most. It uses EXPECT because ASSERT cannot be used in a
        // function that returns a value.
        EXPECT_TRUE(sys::MainLoop::shared().runUntil([&] { return s->isScanned(); }, sys::seconds(10)));
        return s;
    }
    static void tapLevel(QNCathClearViewController& s, int row) {
        // Section 0 holds the storage lines and section 1 the levels, so a row number here is a
        // level's index.
        s.tableView()->selectRowByTap(ui::IndexPath::forRow(row, 1));
    }
    static std::vector<std::string> shownLevels(QNCathClearViewController& s) {
        std::vector<std::string> out;
        auto table = s.tableView();
        for (int r = 0; r < table->numberOfRowsInSection(1); ++r) {
            auto cell = std::dynamic_pointer_cast<QNCachLevelBasicCell>(table->cellForRow(ui::IndexPath::forRow(r, 1)));
            // A missing cell becomes a visible text in the comparison instead of a null
            // dereference.
            out.push_back(cell ? cell->titleLabel->text() : "<no cell>");
        }
        return out;
    }
    // Scans the disk without going through the screen, which gives the tests an independent answer
    // to compare the table with.
    static std::vector<std::string> rescanned() {
        std::vector<std::string> out;
        for (auto& level : QNCathMoudle::getLevelsFolder()) out.push_back(level->title);
        return out;
    }
};

TEST_F(CacheScreen, StorageLinesLevelRowsTicksAndTotals) {
    auto s = open();
    ASSERT_TRUE(s);
    ASSERT_EQ(s->items().size(), 2u);
    ASSERT_EQ(s->items()[0].size(), 4u);
    auto line = [&](int r) {
        auto cell = std::dynamic_pointer_cast<QNCachStorageBasicCell>(s->tableView()->cellForRow(ui::IndexPath::forRow(r, 0)));
        return cell ? cell->titleLabel->text() : std::string("<no cell>");
    };
    // These figures depend on the machine, so the expected lines are built from the helper's
    // answer rather than fixed.
    const auto info = QNCathMoudle::getStorageInfo();
    EXPECT_EQ(line(0), "");
    EXPECT_EQ(line(1), "手机存储空间:" + info["totalSpace"].get<std::string>() + "GB");
    EXPECT_EQ(line(2), "可用空间:" + info["freeSpace"].get<std::string>() + "GB");
    EXPECT_EQ(shownLevels(*s), (std::vector<std::string>{"初次见面", "问路", "点餐"}));
    auto cell = std::dynamic_pointer_cast<QNCachLevelBasicCell>(s->tableView()->cellForRow(ui::IndexPath::forRow(0, 1)));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->sizeLabel->text(), "1.2M");
    EXPECT_EQ(cell->checkBoxView->image(), cell->emptyImage);

    // The steps share one screen and run in order, each starting from the ticks the one before
    // left behind.
    struct Step {
        const char* what;
        std::function<void()> act;
        const char* clearTitle;
        std::vector<bool> ticked;
    };
    // The totals add up as 1.2 + 0.4 = 1.6, and 3.6 once 2.0 joins. Select all ticks everything as
    // long as any level is unticked, and clears only when all are ticked. That is why the fourth
    // step ticks and the fifth, the same tap, clears and drops the figure from the title.
    const std::vector<Step> steps = {
        {"tick the first two", [&] { tapLevel(*s, 0), tapLevel(*s, 1); }, "清理  1.6M", {true, true, false}},
        {"select all", [&] { testsupport::tap(s->selectAllBtn); }, "清理  3.6M", {true, true, true}},
        {"untick one", [&] { tapLevel(*s, 2); }, "清理  1.6M", {true, true, false}},
        {"select all ticks every level again", [&] { testsupport::tap(s->selectAllBtn); }, "清理  3.6M",
         {true, true, true}},
        {"select all twice clears", [&] { testsupport::tap(s->selectAllBtn); }, "清理", {false, false, false}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        EXPECT_EQ(s->clearBtn->currentTitle(), step.clearTitle);
        for (size_t i = 0; i < 3; ++i) EXPECT_EQ(s->levelCachArr[i]->selected, step.ticked[i]) << i;
    }
    EXPECT_EQ(s->selectAllBtn->currentTitle(), "全选");
    testsupport::tap(s->clearBtn);
    EXPECT_FALSE(s->win) << "nothing ticked: no confirmation";

    tapLevel(*s, 0);
    tapLevel(*s, 2);
    testsupport::tap(s->clearBtn);
    ASSERT_TRUE(s->win);
    // The first and third levels are ticked: 1.2 + 2.0 = 3.2.
    EXPECT_EQ(s->clearConfirmSubTitle->text(), "（共3.2MB）");
    EXPECT_EQ(s->win->windowLevel(), ui::kWindowLevelAlert);
    picture(*s, "cache-ticked");
    // Declining takes down the window and empties its subtitle but leaves the selection alone, so
    // the button title still shows the total.
    testsupport::tap(s->clearConfirmNoBtn);
    EXPECT_FALSE(s->win);
    EXPECT_EQ(s->clearConfirmSubTitle->text(), "");
    EXPECT_EQ(s->clearBtn->currentTitle(), "清理  3.2M") << "the ticks stay";
}

// Ticks the first and third of three levels, so that the second must survive between them, and
// makes the third fail to delete where the file system allows it. The table must then follow the
// disk and not the list of requested deletions.
TEST_F(CacheScreen, DeletionPacedOneLevelASecondEndsOnAFreshScan) {
    auto s = open();
    ASSERT_TRUE(s);
    tapLevel(*s, 0);
    tapLevel(*s, 2);
    testsupport::tap(s->clearBtn);
    // The third level's folder cannot be removed.
    const std::string third = QNLessonDataDirectory() + "/2-1-0-0-0-0/2-1-1-1-0-0";
    // Locked after the confirmation opens but before Yes is tapped, so the scan and the ticks are
    // unaffected. The inner mission folder is locked: its file cannot be removed, so neither can
    // the level folder around it.
    if (setFolderImmutable(third, true)) stuck = third;
    testsupport::tap(s->clearConfirmYesBtn);
    ASSERT_TRUE(s->win);
    EXPECT_TRUE(s->DeleteViewCon->superview());
    EXPECT_EQ(s->deleteProgress->progress(), 0);
    const auto start = sys::Clock::steady();
    auto& loop = sys::MainLoop::shared();
    ASSERT_TRUE(loop.runUntil([&] { return s->deleteProgress->progress() >= 0.5f; }, sys::seconds(10)));
    // With two levels, each adds a half to the bar.
    EXPECT_FLOAT_EQ(s->deleteProgress->progress(), 0.5f);
    ASSERT_TRUE(loop.runUntil([&] { return s->deleteProgress->progress() >= 1.0f; }, sys::seconds(10)));
    // The bar is full at one second, yet the deletion ends only at two: the last level gets its
    // full second as well before the window closes. In between, progress is 1.0 while isDeleting
    // is still true.
    EXPECT_NEAR(sys::toSeconds(sys::Clock::steady() - start), 1.0, 0.05) << "one second per level";
    EXPECT_TRUE(s->isDeleting());
    ASSERT_TRUE(loop.runUntil([&] { return !s->isDeleting(); }, sys::seconds(10)));
    EXPECT_NEAR(sys::toSeconds(sys::Clock::steady() - start), 2.0, 0.05);
    EXPECT_FALSE(s->win);

    EXPECT_FALSE(sys::fileExists(QNLessonDataDirectory() + "/1-1-0-0-0-0"));
    EXPECT_EQ(tagsOf("1-1"), 0) << "the deleted level's missions are no longer marked downloaded";
    EXPECT_EQ(tagsOf("1-2"), 2) << "an unticked level keeps its marks";
    // Holds whether or not the lock worked, since both sides come from what is on the disk.
    EXPECT_EQ(shownLevels(*s), rescanned()) << "the table is what the disk holds";
    if (stuck.empty()) {
        EXPECT_EQ(shownLevels(*s), (std::vector<std::string>{"问路"}));
    } else {
        EXPECT_TRUE(sys::fileExists(third)) << "the removal failed";
    }
    EXPECT_EQ(s->clearBtn->currentTitle(), "清理");
    picture(*s, "cache-after");

    // Deleting what is left hides both buttons.
    if (!stuck.empty()) setFolderImmutable(stuck, false), stuck.clear();
    testsupport::tap(s->selectAllBtn);
    // The first tap may leave the button with tag 0, meaning not everything is ticked. A second
    // tap then ticks all, so the deletion below covers every remaining level.
    if (s->selectAllBtn->tag() == 0) testsupport::tap(s->selectAllBtn);
    testsupport::tap(s->clearBtn);
    testsupport::tap(s->clearConfirmYesBtn);
    ASSERT_TRUE(loop.runUntil([&] { return !s->isDeleting(); }, sys::seconds(10)));
    EXPECT_TRUE(s->levelCachArr.empty());
    EXPECT_EQ(s->tableView()->numberOfRowsInSection(1), 0);
    EXPECT_TRUE(s->selectAllBtn->hidden());
    EXPECT_TRUE(s->clearBtn->hidden());
}

}  // namespace
