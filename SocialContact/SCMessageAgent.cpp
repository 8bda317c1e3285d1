#include "SocialContact/SCMessageAgent.h"

#include <cstdlib>

#include <nlohmann/json.hpp>

#include "app/QNServerConfig.h"
#include "app/QNSessionKeys.h"
#include "platform/sys/HttpClient.h"
#include "platform/sys/JsonField.h"
#include "platform/sys/JsonFormat.h"
#include "platform/sys/Shared.h"
#include "platform/sys/Timer.h"
#include "platform/sys/UserDefaults.h"

namespace {

// Each test starts with a new agent, whose poll runs on that test's clock.
sys::Shared<SCMessageAgent>& agentSlot() {
    static sys::Shared<SCMessageAgent> agent("SCMessageAgent", sys::kRemake);
    return agent;
}

}  // namespace

std::shared_ptr<SCMessageAgent> SCMessageAgent::sharedInstance() { return agentSlot().pointer(); }

void SCMessageAgent::resetForTesting() { agentSlot().resetForTesting(); }

SCMessageAgent::~SCMessageAgent() {
    if (poll_) poll_->invalidate();
}

SCObservable<int>& SCMessageAgent::messageSignal() {
    if (!poll_) {
        std::weak_ptr<SCMessageAgent> weak = weak_from_this();
        poll_ = sys::Timer::schedule(sys::seconds(kPollSeconds), true, [weak](sys::Timer&) {
            if (auto self = weak.lock()) self->refreshMessageCount();
        });
    }
    return count_;
}

void SCMessageAgent::refreshMessageCount() {
    const std::optional<std::string> userId =
        getUserID ? getUserID() : sys::UserDefaults::standard().stringForKey(kQNUserIDKey);
    if (!userId) {
        setMessageCount(0);
        return;
    }
    // The id stays one query value: what would add or cut a parameter is escaped.
    const auto url = sys::Url::parse(QNServerConfig::dictWebHost() + "message/faxian?app=forum&userid=" +
                                     sys::percentEncodeQueryValue(*userId));
    if (!url) return;
    std::weak_ptr<SCMessageAgent> weak = weak_from_this();
    sys::HttpClient::shared().send(sys::HttpRequest::get(*url), [weak](const sys::HttpResponse& r) {
        auto self = weak.lock();
        if (!self || !r.ok()) return;
        const auto reply = sys::parseJsonDocument(r.body);
        if (reply.is_discarded()) return;
        // The count's integer value; one the counter cannot hold counts as none.
        const auto* forum = sys::objectField(reply, "forum");
        const auto* count = forum ? sys::field(*forum, "count") : nullptr;
        self->setMessageCount(count ? sys::looseIntValue(*count).value_or(0) : 0);
    });
}
