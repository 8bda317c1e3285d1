#include "scoring/EngineLog.h"

#include <iostream>

namespace {
std::ostream*& target() {
  static std::ostream* out = nullptr;
  return out;
}
}  // namespace

std::ostream& engineLog() {
  std::ostream* out = target();
  return out ? *out : std::cout;
}

void setEngineLog(std::ostream* out) { target() = out; }
