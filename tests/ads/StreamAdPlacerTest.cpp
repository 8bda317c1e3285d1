// The stream placer: the considered range, filling from the ad source one
// ad at a time, and what content changes do to placed ads.
#include <gtest/gtest.h>

#include "ads/QNAdPositioning.h"
#include "ads/QNStreamAdPlacer.h"
#include "tests/ads/PlacerTestSupport.h"

namespace {

using ui::IndexPath;

// Drives a stream ad placer through the calls a view would make and compares what it reports to
// its delegate with the expected rows. A test builds a placer, tells it the item counts, starts a
// load for a unit, puts ads into that unit's queue by hand and then sets the visible rows, which
// makes the placer fill. How many ads land depends on the ads in the queue, the item counts and
// the considered range around the visible rows. Later steps change the content or load again, and
// check which ads go and how the counts follow.
class PlacerCalls : public QNStreamAdPlacerDelegate {
public:
    std::vector<IndexPath> loaded;
    // One inner list for each callback, so a test can tell one report of two ads from two reports.
    std::vector<std::vector<IndexPath>> removed;
    void adPlacerDidLoadAdAtIndexPath(QNStreamAdPlacer&, IndexPath ip) override { loaded.push_back(ip); }
    void adPlacerDidRemoveAdsAtIndexPaths(QNStreamAdPlacer&, const std::vector<IndexPath>& p) override {
        removed.push_back(p);
    }
};

// Both ends are included: rows(0, 0, 9) gives ten rows.
std::vector<IndexPath> rows(int section, int from, int to) {
    std::vector<IndexPath> out;
    for (int r = from; r <= to; ++r) out.push_back(IndexPath{section, r});
    return out;
}

class StreamAdPlacerTest : public placertest::PlacerTest {
protected:
    std::shared_ptr<PlacerCalls> calls = std::make_shared<PlacerCalls>();
    // The positions are rows as the view shows them, ads included: with {0, 1} and {0, 3} the
    // second ad stands before content item 2, because the first takes up a row.
    std::shared_ptr<QNStreamAdPlacer> placerWith(std::vector<IndexPath> fixed) {
        auto positioning = QNClientAdPositioning::positioning();
        for (auto p : fixed) positioning->addFixedIndexPath(p);
        auto placer = QNStreamAdPlacer::placerWithViewController(
            {}, *positioning, QNAdRenderingClass::of<placertest::TitleAdCell>("TitleAdCell"));
        // Set before any load, so that the first placement is already recorded.
        placer->delegate = calls;
        return placer;
    }
};

TEST_F(StreamAdPlacerTest, ConsideredRangeWalksContentItems) {
    auto placer = placerWith({});
    placer->setItemCount(30, 0);
    placer->setVisibleIndexPaths(rows(0, 0, 9));
    // Row 22 lies 13 items past the last visible row, 9, and still inside the 30 items.
    EXPECT_EQ(placer->bottomConsideredIndexPath(), (IndexPath{0, 22}));

    auto across = placerWith({});
    across->setItemCount(12, 0);
    across->setItemCount(0, 1);
    across->setItemCount(5, 2);
    across->setVisibleIndexPaths(rows(0, 0, 9));
    EXPECT_EQ(across->topConsideredIndexPath(), (IndexPath{0, 0}));
    // Past row 9 there are just 2 + 5 = 7 items, so the range stops at the last one, having
    // stepped over the empty section 1.
    EXPECT_EQ(across->bottomConsideredIndexPath(), (IndexPath{2, 4}));
    // Three steps back from {2, 1} are {2, 0}, {0, 11} and {0, 10}; the empty section uses up no
    // step.
    EXPECT_EQ(across->earliestValidIndexPathBeforeIndexPath({2, 1}, 3), (IndexPath{0, 10}));
    // Zero steps give the starting path back.
    EXPECT_EQ(across->furthestValidIndexPathAfterIndexPath({0, 3}, 0), (IndexPath{0, 3}));

    // With nothing visible there is no considered range, which must also clear the one set before.
    across->setVisibleIndexPaths({});
    EXPECT_EQ(across->topConsideredIndexPath(), std::nullopt);
    EXPECT_EQ(across->bottomConsideredIndexPath(), std::nullopt);
}

TEST_F(StreamAdPlacerTest, OneAdForThreePositionsPlacesOneThenTheNextOnArrival) {
    auto placer = placerWith({{0, 1}, {0, 3}, {0, 5}});
    placer->setItemCount(20, 0);
    placer->loadAdsForAdUnitID("home");
    stock(*placer->adSource(), "home", 1);
    placer->setVisibleIndexPaths(rows(0, 0, 7));
    // The single ad goes to the first position; the fill stops there, and the other two positions
    // keep waiting.
    EXPECT_EQ(calls->loaded, (std::vector<IndexPath>{{0, 1}}));
    EXPECT_TRUE(placer->isAdAtIndexPath({0, 1}));
    EXPECT_EQ(placer->adjustedNumberOfItems(20, 0), 21);

    stock(*placer->adSource(), "home", 1, "late ");
    // Tells the placer by hand that the source has something new, so it tries the next waiting
    // position, {0, 3}. Position {0, 5} goes on waiting, as that was the one ad added.
    placer->adSourceDidFinishRequest(*placer->adSource());
    EXPECT_EQ(calls->loaded, (std::vector<IndexPath>{{0, 1}, {0, 3}}));
    EXPECT_EQ(placer->reuseIdentifierForRenderingClassAtIndexPath(), "VarnoTitleAdCell");
    EXPECT_EQ(placer->reuseIdentifierForRenderingClassAtIndexPath(IndexPath{0, 3}), "VarnoTitleAdCell");
    // The size comes from the rendering class, which returns a fixed height whatever the width.
    EXPECT_EQ(placer->sizeForAdAtIndexPath({0, 3}, 320).height, placertest::TitleAdCell::kHeight);

    // A new load drops both placed ads, reported after the data is replaced.
    placer->loadAdsForAdUnitID("home");
    // Both ads have to come in a single report.
    ASSERT_EQ(calls->removed.size(), 1u);
    EXPECT_EQ(calls->removed[0], (std::vector<IndexPath>{{0, 1}, {0, 3}}));
    EXPECT_FALSE(placer->isAdAtIndexPath({0, 1}));
}

TEST_F(StreamAdPlacerTest, PositionsBeyondTheItemsOrTheRangeWait) {
    auto placer = placerWith({{0, 4}, {0, 30}});
    placer->setItemCount(4, 0);
    placer->loadAdsForAdUnitID("home");
    stock(*placer->adSource(), "home", 3);
    placer->setVisibleIndexPaths(rows(0, 0, 3));
    EXPECT_TRUE(calls->loaded.empty());  // row 4 is not below the adjusted count 4
    // With 40 items row 4 exists; setting the same visible rows again makes the placer fill.
    placer->setItemCount(40, 0);
    placer->setVisibleIndexPaths(rows(0, 0, 3));
    EXPECT_EQ(calls->loaded, (std::vector<IndexPath>{{0, 4}}));  // row 30 lies beyond the considered range
    placer->setVisibleIndexPaths({});
    // Two of the three ads are still in the queue, but without a considered range the fill must
    // place nothing.
    placer->fillAdsInConsideredRange();
    EXPECT_EQ(calls->loaded.size(), 1u);
}

TEST_F(StreamAdPlacerTest, DeletionsAtTheSectionEndDropTheirAds) {
    auto placer = placerWith({{0, 2}, {0, 5}});
    placer->setItemCount(6, 0);
    placer->loadAdsForAdUnitID("home");
    stock(*placer->adSource(), "home", 3);
    placer->setVisibleIndexPaths(rows(0, 0, 5));
    // The 6 items and 2 ads take 8 rows. Row 5 has one ad above it, so it stands before item 4.
    ASSERT_EQ(calls->loaded, (std::vector<IndexPath>{{0, 2}, {0, 5}}));  // before items 2 and 4

    placer->deleteItemsAtIndexPaths({{0, 1}, {0, 2}});  // the middle: no ad goes
    EXPECT_TRUE(calls->removed.empty());
    // The ads now stand before items 1 and 2, at rows 1 and 3, so 4 items and 2 ads make 6 rows.
    EXPECT_EQ(placer->adjustedNumberOfItems(4, 0), 6);
    // Both rows count from before the call, in no particular order. With 2 items left, an ad
    // before item 2 would stand after the last item, so it is removed.
    placer->deleteItemsAtIndexPaths({{0, 3}, {0, 2}});  // the last two: the ad before item 2 goes
    ASSERT_EQ(calls->removed.size(), 1u);
    EXPECT_EQ(calls->removed[0], (std::vector<IndexPath>{{0, 3}}));
    EXPECT_EQ(placer->sectionCounts().at(0), 2);
    // What remains is item 0, the ad and item 1.
    EXPECT_EQ(placer->adjustedNumberOfItems(2, 0), 3);
}

TEST_F(StreamAdPlacerTest, SectionCountsFollowSectionChanges) {
    auto placer = placerWith({});
    placer->setItemCount(3, 0);
    placer->setItemCount(4, 1);
    placer->insertSections({1});
    // The new section starts at 0 items and the old section 1 becomes 2.
    EXPECT_EQ(placer->sectionCounts(), (std::map<int, int>{{0, 3}, {1, 0}, {2, 4}}));
    placer->moveSection(2, 0);
    // Section 2 goes to the front with its 4 items, and the other two each move up by one.
    EXPECT_EQ(placer->sectionCounts(), (std::map<int, int>{{0, 4}, {1, 3}, {2, 0}}));
    placer->deleteSections({0});
    EXPECT_EQ(placer->sectionCounts(), (std::map<int, int>{{0, 3}, {1, 0}}));
    // A move leaves the counts to the view's next report.
    placer->moveItemAtIndexPath({0, 0}, {1, 0});
    EXPECT_EQ(placer->sectionCounts(), (std::map<int, int>{{0, 3}, {1, 0}}));
}

TEST_F(StreamAdPlacerTest, ServerPositionsThatNeverComePlaceNothing) {
    // Replaces nothing the fixture needs: the fixture's route answers ad requests, this one
    // position requests. The body cannot be parsed, so the source keeps retrying.
    adServer.route("GET", "/tarsel/reqpos", testsupport::HttpTestServer::Reply(200, "<html>", "text/html"));
    auto placer = QNStreamAdPlacer::placerWithViewController(
        {}, *QNServerAdPositioning::positioning(), QNAdRenderingClass::of<placertest::TitleAdCell>("TitleAdCell"));
    placer->delegate = calls;
    placer->setItemCount(20, 0);
    placer->loadAdsForAdUnitID("home");
    stock(*placer->adSource(), "home", 3);
    placer->setVisibleIndexPaths(rows(0, 0, 9));
    // Long enough for the first request and the retries after 1 s and a further 2 s.
    testsupport::pumpUntil([] { return false; }, sys::seconds(5));
    placer->setVisibleIndexPaths(rows(0, 0, 9));
    EXPECT_TRUE(calls->loaded.empty());
    placer.reset();  // cancels the position request and its retries
    // Lets work already under way finish, so that a late arrival is not counted as a new request
    // below.
    testsupport::pumpUntil([] { return sys::MainLoop::shared().pendingCount() == 0; });
    const auto asked = adServer.requestsTo("/tarsel/reqpos").size();
    advanceSeconds(120);
    EXPECT_EQ(adServer.requestsTo("/tarsel/reqpos").size(), asked);
}

TEST_F(StreamAdPlacerTest, ServerPositionsArriveAndAreUsed) {
    adServer.route("GET", "/tarsel/reqpos",
                   testsupport::HttpTestServer::Reply(200, R"({"fixed":[{"position":2}]})", "application/json"));
    auto placer = QNStreamAdPlacer::placerWithViewController(
        {}, *QNServerAdPositioning::positioning(), QNAdRenderingClass::of<placertest::TitleAdCell>("TitleAdCell"));
    placer->delegate = calls;
    placer->setItemCount(20, 0);
    placer->loadAdsForAdUnitID("home");
    stock(*placer->adSource(), "home", 3);
    // The positions arrive while the loop runs. The visible rows are set after that, so the fill
    // finds them.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !placer->adPlacementData().desiredInsertionPositions().empty(); }));
    placer->setVisibleIndexPaths(rows(0, 0, 9));
    EXPECT_EQ(calls->loaded, (std::vector<IndexPath>{{0, 2}}));
}

}  // namespace
