#pragma once
// Shared by the scoring benchmarks.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>

#include "scoring/EngineLog.h"

// Keeps the engine's and toolkit's console lines out of the report.
class Quiet {
 public:
  Quiet() {
    setEngineLog(&sink_);
    std::fflush(stdout);
    saved_ = dup(STDOUT_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    close(null);
  }
  ~Quiet() {
    std::fflush(stdout);
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
    setEngineLog(nullptr);
  }

 private:
  std::ostringstream sink_;
  int saved_;
};
