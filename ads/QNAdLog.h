#pragma once
// The ad kit's diagnostics ("VARNO: " lines with the ad identifier masked)
// and the errors of a native ad load.
#include <string>

#include "platform/sys/Error.h"

// The kit's level: debug (20) lines are never written; info (30), warning
// (40) and error (50) lines always are.
inline constexpr unsigned QNLogLevel = 30;

void QNLogDebug(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void QNLogInfo(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void QNLogWarn(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void QNLogError(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Writes "VARNO: " and message, every occurrence of the device's ad
// identifier replaced by its masked form.
void QNLogMessage(const std::string& message);
// Test-only: forget the identifier copies so the next line takes new ones.
void QNLogResetForTesting();

inline constexpr const char* kQNNativeAdErrorDomain = "a.mirelo.nativeads";

enum QNNativeAdErrorCode : long {
    QNNativeAdErrorNoInventory = -1000,         // server unreachable or HTTP error
    QNNativeAdErrorInvalidServerResponse = -1001,  // answer not usable
    QNNativeAdNoFill = -1002,                   // network type "clear"
    QNNativeAdErrorImageDownloadFailed = -1003,
    QNNativeAdErrorContentDisplayError = -1100,  // message carries the reason
};

// An error of the kit's domain; reason is the display error's
// "contentDisplayErrorReason" text (empty for other codes).
sys::Error QNNativeAdError(long code, const std::string& reason = {});
