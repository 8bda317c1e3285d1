// The app launched as a learner first opens it: `sunfall` as a fresh
// process with a new home folder, up to the first screen written as a PNG
// (target: 0.4 s of processor time). The time is the process's wall time,
// cpu_s its user and system time, peak_MB its largest resident size.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/ChildProcess.h"

namespace {

namespace fs = std::filesystem;

void BM_LaunchAndScreenshot(benchmark::State& state) {
  const fs::path home = fs::temp_directory_path() / ("sunfall-bench-launch-" + std::to_string(getpid()));
  setenv("SUNFALL_RESOURCES", SUNFALL_RESOURCES_DIR, 1);
  setenv("SUNFALL_HOME", home.c_str(), 1);
  benchmarkChild(state, {SUNFALL_APP_COMMAND, "--screenshot", (home / "first.png").string()},
                 "the app did not launch and write its screen", [&] {
                   fs::remove_all(home);
                   fs::create_directories(home);
                 });
  std::error_code ec;
  fs::remove_all(home, ec);
}

BENCHMARK(BM_LaunchAndScreenshot)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
