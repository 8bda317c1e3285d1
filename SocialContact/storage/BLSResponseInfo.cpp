/*
 * Gives the different ways a storage operation can end one common form: a status code plus an
 * optional error. The factory functions supply the client's own negative statuses, while the
 * constructor taking a body interprets an HTTP reply. Errors made from a text or a server reply go
 * through clientError, which derives the message from the JSON. Network and file errors keep the
 * domain and code of their source instead.
 */
#include "SocialContact/storage/BLSResponseInfo.h"

#include "SocialContact/storage/BLSBase64.h"
#include "platform/sys/JsonField.h"
#include "platform/sys/JsonFormat.h"

namespace {

constexpr const char* kErrorKey = "error";

// A reply body need not be UTF-8 (an error page in another encoding): where
// it is written out, its bad bytes become U+FFFD instead of ending the app.
std::string describedJson(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

BLSError clientError(std::int32_t status, nlohmann::json userInfo) {
    BLSError e{BLSResponseInfo::kErrorDomain, status, {}, std::move(userInfo)};
    // For {"error": "expired"} the message is expired; {"code": 7} has no such text, so its whole
    // JSON becomes the message. Null user information leaves the message empty.
    if (e.userInfo.is_object() && e.userInfo.contains(kErrorKey) && e.userInfo[kErrorKey].is_string())
        e.message = e.userInfo[kErrorKey].get<std::string>();
    else if (!e.userInfo.is_null())
        e.message = describedJson(e.userInfo);
    return e;
}

BLSError textError(std::int32_t status, const std::string& text) {
    return clientError(status, nlohmann::json{{kErrorKey, text}});
}

}  // namespace

BLSResponseInfo BLSResponseInfo::cancel() { return BLSResponseInfo(kCancelled, std::string("cancelled by user")); }

BLSResponseInfo BLSResponseInfo::responseInfoWithInvalidArgument(const std::string& message) {
    return BLSResponseInfo(kInvalidArgument, message);
}

BLSResponseInfo BLSResponseInfo::responseInfoWithNetError(const sys::Error& error) {
    // The null user information makes description() fall back to the message, and errorText()
    // looks only in the user information.
    return BLSResponseInfo(kNetError, BLSError{error.domain, error.code, error.message, nullptr});
}

BLSResponseInfo BLSResponseInfo::responseInfoWithFileError(const sys::Error& error) {
    return BLSResponseInfo(kFileError, BLSError{error.domain, error.code, error.message, nullptr});
}

BLSResponseInfo::BLSResponseInfo(std::int32_t status, std::optional<BLSError> error)
    : statusCode_(status), error_(std::move(error)) {}

BLSResponseInfo::BLSResponseInfo(std::int32_t status, const std::string& errorDescription)
    : statusCode_(status), error_(textError(status, errorDescription)) {}

BLSResponseInfo::BLSResponseInfo(std::int32_t status, const std::vector<std::uint8_t>& body) : statusCode_(status) {
    const std::string text(body.begin(), body.end());
    // A 200 must bring JSON: with an empty body it gets an error, so isOK() is false. A 503 with
    // an empty body gets an error without text in the next branch.
    if (status == 200 && body.empty()) {
        error_ = textError(status, "no response json");
        return;
    }
    if (body.empty()) {
        error_ = BLSError{kErrorDomain, status, {}, nullptr};
        return;
    }
    const auto reply = sys::parseJsonDocument(text);
    // Applies to a 200 as well: a body that does not parse becomes the error text in full, and no
    // request id is set.
    if (reply.is_discarded()) {
        error_ = textError(status, text);
        return;
    }
    // Read before the status is checked, so that a failed reply with a JSON body keeps its request
    // id too.
    requestID_ = sys::textField(reply, "requestID");
    if (status != 200) {
        error_ = clientError(status, reply);
        return;
    }
    if (auto message = sys::textField(reply, "callbackRetMsg")) callbackRetMsg_ = BLSBase64::decodeString(*message);
}

std::optional<std::string> BLSResponseInfo::errorText() const {
    if (!error_) return std::nullopt;
    return sys::textField(error_->userInfo, kErrorKey);
}

std::string BLSResponseInfo::description() const {
    std::string err = "(null)";
    if (error_) {
        err = "Error Domain=" + error_->domain + " Code=" + std::to_string(error_->code);
        // The user information comes first because a message made by clientError only repeats it.
        if (!error_->userInfo.is_null()) err += " UserInfo=" + describedJson(error_->userInfo);
        else if (!error_->message.empty()) err += " \"" + error_->message + "\"";
    }
    return "status: " + std::to_string(statusCode_) + ", requestId: " + requestID_.value_or("(null)") + ", error: " + err;
}
