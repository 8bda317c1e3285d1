#pragma once
// The one clock of the process. Timers, delayed calls, dates and file ages
// read it, so tests can install a VirtualClock and move time by hand.
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace sys {

using Duration = std::chrono::nanoseconds;
using TimePoint = std::chrono::system_clock::time_point;      // wall time (a date)
using SteadyPoint = std::chrono::steady_clock::time_point;    // monotonic reading

// Seconds as a Duration: seconds(0.25), seconds(30). Beyond what a Duration
// holds (about ±292 years, or infinite) it is the longest one of that sign;
// not a number is none.
constexpr Duration seconds(double s) {
    // 2^63 nanoseconds, exactly a double: the first count a Duration lacks.
    constexpr double kBeyond = 9223372036854775808.0;
    const double nanoseconds = s * 1e9;
    if (!(nanoseconds == nanoseconds)) return Duration::zero();
    if (nanoseconds >= kBeyond) return Duration::max();
    if (nanoseconds <= -kBeyond) return Duration::min();
    return Duration(static_cast<Duration::rep>(nanoseconds));
}
// A Duration as fractional seconds.
constexpr double toSeconds(Duration d) { return std::chrono::duration<double>(d).count(); }

class Clock {
public:
    virtual ~Clock() = default;
    // Wall time now on this clock.
    virtual TimePoint wallNow() const = 0;
    // Monotonic reading now on this clock; never goes back.
    virtual SteadyPoint steadyNow() const = 0;
    // True for a clock that only moves when told to.
    virtual bool isVirtual() const { return false; }

    // The process clock's wall time (a date).
    static TimePoint now();
    // The process clock's monotonic reading.
    static SteadyPoint steady();
    // Seconds since 1970 on the process clock.
    static double secondsSince1970();
    // Milliseconds since 1970 on the process clock.
    static long long millisSince1970();
    // The installed process clock (the real one unless a test installed another).
    static std::shared_ptr<Clock> current();
    // Make c the process clock; nullptr puts the real clock back.
    static void install(std::shared_ptr<Clock> c);

    // Offset of local time from UTC at t, in seconds (+0800 is 28800): the
    // fixed offset set for tests, else the machine's time zone.
    static long timeZoneOffset(TimePoint t);
    // Use a fixed offset from UTC for local time; nullopt goes back to the
    // machine's time zone.
    static void setTimeZoneOffset(std::optional<long> seconds);
    // Broken-down local time of t (tm_gmtoff holds the offset used).
    static std::tm localTime(TimePoint t);
};

// Block the calling (background) thread for d on the process clock. On a
// virtual clock it returns once the clock has been advanced past the end,
// and a pump on the main thread does not wait for the sleeper.
void sleepFor(Duration d);

// The machine's clocks.
class RealClock : public Clock {
public:
    TimePoint wallNow() const override { return std::chrono::system_clock::now(); }
    SteadyPoint steadyNow() const override { return std::chrono::steady_clock::now(); }
};

// A clock that stands still until advanced. Advancing the installed virtual
// clock on the main thread runs, in due order, every delayed call and timer
// of the main loop that became due, with the clock set to each one's time.
class VirtualClock : public Clock {
public:
    // Starts at the given date (default 2020-01-01 00:00:00 UTC).
    explicit VirtualClock(TimePoint start = defaultStart());
    static TimePoint defaultStart();

    TimePoint wallNow() const override;
    SteadyPoint steadyNow() const override;
    bool isVirtual() const override { return true; }

    // Move time forward by d, running main-loop work that becomes due.
    void advance(Duration d);
    // Move time forward to the monotonic reading t without running anything
    // (the main loop uses this while it walks through due work).
    void setSteady(SteadyPoint t);
    // Change the wall time only (like a user setting the date); timers keep
    // their monotonic schedule.
    void setWallTime(TimePoint t);
    // Block until the monotonic reading reaches t (or the clock is retired).
    void sleepUntil(SteadyPoint t);
    // The same, but also return once interrupted() holds; wakeSleepers()
    // makes every sleeper check it again. Returns true when t was reached.
    bool sleepUntil(SteadyPoint t, const std::function<bool()>& interrupted);
    void wakeSleepers();
    // Let every sleeper go and make later sleeps return at once (the clock is
    // being uninstalled).
    void retire();

private:
    mutable std::mutex m_;
    std::condition_variable sleepers_;
    bool retired_ = false;
    TimePoint wall_;
    SteadyPoint steady_;
};

}  // namespace sys
