/*
 * Turns URL actions, mission ids and push payloads into opened screens. Actions and missions are
 * mapped to a route and its query, while a push is reduced to one web address. A push that arrives
 * at launch for a signed-in user is parked in launchPayload_ until loading finishes, and is then
 * handled like any other. Web pages open only after isWebURL has accepted their address.
 */
#include "shell/QNNavigator.h"

#include "app/QNLaunchGate.h"
#include "app/QNRoutes.h"
#include "app/QNSessionKeys.h"
#include "app/QNAppSettings.h"
#include "shell/QNURLAction.h"
#include "lessons/JWDataManager.h"
#include "platform/sys/JsonFormat.h"
#include "platform/sys/Log.h"
#include "platform/sys/Url.h"
#include "platform/sys/UserDefaults.h"
#include "platform/ui/Application.h"
#include "app/QNLogManager.h"

namespace {

std::string textOr(const std::optional<std::string>& s) { return s.value_or(""); }

// A query that is not an object, such as the nullptr from openMission, becomes an empty object, so
// the opened screen is not handed a null one.
std::shared_ptr<ui::ViewController> open(ui::Navigator& nav, const std::string& url, nlohmann::json query,
                                         bool animated) {
    ui::URLAction action;
    action.urlPath = url;
    action.query = query.is_object() ? std::move(query) : nlohmann::json::object();
    action.animated = animated;
    return nav.openURLAction(action);
}

}  // namespace

std::shared_ptr<QNNavigator> QNNavigator::navigator() {
    // An existing global navigator is reused only if it is a QNNavigator. One of another type is
    // replaced by a new instance.
    if (auto n = std::dynamic_pointer_cast<QNNavigator>(ui::Navigator::globalNavigator())) return n;
    auto n = std::make_shared<QNNavigator>();
    ui::Navigator::setGlobalNavigator(n);
    return n;
}

void QNNavigator::popToRootViewController() { XNavigator::popToRootViewController(*this); }

bool QNNavigator::isWebURL(const std::string& url) {
    auto u = sys::Url::parse(url);
    return u && (u->hasScheme("http") || u->hasScheme("https")) && !u->host().empty();
}

std::shared_ptr<ui::ViewController> QNNavigator::openWebPage(const std::string& url, bool animated) {
    if (!isWebURL(url)) {
        sys::logWarn("navigator: not a web address, nothing opened");
        return nullptr;
    }
    return open(*this, routes::kOperationInfo, {{"URL", url}}, animated);
}

std::shared_ptr<ui::ViewController> QNNavigator::openURLAction(const QNURLAction& action) {
    const std::string url = textOr(action.url);
    const std::string forum = QNAppSettings::communityForumPrefix();
    // This test comes before the switch, so a forum address opens in the community page whatever
    // the action's type. rfind with position 0 matches only at the start of the text.
    if (!url.empty() && url.rfind(forum, 0) == 0 && isWebURL(url))
        return open(*this, routes::kCommunityWeb, {{"URL", url}}, false);
    switch (action.type) {
        case QNURLAction::kTypeLevels: {
            std::vector<std::string> ids;
            if (action.missions.is_array()) {
                // Ids may come as text or as whole numbers and other values are dropped: ["12", 7,
                // null] gives "12" and "7".
                for (const auto& m : action.missions) {
                    if (m.is_string())
                        ids.push_back(m.get<std::string>());
                    else if (m.is_number_integer())
                        ids.push_back(std::to_string(m.get<int64_t>()));
                }
            }
            // With no usable ids the lookup is skipped and the screen still opens. The rows go
            // inside one outer array, so two rows make [[r1, r2]] and none makes [[]].
            nlohmann::json rows = nlohmann::json::array();
            if (!ids.empty())
                for (auto& row : JWDataManager::sharedInstance()->getDataByIDIn(ids)) rows.push_back(std::move(row));
            return open(*this, routes::kLevels2rd,
                        {{"Title", textOr(action.title)}, {"Items", nlohmann::json::array({rows})}}, true);
        }
        case QNURLAction::kTypeLink:
            QNLogManager::logAttributes(kTipCardClickEvent, {{"name", url}});
            // Text that starts with "http" must pass the web test or nothing opens. Anything else
            // is taken as one of the app's own routes and opened with an empty query. The click is
            // logged before either check.
            if (url.size() >= 5 && url.compare(0, 4, "http") == 0) {
                if (!isWebURL(url)) return nullptr;
                return open(*this, routes::kOperationInfo,
                            {{"URL", url},
                             {"QNImage", textOr(action.shareImg)},
                             {"QNWords", textOr(action.shareBrief)},
                             {"Title", textOr(action.title)}},
                            true);
            }
            return open(*this, url, nlohmann::json::object(), true);
        default:
            return nullptr;
    }
}

void QNNavigator::openMission(const std::string& missionId) {
    // An id that does not parse ends here, before any lookup. A level type without a route opens
    // nothing either.
    if (!JWMissionId::parse(missionId)) return;
    const auto item = JWDataManager::sharedInstance()->getItemByID(missionId);
    if (const auto* mission = routes::missionRouteForType(item.levelType))
        open(*this, routes::withPart(mission->route, missionId), nullptr, true);
}

bool QNNavigator::processRemotePushAtLaunch(const nlohmann::json& payload) {
    const auto user = sys::UserDefaults::standard().stringForKey(kQNUserIDKey);
    // With a stored user id the push waits for loading to finish, so its page does not open in the
    // middle of start-up. Without one it is handled at once.
    if (user && !user->empty()) {
        // Null in launchPayload_ means that nothing is waiting, so a null payload is stored as an
        // empty object.
        launchPayload_ = payload.is_null() ? nlohmann::json::object() : payload;
        // The flag keeps a second push from adding a second observer; its payload simply replaces
        // the one that waits.
        if (!observingLaunch_) {
            observingLaunch_ = true;
            std::weak_ptr<ui::Navigator> weak = shared_from_this();
            launchObserver_ = sys::NotificationCenter::shared().addObserver(
                QNLaunchGate::kLoadingDidFinishNotification, [weak](const sys::Notification&) {
                    if (auto self = std::dynamic_pointer_cast<QNNavigator>(weak.lock())) self->processLaunchActions();
                });
        }
    } else {
        processRemotePush(payload, false);
    }
    return true;
}

void QNNavigator::processLaunchActions() {
    // Removing the observer first makes the launch handling happen once, even if the notification
    // is posted again.
    if (observingLaunch_) {
        sys::NotificationCenter::shared().removeObserver(launchObserver_);
        observingLaunch_ = false;
    }
    if (launchPayload_.is_null()) return;
    // The member is cleared before the payload is handled, so a call made in the meantime finds
    // nothing to repeat.
    nlohmann::json payload = std::move(launchPayload_);
    launchPayload_ = nullptr;
    processRemotePush(payload, false);
}

// A non-empty top-level "url" wins. Otherwise "summary" is read as JSON text holding a "url": with
// "url" empty and a summary of {"url": "U"} the result is U. An empty string means no address was
// found.
std::string QNNavigator::pushURL(const nlohmann::json& payload) {
    if (!payload.is_object()) return {};
    if (auto it = payload.find("url"); it != payload.end() && it->is_string() && !it->get<std::string>().empty())
        return it->get<std::string>();
    if (auto s = payload.find("summary"); s != payload.end() && s->is_string() && !s->get<std::string>().empty()) {
        auto parsed = sys::parseJson(s->get<std::string>());
        if (parsed.is_object())
            if (auto u = parsed.find("url"); u != parsed.end() && u->is_string()) return u->get<std::string>();
    }
    return {};
}

bool QNNavigator::processRemotePush(const nlohmann::json& payload, bool active) {
    auto& app = ui::Application::shared();
    // Setting 1 first makes the 0 a real change even when the badge already shows 0. This happens
    // before the payload is looked at, so a push without an address clears the badge too.
    app.setIconBadgeNumber(1);
    app.setIconBadgeNumber(0);
    const std::string url = pushURL(payload);
    if (url.empty()) return false;
    if (!isWebURL(url)) {
        sys::logWarn("push: payload address is not a web address; ignored");
        return false;
    }
    QNLogManager::logAttributes(kPushClickEvent, {{"url", url}});
    // While the app is active the user is asked first, and otherwise the page opens straight away.
    // Both return true, which says the push was taken up, not that a page was opened.
    if (active) {
        std::string title;
        // The alert may be plain text or a structure, which is turned into text. Without one the
        // title stays empty.
        if (payload.contains("aps") && payload["aps"].is_object())
            if (auto a = payload["aps"].find("alert"); a != payload["aps"].end())
                title = a->is_string() ? a->get<std::string>() : sys::describe(*a);
        auto alert = std::make_shared<ui::AlertView>(title, "", kPushAlertCancel,
                                                     std::vector<std::string>{kPushAlertView});
        // The alert may outlast the navigator, so its handler holds a weak pointer and does
        // nothing once the navigator is gone.
        std::weak_ptr<ui::Navigator> weak = shared_from_this();
        alert->onClick = [weak, url](ui::AlertView& a, int index) {
            if (auto self = std::dynamic_pointer_cast<QNNavigator>(weak.lock()))
                self->alertViewClickedButtonAtIndex(a, index, url);
        };
        alert->show();
    } else {
        openWebPage(url, true);
    }
    return true;
}

void QNNavigator::alertViewClickedButtonAtIndex(ui::AlertView&, int buttonIndex, const std::string& url) {
    // Index 1 is the view button, the first after cancel. Other indexes open nothing.
    if (buttonIndex == 1 && !url.empty()) openWebPage(url, true);
}
