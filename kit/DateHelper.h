#pragma once
// Questions about dates, answered in the current time zone and locale.
#include <chrono>

// The time of day in hours: hours + minutes / 60 + seconds / 3600.
float floatFromDate(std::chrono::system_clock::time_point date);
// Whether the current locale writes times of day with AM/PM.
bool is12HourFormat();
// Whether the two dates fall on the same calendar day ("yyyy-MM-dd").
bool isInSameDayWithDate(std::chrono::system_clock::time_point date, std::chrono::system_clock::time_point other);
