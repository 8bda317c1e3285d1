// Text, hash and data helpers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "kit/DataAdditions.h"
#include "kit/DateHelper.h"
#include "kit/MD5Encrypt.h"
#include "kit/MutableStringHelper.h"
#include "kit/StringAddition.h"
#include "kit/StringIndempotentPercentEscapes.h"
#include "kit/StringRangeAvoidance.h"
#include "kit/StringUUID.h"
#include "kit/StringUtils.h"
#include "tests/support/VirtualClock.h"

using nlohmann::json;
using std::nullopt;
using std::optional;
using std::string;

// Each row's call runs while the table is being built, so an exception in one of them would end
// the test before the first comparison.
TEST(Strings, TextFunctionsTable) {
    struct Case {
        const char* what;
        // Being optional, the column takes both functions that return plain text and functions
        // that may return nothing, and it keeps an absent result apart from an empty one.
        optional<string> got;
        optional<string> want;
    };
    // Lengths and positions count characters, not bytes. The limit includes the dots: 8 leaves 5
    // characters plus "...", and 3 leaves none, while a text of exactly 3 passes unchanged. In
    // "héllo" the range at 1 of length 3 covers "é", "l" and "l", although "é" takes two bytes, so
    // "hELo" remains. Decoding "&amp;lt;" goes on to "<", because the ampersand it yields
    // completes a second entity. The NUL row passes an explicit length of 7 to get the tail into
    // the string, and still expects the digest of "abc".
    const Case cases[] = {
        {"decode space, keep plus", URLDecodedString("a+b%20c"), "a+b c"},
        {"decode UTF-8", URLDecodedString("%C3%A9"), "é"},
        {"decode lone lead byte", URLDecodedString("%E4"), nullopt},
        {"decode malformed escape", URLDecodedString("100%"), nullopt},
        {"trimLeft keeps newline", trimLeft(" \t\nab "), "\nab "},
        {"trimLastSpace of two", trimLastSpace("ab  "), "ab "},
        {"trimLastSpace of one", trimLastSpace("ab "), "ab "},
        {"trimLastSpace single char", trimLastSpace(" "), " "},
        {"trim leading set", stringByTrimmingLeadingCharactersInSet("xxyaxy", characterSetWithCharactersInString("xy")),
         "axy"},
        {"trim trailing set", stringByTrimmingTrailingCharactersInSet("xxyaxy", characterSetWithCharactersInString("xy")),
         "xxya"},
        {"trim leading all", stringByTrimmingLeadingWhitespaceAndNewlineCharacters(" \n\u3000"), ""},
        {"trim trailing", stringByTrimmingTrailingWhitespaceAndNewlineCharacters(" a \r\n"), " a"},
        {"trimmed", trimmedString("\t a b \n"), "a b"},
        {"max length 8 of 11", stringWithMaxLength("Hello World", 8), "Hello..."},
        {"max length 3 of 4", stringWithMaxLength("abcd", 3), "..."},
        {"max length 3 of 3", stringWithMaxLength("abc", 3), "abc"},
        {"max length counts characters", stringWithMaxLength("你好世界你好", 5), "你好..."},
        {"url without last ?", urlWithoutParameters("p?a=1?b"), "p?a=1"},
        {"url without ?", urlWithoutParameters("p/a"), "p/a"},
        {"replace range", stringByReplacingRange("héllo", 1, 3, "EL"), "hELo"},
        {"html encode", htmlEncodedString("<a href=\"x\">'&'</a>"),
         "&lt;a href=&quot;x&quot;&gt;&apos;&amp;&apos;&lt;/a&gt;"},
        {"html decode escaped entity", htmlDecodedString("&amp;lt;"), "<"},
        {"html decode", htmlDecodedString("&quot;a&apos; &gt; b"), "\"a' > b"},
        {"first string", firstNonNsNullStringWithString({nullptr, 3, "x", "y"}), "x"},
        {"first string none", firstNonNsNullStringWithString({nullptr, json::array()}), nullopt},
        {"after substring", substringAfterSubstring("key=value=x", "="), "value=x"},
        {"after missing", substringAfterSubstring("abc", "z"), nullopt},
        {"replace escapes once", stringByReplacingPercentEscapesOnce("a%20b"), "a b"},
        {"replace escapes fails", stringByReplacingPercentEscapesOnce("%E4x"), "%E4x"},
        {"add escapes once", stringByAddingPercentEscapesOnce("http://h/a b?q=é#f"),
         "http://h/a%20b?q=%C3%A9#f"},
        {"add escapes idempotent", stringByAddingPercentEscapesOnce("http://h/a%20b"), "http://h/a%20b"},
        {"md5 of empty is absent", stringFromMD5(""), nullopt},
        {"md5 stops at NUL", stringFromMD5(string("abc\0def", 7)), "900150983cd24fb0d6963f7d28e17f72"},
        {"encrypt of empty", MD5Encrypt::encrypt(""), "d41d8cd98f00b204e9800998ecf8427e"},
        {"hex of bytes", hexString({0x0a, 0xff, 0x00}), "0aff00"},
        {"hex of nothing", hexString({}), ""},
    };
    // EXPECT_EQ carries on after a mismatch, so one bad row does not hide those behind it; the
    // label tells which row it was.
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

// The lengths matter as much as the texts. MD5 works on 64-byte blocks and appends at least 9
// bytes: 26 letters fit one block, 62 characters spill their padding into a second (62 + 9 = 71),
// and 80 characters fill a block with data alone.
TEST(Strings, Md5MatchesRfc1321Vectors) {
    const std::pair<const char*, const char*> vectors[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& [text, digest] : vectors) {
        EXPECT_EQ(MD5Encrypt::encrypt(text), digest) << text;
        // The first character of the empty vector is its terminating NUL. That vector goes through
        // encrypt alone, since stringFromMD5 returns nothing for an empty text.
        if (*text) {
            EXPECT_EQ(stringFromMD5(text), digest) << text;
        }
    }
}

TEST(Strings, BlankTest) {
    EXPECT_TRUE(isEmpty(""));
    // The ideographic space U+3000 counts as blank too, so the test has to look at characters
    // rather than at single ASCII bytes.
    EXPECT_TRUE(isEmpty(" \t\r\n\u3000"));
    // Blank means that the whole text is whitespace; one letter between spaces is enough to make
    // it false.
    EXPECT_FALSE(isEmpty(" a "));
    EXPECT_FALSE(isEmpty(optional<string>{}));  // an absent text is not blank
    EXPECT_TRUE(isEmpty(optional<string>{" "}));
}

// Two outcomes must stay apart here: an odd number of digits gives no data at all, while a pair
// that cannot be read ends the conversion and keeps the bytes gathered so far.
TEST(Strings, HexToData) {
    using Bytes = std::vector<uint8_t>;
    EXPECT_EQ(dataFromHexString("0aff"), (Bytes{0x0a, 0xff}));
    EXPECT_EQ(dataFromHexString("0afF"), (Bytes{0x0a, 0xff}));  // only a pair's first digit must be lower case
    // The first pair is read, then the second starts with an upper-case digit and ends the run,
    // leaving one byte.
    EXPECT_EQ(dataFromHexString("0aFF"), Bytes{0x0a});
    // Stopping at the very first pair gives data of zero length, which is not the same as nullopt.
    EXPECT_EQ(dataFromHexString("A0"), Bytes{});
    EXPECT_EQ(dataFromHexString("01A0ff"), Bytes{0x01});      // stops at the upper-case pair
    EXPECT_EQ(dataFromHexString("1g"), Bytes{0x01});           // second digit not hex: first one counts
    // Three digits cannot be split into pairs, so even the readable "ab" is not returned.
    EXPECT_EQ(dataFromHexString("abc"), nullopt);
    EXPECT_EQ(dataFromHexString(""), Bytes{});
}

TEST(Strings, QuerySplitting) {
    // The value is the text between the first and the second "=", so "b=2=3" gives "2". For a
    // repeated key the last one wins, which is why "a" ends as "4".
    EXPECT_EQ(queryToDictionary("a=1&b=2=3&a=4"), (json{{"a", "4"}, {"b", "2"}}));
    // Pieces without "=" carry no value and are skipped, the empty text too.
    EXPECT_EQ(queryToDictionary("flag&a=1&&"), (json{{"a", "1"}}));
    // The result is an empty object, not a null, so a caller can look keys up in it without a
    // check.
    EXPECT_EQ(queryToDictionary(""), json::object());
    // A piece with "=" counts even when nothing stands before it; the value is then stored under
    // the empty key.
    EXPECT_EQ(queryToDictionary("=x"), (json{{"", "x"}}));

    // Here a piece with two inner glues is dropped: "b:2:3" leaves no entry, whereas
    // queryToDictionary keeps the part up to the second "=".
    EXPECT_EQ(explodeToDictionaryInnerGlue("a:1;b:2:3;c:4;a:5", ":", ";"), (json{{"a", "5"}, {"c", "4"}}));
    // This variant lower-cases the key as well as decoding the value. The last argument decides
    // whether "+" stands for a space.
    EXPECT_EQ(explodeToDictionaryInnerGlueUTF8Decode("Name=a+b%21", "=", "&", true), (json{{"name", "a b!"}}));
    // With the flag off the plus stays, but percent escapes are still decoded.
    EXPECT_EQ(explodeToDictionaryInnerGlueUTF8Decode("Name=a+b%21", "=", "&", false), (json{{"name", "a+b!"}}));
    // A value that does not decode is kept as it was.
    EXPECT_EQ(explodeToDictionaryInnerGlueUTF8Decode("K=%E4+", "=", "&", true), (json{{"k", "%E4%20"}}));
}

TEST(Strings, MutableBuildingBlocks) {
    string s = "n=";
    // Each add changes s and hands it on, so the calls nest from the inside out: "x", then 12,
    // then 1.5. The array has no text form and appends nothing.
    add(add(add(add(s, "x"), 12), 1.5), json::array());
    EXPECT_EQ(s, "n=x121.5");
    EXPECT_EQ(substringFromLast(s), "n=x121.");
    string wide = "a你";
    // One character is taken off, not one byte: the last character here is three bytes long in
    // UTF-8.
    EXPECT_EQ(substringFromLast(wide), "a");
    string empty;
    EXPECT_EQ(substringFromLast(empty), "");

    testsupport::ScopedVirtualClock clock(std::chrono::system_clock::from_time_t(1700000000));
    // The fraction tells cutting off from rounding: 1700000001.75 rounded would give 1700000002.
    clock.advanceSeconds(1.75);
    EXPECT_EQ(timestamp(), "1700000001");  // whole seconds on the process clock
}

namespace {
// 36 characters: upper-case hex in groups 8-4-4-4-12 joined by "-".
bool isUuidText(const string& s) {
    // Checking the length first makes the fixed dash positions below valid for the text.
    if (s.size() != 36) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // The positions follow from the group lengths: 8, then 8+1+4 = 13, 13+1+4 = 18 and 18+1+4
        // = 23, which leaves 12 digits at 24 to 35.
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        // Comparing the two conditions catches both errors at once, a missing dash at a group's
        // end and a stray dash inside a group.
        if (dash != (s[i] == '-')) return false;
        if (!dash && !((s[i] >= '0' && s[i] <= '9') || (s[i] >= 'A' && s[i] <= 'F'))) return false;
    }
    return true;
}
}  // namespace

TEST(Strings, Uuids) {
    const string a = nonce(), b = stringWithUUID();
    EXPECT_TRUE(isUuidText(a)) << a;
    EXPECT_TRUE(isUuidText(b)) << b;
    // A well-formed constant would pass the checks above; this one requires two calls to give
    // different values.
    EXPECT_NE(a, b);
}

TEST(Strings, RangeQuestions) {
    // An empty needle is never found, not even in an empty text. std::string::find would report
    // position 0 in both cases.
    EXPECT_FALSE(hasSubstring("", ""));
    EXPECT_FALSE(hasSubstring("abc", ""));
    EXPECT_FALSE(hasSubstring("abc", nullopt));
    EXPECT_TRUE(hasSubstring("abc", "bc"));
    EXPECT_TRUE(isEqualToStringIgnoringCase("Hello", "hELLO"));
    // The comparison ignores width as well as case, so full-width lower-case letters equal ASCII
    // capitals.
    EXPECT_TRUE(isEqualToStringIgnoringCase("ABC", "ａｂｃ"));  // full-width letters
    EXPECT_FALSE(isEqualToStringIgnoringCase("abc", "abd"));
    EXPECT_FALSE(isEqualToStringIgnoringCase("abc", nullopt));
}

namespace {
// Runs the date questions at a fixed offset of UTC+8.
class DateQuestions : public ::testing::Test {
protected:
    void SetUp() override {
        // The value is copied into a string because a later setenv may invalidate the pointer that
        // getenv returned.
        if (const char* v = std::getenv("LC_ALL")) lcAll_ = v;
        sys::Clock::setTimeZoneOffset(8 * 3600);
    }
    void TearDown() override {
        // The offset is set on the class, not on an object, so it would otherwise stay in force
        // for tests that run later in the same process.
        sys::Clock::setTimeZoneOffset(std::nullopt);
        // An unset variable and one set to an empty text are different states, so the unset case
        // is restored with unsetenv.
        if (lcAll_) setenv("LC_ALL", lcAll_->c_str(), 1);
        else unsetenv("LC_ALL");
    }
    // A date at the given local time (UTC+8).
    static std::chrono::system_clock::time_point local(int y, int mon, int d, int h, int m, int s) {
        // Zeroing the struct gives the fields not set below a defined value. Years count from 1900
        // and months from 0, so March 2026 is stored as 126 and 2.
        std::tm tm{};
        tm.tm_year = y - 1900;
        tm.tm_mon = mon - 1;
        tm.tm_mday = d;
        tm.tm_hour = h;
        tm.tm_min = m;
        tm.tm_sec = s;
        // timegm reads the fields as UTC whatever the machine's own zone is. Taking off 8 hours
        // turns local time into UTC: midnight on 5 March becomes 16:00 on 4 March.
        return std::chrono::system_clock::from_time_t(timegm(&tm) - 8 * 3600);
    }

private:
    optional<string> lcAll_;
};
}  // namespace

TEST_F(DateQuestions, TimeOfDayAndSameDay) {
    // The value is hours with a decimal fraction: 13 + 30/60 + 36/3600 = 13.51. The tolerance
    // leaves room for the rounding of a float.
    EXPECT_NEAR(floatFromDate(local(2026, 3, 5, 13, 30, 36)), 13.51f, 1e-5);
    EXPECT_FLOAT_EQ(floatFromDate(local(2026, 3, 5, 0, 0, 0)), 0.0f);
    // The first and last second of a day belong together, while the next line takes two times one
    // second apart on either side of midnight.
    EXPECT_TRUE(isInSameDayWithDate(local(2026, 3, 5, 0, 0, 0), local(2026, 3, 5, 23, 59, 59)));
    EXPECT_FALSE(isInSameDayWithDate(local(2026, 3, 5, 23, 59, 59), local(2026, 3, 6, 0, 0, 0)));
    // 23:30 UTC on the 4th is already the 5th here.
    const auto utc = std::chrono::system_clock::from_time_t(1772667000);  // 2026-03-04 23:30:00 UTC
    // Eight hours later it is 07:30 on the 5th. Comparing UTC days would put the two times on
    // different dates and fail here.
    EXPECT_TRUE(isInSameDayWithDate(utc, local(2026, 3, 5, 12, 0, 0)));
}

TEST_F(DateQuestions, TwelveHourClockFollowsTheLocale) {
    // LC_ALL overrides the other locale variables, so the answer does not depend on how the
    // machine is set up. The fixture restores it afterwards.
    setenv("LC_ALL", "C", 1);
    EXPECT_FALSE(is12HourFormat());
    setenv("LC_ALL", "en_US.UTF-8", 1);
    // scripts/setup installs it.
    const locale_t us = newlocale(LC_TIME_MASK, "en_US.UTF-8", static_cast<locale_t>(nullptr));
    // A missing locale is a matter of the machine, so the test is skipped rather than failed; the
    // check of the "C" locale has already run by then.
    if (us == static_cast<locale_t>(nullptr)) GTEST_SKIP() << "en_US.UTF-8 locale not installed";
    freelocale(us);
    EXPECT_TRUE(is12HourFormat());
}
