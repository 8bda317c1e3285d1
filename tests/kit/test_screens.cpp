// Cell-item table screens, their empty and load-more views, and
// pull-to-refresh with load-more.
#include <gtest/gtest.h>

#include "kit/XTableViewController.h"
#include "kit/XNavigator.h"
#include "platform/ui/Window.h"
#include "tests/support/UiTest.h"

using testsupport::UiTest;

namespace {

// Counts how often the table asks for the height, which makes the height cache visible to a test.
// The height can be changed later to see when the table notices.
struct CountingItem : XTableViewCellItem {
    double height;
    int asked = 0;
    explicit CountingItem(double h = 50) : height(h) {}
    double heightForTableView(const std::shared_ptr<ui::TableView>&) override {
        ++asked;
        return height;
    }
};

struct LabelCell : XTableViewCell {
    using XTableViewCell::XTableViewCell;
    std::shared_ptr<ui::Label> label;
    // The label has to exist before an item is set, since setTableViewCellItem writes to it
    // without a check.
    void init() override {
        label = std::make_shared<ui::Label>();
        contentView()->addSubview(label);
    }
    // The base call records the item on the cell and must stay; the label then tells whether the
    // item carries a block. The item must not be null here.
    void setTableViewCellItem(const std::shared_ptr<XTableViewCellItem>& item) override {
        XTableViewCell::setTableViewCellItem(item);
        label->setText(item->actionBlock ? "block" : "plain");
    }
};

struct LabelItem : CountingItem {
    using CountingItem::CountingItem;
    // This choice of class decides which cell the table builds for the item; the class's type name
    // serves as the reuse identifier.
    const XTableCellClass& cellClass() const override { return xCellClass<LabelCell>(); }
};

// Turns the two features on by plain flags and counts the wrapper's callbacks, so a test can tell
// arming, cancelling and triggering apart.
struct ListScreen : XListTableViewController {
    bool pull = false, more = false;
    int refreshes = 0, loads = 0, armed = 0, cancelled = 0;
    bool enablePullToRefresh() const override { return pull; }
    bool enableLoadMore() const override { return more; }
    void scrollViewDidTriggerPullToRefresh(ui::ScrollView&, XPRLMWrapper&) override { ++refreshes; }
    void scrollViewDidTriggerLoadMore(ui::ScrollView&, XPRLMWrapper&) override { ++loads; }
    void scrollViewWillTriggerPullToRefresh(ui::ScrollView&, XPRLMWrapper&) override { ++armed; }
    void scrollViewWillCancelPullToReFresh(ui::ScrollView&, XPRLMWrapper&) override { ++cancelled; }
};

std::shared_ptr<ListScreen> loadedScreen(bool pull = false, bool more = false) {
    auto s = std::make_shared<ListScreen>();
    s->pull = pull;
    s->more = more;
    // Asking for the view loads the screen. The flags are set first because the features are
    // already in place, or absent, when this function returns.
    s->view();
    return s;
}

}  // namespace

TEST_F(UiTest, FlatAndSectionedItems) {
    auto s = loadedScreen();
    auto t = s->tableView();
    EXPECT_EQ(t->numberOfSections(), 0);
    // Unset items are nullopt and give no section at all, whereas a flat list gives exactly one.
    EXPECT_FALSE(s->oneDItems());
    s->setOneDItems(XTableItems{std::make_shared<LabelItem>(), std::make_shared<LabelItem>(),
                                std::make_shared<LabelItem>()});
    EXPECT_EQ(t->numberOfSections(), 1);
    EXPECT_EQ(t->numberOfRowsInSection(0), 3);
    auto cell = std::dynamic_pointer_cast<LabelCell>(t->cellForRow({0, 1}));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->reuseIdentifier(), xTypeName(typeid(LabelCell)));
    EXPECT_EQ(cell->tableViewCellItem(), (*s->oneDItems())[1]);
    // Item and cell refer to each other, but the item's side is a weak pointer, so the pair does
    // not keep itself alive.
    EXPECT_EQ((*s->oneDItems())[1]->tableViewCell.lock(), cell);
    EXPECT_EQ(cell->delegate.lock(), std::dynamic_pointer_cast<QNTableViewDelegate>(s));

    XTableSection first{std::make_shared<LabelItem>()};
    first.sectionHeaderItem = std::make_shared<LabelItem>(30);
    first.sectionFooterItem = std::make_shared<LabelItem>(20);
    XTableSection second{std::make_shared<LabelItem>(), std::make_shared<LabelItem>()};
    s->setItems({first, second});
    EXPECT_EQ(t->numberOfSections(), 2);
    EXPECT_EQ(t->rectForHeaderInSection(0).height(), 30);
    EXPECT_EQ(t->rectForHeaderInSection(1).height(), 0);
    // The second section has no header and so adds nothing: its first row starts below the first
    // section's header of 30, row of 50 and footer of 20, at 100.
    EXPECT_EQ(t->rectForRow({1, 0}).minY(), 30 + 50 + 20);
    auto header = std::dynamic_pointer_cast<QNtableSectionView>(t->headerViewForSection(0));
    ASSERT_TRUE(header);
    EXPECT_EQ(header->sectionItem, first.sectionHeaderItem);
    s->setOneDItems(std::nullopt);
    EXPECT_EQ(t->numberOfSections(), 0);
}

TEST_F(UiTest, QnListShowsNoFooters) {
    auto s = std::make_shared<QNListTableViewController>();
    s->view();
    XTableSection only{std::make_shared<LabelItem>()};
    only.sectionFooterItem = std::make_shared<LabelItem>(20);
    s->setItems({only});
    // The row alone makes 50; had the footer been laid out the height would be 70.
    EXPECT_EQ(s->tableView()->contentSize().height, 50);
}

TEST_F(UiTest, HeightsAreCachedUntilInvalidatedAndZeroIsAskedAgain) {
    auto s = loadedScreen();
    auto fixed = std::make_shared<LabelItem>(50);
    auto zero = std::make_shared<LabelItem>(0);
    s->setOneDItems(XTableItems{fixed, zero});
    s->tableView()->reloadData();
    s->tableView()->reloadData();
    // Setting the items asks for each height once. The two reloads reuse the cached 50, but a
    // height of 0 counts as not cached, so that item is asked 1 + 2 = 3 times.
    EXPECT_EQ(fixed->asked, 1);
    EXPECT_EQ(zero->asked, 3);
    fixed->height = 80;
    // Changing the height is not enough, as the cached 50 would still be used; this call makes the
    // next reload ask again.
    fixed->setNeedsRecaculateHeight();
    s->tableView()->reloadData();
    EXPECT_EQ(fixed->asked, 2);
    EXPECT_EQ(s->tableView()->rectForRow({0, 0}).height(), 80);
}

TEST_F(UiTest, TapOpensTheActionAfterTheTapAndNeverTheBlock) {
    auto nav = std::make_shared<XNavigator>();
    ui::Navigator::setGlobalNavigator(nav);
    int opened = 0;
    nav->urlMap().from("QN://target", [&](auto&, auto&, auto&) {
        ++opened;
        return std::make_shared<ui::ViewController>();
    });
    int blocks = 0;
    auto both = std::make_shared<LabelItem>();
    // With both set, the action wins and the block is never run.
    both->applyAction(ui::URLAction::actionWithURLPath("QN://target"))->applyActionBlock([&](auto&, auto&) { ++blocks; });
    auto blockOnly = std::make_shared<LabelItem>();
    std::shared_ptr<ui::TableView> blockTable;
    blockOnly->applyActionBlock([&](const std::shared_ptr<ui::TableView>& t, const std::any& second) {
        ++blocks;
        blockTable = t;
        EXPECT_FALSE(second.has_value());
    });
    auto s = loadedScreen();
    s->setOneDItems(XTableItems{both, blockOnly, std::make_shared<LabelItem>()});
    auto t = s->tableView();
    t->selectRowByTap({0, 0});
    EXPECT_EQ(opened, 0);  // queued
    // The tap clears the row's selection straight away, even though the action is still waiting.
    EXPECT_FALSE(t->indexPathForSelectedRow());
    // Runs the queued work; until then the navigator has not been asked for the target.
    testsupport::pumpIdle();
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(blocks, 0);
    t->selectRowByTap({0, 1});
    EXPECT_EQ(blocks, 1);  // at once
    EXPECT_EQ(blockTable, t);
    t->selectRowByTap({0, 2});  // neither: nothing
    // Gives any queued action its chance to run, so the unchanged count really shows that nothing
    // was opened.
    testsupport::pumpIdle();
    EXPECT_EQ(opened, 1);
}

TEST_F(UiTest, CellsKeepTheirOwnBackgroundAndGroupImages) {
    auto cell = ui::makeCell<XTableViewCell>(ui::TableViewCellStyle::Default, "x");
    EXPECT_EQ(cell->backgroundColor(), ui::Color::clear());
    // The ordinary setter is ignored by this cell; only setCellBackgroundColor changes the colour.
    cell->setBackgroundColor(ui::Color::white());
    EXPECT_EQ(cell->backgroundColor(), ui::Color::clear());
    cell->setCellBackgroundColor(ui::Color::white());
    EXPECT_EQ(cell->backgroundColor(), ui::Color::white());
    EXPECT_EQ(XTableGroupStyleCell::bgImageForPosition(3), nullptr);
    EXPECT_EQ(XTableGroupStyleCell::bgImageForPosition(1)->name(), "common_cell_top");
}

TEST_F(UiTest, EmptyAndLoadMoreViews) {
    auto s = loadedScreen();
    auto empty = std::dynamic_pointer_cast<XTableEmptyView>(s->emptyView());
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->msg(), "暂无数据");
    EXPECT_NE(s->emptyView(), empty);  // a new one each time
    // A screen shows its own by overriding the getter; a view handed to
    // the setter is kept, not answered.
    auto own = std::make_shared<ui::View>();
    s->setEmptyView(own);
    auto asked = std::dynamic_pointer_cast<XTableEmptyView>(s->emptyView());
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->msg(), "暂无数据");
    empty->setFrame(ui::Rect(0, 0, 200, 100));
    // The message is centred during layout, so the new frame has no effect on it until this runs:
    // half of 200 by 100 is 100, 50.
    empty->layoutIfNeeded();
    EXPECT_EQ(empty->messageLabel()->center(), (ui::Point{100, 50}));

    XTableLoadMoreView more(ui::Rect(0, 0, 320, 62));
    EXPECT_EQ(more.stateLabel->text(), "上拉加载更多");
    more.setState(XLoadMoreLoading);
    EXPECT_EQ(more.stateLabel->text(), "正在加载...");
    EXPECT_TRUE(more.indicatorView->isAnimating());
    more.setState(XLoadMoreLoading);  // same state: keeps spinning
    EXPECT_TRUE(more.indicatorView->isAnimating());
    more.setState(XLoadMoreAllLoaded);
    EXPECT_EQ(more.stateLabel->text(), "已加载全部");
    EXPECT_TRUE(more.indicatorView->hidden());
    more.setState(XLoadMoreFailed);
    EXPECT_EQ(more.stateLabel->text(), "网络不给力，请检查网络！");
    // The label's width depends on its text, so label and indicator are placed again after a state
    // change: the label in the middle of 320, the indicator ending 10 points to its left.
    more.layoutIfNeeded();
    EXPECT_DOUBLE_EQ(more.stateLabel->center().x, 160);
    EXPECT_DOUBLE_EQ(more.indicatorView->frame().maxX(), more.stateLabel->frame().minX() - 10);
}

TEST_F(UiTest, PullToRefreshArmsPastTheThresholdAndRefreshesOnce) {
    auto s = loadedScreen(true);
    auto t = s->tableView();
    auto w = s->prlmWrapper();
    ASSERT_TRUE(w);
    // The view lies just above the content, from -62 to 0, and so is out of sight until the table
    // is pulled down.
    EXPECT_EQ(w->pullToRefreshView->frame(), ui::Rect(0, -62, t->frame().width(), 62));
    t->beginDragging();
    t->dragTo({0, -62});
    // The threshold must be passed, not just met: -62 stays idle and -62.5 arms.
    EXPECT_EQ(w->state, XPRLMIdle);
    t->dragTo({0, -62.5});
    EXPECT_EQ(w->state, XPRLMPullTriggered);
    EXPECT_EQ(w->pullToRefreshView->stateLabel()->text(), "松手刷新");
    t->dragTo({0, -60});
    // Sliding back above the threshold while still dragging disarms, with one cancel callback and
    // no refresh.
    EXPECT_EQ(w->state, XPRLMIdle);
    EXPECT_EQ(w->pullToRefreshView->stateLabel()->text(), "下拉刷新");
    EXPECT_EQ(s->cancelled, 1);
    t->dragTo({0, -80});
    t->dragTo({0, -90});
    // The two armings are at -62.5 and again at -80 after the cancel; -90 is already armed and
    // adds none.
    EXPECT_EQ(s->armed, 2);  // once per arming, not per scroll
    // The refresh starts on release, not on crossing the threshold.
    t->endDragging();
    EXPECT_EQ(w->state, XPRLMRefreshing);
    EXPECT_EQ(s->refreshes, 1);
    EXPECT_EQ(w->pullToRefreshView->stateLabel()->text(), "正在刷新");
    EXPECT_NE(w->pullToRefreshView->iconView()->layer().animationForKey("Rotate"), nullptr);
    // While refreshing the inset follows the pull up to 62; a release does nothing.
    testsupport::drag(*t, {{0, -100}});
    // The inset is the pulled distance capped at the view's height: a pull of 100 gives 62, and
    // one of 30 gives 30.
    EXPECT_EQ(t->contentInset().top, 62);
    EXPECT_EQ(s->refreshes, 1);
    t->setContentOffset({0, -30});
    EXPECT_EQ(t->contentInset().top, 30);
    w->didFinishLoadMore();  // not loading: nothing
    w->didFinishRefreshing();
    EXPECT_EQ(w->state, XPRLMIdle);
    EXPECT_EQ(t->contentInset().top, 0);
    EXPECT_EQ(w->pullToRefreshView->iconView()->layer().animationForKey("Rotate"), nullptr);
    // A second finish finds the wrapper idle and changes nothing.
    w->didFinishRefreshing();
    EXPECT_EQ(w->state, XPRLMIdle);
}

TEST_F(UiTest, TriggerFromCodeEndsRefreshing) {
    auto s = loadedScreen(true);
    s->prlmWrapper()->triggerPullToRefresh();
    // One point more than the 62 of the view, because arming needs the offset to go beyond the
    // threshold.
    EXPECT_EQ(s->tableView()->contentInset().top, 63);
    EXPECT_EQ(s->prlmWrapper()->state, XPRLMPullTriggered);  // armed by the scroll
    // The refresh callback comes only after a short delay, so the clock must move before the state
    // is Refreshing.
    advanceSeconds(0.3);
    EXPECT_EQ(s->prlmWrapper()->state, XPRLMRefreshing);
    EXPECT_EQ(s->refreshes, 1);
}

TEST_F(UiTest, LoadMoreFollowsHasMoreAndTheContent) {
    auto s = loadedScreen(true, true);
    auto t = s->tableView();
    auto w = s->prlmWrapper();
    ASSERT_TRUE(w->loadMoreView);
    const double h = t->frame().height();
    EXPECT_EQ(w->loadMoreView->frame().minY(), h);  // short content: at the view's height
    XTableItems rows;
    for (int i = 0; i < 30; ++i) rows.push_back(std::make_shared<LabelItem>(50));
    s->setOneDItems(rows);
    // The view sits at the larger of content height and table height: 30 rows of 50 make 1500.
    EXPECT_EQ(w->loadMoreView->frame().minY(), 1500);
    w->setHasMore(false);
    EXPECT_EQ(w->loadMoreView->stateLabel->text(), "已加载全部");
    // Pulls 100 points past the bottom, far enough to load if there were more.
    testsupport::drag(*t, {{0, 1500 - h + 100}});
    EXPECT_EQ(s->loads, 0);
    w->setHasMore(true);
    t->beginDragging();
    // 1500 - h is the offset at which the last row meets the bottom edge. As with the pull at the
    // top, 62 beyond it stays idle and 62.5 arms.
    t->dragTo({0, 1500 - h + 62});
    EXPECT_EQ(w->state, XPRLMIdle);
    t->dragTo({0, 1500 - h + 62.5});
    EXPECT_EQ(w->loadMoreView->stateLabel->text(), "松手加载更多");
    t->endDragging();
    EXPECT_EQ(s->loads, 1);
    EXPECT_EQ(w->loadMoreView->stateLabel->text(), "正在加载...");
    // Set before the load is finished, so that on returning to idle the label reads all loaded
    // instead of inviting another pull.
    w->setHasMore(false);
    w->didFinishLoadMore();
    EXPECT_EQ(w->state, XPRLMIdle);
    EXPECT_EQ(w->loadMoreView->stateLabel->text(), "已加载全部");
    EXPECT_EQ(t->contentInset().bottom, 0);
    w->setEnableLoadMore(false);
    // Switching the feature off drops the view itself, so loadMoreView can be null and must be
    // checked where the feature may be off.
    EXPECT_EQ(w->loadMoreView, nullptr);
}

TEST_F(UiTest, ViewLessWrapperUsesLongerDistances) {
    // Only the refresh callback is counted; the other overrides are empty because the interface
    // requires them.
    struct Recorder : QNPRLMDelegate {
        int did = 0;
        void scrollViewWillTriggerPullToRefresh(ui::ScrollView&, QNPRLMWrapper&) override {}
        void scrollViewWillCancelPullToReFresh(ui::ScrollView&, QNPRLMWrapper&) override {}
        void scrollViewDidTriggerPullToRefresh(ui::ScrollView&, QNPRLMWrapper&) override { ++did; }
        void scrollViewWillTriggerLoadMore(ui::ScrollView&, QNPRLMWrapper&) override {}
        void scrollViewWillCancelLoadMore(ui::ScrollView&, QNPRLMWrapper&) override {}
        void scrollViewDidTriggerLoadMore(ui::ScrollView&, QNPRLMWrapper&) override {}
    };
    auto rec = std::make_shared<Recorder>();
    auto sv = std::make_shared<ui::ScrollView>(ui::Rect(0, 0, 320, 480));
    QNPRLMWrapper w(sv, rec);
    sv->setContentOffset({0, -72});
    w.scrollViewDidScroll(*sv);
    // Without views the threshold is 72 points instead of 62, and again has to be passed: -72 is
    // idle, -72.5 arms.
    EXPECT_EQ(w.state, XPRLMIdle);
    sv->setContentOffset({0, -72.5});
    w.scrollViewDidScroll(*sv);
    EXPECT_EQ(w.state, XPRLMPullTriggered);
    // Returns to the top to disarm, so the trigger from code below starts from idle.
    sv->setContentOffset({0, 0});
    w.scrollViewDidScroll(*sv);
    // Passes the scroll view's own events to the wrapper, in place of the direct calls above. The
    // scroll made by triggerPullToRefresh has to reach it, since that is what arms it.
    struct Forward : ui::ScrollViewDelegate {
        QNPRLMWrapper* w;
        void scrollViewDidScroll(ui::ScrollView& s) override { w->scrollViewDidScroll(s); }
    };
    auto fwd = std::make_shared<Forward>();
    fwd->w = &w;
    sv->setDelegate(fwd);
    w.triggerPullToRefresh();
    advanceSeconds(0.3);
    EXPECT_EQ(w.state, XPRLMRefreshing);
    EXPECT_EQ(rec->did, 1);
}
