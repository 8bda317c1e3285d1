#pragma once
// What the learner is told when a spoken answer leaves nothing to grade,
// the same words on a practice card and in a pronunciation drill: the
// recording, or what the device scores it with, could not be written (a
// full disk: the scorer's working files, the model folder's copy), so it is
// not scored at all; or the device's scorer found nothing in it to grade
// (silence, noise, a click), which still gets its lowest grade.
// Either way the learner is asked to record again.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

class QNRecorder;

class QNAnswerNotice {
public:
    QNAnswerNotice() = delete;

    static constexpr const char* kNotSaved = "录音没能保存，请再录一次";
    static constexpr const char* kNothingHeard = "没有听到你说的话，请再录一次";

    // For a stopped recording: kNotSaved when its files could not be
    // written whole; nothing when it can be scored.
    static std::optional<std::string> forRecording(const QNRecorder& recorder);
    // For a reply in the JSON of the device's scorer (before
    // QNResultAdapter): an error result ("status" other than 0 beside its
    // "data") says why nothing was graded (forError); nothing for a graded
    // answer or another reply.
    static std::optional<std::string> forResult(const nlohmann::json& result);
    // For the message of an error result: nothing for a sentence whose
    // pieces were said in another order (a wrong answer).
    static std::optional<std::string> forError(const std::string& message);
};
