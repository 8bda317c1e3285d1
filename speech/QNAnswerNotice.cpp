#include "speech/QNAnswerNotice.h"

#include "kit/XObject.h"
#include "scoring/RecordingLevel.h"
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
    if (xobject_detail::toInteger(*status).value_or(0) == 0) return std::nullopt;
    const auto message = result.find("errmsg");
    if (message != result.end() && message->is_string() && message->get<std::string>() == kErrRecordingClipped)
        return std::string(kTooLoud);
    return std::string(kNothingHeard);
}
