#pragma once

#include <ctime>
#include <ostream>
#include <syncstream>

// Console lines shared by the components that load model files.
inline constexpr const char* kLogReadFile = "read file : ";
inline constexpr const char* kLogFailedToOpen = "failed to open file: ";

// The engine's console: progress and failure lines ("read file : ", table
// sizes, timings) go to standard output unless a caller redirects them, as
// tests do to read or silence them. Each statement's text reaches the
// console whole at its end, so scorings on several threads can write at once
// (a redirected stream alone would not stand that).
std::osyncstream engineLog();

// Sends the console to `out`; nullptr restores standard output. Set before
// scorings start.
void setEngineLog(std::ostream* out);

// Whether the console goes to a stream without a buffer, which drops every
// line: a line whose figure costs a pass over a file is then not made.
bool engineLogDropped();

// Processor seconds since `start`, as the engine's timing lines show them.
inline double secondsSince(std::clock_t start) {
  return static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
}
