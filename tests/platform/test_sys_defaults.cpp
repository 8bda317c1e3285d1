#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>

#include "platform/sys/Files.h"
#include "platform/sys/Sandbox.h"
#include "platform/sys/UserDefaults.h"
#include "tests/support/AppHome.h"
#include "tests/support/FileSizeCap.h"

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
TEST_F(DefaultsTest, ProcessesSharingTheFileLoseAndResurrectNoKey) {
    const std::string path = sys::joinPath(sys::preferencesDirectory(), "shared.json");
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
