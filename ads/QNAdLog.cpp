/*
 * Formats the ad kit's log lines, masks the device's ad identifier in them and passes them to the
 * platform log. The printf-style functions and QNLogMessage meet in write, which adds the prefix
 * and does the masking, so new logging functions should end there too.
 */
#include "ads/QNAdLog.h"

#include <cstdarg>
#include <cstdio>
#include <optional>
#include <vector>

#include "ads/QNIdentityProvider.h"
#include "platform/sys/Log.h"
#include "platform/sys/Shared.h"

namespace {

constexpr const char* kPrefix = "VARNO: ";

struct IdentifierCopies {
    std::string identifier;
    std::string masked;
};

// Taken by the first line written: the identifier never changes within a
// process.
sys::Shared<const IdentifierCopies>& copies() {
    static sys::Shared<const IdentifierCopies> taken("QNAdLog", sys::kRemake, [] {
        return std::make_shared<const IdentifierCopies>(
            IdentifierCopies{QNIdentityProvider::identifier(), QNIdentityProvider::obfuscatedIdentifier()});
    });
    return taken;
}

IdentifierCopies identifierCopies() { return *copies(); }

std::string formatV(const char* fmt, va_list ap) {
    // The first vsnprintf only measures and uses up ap, so the second pass needs its own copy. A
    // formatting error or an empty result gives an empty string.
    va_list again;
    va_copy(again, ap);
    int n = std::vsnprintf(nullptr, 0, fmt, ap);
    std::string out;
    if (n > 0) {
        std::vector<char> buf(static_cast<size_t>(n) + 1);
        std::vsnprintf(buf.data(), buf.size(), fmt, again);
        out.assign(buf.data(), static_cast<size_t>(n));
    }
    va_end(again);
    return out;
}

void write(unsigned level, const std::string& message) {
    if (QNLogLevel > level) return;
    const auto ids = identifierCopies();
    std::string text = kPrefix + message;
    if (!ids.identifier.empty()) {
        // The search resumes behind the inserted mask: a match at 10 with an 8-character mask
        // continues at 18. A mask that contained the identifier could therefore not cause an
        // endless loop.
        for (size_t pos = text.find(ids.identifier); pos != std::string::npos;
             pos = text.find(ids.identifier, pos + ids.masked.size()))
            text.replace(pos, ids.identifier.size(), ids.masked);
    }
    sys::LogLevel sysLevel = level >= 50   ? sys::LogLevel::Error
                             : level >= 40 ? sys::LogLevel::Warn
                                           : sys::LogLevel::Info;
    // Passed as an argument and not as the format, so percent signs in the message are printed as
    // they are.
    sys::logAt(sysLevel, "%s", text.c_str());
}

}  // namespace

// A macro because va_start has to run in the variadic function itself; it expects the parameter to
// be called fmt. The level is tested first, so a dropped line is never formatted.
#define QN_LOG_BODY(level)                    \
    if (QNLogLevel > (level)) return;         \
    va_list ap;                               \
    va_start(ap, fmt);                        \
    std::string msg = formatV(fmt, ap);       \
    va_end(ap);                               \
    write((level), msg);

void QNLogDebug(const char* fmt, ...) { QN_LOG_BODY(20) }
void QNLogInfo(const char* fmt, ...) { QN_LOG_BODY(30) }
void QNLogWarn(const char* fmt, ...) { QN_LOG_BODY(40) }
void QNLogError(const char* fmt, ...) { QN_LOG_BODY(50) }

void QNLogMessage(const std::string& message) { write(30, message); }

sys::Error QNNativeAdError(long code, const std::string& reason) {
    return sys::Error{kQNNativeAdErrorDomain, code, reason};
}

void QNLogResetForTesting() { copies().resetForTesting(); }
