// The typed readers of JSON members from outside: every reader over the
// same small set of values, so a reader that takes a wrong type, casts an
// out-of-range float or throws on a value that is not an object shows up
// in one table.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "platform/sys/JsonField.h"

using nlohmann::json;

namespace {

// The parser picks the stored type from the spelling: "integral" and "twoTo63" are kept as doubles
// because of their ".0", while "unsigned", 2^64 - 1, fits only the unsigned type. "longText" has
// twenty digits, one more than int64_t's maximum.
const json kObject = json::parse(R"({
    "text": "abc", "empty": "", "int": 42, "neg": -7, "unsigned": 18446744073709551615,
    "integral": 3.0, "fraction": 2.5, "huge": 1e300, "tiny": -1e300, "max": 9223372036854775807,
    "twoTo63": 9223372036854775808.0, "minFloat": -9223372036854775808.0,
    "yes": true, "no": false, "null": null, "list": [1, "two"], "inner": {"name": "n", "count": 2},
    "numText": " -12 ", "plusText": "+7", "tailText": "12abc", "floatText": "1.5", "longText": "99999999999999999999"
})");

// What all the readers give for one member. An empty optional means the reader refused the value;
// the object and array readers return pointers, kept here only as found or not.
struct Reading {
    std::optional<std::string> text, keyText, anyText;
    std::optional<int64_t> integer;
    std::optional<double> number;
    std::optional<bool> flag;
    bool object, array;
};

// Fills Reading by position. The first three fields have the same type, so swapping their readers
// would still compile and only show up as wrong rows.
Reading read(const json& j, const char* key) {
    return {sys::textField(j, key),
            sys::keyText(j, key),
            sys::keyText(j, key, sys::KeyText::AnyValue),
            sys::integerField(j, key),
            sys::numberField(j, key),
            sys::boolField(j, key),
            sys::objectField(j, key) != nullptr,
            sys::arrayField(j, key) != nullptr};
}

}  // namespace

TEST(JsonField, EveryReaderOverEveryKindOfMember) {
    const auto none = std::nullopt;
    struct Case {
        const char* key;
        Reading want;
    };
    const Case cases[] = {
        {"missing", {none, none, none, none, none, none, false, false}},
        {"null", {none, none, none, none, none, none, false, false}},
        {"text", {"abc", "abc", "abc", none, none, none, false, false}},
        {"empty", {"", "", "", none, none, none, false, false}},
        {"int", {none, "42", "42", 42, 42.0, none, false, false}},
        {"neg", {none, "-7", "-7", -7, -7.0, none, false, false}},
        // Above int64_t: a number, but no integer.
        {"unsigned",
         {none, "18446744073709551615", "18446744073709551615", none, 18446744073709551615.0, none, false, false}},
        {"integral", {none, "3.0", "3.0", 3, 3.0, none, false, false}},
        {"fraction", {none, "2.5", "2.5", none, 2.5, none, false, false}},
        {"huge", {none, "1e+300", "1e+300", none, 1e300, none, false, false}},
        {"tiny", {none, "-1e+300", "-1e+300", none, -1e300, none, false, false}},
        {"max", {none, "9223372036854775807", "9223372036854775807", std::numeric_limits<int64_t>::max(),
                 9223372036854775807.0, none, false, false}},
        // int64_t's maximum as a double rounds to 2^63, one past the range.
        {"twoTo63", {none, "9.223372036854776e+18", "9.223372036854776e+18", none, 9223372036854775808.0, none,
                     false, false}},
        {"minFloat", {none, "-9.223372036854776e+18", "-9.223372036854776e+18", std::numeric_limits<int64_t>::min(),
                      -9223372036854775808.0, none, false, false}},
        // Booleans are not numbers, numbers not booleans.
        {"yes", {none, none, "true", none, none, true, false, false}},
        {"no", {none, none, "false", none, none, false, false, false}},
        {"list", {none, none, R"([1,"two"])", none, none, none, false, true}},
        {"inner", {none, none, R"({"count":2,"name":"n"})", none, none, none, true, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const Reading got = read(kObject, c.key);
        EXPECT_EQ(got.text, c.want.text);
        // As key text, a number is spelled the way the JSON library writes it, not as the source
        // had it: 1e300 becomes "1e+300", and 3.0 keeps its fraction.
        EXPECT_EQ(got.keyText, c.want.keyText);
        EXPECT_EQ(got.anyText, c.want.anyText);
        EXPECT_EQ(got.integer, c.want.integer);
        EXPECT_EQ(got.number, c.want.number);
        EXPECT_EQ(got.flag, c.want.flag);
        EXPECT_EQ(got.object, c.want.object);
        EXPECT_EQ(got.array, c.want.array);
        // The one check that tells a null member from a missing one: field finds the null, while
        // the typed readers give nothing for both.
        EXPECT_EQ(sys::field(kObject, c.key) != nullptr, std::string(c.key) != "missing");
        // Numbers read the same whether or not text is also taken.
        if (!got.text) {
            // Text members are left out because this reader may find a number in them, where
            // integerField gives nothing.
            EXPECT_EQ(sys::integerOrTextField(kObject, c.key), c.want.integer);
        }
    }
}

// The strict rule for text: the whole of it must be one integer. Spaces around it and a plus sign
// are accepted, but "12abc" and "1.5" are refused rather than cut short, and twenty digits
// overflow to nothing.
TEST(JsonField, IntegersWrittenAsText) {
    const struct {
        const char* key;
        std::optional<int64_t> want;
    } cases[] = {
        {"text", std::nullopt},     {"empty", std::nullopt},     {"numText", -12},
        {"plusText", 7},            {"tailText", std::nullopt},  {"floatText", std::nullopt},
        {"longText", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(sys::integerOrTextField(kObject, c.key), c.want);
        EXPECT_EQ(sys::integerField(kObject, c.key), std::nullopt);
    }
}

// The loose rule keeps the leading number and drops the rest, so "12abc" gives 12 and 2.5 gives 2.
// Text without a number gives 0, not nothing; nothing is left for null, lists, objects and numbers
// out of range.
TEST(JsonField, TheLooseRuleTakesWhatThePlatformConversionTakes) {
    const struct {
        const char* key;
        std::optional<int64_t> want;
    } cases[] = {
        {"text", 0},      {"empty", 0},         {"numText", -12}, {"tailText", 12},   {"floatText", 1},
        {"fraction", 2},  {"int", 42},          {"yes", 1},       {"no", 0},          {"huge", std::nullopt},
        {"null", std::nullopt}, {"list", std::nullopt}, {"inner", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // kObject is const, and indexing a const object by a key it lacks is undefined, so every
        // key in this table must be a member.
        EXPECT_EQ(sys::looseIntegerValue(kObject[c.key]), c.want);
    }
    EXPECT_EQ(sys::looseNumberValue(kObject["floatText"]), 1.5);
    EXPECT_EQ(sys::looseNumberValue(kObject["yes"]), 1.0);
}

// One row per kind of value the loose readers meet: what the integer, int
// and double readers give. A text's number is decimal: an exponent only for
// the double, no hex, "inf" or "nan"; digits or numbers past the range give
// nothing, never a wrapped or rounded number.
TEST(JsonField, TheLooseRulesReadALeadingDecimalNumber) {
    const auto none = std::nullopt;
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max(), kMin = std::numeric_limits<int64_t>::min();
    const struct {
        json value;
        std::optional<int64_t> integer;
        // The int reader has the narrower range: 2147483648 is 2^31, one past its maximum, so that
        // row gives an int64_t but no int.
        std::optional<int> small;
        std::optional<double> number;
    } rows[] = {
        // Unsigned numbers past int64_t: 2^64 - 1 and 2^64 - 2^31 once read -1 and INT_MIN.
        {json(18446744073709551615ull), none, none, 18446744073709551615.0},
        {json(18446744071562067968ull), none, none, 18446744071562067968.0},
        {json(9223372036854775808ull), none, none, 9223372036854775808.0},
        {json(9223372036854775807ull), kMax, none, 9223372036854775807.0},
        {json(-3), -3, -3, -3.0},
        {json(-2.5), -2, -2, -2.5},
        {json(9.21e18), int64_t(9.21e18), none, 9.21e18},
        {json("2.9"), 2, 2, 2.9},
        {json("-2.9"), -2, -2, -2.9},
        {json(".5"), 0, 0, 0.5},
        {json("0x10"), 0, 0, 0.0},
        {json(" 0x1p4"), 0, 0, 0.0},
        {json("1e3"), 1, 1, 1000.0},
        {json("2.5E-1x"), 2, 2, 0.25},
        {json("1e"), 1, 1, 1.0},
        {json(" \t\n42 apples"), 42, 42, 42.0},
        {json("+7"), 7, 7, 7.0},
        {json("-0"), 0, 0, -0.0},
        {json("- 7"), 0, 0, 0.0},
        {json("+-7"), 0, 0, 0.0},
        {json("abc"), 0, 0, 0.0},
        {json("inf"), 0, 0, 0.0},
        {json("nan"), 0, 0, 0.0},
        {json(""), 0, 0, 0.0},
        {json("9223372036854775807"), kMax, none, 9223372036854775807.0},
        {json("-9223372036854775808"), kMin, none, -9223372036854775808.0},
        {json("9007199254740993"), 9007199254740993, none, 9007199254740992.0},
        {json("9223372036854775808"), none, none, 9223372036854775808.0},
        {json("2147483648"), 2147483648, none, 2147483648.0},
        {json("1e400"), 1, 1, none},
        {json("1e-400"), 1, 1, 0.0},
        {json(nullptr), none, none, none},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.value.dump());
        // Text digits must not pass through a double on the way: 9007199254740993 is 2^53 + 1,
        // which a double rounds to the 9007199254740992 of the last column. For "1e400" the
        // integer readers stop at the "e" and give 1, while the double overflows to nothing.
        EXPECT_EQ(sys::looseIntegerValue(r.value), r.integer);
        EXPECT_EQ(sys::looseIntValue(r.value), r.small);
        // Compares exactly, but -0.0 equals 0.0, so the "-0" row does not check the sign.
        EXPECT_EQ(sys::looseNumberValue(r.value), r.number);
    }
}

// The array row holds an object that does have "text", so a reader that looked inside elements
// would be caught. A discarded value is what the library's parser returns for bad input when told
// not to throw.
TEST(JsonField, ValuesThatAreNotObjectsGiveNothing) {
    for (const json& notObject :
         {json(nullptr), json(42), json("text"), json(true), json::array({json::object({{"text", "abc"}})}),
          json(json::value_t::discarded)}) {
        SCOPED_TRACE(notObject.dump());
        const Reading got = read(notObject, "text");
        // An optional tests true when it holds a value, so a flag that wrongly read as false would
        // fail here too.
        EXPECT_FALSE(got.text || got.keyText || got.anyText || got.integer || got.number || got.flag);
        EXPECT_FALSE(got.object || got.array);
        EXPECT_EQ(sys::field(notObject, "text"), nullptr);
    }
}

TEST(JsonField, IntegerRangesAndNestedMembers) {
    // Both bounds are inclusive: 42 passes 0 to 42 and fails 0 to 41, and 3.0 passes 3 to 3.
    EXPECT_EQ(sys::integerField(kObject, "int", 0, 42), 42);
    EXPECT_EQ(sys::integerField(kObject, "int", 0, 41), std::nullopt);
    EXPECT_EQ(sys::integerField(kObject, "neg", 0, 100), std::nullopt);
    EXPECT_EQ(sys::integerField(kObject, "integral", 3, 3), 3);
    EXPECT_EQ(sys::integerField(kObject, "huge", 0, 100), std::nullopt);
    EXPECT_EQ(sys::integerValue(json(-0.0)), 0);
    // NaN compares false with any bound, so a check that only refuses values below or above the
    // range would let it through to the cast.
    EXPECT_EQ(sys::integerValue(json(std::numeric_limits<double>::quiet_NaN())), std::nullopt);
    EXPECT_EQ(sys::integerValue(json(std::numeric_limits<double>::infinity())), std::nullopt);
    EXPECT_EQ(sys::integerValue(json("12")), std::nullopt);
    // The range applies to numbers read from text as well: 12 is above 11.
    EXPECT_EQ(sys::integerOrTextValue(json("12"), 0, 11), std::nullopt);
    // Accepting text does not loosen the rule for numbers: 2.5 is refused, where the loose reader
    // would give 2.
    EXPECT_EQ(sys::integerOrTextValue(json(2.5)), std::nullopt);

    const json* inner = sys::objectField(kObject, "inner");
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(sys::textField(*inner, "name"), "n");
    EXPECT_EQ(sys::integerField(*inner, "count"), 2);
    EXPECT_EQ(sys::textField(kObject, "name"), std::nullopt) << "members of a nested object are not the outer's";
    const json* list = sys::arrayField(kObject, "list");
    ASSERT_NE(list, nullptr);
    // A string element gives its bare contents, without the quotes it has when the whole list is
    // written as text.
    EXPECT_EQ(sys::valueText((*list)[0]), "1");
    EXPECT_EQ(sys::valueText((*list)[1]), "two");
}

// The byte 0xFF never occurs in UTF-8, and the library's dump throws on it by default. It sits
// inside a list so that the text has to come from writing out JSON; the expected bytes EF BF BD
// are U+FFFD, the replacement character.
TEST(JsonField, AnyValueTextDoesNotThrowOnBytesThatAreNotUtf8) {
    const json bad = {{"list", json::array({std::string("a\xff")})}};
    EXPECT_EQ(sys::keyText(bad, "list", sys::KeyText::AnyValue), "[\"a\xEF\xBF\xBD\"]");
}
