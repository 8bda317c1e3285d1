// What the learner does to a table's rows reaches its data source and
// delegate in the platform's order: taps (highlight, will-select, the old
// row's will and did deselect), swipes to delete, drags in editing mode,
// long presses for the edit menu, detail buttons, rows leaving the screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/TableView.h"
#include "tests/support/UiTest.h"

using namespace ui;

namespace {

// The expected logs below spell a row as section/row, so {0, 2} reads "0/2"; a change of format
// here breaks every one of them.
std::string path(IndexPath ip) { return std::to_string(ip.section) + "/" + std::to_string(ip.row); }

// One object is both data source and delegate, so calls through either interface land in a single
// log and their relative order can be checked. Several answers hang on fixed row numbers: row 0
// does not move, row 1 is not editable, row 4 does not indent, row 5 does not highlight and row 6
// has no menu. The tests pick their rows by these.
struct Journal : TableViewDataSource, TableViewDelegate {
    std::vector<std::string> rows{"a", "b", "c", "d", "e", "f", "g", "h"};
    std::vector<std::string> log;
    // While set, will-select answers this row instead of the tapped one.
    std::optional<IndexPath> redirect;
    bool refuseDeselect = false, editable = true;
    // Reported for row 3 only; level 2 puts that row's content at x 20.
    int level = 0;

    // Joins the entries with commas and empties the log, so each call returns just what happened
    // since the last one, and "" if nothing did.
    std::string take() {
        std::string out;
        for (const auto& l : log) out += (out.empty() ? "" : ",") + l;
        log.clear();
        return out;
    }
    int tableViewNumberOfRowsInSection(TableView&, int) override { return int(rows.size()); }
    std::shared_ptr<TableViewCell> tableViewCellForRow(TableView& t, IndexPath ip) override {
        auto cell = t.dequeueReusableCell("row");
        if (!cell) cell = makeCell<TableViewCell>(TableViewCellStyle::Default, "row");
        // Text and accessory are set on new and dequeued cells alike, since a dequeued cell still
        // carries what its former row gave it.
        cell->textLabel()->setText(rows[std::size_t(ip.row)]);
        cell->accessoryType = ip.row == 2 ? AccessoryDetailButton : AccessoryDisclosureIndicator;
        return cell;
    }
    bool tableViewCanEditRow(TableView&, IndexPath ip) override { return editable && ip.row != 1; }
    bool tableViewCanMoveRow(TableView&, IndexPath ip) override { return ip.row != 0; }
    void tableViewCommitEditingStyle(TableView& t, EditingStyle style, IndexPath ip) override {
        log.push_back("commit " + std::to_string(int(style)) + " " + path(ip));
        // The data shrinks before the table hears of it: deleteRows compares its own count with
        // the data source's and throws std::logic_error if they disagree. Here 8 rows less one
        // must give 7.
        rows.erase(rows.begin() + ip.row);
        t.deleteRows({ip});
    }
    void tableViewMoveRow(TableView&, IndexPath from, std::optional<IndexPath> to) override {
        log.push_back("move " + path(from) + " " + path(*to));
        // The text is copied out before the erase, and the target counts in the list without the
        // moved row. Moving 2 to 4 takes c out of a,b,c,d,e and inserts it after e: a,b,d,e,c, so
        // c ends up at row 4.
        auto moved = rows[std::size_t(from.row)];
        rows.erase(rows.begin() + from.row);
        rows.insert(rows.begin() + to->row, moved);
    }
    bool tableViewShouldHighlightRow(TableView&, IndexPath ip) override { return ip.row != 5; }
    void tableViewDidHighlightRow(TableView&, IndexPath ip) override { log.push_back("highlight " + path(ip)); }
    void tableViewDidUnhighlightRow(TableView&, IndexPath ip) override { log.push_back("unhighlight " + path(ip)); }
    std::optional<IndexPath> tableViewWillSelectRow(TableView&, IndexPath ip) override {
        log.push_back("willSelect " + path(ip));
        return redirect ? redirect : std::optional(ip);
    }
    std::optional<IndexPath> tableViewWillDeselectRow(TableView&, IndexPath ip) override {
        log.push_back("willDeselect " + path(ip));
        return refuseDeselect ? std::nullopt : std::optional(ip);
    }
    void tableViewDidDeselectRow(TableView&, IndexPath ip) override { log.push_back("didDeselect " + path(ip)); }
    void tableViewDidSelectRow(TableView&, IndexPath ip) override { log.push_back("didSelect " + path(ip)); }
    std::string tableViewTitleForDeleteConfirmationButton(TableView&, IndexPath) override { return "删除"; }
    void tableViewWillBeginEditingRow(TableView&, IndexPath ip) override { log.push_back("beginEditing " + path(ip)); }
    void tableViewDidEndEditingRow(TableView&, IndexPath ip) override { log.push_back("endEditing " + path(ip)); }
    void tableViewDidEndDisplayingCell(TableView&, TableViewCell& cell, IndexPath ip) override {
        // The cell's text is logged with the path because after a deletion the path alone would
        // not tell which content left: "0/2 c" is the old row 2, not the d that follows it.
        log.push_back("endDisplay " + path(ip) + " " + cell.textLabel()->text());
    }
    void tableViewAccessoryButtonTapped(TableView&, IndexPath ip) override { log.push_back("accessory " + path(ip)); }
    int tableViewIndentationLevelForRow(TableView&, IndexPath ip) override { return ip.row == 3 ? level : 0; }
    bool tableViewShouldIndentWhileEditingRow(TableView&, IndexPath ip) override { return ip.row != 4; }
    bool tableViewShouldShowMenuForRow(TableView&, IndexPath ip) override { return ip.row != 6; }
    bool tableViewCanPerformAction(TableView&, const std::string& action, IndexPath, View*) override {
        // Copy is the one action allowed, which is why a long press on row 2 offers a single item.
        return action == kMenuActionCopy;
    }
    void tableViewPerformAction(TableView&, const std::string& action, IndexPath ip, View*) override {
        log.push_back(action + " " + path(ip));
    }
};

class TableEditingTest : public testsupport::UiTest {
protected:
    std::shared_ptr<Journal> journal = std::make_shared<Journal>();
    // Six rows of 44 points fit, so rows 0 to 5 of the eight are on screen at offset 0.
    std::shared_ptr<TableView> table = std::make_shared<TableView>(Rect(0, 0, 320, 44 * 6));
    void SetUp() override {
        table->setDataSource(journal);
        table->setTableDelegate(journal);
        table->reloadData();
        // Drops whatever the first load logged, so each test starts from an empty journal.
        journal->take();
    }
};

TEST_F(TableEditingTest, TapsHighlightAskAndReplaceTheSelection) {
    // The steps share one table, and each starts from the selection the previous one left: the tap
    // on 3 deselects 0/1 because step one chose it. Tapping 3 again deselects nothing, as the
    // selection stays put. In the redirected step row 2 gets the highlight, but row 4 becomes
    // selected.
    struct Step {
        int row;
        std::optional<IndexPath> redirect;
        bool refuseDeselect;
        const char* log;
        std::optional<int> selected;
    } steps[] = {
        {1, {}, false, "highlight 0/1,unhighlight 0/1,willSelect 0/1,didSelect 0/1", 1},
        {3, {}, false, "highlight 0/3,unhighlight 0/3,willSelect 0/3,willDeselect 0/1,didDeselect 0/1,didSelect 0/3", 3},
        {3, {}, false, "highlight 0/3,unhighlight 0/3,willSelect 0/3,didSelect 0/3", 3},
        {5, {}, false, "", 3},  // not highlighted: nothing else happens
        {2, IndexPath{0, 4}, false,
         "highlight 0/2,unhighlight 0/2,willSelect 0/2,willDeselect 0/3,didDeselect 0/3,didSelect 0/4", 4},
        {2, {}, true, "highlight 0/2,unhighlight 0/2,willSelect 0/2,willDeselect 0/4,didSelect 0/2", 2},
    };
    for (const auto& s : steps) {
        journal->redirect = s.redirect;
        journal->refuseDeselect = s.refuseDeselect;
        table->selectRowByTap({0, s.row});
        EXPECT_EQ(journal->take(), s.log) << "tap on " << s.row;
        // Fatal on failure, because the lines after it dereference the optional.
        ASSERT_TRUE(table->indexPathForSelectedRow()) << s.row;
        EXPECT_EQ(table->indexPathForSelectedRow()->row, *s.selected) << s.row;
        EXPECT_TRUE(table->cellForRow(*table->indexPathForSelectedRow())->selected());
        EXPECT_FALSE(table->cellForRow(*table->indexPathForSelectedRow())->highlighted());
    }
    journal->redirect.reset();
    // The table's own selection is row 2 by now, so two cells look selected while
    // indexPathForSelectedRow names one.
    EXPECT_TRUE(table->cellForRow({0, 4})->selected()) << "a refused deselection keeps the old row's look";
}

TEST_F(TableEditingTest, SwipeToDeleteCommitsThroughTheDataSource) {
    // An empty string means the swipe was refused; otherwise the result is the delete button's
    // title.
    EXPECT_EQ(table->swipeToDelete({0, 1}), "") << "row 1 is not editable";
    EXPECT_EQ(table->swipeToDelete({0, 2}), "删除");
    EXPECT_EQ(table->swipedRow(), (IndexPath{0, 2}));
    EXPECT_EQ(table->swipeToDelete({0, 3}), "") << "one row at a time";
    table->confirmDelete();
    const auto deleted = journal->take();
    // Only the two ends and one entry between them are pinned, so further cells may leave the
    // screen during the deletion without failing the test.
    EXPECT_TRUE(deleted.starts_with("beginEditing 0/2,commit 1 0/2,")) << deleted;
    EXPECT_NE(deleted.find("endDisplay 0/2 c"), std::string::npos) << "the deleted row's cell left";
    EXPECT_TRUE(deleted.ends_with(",endEditing 0/2")) << deleted;
    EXPECT_EQ(table->numberOfRowsInSection(0), 7);
    EXPECT_EQ(table->cellForRow({0, 2})->textLabel()->text(), "d");
    EXPECT_EQ(table->swipedRow(), std::nullopt);
    EXPECT_EQ(table->swipeToDelete({0, 0}), "删除");
    table->cancelSwipe();
    // A cancelled swipe still pairs begin with end, but has no commit between them.
    EXPECT_EQ(journal->take(), "beginEditing 0/0,endEditing 0/0");
    EXPECT_EQ(table->numberOfRowsInSection(0), 7);
}

TEST_F(TableEditingTest, EditingModeIndentsAndDragsMoveRows) {
    journal->level = 2;
    // The level changed after the fixture's load, so the rows are loaded again to pick it up.
    table->reloadData();
    EXPECT_EQ(table->cellForRow({0, 3})->contentView()->frame().minX(), 20);
    EXPECT_FALSE(table->dragRow({0, 2}, {0, 4})) << "rows move only in editing mode";
    table->setEditing(true);
    EXPECT_EQ(table->editingStyleForRow({0, 2}), EditingStyle::Delete);
    EXPECT_EQ(table->editingStyleForRow({0, 1}), EditingStyle::None);
    // The control's width adds to the level's 20 points rather than replacing them.
    EXPECT_EQ(table->cellForRow({0, 3})->contentView()->frame().minX(), 20 + TableViewCell::kEditingControlWidth);
    EXPECT_EQ(table->cellForRow({0, 4})->contentView()->frame().minX(), 0) << "row 4 does not indent";
    EXPECT_EQ(table->cellForRow({0, 1})->contentView()->frame().minX(), 0) << "no editing control";
    EXPECT_EQ(table->swipeToDelete({0, 2}), "") << "no swipe in editing mode";
    journal->take();
    EXPECT_FALSE(table->dragRow({0, 0}, {0, 3})) << "row 0 does not move";
    EXPECT_TRUE(table->dragRow({0, 2}, {0, 4}));
    // The 12 characters are exactly "move 0/2 0/4"; whatever the table logs after the move is left
    // open.
    EXPECT_EQ(journal->take().substr(0, 12), "move 0/2 0/4");
    EXPECT_EQ(table->cellForRow({0, 4})->textLabel()->text(), "c");
    EXPECT_TRUE(table->cellForRow({0, 4})->editing());
    table->setEditing(false);
    EXPECT_FALSE(table->cellForRow({0, 4})->editing());
    // Row 3 holds e after the drag, yet it is still indented, because the level belongs to the row
    // number and not to the content.
    EXPECT_EQ(table->cellForRow({0, 3})->contentView()->frame().minX(), 20);
}

TEST_F(TableEditingTest, MenusAccessoriesAndRowsLeavingTheScreen) {
    EXPECT_EQ(table->longPressRow({0, 2}), (std::vector<std::string>{kMenuActionCopy}));
    EXPECT_TRUE(table->longPressRow({0, 6}).empty());
    table->chooseMenuAction({0, 2}, kMenuActionCopy);
    EXPECT_TRUE(table->tapAccessoryButton({0, 2}));
    EXPECT_FALSE(table->tapAccessoryButton({0, 3})) << "a disclosure indicator is no button";
    EXPECT_EQ(journal->take(), "copy: 0/2,accessory 0/2");
    // Offset 88 is the bottom edge of row 1 (2 * 44), so rows 0 and 1 are wholly out of view and
    // row 2 starts at the top.
    table->setContentOffset(Point{0, 44 * 2});
    EXPECT_EQ(journal->take(), "endDisplay 0/0 a,endDisplay 0/1 b");
}

}  // namespace
