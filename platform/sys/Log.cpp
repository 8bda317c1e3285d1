/*
 * Formats printf-style lines and hands each one to a replaceable sink, or to standard error when
 * none is set. Every public logging function starts a va_list and passes it to write, which checks
 * the level, formats the text and delivers it. The level is an atomic that starts from the
 * environment, so filtering takes no lock. The sink is shared by all threads and is set and called
 * only under gSinkMutex.
 */
#include "platform/sys/Log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace sys {

namespace {
std::atomic<int> gLevel{static_cast<int>(logLevelFromEnvironment(LogLevel::Info))};
std::mutex gSinkMutex;
std::function<void(LogLevel, const std::string&)>& sinkSlot() {
    // Never destroyed: any thread, and destructors at exit, may log.
    static auto& sink = *new std::function<void(LogLevel, const std::string&)>;
    return sink;
}

const char* tag(LogLevel level) {
    switch (level) {
        case LogLevel::Debug: return "debug";
        case LogLevel::Info: return "info";
        case LogLevel::Warn: return "warn";
        case LogLevel::Error: return "error";
        case LogLevel::Off: break;
    }
    return "";
}

void write(LogLevel level, const char* fmt, va_list ap) {
    if (!logEnabled(level)) return;
    va_list copy;
    // Reading a va_list uses it up, so the measuring pass works on a copy and ap stays fresh for
    // the real one.
    va_copy(copy, ap);
    int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::string text;
    // An empty or failed format leaves text empty, and the line is still delivered.
    if (n > 0) {
        std::vector<char> buf(static_cast<size_t>(n) + 1);
        std::vsnprintf(buf.data(), buf.size(), fmt, ap);
        text.assign(buf.data(), static_cast<size_t>(n));
    }
    // Held through the sink call, so lines do not mix and the sink cannot be replaced while it
    // runs. The mutex is not recursive: a sink must not log or call setLogSink.
    std::lock_guard lk(gSinkMutex);
    if (auto& sink = sinkSlot()) {
        sink(level, text);
    } else {
        std::fprintf(stderr, "[%s] %s\n", tag(level), text.c_str());
    }
}
}  // namespace

LogLevel logLevelFromEnvironment(LogLevel fallback) {
    const char* v = std::getenv("SUNFALL_LOG");
    if (!v) return fallback;
    static const std::pair<const char*, LogLevel> names[] = {
        {"debug", LogLevel::Debug}, {"info", LogLevel::Info}, {"warn", LogLevel::Warn},
        {"error", LogLevel::Error}, {"off", LogLevel::Off}};
    // The match is exact and case-sensitive: "WARN" gives the fallback.
    for (const auto& [name, level] : names)
        if (std::strcmp(v, name) == 0) return level;
    return fallback;
}

void setLogLevel(LogLevel level) { gLevel = static_cast<int>(level); }
LogLevel logLevel() { return static_cast<LogLevel>(gLevel.load()); }
bool logEnabled(LogLevel level) {
    // At Warn (2) an Error line (3) passes and an Info line (1) does not. Off (4) would pass at
    // any level by number, hence its own test.
    return level != LogLevel::Off && static_cast<int>(level) >= gLevel.load();
}

void setLogSink(std::function<void(LogLevel, const std::string&)> sink) {
    std::lock_guard lk(gSinkMutex);
    sinkSlot() = std::move(sink);
}

#define SYS_LOG_BODY(level)      \
    va_list ap;                  \
    va_start(ap, fmt);           \
    write(level, fmt, ap);       \
    va_end(ap)

void log(const char* fmt, ...) { SYS_LOG_BODY(LogLevel::Info); }
void logAt(LogLevel level, const char* fmt, ...) { SYS_LOG_BODY(level); }
void logDebug(const char* fmt, ...) { SYS_LOG_BODY(LogLevel::Debug); }
void logWarn(const char* fmt, ...) { SYS_LOG_BODY(LogLevel::Warn); }
void logError(const char* fmt, ...) { SYS_LOG_BODY(LogLevel::Error); }

#undef SYS_LOG_BODY

}  // namespace sys
