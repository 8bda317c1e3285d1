/*
 * Moves the app between inactive, active and background, telling the delegate of each such move
 * first and the notification centre second. applicationMain installs the delegate, lets it finish
 * launching, makes the app active and then runs the main loop. Badge numbers and opened URLs are
 * recorded on the one shared instance, which the static URL functions use too.
 */
#include "platform/ui/Application.h"

#include <algorithm>
#include <cctype>

#include "platform/sys/MainLoop.h"
#include "platform/sys/NotificationCenter.h"
#include "platform/sys/Shared.h"

namespace ui {

Application& Application::shared() {
    static sys::Shared<Application> app("ui.Application", [](Application&) { Application::resetForTesting(); },
                                        [] { return std::shared_ptr<Application>(new Application); });
    return *app;
}

void Application::setIconBadgeNumber(long n) {
    badge_ = n;
    badgeHistory_.push_back(n);
}

int Application::applicationMain(std::shared_ptr<ApplicationDelegate> delegate, const nlohmann::json& options,
                                 sys::Duration runFor) {
    Application& app = shared();
    app.setDelegate(delegate);
    // A missing delegate or a refused launch ends here with 1, before any state change and without
    // running the loop.
    if (!delegate || !delegate->didFinishLaunchingWithOptions(options)) return 1;
    // A launch starts inactive, whatever an earlier run left.
    app.state_ = ApplicationState::Inactive;
    app.becomeActive();
    // The condition never holds, so only the duration is left to end the run.
    sys::MainLoop::shared().runUntil([] { return false; }, runFor);
    return 0;
}

void Application::moveTo(ApplicationState s, void (ApplicationDelegate::*tell)(), const char* notification) {
    // Set first, so the delegate and the observers already read the new state. The copy d keeps
    // the delegate alive should its own callback replace it; without a delegate just the
    // notification goes out.
    state_ = s;
    if (auto d = delegate_) ((*d).*tell)();
    sys::NotificationCenter::shared().post(notification);
}

void Application::becomeActive() {
    if (state_ == ApplicationState::Active) return;
    moveTo(ApplicationState::Active, &ApplicationDelegate::applicationDidBecomeActive,
           kApplicationDidBecomeActiveNotification);
}

void Application::resignActive() {
    if (state_ != ApplicationState::Active) return;
    moveTo(ApplicationState::Inactive, &ApplicationDelegate::applicationWillResignActive,
           kApplicationWillResignActiveNotification);
}

void Application::enterBackground() {
    if (state_ == ApplicationState::Background) return;
    // From active this adds the resign step, so the delegate hears of resigning before the
    // background; from inactive it does nothing.
    resignActive();
    moveTo(ApplicationState::Background, &ApplicationDelegate::applicationDidEnterBackground,
           kApplicationDidEnterBackgroundNotification);
}

void Application::enterForeground() {
    if (state_ != ApplicationState::Background) return;
    moveTo(ApplicationState::Inactive, &ApplicationDelegate::applicationWillEnterForeground,
           kApplicationWillEnterForegroundNotification);
    // Coming back takes two moves, background to inactive to active, each with its own callback
    // and notification.
    becomeActive();
}

void Application::setStatusBarOrientation(InterfaceOrientation o) {
    if (o == orientation_) return;
    const auto old = orientation_;
    orientation_ = o;
    // Carries the old orientation; the new one is already stored for observers to read.
    sys::NotificationCenter::shared().post(kApplicationDidChangeStatusBarOrientationNotification,
                                           {{"orientation", static_cast<int>(old)}});
}

namespace {
std::string lower(std::string s) {
    // The unsigned char parameter matters: tolower is undefined for negative values other than
    // EOF.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}
}  // namespace

bool Application::canOpenURL(const sys::Url& url) {
    std::string scheme = lower(url.scheme());
    if (scheme == "http" || scheme == "https") return true;
    return shared().schemes_.count(scheme) > 0;
}

bool Application::openURL(const sys::Url& url) {
    // Recorded before the check, so a URL that cannot be opened is listed too and the call still
    // returns false.
    shared().opened_.push_back(url.string());
    return canOpenURL(url);
}

const std::vector<std::string>& Application::openedURLs() { return shared().opened_; }

void Application::setInstalledSchemes(std::set<std::string> schemes) {
    std::set<std::string> lowered;
    // Lowered to match the lookup in canOpenURL, so "TEL" and "tel" are one entry. The new set
    // replaces the old one, defaults included.
    for (const auto& s : schemes) lowered.insert(lower(s));
    shared().schemes_ = std::move(lowered);
}

void Application::resetForTesting() {
    Application& app = shared();
    app.delegate_.reset();
    app.state_ = ApplicationState::Inactive;
    app.orientation_ = InterfaceOrientation::Portrait;
    app.idleTimerDisabled_ = false;
    app.badge_ = 0;
    app.badgeHistory_.clear();
    app.schemes_ = {"tel", "telprompt", "mailto", "sms"};
    app.opened_.clear();
}

}  // namespace ui
