#include "platform/ui/Application.h"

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

void Application::resetForTesting() {
    Application& app = shared();
    app.delegate_.reset();
    app.state_ = ApplicationState::Inactive;
    app.badge_ = 0;
    app.badgeHistory_.clear();
}

}  // namespace ui
