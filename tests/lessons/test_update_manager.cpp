// The update manager against the loopback app server: catalogue package,
// progress exchange, dictionary update, failures and the last-update text.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>

#include "app/QNDotManager.h"
#include "app/QNFileManager.h"
#include "app/QNServerConfig.h"
#include "app/QNSessionKeys.h"
#include "lessons/JWDataManager.h"
#include "lessons/LessonsHooks.h"
#include "lessons/QNUpdateManager.h"
#include "platform/sys/DispatchQueue.h"
#include "platform/sys/Files.h"
#include "platform/sys/HttpClient.h"
#include "platform/sys/Sandbox.h"
#include "platform/sys/UserDefaults.h"
#include "tests/app/AppServerFixture.h"
#include "tests/app/ZipFixture.h"
#include "tests/lessons/LessonStoreFixture.h"
#include "tests/support/AppHome.h"
#include "tests/support/HttpTestServer.h"

using nlohmann::json;
using testsupport::HttpTestServer;

namespace {

constexpr const char* kHost = "sunfall.mirelo.com";

// Holds the server, the store and the replies. The route handlers read the reply members at each
// request, so a test can change them after SetUp and before it starts an action. The update
// manager and the test share one store through JWDataManager::sharedInstance(), which lets the
// tests look at what an action wrote.
class UpdateManagerTest : public testsupport::AppTest {
protected:
    void SetUp() override {
        server.start();
        apptest::closeConnections();
        // Requests to the product host end up at the local server, so the manager runs with its
        // usual host name.
        sys::HttpClient::shared().mapHost(kHost, "127.0.0.1");
        auto& defaults = sys::UserDefaults::standard();
        defaults.setObject(server.urlWithHost(kHost, "/"), QNServerConfig::kProductWebHostKey);
        // The user id must be in the defaults before the shared store is asked for, as the store
        // belongs to that id.
        defaults.setObject("u1", kQNUserIDKey);
        store = JWDataManager::sharedInstance();
        store->createTable();
        store->addUserData();

        catalogue = lessons_test::readJson("catalogue.json");
        catalogue["version"] = 4;
        // Two separate copies: catalogue is what /appdata returns, packaged goes into the zip
        // file. A test can give them different versions.
        packaged = catalogue;
        // Two questions share this path. The method parameter tells them apart, and anything but
        // checkBeep gets the catalogue announcement.
        server.route("POST", "/checkupdate", [this](const HttpTestServer::Request& r) {
            if (r.param("method") == "checkBeep") return beepReply;
            return levelInfoReply;
        });
        server.route("GET", "/appdata", [this](const HttpTestServer::Request& r) {
            if (r.param("method") != "getLessonInfo") return HttpTestServer::Reply{404};
            // A test that sets catalogueReply replaces the normal answer, for example with an
            // error page.
            return catalogueReply ? *catalogueReply : HttpTestServer::Reply{200, catalogue.dump(), "application/json"};
        });
        server.route("POST", "/sns", [this](const HttpTestServer::Request& r) {
            const std::string m = r.param("method");
            if (m == "getUserDataVersion") return versionReply;
            if (m == "getUserMissionScore") return HttpTestServer::Reply{200, "{}", "text/html"};
            return HttpTestServer::Reply{200, "ok", "text/html"};
        });
        QNUpdateManager::setInstallObserverForTesting([this](bool onMain) { installOnMain = onMain; });
    }
    void TearDown() override { server.stop(); }

    // The zip is built from packaged at this moment, so a test that changes its version must do so
    // before the call. The two pictures cover an upper-case ending and a name that already has
    // @2x.
    void servePackage() {
        server.serveFile("/pkg/levelInfo.zip",
                         testzip::zipBytes({{"levelInfo/", ""},
                                            {"levelInfo/lessons-info.json", packaged.dump()},
                                            {"levelInfo/Cat.PNG", "img"},
                                            {"levelInfo/icon@2x.png", "img2"}},
                                           sys::joinPath(home.path(), "scratch.zip")),
                         "application/zip");
    }
    void announce(int version) {
        levelInfoReply = HttpTestServer::Reply{
            200, json{{"version", version}, {"downloadUrl", server.urlWithHost(kHost, "/pkg/levelInfo.zip")}}.dump(),
            "text/html"};
    }
    // The flag the action ends with, and whether its block ran on the main
    // thread (the block is called from the update manager's own queue).
    std::optional<bool> runCatalogueAction() {
        // Shared between this function and the finish block. The block keeps its own reference, so
        // it can still run after the wait below has given up.
        struct Finished {
            std::mutex m;
            std::optional<bool> ok;
            bool onMain = false;
        };
        auto finished = std::make_shared<Finished>();
        auto& manager = QNUpdateManager::sharedInstance();
        manager.setActionFinished([finished](bool ok) {
            std::lock_guard lock(finished->m);
            finished->ok = ok;
            finished->onMain = sys::isMainThread();
        });
        // The action starts on a background queue because this thread has to run the main loop
        // meanwhile; the install step is expected on the main thread.
        sys::DispatchQueue::global(sys::QueuePriority::High).async([&manager] { manager.checkAndUpdateLessonInfo(); });
        const auto done = [finished] {
            std::lock_guard lock(finished->m);
            return finished->ok.has_value();
        };
        // If the action does not end in 30 seconds, ok stays empty. The tests can so tell "never
        // finished" from "finished with failure".
        testsupport::pumpUntil(done, std::chrono::seconds(30));
        std::lock_guard lock(finished->m);
        if (finished->ok) finishedOnMain = finished->onMain;
        return finished->ok;
    }
    size_t uploads() {
        size_t n = 0;
        // Each comparison adds 1 or 0, so n is the number of score uploads among all requests to
        // /sns.
        for (const auto& r : server.requestsTo("/sns")) n += r.param("method") == "updateUserMissionScore";
        return n;
    }
    std::string resources(const std::string& name) { return sys::joinPath(QNResourcesDirectory(), name); }

    // The dictionary action reports nothing: wait for its request, then for
    // whatever it started to settle.
    void runBeepAction(size_t downloads) {
        QNUpdateManager::sharedInstance().checkAndUpdateBeep();
        ASSERT_TRUE(server.waitForRequests("/checkupdate"));
        testsupport::pumpUntil([&] { return server.requestsTo("/dict").size() >= downloads; });
        // Work on the main loop can start background work and the other way round, so a single
        // pass could stop while something new is queued. Three rounds let such chains run out.
        for (int i = 0; i < 3; ++i) {
            testsupport::pumpUntil([] { return sys::MainLoop::shared().pendingCount() == 0; });
            sys::waitForBackgroundIdle(std::chrono::seconds(10));
            testsupport::pumpIdle();
        }
    }

    HttpTestServer server;
    std::shared_ptr<JWDataManager> store;
    json catalogue, packaged;
    HttpTestServer::Reply levelInfoReply{200, R"({"version": 0})", "text/html"};
    HttpTestServer::Reply versionReply{200, "0", "text/html"};
    // The spelling belongs to the exchange: the manager takes this word to mean that the
    // dictionary is up to date.
    HttpTestServer::Reply beepReply{200, "lastest", "text/html"};
    std::optional<HttpTestServer::Reply> catalogueReply;
    // Empty means that the block never ran, which differs from running off the main thread.
    std::optional<bool> installOnMain;
    std::optional<bool> finishedOnMain;
};

TEST_F(UpdateManagerTest, NewerCatalogueIsDownloadedInstalledImportedAndProgressExchanged) {
    servePackage();
    announce(4);
    const auto result = runCatalogueAction();
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(*result);

    EXPECT_TRUE(QNDotManager::sharedInstance()->showNewLessonsTip());
    EXPECT_EQ(store->getLessonDataVer(), 4);
    EXPECT_TRUE(store->getDataById("1-1-1-1-0-0").has_value());
    EXPECT_EQ(QNUpdateManager::sharedInstance().jsonData()["version"], 4);
    EXPECT_EQ(json::parse(*sys::readFile(resources("lessons-info.json")))["version"], 4);
    EXPECT_EQ(sys::readFile(resources("Cat@2x.png")), "img");
    EXPECT_EQ(sys::readFile(resources("icon@2x@2x.png")), "img2");
    // The downloaded zip and the unpacked folder are only steps on the way and must be gone after
    // the install.
    EXPECT_FALSE(sys::fileExists(resources("levelInfo.zip")));
    EXPECT_FALSE(sys::fileExists(resources("levelInfo")));
    EXPECT_EQ(installOnMain, true);
    // An empty optional is not equal to false, so this also fails if the finish block was never
    // called.
    EXPECT_EQ(finishedOnMain, false);

    EXPECT_EQ(uploads(), 1u);
    EXPECT_EQ(store->getUserDataVer(), 1);
    EXPECT_EQ(QNUpdateManager::sharedInstance().lastUpdateTime(), "刚刚更新");
    const auto lessonInfo = server.requestsTo("/appdata").at(0);
    // rfind with position 0 looks only at the start of the text, so this is a test for the prefix.
    EXPECT_EQ(lessonInfo.param("keyfrom").rfind("sunfall.", 0), 0u);
}

TEST_F(UpdateManagerTest, APackagedCatalogueNewerThanTheServersIsKept) {
    // The zip now has version 7 and /appdata version 4. The higher one stays on disk and in
    // memory, but the store records the announced 4, the number that later announcements are
    // compared with.
    packaged["version"] = 7;
    servePackage();
    announce(4);
    ASSERT_TRUE(runCatalogueAction().value_or(false));
    EXPECT_EQ(json::parse(*sys::readFile(resources("lessons-info.json")))["version"], 7);
    EXPECT_EQ(QNUpdateManager::sharedInstance().jsonData()["version"], 7);
    EXPECT_EQ(store->getLessonDataVer(), 4);  // the announced version
}

TEST_F(UpdateManagerTest, SameVersionDownloadsNothingAndStillExchangesProgress) {
    store->updateLessonDataVer(4);
    // The package is on offer all the same, so the empty request list below shows that the manager
    // chose not to fetch it.
    servePackage();
    announce(4);
    ASSERT_TRUE(runCatalogueAction().value_or(false));
    EXPECT_TRUE(server.requestsTo("/pkg/levelInfo.zip").empty());
    EXPECT_FALSE(QNDotManager::sharedInstance()->showNewLessonsTip());
    EXPECT_EQ(uploads(), 1u);
}

TEST_F(UpdateManagerTest, AnErrorPageInsteadOfTheCatalogueImportsNothing) {
    servePackage();
    announce(4);
    // The status is 200, so only the body shows that this is no catalogue. The zip file itself
    // arrives intact.
    catalogueReply = HttpTestServer::Reply{200, "<!DOCTYPE html><html>oops</html>", "text/html"};
    EXPECT_EQ(runCatalogueAction(), false);
    // The version stays at 0, so the announced 4 still counts as new at the next check.
    EXPECT_EQ(store->getLessonDataVer(), 0);
    EXPECT_FALSE(sys::fileExists(resources("levelInfo.zip")));
    EXPECT_FALSE(sys::fileExists(resources("lessons-info.json")));
    EXPECT_EQ(uploads(), 1u);  // the progress exchange still runs
}

TEST_F(UpdateManagerTest, ErrorStatusesFailWithoutAnUpload) {
    // Both bodies would be usable if they were read: version 99 is newer than the store's, and 42
    // is a valid number. The test so proves that the status is looked at first.
    levelInfoReply = HttpTestServer::Reply{500, R"({"version": 99, "downloadUrl": "http://x/levelInfo.zip"})", "text/html"};
    versionReply = HttpTestServer::Reply{502, "42", "text/html"};
    EXPECT_EQ(runCatalogueAction(), false);
    EXPECT_EQ(store->getLessonDataVer(), 0);
    // Unlike after a broken catalogue, nothing is uploaded here, because the question for the user
    // data version failed too.
    EXPECT_EQ(uploads(), 0u);
    EXPECT_TRUE(server.requestsTo("/appdata").empty());
}

TEST_F(UpdateManagerTest, AnUnreachableServerEndsWithTheFailureFlagAndNoUpload) {
    // The address stays in the defaults, so the requests are made and find no server. TearDown
    // stops the server a second time.
    server.stop();
    EXPECT_EQ(runCatalogueAction(), false);
    EXPECT_FALSE(QNUpdateManager::sharedInstance().isRefreshSuccess());
    EXPECT_EQ(QNUpdateManager::sharedInstance().lastUpdateTime(), "从未更新");
}

class BeepUpdateTest : public UpdateManagerTest {
protected:
    void SetUp() override {
        // The base class must come first: it sets up the user, the server and the routes that
        // these tests build on.
        UpdateManagerTest::SetUp();
        ASSERT_TRUE(sys::createDirectory(sys::deletingLastPathComponent(QNUpdateManager::beepPath())));
        ASSERT_TRUE(sys::writeFile(QNUpdateManager::beepPath(), oldDict));
        // Takes a copy of the current hooks and changes only the reload, so the others stay as
        // they are.
        auto hooks = lessonsHooks();
        hooks.reloadDictionary = [this] { ++reloads; };
        installLessonsHooks(hooks);
    }
    const std::string oldDict = "HELLO h ah l ow\n";
    int reloads = 0;
};

TEST_F(BeepUpdateTest, UpToDateRepliesLeaveTheDictionaryUntouched) {
    for (const char* reply : {"lastest", "lastest\n"}) {
        // Empties the request log, so that at(0) below is the request of this round and not of the
        // one before.
        server.clearLog();
        beepReply = HttpTestServer::Reply{200, reply, "text/html"};
        runBeepAction(0);
        // The request carries the size of the local dictionary in bytes, here 16.
        EXPECT_EQ(server.requestsTo("/checkupdate").at(0).param("size"), std::to_string(oldDict.size()));
        EXPECT_EQ(sys::readFile(QNUpdateManager::beepPath()), oldDict);
    }
    EXPECT_EQ(reloads, 0);
}

TEST_F(BeepUpdateTest, ANewDictionaryReplacesTheOldOneOnceItParses) {
    // Three forms of line that must parse: a word with its phones, one with a bracketed field
    // between them, and one with a number there.
    const std::string newDict = "HELLO h ah l ow\nWORLD [WORLD] w er l d\nA 0.5 ax\n";
    server.serveFile("/dict", newDict, "text/plain");
    beepReply = HttpTestServer::Reply{200, json{{"downloadUrl", server.url("/dict")}}.dump(), "text/html"};
    runBeepAction(1);
    EXPECT_EQ(sys::readFile(QNUpdateManager::beepPath()), newDict);
    // No file named beeps may be left beside the dictionary, neither here nor after a refused
    // download.
    EXPECT_FALSE(sys::fileExists(sys::deletingLastPathComponent(QNUpdateManager::beepPath()) + "/beeps"));
    EXPECT_EQ(reloads, 1);
}

TEST_F(BeepUpdateTest, ADownloadThatIsNoDictionaryChangesNothing) {
    // Each reply fails for another reason: a web page with status 200, a valid line with status
    // 404, and plain text whose only word has no phones.
    const std::vector<HttpTestServer::Reply> replies = {
        {200, "<!DOCTYPE html><html><body>Bad gateway</body></html>", "text/html"},
        {404, "WORLD w er l d\n", "text/plain"},
        {200, "WORD_WITHOUT_PHONES\n", "text/plain"},
    };
    for (const auto& reply : replies) {
        server.clearLog();
        server.route("GET", "/dict", reply);
        beepReply = HttpTestServer::Reply{200, json{{"downloadUrl", server.url("/dict")}}.dump(), "text/html"};
        // Waits until the download was requested and its work has settled; otherwise the old file
        // could be unchanged just because nothing had arrived yet.
        runBeepAction(1);
        EXPECT_EQ(sys::readFile(QNUpdateManager::beepPath()), oldDict) << reply.body;
        EXPECT_FALSE(sys::fileExists(sys::deletingLastPathComponent(QNUpdateManager::beepPath()) + "/beeps"));
    }
    EXPECT_EQ(reloads, 0);
}

TEST_F(BeepUpdateTest, WithoutAUserNoRequestIsMade) {
    sys::UserDefaults::standard().removeObjectForKey(kQNUserIDKey);
    // Called directly, since runBeepAction() would wait for a request that must not come.
    QNUpdateManager::sharedInstance().checkAndUpdateBeep();
    testsupport::pumpIdle();
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(UpdateManagerTest, LastUpdateTextFollowsTheClock) {
    auto& manager = QNUpdateManager::sharedInstance();
    EXPECT_EQ(manager.lastUpdateTime(), "从未更新");
    // Ages are cut down to whole units: 61 seconds is 1 minute, 7200 is 2 hours and 3 * 86400 is 3
    // days. Below one minute the text is "just now".
    const std::vector<std::pair<double, std::string>> cases = {
        {59, "刚刚更新"}, {61, "1分钟前更新"}, {7200, "2小时前更新"}, {3 * 86400, "3天前更新"}};
    for (const auto& [age, text] : cases) {
        // Saved again in each round, so the ages do not add up.
        manager.saveUpdateTime();
        advanceSeconds(age);
        EXPECT_EQ(manager.lastUpdateTime(), text) << age;
    }
}

TEST(UpdateManagerNames, PicturesGetTheDoubleScaleEnding) {
    EXPECT_TRUE(QNUpdateManager::isImgType("a.PNG"));
    EXPECT_FALSE(QNUpdateManager::isImgType("lessons-info.json"));
    EXPECT_EQ(QNUpdateManager::revertImgNameTo2X("cat.png"), "cat@2x.png");
    // The ending is recognised in upper case and comes out in lower case, while the rest of the
    // name keeps its case.
    EXPECT_EQ(QNUpdateManager::revertImgNameTo2X("Cat.PNG"), "Cat@2x.png");
    EXPECT_EQ(QNUpdateManager::revertImgNameTo2X("cat@2x.png"), "cat@2x@2x.png");
    // A name that is no picture comes back unchanged, so the catalogue file can go through the
    // same renaming.
    EXPECT_EQ(QNUpdateManager::revertImgNameTo2X("lessons-info.json"), "lessons-info.json");
}

}  // namespace
