#pragma once
// The app's one global navigator: opens server-supplied actions, pops back
// to a screen class or to the root, opens a mission by its id and turns
// push payloads into the web page they name.
//
// Actions and payloads come from outside (the app server, push messages,
// links), so what they may open is limited: a web page only for an
// "http"/"https" address with a host, a route only when the URL map has it,
// and a mission only for a well-formed mission id.
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "kit/XNavigator.h"
#include "platform/sys/NotificationCenter.h"
#include "platform/ui/AlertView.h"

class QNURLAction;

class QNNavigator : public XNavigator {
public:
    static constexpr const char* kTipCardClickEvent = "TipCardClick";
    static constexpr const char* kPushClickEvent = "pushClick";
    static constexpr const char* kPushAlertCancel = "取消";
    static constexpr const char* kPushAlertView = "立即查看";

    // The global navigator, made (and made global) when there is none or it
    // is not a QNNavigator.
    static std::shared_ptr<QNNavigator> navigator();

    void popToRootViewController();
    template <class T>
    std::shared_ptr<ui::ViewController> popToViewControllerWithClass(bool animated) {
        return XNavigator::popToViewControllerWithClass<T>(*this, animated);
    }

    using ui::Navigator::openURLAction;
    // Opens a server action; the screen opened, or null.
    std::shared_ptr<ui::ViewController> openURLAction(const QNURLAction& action);

    // Opens the mission's card or drill screen by its level type.
    void openMission(const std::string& missionId);

    // A push payload received at launch: held until loading has finished
    // when a user is signed in, else handled at once. Answers true.
    bool processRemotePushAtLaunch(const nlohmann::json& payload);
    // Handles the held launch payload (once).
    void processLaunchActions();
    // Opens (inactive) or offers in an alert (active) the payload's web page;
    // false when the payload names no usable address.
    bool processRemotePush(const nlohmann::json& payload, bool active);
    // The push alert's buttons: 1 opens the page it holds.
    void alertViewClickedButtonAtIndex(ui::AlertView& alert, int buttonIndex, const std::string& url);

    // The payload's address: "url", else "url" of the JSON text in "summary".
    static std::string pushURL(const nlohmann::json& payload);
    // True for an absolute "http"/"https" address with a host.
    static bool isWebURL(const std::string& url);

    bool hasLaunchPayload() const { return !launchPayload_.is_null(); }

private:
    std::shared_ptr<ui::ViewController> openWebPage(const std::string& url, bool animated);
    nlohmann::json launchPayload_;
    sys::ObserverToken launchObserver_{};
    bool observingLaunch_ = false;
};
