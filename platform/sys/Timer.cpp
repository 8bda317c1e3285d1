#include "platform/sys/Timer.h"

namespace sys {

namespace {
// A repeating timer of no length would spin the loop.
constexpr Duration kMinRepeat = std::chrono::microseconds(100);
}  // namespace

// What the loop holds of a timer while its call waits. Dropped without
// running, and not by the timer itself (a re-arm, an invalidation), it is
// the loop letting go: the timer is then held by nothing that will fire it.
struct Timer::LoopHold {
    std::shared_ptr<Timer> timer;
    std::uint64_t arming;
    bool ran = false;

    LoopHold(std::shared_ptr<Timer> t, std::uint64_t a) : timer(std::move(t)), arming(a) {}
    LoopHold(const LoopHold&) = delete;
    LoopHold& operator=(const LoopHold&) = delete;
    ~LoopHold() {
        if (!ran && timer->arming_ == arming) {
            timer->call_ = 0;
            timer->invalidate();
        }
    }
};

TimePoint distantFuture() {
    // 2200-01-01: far beyond any real date and still inside the
    // nanosecond range of the system clock.
    return TimePoint{} + std::chrono::seconds(7258118400LL);
}

Timer::Timer(Duration interval, bool repeats, Callback fn)
    : interval_(interval < Duration::zero() ? Duration::zero() : interval),
      repeats_(repeats),
      fn_(std::move(fn)) {
    if (repeats_ && interval_ < kMinRepeat) interval_ = kMinRepeat;
    due_ = Clock::steady() + interval_;
}

Timer::~Timer() {
    if (call_) MainLoop::shared().cancelCall(call_);
}

std::shared_ptr<Timer> Timer::create(Duration interval, bool repeats, Callback fn) {
    return std::shared_ptr<Timer>(new Timer(interval, repeats, std::move(fn)));
}

std::shared_ptr<Timer> Timer::schedule(Duration interval, bool repeats, Callback fn,
                                       RunMode modes) {
    auto t = create(interval, repeats, std::move(fn));
    t->addToLoop(modes);
    return t;
}

void Timer::addToLoop(RunMode modes) {
    if (!valid_) return;
    modes_ = scheduled_ ? static_cast<RunMode>(static_cast<unsigned>(modes_) |
                                               static_cast<unsigned>(modes))
                        : modes;
    scheduled_ = true;
    arm();
}

void Timer::dropCall() {
    ++arming_;
    const CallId call = call_;
    call_ = 0;
    if (call) MainLoop::shared().cancelCall(call);
}

void Timer::arm() {
    dropCall();
    if (!valid_ || !scheduled_ || paused_) return;
    // The loop holds the timer until the call runs or is cancelled.
    auto hold = std::make_shared<LoopHold>(shared_from_this(), arming_);
    call_ = MainLoop::shared().postAt(
        due_,
        [hold] {
            hold->ran = true;
            hold->timer->onDue();
        },
        {}, modes_);
}

void Timer::onDue() {
    call_ = 0;
    if (!valid_) return;
    if (repeats_) {
        // Missed fires are dropped: the next one is the first interval
        // boundary after now.
        SteadyPoint now = Clock::steady();
        due_ += interval_;
        if (due_ <= now) {
            auto behind = (now - due_) / interval_ + 1;
            due_ += behind * interval_;
        }
        arm();
    } else {
        valid_ = false;
    }
    auto keep = shared_from_this();  // the callback may drop the last owner
    if (fn_) fn_(*this);
}

void Timer::invalidate() {
    valid_ = false;
    dropCall();
    fn_ = nullptr;  // let go of what the callback captured
}

void Timer::fire() {
    if (!valid_) return;
    auto keep = shared_from_this();
    if (!repeats_) {
        valid_ = false;
        dropCall();
    }
    if (fn_) fn_(*this);
}

TimePoint Timer::fireDate() const {
    if (paused_) return distantFuture();
    return Clock::now() + std::chrono::duration_cast<TimePoint::duration>(due_ - Clock::steady());
}

void Timer::setFireDate(TimePoint when) {
    if (!valid_) return;
    paused_ = when >= distantFuture();
    if (!paused_)
        due_ = Clock::steady() + std::chrono::duration_cast<Duration>(when - Clock::now());
    arm();
}

std::shared_ptr<DisplayLink> DisplayLink::create(Callback fn) {
    return std::shared_ptr<DisplayLink>(new DisplayLink(std::move(fn)));
}

Duration DisplayLink::frameDuration() const { return seconds(1.0 / kFramesPerSecond); }

void DisplayLink::addToLoop(RunMode modes) {
    if (!valid_) return;
    modes_ = modes;
    added_ = true;
    restart();
}

void DisplayLink::restart() {
    if (timer_) timer_->invalidate();
    timer_.reset();
    if (!valid_ || !added_ || paused_) return;
    std::weak_ptr<DisplayLink> weak = weak_from_this();
    timer_ = Timer::schedule(
        frameDuration() * frameInterval_, true,
        [weak](Timer&) {
            auto self = weak.lock();
            if (!self || !self->fn_) return;
            self->timestamp_ =
                std::chrono::duration<double>(Clock::steady().time_since_epoch()).count();
            self->fn_(*self);
        },
        modes_);
}

DisplayLink::~DisplayLink() {
    if (timer_) timer_->invalidate();
}

void DisplayLink::invalidate() {
    valid_ = false;
    if (timer_) timer_->invalidate();
    timer_.reset();
    fn_ = nullptr;
}

void DisplayLink::setPaused(bool paused) {
    if (paused_ == paused) return;
    paused_ = paused;
    restart();
}

void DisplayLink::setFrameInterval(int n) {
    frameInterval_ = n < 1 ? 1 : n;
    if (timer_) restart();
}

}  // namespace sys
