/*
 * Sends the learner's messages to the feedback service, mirrors the conversation it returns and
 * announces answers not reported before. Both requests carry the app key and device from
 * identity(), and their callbacks update conversation_: a sent message joins it only once the
 * service has accepted it, while fetch replaces it whole. m_ guards the key, the conversation, the
 * reported ids and the screen count. It is not recursive, so it must be released before
 * identity(), setAppKey(), conversation() or a caller's completion runs.
 */
#include "profile/QNFeedbackKit.h"

#include "app/QNDotManager.h"
#include "app/QNServerConfig.h"
#include "platform/sys/Clock.h"
#include "platform/sys/Device.h"
#include "platform/sys/HttpClient.h"
#include "platform/sys/JsonFormat.h"
#include "platform/sys/NotificationCenter.h"
#include "platform/sys/Shared.h"
#include "platform/sys/Url.h"
#include "platform/sys/UserDefaults.h"
#include "profile/FeedbackViewController.h"

namespace {

constexpr const char* kDefaultHost = "https://feedback.sunfall.mirelo.com";

sys::Error feedbackKitError(long code, const char* message) {
    return sys::Error{QNFeedbackKit::kErrorDomain, code, message};
}

// Blanks alone pass as content; a missing, empty or non-text value does not.
bool hasContent(const nlohmann::json& message) {
    auto it = message.find("content");
    return it != message.end() && it->is_string() && !it->get<std::string>().empty();
}

// Gives ids one text form for the reported_ set: the number 12 and the text "12" both become 12.
// An absent id gives an empty text, which checkReplies does not remember.
std::string replyIdOf(const nlohmann::json& m) {
    auto it = m.find("reply_id");
    if (it == m.end()) return {};
    return it->is_string() ? it->get<std::string>() : it->dump();
}

// A message without a type, or with one that is not text, counts as an answer too; only an exact
// kUserReplyType is left out of the reply check.
bool isAnswer(const nlohmann::json& m) {
    auto it = m.find("type");
    return !(it != m.end() && it->is_string() && *it == QNFeedbackKit::kUserReplyType);
}

}  // namespace

QNFeedbackKit& QNFeedbackKit::shared() {
    // The constructor is private, so the factory calls new inside a member's lambda;
    // std::make_shared would have no access to it.
    static sys::Shared<QNFeedbackKit> kit("profile.QNFeedbackKit", &QNFeedbackKit::resetForTesting,
                                          [] { return std::shared_ptr<QNFeedbackKit>(new QNFeedbackKit); });
    return *kit;
}

void QNFeedbackKit::setAppKey(const std::string& appKey) {
    std::lock_guard lock(m_);
    appKey_ = appKey;
}

std::string QNFeedbackKit::baseURL() const {
    return QNServerConfig::baseURL(kHostKey, kDefaultHost);
}

nlohmann::json QNFeedbackKit::identity() const {
    std::lock_guard lock(m_);
    // Until a screen hands it one, the kit uses the app's configured key.
    return {{"appkey", appKey_.empty() ? QNServerConfig::feedbackAppKey() : appKey_},
            {"device", sys::Device::current().identifier()}};
}

void QNFeedbackKit::post(const nlohmann::json& message, Completion completion, const nlohmann::json& userInfo) {
    // The one exit for each outcome of post: the completion runs first, then the delegate if it
    // still exists. m_ is not held here, so either may call back into the kit.
    auto finish = [this, completion](const std::optional<sys::Error>& error) {
        if (completion) completion(error);
        if (auto d = delegate.lock()) d->postFinishedWithError(error);
    };
    if (!message.is_object() || !hasContent(message)) {
        sys::post([finish] { finish(feedbackKitError(kEmptyContentError, "a message needs content")); });
        return;
    }
    nlohmann::json stored = message;
    if (!stored.contains("type")) stored["type"] = kUserReplyType;
    if (!stored.contains("created_at")) stored["created_at"] = double(sys::Clock::millisSince1970());
    auto url = sys::Url::parse(baseURL() + kPostPath);
    if (!url) {
        sys::post([finish] { finish(feedbackKitError(kServiceError, "no feedback service")); });
        return;
    }
    nlohmann::json body = identity();
    body["message"] = stored;
    if (userInfo.is_object()) body["user_info"] = userInfo;
    sys::HttpRequest request(*url, "POST");
    request.headers.set("Content-Type", "application/json");
    // By default dump throws on text that is not valid UTF-8. The replace handler puts U+FFFD in
    // its place, so a badly cut string in the message raises no exception here.
    request.setBody(body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    request.timeout = std::chrono::seconds(30);
    sys::HttpClient::shared().send(std::move(request), [this, stored, finish](const sys::HttpResponse& r) {
        if (r.error) return finish(r.error);
        if (!r.ok()) return finish(feedbackKitError(kServiceError, "the feedback service refused the message"));
        nlohmann::json kept = stored;
        auto reply = sys::parseJson(r.text());
        if (reply.is_object() && reply.contains("reply_id")) kept["reply_id"] = reply["reply_id"];
        {
            std::lock_guard lock(m_);
            conversation_.push_back(kept);
        }
        finish(std::nullopt);
    });
}

void QNFeedbackKit::fetch(Completion completion) {
    const auto id = identity();
    auto url = sys::Url::parse(baseURL() + kConversationPath);
    if (!url) {
        sys::post([completion] {
            if (completion) completion(feedbackKitError(kServiceError, "no feedback service"));
        });
        return;
    }
    auto request = sys::HttpRequest::get(*url, {{"appkey", id["appkey"].get<std::string>()},
                                                {"device", id["device"].get<std::string>()}});
    request.timeout = std::chrono::seconds(30);
    sys::HttpClient::shared().send(std::move(request), [this, completion](const sys::HttpResponse& r) {
        std::optional<sys::Error> error = r.error;
        if (!error) {
            auto reply = sys::parseJson(r.text());
            // A reply without "messages", or with anything but an array there, is an error and
            // leaves conversation_ alone. An empty array is a valid answer and empties the
            // conversation.
            if (r.ok() && reply.is_object() && reply["messages"].is_array()) {
                nlohmann::json messages = nlohmann::json::array();
                for (const auto& m : reply["messages"])
                    if (m.is_object()) messages.push_back(m);
                std::lock_guard lock(m_);
                conversation_ = std::move(messages);
            } else {
                error = feedbackKitError(kServiceError, "the feedback service gave no conversation");
            }
        }
        if (completion) completion(error);
    });
}

nlohmann::json QNFeedbackKit::conversation() const {
    std::lock_guard lock(m_);
    return conversation_;
}

void QNFeedbackKit::checkReplies(const std::string& appKey) {
    setAppKey(appKey);
    // The error is ignored: after a failed fetch the loop runs over the conversation kept from
    // before, and the notification goes out either way, with null when nothing is new.
    fetch([this](const std::optional<sys::Error>&) {
        nlohmann::json fresh = nlohmann::json::array();
        {
            std::lock_guard lock(m_);
            for (const auto& m : conversation_) {
                if (!isAnswer(m)) continue;
                const std::string id = replyIdOf(m);
                // insert returns false for an id already in the set: if one check saw answer 7 and
                // the next sees 7 and 8, only 8 is reported. An answer without an id cannot be
                // remembered, so it is reported at each check.
                if (!id.empty() && !reported_.insert(id).second) continue;
                fresh.push_back(m);
            }
        }
        sys::NotificationCenter::shared().post(QNDotManager::kFeedbackCheckFinishedNotification,
                                               fresh.empty() ? nlohmann::json(nullptr) : fresh);
    });
}

void QNFeedbackKit::showFeedbackScreen(ui::ViewController& host, const std::string& appKey,
                                       const nlohmann::json& info) {
    setAppKey(appKey);
    {
        std::lock_guard lock(m_);
        ++screensShown_;
    }
    auto screen = XViewController::createWithNavigatorURL<FeedbackViewController>(FeedbackViewController::kRoute,
                                                                                  nlohmann::json::object());
    screen->userInfo = info;
    host.presentViewController(screen, true);
}

int QNFeedbackKit::screensShown() const {
    std::lock_guard lock(m_);
    return screensShown_;
}

void QNFeedbackKit::resetForTesting() {
    std::lock_guard lock(m_);
    appKey_.clear();
    conversation_ = nlohmann::json::array();
    reported_.clear();
    screensShown_ = 0;
    delegate.reset();
}
