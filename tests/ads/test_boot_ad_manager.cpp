// The boot ad manager against a loopback ad server on virtual time: the one
// request, the reply cache, image download and expiry, the current item and
// the per-day countdown counter.
#include <gtest/gtest.h>

#include "ads/QNADManager.h"
#include "app/QNFileManager.h"
#include "platform/sys/Bundle.h"
#include "platform/sys/Clock.h"
#include "platform/sys/Device.h"
#include "platform/sys/Files.h"
#include "platform/sys/UserDefaults.h"
#include "platform/ui/Screen.h"
#include "tests/support/AppHome.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/VirtualClock.h"

namespace {

using testsupport::HttpTestServer;
using json = nlohmann::json;

// Drives the boot ad manager's shared instance from request to countdown. A loopback server plays
// the ad host, and set-up puts its address in the user defaults before the manager first exists,
// so its request goes there. Tests lay out the cache file and images on disk, create the manager,
// then pump the main loop until replies and downloads have been handled. Item times are counted
// from nowMs, the virtual time at set-up. Teardown drops the shared instance before the server
// stops, so each test creates its own.
class BootAdManager : public testsupport::AppTest {
protected:
    HttpTestServer server;
    long long nowMs = 0;

    void SetUp() override {
        server.start();
        sys::UserDefaults::standard().setObject("127.0.0.1:" + std::to_string(server.port()),
                                                QNADManager::kServerHostKey);
        sys::Device::current().setIdentifier("dev-1");
        sys::Bundle::main().setInfo(sys::Bundle::kShortVersionKey, "2.1");
        nowMs = sys::Clock::millisSince1970();
    }
    void TearDown() override {
        QNADManager::resetForTesting();
        server.stop();
    }

    // Start and end go out as decimal strings of milliseconds since 1970. The image address points
    // back at the loopback server, so a download shows up in its log.
    json item(const std::string& id, long long startMs, long long endMs) {
        return {{"advId", id},
                {"startTime", std::to_string(startMs)},
                {"endTime", std::to_string(endMs)},
                {"mimeSrc", server.url("/img/" + id)},
                {"link", "http://l/" + id}};
    }
    // The ad object is the first element. The bare 7 after it puts something that is not an object
    // into the list, and the items must still be found.
    static json reply(const json& items) { return json::array({{{"bannerType", "1"}, {"ads", items}}, 7}); }
    static std::string cachePath() { return QNCachesDirectory() + "/" + QNADManager::kCacheFileName; }
    static std::string image(const std::string& id) { return QNADObject::imagePath(id); }
    static void putImage(const std::string& id) {
        sys::createDirectory(QNADObject::imageFolder());
        ASSERT_TRUE(sys::writeFile(image(id), "jpg"));
    }
    static void cache(const json& r) { ASSERT_TRUE(sys::writeFile(cachePath(), r.dump())); }
    // An empty string stands for "no item to show", so tests can compare ids and poll without a
    // null check.
    std::string current() {
        auto it = QNADManager::sharedInstance()->getAds();
        return it ? it->advId : "";
    }
};

TEST_F(BootAdManager, RequestIsCachedAndImagesFetchedThenCurrentItemShown) {
    // a1 is open now, while a2 opens five seconds later. That a2's image arrives all the same
    // shows that fetching does not wait for an item's window.
    auto body = reply(json::array({item("a1", nowMs - 1000, nowMs + 60000), item("a2", nowMs + 5000, nowMs + 9000)}));
    server.route("GET", "/imp/request.s", HttpTestServer::Reply(200, body.dump(), "application/json"));
    server.route("GET", "/img/a1", HttpTestServer::Reply(200, "PNG1", "image/png"));
    server.route("GET", "/img/a2", HttpTestServer::Reply(200, "PNG2", "image/png"));

    auto m = QNADManager::sharedInstance();
    // Width and height are the screen's size doubled and cut to whole numbers.
    EXPECT_EQ(m->requestUrl(), "http://127.0.0.1:" + std::to_string(server.port()) +
                                   "/imp/request.s?req=sunfall.2.1.ios&uid=dev-1&syndid=65&memberid=6520"
                                   "&strategy=preAd&width=" +
                                   std::to_string(static_cast<long>(ui::Screen::bounds().size.width * 2)) +
                                   "&height=" +
                                   std::to_string(static_cast<long>(ui::Screen::bounds().size.height * 2)) +
                                   "&appVer=2.1&vendor=AppStore&model=" + sys::Device::current().model +
                                   "&abtest=1");
    ASSERT_TRUE(testsupport::pumpUntil([] { return sys::fileExists(cachePath()); }));
    EXPECT_EQ(json::parse(*sys::readFile(cachePath())), body);
    // The two downloads may end in either order. a2's file proves one of them, and a non-empty
    // current item proves the other, because a1 is shown only once its image is there.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return sys::fileExists(image("a2")) && !current().empty(); }));
    EXPECT_EQ(current(), "a1");
    EXPECT_EQ(*sys::readFile(image("a1")), "PNG1");  // ".jpg" whatever the format
    EXPECT_EQ(m->adObject()->bannerType, "1");
    // One request per process.
    EXPECT_EQ(QNADManager::sharedInstance(), m);
    EXPECT_EQ(server.requestsTo("/imp/request.s").size(), 1u);
}

TEST_F(BootAdManager, ChoiceSkipsMissingImagesAndExpiryDeletesOnlyOwnFiles) {
    // Outside the image folder: an id naming it must neither delete nor write it.
    std::string outside = QNResourcesDirectory() + "/keep.jpg";
    ASSERT_TRUE(sys::writeFile(outside, "mine"));
    putImage("gone");
    putImage("second");
    putImage("third");
    // The first two items ended a second ago and the other four are open for nine more. "gone"
    // must lose its image, while the "../" ids reach outside the image folder and must touch
    // nothing there.
    cache(reply(json::array({item("gone", nowMs - 9000, nowMs - 1000),
                             item("../keep", nowMs - 9000, nowMs - 1000),
                             item("../keep2", nowMs - 9000, nowMs + 9000),
                             item("loading", nowMs - 1000, nowMs + 9000),  // image fails to arrive (404)
                             item("second", nowMs - 1000, nowMs + 9000),
                             item("third", nowMs - 1000, nowMs + 9000)})));
    auto m = QNADManager::sharedInstance();  // the request gets 404: the cache stays in use
    // The first open item in list order with an image on hand wins: "loading" comes earlier but
    // has no image, and "third" has one but comes later.
    EXPECT_EQ(current(), "second");
    EXPECT_FALSE(sys::fileExists(image("gone")));
    EXPECT_EQ(*sys::readFile(outside), "mine");
    // Both requests must have reached the server before the pump, or the main loop could go idle
    // before their failures are handled.
    ASSERT_TRUE(server.waitForRequests("/img/loading"));
    ASSERT_TRUE(server.waitForRequests("/imp/request.s"));
    testsupport::pumpIdle();
    // Index 3 is "loading": after the 404 its path stays empty, which keeps it out of the choice.
    EXPECT_EQ(m->adObject()->ads[3]->path, "");
    EXPECT_FALSE(sys::fileExists(QNResourcesDirectory() + "/keep2.jpg"));
    EXPECT_EQ(server.requestsTo("/img/../keep2").size(), 0u);
    EXPECT_EQ(current(), "second");
    // The body of the 404 reply was not written over the cache file.
    EXPECT_TRUE(json::parse(*sys::readFile(cachePath())).is_array());
}

TEST_F(BootAdManager, WindowBoundsAreInclusive) {
    putImage("edge");
    // Stand on a whole second so that the bounds meet now exactly.
    long long nowSec = nowMs / 1000 + 1;
    advance(std::chrono::milliseconds(nowSec * 1000 - nowMs));
    struct Case {
        long long start, end;
        bool shown;
    } cases[] = {{nowSec * 1000, nowSec * 1000 + 5000, true},
                 {nowSec * 1000 - 5000, nowSec * 1000, true},
                 {nowSec * 1000 + 1000, nowSec * 1000 + 5000, false}};
    auto m = QNADManager::sharedInstance();
    for (const auto& c : cases) {
        // The object is built directly from the reply's first element and gets its image path by
        // hand, so neither the cache nor a download takes part.
        auto obj = std::make_shared<QNADObject>(reply(json::array({item("edge", c.start, c.end)}))[0]);
        obj->ads[0]->path = image("edge");
        m->setAdObject(obj);
        EXPECT_EQ(m->getAds() != nullptr, c.shown) << c.start << ".." << c.end;
    }
}

TEST_F(BootAdManager, LateReplyReplacesTheCachedObject) {
    // Both images are on disk beforehand and no image route is set, so the switch from "old" to
    // "new" hangs on the reply alone.
    putImage("old");
    putImage("new");
    cache(reply(json::array({item("old", nowMs - 1000, nowMs + 9000)})));
    server.route("GET", "/imp/request.s",
                 HttpTestServer::Reply(200, reply(json::array({item("new", nowMs - 1000, nowMs + 9000)})).dump(),
                                       "application/json"));
    EXPECT_EQ(current(), "old");  // the reply's completion has not run yet
    ASSERT_TRUE(testsupport::pumpUntil([&] { return current() == "new"; }));
}

TEST_F(BootAdManager, RepliesWithoutAdObjectKeepTheCacheAndNonArrayAdsGiveNoItems) {
    putImage("kept");
    auto kept = reply(json::array({item("kept", nowMs - 1000, nowMs + 9000)}));
    // In turn: no JSON, an object instead of a list, an empty list, and a list whose first element
    // is a number.
    for (std::string bad : {"not json", "{}", "[]", "[3]"}) {
        cache(kept);
        server.route("GET", "/imp/request.s", HttpTestServer::Reply(200, bad, "application/json"));
        // Without this, the wait below would be met by the request of the round before.
        server.clearLog();
        QNADManager::resetForTesting();
        QNADManager::sharedInstance();
        ASSERT_TRUE(server.waitForRequests("/imp/request.s"));
        testsupport::pumpIdle();
        EXPECT_EQ(current(), "kept") << bad;
        EXPECT_EQ(json::parse(*sys::readFile(cachePath())), kept) << bad;
    }
    cache(json::array({{{"ads", "none"}}}));
    QNADManager::resetForTesting();
    EXPECT_TRUE(QNADManager::sharedInstance()->adObject()->ads.empty());
    sys::writeFile(cachePath(), "garbage");
    QNADManager::resetForTesting();
    // An unreadable cache file reads as null, but a missing one as a list with one empty object.
    // The manager is not reset before the last check, so the file is read anew on each call.
    EXPECT_TRUE(QNADManager::sharedInstance()->getCachedADData().is_null());
    EXPECT_TRUE(QNADManager::sharedInstance()->adObject()->ads.empty());
    sys::removeItem(cachePath());
    EXPECT_EQ(QNADManager::sharedInstance()->getCachedADData(), json::array({json::object()}));
}

TEST_F(BootAdManager, CountdownIsTwoSecondsForThreeDisplaysADayThenOne) {
    auto m = QNADManager::sharedInstance();
    // First launch, nothing loaded yet: no ad, nothing counted.
    EXPECT_EQ(m->getADDuration(), 1);
    EXPECT_FALSE(sys::UserDefaults::standard().hasKey(QNADManager::kInfoKey));
    EXPECT_EQ(m->getAds(), nullptr);

    std::vector<int> seen;
    for (int i = 0; i < 4; ++i) seen.push_back(m->getADDuration());
    EXPECT_EQ(seen, (std::vector<int>{2, 2, 2, 1}));
    // The fourth call gave the short countdown without counting, so the number stops at 3.
    EXPECT_EQ(m->adInfo().loadTimes, 3u);
    EXPECT_TRUE(m->adInfo().isFirstLoad);

    // A day later the date string differs from the stored one, so the count starts over and this
    // display is number 1.
    advance(std::chrono::hours(24));
    EXPECT_EQ(m->getADDuration(), 2);
    EXPECT_EQ(m->adInfo().loadTimes, 1u);
    EXPECT_EQ(m->adInfo().loadDate, QNADManager::getTodayStr());

    // The state survives a restart through the defaults file.
    sys::UserDefaults reread(sys::UserDefaults::standard().filePath());
    EXPECT_EQ(QNADInfo::decode(reread.objectForKey(QNADManager::kInfoKey))->loadTimes, 1u);
    m->setAdInfo(std::nullopt);
    EXPECT_FALSE(sys::UserDefaults::standard().hasKey(QNADManager::kInfoKey));
}

}  // namespace
