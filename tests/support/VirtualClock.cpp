/*
 * Swaps a virtual clock in for the lifetime of an object, resetting the shared main loop before
 * the clock changes at either end; the pump helpers run that same loop.
 */
#include "tests/support/VirtualClock.h"

namespace testsupport {

ScopedVirtualClock::ScopedVirtualClock(sys::TimePoint start)
    : clock_(std::make_shared<sys::VirtualClock>(start)) {
    sys::MainLoop::shared().resetForTesting();
    sys::Clock::install(clock_);
}

ScopedVirtualClock::~ScopedVirtualClock() {
    clock_->retire();  // a thread still asleep on virtual time wakes up
    sys::MainLoop::shared().resetForTesting();
    sys::Clock::install(nullptr);
}

bool pumpUntil(const std::function<bool()>& pred, sys::Duration limit) {
    return sys::MainLoop::shared().runUntil(pred, limit);
}

int pumpIdle() { return sys::MainLoop::shared().runUntilIdle(); }

}  // namespace testsupport
