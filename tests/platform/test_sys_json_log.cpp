#include <vector>

#include "platform/sys/JsonFormat.h"
#include "platform/sys/Log.h"
#include "platform/sys/Random.h"

using nlohmann::json;

TEST(JsonDescribe, ScalarsPrintAsThePlatformFormatsThem) {
    const std::pair<json, const char*> cases[] = {
        {5, "5"},
        {-12, "-12"},
        {0.25, "0.25"},
        {5.0, "5"},
        {0.1, "0.1"},
        {1576000000123LL, "1576000000123"},
        {true, "1"},
        {false, "0"},
        {nullptr, "<null>"},
        {"text with space", "text with space"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(sys::describe(value), text) << value.dump();
    EXPECT_EQ(sys::describe(static_cast<const json*>(nullptr)), "(null)");
    json user = {{"timestamp", 12}};
    EXPECT_EQ(sys::describeKey(user, "timestamp"), "12");
    EXPECT_EQ(sys::describeKey(user, "signature"), "(null)");
}

TEST(JsonDescribe, CollectionsUseTheIndentedDescriptionStyle) {
    json v = {{"channel", 3}, {"name", "a b"}, {"list", {1, "x", json::object()}}};
    EXPECT_EQ(sys::describe(v),
              "{\n"
              "    channel = 3;\n"
              "    list = (\n"
              "        1,\n"
              "        x,\n"
              "        {\n"
              "        }\n"
              "    );\n"
              "    name = \"a b\";\n"
              "}");
    EXPECT_EQ(sys::describe(json::array({"\xE4\xB8\xAD"})), "(\n    \"\\U4e2d\"\n)");
}

TEST(JsonParse, BareValuesAndInvalidUtf8) {
    EXPECT_EQ(sys::parseJson("12"), json(12));
    EXPECT_EQ(sys::parseJson("\"s\""), json("s"));
    EXPECT_TRUE(sys::parseJson("{bad").is_discarded());
    EXPECT_TRUE(sys::parseJson("{\"n\":1e400}").is_discarded());  // beyond a double
    EXPECT_TRUE(sys::parseJson("[-1e400]").is_discarded());
    json repaired = sys::parseJson("{\"k\":\"a\xFF" "b\"}");
    ASSERT_TRUE(repaired.is_object());
    EXPECT_EQ(repaired["k"], "a\xEF\xBF\xBD" "b");
}

TEST(Log, LevelFiltersAndSinkReceivesLines) {
    std::vector<std::pair<sys::LogLevel, std::string>> lines;
    auto previous = sys::logLevel();
    sys::setLogSink([&](sys::LogLevel l, const std::string& s) { lines.emplace_back(l, s); });
    sys::setLogLevel(sys::LogLevel::Info);
    sys::log("loader set path: %s", "/x");
    sys::logDebug("hidden %d", 1);
    sys::logError("code %d", 7);
    sys::setLogLevel(sys::LogLevel::Off);
    sys::logError("silenced");
    sys::setLogSink(nullptr);
    sys::setLogLevel(previous);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], std::make_pair(sys::LogLevel::Info, std::string("loader set path: /x")));
    EXPECT_EQ(lines[1], std::make_pair(sys::LogLevel::Error, std::string("code 7")));
}

TEST(Random, SameSeedRepeatsTheSameChoices) {
    auto draw = [] {
        std::vector<std::uint32_t> v;
        for (int i = 0; i < 8; ++i) v.push_back(sys::randomUniform(1000));
        return v;
    };
    sys::seedRandomForTesting(7);
    auto first = draw();
    sys::seedRandomForTesting(7);
    EXPECT_EQ(draw(), first);
    EXPECT_EQ(sys::randomUniform(0), 0u);
}
