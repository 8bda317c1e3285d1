// sunfall: the app, run headless. Starts the application delegate with the
// home folder (SUNFALL_HOME), the bundled resources (SUNFALL_RESOURCES) and
// the server settings stored in the home's user defaults, runs the launch on
// a virtual clock for a bounded time (so it always ends, with or without a
// server), then opens routes as taps would, and writes what was asked.
//
//   sunfall [--set KEY=VALUE]... [--sign-in USERID[:NAME] | --login USER:PASSWORD]
//           [--answers A.wav,B.wav,...] [--open URL | --background]... [--screenshot FILE.png] [--state]
//           [--run SECONDS]
//
// --sign-in stores the account keys as a login would; --login signs in
// through the account service (its host is the setting "SFAccountHost")
// with the mail-account password login, then launches signed in. A card
// screen opened with --answers is played to its mission's end. --background,
// in its place among the routes, sends the app to the background and back
// (what listens for the learner leaving the app runs: a recording stops).
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/QNAuthServer.h"
#include "app/QNHalLoginViewController.h"
#include "app/QNSessionKeys.h"
#include "shell/QNAppDelegate.h"
#include "shell/QNFirstViewController.h"
#include "shell/QNLoadingViewController.h"
#include "shell/QNLoginViewController.h"
#include "shell/QNNavigator.h"
#include "shell/QNPersonViewController.h"
#include "shell/QNRouteScreens.h"
#include "shell/QNSetup.h"
#include "cards/QNCardAutoPlay.h"
#include "kit/URLAction.h"
#include "lessons/JWDataManager.h"
#include "lessons/QNLevels2rdPageViewController.h"
#include "lessons/QNPassViewController.h"
#include "platform/sys/AudioInput.h"
#include "platform/sys/Clock.h"
#include "platform/sys/Files.h"
#include "platform/sys/MainLoop.h"
#include "platform/sys/Sandbox.h"
#include "platform/sys/UserDefaults.h"
#include "platform/ui/Application.h"
#include "platform/ui/Snapshot.h"
#include "platform/ui/Window.h"

namespace {

constexpr const char* kBackgroundStep = "--background";

struct Options {
    std::vector<std::pair<std::string, std::string>> settings;
    std::string userId, userName;
    std::string loginName, loginPassword;
    std::vector<std::string> answers;
    // Routes to open, in order; kBackgroundStep where --background stood.
    std::vector<std::string> opens;
    std::string screenshot;
    bool state = false;
    double runSeconds = 15;
};

int usage(const std::string& message) {
    std::fprintf(stderr,
                 "sunfall: %s\n"
                 "usage: sunfall [--set KEY=VALUE]... [--sign-in USERID[:NAME] | --login USER:PASSWORD]\n"
                 "               [--answers A.wav,B.wav,...] [--open URL | --background]... [--screenshot FILE.png]\n"
                 "               [--state] [--run SECONDS]\n",
                 message.c_str());
    return 2;
}

std::vector<std::string> splitList(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ','))
        if (!item.empty()) out.push_back(item);
    return out;
}

// The first value of a JSON text setting, or the text itself.
nlohmann::json settingValue(const std::string& text) {
    auto v = nlohmann::json::parse(text, nullptr, false);
    return v.is_discarded() || v.is_string() ? nlohmann::json(text) : v;
}

std::string className(const std::shared_ptr<ui::ViewController>& vc) {
    if (auto r = std::dynamic_pointer_cast<QNRouteScreen>(vc)) return r->className();
    if (std::dynamic_pointer_cast<QNFirstViewController>(vc)) return "QNFirstViewController";
    if (std::dynamic_pointer_cast<QNLoginViewController>(vc)) return "QNLoginViewController";
    if (std::dynamic_pointer_cast<QNPersonViewController>(vc)) return "QNPersonViewController";
    if (std::dynamic_pointer_cast<QNLoadingViewController>(vc)) return "QNLoadingViewController";
    if (std::dynamic_pointer_cast<QNPassViewController>(vc)) return "QNPassViewController";
    if (std::dynamic_pointer_cast<QNLevels2rdPageViewController>(vc)) return "QNLevels2rdPageViewController";
    if (auto x = std::dynamic_pointer_cast<XViewController>(vc)) return x->navigatorURL();
    return "screen";
}

// The screens from the root stack up through what each presents.
nlohmann::json screens() {
    nlohmann::json out = nlohmann::json::array();
    auto navigator = QNNavigator::navigator();
    std::shared_ptr<ui::ViewController> layer = navigator->rootViewController();
    while (layer) {
        if (auto nav = std::dynamic_pointer_cast<ui::NavigationController>(layer)) {
            for (const auto& vc : nav->viewControllers()) {
                auto x = std::dynamic_pointer_cast<XViewController>(vc);
                out.push_back({{"class", className(vc)}, {"url", x ? x->navigatorURL() : ""}});
            }
        } else {
            out.push_back({{"class", className(layer)}});
        }
        layer = layer->presentedViewController();
    }
    return out;
}

nlohmann::json appState() {
    auto& d = sys::UserDefaults::standard();
    const std::string uid = d.stringForKey(kQNUserIDKey).value_or("");
    nlohmann::json state;
    state["signedIn"] = QNFirstViewController::isLogin();
    state["user"] = uid.empty() ? nlohmann::json(nullptr)
                                : nlohmann::json{{"userid", uid},
                                                 {"username", d.stringForKey(QNAppDelegate::kUserNameKey).value_or("")}};
    state["copyVersion"] = d.stringForKey(QNSetup::kCopyVersionKey).value_or("");
    state["loadingFinished"] = QNAppDelegate::loadingFinished();
    nlohmann::json lessons = nullptr, scores = nullptr;
    if (!uid.empty()) {
        auto db = JWDataManager::sharedInstance();
        nlohmann::json unlocked = nlohmann::json::array(), missions = nlohmann::json::array();
        for (const auto& row : db->getUserLessonInfo()) {
            unlocked.push_back(row.value("id", nlohmann::json("")));
            if (row.contains("score") && row["score"].is_number() && row["score"].get<double>() != 0)
                missions.push_back({{"id", row.value("id", nlohmann::json(""))}, {"score", row["score"]}});
        }
        lessons = {{"catalogueVersion", db->getLessonDataVer()},
                   {"progressVersion", db->getUserDataVer()},
                   {"currentLesson", db->getCurrentLesson()},
                   {"unlocked", unlocked}};
        scores = {{"total", db->getTotalScore()}, {"missions", missions}};
    }
    state["lessonProgress"] = lessons;
    state["scores"] = scores;
    state["screens"] = screens();
    const auto lifecycle = ui::Application::shared().applicationState();
    state["applicationState"] = lifecycle == ui::ApplicationState::Active     ? "active"
                                : lifecycle == ui::ApplicationState::Inactive ? "inactive"
                                                                              : "background";
    return state;
}

bool writeScreenshot(const std::string& path) {
    auto window = ui::Window::keyWindow();
    if (!window) window = QNNavigator::navigator()->window();
    window->layoutIfNeeded();
    auto image = ui::renderView(*window, window->bounds(), 1, true);
    if (!image) return false;
    const auto png = image->pngData();
    return !png.empty() && sys::writeFileAtomically(path, std::string_view(reinterpret_cast<const char*>(png.data()), png.size()));
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&](const char* what) -> std::string {
            if (i + 1 >= argc) throw std::string(what);
            return argv[++i];
        };
        try {
            if (a == "--set") {
                const std::string kv = value("--set needs KEY=VALUE");
                const auto eq = kv.find('=');
                if (eq == std::string::npos || eq == 0) return usage("--set needs KEY=VALUE");
                o.settings.emplace_back(kv.substr(0, eq), kv.substr(eq + 1));
            } else if (a == "--sign-in") {
                const std::string u = value("--sign-in needs a user id");
                const auto colon = u.find(':');
                o.userId = u.substr(0, colon);
                o.userName = colon == std::string::npos ? o.userId : u.substr(colon + 1);
                if (o.userId.empty()) return usage("--sign-in needs a user id");
            } else if (a == "--login") {
                const std::string u = value("--login needs USER:PASSWORD");
                const auto colon = u.find(':');
                if (colon == std::string::npos || colon == 0) return usage("--login needs USER:PASSWORD");
                o.loginName = u.substr(0, colon);
                o.loginPassword = u.substr(colon + 1);
            } else if (a == "--answers") {
                o.answers = splitList(value("--answers needs a list of WAV files"));
            } else if (a == "--open") {
                o.opens.push_back(value("--open needs a URL"));
            } else if (a == kBackgroundStep) {
                o.opens.push_back(kBackgroundStep);
            } else if (a == "--screenshot") {
                o.screenshot = value("--screenshot needs a file name");
            } else if (a == "--state") {
                o.state = true;
            } else if (a == "--run") {
                o.runSeconds = std::atof(value("--run needs seconds").c_str());
                if (!(o.runSeconds > 0)) return usage("--run needs a positive number of seconds");
            } else if (a == "--help" || a == "-h") {
                usage("the app, run headless");
                return 0;
            } else {
                return usage("unknown argument " + a);
            }
        } catch (const std::string& message) {
            return usage(message);
        }
    }
    for (const auto& wav : o.answers)
        if (!sys::fileExists(wav)) {
            std::fprintf(stderr, "sunfall: no such recording: %s\n", wav.c_str());
            return 1;
        }

    // Time runs on a virtual clock from now: timers and delays run at once,
    // and the run ends after runSeconds of app time whatever the network does.
    auto clock = std::make_shared<sys::VirtualClock>(std::chrono::system_clock::now());
    sys::Clock::install(clock);
    sys::MainLoop::shared().setBackgroundWaitLimit(sys::seconds(5));

    auto& defaults = sys::UserDefaults::standard();
    for (const auto& [key, text] : o.settings) defaults.setObject(settingValue(text), key);
    if (!o.userId.empty()) {
        // Stands in for the login screen: the account keys a sign-in stores.
        defaults.setObject(o.userId, kQNUserIDKey);
        defaults.setObject(o.userName, QNAppDelegate::kUserNameKey);
    }
    defaults.synchronize();
    if (!o.loginName.empty()) {
        if (!o.userId.empty()) return usage("--sign-in and --login exclude each other");
        // The mail-account login's own steps: the service's password login,
        // then the account record for the app server (sent once the app runs).
        if (auto error = QNAuthServer::sharedInstance().loginWithUserName(o.loginName, o.loginPassword)) {
            std::fprintf(stderr, "sunfall: login refused: %s\n", QNHalLoginViewController::messageForError(*error).c_str());
            return 1;
        }
        QNLoginViewController::loginToSunFallServer();
    }

    if (!o.answers.empty()) {
        // Each recording the app starts hears the next file, in turn.
        auto files = std::make_shared<std::vector<std::string>>(o.answers);
        auto next = std::make_shared<size_t>(0);
        sys::AudioInput::setMicrophone([files, next](const sys::AudioInputFormat& format) {
            const std::string& path = (*files)[(*next)++ % files->size()];
            return sys::microphoneFromWav(path)(format);
        });
    }

    const sys::Duration runFor = sys::seconds(o.runSeconds);
    if (ui::Application::applicationMain(QNAppDelegate::create(), nlohmann::json::object(), runFor) != 0) {
        std::fprintf(stderr, "sunfall: the app did not launch\n");
        return 1;
    }
    auto delegate = QNAppDelegate::appDelegate();
    auto& app = ui::Application::shared();
    for (const auto& url : o.opens) {
        if (url == kBackgroundStep) {
            app.enterBackground();
            sys::MainLoop::shared().runUntil([] { return false; }, runFor);
            app.enterForeground();
        } else if (QNNavigator::navigator()->urlMap().match(url)) {
            if (!openWithQueryAnimated(url, nullptr, true)) std::fprintf(stderr, "sunfall: nothing opened for %s\n", url.c_str());
        } else if (!delegate->openURL(url, "", nullptr)) {
            std::fprintf(stderr, "sunfall: no route for %s\n", url.c_str());
        }
        sys::MainLoop::shared().runUntil([] { return false; }, runFor);
    }
    // With recordings, a card screen on top is played to its mission's end.
    if (!o.answers.empty() && QNCardAutoPlay::topCardScreen() && !QNCardAutoPlay::playToEnd(o.answers, runFor * 4))
        std::fprintf(stderr, "sunfall: the mission did not reach its end\n");

    int rc = 0;
    if (!o.screenshot.empty() && !writeScreenshot(o.screenshot)) {
        std::fprintf(stderr, "sunfall: cannot write %s\n", o.screenshot.c_str());
        rc = 1;
    }
    defaults.synchronize();
    if (o.state) std::printf("%s\n", appState().dump(2).c_str());
    std::fflush(stdout);
    // Background work still in flight (a request to an unreachable server)
    // must not hold the process: everything the app keeps is on disk.
    std::_Exit(rc);
}
