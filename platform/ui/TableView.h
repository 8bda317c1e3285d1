#pragma once
// A vertical list of rows in sections that asks its data source for counts
// and cells and its delegate for heights, section views and selection.
// reloadData asks for every count and height and makes the cells of the
// visible rows; scrolling makes the cells that come into view. Cells leave
// through the reuse pool of their identifier. A batch of updates (between
// the outermost beginUpdates and endUpdates, or one update call alone) is
// checked against the data source's new counts as the platform does:
// deletions, reloads and move sources name rows before the batch, insertions
// and move destinations rows after it, and every surviving section's new
// count must equal its old count less deletions and moves out plus
// insertions and moves in. A batch that does not add up is a programming
// error (std::logic_error).
//
// What the learner does to rows reaches the data source and delegate as on
// the platform: a tap highlights, asks will-select (and will-deselect of
// the row it replaces) and selects; a swipe offers the delete button of an
// editable row and commits; in editing mode a drag moves a row; a long
// press asks for the row's edit menu; a tap on a detail button reports the
// accessory. A test drives each through the calls below.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/IndexPath.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"

namespace ui {

class TableView;
struct BatchUpdates;

enum class TableViewStyle { Plain = 0, Grouped = 1 };
enum class TableViewCellStyle { Default = 0, Value1, Value2, Subtitle };
enum class SeparatorStyle { None = 0, SingleLine = 1 };
enum class EditingStyle { None = 0, Delete = 1, Insert = 2 };
enum CellAccessoryType { AccessoryNone = 0, AccessoryDisclosureIndicator = 1, AccessoryDetailDisclosureButton = 2,
                         AccessoryCheckmark = 3, AccessoryDetailButton = 4 };

// The delete button's title when the delegate names none.
inline constexpr const char* kDeleteConfirmationTitle = "Delete";
// The edit menu's actions, in the order the menu offers them.
inline constexpr const char* kMenuActionCut = "cut:";
inline constexpr const char* kMenuActionCopy = "copy:";
inline constexpr const char* kMenuActionPaste = "paste:";

class TableViewCell : public View {
public:
    explicit TableViewCell(TableViewCellStyle style = TableViewCellStyle::Default, std::string reuseIdentifier = {});
    // Cells are shared: build subviews in init, which the factory calls.
    virtual void init() {}

    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    TableViewCellStyle style() const { return style_; }
    const std::shared_ptr<View>& contentView();
    const std::shared_ptr<Label>& textLabel();
    std::shared_ptr<View> backgroundView;
    std::shared_ptr<View> selectedBackgroundView;
    int selectionStyle = 1;
    int accessoryType = AccessoryNone;
    bool selected() const { return selected_; }
    virtual void setSelected(bool s, bool /*animated*/) { selected_ = s; }
    bool highlighted() const { return highlighted_; }
    virtual void setHighlighted(bool h, bool /*animated*/) { highlighted_ = h; }
    // The content moves right by indentationLevel × indentationWidth, and
    // in editing mode (when the row indents) by the editing control's width.
    static constexpr double kEditingControlWidth = 38;
    int indentationLevel = 0;
    double indentationWidth = 10;
    bool shouldIndentWhileEditing = true;
    bool editing() const { return editing_; }
    void setEditing(bool e, bool animated);
    EditingStyle editingStyle = EditingStyle::None;
    // Called before the cell is handed out again.
    virtual void prepareForReuse() {}
    void layoutSubviews() override;
    void setFrame(const Rect& f) override;

private:
    void layoutContentView();
    TableViewCellStyle style_;
    std::string reuseIdentifier_;
    std::shared_ptr<View> contentView_;
    std::shared_ptr<Label> textLabel_;
    bool selected_ = false, highlighted_ = false, editing_ = false;
};

// Makes a cell of class T (a TableViewCell) and runs its init.
template <class T>
std::shared_ptr<T> makeCell(TableViewCellStyle style, const std::string& reuseIdentifier) {
    auto cell = std::make_shared<T>(style, reuseIdentifier);
    cell->init();
    return cell;
}

class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;
    virtual int numberOfSectionsInTableView(TableView&) { return 1; }
    virtual int tableViewNumberOfRowsInSection(TableView&, int section) = 0;
    virtual std::shared_ptr<TableViewCell> tableViewCellForRow(TableView&, IndexPath) = 0;
    // Editing: whether the row may be edited (deleted), moved; the
    // learner's delete or insert, and a move to another place (to is empty
    // only when an object in between cannot name the destination).
    virtual bool tableViewCanEditRow(TableView&, IndexPath) { return true; }
    virtual bool tableViewCanMoveRow(TableView&, IndexPath) { return false; }
    virtual void tableViewCommitEditingStyle(TableView&, EditingStyle, IndexPath) {}
    virtual void tableViewMoveRow(TableView&, IndexPath /*from*/, std::optional<IndexPath> /*to*/) {}
};

class TableViewDelegate : public virtual ScrollViewDelegate {
public:
    // Negative answers mean "not answered": the table's own row height, and
    // no header or footer.
    virtual double tableViewHeightForRow(TableView&, IndexPath) { return -1; }
    virtual double tableViewHeightForHeaderInSection(TableView&, int) { return -1; }
    virtual double tableViewHeightForFooterInSection(TableView&, int) { return -1; }
    virtual std::shared_ptr<View> tableViewViewForHeaderInSection(TableView&, int) { return nullptr; }
    virtual std::shared_ptr<View> tableViewViewForFooterInSection(TableView&, int) { return nullptr; }
    virtual void tableViewDidSelectRow(TableView&, IndexPath) {}
    virtual void tableViewWillDisplayCell(TableView&, TableViewCell&, IndexPath) {}
    virtual void tableViewDidEndDisplayingCell(TableView&, TableViewCell&, IndexPath) {}
    virtual void tableViewAccessoryButtonTapped(TableView&, IndexPath) {}
    virtual bool tableViewShouldHighlightRow(TableView&, IndexPath) { return true; }
    virtual void tableViewDidHighlightRow(TableView&, IndexPath) {}
    virtual void tableViewDidUnhighlightRow(TableView&, IndexPath) {}
    // The row to select (deselect) instead, or none to refuse.
    virtual std::optional<IndexPath> tableViewWillSelectRow(TableView&, IndexPath ip) { return ip; }
    virtual std::optional<IndexPath> tableViewWillDeselectRow(TableView&, IndexPath ip) { return ip; }
    virtual void tableViewDidDeselectRow(TableView&, IndexPath) {}
    // Empty means "not answered": Delete for a row the data source lets be
    // edited, else None.
    virtual std::optional<EditingStyle> tableViewEditingStyleForRow(TableView&, IndexPath) { return std::nullopt; }
    virtual std::string tableViewTitleForDeleteConfirmationButton(TableView&, IndexPath) {
        return kDeleteConfirmationTitle;
    }
    virtual bool tableViewShouldIndentWhileEditingRow(TableView&, IndexPath) { return true; }
    virtual void tableViewWillBeginEditingRow(TableView&, IndexPath) {}
    virtual void tableViewDidEndEditingRow(TableView&, IndexPath) {}
    virtual int tableViewIndentationLevelForRow(TableView&, IndexPath) { return 0; }
    // The edit menu: whether a long press shows it, which actions it offers,
    // and the one chosen. sender is the menu (may be null).
    virtual bool tableViewShouldShowMenuForRow(TableView&, IndexPath) { return false; }
    virtual bool tableViewCanPerformAction(TableView&, const std::string& /*action*/, IndexPath, View* /*sender*/) {
        return false;
    }
    virtual void tableViewPerformAction(TableView&, const std::string& /*action*/, IndexPath, View* /*sender*/) {}
};

class TableView : public ScrollView {
public:
    explicit TableView(const Rect& frame = Rect(), TableViewStyle style = TableViewStyle::Plain);
    ~TableView() override;

    TableViewStyle style() const { return style_; }
    void setDataSource(std::weak_ptr<TableViewDataSource> ds) { dataSource_ = std::move(ds); }
    std::shared_ptr<TableViewDataSource> dataSource() const { return dataSource_.lock(); }
    void setTableDelegate(const std::shared_ptr<TableViewDelegate>& d);
    std::shared_ptr<TableViewDelegate> tableDelegate() const { return tableDelegate_.lock(); }

    double rowHeight = 44;
    SeparatorStyle separatorStyle = SeparatorStyle::SingleLine;
    void setTableHeaderView(std::shared_ptr<View> v);
    const std::shared_ptr<View>& tableHeaderView() const { return headerView_; }
    void setTableFooterView(std::shared_ptr<View> v);
    const std::shared_ptr<View>& tableFooterView() const { return footerView_; }

    void reloadData();
    // Reuse: a free cell of the identifier, or null.
    std::shared_ptr<TableViewCell> dequeueReusableCell(const std::string& identifier);
    // Reuse by index path: a free cell, or a new one from the registered maker
    // (null when nothing is registered).
    void registerCell(const std::string& identifier, std::function<std::shared_ptr<TableViewCell>()> maker);
    std::shared_ptr<TableViewCell> dequeueReusableCell(const std::string& identifier, IndexPath);

    int numberOfSections() const { return int(rows_.size()); }
    int numberOfRowsInSection(int s) const;
    Rect rectForRow(IndexPath ip) const;
    Rect rectForHeaderInSection(int s) const;
    // The cell shown for the row, or null when it is not visible.
    std::shared_ptr<TableViewCell> cellForRow(IndexPath ip) const;
    std::vector<std::shared_ptr<TableViewCell>> visibleCells() const;
    std::vector<IndexPath> indexPathsForVisibleRows() const;
    std::optional<IndexPath> indexPathForCell(const TableViewCell& cell) const;
    // The row under a point of content coordinates, if any.
    std::optional<IndexPath> indexPathForRowAtPoint(Point p) const;
    std::vector<IndexPath> indexPathsForRowsInRect(const Rect& r) const;
    std::shared_ptr<View> headerViewForSection(int s) const;
    std::shared_ptr<View> footerViewForSection(int s) const;

    // Selection (a test taps a row with selectRowByTap: highlight, will
    // select, the old row's will and did deselect, select, did select).
    void selectRowByTap(IndexPath ip);
    void deselectRow(IndexPath ip, bool animated);
    std::optional<IndexPath> indexPathForSelectedRow() const { return selected_; }
    std::vector<IndexPath> indexPathsForSelectedRows() const;
    // Selects without asking or telling the delegate, as code does.
    void selectRow(std::optional<IndexPath> ip, bool animated, int scrollPosition);
    void scrollToRow(IndexPath ip, int position, bool animated);

    // Editing mode: the visible cells show their editing style and indent.
    bool editing() const { return editing_; }
    void setEditing(bool editing, bool animated = false);
    // The editing style the table gives the row (asking the delegate, then
    // the data source).
    EditingStyle editingStyleForRow(IndexPath ip);
    // A swipe across the row: when it is editable with the delete style,
    // will-begin-editing and the delete button (its title answered; empty
    // when nothing is offered). Confirming commits the deletion; either
    // way editing of the row ends.
    std::string swipeToDelete(IndexPath ip);
    void confirmDelete();
    void cancelSwipe();
    std::optional<IndexPath> swipedRow() const { return swiped_; }
    // In editing mode, a drag of a movable row to another place: the data
    // source moves it and the table shows the rows again. False when the
    // drag does not start.
    bool dragRow(IndexPath from, IndexPath to);
    // A long press: the edit menu's actions the delegate allows (empty:
    // no menu), and the choice of one of them.
    std::vector<std::string> longPressRow(IndexPath ip);
    void chooseMenuAction(IndexPath ip, const std::string& action);
    // A tap on the detail button of a visible row whose cell shows one.
    bool tapAccessoryButton(IndexPath ip);

    // Updates.
    void beginUpdates();
    void endUpdates();
    void insertRows(const std::vector<IndexPath>& rows, int animation = 0);
    void deleteRows(const std::vector<IndexPath>& rows, int animation = 0);
    void reloadRows(const std::vector<IndexPath>& rows, int animation = 0);
    void moveRow(IndexPath from, IndexPath to);
    void insertSections(const std::vector<int>& sections, int animation = 0);
    void deleteSections(const std::vector<int>& sections, int animation = 0);
    void reloadSections(const std::vector<int>& sections, int animation = 0);
    void moveSection(int from, int to);
    // The animation argument and whether animations were on, of the last
    // row insertion or deletion (for tests of who animates what).
    struct RowAnimation {
        int animation = 0;
        bool animated = false;
    };
    RowAnimation lastRowAnimation() const { return lastRowAnimation_; }

    void setContentOffset(Point p, bool animated = false) override;
    void setFrame(const Rect& f) override;

private:
    struct SectionGeometry {
        double header = 0, footer = 0, top = 0;
        std::vector<double> rowTops, rowHeights;
    };
    void measure();
    void layoutVisible();
    void recycle(IndexPath ip, const std::shared_ptr<TableViewCell>& cell);
    void prepareCell(TableViewCell& cell, IndexPath ip);
    bool validRow(IndexPath ip) const {
        return ip.section >= 0 && ip.row >= 0 && ip.section < numberOfSections() && ip.row < numberOfRowsInSection(ip.section);
    }
    void applyUpdates();
    template <class F>
    void update(F&& record);

    TableViewStyle style_;
    std::weak_ptr<TableViewDataSource> dataSource_;
    std::weak_ptr<TableViewDelegate> tableDelegate_;
    std::shared_ptr<View> headerView_, footerView_;
    std::vector<int> rows_;
    std::vector<SectionGeometry> geometry_;
    std::map<IndexPath, std::shared_ptr<TableViewCell>> visible_;
    std::map<int, std::shared_ptr<View>> headers_, footers_;
    std::map<std::string, std::vector<std::shared_ptr<TableViewCell>>> pool_;
    std::map<std::string, std::function<std::shared_ptr<TableViewCell>()>> makers_;
    std::optional<IndexPath> selected_, swiped_;
    bool editing_ = false;
    int updateDepth_ = 0;
    std::unique_ptr<BatchUpdates> pending_;
    std::vector<int> rowsBefore_;
    RowAnimation lastRowAnimation_;
    bool measured_ = false;
};

}  // namespace ui
