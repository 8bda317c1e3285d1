#include "platform/ui/Application.h"

#include <algorithm>
#include <cctype>

#include "platform/sys/MainLoop.h"
#include "platform/sys/TestReset.h"

namespace ui {

Application& Application::shared() {
    static Application& app = [] () -> Application& {
        static Application a;
        sys::registerResetForTesting("ui.Application", [] { Application::resetForTesting(); });
        return a;
    }();
    return app;
}

void Application::setIconBadgeNumber(long n) {
    badge_ = n;
    badgeHistory_.push_back(n);
}

int Application::applicationMain(std::shared_ptr<ApplicationDelegate> delegate, const nlohmann::json& options,
                                 sys::Duration runFor) {
    Application& app = shared();
    app.setDelegate(delegate);
    if (!delegate || !delegate->didFinishLaunchingWithOptions(options)) return 1;
    app.setApplicationState(ApplicationState::Active);
    delegate->applicationDidBecomeActive();
    sys::MainLoop::shared().runUntil([] { return false; }, runFor);
    return 0;
}

namespace {
std::string lower(std::string s) {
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
    shared().opened_.push_back(url.string());
    return canOpenURL(url);
}

const std::vector<std::string>& Application::openedURLs() { return shared().opened_; }

void Application::setInstalledSchemes(std::set<std::string> schemes) {
    std::set<std::string> lowered;
    for (const auto& s : schemes) lowered.insert(lower(s));
    shared().schemes_ = std::move(lowered);
}

void Application::resetForTesting() {
    Application& app = shared();
    app.delegate_.reset();
    app.state_ = ApplicationState::Inactive;
    app.badge_ = 0;
    app.badgeHistory_.clear();
    app.schemes_ = {"tel", "telprompt", "mailto", "sms"};
    app.opened_.clear();
}

}  // namespace ui
