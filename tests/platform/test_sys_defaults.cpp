#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <functional>

#include "platform/sys/Files.h"
#include "platform/sys/JsonFormat.h"
#include "platform/sys/JsonObjectFile.h"
#include "platform/sys/Sandbox.h"
#include "platform/sys/UserDefaults.h"
#include "tests/support/AppHome.h"
#include "tests/support/FileSizeCap.h"
#include "tests/support/LogLines.h"

using nlohmann::json;
using sys::UserDefaults;
using testsupport::AppTest;

using DefaultsTest = AppTest;


TEST_F(DefaultsTest, ValuesWrittenAreReadBackByANewInstanceOnTheSameHome) {
    {
        auto& d = UserDefaults::standard();
        d.setObject("42", "userid");
        d.setBool(true, "QNShowNewLessonsTip");
        d.setInteger(7, "count");
        d.setDouble(0.25, "ratio");
        d.setObject(json::array({"1-2-0-0-0-0", "1-3-0-0-0-0"}), "newArray");
        d.setObject({{"1-1-1-1-0-0", 1576000000.5}}, "ProgressUpdateTimes");
        d.setData({0, 1, 2, 254, 255}, "blob");
        d.setObject("gone", "temp");
        d.removeObjectForKey("temp");
    }
    home.restart();  // the app starts again on the same home
    auto& d = UserDefaults::standard();
    EXPECT_EQ(d.stringForKey("userid"), "42");
    EXPECT_TRUE(d.boolForKey("QNShowNewLessonsTip"));
    EXPECT_EQ(d.integerForKey("count"), 7);
    EXPECT_DOUBLE_EQ(d.doubleForKey("ratio"), 0.25);
    EXPECT_EQ(d.arrayForKey("newArray"), json::array({"1-2-0-0-0-0", "1-3-0-0-0-0"}));
    EXPECT_EQ(d.dictionaryForKey("ProgressUpdateTimes")["1-1-1-1-0-0"], 1576000000.5);
    EXPECT_EQ(d.dataForKey("blob"), (std::vector<std::uint8_t>{0, 1, 2, 254, 255}));
    EXPECT_FALSE(d.hasKey("temp"));

    // A second object on the same file sees the same values.
    UserDefaults other(d.filePath());
    EXPECT_EQ(other.integerForKey("count"), 7);
}

TEST_F(DefaultsTest, TypedReadsConvertLikeThePlatform) {
    auto& d = UserDefaults::standard();
    d.setInteger(12, "n");
    d.setObject("YES", "yes");
    d.setObject("3.9", "text");
    EXPECT_EQ(d.stringForKey("n"), "12");
    EXPECT_TRUE(d.boolForKey("yes"));
    EXPECT_EQ(d.integerForKey("text"), 3);
    EXPECT_EQ(d.stringForKey("missing"), std::nullopt);
    EXPECT_FALSE(d.boolForKey("missing"));
    EXPECT_EQ(d.integerForKey("missing"), 0);
    EXPECT_TRUE(d.arrayForKey("n").is_null());
    EXPECT_TRUE(d.objectForKey("missing").is_null());
}

TEST_F(DefaultsTest, RegisteredValuesAnswerButAreNeverStored) {
    auto& d = UserDefaults::standard();
    d.registerDefaults({{"UserAgent", "base ua"}, {"n", 1}});
    d.setInteger(2, "n");
    EXPECT_EQ(d.stringForKey("UserAgent"), "base ua");
    EXPECT_EQ(d.integerForKey("n"), 2);
    EXPECT_FALSE(d.hasKey("UserAgent"));
    home.restart();
    EXPECT_EQ(UserDefaults::standard().stringForKey("UserAgent"), std::nullopt);
    EXPECT_EQ(UserDefaults::standard().integerForKey("n"), 2);
}

TEST_F(DefaultsTest, ReadsSeeWhatAnotherInstanceWroteAndRemoved) {
    auto& app = UserDefaults::suite("group.mirelo.sunfall");
    UserDefaults widget(app.filePath());
    EXPECT_EQ(app.filePath().rfind(sys::appGroupContainer("group.mirelo.sunfall"), 0), 0u);
    app.setObject("kept", "appKey");
    widget.setObject("1-2-3-4-0-0", "missionId");
    EXPECT_EQ(app.stringForKey("missionId"), "1-2-3-4-0-0");
    widget.removeObjectForKey("missionId");
    EXPECT_FALSE(app.hasKey("missionId"));
    // A change of one key leaves the other's keys as the file has them.
    app.setObject("again", "appKey");
    EXPECT_FALSE(widget.hasKey("missionId"));
    EXPECT_EQ(widget.stringForKey("appKey"), "again");
    EXPECT_TRUE(app.synchronize());
}

// Two apps on one home, each setting and removing keys of its own as fast
// as it can, the way a mission sets its resume point at every card and
// removes it at its end: the file ends with exactly the keys each left.
// The same where the lock file cannot be opened.
TEST_F(DefaultsTest, ProcessesSharingTheFileLoseAndResurrectNoKey) {
    for (const bool lockFileUsable : {true, false}) {
        SCOPED_TRACE(lockFileUsable ? "a lock file" : "a folder in the lock file's place");
        const std::string path =
            sys::joinPath(sys::preferencesDirectory(), lockFileUsable ? "shared.json" : "shared-folder-lock.json");
        if (!lockFileUsable) {
            ASSERT_TRUE(sys::createDirectory(path + ".lock"));
        }
        UserDefaults watcher(path);
        constexpr int kRounds = 24;
        const auto play = [&](const std::string& name) {
            UserDefaults d(path);
            for (int i = 0; i < kRounds; ++i) {
                const std::string key = name + "." + std::to_string(i);
                d.setInteger(i, key);
                d.synchronize();
                if (d.integerForKey(key) != i) return 1;
                // Every third key is a resume point the mission removes again.
                if (i % 3 == 2) {
                    d.removeObjectForKey(name + "." + std::to_string(i - 1));
                    d.synchronize();
                }
            }
            return 0;
        };
        int start[2];
        ASSERT_EQ(pipe(start), 0);
        std::vector<pid_t> children;
        for (const char* name : {"a", "b"}) {
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                close(start[1]);
                char c;
                (void)!read(start[0], &c, 1);  // both start at once
                _exit(play(name));
            }
            children.push_back(child);
        }
        close(start[0]);
        close(start[1]);
        for (const pid_t child : children) {
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a process did not read back its own key";
        }
        json expected = json::object();
        for (const char* name : {"a", "b"})
            for (int i = 0; i < kRounds; ++i)
                if (i % 3 != 1 || i == kRounds - 1) expected[std::string(name) + "." + std::to_string(i)] = i;
        EXPECT_EQ(UserDefaults(path).dictionaryRepresentation(), expected);
        EXPECT_EQ(watcher.dictionaryRepresentation(), expected) << "an instance made before sees what others wrote";
    }
}

// A lock file its owner cannot open: one an earlier launch by another user
// (root) left, or anything else in its place. Every change is kept.
TEST_F(DefaultsTest, ALockFileTheAppCannotOpenLosesNoChange) {
    const std::string folder = sys::preferencesDirectory();
    // The home's owner, where the test runs as root.
    ASSERT_TRUE(testsupport::handToAnotherUser(home.path(), folder));
    const struct {
        const char* what;
        std::function<bool(const std::string&)> plant;
        bool anotherUser;
    } rows[] = {
        {"another user's lock file", testsupport::makeFileAnotherUserCannotWrite, true},
        {"a folder", [](const std::string& lock) { return sys::createDirectory(lock); }, false},
        {"a socket", testsupport::makeSocketFile, false},
        {"a dangling link", [](const std::string& lock) { return symlink("gone/x.lock", lock.c_str()) == 0; }, false},
        {"a link to a lock file",
         [](const std::string& lock) {
             return sys::writeFile(lock + ".real", "") && symlink((lock + ".real").c_str(), lock.c_str()) == 0;
         },
         false},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].what);
        const std::string path = sys::joinPath(folder, "row" + std::to_string(i) + ".json");
        ASSERT_TRUE(rows[i].plant(path + ".lock"));
        const int exit = testsupport::exitCodeInThread(
            [&] {
                UserDefaults d(path);
                d.setObject("u7", "userid");
                d.setObject(rows[i].what, "set");
                d.removeObjectForKey("userid");  // a sign-out
                d.setObject("1-1-1-1-0-0", "resume");
                return d.synchronize() ? 0 : 1;
            },
            rows[i].anotherUser);
        EXPECT_EQ(exit, 0) << "the run said its changes were not written";
        EXPECT_EQ(UserDefaults(path).dictionaryRepresentation(), (json{{"set", rows[i].what}, {"resume", "1-1-1-1-0-0"}}))
            << "the next launch";
    }
}

// A writer stopped while it holds the lock (inside its write) holds the
// others back for a bounded wait only. Their changes are not written over
// its lock, which would lose them again once it goes on with what it read
// before: they are said not written and kept. Once it goes on and writes,
// what it wrote came after them: they are dropped and said lost, never
// written over it. Killed inside its write instead, it leaves its new file
// and the file as it was: nothing it did counts as a write, and they are
// written once it is gone.
TEST_F(DefaultsTest, AWriterStoppedInsideItsWriteHoldsOthersBackForAWhileAndIsNotWrittenOver) {
    sys::JsonObjectFile::setLockWaitForTesting(std::chrono::milliseconds(200));
    // Whatever fails, no child is left behind, stopped or waiting.
    struct Children {
        pid_t stopped = -1, other = -1;
        ~Children() {
            sys::JsonObjectFile::setLockWaitForTesting(std::nullopt);
            for (const pid_t child : {stopped, other})
                if (child > 0 && kill(child, SIGKILL) == 0) waitpid(child, nullptr, 0);
        }
    } children;
    // How the other's last synchronize ended.
    enum Ended { Written = 0, SaidLost = 2 };
    const struct {
        const char* what;
        int signal;
        Ended other;
        json file;
    } rows[] = {
        {"it goes on and writes", SIGCONT, SaidLost, {{"stopped", 1}}},
        {"it is killed inside its write", SIGKILL, Written, {{"other", "kept"}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string path = sys::joinPath(sys::preferencesDirectory(), std::string("stopped-") +
                                                                                 std::to_string(row.signal) + ".json");
        // Its new file, named as a writer names it.
        const auto newFileOf = [&](pid_t writer) { return path + ".tmp-" + std::to_string(writer) + "-7"; };
        const pid_t stopped = children.stopped = fork();
        ASSERT_GE(stopped, 0);
        if (stopped == 0) {
            sys::JsonObjectFile file(path, 0644, sys::JsonObjectFile::Damaged::SetAside, "test file");
            file.change([&](json& values) {
                values["stopped"] = 1;
                // Half written, and held as a writer holds it.
                const std::string newFile = newFileOf(getpid());
                const int fd = open(newFile.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
                (void)!write(fd, "{\"half\":", 8);
                flock(fd, LOCK_EX);
                raise(SIGSTOP);
                close(fd);
                unlink(newFile.c_str());
                return true;
            });
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(stopped, &status, WUNTRACED), stopped);
        ASSERT_TRUE(WIFSTOPPED(status));
        int said[2], resumed[2];
        ASSERT_EQ(pipe(said), 0);
        ASSERT_EQ(pipe(resumed), 0);
        const pid_t other = children.other = fork();
        ASSERT_GE(other, 0);
        if (other == 0) {
            UserDefaults d(path);
            d.setObject("kept", "other");
            const char early = d.synchronize() ? 'w' : 'k';
            (void)!write(said[1], &early, 1);
            char c;
            (void)!read(resumed[0], &c, 1);
            if (d.synchronize()) _exit(d.stringForKey("other") == "kept" ? Written : 1);
            _exit(sys::JsonObjectFile::whyUnwritten(errno) ==
                              "another process changed it while changes made here waited to be written" &&
                          !d.hasKey("other")
                      ? SaidLost
                      : 1);
        }
        pollfd answer{said[0], POLLIN, 0};
        const bool answered = poll(&answer, 1, 20000) == 1;
        char early = 0;
        if (answered) (void)!read(said[0], &early, 1);
        EXPECT_TRUE(answered) << "the other process waited for the stopped writer for ever";
        EXPECT_EQ(early, 'k') << "the other's change was written over the stopped writer's lock, or said written";
        kill(stopped, row.signal);
        ASSERT_EQ(waitpid(stopped, &status, 0), stopped);
        children.stopped = -1;
        ASSERT_TRUE(answered);
        (void)!write(resumed[1], "g", 1);
        ASSERT_EQ(waitpid(other, &status, 0), other);
        children.other = -1;
        EXPECT_TRUE(WIFEXITED(status)) << "the other process ended by a signal";
        EXPECT_EQ(WEXITSTATUS(status), row.other);
        for (const int fd : {said[0], said[1], resumed[0], resumed[1]}) close(fd);
        EXPECT_EQ(UserDefaults(path).dictionaryRepresentation(), row.file);
        EXPECT_FALSE(sys::fileExists(newFileOf(stopped)));
    }
}

// A writer killed inside its write leaves its new file beside the data
// file: removed under the lock once no writer holds it, whether or not a
// process of the id in its name runs (one in another pid namespace may).
TEST_F(DefaultsTest, WhatAWriterKilledInsideItsWriteLeftIsRemoved) {
    const std::string folder = sys::preferencesDirectory();
    const std::string path = sys::joinPath(folder, "left.json");
    // A process id no process has now: a child's that has ended.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(0);
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    const std::string dead = std::to_string(child), alive = std::to_string(getppid());
    const std::string removed[] = {path + ".tmp-" + dead + "-3", path + ".tmp-" + alive + "-0", path + ".tmp-1-0"};
    const std::string held = path + ".tmp-" + dead + "-4";  // its writer is writing it
    const std::string kept[] = {
        held,
        sys::joinPath(folder, "other.json.tmp-" + dead + "-0"),  // another file's
        path + ".tmp-" + dead + "-3x",                           // no writer's names
        path + ".tmp-" + dead,
    };
    for (const auto& file : removed) ASSERT_TRUE(sys::writeFile(file, "{\"half\":"));
    for (const auto& file : kept) ASSERT_TRUE(sys::writeFile(file, "{}"));
    const int writer = open(held.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(flock(writer, LOCK_EX), 0);
    UserDefaults d(path);
    d.setBool(true, "written");
    close(writer);
    for (const auto& file : removed) EXPECT_FALSE(sys::fileExists(file)) << file;
    for (const auto& file : kept) EXPECT_TRUE(sys::fileExists(file)) << file;
    EXPECT_TRUE(UserDefaults(path).boolForKey("written"));
}

// A change that truly cannot be written (the disk is full) is said once and
// kept while the file stays the one it was made against: written once it
// can be. Once another process has changed the file meanwhile (a chmod
// alone will do), even {} over
// {} (a sign-out, which changes no key), what it wrote came after the kept
// change: that is dropped, said once, and never written over it, and reads
// see the file as the other wrote it. The process's own later changes
// supersede its kept ones: its sign-out leaves what the file holds, and
// nothing is left to write.
TEST_F(DefaultsTest, AKeptChangeIsWrittenOnlyOverTheFileItWasMadeAgainst) {
    using File = sys::JsonObjectFile;
    const auto signOut = [](File& file) {
        return file.change([](json& values) {
            values = json::object();
            return true;
        });
    };
    const auto nothing = [](File&, const std::string&) {};
    const struct {
        const char* what;
        // While the disk is full, to the file kept; once it frees, by another.
        std::function<void(File& kept, const std::string& path)> whileFull, after;
        json file;
        bool kept, written;
    } rows[] = {
        {"nobody writes between", nothing, nothing, {{"LEXO_SESS", "s1"}}, true, true},
        {"another signs out, writing {} over {}", nothing,
         [&](File&, const std::string& path) {
             File another(path, 0600, File::Damaged::Replace, "test file");
             EXPECT_TRUE(signOut(another));
         },
         json::object(), true, false},
        {"another sets a key of its own", nothing,
         [](File&, const std::string& path) { UserDefaults(path).setObject("another's", "other"); },
         {{"other", "another's"}}, true, false},
        // Not a byte written: what is said names a change, not a write.
        {"another changes its mode alone (a chmod)", nothing,
         [](File&, const std::string& path) { EXPECT_EQ(::chmod(path.c_str(), 0640), 0); }, json::object(), true,
         false},
        {"its own sign-out comes after it", [&](File& kept, const std::string&) { EXPECT_TRUE(signOut(kept)); },
         nothing, json::object(), false, true},
    };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string path = sys::joinPath(sys::preferencesDirectory(), "full" + std::to_string(n++) + ".json");
        ASSERT_TRUE(sys::writeFile(path, "{}"));
        File file(path, 0600, File::Damaged::Replace, "test file");
        testsupport::LogLines log;
        {
            const testsupport::FileSizeCap full(0);
            EXPECT_FALSE(file.change([](json& values) {
                values["LEXO_SESS"] = "s1";
                return true;
            }));
            row.whileFull(file, path);
            EXPECT_EQ(file.flush(), !row.kept);
        }
        EXPECT_EQ(log.lines.size(), 1u) << "said once";
        EXPECT_TRUE(log.any("cannot write test file " + path));
        row.after(file, path);
        EXPECT_EQ(file.flush(), row.written);
        if (!row.written) {
            EXPECT_EQ(File::whyUnwritten(errno), "another process changed it while changes made here waited to be written");
            EXPECT_EQ(log.lines.size(), 2u) << "the drop said once";
            EXPECT_TRUE(log.any("test file " + path + " was changed by another process"));
            EXPECT_FALSE(file.flush()) << "the changes lost are said at every flush after";
        }
        EXPECT_EQ(file.values(), row.file);
        EXPECT_EQ(sys::parseJson(sys::readFile(path).value_or("")), row.file);
    }
}

TEST_F(DefaultsTest, UnreadableFileIsKeptAsideAndDefaultsStartEmpty) {
    const std::string path = sys::joinPath(sys::preferencesDirectory(), "broken.json");
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    const auto text = [&](std::string t) { return [&path, t] { return sys::writeFile(path, t); }; };
    const std::pair<std::string, std::function<bool()>> cases[] = {
        {"not JSON", text("{not json")},
        {"nested too deep", text(R"({"userid":"u1","a":)" + deep + "}")},
        // Opening a FIFO to read waits for a writer: a launch would never end.
        {"a FIFO", [&] { return mkfifo(path.c_str(), 0600) == 0; }},
        {"a folder", [&] { return sys::createDirectory(path); }},
    };
    const testsupport::FifoGuard guard({home.path()}, std::chrono::seconds(20));
    for (const auto& [name, plant] : cases) {
        sys::removeItem(path);
        sys::removeItem(path + ".corrupt");
        ASSERT_TRUE(plant()) << name;
        struct stat planted {};
        ASSERT_EQ(lstat(path.c_str(), &planted), 0);
        UserDefaults d(path);
        EXPECT_TRUE(d.dictionaryRepresentation().empty()) << name;
        struct stat aside {};
        EXPECT_EQ(lstat((path + ".corrupt").c_str(), &aside), 0) << name;
        EXPECT_EQ(aside.st_ino, planted.st_ino) << name << ": the damaged file is kept as it was";
        d.setBool(true, "ok");
        EXPECT_TRUE(UserDefaults(path).boolForKey("ok")) << name;
    }
    EXPECT_FALSE(guard.released()) << "the defaults waited on a FIFO";
}
