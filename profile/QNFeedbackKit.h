#pragma once
// The feedback kit: the learner's conversation with the support team. It
// posts the learner's messages to the feedback service, fetches the whole
// conversation back (the learner's messages and the team's answers, oldest
// first), checks for answers not seen yet, and shows its own screen.
//
// The service, under the base URL of "SFFeedbackKitHost":
//   POST /kit/messages       JSON {"appkey", "device", "message": {...}}
//                            and "user_info" when the screen was given one;
//                            2xx is accepted (a JSON reply may name the
//                            stored message's "reply_id")
//   GET  /kit/conversation?appkey=..&device=..
//                            {"messages": [{"content", "type", "created_at",
//                            "reply_id", "is_failed"}...]}
// The app key goes to the service only and is never logged.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/sys/Error.h"

namespace ui {
class ViewController;
}

class QNFeedbackKitDelegate {
public:
    virtual ~QNFeedbackKitDelegate() = default;
    virtual void postFinishedWithError(const std::optional<sys::Error>&) {}
};

class QNFeedbackKit {
public:
    static constexpr const char* kHostKey = "SFFeedbackKitHost";
    static constexpr const char* kPostPath = "/kit/messages";
    static constexpr const char* kConversationPath = "/kit/conversation";
    static constexpr const char* kErrorDomain = "QNFeedbackKit";
    static constexpr long kEmptyContentError = 1;
    static constexpr long kServiceError = 2;
    // The type of the learner's own messages; answers have any other.
    static constexpr const char* kUserReplyType = "user_reply";

    static QNFeedbackKit& shared();

    void setAppKey(const std::string& appKey);
    std::weak_ptr<QNFeedbackKitDelegate> delegate;

    using Completion = std::function<void(const std::optional<sys::Error>&)>;
    // Sends a message dictionary; one without content (or an empty one) is
    // refused at once with kEmptyContentError. A message the service took
    // joins the conversation, with "type" "user_reply" and "created_at"
    // now unless it has them. completion and the delegate hear the outcome,
    // on the main queue.
    // userInfo (an object), when given, goes beside the message.
    void post(const nlohmann::json& message, Completion completion = {}, const nlohmann::json& userInfo = nullptr);
    // Replaces the conversation with the service's; a failed fetch keeps it.
    void fetch(Completion completion);
    // The conversation, oldest first (an array of message dictionaries).
    nlohmann::json conversation() const;

    // Fetches, then posts the dot manager's check-finished notification with
    // the answers not reported before in its user info (none when none).
    void checkReplies(const std::string& appKey);
    // Presents the kit's own screen (the conversation) from host, the screen
    // telling the service who the learner is by info (as {"user_name": ...}).
    void showFeedbackScreen(ui::ViewController& host, const std::string& appKey,
                            const nlohmann::json& info = nullptr);
    // How many times the screen was asked for (tests).
    int screensShown() const;

    void resetForTesting();

private:
    QNFeedbackKit() = default;
    std::string baseURL() const;
    nlohmann::json identity() const;

    mutable std::mutex m_;
    std::string appKey_;
    nlohmann::json conversation_ = nlohmann::json::array();
    std::set<std::string> reported_;
    int screensShown_ = 0;
};
