// Cell-item grid screens.
#include <gtest/gtest.h>

#include "kit/XCollectionViewController.h"
#include "tests/support/UiTest.h"

using testsupport::UiTest;

namespace {
// A minimal one-section grid over a plain vector. The tests fill items before loading and
// reloading, and the row given by the grid indexes it directly.
struct GridScreen : XCollectionViewController {
    std::vector<std::shared_ptr<XCollectionViewCellItem>> items;
    void viewDidLoad() override {
        XCollectionViewController::viewDidLoad();
        // Registration has to come before the first cell is dequeued, as an unregistered
        // identifier throws std::logic_error. It follows the base call, which prepares the
        // collection view.
        xCollectionCellClass<XCollectionViewCell>().registerWith(*collectionView());
    }
    int collectionViewNumberOfItemsInSection(ui::CollectionView&, int) override { return int(items.size()); }
    std::shared_ptr<XCollectionViewCellItem> objectForCollectionView(ui::CollectionView&, ui::IndexPath ip) override {
        return items[std::size_t(ip.row)];
    }
};
}  // namespace

TEST_F(UiTest, GridShowsItemsWithTheDefaultLayoutAndQueuesTaps) {
    auto plain = std::make_shared<XCollectionViewController>();
    plain->view();
    plain->collectionView()->reloadData();
    // The base class alone answers with one section of no items, so it can be reloaded without any
    // override.
    EXPECT_EQ(plain->collectionView()->numberOfSections(), 1);
    EXPECT_EQ(plain->collectionView()->numberOfItemsInSection(0), 0);
    // A new empty view each time it is asked, whatever the setter was given.
    auto own = std::make_shared<ui::View>();
    plain->setEmptyView(own);
    auto empty = std::dynamic_pointer_cast<XCollectionEmptyView>(plain->emptyView());
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->msg(), "暂无数据");
    EXPECT_NE(plain->emptyView(), empty);

    auto s = std::make_shared<GridScreen>();
    int runs = 0;
    auto item = std::make_shared<XCollectionViewCellItem>();
    item->applyActionBlock([&] { ++runs; });
    s->items = {item, std::make_shared<XCollectionViewCellItem>()};
    s->view();
    auto cv = s->collectionView();
    cv->reloadData();
    EXPECT_EQ(item->sizeForCollectionView(*cv, *cv->collectionViewLayout()), (ui::Size{70, 110}));
    EXPECT_EQ(cv->frameForItem({0, 0}), ui::Rect(10, 0, 70, 110));
    // The first item ends at 10 + 70 = 80 and the next begins at 105, a gap of 25.
    EXPECT_EQ(cv->frameForItem({0, 1}), ui::Rect(105, 0, 70, 110));
    auto cell = std::dynamic_pointer_cast<XCollectionViewCell>(cv->cellForItem({0, 0}));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->collectionViewCellItem(), item);
    EXPECT_EQ(item->collectionCell.lock(), cell);
    cv->selectItemByTap({0, 0});
    // Unlike a table row's block, which runs during the tap, a grid item's block is queued and
    // needs the idle pump. The selection is cleared at once.
    EXPECT_EQ(runs, 0);  // after the tap has been handled
    EXPECT_TRUE(cv->indexPathsForSelectedItems().empty());
    testsupport::pumpIdle();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(s->collectionViewReferenceSizeForHeader(*cv, *cv->collectionViewLayout(), 0), (ui::Size{0, 0}));
}

TEST_F(UiTest, GridEmptyView) {
    auto cv = std::make_shared<XCollectionView>(ui::Rect(0, 0, 320, 480), std::make_shared<XCollectionViewFlowLayout>());
    int made = 0;
    // Called on the first show only; the view it returns is kept in emptyView and used again by
    // the second call.
    cv->emptyViewBlock = [&](XCollectionView&) {
        ++made;
        return std::make_shared<XCollectionEmptyView>();
    };
    cv->showEmptyView();
    cv->showEmptyView();
    EXPECT_EQ(made, 1);
    EXPECT_EQ(ui::findViewsOfType<XCollectionEmptyView>(cv).size(), 1u);
    // The block returned a view without a frame, so its size comes from the grid.
    EXPECT_EQ(cv->emptyView->frame(), cv->bounds());
    cv->hideEmptyView();
    EXPECT_TRUE(cv->emptyView->hidden());
    // Hiding leaves the view in the hierarchy, so it is still there for a later show.
    EXPECT_EQ(cv->emptyView->superview(), cv);
    EXPECT_THROW(cv->dequeueReusableCell("Unregistered", {0, 0}), std::logic_error);
}
