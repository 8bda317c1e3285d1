// What the set-up's repair takes for damage, and what not: an entry beside
// the learner's file that cannot be set aside keeps the file from use but
// is no damage of it, so the file is left with the learner's progress.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "LessonStoreFixture.h"
#include "platform/sys/Files.h"
#include "tests/support/LogLines.h"

using nlohmann::json;
using namespace lessons_test;

namespace {

using Repair = LessonStore;

constexpr const char* kPassed = "1-1-1-1-0-0";

// Sets or clears a folder's immutable flag (which even the superuser cannot
// rename past); false where the file system or the process cannot.
bool setImmutable(const std::string& folder, bool on) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return done;
}

TEST_F(Repair, AnEntryBesideTheFileThatCannotBeSetAsideIsNoDamageAndTheProgressStays) {
    const json course = catalogue({{1, 1, 0, "teaching", "", "", false, 2}, {1, 2, 0, "teaching", "", "", true, 2}});
    struct Case {
        const char* what;
        std::string learner;
        // Puts the entry at the journal's name; false when this system cannot.
        std::function<bool(const std::string& journal)> put;
        std::function<void(const std::string& journal)> clear;
        bool setAside;
    };
    const auto fifo = [](const std::string& journal) { return ::mkfifo(journal.c_str(), 0600) == 0; };
    const auto unlink = [](const std::string& journal) { ::unlink(journal.c_str()); };
    // "<file>-journal" fits a name; "<file>-journal.damaged-1" is one byte
    // too long for one.
    const std::string longLearner(227, 'u');
    const Case cases[] = {
        {"a FIFO whose aside name is too long", longLearner, fifo, unlink, false},
        {"an immutable folder",
         "folder",
         [](const std::string& journal) {
             return sys::createDirectory(journal) && setImmutable(journal, true);
         },
         [](const std::string& journal) {
             setImmutable(journal, false);
             sys::removeItem(journal);
         },
         false},
        {"a FIFO that can be set aside", "fifo", fifo, unlink, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        JWDataManager learner(c.learner, documents);
        learner.createTable();
        learner.addUserData();
        learner.addLessonData(course, false);
        ASSERT_TRUE(learner.saveMissionScore(kPassed, 3));
        const std::string file = learner.databasePath();
        const std::string journal = file + "-journal";
        ASSERT_LE(std::filesystem::path(journal).filename().string().size(), 255u);
        const std::string bytes = sys::readFile(file).value_or("");
        if (!c.put(journal)) {
            c.clear(journal);
            std::printf("(%s: cannot be made here, row skipped)\n", c.what);
            continue;
        }

        testsupport::LogLines log;
        const auto damage = learner.damage();
        const bool repaired = learner.rebuild(course);
        if (c.setAside) {
            EXPECT_EQ(damage, std::nullopt);
            EXPECT_TRUE(repaired);
            EXPECT_TRUE(std::filesystem::is_fifo(journal + ".damaged-1"));
        } else {
            ASSERT_TRUE(damage);
            EXPECT_NE(damage->find("cannot be set aside"), std::string::npos) << *damage;
            EXPECT_FALSE(repaired);
            EXPECT_TRUE(log.any("is not built again")) << "the launch says why";
            EXPECT_TRUE(log.any(journal)) << "naming the entry";
            EXPECT_TRUE(sys::readFile(file).value_or("") == bytes) << "the learner's file is untouched";
        }
        EXPECT_FALSE(sys::fileExists(file + ".damaged-1")) << "the learner's file is never set aside";
        c.clear(journal);
        EXPECT_EQ(learner.damage(), std::nullopt);
        EXPECT_EQ(learner.getMissionScoreById(kPassed), 3) << "the stars are there once the entry is cleared";
    }
}

// A link at the learner's file is no file of the learner's: never followed
// into what it names (another learner's file, open all along, or an empty
// file outside), it is set aside and the file built afresh.
TEST_F(Repair, ALinkAtTheFileIsSetAsideAndWhatItNamesLeftAlone) {
    const json course = catalogue({{1, 1, 0, "teaching", "", "", false, 2}});
    store->addLessonData(course, false);
    ASSERT_TRUE(store->saveMissionScore(kPassed, 3));
    const std::string outside = (documents / "outside").string();
    ASSERT_TRUE(sys::writeFile(outside, ""));
    const struct {
        const char* what;
        std::string target;
    } cases[] = {{"another learner's open file", store->databasePath()}, {"an empty file outside", outside}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string id = "linked" + std::to_string(++n);
        const std::string file = JWDataManager(id, documents).databasePath();
        const std::string bytes = sys::readFile(c.target).value_or("");
        // There before the store: the launch finds it.
        ASSERT_EQ(::symlink(c.target.c_str(), file.c_str()), 0);
        JWDataManager learner(id, documents);
        EXPECT_EQ(learner.damage(), "is not a plain file");
        EXPECT_TRUE(learner.rebuild(course));
        EXPECT_EQ(learner.damage(), std::nullopt);
        EXPECT_TRUE(std::filesystem::is_symlink(file + ".damaged-1"));
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(file)));
        EXPECT_EQ(learner.getMissionScoreById(kPassed), 0);
        EXPECT_TRUE(sys::readFile(c.target).value_or("") == bytes) << "what the link named is untouched";
    }
    EXPECT_EQ(store->getMissionScoreById(kPassed), 3);
}

// Beside the rows above: a crashed writer's journal is SQLite's to play
// back, and a file truly damaged is still built again.
TEST_F(Repair, AHotJournalIsRolledBackAndADamagedFileBuiltAgain) {
    const json course = catalogue({{1, 1, 0, "teaching", "", "", false, 4}, {1, 2, 0, "teaching", "", "", true, 4},
                                   {1, 3, 0, "teaching", "", "", true, 4}});
    store->addLessonData(course, false);
    ASSERT_TRUE(store->saveMissionScore(kPassed, 3));
    const std::string file = store->databasePath();
    const std::string title = store->getItemByID(kPassed).titleChs;
    // A page cache of one page spills the change into the file before the
    // commit, the pages it replaces in the journal: a writer that died here
    // leaves the copies.
    JWDataManager crashed(std::string("crashed"), documents);
    const std::string copy = crashed.databasePath();
    {
        sys::Database writer(file);
        ASSERT_TRUE(writer.open());
        ASSERT_TRUE(writer.execute("begin immediate transaction"));
        ASSERT_TRUE(writer.execute("pragma cache_size = 1"));
        ASSERT_TRUE(writer.execute("update lesson_info set score = 0, titleChs = ?", {std::string(3000, 'b')}));
        std::filesystem::copy_file(file, copy);
        std::filesystem::copy_file(file + "-journal", copy + "-journal");
        ASSERT_NE(sys::readFile(copy).value_or("").find(std::string(3000, 'b')), std::string::npos)
            << "not spilled before the commit";
        ASSERT_TRUE(writer.rollback());
    }
    EXPECT_EQ(crashed.damage(), std::nullopt);
    EXPECT_TRUE(crashed.rebuild(course));
    EXPECT_EQ(crashed.getMissionScoreById(kPassed), 3);
    EXPECT_EQ(crashed.getItemByID(kPassed).titleChs, title);
    EXPECT_FALSE(sys::fileExists(copy + "-journal.damaged-1"));
    EXPECT_FALSE(sys::fileExists(copy + ".damaged-1"));

    ASSERT_TRUE(sys::writeFile(file, std::string(std::filesystem::file_size(file), '\x5a')));
    ASSERT_TRUE(store->damage());
    EXPECT_TRUE(store->rebuild(course));
    EXPECT_EQ(store->damage(), std::nullopt);
    EXPECT_TRUE(sys::fileExists(file + ".damaged-1"));
    EXPECT_EQ(store->getAllLessonsInfo().size(), 1u);
}

}  // namespace
