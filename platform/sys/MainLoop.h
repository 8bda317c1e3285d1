#pragma once
// The process's main run loop and main queue. Single-threaded: everything
// posted runs on the thread that pumps the loop (the main thread). Other
// threads hand work to it with post().
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/sys/Clock.h"

namespace sys {

// Run-loop modes. The loop runs in one mode at a time; scheduled work names
// the modes it may run in (Common = both). Default-mode timers pause while
// the loop runs in Tracking mode (a scroll in progress).
enum class RunMode : unsigned { Default = 1, Tracking = 2, Common = 3 };

// Names one delayed call, for cancelCall(); 0 is never used.
using CallId = std::uint64_t;

class MainLoop {
public:
    static MainLoop& shared();

    // Thread-safe: queue fn to run on the main thread, after what is queued.
    void post(std::function<void()> fn);
    // Run fn after delay on the process clock (virtual in tests). A non-empty
    // key names the call so cancel(key) can drop it before it runs.
    CallId postAfter(Duration delay, std::function<void()> fn, const std::string& key = {},
                     RunMode modes = RunMode::Common);
    // Run fn when the process clock's monotonic reading reaches due.
    CallId postAt(SteadyPoint due, std::function<void()> fn, const std::string& key = {},
                  RunMode modes = RunMode::Common);
    // Drop every delayed call posted with key that has not run yet.
    void cancel(const std::string& key);
    // Drop one delayed call; true if it had not run yet.
    bool cancelCall(CallId id);
    // Monotonic due time of a pending delayed call, if it is still pending.
    bool dueTime(CallId id, SteadyPoint& due) const;

    // Thread-safe: run fn on the main thread and return when it has run.
    // From the main thread it runs at once.
    void postSync(const std::function<void()>& fn);

    // Pump the loop on the calling (main) thread until pred() is true or
    // limit has passed on the process clock; re-entrant, so a callback may
    // pump again. Returns pred()'s last value. With a real clock it sleeps
    // while idle. With a virtual clock it first waits (in real time, bounded)
    // for background work that holds a Pending token, then moves the clock
    // to the next due call, or to the limit, so it never hangs.
    bool runUntil(const std::function<bool()>& pred, Duration limit,
                  RunMode mode = RunMode::Default);
    // Run what is due now and return; true if anything ran.
    bool runOnce(RunMode mode = RunMode::Default);
    // Pump until at least one call has run or limit passes (a run-loop pass
    // that waits for one source); true when one ran.
    bool runOneSource(Duration limit, RunMode mode = RunMode::Default);
    // Pump until nothing is ready or due now (delayed calls in the future are
    // left alone). Returns how many calls ran.
    int runUntilIdle(RunMode mode = RunMode::Default);

    bool isMainThread() const;
    // The mode of the innermost pump on the main thread (Default when none runs).
    RunMode currentMode() const;

    // Wake a pump that is sleeping (after a clock change, say).
    void wake();
    // Walk the virtual clock to target, running due work in order; used by
    // VirtualClock::advance.
    void advanceTo(VirtualClock& clock, SteadyPoint target);

    // While a Pending exists, a pump on a virtual clock waits in real time
    // for posts before it moves the clock: background work (queues, HTTP)
    // holds one from start until its completion has been posted.
    class Pending {
    public:
        Pending();
        ~Pending();
        Pending(const Pending&) = delete;
        Pending& operator=(const Pending&) = delete;
    };
    // A background thread asleep on the virtual clock until a time
    // (sys::sleepFor) does not count as busy, and its wake-up time is a stop
    // for a pump that moves the clock.
    class Sleeping {
    public:
        explicit Sleeping(SteadyPoint until);
        ~Sleeping();
        Sleeping(const Sleeping&) = delete;
        Sleeping& operator=(const Sleeping&) = delete;

    private:
        SteadyPoint until_;
    };
    // Number of live Pending tokens.
    int pendingCount() const;
    // Upper bound of real time a virtual-clock pump waits for background work.
    void setBackgroundWaitLimit(Duration d);

    // Test-only: drop all queued and delayed work.
    void resetForTesting();

private:
    MainLoop() = default;
    struct Delayed {
        std::function<void()> fn;
        std::string key;
        RunMode modes;
    };
    using DueKey = std::pair<SteadyPoint, CallId>;

    // Under lock: earliest due time of a delayed call that may run in mode.
    bool nextDueLocked(RunMode mode, SteadyPoint& due) const;
    // Under lock: Pending tokens of work that is not asleep past now.
    int busyLocked(SteadyPoint now) const;
    bool runReady(RunMode mode);

    mutable std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> ready_;
    std::map<DueKey, Delayed> delayed_;
    std::unordered_map<CallId, SteadyPoint> dueById_;
    CallId nextId_ = 1;
    std::uint64_t runCount_ = 0;  // main thread only
    std::uint64_t wakeups_ = 0;
    int pending_ = 0;
    std::multiset<SteadyPoint> sleepers_;
    Duration backgroundWaitLimit_ = std::chrono::seconds(30);
    std::vector<RunMode> modeStack_;  // main thread only
};

// Shorthands used everywhere.
inline void post(std::function<void()> fn) { MainLoop::shared().post(std::move(fn)); }
inline CallId postAfter(Duration delay, std::function<void()> fn, const std::string& key = {}) {
    return MainLoop::shared().postAfter(delay, std::move(fn), key);
}
inline void postSync(const std::function<void()>& fn) { MainLoop::shared().postSync(fn); }
inline bool isMainThread() { return MainLoop::shared().isMainThread(); }

}  // namespace sys
