#pragma once
// Runs part of a test as in a container or a chroot that has no /proc: in a
// child process with a mount namespace of its own and an empty tmpfs over
// /proc. Needs root (CI runs as root); elsewhere the caller skips.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>

namespace testsupport {

// Runs body in the child without /proc; its EXPECTs print there and fail
// the test here. False, with nothing run, when no such namespace can be
// made on this machine.
inline bool RunWithoutProc(const std::function<void()>& body) {
  constexpr int kNoNamespace = 77;
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    struct stat st {};
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("none", "/proc", "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, "size=16k") != 0 ||
        stat("/proc/self/fd", &st) == 0)
      _exit(kNoNamespace);
    body();
    std::fflush(stdout);
    std::fflush(stderr);
    // No exit handlers: the parent's copies (a leak check, a temporary
    // folder's removal) are the parent's to run.
    _exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == kNoNamespace) return false;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "failed without /proc (see above), status " << status;
  return true;
}

}  // namespace testsupport
