/*
 * Keeps one process-wide clock behind a mutex and answers the static time readings from whichever
 * clock is installed. VirtualClock holds a date and a monotonic reading under its own mutex; its
 * sleepers wait on the monotonic one. Advancing the installed clock on the main thread is handed
 * to MainLoop, while other advances jump straight to the target. Local time uses the machine's
 * zone or a fixed offset that has a separate lock.
 */
#include "platform/sys/Clock.h"

#include "platform/sys/MainLoop.h"

#include <thread>

namespace sys {

namespace {
std::mutex gClockMutex;
std::shared_ptr<Clock>& installed() {
    // Never destroyed: threads and timers read the clock up to the end.
    static auto& clock = *new std::shared_ptr<Clock>(std::make_shared<RealClock>());
    return clock;
}
}  // namespace

// Returns a copy of the pointer, so the clock a caller holds stays alive even if install() swaps
// it meanwhile.
std::shared_ptr<Clock> Clock::current() {
    std::lock_guard lk(gClockMutex);
    return installed();
}

void Clock::install(std::shared_ptr<Clock> c) {
    if (!c) c = std::make_shared<RealClock>();
    {
        // The lock ends before the wake below: this mutex is not recursive, so a clock read on
        // this thread while it is held would deadlock.
        std::lock_guard lk(gClockMutex);
        installed() = std::move(c);
    }
    // A loop waiting on the old clock must look at the new one.
    MainLoop::shared().wake();
}

TimePoint Clock::now() { return current()->wallNow(); }
SteadyPoint Clock::steady() { return current()->steadyNow(); }

double Clock::secondsSince1970() {
    return std::chrono::duration<double>(now().time_since_epoch()).count();
}

long long Clock::millisSince1970() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(now().time_since_epoch()).count();
}

VirtualClock::VirtualClock(TimePoint start)
    // The monotonic reading starts a day in so time arithmetic never nears
    // the epoch of the steady clock.
    : wall_(start), steady_(SteadyPoint{} + std::chrono::hours(24)) {}

TimePoint VirtualClock::defaultStart() {
    return TimePoint{} + std::chrono::seconds(1577836800);  // 2020-01-01T00:00:00Z
}

TimePoint VirtualClock::wallNow() const {
    std::lock_guard lk(m_);
    return wall_;
}

SteadyPoint VirtualClock::steadyNow() const {
    std::lock_guard lk(m_);
    return steady_;
}

void VirtualClock::setSteady(SteadyPoint t) {
    {
        std::lock_guard lk(m_);
        // An earlier or equal target changes nothing, so the reading cannot go back. A target 5
        // seconds ahead moves the date by 5 seconds too.
        if (t <= steady_) return;
        wall_ += std::chrono::duration_cast<TimePoint::duration>(t - steady_);
        steady_ = t;
    }
    sleepers_.notify_all();
}

void VirtualClock::sleepUntil(SteadyPoint t) {
    std::unique_lock lk(m_);
    sleepers_.wait(lk, [&] { return retired_ || steady_ >= t; });
}

bool VirtualClock::sleepUntil(SteadyPoint t, const std::function<bool()>& interrupted) {
    std::unique_lock lk(m_);
    // interrupted() runs with m_ held, so it must not call this clock's locking methods.
    sleepers_.wait(lk, [&] { return retired_ || steady_ >= t || interrupted(); });
    return steady_ >= t;
}

void VirtualClock::wakeSleepers() {
    // Taking the lock orders this after a sleeper's check of its condition.
    { std::lock_guard lk(m_); }
    sleepers_.notify_all();
}

void VirtualClock::retire() {
    {
        std::lock_guard lk(m_);
        retired_ = true;
    }
    sleepers_.notify_all();
}

void sleepFor(Duration d) {
    auto clock = Clock::current();
    if (!clock->isVirtual()) {
        std::this_thread::sleep_for(d);
        return;
    }
    // The cast relies on isVirtual() being true only for VirtualClock and classes derived from it.
    auto& vc = static_cast<VirtualClock&>(*clock);
    const SteadyPoint until = vc.steadyNow() + d;
    MainLoop::Sleeping asleep(until);
    vc.sleepUntil(until);
}

namespace {
std::mutex gZoneMutex;
std::optional<long> gZoneOffset;
}  // namespace

void Clock::setTimeZoneOffset(std::optional<long> seconds) {
    std::lock_guard lk(gZoneMutex);
    gZoneOffset = seconds;
}

std::tm Clock::localTime(TimePoint t) {
    std::optional<long> fixed;
    {
        std::lock_guard lk(gZoneMutex);
        fixed = gZoneOffset;
    }
    // Half a second before 1970 may convert to 0; the step below then makes it -1, which is
    // 23:59:59 on 31 December 1969.
    std::time_t secs = std::chrono::system_clock::to_time_t(t);
    // Whole seconds toward minus infinity, so a date before 1970 keeps its day.
    if (std::chrono::system_clock::from_time_t(secs) > t) --secs;
    std::tm out{};
    if (fixed) {
        std::time_t shifted = secs + *fixed;
        gmtime_r(&shifted, &out);
        // gmtime_r reports UTC, so the offset is filled in by hand; timeZoneOffset() reads it from
        // here.
        out.tm_gmtoff = *fixed;
        out.tm_isdst = 0;
    } else {
        localtime_r(&secs, &out);
    }
    return out;
}

long Clock::timeZoneOffset(TimePoint t) { return localTime(t).tm_gmtoff; }

void VirtualClock::setWallTime(TimePoint t) {
    std::lock_guard lk(m_);
    wall_ = t;
}

void VirtualClock::advance(Duration d) {
    // A negative step counts as zero, but still goes through the loop or wake below.
    if (d < Duration::zero()) d = Duration::zero();
    SteadyPoint target = steadyNow() + d;
    MainLoop& loop = MainLoop::shared();
    if (loop.isMainThread() && Clock::current().get() == this) {
        loop.advanceTo(*this, target);
    } else {
        setSteady(target);
        loop.wake();
    }
}

}  // namespace sys
