#pragma once
// Dates as text with the platform's pattern letters, in local time (the
// process clock's time zone, see Clock::setTimeZoneOffset) and English names:
// y/yyyy year, YYYY week-based year, M/MM/MMM/MMMM month, d/dd day, E/EEEE
// weekday, H/HH and h/hh hour, m/mm minute, s/ss second, S.. fraction,
// a AM/PM, Z offset ("+0800"); text in single quotes is literal.
#include <optional>
#include <string>
#include <string_view>

#include "platform/sys/Clock.h"

namespace sys {

// Week rule for the week-based year "Y": first day of the week (1 = Sunday ..
// 7 = Saturday) and how many days of the new year the first week needs. The
// default is ISO 8601: Monday and 4.
struct WeekRule {
    int firstWeekday = 2;
    int minimumDaysInFirstWeek = 4;
};
void setWeekRule(WeekRule rule);
WeekRule weekRule();

// t as text in pattern, in local time.
std::string formatDate(TimePoint t, std::string_view pattern);
// The date that text gives in pattern (numeric fields, literals and Z), read
// as local time unless it carries Z; nullopt when text does not match.
std::optional<TimePoint> parseDate(std::string_view text, std::string_view pattern);

}  // namespace sys
