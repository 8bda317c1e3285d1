#pragma once
// A temporary app home per test: the sandbox folders, user defaults and
// device identifier live in a fresh folder that is removed afterwards, and
// the platform's singletons start clean.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/VirtualClock.h"

namespace testsupport {

// Points the app home at a new temporary folder for its lifetime, resets
// every registered singleton on both ends, and keeps the log quiet (unless
// SUNFALL_LOG asks otherwise).
class ScopedAppHome {
public:
    ScopedAppHome();
    ~ScopedAppHome();
    ScopedAppHome(const ScopedAppHome&) = delete;
    ScopedAppHome& operator=(const ScopedAppHome&) = delete;

    const std::string& path() const { return path_; }
    // Reset the singletons again with the same home (a "restart" of the app).
    void restart();

private:
    std::string path_;
};

// Keeps the log at warnings and up while it lives (SUNFALL_LOG wins).
class QuietLog {
public:
    QuietLog();
    ~QuietLog();

private:
    int previous_;
};

// Fixture: temporary home, then virtual clock; the background pool is idle
// before the home goes away.
class AppTest : public ::testing::Test {
protected:
    QuietLog quiet;
    ScopedAppHome home;
    ScopedVirtualClock vclock;
    void advance(sys::Duration d) { vclock.advance(d); }
    void advanceSeconds(double s) { vclock.advanceSeconds(s); }
};

// Fixture: temporary home on the real clock (for tests against real servers).
class AppRealClockTest : public ::testing::Test {
protected:
    QuietLog quiet;
    ScopedAppHome home;
};

}  // namespace testsupport
