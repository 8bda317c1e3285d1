#pragma once
// Table screens driven by cell items: rows come from objectForTableView,
// cells from each item's cell class (reused by class name), heights from the
// items' caches, section views from header and footer items, and taps open
// the item's URL action (queued on the main loop) or run its block.
#include <any>
#include <memory>
#include <optional>
#include <vector>

#include "kit/XScrollViewController.h"
#include "kit/XTableLoadMoreView.h"
#include "kit/XTableViewCell.h"
#include "platform/ui/TableView.h"

// A table whose drags may start on controls.
class XTableView : public ui::TableView {
public:
    explicit XTableView(const ui::Rect& frame = ui::Rect(), ui::TableViewStyle style = ui::TableViewStyle::Plain);
    bool touchesShouldCancelInContentView(const ui::View& view) const override;
};

class XTableViewController : public XScrollViewController,
                             public ui::TableViewDataSource,
                             public ui::TableViewDelegate,
                             public QNTableViewDelegate {
public:
    void viewDidLoad() override;
    void createScrollView() override;
    std::shared_ptr<ui::ScrollView> makeScrollView(const ui::Rect& frame) override;
    // The table of the screen's class with the frame and style.
    virtual std::shared_ptr<XTableView> makeTableView(const ui::Rect& frame, ui::TableViewStyle style);
    std::shared_ptr<XTableView> tableView() const { return std::dynamic_pointer_cast<XTableView>(scrollView); }
    virtual ui::TableViewStyle tableViewStyle() const { return ui::TableViewStyle::Plain; }

    // Data source and delegate.
    int tableViewNumberOfRowsInSection(ui::TableView&, int) override { return 0; }
    std::shared_ptr<ui::TableViewCell> tableViewCellForRow(ui::TableView& table, ui::IndexPath ip) override;
    double tableViewHeightForRow(ui::TableView& table, ui::IndexPath ip) override;
    void tableViewDidSelectRow(ui::TableView& table, ui::IndexPath ip) override;
    std::shared_ptr<ui::View> tableViewViewForHeaderInSection(ui::TableView& table, int section) override;
    std::shared_ptr<ui::View> tableViewViewForFooterInSection(ui::TableView& table, int section) override;
    double tableViewHeightForHeaderInSection(ui::TableView& table, int section) override;
    double tableViewHeightForFooterInSection(ui::TableView& table, int section) override;
    // The view of a section item (a plain clear view without one).
    virtual std::shared_ptr<ui::View> createCommonSectionView(const std::shared_ptr<XTableViewCellItem>& item,
                                                              const std::shared_ptr<ui::TableView>& table);
    virtual void sectionViewDidClicked(QNtableSectionView& sectionView);

    // Between cells and the screen.
    void handleActionForCell(XTableViewCell&, const std::any&, const std::any&) override {}
    std::shared_ptr<XTableViewCellItem> objectForTableView(const std::shared_ptr<ui::TableView>&,
                                                           std::optional<ui::IndexPath>) override;
    std::shared_ptr<XTableViewCellItem> objectForTableviewSectionHeader(const std::shared_ptr<ui::TableView>&,
                                                                        unsigned) override {
        return nullptr;
    }
    std::shared_ptr<XTableViewCellItem> objectForTableviewSectionFooter(const std::shared_ptr<ui::TableView>&,
                                                                        unsigned) override {
        return nullptr;
    }
    void didSelectObject(const std::shared_ptr<XTableViewCellItem>& item, const std::shared_ptr<ui::TableView>& table,
                         std::optional<ui::IndexPath> index) override;

    // A new empty view reading "暂无数据" each time it is asked: a screen
    // shows its own by overriding this. The setter only keeps the view it
    // is given; the getter does not answer it.
    virtual std::shared_ptr<ui::View> emptyView();
    void setEmptyView(std::shared_ptr<ui::View> v) { emptyView_ = std::move(v); }

protected:
    void attachScrollViewDelegate() override;

private:
    std::shared_ptr<ui::TableView> self(ui::TableView& t) const;
    std::shared_ptr<ui::View> emptyView_;
};

// A list screen over `items`, an array of sections.
class XListTableViewController : public XTableViewController {
public:
    const std::vector<XTableSection>& items() const { return items_; }
    // Stores the sections and reloads the table.
    virtual void setItems(std::vector<XTableSection> items);
    // The first section's items (none when there is no section); setting
    // makes them the only section, or clears the list.
    std::optional<XTableItems> oneDItems() const;
    void setOneDItems(std::optional<XTableItems> items);
    long curPage = 0;

    int numberOfSectionsInTableView(ui::TableView&) override { return int(items_.size()); }
    int tableViewNumberOfRowsInSection(ui::TableView&, int section) override;
    std::shared_ptr<XTableViewCellItem> objectForTableView(const std::shared_ptr<ui::TableView>&,
                                                           std::optional<ui::IndexPath> index) override;
    std::shared_ptr<XTableViewCellItem> objectForTableviewSectionHeader(const std::shared_ptr<ui::TableView>&,
                                                                        unsigned section) override;
    std::shared_ptr<XTableViewCellItem> objectForTableviewSectionFooter(const std::shared_ptr<ui::TableView>&,
                                                                        unsigned section) override;

protected:
    std::vector<XTableSection> items_;
};

// The app's list base: as XListTableViewController without flat items and
// without section footers.
class QNListTableViewController : public XListTableViewController {
public:
    std::shared_ptr<XTableViewCellItem> objectForTableviewSectionFooter(const std::shared_ptr<ui::TableView>&,
                                                                        unsigned) override {
        return nullptr;
    }
    double tableViewHeightForFooterInSection(ui::TableView&, int) override { return 0; }

private:
    using XListTableViewController::oneDItems;
    using XListTableViewController::setOneDItems;
};
