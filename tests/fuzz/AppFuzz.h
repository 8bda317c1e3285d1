// Shared by the harnesses that drive the app's own code: a home of the
// process's own under the scratch folder, and inputs split into a first
// line and the rest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "platform/sys/Sandbox.h"
#include "tests/fuzz/FuzzSupport.h"

namespace fuzz {

// Points the app's home at the scratch folder (once).
inline void UseScratchHome() {
  static const bool done = [] {
    sys::setHomeDirectory((ScratchDir() / "home").string());
    return true;
  }();
  (void)done;
}

// The input's first line (without its newline) and everything after it.
inline std::pair<std::string, std::string> FirstLineAndRest(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const size_t newline = text.find('\n');
  if (newline == std::string::npos) return {text, std::string()};
  return {text.substr(0, newline), text.substr(newline + 1)};
}

}  // namespace fuzz
