#pragma once
// The speech evaluation front end: scores one spoken answer on the scoring
// server and on the device at the same time and hands one of the two
// results to its caller, as parsed JSON: the server's reply, or the
// device's ScoreResult JSON. The caller reads it with QNResultAdapter.
//
// The network result is preferred. A local result is taken at once when the
// device is offline; online, no earlier than 3 seconds after the request
// started (reachability and elapsed time are read when the local result
// arrives). Whichever side is not taken is cancelled. A failed network
// request never completes a request by itself: the local result decides.
//
// Everything here runs on the main thread. A new request supersedes the
// current one; whatever the superseded request's two sides still report is
// dropped, so a completion only ever hears about its own request.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/sys/HttpClient.h"
#include "platform/sys/MainLoop.h"
#include "platform/sys/OperationQueue.h"
#include "speech/QNSpeechEngineTypes.h"

// Which side's result the front end handed over.
enum QNSpeechResultSource : unsigned long {
    QNSpeechResultSourceLocal = 1,
    QNSpeechResultSourceNetwork = 2,
};

class QNSpeechEngine {
public:
    // Online, a local result waits this long after the start for the network.
    static constexpr double kNetworkGraceSeconds = 3.0;

    // result: the scoring server's parsed reply (source network, never
    // nothing), or the device's parsed result (source local; nothing when
    // its text was not JSON).
    using Completion =
        std::function<void(const std::optional<nlohmann::json>& result, QNSpeechResultSource source)>;

    static QNSpeechEngine& sharedInstance();

    // text: the reference text; voicePath: the WAV recording (scored on the
    // device); mp3Path: the same recording as MP3 (uploaded); voiceID: the
    // card's id, if any. complete runs at most once, on the main thread.
    void getFeedback(const std::string& text, const std::string& voicePath, const std::string& mp3Path,
                     const std::optional<std::string>& voiceID, QNQuestionType type, Completion complete);
    // The card views' form: the category name picks the question type
    // (QNNetSpeechEngine::catatoryToType). isDial is not used: the network
    // client derives it from the type.
    void getFeedbackCatagory(const std::string& text, const std::string& voicePath, const std::string& mp3Path,
                             const std::optional<std::string>& voiceID, bool isDial, const std::string& category,
                             Completion complete);

    // The current request's state.
    const std::shared_ptr<sys::HttpTask>& netOperation() const { return netOperation_; }
    const std::shared_ptr<sys::Operation>& localOperation() const { return localOperation_; }
    // Seconds since 1970 when the current request started.
    double startTime() const { return startTime_; }
    // A result has been delivered for the current request.
    bool successFlag() const { return successFlag_; }

private:
    QNSpeechEngine() = default;
    void processNetResult(std::uint64_t request, const std::optional<nlohmann::json>& result);
    void processLocalResult(std::uint64_t request, const std::optional<std::string>& text);
    // A local result accepted: delivered unless one already was.
    void acceptLocalResult(std::uint64_t request, const std::optional<nlohmann::json>& result);
    void didComplete(const std::optional<nlohmann::json>& result, QNSpeechResultSource source);
    void cancelOperations();
    void resetForTesting();

    std::shared_ptr<sys::HttpTask> netOperation_;
    std::shared_ptr<sys::Operation> localOperation_;
    double startTime_ = 0;
    sys::SteadyPoint startSteady_{};
    bool successFlag_ = false;
    Completion complete_;
    // Number of the current request; every report carries the number of the
    // request that started it.
    std::uint64_t request_ = 0;
    // The deferred acceptance of a local result, while it waits.
    sys::CallId pendingLocal_ = 0;
};
