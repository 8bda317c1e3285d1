#pragma once

#include <ctime>
#include <ostream>

// Console lines shared by the components that load model files.
inline constexpr const char* kLogReadFile = "read file : ";
inline constexpr const char* kLogFailedToOpen = "failed to open file: ";
// Followed by the reference words that have no pronunciation, blank-separated.
inline constexpr const char* kLogNoPronunciation = "no pronunciation, left out: ";

// The engine's console: progress and failure lines ("read file : ", table
// sizes, timings) go to standard output unless a caller redirects them, as
// tests do to read or silence them.
std::ostream& engineLog();

// Sends the console to `out`; nullptr restores standard output.
void setEngineLog(std::ostream* out);

// Processor seconds since `start`, as the engine's timing lines show them.
inline double secondsSince(std::clock_t start) {
  return static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
}
