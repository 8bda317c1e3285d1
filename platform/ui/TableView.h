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
#include <functional>
#include <map>
#include <memory>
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
    int accessoryType = 0;
    bool selected() const { return selected_; }
    virtual void setSelected(bool s, bool /*animated*/) { selected_ = s; }
    // Called before the cell is handed out again.
    virtual void prepareForReuse() {}
    void layoutSubviews() override;
    void setFrame(const Rect& f) override;

private:
    TableViewCellStyle style_;
    std::string reuseIdentifier_;
    std::shared_ptr<View> contentView_;
    std::shared_ptr<Label> textLabel_;
    bool selected_ = false;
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

    // Selection (a test taps a row with selectRowByTap).
    void selectRowByTap(IndexPath ip);
    void deselectRow(IndexPath ip, bool animated);
    std::optional<IndexPath> indexPathForSelectedRow() const { return selected_; }
    std::vector<IndexPath> indexPathsForSelectedRows() const;
    // Selects without asking or telling the delegate, as code does.
    void selectRow(std::optional<IndexPath> ip, bool animated, int scrollPosition);
    void scrollToRow(IndexPath ip, int position, bool animated);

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
    void recycle(const std::shared_ptr<TableViewCell>& cell);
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
    std::optional<IndexPath> selected_;
    int updateDepth_ = 0;
    std::unique_ptr<BatchUpdates> pending_;
    std::vector<int> rowsBefore_;
    RowAnimation lastRowAnimation_;
    bool measured_ = false;
};

}  // namespace ui
