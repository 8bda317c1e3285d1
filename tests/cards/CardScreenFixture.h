#pragma once
// The card screen under test: a signed-in learner with a small catalogue in
// the lesson database (lesson 1: one level of two missions, lesson 2 locked
// behind 2 stars), mission files written into the lesson data folder, the
// app server on loopback, and the screen shown in a key window.
#include <algorithm>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "app/QNFileManager.h"
#include "app/QNServerConfig.h"
#include "app/QNSessionKeys.h"
#include "cards/QNCardManager.h"
#include "cards/QNCardViewController.h"
#include "lessons/JWDataManager.h"
#include "platform/sys/Files.h"
#include "platform/sys/Sandbox.h"
#include "platform/sys/UserDefaults.h"
#include "platform/ui/Window.h"
#include "app/QNAnalyticsKit.h"
#include "tests/lessons/LessonStoreFixture.h"
#include "tests/support/HttpTestServer.h"

namespace cardscreen {

inline constexpr const char* kMission1 = "1-1-1-1-0-0";
inline constexpr const char* kMission2 = "1-1-1-2-0-0";
inline constexpr const char* kLesson2 = "2-0-0-0-0-0";

// n follow-reading cards without model audio.
inline nlohmann::json followMission(int n) {
    nlohmann::json items = nlohmann::json::array();
    for (int i = 1; i <= n; ++i)
        items.push_back({{"id", std::to_string(i)},
                         {"type", "REPE"},
                         {"question", "good @morning@ how are you"},
                         {"audio", ""},
                         {"evaluation", "早上好"},
                         {"tips", {{{"tip", "null"}}}}});
    return {{"items", items}};
}

inline void writeMissionText(const std::string& id, const std::string& text) {
    const std::string path = QNCardManager::missionFilePath(id);
    sys::createDirectory(path.substr(0, path.rfind('/')));
    sys::writeFile(path, text);
}

// Installs the catalogue for the signed-in user "u1".
inline std::shared_ptr<JWDataManager> installCatalogue() {
    sys::UserDefaults::standard().setObject("u1", kQNUserIDKey);
    auto store = JWDataManager::sharedInstance();
    store->createTable();
    store->addUserData();
    store->addLessonData(lessons_test::catalogue({{1, 1, 0, "teaching", "a", "", false, 2},
                                                  {2, 1, 0, "teaching", "a", "", true, 1}},
                                                 {"2", "10"}),
                         false);
    return store;
}

// The screen of a mission, loaded in the key window.
inline std::shared_ptr<QNCardViewController> openCardScreen(const std::shared_ptr<ui::Window>& window,
                                                           const std::string& mission) {
    auto vc = XViewController::createWithNavigatorURL<QNCardViewController>(QNCardViewController::kRoute + mission,
                                                                           nlohmann::json::object());
    vc->initWith("initWithLevel:", mission);
    // Shown modally over a plain root, as the route shows it.
    auto root = std::make_shared<ui::ViewController>();
    window->setRootViewController(root);
    root->presentViewController(vc, false);
    vc->view();
    return vc;
}

inline size_t countEvents(const std::string& name) {
    const auto names = QNAnalyticsKit::shared().eventNames();
    return static_cast<size_t>(std::count(names.begin(), names.end(), name));
}

}  // namespace cardscreen
