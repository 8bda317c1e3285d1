// The home screen's ad source on the kit, against a loopback ad server: the
// top ad, the position reply, and the stream placer that shows its ad.
#include <gtest/gtest.h>

#include "ads/QNADTableCell.h"
#include "ads/QNAdServerURLBuilder.h"
#include "ads/QNHomeAdKitSource.h"
#include "ads/QNNativeAd.h"
#include "ads/QNTableViewAdPlacer.h"
#include "platform/sys/UserDefaults.h"
#include "platform/ui/Image.h"
#include "tests/ads/PlacerTestSupport.h"
#include "tests/support/AppHome.h"
#include "tests/support/HttpTestServer.h"

namespace {

using testsupport::HttpTestServer;

// Four plain rows.
class HomeSourceRows : public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    int tableViewNumberOfRowsInSection(ui::TableView&, int) override { return 4; }
    std::shared_ptr<ui::TableViewCell> tableViewCellForRow(ui::TableView&, ui::IndexPath) override {
        return ui::makeCell<ui::TableViewCell>(ui::TableViewCellStyle::Default, "row");
    }
};

// Each test talks to a server on this machine over real requests and the real clock, so results
// are awaited by pumping until a condition holds. SetUp serves one ad, its picture and a position
// reply; the tests read them through the source directly and through a table's stream placer.
class HomeAdSourceTest : public testsupport::AppRealClockTest {
protected:
    // Declared before the source, so the source is destroyed first and the server outlives it.
    HttpTestServer server;
    QNHomeAdKitSource source;

    void SetUp() override {
        server.start();
        // The URL builder reads its host from the user defaults. The port belongs to the running
        // server, so it is started before this.
        sys::UserDefaults::standard().setObject("127.0.0.1:" + std::to_string(server.port()),
                                                QNAdServerURLBuilder::kAdServerHostKey);
        ui::Image picture(8, 4);
        const auto png = picture.pngData();
        server.route("GET", "/pic.png", HttpTestServer::Reply(200, std::string(png.begin(), png.end()), "image/png"));
        // The impression tracker is a list with one URL, while the click tracker is a plain
        // string.
        const nlohmann::json ad = {{"imptracker", {server.url("/imp")}}, {"clktracker", server.url("/clk")},
                                   {"clk", "http://example.org/land"}, {"title", "Tutor"}, {"text", "One free class"},
                                   {"mainimage", server.url("/pic.png")}};
        server.route("GET", "/tarsel/request.s",
                     HttpTestServer::Reply(200, ad.dump(), "application/json",
                                           {{"X-Adtype", "json"}, {"X-Clickthrough", server.url("/click")}}));
        server.route("GET", "/tarsel/reqpos.s", HttpTestServer::Reply(200, R"({"fixed":[{"position":3}]})", "application/json"));
    }
};

TEST_F(HomeAdSourceTest, TopAdAndPositionsComeFromTheAdServer) {
    std::shared_ptr<QNHomeAd> ad;
    // Kept apart from the ad pointer, since the callback may deliver null: a failed load then ends
    // the wait and fails the check on the ad, instead of timing out.
    bool adDone = false;
    std::optional<std::string> positions;
    source.loadAd("unit1", [&](std::shared_ptr<QNHomeAd> a) {
        ad = std::move(a);
        adDone = true;
    });
    source.loadPositions("unit1", [&](std::optional<std::string> body) { positions = body; });
    ASSERT_TRUE(testsupport::pumpUntil([&] { return adDone && positions; }));
    ASSERT_TRUE(ad);
    EXPECT_EQ(ad->properties().value("title", ""), "Tutor");
    EXPECT_EQ(ad->defaultActionURL(), "http://example.org/land");
    // The position reply arrives as the raw body; the source does not parse it.
    EXPECT_EQ(*positions, R"({"fixed":[{"position":3}]})");
    const auto request = server.requestsTo("/tarsel/reqpos.s").at(0);
    // The query starts with an ampersand, and the comparison is exact.
    EXPECT_EQ(request.query, "&id=unit1");
    ad->trackImpression();
    // The tracker request goes out in the background, so the test waits for it to reach the
    // server.
    EXPECT_TRUE(server.waitForRequests("/imp"));
}

TEST_F(HomeAdSourceTest, StreamPlacerShowsItsAdAndAFailedRequestGivesNoRow) {
    QNHomeAdTargeting targeting{{"title", "text", "mainimage"}, "vendor:'AppStore'"};
    // The rows become data source and delegate before the ads are attached, so the placer finds
    // them in place and can give them back. The returned object keeps the placer alive.
    auto attach = [&](const std::shared_ptr<ui::TableView>& table, const std::shared_ptr<HomeSourceRows>& rows) {
        table->setDataSource(rows);
        table->setTableDelegate(rows);
        table->reloadData();
        return source.attachStreamAds(table, {}, {0, 1}, "stream", targeting);
    };
    auto table = std::make_shared<ui::TableView>(ui::Rect(0, 0, 375, 600));
    auto rows = std::make_shared<HomeSourceRows>();
    auto ads = attach(table, rows);
    auto placer = qn_adPlacer(*table);
    ASSERT_TRUE(placer);
    // The row appears only after the request, the picture and an insertion poll on the real clock,
    // hence the long limit.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return placer->streamAdPlacer()->isAdAtIndexPath({0, 1}); },
                                       sys::seconds(30)));
    const auto sent = server.requestsTo("/tarsel/request.s").at(0);
    EXPECT_EQ(sent.param("q"), "vendor:'AppStore'");
    // The assets are sent in alphabetical order, not in the order given above.
    EXPECT_EQ(sent.param("assets"), "mainimage,text,title");
    // Four content rows and the ad.
    EXPECT_EQ(table->numberOfRowsInSection(0), 5);

    auto cell = std::dynamic_pointer_cast<QNADTableCell>(table->cellForRow({0, 1}));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->title(), "Tutor");
    EXPECT_EQ(cell->titleLabel->text(), "Tutor");
    EXPECT_FALSE(cell->adIcon()->hidden());
    EXPECT_EQ(cell->frame().size.width, 375);
    // The source's own calls name content rows.
    table->selectRow(ui::IndexPath{0, 2}, false, 0);
    // Content row 1 is table row 2, the one just selected, because the ad sits at row 1.
    ads->deselectRow({0, 1}, false);
    EXPECT_FALSE(table->indexPathForSelectedRow());
    // Once the placer goes, the table is the content's again.
    ads.reset();
    // The local pointer also holds the placer, so both must go before the table returns to its
    // rows.
    placer.reset();
    EXPECT_EQ(table->dataSource(), rows);
    EXPECT_EQ(table->numberOfRowsInSection(0), 4);

    server.route("GET", "/tarsel/request.s", HttpTestServer::Reply(500));
    auto failing = std::make_shared<ui::TableView>(ui::Rect(0, 0, 375, 600));
    auto failingRows = std::make_shared<HomeSourceRows>();
    // Counted before the second table is attached, so the wait below ends on a new request and not
    // on one the first table made.
    const size_t asked = server.requestsTo("/tarsel/request.s").size();
    auto none = attach(failing, failingRows);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return server.requestsTo("/tarsel/request.s").size() > asked; }));
    // Seeing the request at the server is not enough; the failed reply must also be handled before
    // the row count means anything.
    testsupport::pumpIdle();
    EXPECT_EQ(failing->numberOfRowsInSection(0), 4);
    // The placer goes first so that it starts no further requests, then the work already under way
    // is left to finish while the server still runs.
    none.reset();
    placertest::settleBackgroundWork();
}

}  // namespace
