#pragma once
// The outcome of one storage client operation: an HTTP status or one of the
// client's own (below), the server's request id and result message, and an
// error (absent only for a successful reply).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/sys/Error.h"

// The client's own errors: domain, code = status, and the user information
// the error carries ({"error": text} for most, the server's reply object for
// an HTTP error with a JSON body). `message` holds the "error" text, or the
// reply object's JSON text.
struct BLSError {
    std::string domain;
    long code = 0;
    std::string message;
    nlohmann::json userInfo;  // null when the error has none
};

class BLSResponseInfo {
public:
    static constexpr const char* kErrorDomain = "storage.client";
    static constexpr std::int32_t kNetError = -1;
    static constexpr std::int32_t kCancelled = -2;
    static constexpr std::int32_t kInvalidArgument = -3;
    static constexpr std::int32_t kFileError = -4;
    // The domain of the errors a file to upload gives (missing, too large,
    // unreadable part-way).
    static constexpr const char* kFileErrorDomain = "storage.file";

    static BLSResponseInfo cancel();
    static BLSResponseInfo responseInfoWithInvalidArgument(const std::string& message);
    static BLSResponseInfo responseInfoWithNetError(const sys::Error& error);
    static BLSResponseInfo responseInfoWithFileError(const sys::Error& error);

    BLSResponseInfo(std::int32_t status, std::optional<BLSError> error);
    BLSResponseInfo(std::int32_t status, const std::string& errorDescription);
    // From an HTTP reply: status and body (empty when none came).
    BLSResponseInfo(std::int32_t status, const std::vector<std::uint8_t>& body);

    std::int32_t statusCode() const { return statusCode_; }
    const std::optional<std::string>& requestID() const { return requestID_; }
    const std::optional<std::string>& callbackRetMsg() const { return callbackRetMsg_; }
    const std::optional<BLSError>& error() const { return error_; }
    // The "error" text of the error's user information, if it has one.
    std::optional<std::string> errorText() const;

    bool isOK() const { return statusCode_ == 200 && !error_; }
    bool isCancelled() const { return statusCode_ == kCancelled; }
    bool isConnectionBroken() const { return statusCode_ == kNetError; }
    bool couldRetry() const { return statusCode_ == kNetError || (statusCode_ >= 500 && statusCode_ != 520); }
    bool isContextNotExist() const { return statusCode_ == 404; }

    std::string description() const;

private:
    std::int32_t statusCode_ = 0;
    std::optional<std::string> requestID_;
    std::optional<std::string> callbackRetMsg_;
    std::optional<BLSError> error_;
};
