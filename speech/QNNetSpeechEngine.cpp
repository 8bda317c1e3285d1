/*
 * Uploads a recording with its reference text for scoring and hands the outcome to one stored
 * completion. getFeedback() turns its question type into a category and passes on to
 * getFeedbackCatagory(), which builds the URL, reads the file and sends the form. Each start takes
 * a new serial and replaces the completion. Success and failure both end in deliver(), which drops
 * an outcome whose serial is no longer current, so starting a second request silences the first.
 */
#include "speech/QNNetSpeechEngine.h"

#include <cstdio>
#include <vector>

#include "app/QNHttpRequestManager.h"
#include "app/QNServerConfig.h"
#include "app/SunFallServerAPI.h"
#include "platform/sys/Files.h"
#include "platform/sys/HttpMultipart.h"
#include "platform/sys/JsonFormat.h"
#include "platform/sys/Log.h"
#include "platform/sys/MainLoop.h"
#include "platform/sys/Shared.h"
#include "platform/sys/Url.h"
#include "platform/sys/UserDefaults.h"

namespace {

// The scoring call's path and the start of its query.
constexpr const char* kScoringEndpoint = "m.a?version=2&";
// How an absent voice id prints.
constexpr const char* kNoVoiceId = "(null)";

}  // namespace

QNNetSpeechEngine& QNNetSpeechEngine::sharedInstance() {
    static sys::Shared<QNNetSpeechEngine> engine("QNNetSpeechEngine", &QNNetSpeechEngine::resetForTesting,
                                                 [] { return std::shared_ptr<QNNetSpeechEngine>(new QNNetSpeechEngine); });
    return *engine;
}

void QNNetSpeechEngine::resetForTesting() {
    complete_ = nullptr;
    ++serial_;
}

std::string QNNetSpeechEngine::catagoryForType(QNQuestionType type) {
    switch (type) {
        case kQNQuestionTypeFeedback: return kCategoryFeedback;
        case kQNQuestionTypeMKST: return kCategoryMKST;
        case kQNQuestionTypePronunFeedback: return kCategoryPronunFeedback;
        default: return "";
    }
}

QNQuestionType QNNetSpeechEngine::catatoryToType(const std::string& category) {
    if (category == kCategoryFeedback) return kQNQuestionTypeFeedback;
    if (category == kCategoryPronunFeedback) return kQNQuestionTypePronunFeedback;
    if (category == kCategoryMKST) return kQNQuestionTypeMKST;
    // Unknown names count as feedback, so requestURL() gives them isDial=0 instead of failing.
    return kQNQuestionTypeFeedback;
}

long QNNetSpeechEngine::catatoryToSendId(const std::string& category) {
    return category == kCategoryPronunFeedback ? -7 : -6;
}

long QNNetSpeechEngine::isDialForType(QNQuestionType type) { return type == kQNQuestionTypeMKST ? 1 : 0; }

std::string QNNetSpeechEngine::scoringHost() {
    auto host = sys::UserDefaults::standard().stringForKey(kScoringHostKey);
    // An empty setting counts as unset. This also keeps url non-empty, which back() on the next
    // line requires.
    std::string url = host && !host->empty() ? *host : std::string(kDefaultScoringHost);
    if (url.back() != '/') url += '/';
    return url;
}

std::optional<sys::Url> QNNetSpeechEngine::requestURL(const std::string& text,
                                                      const std::optional<std::string>& voiceID,
                                                      const std::string& category) {
    // The server decodes the reference text twice.
    const std::string orgData = sys::percentEncode(sys::percentEncode(text));
    const QNQuestionType type = catatoryToType(category);
    // A voice id is a card id: escaping leaves ids of letters and digits as
    // they are and keeps anything else from adding fields to the query.
    const std::string voiceId = voiceID ? sys::percentEncode(*voiceID) : std::string(kNoVoiceId);
    const std::string endpoint = scoringHost() + kScoringEndpoint;
    // The endpoint already ends in "&", so the first field needs no separator. orgData has been
    // escaped twice by now: a space became %20 and then %2520.
    const std::string query = "method=" + sys::percentEncode(category) + "&orgData=" + orgData +
                              "&voiceId=" + voiceId + "&isDial=" + std::to_string(isDialForType(type)) +
                              "&sendId=" + std::to_string(catatoryToSendId(category)) + "&isILT=true&" +
                              SunFallServerAPI::userAgentInfoString();
    return sys::Url::parse(endpoint + query);
}

std::shared_ptr<sys::HttpTask> QNNetSpeechEngine::getFeedback(const std::string& text, const std::string& voicePath,
                                                              const std::optional<std::string>& voiceID,
                                                              QNQuestionType type, Completion complete) {
    return getFeedbackCatagory(text, voicePath, voiceID, catagoryForType(type), std::move(complete));
}

std::shared_ptr<sys::HttpTask> QNNetSpeechEngine::getFeedbackCatagory(const std::string& text,
                                                                      const std::string& voicePath,
                                                                      const std::optional<std::string>& voiceID,
                                                                      const std::string& category,
                                                                      Completion complete) {
    // The serial is taken before anything can fail, so even a request that is never sent
    // supersedes the one before it. The earlier completion is dropped here without being called.
    const std::uint64_t serial = ++serial_;
    complete_ = std::move(complete);

    auto fail = [this, serial](const char* why) {
        sys::logWarn("speech scoring request not sent: %s", why);
        // Posted rather than called directly, so a caller on the main thread has its empty task
        // back before the completion runs, the same order as for a failure on the network.
        sys::post([this, serial] { requestFailed(serial); });
        return nullptr;
    };
    const auto url = requestURL(text, voiceID, category);
    if (!url) return fail("the scoring host is not a URL");
    const auto recording = sys::readFile(voicePath);
    if (!recording) return fail("the recording cannot be read");

    sys::MultipartBody form;
    // The form carries only the last path component, so the device's folder names are not sent
    // along.
    const std::string fileName = sys::Url::fromFilePath(voicePath).lastPathComponent();
    form.addFile(kFilePartName, fileName, sys::mimeTypeForPath(voicePath),
                 std::vector<std::uint8_t>(recording->begin(), recording->end()));
    sys::HttpRequest request = sys::HttpRequest::multipartPost(*url, form);
    request.timeout = kTimeout;
    // The session is read afresh and goes only to the maker's own hosts.
    if (QNServerConfig::isMakerHost(url->host())) {
        const auto session = QNHttpRequestManager::commonHeaders();
        // Explicit iterators are used because key() is needed beside the value. Each value must be
        // a JSON string, since get<std::string>() throws for other types.
        for (auto it = session.begin(); it != session.end(); ++it)
            request.headers.set(it.key(), it.value().get<std::string>());
    }
    return sys::HttpClient::shared().send(std::move(request), [this, serial](const sys::HttpResponse& response) {
        // Only response.error is judged here; status and body are left to requestFinished().
        if (response.error) requestFailed(serial);
        else requestFinished(serial, response);
    });
}

void QNNetSpeechEngine::requestFinished(std::uint64_t serial, const sys::HttpResponse& response) {
    // An error status or a reply that is not a dictionary is no score. Bytes
    // that are not UTF-8 make the reply no JSON at all: read with the bad
    // bytes replaced, a damaged reply could still be taken for a score.
    std::optional<nlohmann::json> reply;
    if (response.ok()) {
        auto parsed = sys::parseJson(response.text(), sys::InvalidUtf8::refuse);
        // is_object() also turns away valid JSON of another shape: a body of [1, 2] parses but
        // leaves reply empty.
        if (parsed.is_object()) reply = std::move(parsed);
    }
    if (!reply) sys::logDebug("speech scoring reply unusable: status %d, %zu bytes", response.status, response.body.size());
    // An unusable reply is delivered too, as nothing, so the caller is not left waiting for an
    // answer.
    deliver(serial, reply);
}

void QNNetSpeechEngine::requestFailed(std::uint64_t serial) { deliver(serial, std::nullopt); }

void QNNetSpeechEngine::deliver(std::uint64_t serial, const std::optional<nlohmann::json>& reply) {
    // If request 1 is still running when request 2 starts, serial_ is 2 and the late outcome
    // carrying 1 stops here. The second test covers a completion that was empty from the start or
    // has already been used.
    if (serial != serial_ || !complete_) return;
    // The completion is moved out before it is called because it may start another request, which
    // stores a new one in complete_. Calling the member in place would replace the function while
    // it runs, and clearing it afterwards would wipe the new one. The explicit nullptr is needed
    // since a moved-from std::function has an unspecified state.
    Completion complete = std::move(complete_);
    complete_ = nullptr;
    complete(reply);
}
