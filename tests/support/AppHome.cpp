#include "tests/support/AppHome.h"

#include <cstdlib>
#include <filesystem>

#include "platform/sys/DispatchQueue.h"
#include "platform/sys/Files.h"
#include "platform/sys/Log.h"
#include "platform/sys/Sandbox.h"
#include "platform/sys/TestReset.h"

namespace testsupport {

namespace {
// Work left running by a test must not write into the next test's home.
void settleBackground() {
    if (!sys::waitForBackgroundIdle(std::chrono::seconds(30)))
        ADD_FAILURE() << "background work still running after 30 s";
}

std::string makeTempHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "sunfall-home-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        ADD_FAILURE() << "cannot create a temporary home";
        return {};
    }
    return pattern;
}
}  // namespace

ScopedAppHome::ScopedAppHome() : path_(makeTempHome()) {
    settleBackground();
    sys::setHomeDirectory(path_);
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

QuietLog::QuietLog() : previous_(static_cast<int>(sys::logLevel())) {
    sys::setLogLevel(sys::logLevelFromEnvironment(sys::LogLevel::Warn));
}

QuietLog::~QuietLog() { sys::setLogLevel(static_cast<sys::LogLevel>(previous_)); }

}  // namespace testsupport
