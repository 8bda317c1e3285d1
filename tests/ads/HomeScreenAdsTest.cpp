// The home screen with the kit's ad source against loopback servers: the top
// ad card at the ad server's position (out-of-range positions kept sane),
// its impression, and the stream placer's ad row at its row of the operations,
// drawn as "home_stream_ad.png" into SUNFALL_TEST_SHOTS, when set, for a look.
#include <gtest/gtest.h>

#include "ads/QNADBootViewController.h"
#include "ads/QNADManager.h"
#include "ads/QNADTableCell.h"
#include "ads/QNADObject.h"
#include "ads/QNAdServerURLBuilder.h"
#include "ads/QNHomeAdKitSource.h"
#include "ads/QNTableViewAdPlacer.h"
#include "app/QNRoutes.h"
#include "app/QNServerConfig.h"
#include "kit/XViewController.h"
#include "lessons/JWDataManager.h"
#include "lessons/LessonsHooks.h"
#include "lessons/QNLevelHeaderScrollView.h"
#include "lessons/QNLevelsViewController.h"
#include "platform/sys/Clock.h"
#include "platform/sys/Files.h"
#include "platform/sys/UserDefaults.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Snapshot.h"
#include "platform/ui/Window.h"
#include "tests/ads/PlacerTestSupport.h"
#include "tests/support/AppHome.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/Pixels.h"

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
        installLessonsHooks({.homeAds = std::make_shared<QNHomeAdKitSource>()});
    }
    void TearDown() override {
        testsupport::pumpUntil([] { return QNHomeAdKitSource::pendingRequests() == 0; });
        testsupport::pumpIdle();
        // The stream placer's requests and picture downloads end before the
        // server does.
        if (home) home->streamAds.reset();
        placertest::settleBackgroundWork();
        installLessonsHooks({});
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
        home = XViewController::createWithNavigatorURL<QNLevelsViewController>(routes::levels("1"), json::object());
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
    // The table row of section 2 the placer shows its ad at (-1: none yet).
    int adRowAt() {
        auto placer = home ? qn_adPlacer(*home->tableView()) : nullptr;
        if (!placer) return -1;
        for (int i = 0; i < home->tableView()->numberOfRowsInSection(2); ++i)
            if (placer->streamAdPlacer()->isAdAtIndexPath({2, i})) return i;
        return -1;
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
    // No cached reply when the screen was built: row 2.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return adRowAt() >= 0; }, sys::seconds(30)));
    EXPECT_EQ(adRowAt(), 2);
    EXPECT_EQ(home->tableView()->numberOfRowsInSection(2), 8);  // header, six cards, the ad
    // The screen's own rows hold no ad.
    EXPECT_EQ(home->items().at(2).items.size(), 7u);
    EXPECT_EQ(home->opItems.size(), 7u);

    // The next screen reads the cached reply's row.
    TearDown();
    SetUp();
    pageOne = {{"cards", cards(6)}};
    open();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return adRowAt() >= 0; }, sys::seconds(30)));
    EXPECT_EQ(adRowAt(), 4);
    // Each screen asks once for the top ad; the stream's requests are the
    // placer's preloading, each with the stream's targeting.
    int stream = 0, top = 0;
    for (const auto& r : server.requestsTo("/tarsel/request.s")) {
        top += r.param("id") == QNLevelsViewController::kTopAdUnitID;
        if (r.param("id") != QNLevelsViewController::kStreamAdUnitID) continue;
        ++stream;
        EXPECT_EQ(r.param("assets"), "mainimage,text,title");
        EXPECT_NE(r.param("q").find("abtest:'0'"), std::string::npos);
    }
    EXPECT_GE(stream, 2);
    EXPECT_EQ(top, 2);
}

TEST_F(HomeScreenAdsTest, HomeListShowsTheStreamAdThroughThePlacer) {
    auto picture = std::make_shared<ui::Image>(240, 150);
    picture->fill(ui::Color::rgba(0.2, 0.55, 0.85));
    const auto png = picture->pngData();
    server.route("GET", "/pic.png", HttpTestServer::Reply(200, std::string(png.begin(), png.end()), "image/png"));
    pageOne = {{"cards", cards(3)}, {"header", header(1)}};
    open();
    auto table = home->tableView();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return adRowAt() >= 0; }, sys::seconds(30)));
    EXPECT_EQ(adRowAt(), 2);
    auto placer = qn_adPlacer(*table);
    EXPECT_EQ(table->dataSource(), placer);

    // Every content row of the table reaches the screen under its own index
    // path: the screen's item at the original row is the one the cell shows.
    auto checkRows = [&](const std::string& when) {
        const auto& ops = home->items().at(2).items;
        ASSERT_EQ(table->numberOfRowsInSection(2), int(ops.size()) + 1) << when;
        EXPECT_EQ(home->tableViewNumberOfRowsInSection(*table, 2), int(ops.size())) << when;
        for (int r = 0; r < table->numberOfRowsInSection(2); ++r) {
            auto cell = table->dataSource()->tableViewCellForRow(*table, {2, r});
            if (r == 2) {
                EXPECT_TRUE(std::dynamic_pointer_cast<QNADTableCell>(cell)) << when;
                continue;
            }
            auto content = std::dynamic_pointer_cast<XTableViewCell>(cell);
            ASSERT_TRUE(content) << when << " row " << r;
            EXPECT_EQ(content->tableViewCellItem(), ops.at(size_t(r < 2 ? r : r - 1))) << when << " row " << r;
        }
    };
    checkRows("first page");

    // A pull-to-sync with a longer first page: the screen's reload goes
    // through the placer, and the table's batch check holds.
    pageOne = {{"cards", cards(5)}, {"header", header(1)}};
    const size_t pages = server.requestsTo("/appdata").size();
    // The first sync (started as the screen loaded) winds down first.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return home->prlmWrapper->state != XPRLMRefreshing; }));
    ASSERT_NO_THROW({
        home->prlmWrapper->triggerPullToRefresh();
        ASSERT_TRUE(testsupport::pumpUntil([&] { return home->opItems.size() == 6u; }));
        testsupport::pumpIdle();
    });
    EXPECT_GT(server.requestsTo("/appdata").size(), pages);
    EXPECT_EQ(adRowAt(), 2);
    checkRows("after the sync");

    // The ad row in view, drawn with its picture.
    table->scrollToRow({2, 0}, 1, false);
    auto adCell = std::dynamic_pointer_cast<QNADTableCell>(table->cellForRow({2, 2}));
    ASSERT_TRUE(adCell);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return adCell->imageView->image() != nullptr; }, sys::seconds(10)));
    EXPECT_EQ(adCell->titleLabel->text(), "Tutor");
    auto window = home->view()->window();
    ASSERT_TRUE(window);
    window->layoutIfNeeded();
    auto image = ui::renderView(*window, 2);
    const ui::Rect art = adCell->imageView->convertRectTo(adCell->imageView->bounds(), window.get());
    const auto px = image->pixelAt(int((art.origin.x + art.size.width / 2) * 2), int((art.origin.y + art.size.height / 2) * 2));
    EXPECT_NEAR(px.red, 0.2, 0.03);
    EXPECT_NEAR(px.green, 0.55, 0.03);
    EXPECT_NEAR(px.blue, 0.85, 0.03);
    testsupport::keepPicture(*image, "home_stream_ad");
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
