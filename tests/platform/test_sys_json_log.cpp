/*
 * Checks how JSON values are printed and parsed, how log lines are filtered, and that random draws
 * repeat for a given seed. Printing and parsing share one depth limit, sys::kMaxJsonDepth, so
 * nestedArrays supplies text exactly at the limit and one level past it for both. The log and
 * random tests change state that outlives them; the log test takes its sink away and restores the
 * level before it checks anything.
 */
#include <gtest/gtest.h>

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
    // The cast selects the pointer form, since a bare nullptr could also turn into a JSON null. No
    // value at all prints as (null), a JSON null as <null>.
    EXPECT_EQ(sys::describe(static_cast<const json*>(nullptr)), "(null)");
    json user = {{"timestamp", 12}};
    EXPECT_EQ(sys::describeKey(user, "timestamp"), "12");
    EXPECT_EQ(sys::describeKey(user, "signature"), "(null)");
}

TEST(JsonDescribe, CollectionsUseTheIndentedDescriptionStyle) {
    json v = {{"channel", 3}, {"name", "a b"}, {"list", {1, "x", json::object()}}};
    // The json object keeps its keys sorted, so list comes before name although it was added
    // later. Inside a collection a string with a space gets quotes, which it does not get on its
    // own.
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
    // The three bytes are the UTF-8 form of U+4E2D, printed as an escape with four lower-case hex
    // digits.
    EXPECT_EQ(sys::describe(json::array({"\xE4\xB8\xAD"})), "(\n    \"\\U4e2d\"\n)");
}

namespace {

// `levels` arrays, one inside the other, the innermost holding 1.
std::string nestedArrays(int levels) { return std::string(levels, '[') + "1" + std::string(levels, ']'); }

}  // namespace

TEST(JsonParse, OutsideTextIsReadOrRefused) {
    const json discarded(json::value_t::discarded);
    struct Case {
        std::string text;
        json strict;    // read refusing invalid UTF-8
        json lenient;   // read replacing it
    };
    // The literal is split after \xFF because the escape would otherwise take the b as another hex
    // digit. In the "ok" row the object is itself a level, so arrays at the limit inside it go one
    // too deep.
    const Case cases[] = {
        {"12", 12, 12},
        {"\"s\"", "s", "s"},
        {"{bad", discarded, discarded},
        {"{\"n\":1e400}", discarded, discarded},  // beyond a double
        {"[-1e400]", discarded, discarded},
        {"{\"k\":\"a\xFF" "b\"}", discarded, {{"k", "a\xEF\xBF\xBD" "b"}}},
        // As deep as a document may be, and one level more.
        {nestedArrays(sys::kMaxJsonDepth), json::parse(nestedArrays(sys::kMaxJsonDepth)),
         json::parse(nestedArrays(sys::kMaxJsonDepth))},
        {nestedArrays(sys::kMaxJsonDepth + 1), discarded, discarded},
        {"{\"ok\":1,\"deep\":" + nestedArrays(sys::kMaxJsonDepth) + "}", discarded, discarded},
        {nestedArrays(100000), discarded, discarded},
        {std::string(100000, '[') + "\"\xFF", discarded, discarded},
    };
    for (const auto& c : cases) {
        // Some rows run to 100000 characters and more, so failure messages show only the first 40.
        const std::string shown = c.text.substr(0, 40);
        const json strict = sys::parseJson(c.text);
        const json lenient = sys::parseJson(c.text, sys::InvalidUtf8::replace);
        EXPECT_EQ(strict.is_discarded(), c.strict.is_discarded()) << shown;
        EXPECT_EQ(lenient.is_discarded(), c.lenient.is_discarded()) << shown;
        // A discarded value does not compare equal even to another discarded one, so values are
        // compared only where one is expected.
        if (!c.strict.is_discarded()) {
            EXPECT_EQ(strict, c.strict) << shown;
        }
        if (!c.lenient.is_discarded()) {
            EXPECT_EQ(lenient, c.lenient) << shown;
        }
    }
    // Bytes read as they are; the reason for a refusal when asked.
    const std::string deep = nestedArrays(100000);
    std::string why;
    EXPECT_TRUE(sys::parseJson(std::vector<std::uint8_t>(deep.begin(), deep.end()), sys::InvalidUtf8::refuse, &why)
                    .is_discarded());
    EXPECT_EQ(why, "arrays or objects nested deeper than " + std::to_string(sys::kMaxJsonDepth) + " levels");
    EXPECT_TRUE(sys::parseJson("[1,", sys::InvalidUtf8::refuse, &why).is_discarded());
    EXPECT_NE(why.find("parse error"), std::string::npos) << why;
}

TEST(JsonDescribe, CollectionsBeyondTheDepthLimitAreCutShort) {
    // Built in place: a value from the platform need not come through the parser.
    json deep = json::array();
    json* inner = &deep;
    // Each pass puts an empty array into the innermost one and steps into it. The pointer stays
    // valid because no array gets a second element that could move the first.
    for (int i = 0; i < 100000; ++i) inner = &inner->emplace_back(json::array());
    const std::string text = sys::describe(deep);
    const std::string cut = sys::describe(json::parse(nestedArrays(sys::kMaxJsonDepth + 1)));
    EXPECT_NE(text.find("(...)"), std::string::npos);
    // The first and last match are the same, so the mark appears exactly once.
    EXPECT_EQ(text.find("(...)"), text.rfind("(...)"));
    // Indentation grows with depth, so printing all 100000 levels would take roughly the square of
    // that in spaces.
    EXPECT_LT(text.size(), 1u << 20);
    // The array one level past the limit is replaced by the mark, indented four spaces for each
    // level around it.
    EXPECT_NE(cut.find(std::string(sys::kMaxJsonDepth * 4, ' ') + "(...)\n"), std::string::npos);
    EXPECT_EQ(sys::describe(json::parse(nestedArrays(sys::kMaxJsonDepth))).find("..."), std::string::npos);
}

TEST(Log, LevelFiltersAndSinkReceivesLines) {
    std::vector<std::pair<sys::LogLevel, std::string>> lines;
    auto previous = sys::logLevel();
    // The sink writes to a local by reference, so it must be removed before this test returns,
    // including an early return from the ASSERT below.
    sys::setLogSink([&](sys::LogLevel l, const std::string& s) { lines.emplace_back(l, s); });
    sys::setLogLevel(sys::LogLevel::Info);
    sys::log("loader set path: %s", "/x");
    sys::logDebug("hidden %d", 1);
    sys::logError("code %d", 7);
    sys::setLogLevel(sys::LogLevel::Off);
    sys::logError("silenced");
    sys::setLogSink(nullptr);
    sys::setLogLevel(previous);
    // Of the four calls, the debug line is below Info and the last error falls under Off, which
    // silences errors too.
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
    sys::seedRandom(7);
    auto first = draw();
    sys::seedRandom(7);
    EXPECT_EQ(draw(), first);
    // A bound of 0 leaves no number to choose from, and the result is 0.
    EXPECT_EQ(sys::randomUniform(0), 0u);
}
