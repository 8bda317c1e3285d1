// The home screen's ad source on the kit, against a loopback ad server: the
// top ad, the position reply, and a stream row that shows its ad.
#include <gtest/gtest.h>

#include "ads/QNADTableCell.h"
#include "ads/QNAdServerURLBuilder.h"
#include "ads/QNHomeAdKitSource.h"
#include "ads/QNNativeAd.h"
#include "platform/sys/UserDefaults.h"
#include "platform/ui/Image.h"
#include "tests/support/AppHome.h"
#include "tests/support/HttpTestServer.h"

namespace {

using testsupport::HttpTestServer;

class HomeAdSourceTest : public testsupport::AppRealClockTest {
protected:
    HttpTestServer server;
    QNHomeAdKitSource source;

    void SetUp() override {
        server.start();
        sys::UserDefaults::standard().setObject("127.0.0.1:" + std::to_string(server.port()),
                                                QNAdServerURLBuilder::kAdServerHostKey);
        ui::Image picture(8, 4);
        const auto png = picture.pngData();
        server.route("GET", "/pic.png", HttpTestServer::Reply(200, std::string(png.begin(), png.end()), "image/png"));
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
    EXPECT_EQ(*positions, R"({"fixed":[{"position":3}]})");
    const auto request = server.requestsTo("/tarsel/reqpos.s").at(0);
    EXPECT_EQ(request.query, "&id=unit1");
    ad->trackImpression();
    EXPECT_TRUE(server.waitForRequests("/imp"));
}

TEST_F(HomeAdSourceTest, StreamRowShowsItsAdAndAFailedRequestGivesNoRow) {
    std::optional<XTableItems> rows;
    QNHomeAdTargeting targeting{{"title", "text", "mainimage"}, "vendor:'AppStore'"};
    source.loadStreamAds("stream", targeting, 1, [&](XTableItems r) { rows = std::move(r); });
    ASSERT_TRUE(testsupport::pumpUntil([&] { return rows.has_value(); }));
    ASSERT_EQ(rows->size(), 1u);
    const auto sent = server.requestsTo("/tarsel/request.s").at(0);
    EXPECT_EQ(sent.param("q"), "vendor:'AppStore'");
    EXPECT_EQ(sent.param("assets"), "mainimage,text,title");

    auto row = std::dynamic_pointer_cast<QNHomeAdRowItem>(rows->at(0));
    ASSERT_TRUE(row);
    auto cell = std::dynamic_pointer_cast<QNHomeAdRowCell>(row->cellClass().newCell());
    ASSERT_TRUE(cell);
    cell->setFrame(ui::Rect(0, 0, 375, row->heightForTableView(nullptr)));
    cell->setTableViewCellItem(row);
    cell->layoutIfNeeded();
    EXPECT_EQ(cell->adCell->title(), "Tutor");
    EXPECT_EQ(cell->adCell->titleLabel()->text(), "Tutor");
    EXPECT_FALSE(cell->adCell->adIcon()->hidden());
    EXPECT_EQ(cell->adCell->frame().size.width, 375);

    server.route("GET", "/tarsel/request.s", HttpTestServer::Reply(500));
    rows.reset();
    source.loadStreamAds("stream", targeting, 1, [&](XTableItems r) { rows = std::move(r); });
    ASSERT_TRUE(testsupport::pumpUntil([&] { return rows.has_value(); }));
    EXPECT_TRUE(rows->empty());
}

}  // namespace
