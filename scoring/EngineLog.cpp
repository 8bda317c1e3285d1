/*
 * Keeps one atomic pointer that decides where console lines go, null standing for standard output.
 */
#include "scoring/EngineLog.h"

#include <atomic>
#include <iostream>

namespace {
std::atomic<std::ostream*>& target() {
  static std::atomic<std::ostream*> out = nullptr;
  return out;
}
}  // namespace

std::osyncstream engineLog() {
  std::ostream* out = target().load();
  return std::osyncstream(out ? *out : std::cout);
}

void setEngineLog(std::ostream* out) { target().store(out); }

bool engineLogDropped() {
  const std::ostream* out = target().load();
  // A stream with a null buffer discards what is written.
  return out && out->rdbuf() == nullptr;
}
