#pragma once
// Virtual time and bounded main-loop pumping for tests.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "platform/sys/Clock.h"
#include "platform/sys/MainLoop.h"

namespace testsupport {

// Installs a fresh VirtualClock for its lifetime and leaves the main loop
// empty on both ends; the real clock is back afterwards.
class ScopedVirtualClock {
public:
    explicit ScopedVirtualClock(sys::TimePoint start = sys::VirtualClock::defaultStart());
    ~ScopedVirtualClock();
    ScopedVirtualClock(const ScopedVirtualClock&) = delete;
    ScopedVirtualClock& operator=(const ScopedVirtualClock&) = delete;

    sys::VirtualClock& clock() { return *clock_; }
    // Move virtual time forward, running what becomes due.
    void advance(sys::Duration d) { clock_->advance(d); }
    void advanceSeconds(double s) { clock_->advance(sys::seconds(s)); }

private:
    std::shared_ptr<sys::VirtualClock> clock_;
};

// Pump the main loop until pred() holds or limit passes on the process
// clock (virtual or real). Returns pred()'s last value.
bool pumpUntil(const std::function<bool()>& pred, sys::Duration limit = std::chrono::seconds(10));
// Run everything ready now on the main loop; returns how many passes ran.
int pumpIdle();

// Fixture for tests that run on virtual time.
class VirtualClockTest : public ::testing::Test {
protected:
    ScopedVirtualClock vclock;
    void advance(sys::Duration d) { vclock.advance(d); }
    void advanceSeconds(double s) { vclock.advanceSeconds(s); }
};

}  // namespace testsupport
