#pragma once
// The app shell on a temporary home and a small app bundle of its own (two
// honour pictures, a category icon, a lesson catalogue, a lesson data
// package and a model folder), with every server the launch talks to (app
// server, boot ads, statistics, feedback, community) on the loopback server.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ads/QNADManager.h"
#include "ads/QNAdServerURLBuilder.h"
#include "ads/QNHomeAdKitSource.h"
#include "profile/QNFeedbackKit.h"
#include "profile/QNSocialEnterPointManager.h"
#include "scoring/ScoreConsts.h"
#include "app/QNLaunchGate.h"
#include "shell/QNAppDelegate.h"
#include "app/QNAppSettings.h"
#include "shell/QNFirstViewController.h"
#include "shell/QNLoginViewController.h"
#include "shell/QNPersonViewController.h"
#include "shell/QNLoadingViewController.h"
#include "shell/QNSetup.h"
#include "shell/QNNavigator.h"
#include "kit/XTableViewCellItem.h"
#include "platform/sys/Bundle.h"
#include "platform/sys/Files.h"
#include "platform/sys/Sandbox.h"
#include "platform/sys/UserDefaults.h"
#include "platform/ui/Application.h"
#include "tests/app/AppServerFixture.h"
#include "tests/app/ZipFixture.h"

namespace shelltest {

inline constexpr const char* kVersion = "2.0";
inline constexpr const char* kMission = "1-1-1-1-0-0";
inline constexpr const char* kLevel = "1-1-0-0-0-0";
// The checkout's own bundle, with the course it ships.
inline const std::string kBundledResources = std::string(SUNFALL_SOURCE_DIR) + "/resources";

// Lesson 1 (one level of one normal and one drill mission) and lesson 2.
inline nlohmann::json catalogue(int version = 3) {
    using nlohmann::json;
    auto mission = [](const char* id, const char* type, const char* title) {
        return json{{"id", id}, {"type", type}, {"title-chs", title}, {"title-eng", title}, {"des", ""}, {"tips", ""}};
    };
    json level1 = {{"id", kLevel}, {"type", "teaching"}, {"title-chs", "问候"}, {"title-eng", "Greetings"},
                   {"lock", "false"}, {"dependOn", ""},
                   {"units", json::array({json{{"id", "1-1-1-0-0-0"},
                                               {"missions", json::array({mission(kMission, "normal", "你好"),
                                                                         mission("1-1-1-2-0-0", "pronunciation",
                                                                                 "再见")})}}})}};
    json level2 = {{"id", "2-1-0-0-0-0"}, {"type", "teaching"}, {"title-chs", "购物"}, {"title-eng", "Shopping"},
                   {"lock", "true"}, {"dependOn", ""},
                   {"units", json::array({json{{"id", "2-1-1-0-0-0"},
                                               {"missions", json::array({mission("2-1-1-1-0-0", "normal", "买")})}}})}};
    return {{"version", version},
            {"lessons", json::array({json{{"id", "1-0-0-0-0-0"}, {"title", "One"}, {"levels", json::array({level1})}},
                                     json{{"id", "2-0-0-0-0-0"}, {"title", "Two"}, {"levels", json::array({level2})}}})}};
}

// Writes the bundle into folder; zip entries replace the lesson package's.
inline void writeBundle(const std::string& folder, const std::vector<testzip::Entry>& package = {}) {
    sys::createDirectory(folder);
    sys::writeFile(sys::joinPath(folder, "Info.json"), nlohmann::json{{"CFBundleShortVersionString", kVersion}}.dump());
    sys::createDirectory(sys::joinPath(folder, "Honors"));
    sys::writeFile(sys::joinPath(folder, "Honors/honor_1.png"), "h1");
    sys::writeFile(sys::joinPath(folder, "Honors/honor_2.png"), "h2");
    sys::createDirectory(sys::joinPath(folder, "CatagoryIcon"));
    sys::writeFile(sys::joinPath(folder, "CatagoryIcon/daily.png"), "c1");
    sys::writeFile(sys::joinPath(folder, "lessons-info.json"), catalogue().dump());
    const std::string json = std::string("lessonData/") + kLevel + "/" + kMission + "/" + kMission + ".json";
    const std::vector<testzip::Entry> entries =
        package.empty() ? std::vector<testzip::Entry>{{json, R"({"items":[]})"}} : package;
    ASSERT_TRUE(testzip::writeZip(sys::joinPath(folder, "lessonData.zip"), entries));
    const std::string hmmconf = sys::joinPath(sys::joinPath(folder, kBundledModelFolder), "hmmconf");
    sys::createDirectory(hmmconf);
    sys::writeFile(sys::joinPath(hmmconf, "beep"), "a ah\n");
}

class ShellTest : public apptest::AppServerTest {
protected:
    void SetUp() override {
        AppServerTest::SetUp();
        bundle = sys::joinPath(home.path(), "bundle");
        writeBundle(bundle);
        sys::Bundle::main().setResourcePath(bundle);
        auto& d = sys::UserDefaults::standard();
        d.setObject("127.0.0.1:" + std::to_string(server.port()), QNADManager::kServerHostKey);
        // The home screen's ads and entry rows ask the loopback server too.
        d.setObject("127.0.0.1:" + std::to_string(server.port()), QNAdServerURLBuilder::kAdServerHostKey);
        d.setObject(server.url("/"), QNSocialEnterPointManager::kHostKey);
        d.setObject(server.url(""), QNAppSettings::kStatsLogHostKey);
        // So do the feedback kit's reply check and the community's unread count.
        d.setObject(server.url(""), QNFeedbackKit::kHostKey);
        d.setObject(server.url("/"), QNServerConfig::kDictWebHostKey);
        delegate = QNAppDelegate::create();
        ui::Application::shared().setDelegate(delegate);
    }

    void TearDown() override {
        // Ad requests of a home screen still out answer before the server
        // stops: an abandoned request would outlive the test.
        testsupport::pumpUntil([] { return QNHomeAdKitSource::pendingRequests() == 0; }, std::chrono::seconds(10));
        AppServerTest::TearDown();
    }

    void signInUser() {
        auto& d = sys::UserDefaults::standard();
        d.setObject("u1", kQNUserIDKey);
        d.setObject("learner", QNAppDelegate::kUserNameKey);
    }

    // The score document the app server answers for the learner.
    void serveScores(const nlohmann::json& document) {
        server.route("POST", "/sns", testsupport::HttpTestServer::Reply(200, document.dump(), "application/json"));
    }

    bool launch(const nlohmann::json& options = nlohmann::json::object()) {
        return delegate->didFinishLaunchingWithOptions(options);
    }

    // Every screen of the navigator, root stack first, then each presented one.
    static std::vector<std::shared_ptr<ui::ViewController>> screens() {
        std::vector<std::shared_ptr<ui::ViewController>> out;
        std::shared_ptr<ui::ViewController> layer = QNNavigator::navigator()->rootViewController();
        while (layer) {
            if (auto nav = std::dynamic_pointer_cast<ui::NavigationController>(layer))
                for (const auto& vc : nav->viewControllers()) out.push_back(vc);
            layer = layer->presentedViewController();
        }
        return out;
    }
    template <class T>
    static std::vector<std::shared_ptr<T>> screensOf() {
        std::vector<std::shared_ptr<T>> out;
        for (const auto& vc : screens())
            if (auto t = std::dynamic_pointer_cast<T>(vc)) out.push_back(t);
        return out;
    }
    static std::shared_ptr<ui::ViewController> topScreen() {
        auto front = QNNavigator::navigator()->frontNavigationController();
        return front ? front->topViewController() : nullptr;
    }
    static std::string topClass() {
        auto top = topScreen();
        if (std::dynamic_pointer_cast<QNFirstViewController>(top)) return "QNFirstViewController";
        if (std::dynamic_pointer_cast<QNLoginViewController>(top)) return "QNLoginViewController";
        if (std::dynamic_pointer_cast<QNPersonViewController>(top)) return "QNPersonViewController";
        // Any other real screen by its class.
        if (!top) return "";
        const ui::ViewController& screen = *top;
        return xTypeName(typeid(screen));
    }

    std::string bundle;
    std::shared_ptr<QNAppDelegate> delegate;
};

}  // namespace shelltest
