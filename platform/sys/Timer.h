#pragma once
// Timers on the main run loop, timed by the process clock. Use them on the
// main thread only. A scheduled timer is kept alive by the loop until it is
// invalidated (or, for a one-shot timer, has fired). A loop that lets go of
// its pending calls unrun (a test's reset) invalidates the timers it held,
// so a callback holding the timer's owner, which holds the timer, frees
// both.
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/sys/MainLoop.h"

namespace sys {

// A date later than any real one; a timer set to it is paused.
TimePoint distantFuture();

class Timer : public std::enable_shared_from_this<Timer> {
public:
    using Callback = std::function<void(Timer&)>;

    // Create a timer and schedule it: first fire after interval, then every
    // interval when it repeats; it fires only while the loop runs in one of modes.
    static std::shared_ptr<Timer> schedule(Duration interval, bool repeats, Callback fn,
                                           RunMode modes = RunMode::Default);
    // Create a timer without scheduling it (first fire date: now + interval).
    static std::shared_ptr<Timer> create(Duration interval, bool repeats, Callback fn);
    // Add an unscheduled timer to the loop for modes; adding again widens the modes.
    void addToLoop(RunMode modes = RunMode::Default);

    // Stop for good and leave the loop.
    void invalidate();
    // False once invalidated (or once a one-shot timer has fired).
    bool isValid() const { return valid_; }
    // True while the loop holds the timer.
    bool isScheduled() const { return valid_ && scheduled_; }
    // Run the callback now; a one-shot timer then becomes invalid. The
    // repeating schedule is not changed.
    void fire();

    // The next fire date on the process clock's wall time.
    TimePoint fireDate() const;
    // Move the next fire; distantFuture() pauses a scheduled timer.
    void setFireDate(TimePoint when);
    Duration interval() const { return interval_; }
    bool repeats() const { return repeats_; }

    ~Timer();

private:
    struct LoopHold;

    Timer(Duration interval, bool repeats, Callback fn);
    void arm();
    void onDue();
    // The current call off the loop, its hold told it was let go on purpose.
    void dropCall();

    Duration interval_;
    bool repeats_;
    Callback fn_;
    RunMode modes_ = RunMode::Default;
    bool valid_ = true;
    bool scheduled_ = false;
    bool paused_ = false;
    SteadyPoint due_{};
    CallId call_ = 0;
    // Counts the timer's calls onto the loop; a hold knows its own.
    std::uint64_t arming_ = 0;
};

// Frame ticks at the display's rate (60 per second on the process clock),
// for animations that follow frames. Main thread only.
class DisplayLink : public std::enable_shared_from_this<DisplayLink> {
public:
    static constexpr int kFramesPerSecond = 60;
    using Callback = std::function<void(DisplayLink&)>;

    // A link that calls fn every frame once added to the loop.
    static std::shared_ptr<DisplayLink> create(Callback fn);
    // Start ticking in modes (default: all modes).
    void addToLoop(RunMode modes = RunMode::Common);
    // Stop for good.
    void invalidate();
    // A paused link keeps its place but does not tick.
    void setPaused(bool paused);
    bool isPaused() const { return paused_; }
    // Tick every n-th frame (n >= 1).
    void setFrameInterval(int n);
    int frameInterval() const { return frameInterval_; }
    // Seconds of the last tick on the monotonic clock.
    double timestamp() const { return timestamp_; }
    // Length of one display frame.
    Duration frameDuration() const;

    ~DisplayLink();

private:
    explicit DisplayLink(Callback fn) : fn_(std::move(fn)) {}
    void restart();

    Callback fn_;
    RunMode modes_ = RunMode::Common;
    bool added_ = false;
    bool paused_ = false;
    bool valid_ = true;
    int frameInterval_ = 1;
    double timestamp_ = 0;
    std::shared_ptr<Timer> timer_;
};

}  // namespace sys
