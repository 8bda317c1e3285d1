// The home screen with the kit's ad source against loopback servers: the top
// ad card at the ad server's position (out-of-range positions kept sane),
// its impression, and the stream's ad row at its row of the operations.
#include <gtest/gtest.h>

#include "ads/QNADBootViewController.h"
#include "ads/QNADManager.h"
#include "ads/QNADObject.h"
#include "ads/QNAdServerURLBuilder.h"
#include "ads/QNHomeAdKitSource.h"
#include "app/QNServerConfig.h"
#include "kit/XViewController.h"
#include "lessons/JWDataManager.h"
#include "lessons/QNLevelHeaderScrollView.h"
#include "lessons/QNLevelsViewController.h"
#include "platform/sys/Clock.h"
#include "platform/sys/Files.h"
#include "platform/sys/UserDefaults.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "tests/support/AppHome.h"
#include "tests/support/HttpTestServer.h"

namespace {

using nlohmann::json;
using testsupport::HttpTestServer;

class HomeScreenAdsTest : public testsupport::AppTest {
protected:
    HttpTestServer server;
    std::shared_ptr<ui::Window> key = std::make_shared<ui::Window>();
    std::shared_ptr<QNLevelsViewController> home;
    json pageOne;
    int position = 2;

    void SetUp() override {
        server.start();
        key->makeKeyAndVisible();
        auto& d = sys::UserDefaults::standard();
        d.setObject("u1", "userid");
        d.setObject(server.url("/"), QNServerConfig::kProductWebHostKey);
        d.setObject("127.0.0.1:" + std::to_string(server.port()), QNAdServerURLBuilder::kAdServerHostKey);
        d.setObject("127.0.0.1:" + std::to_string(server.port()), QNADManager::kServerHostKey);
        auto store = JWDataManager::sharedInstance();
        store->createTable();
        store->addUserData();
        ui::Image picture(8, 4);
        const auto png = picture.pngData();
        server.route("GET", "/pic.png", HttpTestServer::Reply(200, std::string(png.begin(), png.end()), "image/png"));
        const json ad = {{"imptracker", {server.url("/imp")}}, {"clktracker", server.url("/clk")},
                         {"clk", "http://example.org/land"}, {"title", "Tutor"}, {"mainimage", server.url("/pic.png")}};
        server.route("GET", "/tarsel/request.s",
                     HttpTestServer::Reply(200, ad.dump(), "application/json",
                                           {{"X-Adtype", "json"}, {"X-Clickthrough", server.url("/click")}}));
        server.route("GET", "/tarsel/reqpos.s", [this](const HttpTestServer::Request&) {
            return HttpTestServer::Reply(200, json{{"fixed", {{{"position", position}}}}}.dump(), "application/json");
        });
        server.route("GET", "/appdata", [this](const HttpTestServer::Request&) {
            return HttpTestServer::Reply(200, pageOne.dump(), "application/json");
        });
        QNLevelsViewController::setSyncRunnerForTesting([](std::function<void(bool)> done) { done(true); });
        QNHomeAdSource::setShared(std::make_shared<QNHomeAdKitSource>());
    }
    void TearDown() override {
        testsupport::pumpUntil([] { return QNHomeAdKitSource::pendingRequests() == 0; });
        testsupport::pumpIdle();
        QNHomeAdSource::setShared(nullptr);
        QNADManager::resetForTesting();
        QNLevelsViewController::setSyncRunnerForTesting(nullptr);
        home.reset();
        key->setRootViewController(nullptr);
        server.stop();
    }

    static json cards(int n) {
        json out = json::array();
        for (int i = 1; i <= n; ++i)
            out.push_back({{"id", "op" + std::to_string(i)}, {"name", "card"}, {"style", 1}});
        return out;
    }
    static json header(int n) {
        json out = json::array();
        for (int i = 1; i <= n; ++i)
            out.push_back({{"imgUrl", "http://127.0.0.1:1/h" + std::to_string(i) + ".png"}, {"act", {{"url", "x"}}}});
        return out;
    }
    void open() {
        home = XViewController::createWithNavigatorURL<QNLevelsViewController>("QN://levels/1", json::object());
        home->initWithLessonId("1");
        key->setRootViewController(ui::NavigationController::createWithRoot(home));
        ASSERT_TRUE(testsupport::pumpUntil([&] { return home->topAD && home->headerScrollView; }));
        ASSERT_TRUE(testsupport::pumpUntil([&] { return !server.requestsTo("/tarsel/reqpos.s").empty(); }));
        testsupport::pumpIdle();
    }
    // Handles page one again, now that the top ad is there.
    void refresh() {
        bool done = false;
        home->refreshOperationDataComplete([&](bool) { done = true; });
        ASSERT_TRUE(testsupport::pumpUntil([&] { return done; }));
    }
    int adCardIndex() {
        const auto& items = home->headerScrollView->items();
        for (size_t i = 0; i < items.size(); ++i)
            if (items[i]->ad) return int(i);
        return -1;
    }
};

TEST_F(HomeScreenAdsTest, TopAdCardGoesWhereTheAdServerSays) {
    struct Case {
        int position, headerCards, expectedIndex, expectedCards;
    };
    // Position 7 is lowered to 4; past the end of a short list the card is
    // appended; with six cards the last one goes.
    for (const auto& c : {Case{1, 3, 1, 4}, Case{7, 5, 4, 5}, Case{7, 2, 2, 3}, Case{-3, 2, 0, 3}}) {
        position = c.position;
        pageOne = {{"cards", cards(6)}, {"header", header(c.headerCards)}, {"frequency", 4000}};
        open();
        refresh();
        EXPECT_EQ(home->headerScrollView->items().size(), size_t(c.expectedCards)) << c.position;
        EXPECT_EQ(adCardIndex(), c.expectedIndex) << c.position;
        const auto& card = home->headerScrollView->items().at(size_t(std::max(0, adCardIndex())));
        EXPECT_EQ(card->urlAction["url"], "http://example.org/land");
        EXPECT_EQ(card->urlAction["title"], "Tutor");
        EXPECT_EQ(card->urlAction["shareBrief"], "推广");
        // The card's impression is recorded when it enters the band.
        EXPECT_TRUE(server.waitForRequests("/imp")) << c.position;
        TearDown();
        SetUp();
    }
}

TEST_F(HomeScreenAdsTest, StreamAdRowSitsAtItsRowOfTheOperations) {
    pageOne = {{"cards", cards(6)}, {"header", header(1)}, {"adshowposition", 4}};
    open();
    auto adRowAt = [&]() {
        const auto& rows = home->items().at(2).items;
        for (size_t i = 0; i < rows.size(); ++i)
            if (std::dynamic_pointer_cast<QNHomeAdRowItem>(rows[i])) return int(i);
        return -1;
    };
    // No cached reply when the screen was built: row 2.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return adRowAt() >= 0; }));
    EXPECT_EQ(adRowAt(), 2);
    EXPECT_EQ(home->items().at(2).items.size(), 8u);  // header, six cards, the ad
    EXPECT_EQ(home->opItems.size(), 7u);

    // The next screen reads the cached reply's row.
    TearDown();
    SetUp();
    pageOne = {{"cards", cards(6)}};
    open();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return adRowAt() >= 0; }));
    EXPECT_EQ(adRowAt(), 4);
    // Each screen asks once for the top ad and once for the stream.
    int stream = 0, top = 0;
    for (const auto& r : server.requestsTo("/tarsel/request.s")) {
        top += r.param("id") == QNLevelsViewController::kTopAdUnitID;
        if (r.param("id") != QNLevelsViewController::kStreamAdUnitID) continue;
        ++stream;
        EXPECT_EQ(r.param("assets"), "mainimage,text,title");
        EXPECT_NE(r.param("q").find("abtest:'0'"), std::string::npos);
    }
    EXPECT_EQ(stream, 2);
    EXPECT_EQ(top, 2);
}

TEST_F(HomeScreenAdsTest, StartUpAdSlidesInOnALongRightwardPan) {
    // A current start-up ad with its picture on disk.
    const long long now = sys::Clock::millisSince1970();
    auto object = std::make_shared<QNADObject>(
        json{{"ads", {{{"advId", "a1"}, {"startTime", std::to_string(now - 1000)},
                       {"endTime", std::to_string(now + 3600000)}, {"mimeSrc", server.url("/pic.png")}}}}});
    const auto png = ui::Image(8, 4).pngData();
    object->ads.at(0)->path = QNADObject::imagePath("a1");
    sys::writeFile(object->ads.at(0)->path, std::string(png.begin(), png.end()));
    QNADManager::sharedInstance()->setAdObject(object);
    pageOne = {{"cards", cards(1)}};
    open();

    ASSERT_TRUE(home->adVC);
    auto adView = home->adVC->view();
    const double w = home->view()->frame().size.width;
    EXPECT_EQ(adView->frame().origin.x, -w);
    auto& pan = *home->adPan;
    // Half the width or less does nothing.
    pan.fire(ui::GestureState::Began, ui::Point{10, 300});
    pan.fire(ui::GestureState::Changed, ui::Point{10 + w / 2, 300});
    EXPECT_EQ(adView->frame().origin.x, -w);
    pan.fire(ui::GestureState::Changed, ui::Point{20 + w / 2, 300});
    EXPECT_EQ(adView->frame(), home->view()->bounds());
    EXPECT_EQ(home->qnNavigationBar->alpha(), 0);
    // The gesture measures on from there.
    EXPECT_EQ(pan.translationInView(nullptr).x, 0);
    pan.fire(ui::GestureState::Ended, ui::Point{20 + w / 2, 300});

    std::static_pointer_cast<QNADBootViewController>(home->adVC)->hideAD();
    EXPECT_EQ(home->qnNavigationBar->alpha(), 1);
}

TEST_F(HomeScreenAdsTest, WithoutAStartUpAdThereIsNoSlideIn) {
    pageOne = {{"cards", cards(1)}};
    open();
    EXPECT_FALSE(home->adVC);
    EXPECT_FALSE(home->adPan);
}

}  // namespace
