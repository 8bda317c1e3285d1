#include "ads/QNTimer.h"

#include "ads/QNAdLog.h"

std::shared_ptr<QNTimer> QNTimer::create(double seconds, std::function<void()> call, bool repeats) {
    std::shared_ptr<QNTimer> t(new QNTimer());
    t->timeInterval_ = seconds;
    t->call_ = std::move(call);
    // The run-loop timer keeps its QNTimer until it is invalidated (a
    // one-shot one once it has fired): an owner may let go of a scheduled
    // timer and still have it fire. Owners invalidate in their teardown.
    t->timer_ = sys::Timer::create(sys::seconds(seconds), repeats, [t](sys::Timer& timer) {
        auto self = t;  // the call may invalidate, which lets go of this capture
        self->timerDidFire();
        if (!timer.isValid()) self->invalidate();
    });
    return t;
}

QNTimer::~QNTimer() {
    if (timer_) timer_->invalidate();
}

void QNTimer::timerDidFire() {
    // The call may invalidate this timer, which lets go of call_.
    auto call = call_;
    if (call) call();
}

bool QNTimer::scheduleNow() {
    if (!isValid()) {
        QNLogDebug("Could not schedule invalidated QNTimer (%p).", static_cast<void*>(this));
        return false;
    }
    timer_->addToLoop(runLoopMode);
    return true;
}

bool QNTimer::pause() {
    if (isPaused_) {
        QNLogDebug("No-op: tried to pause an QNTimer (%p) that was already paused.", static_cast<void*>(this));
        return false;
    }
    if (!isValid()) {
        QNLogDebug("Cannot pause invalidated QNTimer (%p).", static_cast<void*>(this));
        return false;
    }
    if (!isScheduled()) {
        QNLogDebug("No-op: tried to pause an QNTimer (%p) that was never scheduled.", static_cast<void*>(this));
        return false;
    }
    pauseDate_ = sys::Clock::now();
    secondsLeft_ = sys::toSeconds(timer_->fireDate() - pauseDate_);
    if (secondsLeft_ <= 0) {
        QNLogWarn("An QNTimer was somehow paused after it was supposed to fire.");
        secondsLeft_ = kSecondsLeftWhenOverdue;
    } else {
        QNLogDebug("Paused QNTimer (%p) %.1f seconds left before firing.", static_cast<void*>(this), secondsLeft_);
    }
    timer_->setFireDate(sys::distantFuture());
    isPaused_ = true;
    return true;
}

bool QNTimer::resume() {
    if (!isValid()) {
        QNLogDebug("Cannot resume invalidated QNTimer (%p).", static_cast<void*>(this));
        return false;
    }
    if (!isPaused_) {
        QNLogDebug("No-op: tried to resume an QNTimer (%p) that was never paused.", static_cast<void*>(this));
        return false;
    }
    QNLogDebug("Resumed QNTimer (%p), should fire in %.1f seconds.", static_cast<void*>(this), secondsLeft_);
    timer_->setFireDate(sys::Clock::now() + std::chrono::duration_cast<sys::TimePoint::duration>(
                                                sys::seconds(secondsLeft_)));
    if (!timer_->isScheduled()) timer_->addToLoop(runLoopMode);
    isPaused_ = false;
    return true;
}

void QNTimer::invalidate() {
    call_ = nullptr;
    if (timer_) timer_->invalidate();
    timer_.reset();
}
