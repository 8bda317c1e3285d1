/*
 * Turns time points into text and back by letter patterns. Both directions start by splitting the
 * pattern into the same pieces: formatDate appends text for each piece, while parseDate moves a
 * cursor through its input and gives up at the first mismatch. They accept different letters:
 * month and weekday names, AM/PM and the 12-hour clock are written but not read back. Week-based
 * years depend on one process-wide rule kept behind a mutex, so setting it changes later output on
 * every thread.
 */
#include "platform/sys/DateFormat.h"

#include <cctype>
#include <cstdio>
#include <mutex>
#include <vector>

namespace sys {

namespace {
using namespace std::chrono;
using Secs = std::chrono::seconds;  // sys::seconds() is the double-taking helper

std::mutex gRuleMutex;
WeekRule gRule;

const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                               "July",    "August",   "September", "October", "November", "December"};
// Sunday comes first to match tm_wday, which counts from 0; WeekRule::firstWeekday counts the same
// days from 1.
const char* const kWeekdays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                 "Thursday", "Friday", "Saturday"};

// One pattern piece: a run of one letter, or literal text.
struct Token {
    char letter;  // 0 for literal text
    int count;
    std::string text;
};

// Splits "yyyy-MM'T'HH" into y×4, "-", M×2, "T", H×2. A doubled quote gives one quote character,
// inside quoted text or outside it.
std::vector<Token> tokenize(std::string_view pattern) {
    std::vector<Token> out;
    auto literal = [&](char c) {
        // Neighbouring literal characters, quoted or not, join one piece; a new piece starts only
        // at the beginning or after a letter run.
        if (out.empty() || out.back().letter != 0) out.push_back({0, 0, {}});
        out.back().text += c;
    };
    for (size_t i = 0; i < pattern.size();) {
        char c = pattern[i];
        if (c == '\'') {
            if (i + 1 < pattern.size() && pattern[i + 1] == '\'') {
                literal('\'');
                i += 2;
                continue;
            }
            size_t j = i + 1;
            for (; j < pattern.size(); ++j) {
                if (pattern[j] != '\'') {
                    literal(pattern[j]);
                } else if (j + 1 < pattern.size() && pattern[j + 1] == '\'') {
                    literal('\'');
                    ++j;
                } else {
                    break;
                }
            }
            // Steps past the closing quote. When the quote is never closed, the rest of the
            // pattern has become literal and i ends beyond the size, which stops the loop.
            i = j + 1;
        } else if (std::isalpha(static_cast<unsigned char>(c))) {
            size_t j = i;
            while (j < pattern.size() && pattern[j] == c) ++j;
            out.push_back({c, static_cast<int>(j - i), {}});
            i = j;
        } else {
            literal(c);
            ++i;
        }
    }
    return out;
}

// The width is a minimum: 7 at width 2 gives "07", while 2024 at width 1 stays "2024".
std::string padded(long long v, int width) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%0*lld", width, v);
    return buf;
}

// Start (a day) of week 1 of week-based year y under rule.
sys_days weekYearStart(int y, const WeekRule& rule) {
    sys_days jan1 = sys_days{year{y} / January / 1};
    int wd = static_cast<int>(weekday{jan1}.c_encoding());  // 0 = Sunday
    // Adding 7 keeps the remainder from going negative: a Sunday (0) under a Monday start gives (0
    // - 1 + 7) % 7 = 6.
    int back = (wd - (rule.firstWeekday - 1) + 7) % 7;       // days since week start
    sys_days start = jan1 - days{back};
    // 7 - back is how many days of the new year fall in the week holding 1 January. For 2021 under
    // the default rule, 1 January is a Friday, so back is 4 and the week has only 3 such days:
    // week 1 moves from 28 December to 4 January.
    if (7 - back < rule.minimumDaysInFirstWeek) start += days{7};
    return start;
}

// Days around New Year can belong to a neighbouring year: by default 1 January 2021 gives 2020,
// and 30 December 2019 gives 2020. The rule is copied once so that both comparisons use the same
// one.
int weekBasedYear(sys_days day, int calendarYear) {
    WeekRule rule = weekRule();
    if (day < weekYearStart(calendarYear, rule)) return calendarYear - 1;
    if (day >= weekYearStart(calendarYear + 1, rule)) return calendarYear + 1;
    return calendarYear;
}

std::string zoneText(long offset) {
    char sign = offset < 0 ? '-' : '+';
    // The sign is taken off first, so that the division and remainder stay positive: -12600 gives
    // 3 and 30, hence "-0330".
    long a = offset < 0 ? -offset : offset;
    return sign + padded(a / 3600, 2) + padded((a % 3600) / 60, 2);
}
}  // namespace

void setWeekRule(WeekRule rule) {
    std::lock_guard lk(gRuleMutex);
    gRule = rule;
}

WeekRule weekRule() {
    std::lock_guard lk(gRuleMutex);
    return gRule;
}

std::string formatDate(TimePoint t, std::string_view pattern) {
    const std::tm tm = Clock::localTime(t);
    const int yearValue = tm.tm_year + 1900;
    const sys_days day = sys_days{year{yearValue} / (tm.tm_mon + 1) / tm.tm_mday};
    // Fraction of the second, from the time point itself.
    auto sinceSecond = t.time_since_epoch() % Secs(1);
    // The remainder takes the sign of the time, so before 1970 it can be negative: -0.25 s becomes
    // 0.75 s into the second.
    if (sinceSecond < TimePoint::duration::zero()) sinceSecond += Secs(1);
    const long long nanos = duration_cast<nanoseconds>(sinceSecond).count();

    std::string out;
    for (const Token& tok : tokenize(pattern)) {
        const int n = tok.count;
        switch (tok.letter) {
            case 0: out += tok.text; break;
            case 'y':
            case 'Y': {
                int y = tok.letter == 'y' ? yearValue : weekBasedYear(day, yearValue);
                out += n == 2 ? padded(y % 100, 2) : padded(y, n);
                break;
            }
            case 'M':
                if (n >= 4) out += kMonths[tm.tm_mon];
                else if (n == 3) out += std::string(kMonths[tm.tm_mon], 3);
                else out += padded(tm.tm_mon + 1, n);
                break;
            case 'd': out += padded(tm.tm_mday, n); break;
            case 'E':
                out += n >= 4 ? std::string(kWeekdays[tm.tm_wday]) : std::string(kWeekdays[tm.tm_wday], 3);
                break;
            case 'H': out += padded(tm.tm_hour, n); break;
            // Hours 0 and 12 both show as 12; 13 shows as 1.
            case 'h': out += padded(tm.tm_hour % 12 == 0 ? 12 : tm.tm_hour % 12, n); break;
            case 'm': out += padded(tm.tm_min, n); break;
            case 's': out += padded(tm.tm_sec, n); break;
            case 'S': {
                std::string frac = padded(nanos, 9);
                // Digits are cut, not rounded, so a fraction never carries into the seconds
                // already written: 45 ms is "045000000", and SSS takes "045".
                out += n <= 9 ? frac.substr(0, static_cast<size_t>(n)) : frac + std::string(n - 9, '0');
                break;
            }
            case 'a': out += tm.tm_hour < 12 ? "AM" : "PM"; break;
            case 'Z': out += zoneText(tm.tm_gmtoff); break;
            // A letter without a meaning here is written as it stands, but parseDate rejects it
            // unless quoted.
            default: out += std::string(static_cast<size_t>(n), tok.letter);
        }
    }
    return out;
}

// Fields absent from the pattern keep these starting values, so a time alone lands on 1 January
// 1970. When a field occurs twice, the later one wins.
std::optional<TimePoint> parseDate(std::string_view text, std::string_view pattern) {
    int y = 1970, mon = 1, d = 1, h = 0, mi = 0, s = 0;
    long long nanos = 0;
    std::optional<long> zone;
    size_t pos = 0;
    auto number = [&](int minDigits, int maxDigits, long long& v) {
        size_t start = pos;
        v = 0;
        while (pos < text.size() && pos - start < static_cast<size_t>(maxDigits) &&
               std::isdigit(static_cast<unsigned char>(text[pos])))
            v = v * 10 + (text[pos++] - '0');
        return pos - start >= static_cast<size_t>(minDigits);
    };
    const std::vector<Token> tokens = tokenize(pattern);
    for (size_t k = 0; k < tokens.size(); ++k) {
        const Token& tok = tokens[k];
        // A numeric field followed directly by another takes exactly its width.
        const bool packed = k + 1 < tokens.size() && tokens[k + 1].letter != 0;
        // In "yyyyMMdd" the year must stop after four digits to leave "0315" of "20240315" for the
        // month and day. The last field, or one before literal text, may be shorter than its
        // letter run.
        const int maxDigits = packed ? tok.count : 9;
        const int minDigits = packed ? tok.count : 1;
        long long v = 0;
        switch (tok.letter) {
            case 0:
                // The cursor never passes the end of the text, so substr cannot throw; text that
                // ends early simply compares unequal.
                if (text.substr(pos, tok.text.size()) != tok.text) return std::nullopt;
                pos += tok.text.size();
                break;
            case 'y':
            case 'Y':
                if (!number(minDigits, maxDigits, v)) return std::nullopt;
                y = static_cast<int>(tok.count == 2 ? 2000 + v : v);
                break;
            case 'M':
                if (!number(minDigits, std::min(maxDigits, 2), v) || v < 1 || v > 12) return std::nullopt;
                mon = static_cast<int>(v);
                break;
            case 'd':
                if (!number(minDigits, std::min(maxDigits, 2), v) || v < 1 || v > 31) return std::nullopt;
                d = static_cast<int>(v);
                break;
            case 'H':
                if (!number(minDigits, std::min(maxDigits, 2), v) || v > 23) return std::nullopt;
                h = static_cast<int>(v);
                break;
            case 'm':
                if (!number(minDigits, std::min(maxDigits, 2), v) || v > 59) return std::nullopt;
                mi = static_cast<int>(v);
                break;
            case 's':
                // 60 admits a leap second; the sum below carries it into the next minute.
                if (!number(minDigits, std::min(maxDigits, 2), v) || v > 60) return std::nullopt;
                s = static_cast<int>(v);
                break;
            case 'S': {
                size_t start = pos;
                if (!number(1, 9, v)) return std::nullopt;
                // Scales by the digits actually read, leading zeros included: "5" becomes
                // 500000000 ns and "045" becomes 45000000.
                for (size_t digits = pos - start; digits < 9; ++digits) v *= 10;
                nanos = v;
                break;
            }
            case 'Z': {
                // The length check comes first, as it also guards the reads of text[pos].
                if (pos + 5 > text.size() || (text[pos] != '+' && text[pos] != '-')) return std::nullopt;
                long sign = text[pos] == '-' ? -1 : 1;
                ++pos;
                long long hhmm;
                if (!number(4, 4, hhmm)) return std::nullopt;
                zone = sign * ((hhmm / 100) * 3600 + (hhmm % 100) * 60);
                break;
            }
            default: return std::nullopt;  // names are not read back
        }
    }
    if (pos != text.size()) return std::nullopt;
    year_month_day ymd{year{y}, month{static_cast<unsigned>(mon)}, day{static_cast<unsigned>(d)}};
    // Catches days that pass the 1 to 31 check but not their month, such as 30 February.
    if (!ymd.ok()) return std::nullopt;
    TimePoint asUtc = time_point_cast<TimePoint::duration>(sys_days{ymd} + hours{h} + minutes{mi} +
                                                           Secs{s} + nanoseconds{nanos});
    if (zone) return asUtc - Secs{*zone};
    // Local time: take the offset at the guess, then once more at the result
    // (a daylight-saving change between them).
    TimePoint guess = asUtc - Secs{Clock::timeZoneOffset(asUtc)};
    // Say the offset drops from +2 h to +1 h at 01:00 UTC and the text says 01:30 that day. The
    // first lookup finds +1 h and guesses 00:30 UTC; the second finds +2 h there and gives 23:30
    // UTC the day before, which does read 01:30 locally.
    return asUtc - Secs{Clock::timeZoneOffset(guess)};
}

}  // namespace sys
