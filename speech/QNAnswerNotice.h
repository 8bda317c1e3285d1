#pragma once
// What the learner is told when a spoken answer could not be scored at all,
// the same words on a practice card and in a pronunciation drill: the
// recording, or what the device scores it with, could not be written (a
// full disk: the scorer's working files, the model folder's copy). Any
// answer the scorer could not grade (nothing aligned, nothing to score, no
// prediction) just gets its lowest grade.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

class QNRecorder;

class QNAnswerNotice {
public:
    QNAnswerNotice() = delete;

    static constexpr const char* kNotSaved = "录音没能保存，请再录一次";

    // For a stopped recording: kNotSaved when its files could not be
    // written whole; nothing when it can be scored.
    static std::optional<std::string> forRecording(const QNRecorder& recorder);
    // For a reply in the JSON of the device's scorer (before
    // QNResultAdapter): an error result ("status" other than 0 beside its
    // "data") says why nothing was graded (forError); nothing for a graded
    // answer or another reply.
    static std::optional<std::string> forResult(const nlohmann::json& result);
    // For the message of an error result: nothing but for a recording the
    // scorer could not write.
    static std::optional<std::string> forError(const std::string& message);
};
