#pragma once
// The network scoring client: posts one MP3 recording with its reference
// text to the scoring server as a multipart form and hands back the parsed
// reply on the main queue.
//
// The server's base URL is the user-defaults setting "SFScoringWebHost"
// (default below). The login values go along as header fields only when
// both are stored and the host is one of the maker's (QNServerConfig).
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/sys/HttpClient.h"
#include "platform/sys/Url.h"
#include "speech/QNSpeechEngineTypes.h"

class QNNetSpeechEngine {
public:
    // Categories: the server's method names, also the card views' names of
    // how an answer is scored.
    static constexpr const char* kCategoryFeedback = "getFeedback";
    static constexpr const char* kCategoryMKST = "getMKSTResult";
    static constexpr const char* kCategoryPronunFeedback = "getPronunFeedback";

    static constexpr const char* kScoringHostKey = "SFScoringWebHost";
    static constexpr const char* kDefaultScoringHost = "https://speech.mirelo.com/";
    // The one form part: the recording.
    static constexpr const char* kFilePartName = "your_file";
    static constexpr std::chrono::milliseconds kTimeout{10000};

    // The parsed reply: nothing for a failure, a cancelled request, an error
    // status or a body that is not a JSON dictionary.
    using Completion = std::function<void(const std::optional<nlohmann::json>& reply)>;

    static QNNetSpeechEngine& sharedInstance();

    // Starts the request for a question type and returns it (the caller may
    // cancel it); voiceID absent prints as "(null)". Returns nothing when no
    // request could be started (the recording cannot be read, the host
    // setting is not a URL); the completion then hears nothing on the main
    // queue as for any failure.
    std::shared_ptr<sys::HttpTask> getFeedback(const std::string& text, const std::string& voicePath,
                                               const std::optional<std::string>& voiceID, QNQuestionType type,
                                               Completion complete);
    // The same for a category name.
    std::shared_ptr<sys::HttpTask> getFeedbackCatagory(const std::string& text, const std::string& voicePath,
                                                       const std::optional<std::string>& voiceID,
                                                       const std::string& category, Completion complete);

    static std::string catagoryForType(QNQuestionType type);
    static QNQuestionType catatoryToType(const std::string& category);
    static long catatoryToSendId(const std::string& category);
    static long isDialForType(QNQuestionType type);

    // The scoring server's base URL, ending in "/".
    static std::string scoringHost();
    // The full request URL: the scoring path with its query.
    static std::optional<sys::Url> requestURL(const std::string& text, const std::optional<std::string>& voiceID,
                                              const std::string& category);

private:
    QNNetSpeechEngine() = default;
    // Only the latest request's report reaches the stored completion: a
    // superseded request (cancelled or not) reports to nobody.
    void requestFinished(std::uint64_t serial, const sys::HttpResponse& response);
    void requestFailed(std::uint64_t serial);
    void deliver(std::uint64_t serial, const std::optional<nlohmann::json>& reply);
    void resetForTesting();

    Completion complete_;
    std::uint64_t serial_ = 0;
};
