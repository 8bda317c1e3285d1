/*
 * Answers questions about time points by breaking them down into local calendar fields. The public
 * functions share one conversion that follows the process's time zone, so the same time point can
 * give another hour or day once the zone changes. The 12-hour question is settled by formatting
 * the present time and searching the text for the locale's AM or PM marker.
 */
#include "kit/DateHelper.h"

#include <langinfo.h>
#include <locale.h>

#include <ctime>
#include <string>

namespace {
std::tm localTime(std::chrono::system_clock::time_point t) {
    const std::time_t secs = std::chrono::system_clock::to_time_t(t);
    std::tm tm{};
    // localtime_r, unlike localtime, need not read the time zone setting itself, so tzset comes
    // first.
    tzset();
    localtime_r(&secs, &tm);
    return tm;
}
}  // namespace

float floatFromDate(std::chrono::system_clock::time_point date) {
    const std::tm tm = localTime(date);
    return static_cast<float>(tm.tm_hour) + static_cast<float>(tm.tm_min) / 60.0f +
           static_cast<float>(tm.tm_sec) / 3600.0f;
}

bool is12HourFormat() {
    // The locale the user chose in the environment (LC_ALL / LC_TIME / LANG),
    // falling back to the neutral one when it is not installed.
    locale_t loc = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(nullptr));
    if (!loc) loc = newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(nullptr));
    if (!loc) return false;
    const std::tm tm = localTime(std::chrono::system_clock::now());
    char buf[128];
    const std::size_t n = strftime_l(buf, sizeof buf, nl_langinfo_l(T_FMT, loc), &tm, loc);
    const std::string text(buf, n);
    const std::string am = nl_langinfo_l(AM_STR, loc);
    const std::string pm = nl_langinfo_l(PM_STR, loc);
    // The texts from nl_langinfo_l belong to the locale, so they are copied before it is freed.
    freelocale(loc);
    // An empty marker is skipped because searching for "" succeeds at position 0 and would report
    // a 12-hour clock.
    return (!am.empty() && text.find(am) != std::string::npos) || (!pm.empty() && text.find(pm) != std::string::npos);
}

bool isInSameDayWithDate(std::chrono::system_clock::time_point date, std::chrono::system_clock::time_point other) {
    const std::tm a = localTime(date);
    const std::tm b = localTime(other);
    return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday;
}
