#include "tests/support/AppHome.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "platform/sys/DispatchQueue.h"
#include "platform/sys/Files.h"
#include "platform/sys/Log.h"
#include "platform/sys/MainLoop.h"
#include "platform/sys/Sandbox.h"
#include "platform/sys/TestReset.h"
#include "tests/support/TempFolder.h"

namespace testsupport {

namespace {
// Work left running by a test must not write into the next test's home. The main
// loop keeps running meanwhile: background work that hands its result to the main
// queue and waits for it (a label's bitmap) would otherwise never end.
void settleBackground() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        sys::MainLoop::shared().runUntilIdle();
        if (sys::waitForBackgroundIdle(std::chrono::milliseconds(10))) return;
        if (std::chrono::steady_clock::now() > deadline) break;
    }
    ADD_FAILURE() << "background work still running after 30 s";
}

std::string makeTempHome() {
    std::string home = makeTempFolder("sunfall-home");
    if (home.empty()) ADD_FAILURE() << "cannot create a temporary home";
    return home;
}
}  // namespace

ScopedAppHome::ScopedAppHome() : path_(makeTempHome()) {
    // What the test before left running ends in a home of its own: not in
    // this test's, nor in the default one outside the temporary folders.
    const std::string stray = makeTempFolder("sunfall-stray-home");
    sys::setHomeDirectory(stray);
    settleBackground();
    sys::setHomeDirectory(path_);
    if (!stray.empty()) sys::removeItem(stray);
    sys::MainLoop::shared().resetForTesting();
    sys::resetAllForTesting();
}

ScopedAppHome::~ScopedAppHome() {
    settleBackground();
    sys::MainLoop::shared().resetForTesting();
    // Reset while the temporary home is still current, so nothing reads or
    // creates folders in the real default home.
    sys::resetAllForTesting();
    sys::setHomeDirectory({});
    if (!path_.empty()) sys::removeItem(path_);
}

void ScopedAppHome::restart() {
    settleBackground();
    sys::MainLoop::shared().resetForTesting();
    sys::resetAllForTesting();
}

}  // namespace testsupport
