#pragma once
// Shared by the whole-process benchmarks: one run of a command as a fresh
// process, its output thrown away, measured as the system counts it.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct ChildUsage {
  double wallSeconds = 0;
  double cpuSeconds = 0;  // user and system
  double peakMegabytes = 0;
};

// A spawned process starts its peak from the spawner's size at the spawn,
// so a benchmark of one runs before the spawner grows. Nothing when the
// command does not start or does not exit with 0.
inline std::optional<ChildUsage> runChild(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  int status = 0;
  rusage usage{};
  const bool ran = posix_spawn(&pid, argv[0], &quiet, nullptr, argv.data(), ::environ) == 0 &&
                   wait4(pid, &status, 0, &usage) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  posix_spawn_file_actions_destroy(&quiet);
  if (!ran) return std::nullopt;
  ChildUsage u;
  u.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  u.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                 static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  u.peakMegabytes = static_cast<double>(usage.ru_maxrss) / 1024.0;
  return u;
}

// Runs the command once an iteration, after `before` readies the run: the
// iteration's time is the command's wall time, the counters cpu_s its mean
// processor time and peak_MB its largest size. A run that fails skips the
// benchmark with `failure`.
inline void benchmarkChild(benchmark::State& state, const std::vector<std::string>& args, const char* failure,
                           const std::function<void()>& before = {}) {
  double cpu = 0, peak = 0;
  bool failed = false;
  for (auto _ : state) {
    if (before) before();
    const auto run = runChild(args);
    if (!run) {
      failed = true;
      break;
    }
    state.SetIterationTime(run->wallSeconds);
    cpu += run->cpuSeconds;
    peak = std::max(peak, run->peakMegabytes);
  }
  if (failed) {
    state.SkipWithError(failure);
    return;
  }
  state.counters["cpu_s"] = cpu / static_cast<double>(state.iterations());
  state.counters["peak_MB"] = peak;
}
