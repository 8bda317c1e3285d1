#include "platform/ui/Application.h"

#include <algorithm>
#include <cctype>

#include "platform/sys/TestReset.h"

namespace ui {

namespace {
struct State {
    std::set<std::string> schemes{"tel", "telprompt", "mailto", "sms"};
    std::vector<std::string> opened;
};
State& state() {
    static State s = [] {
        sys::registerResetForTesting("ui.Application", [] { Application::resetForTesting(); });
        return State();
    }();
    return s;
}
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}
}  // namespace

bool Application::canOpenURL(const sys::Url& url) {
    std::string scheme = lower(url.scheme());
    if (scheme == "http" || scheme == "https") return true;
    return state().schemes.count(scheme) > 0;
}

bool Application::openURL(const sys::Url& url) {
    state().opened.push_back(url.string());
    return canOpenURL(url);
}

const std::vector<std::string>& Application::openedURLs() { return state().opened; }

void Application::setInstalledSchemes(std::set<std::string> schemes) {
    std::set<std::string> lowered;
    for (const auto& s : schemes) lowered.insert(lower(s));
    state().schemes = std::move(lowered);
}

void Application::resetForTesting() { state() = State(); }

}  // namespace ui
