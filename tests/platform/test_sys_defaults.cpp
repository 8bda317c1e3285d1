#include "platform/sys/Files.h"
#include "platform/sys/Sandbox.h"
#include "platform/sys/UserDefaults.h"
#include "tests/support/AppHome.h"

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

TEST_F(DefaultsTest, SynchronizePicksUpWhatAnotherInstanceWrote) {
    auto& app = UserDefaults::suite("group.mirelo.sunfall");
    UserDefaults widget(app.filePath());
    EXPECT_EQ(app.filePath().rfind(sys::appGroupContainer("group.mirelo.sunfall"), 0), 0u);
    widget.setObject("1-2-3-4-0-0", "missionId");
    EXPECT_TRUE(app.synchronize());
    EXPECT_EQ(app.stringForKey("missionId"), "1-2-3-4-0-0");
}

TEST_F(DefaultsTest, UnreadableFileIsKeptAsideAndDefaultsStartEmpty) {
    std::string path = sys::joinPath(sys::preferencesDirectory(), "broken.json");
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    for (const std::string& text : {std::string("{not json"), R"({"userid":"u1","a":)" + deep + "}"}) {
        ASSERT_TRUE(sys::writeFile(path, text));
        UserDefaults d(path);
        EXPECT_TRUE(d.dictionaryRepresentation().empty());
        EXPECT_EQ(sys::readFile(path + ".corrupt"), text);
        d.setBool(true, "ok");
        EXPECT_TRUE(UserDefaults(path).boolForKey("ok"));
    }
}
