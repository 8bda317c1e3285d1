/*
 * Decides whether an answer without a score calls for the not-saved notice. A recording is judged
 * by its recorder's write flag; a scorer reply is first narrowed to an error, then its message
 * goes to forError, which accepts just two messages.
 */
#include "speech/QNAnswerNotice.h"

#include "platform/sys/JsonField.h"
#include "scoring/Scoring.h"
#include "speech/QNRecorder.h"

std::optional<std::string> QNAnswerNotice::forRecording(const QNRecorder& recorder) {
    if (recorder.writeFailed()) return std::string(kNotSaved);
    return std::nullopt;
}

std::optional<std::string> QNAnswerNotice::forResult(const nlohmann::json& result) {
    if (!result.is_object()) return std::nullopt;
    const auto data = result.find("data");
    const auto status = result.find("status");
    if (data == result.end() || !data->is_object() || status == result.end()) return std::nullopt;
    // A status that yields no integer counts as 0, so it gives no notice.
    if (sys::looseIntegerValue(*status).value_or(0) == 0) return std::nullopt;
    const auto found = result.find("errmsg");
    return forError(found != result.end() && found->is_string() ? found->get<std::string>() : "");
}

std::optional<std::string> QNAnswerNotice::forError(const std::string& message) {
    if (message == kErrWorkFilesNotWritten || message == kErrNoModelFolder) return std::string(kNotSaved);
    return std::nullopt;
}
