#pragma once
// The one small logger of the process: printf-style lines to standard
// error, filtered by level. Quiet in tests (the test fixtures lower it);
// SUNFALL_LOG=debug|info|warn|error|off sets the starting level.
#include <functional>
#include <string>

namespace sys {

enum class LogLevel { Debug = 0, Info = 1, Warn = 2, Error = 3, Off = 4 };

// Log at Info level: sys::log("loaded %d lessons", n).
void log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Log at the given level.
void logAt(LogLevel level, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void logDebug(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void logWarn(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void logError(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Lines below level are dropped.
void setLogLevel(LogLevel level);
LogLevel logLevel();
// True when a line at level would be written.
bool logEnabled(LogLevel level);
// Send lines to sink instead of standard error (nullptr restores it); tests
// use it to assert on what was logged. The sink sees every line that passes
// the level filter.
void setLogSink(std::function<void(LogLevel, const std::string&)> sink);
// The level named by SUNFALL_LOG, or fallback when unset or unknown.
LogLevel logLevelFromEnvironment(LogLevel fallback);

}  // namespace sys
