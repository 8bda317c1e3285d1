// A plain list of rows with ads placed by the table placer, loaded end to
// end from a loopback ad server (request, answer, image download) and
// drawn as "ad_placer_list.png" into SUNFALL_TEST_SHOTS, when set, for a
// look.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ads/QNADTableCell.h"
#include "ads/QNAdPositioning.h"
#include "ads/QNAdServerURLBuilder.h"
#include "ads/QNTableViewAdPlacer.h"
#include "platform/sys/UserDefaults.h"
#include "platform/ui/Snapshot.h"
#include "platform/ui/Window.h"
#include "tests/support/AppHome.h"
#include "tests/ads/PlacerTestSupport.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/Pixels.h"

namespace {

using PictureReply = testsupport::HttpTestServer::Reply;

// Takes list ads through their whole path: the placer requests them from a loopback server, puts
// the answers into a table between ordinary rows, and the cells then download their pictures.
// LevelRows supplies the ordinary rows and knows nothing of the ads; the placer translates between
// its row numbers and those of the table. The server must be running and its address stored before
// the placer loads. Since answers and pictures arrive separately, the test waits for each in turn
// before it checks the cells and renders the window.
class LevelRows : public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    std::vector<std::string> titles;
    int tableViewNumberOfRowsInSection(ui::TableView&, int) override { return int(titles.size()); }
    std::shared_ptr<ui::TableViewCell> tableViewCellForRow(ui::TableView& t, ui::IndexPath ip) override {
        auto cell = t.dequeueReusableCell("level");
        if (!cell) cell = ui::makeCell<ui::TableViewCell>(ui::TableViewCellStyle::Default, "level");
        // A reused cell still carries the text of its former row, so the label is set on each
        // call. The row counts content only: table row 2 arrives here as row 1 when an ad stands
        // at row 1.
        cell->textLabel()->setText(titles.at(std::size_t(ip.row)));
        return cell;
    }
    double tableViewHeightForRow(ui::TableView&, ui::IndexPath) override { return 60; }
};

class AdPlacerPicture : public testsupport::AppTest {};

TEST_F(AdPlacerPicture, ListWithAdsFromTheAdServer) {
    testsupport::HttpTestServer server;
    auto picture = std::make_shared<ui::Image>(240, 150);
    picture->fill(ui::Color::rgba(0.2, 0.55, 0.85));
    auto png = picture->pngData();
    server.serveFile("/pic.png", std::string(png.begin(), png.end()), "image/png");
    int served = 0;
    server.route("GET", "/tarsel/request.s", [&](const testsupport::HttpTestServer::Request&) {
        // Only the first request gets the first title, and the test expects that title at row 1,
        // so the answers have to be used in the order they were requested.
        const int n = served++;
        // The links lead back to the same loopback server. Of these paths only the picture has
        // content behind it; the test does not click the ads.
        nlohmann::json ad{{"imptracker", {server.url("/imp")}},
                          {"clktracker", server.url("/clk")},
                          {"clk", server.url("/land")},
                          {"title", n == 0 ? "口语天天练" : "外教试听课"},
                          {"text", "跟读纠音，随时随地练口语"},
                          {"mainimage", server.url("/pic.png")}};
        return PictureReply(200, ad.dump(), "application/json",
                            {{"X-Adtype", "json"}, {"X-Clickthrough", server.url("/click")}});
    });
    server.start();
    // The URL builder takes its host from this key, so the entry must be stored before the placer
    // loads. The port is read once the server runs.
    sys::UserDefaults::standard().setObject("127.0.0.1:" + std::to_string(server.port()),
                                            QNAdServerURLBuilder::kAdServerHostKey);

    auto window = std::make_shared<ui::Window>(ui::Rect(0, 0, 320, 568));
    window->setBackgroundColor(ui::Color::white());
    window->makeKeyAndVisible();
    auto table = std::make_shared<ui::TableView>(window->bounds());
    table->setBackgroundColor(ui::Color::white());
    window->addSubview(table);
    auto rows = std::make_shared<LevelRows>();
    for (int i = 1; i <= 10; ++i) rows->titles.push_back("Level " + std::to_string(i));
    table->setDataSource(rows);
    table->setTableDelegate(rows);
    table->reloadData();

    auto positioning = QNClientAdPositioning::positioning();
    // Positions are section and row in the finished table, with earlier ads counted. The order
    // becomes Level 1, ad, Level 2 to Level 5, ad, so the second ad lands on row 6.
    positioning->addFixedIndexPath({0, 1});
    positioning->addFixedIndexPath({0, 6});
    auto placer = QNTableViewAdPlacer::placerWithTableView(table, {}, *positioning,
                                                           QNAdRenderingClass::of<QNADTableCell>("QNADTableCell"));
    placer->loadAdsForAdUnitID("home-stream");
    auto& stream = *placer->streamAdPlacer();
    // Each ad comes from its own request, so one may be placed well before the other; the checks
    // below need both.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return stream.isAdAtIndexPath({0, 1}) && stream.isAdAtIndexPath({0, 6}); },
                                       sys::seconds(30)));
    // The cast gives null when the row holds an ordinary cell, and the assertion below stops the
    // test before either pointer is used.
    auto adCell = std::dynamic_pointer_cast<QNADTableCell>(table->cellForRow({0, 1}));
    auto secondCell = std::dynamic_pointer_cast<QNADTableCell>(table->cellForRow({0, 6}));
    ASSERT_TRUE(adCell && secondCell);
    // Placing an ad does not wait for its picture, so this second wait is needed; without it the
    // rendered list could lack the images.
    ASSERT_TRUE(testsupport::pumpUntil(
        [&] { return adCell->imageView->image() && secondCell->imageView->image(); }, sys::seconds(10)));
    EXPECT_EQ(adCell->titleLabel->text(), "口语天天练");
    EXPECT_EQ(adCell->difficultLabel->text(), QNADTableCell::kSponsorText);
    EXPECT_EQ(table->rectForRow({0, 1}).height(), QNADTableCell::kRowHeight);
    EXPECT_EQ(qn_indexPathsForVisibleRows(*table).front(), (ui::IndexPath{0, 0}));
    // Content row 1, "Level 2", has moved down by one because of the ad at row 1.
    EXPECT_EQ(table->cellForRow({0, 2})->textLabel()->text(), "Level 2");

    window->layoutIfNeeded();
    testsupport::keepPicture(*ui::renderView(*window, 2), "ad_placer_list");
    // The placer goes first and leftover work is then drained while the server still exists,
    // because the server is destroyed when the test returns.
    placer.reset();
    placertest::settleBackgroundWork();
}

}  // namespace
