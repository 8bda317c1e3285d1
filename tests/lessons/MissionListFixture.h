#pragma once
// A small lesson for the mission list: level 3-2 of three missions in the
// signed-in learner's database, the first two open (and level 3-3 of five), with a zipped package
// per mission made in the test and served by the loopback app server, which
// also answers the level's mission list ("appdata", "getMissionList").
// Reachability is set by the test; the mission list route is registered as
// the app registers it.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/QNFileManager.h"
#include "app/QNRoutes.h"
#include "kit/XNavigator.h"
#include "kit/XViewController.h"
#include "lessons/JWDataManager.h"
#include "lessons/QNLessonDownLoad.h"
#include "lessons/QNLevels2rdPageViewController.h"
#include "lessons/QNMissionStartPopover.h"
#include "lessons/QNPassViewController.h"
#include "platform/sys/Database.h"
#include "platform/sys/DispatchQueue.h"
#include "platform/sys/Files.h"
#include "platform/sys/Reachability.h"
#include "platform/sys/Sandbox.h"
#include "platform/ui/NavigationController.h"
#include "tests/app/AppServerFixture.h"
#include "tests/app/ZipFixture.h"
#include "tests/lessons/LessonStoreFixture.h"
#include "tests/lessons/LessonUiFixture.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/VirtualClock.h"

namespace missionlist_test {

using nlohmann::json;
using testsupport::HttpTestServer;
using Status = sys::Reachability::Status;

inline constexpr const char* kLevel = "3-2-0-0-0-0";
inline constexpr int kMissions = 3;

inline std::string mission(int m) { return lessons_test::idOf(3, 2, 1, m, 0); }
inline std::string packagePath(int m) { return "/pkg/" + mission(m) + ".zip"; }

class MissionListTest : public lessons_test::LessonUiTest {
protected:
    void SetUp() override {
        LessonUiTest::SetUp();
        server.start();
        apptest::closeConnections();
        sys::HttpClient::shared().mapHost(apptest::kMakerHost, "127.0.0.1");
        sys::UserDefaults::standard().setObject(server.urlWithHost(apptest::kMakerHost, "/"),
                                                QNServerConfig::kProductWebHostKey);
        store = JWDataManager::sharedInstance();
        store->createTable();
        store->addUserData();
        lessons_test::LevelSpec level{3, 2, 0, "teaching", "", "", false, kMissions};
        lessons_test::LevelSpec longer{3, 3, 0, "teaching", "", "", true, 5};
        store->addLessonData(lessons_test::catalogue({level, longer}), false);
        for (int m = 1; m <= kMissions; ++m) setMission(m, m <= 2 ? 1 : 0);
        setRow(kLevel, "lockStatus", 1);
        auto reply = [this](const HttpTestServer::Request&) {
            std::lock_guard lk(listLock_);
            if (listStatus_ != 200) return HttpTestServer::Reply{listStatus_};
            return HttpTestServer::Reply{200, list_.dump(), "application/json"};
        };
        server.route("GET", "/appdata", reply);
        server.route("POST", "/appdata", reply);
        auto& map = XNavigator::navigator()->urlMap();
        map.from(routes::kMissions, XNavigator::screen<QNPassViewController>(), ui::NavigationMode::Push);
        map.from(routes::kLinkMissions, XNavigator::screen<QNLevels2rdPageViewController>(), ui::NavigationMode::Push);
        // The screens open on the navigator's window, which becomes the key window.
        auto navigator = XNavigator::navigator();
        navigator->setRootViewController(ui::NavigationController::createWithRoot(std::make_shared<QNViewController>()));
        key = navigator->window();
        key->makeKeyAndVisible();
    }
    void TearDown() override {
        // Labels drawn off the main thread hand their bitmaps over on it:
        // let them finish before the home goes.
        testsupport::pumpUntil([] { return sys::backgroundTaskCount() == 0; }, std::chrono::seconds(10));
        testsupport::pumpIdle();
        screen.reset();
        key->setRootViewController(nullptr);
        server.stop();
        sys::Reachability::shared().resetForTesting();
        LessonUiTest::TearDown();
    }

    // A mission's lock (1 open), score and installed version in the database.
    void setMission(int m, int lockStatus, int score = 0, int updateTag = 0, int finished = 0) {
        sys::Database db(store->databasePath());
        ASSERT_TRUE(db.open());
        ASSERT_TRUE(db.execute("UPDATE lesson_info SET lockStatus = ?, score = ?, updateTag = ?, finished = ? WHERE id = ?",
                               {lockStatus, score, updateTag, finished, mission(m)}));
    }
    void setRow(const std::string& id, const std::string& column, int value) {
        sys::Database db(store->databasePath());
        ASSERT_TRUE(db.open());
        ASSERT_TRUE(db.execute("UPDATE lesson_info SET " + column + " = ? WHERE id = ?", {value, id}));
    }
    // The package of mission m unpacked as an earlier download left it.
    void install(int m) { sys::createDirectory(*QNLessonDownLoad::missionFolderPath(mission(m))); }
    bool installed(int m) { return sys::directoryExists(*QNLessonDownLoad::missionFolderPath(mission(m))); }

    // Mission m's package on the server; holdAfter >= 0 keeps the first
    // reply in flight after that many bytes.
    std::string servePackage(int m, long long holdAfter = -1, size_t padding = 0) {
        std::vector<testzip::Entry> entries{{mission(m) + "/" + mission(m) + ".json", "{}"}};
        if (padding) {
            std::string media(padding, '\0');
            unsigned seed = 11;
            for (auto& c : media) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 16);
            entries.push_back({mission(m) + "/a.mp3", media});
        }
        const std::string bytes =
            testzip::zipBytes(entries, sys::joinPath(sys::temporaryDirectory(), "scratch" + std::to_string(m) + ".zip"));
        server.serveFile(packagePath(m), bytes, "application/zip", holdAfter);
        return bytes;
    }
    // An entry of the server's mission list.
    json entry(int m, int version, long long size = 1000) {
        return {{"id", mission(m)}, {"version", version}, {"downloadUrl", server.url(packagePath(m))}, {"size", size}};
    }

    // Opens the level's mission list through the route and lets it appear.
    std::shared_ptr<QNPassViewController> open(const json& query = json{{"mission", kLevel}}) {
        auto action = ui::URLAction::actionWithURLPath(routes::kMissions);
        action->applyQuery(query);
        screen = std::dynamic_pointer_cast<QNPassViewController>(XNavigator::navigator()->openURLAction(*action));
        EXPECT_TRUE(screen);
        testsupport::pumpIdle();
        return screen;
    }
    // Opens and waits for the list request made at load to be answered.
    std::shared_ptr<QNPassViewController> openWithList() {
        open();
        EXPECT_TRUE(testsupport::pumpUntil([&] { return !screen->downLoadAllArr.empty(); }, std::chrono::seconds(20)));
        return screen;
    }
    std::shared_ptr<QNPassCellItem> item(int m) { return screen->passArr.at(size_t(kMissions - m)); }
    void tapMission(int m) { screen->tableView()->selectRowByTap(ui::IndexPath{0, kMissions - m}); }
    bool waitForDownload(int m) {
        return testsupport::pumpUntil([&] { return !server.requestsTo(packagePath(m)).empty() && !item(m)->passView->isDownLoading; },
                                      std::chrono::seconds(20));
    }
    void pump() { testsupport::pumpUntil([] { return false; }, std::chrono::milliseconds(50)); }
    std::shared_ptr<QNMissionStartPopover> startPopover() {
        auto pop = testsupport::findView<QNMissionStartPopover>(key);
        return pop && !pop->hidden() ? pop : nullptr;
    }
    void setNetwork(Status s) {
        sys::Reachability::shared().setStatus(s);
        testsupport::pumpIdle();
    }

    testsupport::HttpTestServer server;
    std::shared_ptr<JWDataManager> store;
    std::shared_ptr<QNPassViewController> screen;
    std::vector<HttpTestServer::Request> listRequests() const { return server.requestsTo("/appdata"); }
    // What the server answers to the mission list request from now on.
    void serveList(const std::vector<json>& entries, int status = 200) {
        std::lock_guard lk(listLock_);
        list_ = json(entries);
        listStatus_ = status;
    }

private:
    std::mutex listLock_;
    json list_ = json::array();
    int listStatus_ = 200;
};

}  // namespace missionlist_test
