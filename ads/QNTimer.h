#pragma once
// The ad kit's pausable timer: a run-loop timer that calls its target while
// the target lives, and can be paused and resumed with the time that was
// left carried over. The run-loop timer holds it until it is invalidated
// (a one-shot timer is once it has fired), so whoever makes one invalidates it.
#include <functional>
#include <memory>

#include "platform/sys/Clock.h"
#include "platform/sys/Timer.h"

class QNTimer : public std::enable_shared_from_this<QNTimer> {
public:
    // A paused timer that had no time left fires this long after resume.
    static constexpr double kSecondsLeftWhenOverdue = 5.0;

    // A new timer that is on no run loop yet, for the default mode. target
    // is held weakly: once it has gone, firings do nothing.
    template <class T>
    static std::shared_ptr<QNTimer> timerWithTimeInterval(double seconds, const std::shared_ptr<T>& target,
                                                          void (T::*selector)(), bool repeats) {
        return create(seconds, callOnTarget(target, selector), repeats);
    }
    // The call a timer makes for target and selector: nothing once the
    // target has gone.
    template <class T>
    static std::function<void()> callOnTarget(const std::shared_ptr<T>& target, void (T::*selector)()) {
        std::weak_ptr<T> weak = target;
        return [weak, selector] {
            if (auto t = weak.lock()) ((*t).*selector)();
        };
    }
    // The same with the call spelt out (it must hold its target weakly).
    static std::shared_ptr<QNTimer> create(double seconds, std::function<void()> call, bool repeats);
    ~QNTimer();

    // The mode the timer is put on the run loop with.
    sys::RunMode runLoopMode = sys::RunMode::Default;

    bool isValid() const { return timer_ && timer_->isValid(); }
    bool isScheduled() const { return timer_ && timer_->isScheduled(); }
    // False for an invalidated timer; otherwise puts it on the run loop.
    bool scheduleNow();
    bool pause();
    bool resume();
    void invalidate();

    bool isPaused() const { return isPaused_; }
    double secondsLeft() const { return secondsLeft_; }
    sys::TimePoint pauseDate() const { return pauseDate_; }
    double initialTimeInterval() const { return timeInterval_; }
    sys::TimePoint fireDate() const { return timer_ ? timer_->fireDate() : sys::distantFuture(); }

private:
    QNTimer() = default;
    void timerDidFire();

    std::shared_ptr<sys::Timer> timer_;
    std::function<void()> call_;
    double timeInterval_ = 0;
    bool isPaused_ = false;
    sys::TimePoint pauseDate_{};
    double secondsLeft_ = 0;
};
