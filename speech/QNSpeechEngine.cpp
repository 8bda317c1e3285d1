/*
 * Runs one scoring request at a time as a race between a network and a local operation, and
 * delivers one result. getFeedback clears the previous request, takes a new number and starts both
 * sides, which report to processNetResult and processLocalResult. The number filters out reports
 * of superseded requests, and successFlag_ lets only the first accepted result through. A local
 * result may wait on the main loop, its call id held in pendingLocal_, until the grace time is
 * over.
 */
#include "speech/QNSpeechEngine.h"

#include "kit/QNUtils.h"
#include "platform/sys/Clock.h"
#include "platform/sys/JsonFormat.h"
#include "platform/sys/Shared.h"
#include "speech/QNLocalSpeechEngine.h"
#include "speech/QNNetSpeechEngine.h"

QNSpeechEngine& QNSpeechEngine::sharedInstance() {
    static sys::Shared<QNSpeechEngine> engine("QNSpeechEngine", &QNSpeechEngine::resetForTesting,
                                              [] { return std::shared_ptr<QNSpeechEngine>(new QNSpeechEngine); });
    return *engine;
}

// The number is raised, not set back to 0, so a callback left over from before the reset can never
// match a later request.
void QNSpeechEngine::resetForTesting() {
    cancelOperations();
    successFlag_ = false;
    complete_ = nullptr;
    startTime_ = 0;
    ++request_;
}

// Leaves request_ alone. Both callers raise it afterwards, which is what drops a report that still
// comes in after the cancel.
void QNSpeechEngine::cancelOperations() {
    if (netOperation_) netOperation_->cancel();
    if (localOperation_) localOperation_->cancel();
    netOperation_.reset();
    localOperation_.reset();
    if (pendingLocal_) sys::MainLoop::shared().cancelCall(pendingLocal_);
    pendingLocal_ = 0;
}

void QNSpeechEngine::getFeedbackCatagory(const std::string& text, const std::string& voicePath,
                                         const std::string& mp3Path, const std::optional<std::string>& voiceID,
                                         bool /*isDial*/, const std::string& category, Completion complete) {
    getFeedback(text, voicePath, mp3Path, voiceID, QNNetSpeechEngine::catatoryToType(category), std::move(complete));
}

void QNSpeechEngine::getFeedback(const std::string& text, const std::string& voicePath, const std::string& mp3Path,
                                 const std::optional<std::string>& voiceID, QNQuestionType type,
                                 Completion complete) {
    cancelOperations();
    // Number, flag, completion and start times are all set before either operation starts, so a
    // callback always finds the state of its own request.
    const std::uint64_t request = ++request_;
    successFlag_ = false;
    complete_ = std::move(complete);
    startTime_ = sys::Clock::secondsSince1970();
    startSteady_ = sys::Clock::steady();

    netOperation_ = QNNetSpeechEngine::sharedInstance().getFeedback(
        text, mp3Path, voiceID, type,
        [this, request](const std::optional<nlohmann::json>& result) { processNetResult(request, result); });
    localOperation_ = QNLocalSpeechEngine::shareEngine().getFeedbackComplete(
        text, voicePath, type,
        [this, request](const std::optional<std::string>& result) { processLocalResult(request, result); });
}

void QNSpeechEngine::processNetResult(std::uint64_t request, const std::optional<nlohmann::json>& result) {
    // A failed request returns with successFlag_ still false, which leaves the way open for the
    // local result.
    if (request != request_ || !result || successFlag_) return;
    successFlag_ = true;
    if (localOperation_) localOperation_->cancel();
    localOperation_.reset();
    netOperation_.reset();
    if (pendingLocal_) sys::MainLoop::shared().cancelCall(pendingLocal_);
    pendingLocal_ = 0;
    didComplete(result, QNSpeechResultSourceNetwork);
}

void QNSpeechEngine::processLocalResult(std::uint64_t request, const std::optional<std::string>& text) {
    // successFlag_ is not tested here but in acceptLocalResult, at the moment of delivery, because
    // the network may answer during the wait.
    if (request != request_) return;
    // A text that is not JSON is delivered all the same, as nothing.
    std::optional<nlohmann::json> result;
    if (text) {
        nlohmann::json parsed = sys::parseJsonDocument(*text);
        if (!parsed.is_discarded()) result = std::move(parsed);
    }
    if (!QNUtils::connected()) return acceptLocalResult(request, result);
    // Measured on the monotonic clock: exact, and deaf to changes of the date.
    const sys::Duration elapsed = sys::Clock::steady() - startSteady_;
    const sys::Duration grace = sys::seconds(kNetworkGraceSeconds);
    if (elapsed > grace) return acceptLocalResult(request, result);
    // A local result after 1.2 s waits another 1.8 s; one after 3.5 s was already accepted above.
    pendingLocal_ = sys::MainLoop::shared().postAfter(grace - elapsed,
                                                      [this, request, result] {
                                                          // The call has fired, so its id is cleared before
                                                          // anything can try to cancel it.
                                                          pendingLocal_ = 0;
                                                          acceptLocalResult(request, result);
                                                      });
}

void QNSpeechEngine::acceptLocalResult(std::uint64_t request, const std::optional<nlohmann::json>& result) {
    if (request != request_ || successFlag_) return;
    if (netOperation_) netOperation_->cancel();
    netOperation_.reset();
    localOperation_.reset();
    // Set before didComplete, since the completion may start the next request; setting it
    // afterwards would mark that new request as finished.
    successFlag_ = true;
    didComplete(result, QNSpeechResultSourceLocal);
}

void QNSpeechEngine::didComplete(const std::optional<nlohmann::json>& result, QNSpeechResultSource source) {
    // The block stays stored until the next request replaces it.
    if (complete_) {
        // The copy keeps the running function alive when it calls getFeedback, which replaces
        // complete_.
        Completion complete = complete_;
        complete(result, source);
    }
}
