#pragma once

#include <ostream>

// The engine's console: progress and failure lines ("read file : ", table
// sizes, timings) go to standard output unless a caller redirects them, as
// tests do to read or silence them.
std::ostream& engineLog();

// Sends the console to `out`; nullptr restores standard output.
void setEngineLog(std::ostream* out);
