// The collection placer against the platform collection view and its batch
// check: content changes stay consistent, ad items size and select as ads,
// and the placer gives the view back when it goes away.
#include <gtest/gtest.h>

#include "ads/QNAdPositioning.h"
#include "ads/QNCollectionViewAdPlacer.h"
#include "tests/ads/PlacerTestSupport.h"

namespace {

using placertest::ContentRows;
using placertest::LabelledItemCell;
using placertest::TitleAdItem;
using ui::IndexPath;

// Runs the placer on a real collection view, with labelled content behind it and ads at fixed
// positions. Each test fills the content and reloads the view, then calls load, which starts the
// placer and stocks its ad source, and tick, which passes the poll that puts the ads in. Two kinds
// of index path meet here: the view's own calls count ad items, while the qn_ calls name content
// items only.
class CollectionAdPlacerTest : public placertest::PlacerTest {
protected:
    std::shared_ptr<ContentRows> content = std::make_shared<ContentRows>();
    // Items are as wide as the view, so they lie one to a line, and their height of 44 differs
    // from the ad's 30, so a size taken from the wrong side shows up.
    std::shared_ptr<ui::CollectionViewFlowLayout> layout = [] {
        auto l = std::make_shared<ui::CollectionViewFlowLayout>();
        l->itemSize = ui::Size{320, 44};
        l->minimumLineSpacing = 0;
        return l;
    }();
    std::shared_ptr<ui::CollectionView> view = std::make_shared<ui::CollectionView>(ui::Rect(0, 0, 320, 480), layout);
    // Declared after the view and the content, so the fixture lets go of the placer first, while
    // both still exist.
    std::shared_ptr<QNCollectionViewAdPlacer> placer;

    void SetUp() override {
        PlacerTest::SetUp();
        view->registerCell("content", [] { return std::make_shared<LabelledItemCell>(); });
        view->setDataSource(content);
        view->setCollectionDelegate(content);
        auto positioning = QNClientAdPositioning::positioning();
        positioning->addFixedIndexPath({0, 1});
        positioning->addFixedIndexPath({0, 3});
        positioning->addFixedIndexPath({1, 0});
        // Made after the data source and delegate are set, because the placer takes those two
        // places over and must hand the same content object back later.
        placer = QNCollectionViewAdPlacer::placerWithCollectionView(
            view, {}, *positioning, QNAdRenderingClass::of<TitleAdItem>("TitleAdItem"));
    }
    void load() {
        placer->loadAdsForAdUnitID("home");
        stock(*placer->streamAdPlacer()->adSource(), "home", 20);
    }
    void tick() { advanceSeconds(QNCollectionViewAdPlacer::kInsertionPollSeconds); }
    // Walks every item by the view's own index paths and maps each one that is not an ad back to
    // its content label, so a count that is right with rows in the wrong order still fails.
    void checkView(const std::string& step) {
        SCOPED_TRACE(step);
        auto& stream = *placer->streamAdPlacer();
        ASSERT_EQ(view->numberOfSections(), int(content->sections.size()));
        for (int s = 0; s < view->numberOfSections(); ++s) {
            const int n = int(content->sections[std::size_t(s)].size());
            ASSERT_EQ(view->numberOfItemsInSection(s), stream.adjustedNumberOfItems(n, s));
            for (int r = 0; r < view->numberOfItemsInSection(s); ++r) {
                auto cell = view->cellForItem({s, r});
                if (stream.isAdAtIndexPath({s, r})) {
                    auto ad = std::dynamic_pointer_cast<TitleAdItem>(cell);
                    ASSERT_TRUE(ad);
                    // With a start position of 0, rfind can match only at index 0, so this is a
                    // test for the prefix.
                    ASSERT_EQ(ad->title.rfind("ad ", 0), 0u);
                } else {
                    auto item = std::dynamic_pointer_cast<LabelledItemCell>(cell);
                    auto o = stream.originalIndexPathForAdjustedIndexPath({s, r});
                    // Fatal, because the next line dereferences both the cell and the mapped path.
                    ASSERT_TRUE(item && o);
                    ASSERT_EQ(item->label, content->sections[std::size_t(o->section)][std::size_t(o->row)]);
                }
            }
        }
        // Ad items are left out of qn_visibleCells; one in the list would not cast to the content
        // cell.
        for (auto& cell : qn_visibleCells(*view)) ASSERT_TRUE(std::dynamic_pointer_cast<LabelledItemCell>(cell));
    }
};

TEST_F(CollectionAdPlacerTest, SessionStaysConsistent) {
    content->fill({8, 4});
    view->reloadData();
    load();
    tick();
    checkView("first poll");
    ASSERT_TRUE(placer->streamAdPlacer()->isAdAtIndexPath({0, 1}));
    // This reference is good only until the outer vector changes. The "sections" step inserts
    // there, so that step and the later ones go through content->sections instead.
    auto& s0 = content->sections[0];
    // Each change must pass the view's batch check, which throws on a wrong count, and so must the
    // poll after it, where the placer may insert ads again. Only then are the items compared.
    auto step = [&](const std::string& name, const std::function<void()>& change) {
        ASSERT_NO_THROW(change()) << name;
        ASSERT_NO_THROW(tick()) << name;
        testsupport::pumpIdle();
        checkView(name);
    };
    step("insert", [&] {
        s0.insert(s0.begin() + 1, content->newLabel());
        // The path is the content's row 1, although the view shows an ad at that row.
        qn_insertItems(*view, {{0, 1}});
    });
    step("delete the tail", [&] {
        s0.resize(2);
        // The insert made nine rows; keeping two removes rows 2 to 8, named as they stood before
        // the delete.
        qn_deleteItems(*view, {{0, 2}, {0, 3}, {0, 4}, {0, 5}, {0, 6}, {0, 7}, {0, 8}});
    });
    step("move across sections", [&] {
        auto& s1 = content->sections[1];
        s1.insert(s1.begin() + 2, s0.back());
        s0.pop_back();
        // The last of two rows moves, so section 0 keeps one row and section 1 grows from four to
        // five.
        qn_moveItem(*view, {0, 1}, {1, 2});
    });
    step("sections", [&] {
        content->sections.insert(content->sections.begin(), {content->newLabel()});
        qn_insertSections(*view, {0});
        auto moved = content->sections[2];
        content->sections.erase(content->sections.begin() + 2);
        content->sections.insert(content->sections.begin(), moved);
        // With the new section in front the order is new, old 0, old 1. Moving index 2 to 0 gives
        // old 1, new, old 0, and deleting index 1 leaves the two old sections swapped.
        qn_moveSection(*view, 2, 0);
        content->sections.erase(content->sections.begin() + 1);
        qn_deleteSections(*view, {1});
    });
    step("reload", [&] {
        content->fill({10, 10});
        qn_reloadData(*view);
    });

    // A new load removes the ads in one batch; animations stay off until
    // the batch has completed.
    ASSERT_TRUE(ui::View::areAnimationsEnabled());
    placer->loadAdsForAdUnitID("home");
    EXPECT_FALSE(ui::View::areAnimationsEnabled());
    testsupport::pumpIdle();
    EXPECT_TRUE(ui::View::areAnimationsEnabled());
    checkView("after the new load");
}

TEST_F(CollectionAdPlacerTest, AdItemsSizeAndSelectAsAds) {
    content->fill({6});
    view->reloadData();
    load();
    tick();
    ASSERT_TRUE(placer->streamAdPlacer()->isAdAtIndexPath({0, 1}));
    EXPECT_EQ(view->frameForItem({0, 1})->height(), 30);  // the ad class's size for the width
    EXPECT_EQ(view->frameForItem({0, 0})->size, layout->itemSize);
    // Content row 1 lies at view row 2, behind the ad at row 1.
    EXPECT_EQ(qn_layoutAttributesForItem(*view, {0, 1}), view->frameForItem({0, 2}));

    auto ad = placer->streamAdPlacer()->adPlacementData().adDataAtAdjustedIndexPath({0, 1})->ad;
    view->allowsSelection = false;
    view->selectItemByTap({0, 1});
    EXPECT_FALSE(ad->hasTrackedClick());
    view->allowsSelection = true;
    view->selectItemByTap({0, 1});
    EXPECT_TRUE(ad->hasTrackedClick());
    // A tap on an ad counts as a click but leaves no selection behind.
    EXPECT_TRUE(view->indexPathsForSelectedItems().empty());
    view->selectItemByTap({0, 2});
    // The content hears of view row 2 as its own row 1. The single entry also shows that the taps
    // on the ad were never passed on to it.
    EXPECT_EQ(content->selected, (std::vector<IndexPath>{{0, 1}}));
    EXPECT_EQ(qn_indexPathsForSelectedItems(*view), (std::vector<IndexPath>{{0, 1}}));
    // An ad's cell has no content path, so the answer is empty rather than a neighbour's path.
    EXPECT_EQ(qn_indexPathForCell(*view, *view->cellForItem({0, 1})), std::nullopt);
    EXPECT_EQ(qn_indexPathForItemAtPoint(*view, ui::Point{5, view->frameForItem({0, 2})->midY()}), (IndexPath{0, 1}));
}

TEST_F(CollectionAdPlacerTest, PlacerGivesTheViewBackWhenItGoesAway) {
    content->fill({5});
    view->reloadData();
    load();
    tick();
    // Five content items and the two ads fixed in section 0.
    ASSERT_EQ(view->numberOfItemsInSection(0), 7);
    placer.reset();
    EXPECT_EQ(view->dataSource(), content);
    EXPECT_EQ(view->collectionDelegate(), content);
    EXPECT_EQ(qn_adPlacer(*view), nullptr);
    EXPECT_EQ(view->numberOfItemsInSection(0), 5);
    // A poll interval passing after the placer has gone must not bring ads back: the insert below
    // counts on exactly five items.
    tick();
    // Without a placer the qn_ calls are the view's own.
    content->sections[0].push_back(content->newLabel());
    EXPECT_NO_THROW(qn_insertItems(*view, {{0, 5}}));
    EXPECT_EQ(qn_indexPathsForVisibleItems(*view), view->indexPathsForVisibleItems());
}

}  // namespace
