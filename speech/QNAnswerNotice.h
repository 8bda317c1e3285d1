#pragma once
// What the learner is told when a spoken answer leaves nothing to grade,
// the same words on a practice card and in a pronunciation drill: the
// recording, or what the device scores it with, could not be written (a
// full disk: the scorer's working files, the model folder's copy), so it is
// not scored at all; or the device's scorer refused it before aligning it,
// far too quiet to hold speech or flattened at full scale, which still gets
// its lowest grade and asks the learner to record again. Any other answer
// the scorer could not grade (nothing aligned, nothing to score, no
// prediction) just gets its lowest grade.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

class QNRecorder;

class QNAnswerNotice {
public:
    QNAnswerNotice() = delete;

    static constexpr const char* kNotSaved = "录音没能保存，请再录一次";
    static constexpr const char* kNothingHeard = "没有听到你说的话，请再录一次";
    static constexpr const char* kTooLoud = "录音声音太大，请离远一点再录一次";

    // For a stopped recording: kNotSaved when its files could not be
    // written whole; nothing when it can be scored.
    static std::optional<std::string> forRecording(const QNRecorder& recorder);
    // For a reply in the JSON of the device's scorer (before
    // QNResultAdapter): an error result ("status" other than 0 beside its
    // "data") says why nothing was graded (forError); nothing for a graded
    // answer or another reply.
    static std::optional<std::string> forResult(const nlohmann::json& result);
    // For the message of an error result: nothing but for a recording the
    // scorer refused or could not write.
    static std::optional<std::string> forError(const std::string& message);
};
