// Community entry rows: grouping the reply two to a row, the buttons' pages
// and events, and one fetch against a loopback learning host.
#include <gtest/gtest.h>

#include "app/QNRoutes.h"
#include "kit/XNavigator.h"
#include "platform/sys/Bundle.h"
#include "platform/sys/Sandbox.h"
#include "platform/sys/UserDefaults.h"
#include "platform/ui/ViewController.h"
#include "app/QNAnalyticsKit.h"
#include "profile/QNSocialEnterPointManager.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/UiTest.h"

using nlohmann::json;

namespace {

// Reduces a parsed reply to button names. No reply gives no rows at all, while an item without
// buttons gives one empty row, so the two cases stay distinct in comparisons.
std::vector<std::vector<std::string>> namesByRow(const std::optional<QNSocialEnterPointManager::Items>& items) {
    std::vector<std::vector<std::string>> rows;
    if (!items) return rows;
    for (const auto& item : *items) {
        rows.emplace_back();
        for (const auto& m : item->buttonModels) rows.back().push_back(m->name);
    }
    return rows;
}

// The "more" button is placed after the data entries and takes part in the pairing, so it fills a
// half-empty last row.
TEST(EntryPointGrouping, TwoToARowWithTheMoreButtonLast) {
    using Rows = std::vector<std::vector<std::string>>;
    // The three entries carry a numeric id, a text id and no id, and all must be accepted.
    const json one = {{"id", 1}, {"name", "c1"}}, two = {{"id", "2"}, {"name", "c2"}}, three = {{"name", "c3"}};
    const json more = {{"name", "more"}};
    struct Case {
        const char* name;
        json reply;
        Rows rows;
    };
    // Three entries and "more" make four buttons in two full rows. An empty array still gives one
    // row, with no buttons. The stray 5 and "x" are dropped before pairing, so c2 stays beside c1
    // and c3 starts the next row.
    for (const auto& c : {Case{"three and more", {{"data", {one, two, three}}, {"more", more}}, Rows{{"c1", "c2"}, {"c3", "more"}}},
                          Case{"two, no more", {{"data", {one, two}}}, Rows{{"c1", "c2"}}},
                          Case{"empty", {{"data", json::array()}}, Rows{{}}},
                          Case{"not a dictionary skipped", {{"data", {one, 5, "x", two, three}}}, Rows{{"c1", "c2"}, {"c3"}}}})
        EXPECT_EQ(namesByRow(QNSocialEnterPointManager::itemsWithResponseObject(c.reply)), c.rows) << c.name;
    // A reply is refused as a whole when "data" is not an array or is missing, or when the top
    // level is not an object. This differs from the empty array above, which is a valid reply.
    for (const json& bad : {json{{"data", "x"}}, json{{"more", more}}, json::array(), json("text")})
        EXPECT_FALSE(QNSocialEnterPointManager::itemsWithResponseObject(bad)) << bad;
    EXPECT_FALSE(QNSocialEnterPointManager::itemsWithResponseObject(std::nullopt));

    auto items = QNSocialEnterPointManager::itemsWithResponseObject(json{{"data", {one}}});
    EXPECT_EQ(items->at(0)->buttonModel1()->id, "1");  // a numeric id becomes text
    EXPECT_FALSE(items->at(0)->buttonModel2());

    // The two counts are 32-bit integers: a larger number keeps its low 32 bits.
    items = QNSocialEnterPointManager::itemsWithResponseObject(
        json{{"data", {{{"name", "c"}, {"mainScore", 7}, {"numOfSub", (int64_t{1} << 32) + 5}}}}});
    EXPECT_EQ(items->at(0)->buttonModel1()->mainScore, 7);
    // 2^32 + 5 is 4294967301. Its low 32 bits are 5, so that is what remains.
    EXPECT_EQ(items->at(0)->buttonModel1()->numOfSub, 5);
}

class EntryPointTest : public testsupport::UiTest {
protected:
    std::shared_ptr<XNavigator> nav = std::make_shared<XNavigator>();
    std::vector<json> opened;
    void SetUp() override {
        ui::Navigator::setGlobalNavigator(nav);
        // Records the query instead of loading a web page, and returns an empty controller so that
        // the navigation can complete.
        nav->urlMap().from(routes::kCommunityWeb, [this](const std::string&, const json& query, const auto&) {
            opened.push_back(query);
            return std::make_shared<ui::ViewController>();
        });
        // A fixed path lets the tests compare whole page URLs as literals.
        sys::Bundle::main().setResourcePath("/bundle");
        QNAnalyticsKit::shared().clearRecords();
    }
};

TEST_F(EntryPointTest, RowShowsTwoButtonsThatOpenTheirPages) {
    auto items = QNSocialEnterPointManager::itemsWithResponseObject(
        json{{"data", {{{"id", 12}, {"name", "口语角"}}}}, {"more", {{"name", "更多"}}}});
    // The cell is made through the item's own cell class, so the link between item and cell is
    // tested too.
    auto cell = std::dynamic_pointer_cast<QNSocialEnterPointCell>(items->at(0)->cellClass().newCell());
    ASSERT_TRUE(cell);
    cell->setFrame(ui::Rect(0, 0, 320, QNSocialEnterPointItem::kRowHeight));
    cell->setTableViewCellItem(items->at(0));
    // The button frames checked below exist only after layout, which needs the cell's size and its
    // item first.
    cell->layoutIfNeeded();
    EXPECT_EQ(cell->btn1->title->text(), "口语角");
    EXPECT_EQ(cell->btn2->title->text(), "更多");
    // Two halves with a hairline between and below them.
    EXPECT_LT(cell->btn1->frame().maxX(), cell->btn2->frame().minX());
    EXPECT_LT(cell->btn1->frame().maxY(), QNSocialEnterPointItem::kRowHeight);
    EXPECT_DOUBLE_EQ(cell->btn2->frame().maxX(), 320);
    // The icon is centred on the left quarter of its button and the title starts at the middle, so
    // both scale with the button's width.
    EXPECT_DOUBLE_EQ(cell->btn1->icon->frame().midX(), cell->btn1->frame().width() * 0.25);
    EXPECT_DOUBLE_EQ(cell->btn1->title->frame().minX(), cell->btn1->frame().width() / 2);

    cell->btn1->tap();
    cell->btn2->tap();
    ASSERT_EQ(opened.size(), 2u);
    // The entry's id goes into the detail page's query. The "more" button has no id and opens the
    // channel list, and its event carries the theme "more" in place of an id.
    EXPECT_EQ(opened[0]["URL"], "/bundle/dict_resource/doroz/channel_detail.html?id=12");
    EXPECT_EQ(opened[1]["URL"], "/bundle/dict_resource/doroz/channels.html");
    const auto records = QNAnalyticsKit::shared().records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].name, "CommunityEntry");
    EXPECT_EQ(records[0].attributes, (json{{"theme", "12"}}));
    EXPECT_EQ(records[1].attributes, (json{{"theme", "more"}}));

    // A row of one hides its second button.
    auto single = QNSocialEnterPointManager::itemsWithResponseObject(json{{"data", json::array()}});
    // The same cell is given a new item, as when a table reuses it. Both buttons were visible
    // before, so the cell has to hide them explicitly.
    cell->setTableViewCellItem(single->at(0));
    EXPECT_TRUE(cell->btn1->hidden());
    EXPECT_TRUE(cell->btn2->hidden());
}

TEST_F(EntryPointTest, FetchAsksTheLearningHostAndFailsToNothing) {
    testsupport::HttpTestServer server;
    server.start();
    server.route("GET", "/doroz/json/sunfall",
                 testsupport::HttpTestServer::Reply(200, R"({"data":[{"id":1,"name":"a"}]})", "application/json"));
    // The host is read from the defaults under this key, which points the fetch at the loopback
    // server.
    sys::UserDefaults::standard().setObject(server.url("/"), QNSocialEnterPointManager::kHostKey);
    // Two layers of optional: the outer one tells whether the callback has run, the inner one
    // whether the reply could be used. A failed fetch is thus told apart from one still under way.
    std::optional<std::optional<QNSocialEnterPointManager::Items>> result;
    QNSocialEnterPointManager::fetchItemsComplete([&](auto items) { result = items; });
    ASSERT_TRUE(testsupport::pumpUntil([&] { return result.has_value(); }));
    EXPECT_EQ(namesByRow(*result), (std::vector<std::vector<std::string>>{{"a"}}));
    // The user-agent fields ride along in the query.
    EXPECT_FALSE(server.requestsTo("/doroz/json/sunfall").at(0).param("appVer").empty());

    server.route("GET", "/doroz/json/sunfall", testsupport::HttpTestServer::Reply(200, "not json", "text/plain"));
    // Without this reset the wait below would end at once on the first fetch's answer.
    result.reset();
    QNSocialEnterPointManager::fetchItemsComplete([&](auto items) { result = items; });
    ASSERT_TRUE(testsupport::pumpUntil([&] { return result.has_value(); }));
    // The callback did run, so the outer value is set. The body that is not JSON leaves the inner
    // one empty, even though the status was 200.
    EXPECT_FALSE(*result);
}

}  // namespace
