/*
 * Checks date formatting and parsing under a fixed zone of +0800. Times are built in UTC, so
 * expected texts run eight hours ahead. The zone and the week rule are process-wide, so the
 * fixture puts both back after each test.
 */
#include <gtest/gtest.h>

#include "platform/sys/DateFormat.h"

using namespace std::chrono;

namespace {
sys::TimePoint utc(int y, unsigned m, unsigned d, int h = 0, int mi = 0, int s = 0) {
    return sys_days{year{y} / month{m} / day{d}} + hours{h} + minutes{mi} + seconds{s};
}

class DateFormatTest : public ::testing::Test {
protected:
    void SetUp() override { sys::Clock::setTimeZoneOffset(8 * 3600); }
    void TearDown() override {
        sys::Clock::setTimeZoneOffset(std::nullopt);
        sys::setWeekRule({});
    }
};
}  // namespace

TEST_F(DateFormatTest, PatternsTheAppUses) {
    auto t = utc(2020, 3, 5, 1, 2, 3) + milliseconds(45);  // 09:02:03.045 at +0800
    const std::pair<const char*, const char*> cases[] = {
        {"yyyy-MM-dd HH:mm:ss", "2020-03-05 09:02:03"},
        {"yyyy-MM-dd", "2020-03-05"},
        {"yyyy.M.d HH:mm.ss", "2020.3.5 09:02.03"},
        {"Z", "+0800"},
        {"HH", "09"},
        {"h:mm a", "9:02 AM"},
        {"EEE d MMM yy", "Thu 5 Mar 20"},
        {"ss.SSS", "03.045"},
        {"'at' HH'h' ''", "at 09h '"},
    };
    for (const auto& [pattern, text] : cases) EXPECT_EQ(sys::formatDate(t, pattern), text) << pattern;
    // The sign covers hours and minutes together: -19800 seconds must print as -0530.
    sys::Clock::setTimeZoneOffset(-(5 * 3600 + 30 * 60));
    EXPECT_EQ(sys::formatDate(t, "Z"), "-0530");
}

TEST_F(DateFormatTest, WeekBasedYearDiffersFromTheCalendarYearAroundNewYear) {
    // Local dates (+0800); ISO weeks: 2019-12-30 is in week 1 of 2020,
    // 2021-01-01 in the last week of 2020.
    EXPECT_EQ(sys::formatDate(utc(2019, 12, 30, 12), "YYYY-MM-dd"), "2020-12-30");
    // A Sunday, the last day of its ISO week, so still in 2019.
    EXPECT_EQ(sys::formatDate(utc(2019, 12, 29, 12), "YYYY-MM-dd"), "2019-12-29");
    EXPECT_EQ(sys::formatDate(utc(2021, 1, 1, 12), "YYYY-MM-dd"), "2020-01-01");
    EXPECT_EQ(sys::formatDate(utc(2021, 1, 4, 12), "YYYY"), "2021");
    // A Sunday-first rule where one day makes a week.
    sys::setWeekRule({1, 1});
    // The week from Sunday 2020-12-27 to 2021-01-02 holds January 1, so under this rule all of it
    // belongs to 2021.
    EXPECT_EQ(sys::formatDate(utc(2021, 1, 1, 12), "YYYY"), "2021");
    EXPECT_EQ(sys::formatDate(utc(2020, 12, 27, 12), "YYYY"), "2021");
}

TEST_F(DateFormatTest, ParseReadsBackWhatFormatWrote) {
    auto t = utc(2020, 3, 5, 1, 2, 3);
    EXPECT_EQ(sys::parseDate("2020-03-05 09:02:03", "yyyy-MM-dd HH:mm:ss"), t);
    // A zone in the text wins over the set offset.
    EXPECT_EQ(sys::parseDate("2020-03-05 01:02:03 +0000", "yyyy-MM-dd HH:mm:ss Z"), t);
    // Midnight at +0800 is 16:00 UTC the day before.
    EXPECT_EQ(sys::parseDate("20200305", "yyyyMMdd"), utc(2020, 3, 4, 16));
    // A month 13, a February 30, a missing time and a trailing character: each gives nothing
    // rather than a rolled-over or partial date.
    const char* bad[] = {"2020-13-05 09:02:03", "2020-02-30 00:00:00", "2020-03-05", "2020-03-05 09:02:03x"};
    for (const char* text : bad) EXPECT_EQ(sys::parseDate(text, "yyyy-MM-dd HH:mm:ss"), std::nullopt) << text;
}
