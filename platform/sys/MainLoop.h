#pragma once
// The process's main run loop and main queue. Single-threaded: everything
// posted runs on the thread that pumps the loop (the main thread). Other
// threads hand work to it with post().
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace sys {

using Duration = std::chrono::nanoseconds;

class MainLoop {
public:
    static MainLoop& shared();

    // Thread-safe: queue fn to run on the main thread, after what is queued.
    void post(std::function<void()> fn);
    // Run fn after delay on the process clock (virtual in tests). A non-empty
    // key names the call so cancel(key) can drop it before it runs.
    void postAfter(Duration delay, std::function<void()> fn, const std::string& key = {});
    void cancel(const std::string& key);

    // Pump the loop on the calling (main) thread until pred() is true or
    // limit has passed on the process clock; re-entrant, so a callback may
    // pump again. Returns pred()'s last value.
    bool runUntil(const std::function<bool()>& pred, Duration limit);
    // Run what is due now and return.
    void runOnce();

    bool isMainThread() const;
};

// Shorthands used everywhere.
inline void post(std::function<void()> fn) { MainLoop::shared().post(std::move(fn)); }

}  // namespace sys
