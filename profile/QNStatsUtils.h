#pragma once
// Small helpers of the statistics client: escapes, reachability, the day
// text, version comparison and MD5 text.
#include <optional>
#include <string>

class QNStatsUtils {
public:
    // "+" becomes a space, then escapes are removed; a malformed escape
    // leaves the text as it was.
    static std::string decodeFromPercentEscapeString(const std::string& s);
    static bool connected();
    static bool WIFIConnected();
    // Today's local date as "yyyy-MM-dd".
    static std::string getToday();
};

class QNStatsVersionCompare {
public:
    // 0: first is lower, 1: equal, 2: first is higher.
    static int compareVersion(const std::string& a, const std::string& b);
};

// Lower-case hex MD5 of the text; nothing for an empty text.
std::optional<std::string> stringFromMD5(const std::string& s);
