/*
 * Turns cell items into a working table. The table asks the controller for rows, heights and
 * section views; each answer starts from an item fetched through the objectFor methods, which
 * subclasses override, and the item supplies the cell class and the height. Taps on rows and on
 * section views meet in didSelectObject. XListTableViewController backs those lookups with a
 * stored vector of sections and reloads the table when it is replaced.
 */
#include "kit/XTableViewController.h"

#include "kit/XNavigator.h"
#include "platform/sys/MainLoop.h"

namespace {
constexpr const char* kEmptyMessage = "暂无数据";
}

XTableView::XTableView(const ui::Rect& frame, ui::TableViewStyle style) : ui::TableView(frame, style) {
    // Touches reach the cells at once and may still be taken back, so a press shows immediately
    // and can yet become a scroll.
    delaysContentTouches = false;
    canCancelContentTouches = true;
}

bool XTableView::touchesShouldCancelInContentView(const ui::View& view) const {
    // Lets a drag that begins on a button or other control scroll the table instead of staying
    // with the control.
    if (dynamic_cast<const ui::Control*>(&view)) return true;
    return ui::TableView::touchesShouldCancelInContentView(view);
}

void XTableViewController::attachScrollViewDelegate() {
    // A table takes the controller as its table delegate; the plain scroll delegate is only the
    // fallback when there is no table.
    if (auto t = tableView()) t->setTableDelegate(std::dynamic_pointer_cast<ui::TableViewDelegate>(shared_from_this()));
    else XScrollViewController::attachScrollViewDelegate();
}

void XTableViewController::viewDidLoad() {
    // The base call creates the table and attaches the delegate, so tableView() is valid only
    // after it. It is used unchecked below, so createScrollView must have stored a table.
    XScrollViewController::viewDidLoad();
    auto t = tableView();
    t->setDataSource(std::dynamic_pointer_cast<ui::TableViewDataSource>(shared_from_this()));
    t->setTableFooterView(std::make_shared<ui::View>());
    t->separatorStyle = ui::SeparatorStyle::None;
    // Comes last, once the data source is set, and picks up items that were assigned before the
    // view was loaded.
    t->reloadData();
}

void XTableViewController::createScrollView() { scrollView = makeScrollView(view()->bounds()); }

std::shared_ptr<ui::ScrollView> XTableViewController::makeScrollView(const ui::Rect& frame) {
    // A subclass that wants another table class overrides makeTableView; this method only adds the
    // style.
    return makeTableView(frame, tableViewStyle());
}

std::shared_ptr<XTableView> XTableViewController::makeTableView(const ui::Rect& frame, ui::TableViewStyle style) {
    return std::make_shared<XTableView>(frame, style);
}

std::shared_ptr<ui::TableView> XTableViewController::self(ui::TableView& t) const {
    // Recovers shared ownership from the reference the table passes in; it gives null if the table
    // is not owned by a shared_ptr.
    return std::static_pointer_cast<ui::TableView>(t.weak_from_this().lock());
}

std::shared_ptr<ui::TableViewCell> XTableViewController::tableViewCellForRow(ui::TableView& t, ui::IndexPath ip) {
    auto table = self(t);
    // The item is used without a null check, so objectForTableView must return one for every row
    // the data source counts.
    auto item = objectForTableView(table, ip);
    auto cell = item->cellClass().dequeueCellForTableView(t);
    // Table, back link and delegate are set before the item, so a cell class can rely on them
    // while it fills its subviews.
    cell->tableView = table;
    item->tableViewCell = cell;
    cell->delegate = std::dynamic_pointer_cast<QNTableViewDelegate>(shared_from_this());
    cell->setTableViewCellItem(item);
    return cell;
}

double XTableViewController::tableViewHeightForRow(ui::TableView& t, ui::IndexPath ip) {
    auto table = self(t);
    // Heights are cached per item, so an item whose content changes needs setNeedsRecaculateHeight
    // before the table asks again.
    return objectForTableView(table, ip)->_heightForTableView(table);
}

void XTableViewController::tableViewDidSelectRow(ui::TableView& t, ui::IndexPath ip) {
    auto table = self(t);
    // An action block runs inside this call, before the row is deselected; a URL action is only
    // posted and opens afterwards.
    didSelectObject(objectForTableView(table, ip), table, ip);
    t.deselectRow(ip, true);
}

std::shared_ptr<ui::View> XTableViewController::tableViewViewForHeaderInSection(ui::TableView& t, int section) {
    auto table = self(t);
    return createCommonSectionView(objectForTableviewSectionHeader(table, unsigned(section)), table);
}

std::shared_ptr<ui::View> XTableViewController::tableViewViewForFooterInSection(ui::TableView& t, int section) {
    auto table = self(t);
    return createCommonSectionView(objectForTableviewSectionFooter(table, unsigned(section)), table);
}

double XTableViewController::tableViewHeightForHeaderInSection(ui::TableView& t, int section) {
    auto table = self(t);
    auto item = objectForTableviewSectionHeader(table, unsigned(section));
    return item ? item->_heightForTableView(table) : 0;
}

double XTableViewController::tableViewHeightForFooterInSection(ui::TableView& t, int section) {
    auto table = self(t);
    auto item = objectForTableviewSectionFooter(table, unsigned(section));
    return item ? item->_heightForTableView(table) : 0;
}

std::shared_ptr<ui::View> XTableViewController::createCommonSectionView(const std::shared_ptr<XTableViewCellItem>& item,
                                                                        const std::shared_ptr<ui::TableView>& table) {
    // A section without an item still gets a view, a clear one, to match the height of 0 reported
    // for it.
    if (!item) {
        auto plain = std::make_shared<ui::View>();
        plain->setBackgroundColor(ui::Color::clear());
        return plain;
    }
    // The default measurement reads the item's tableViewCell, which is not set here, so an item
    // class meant for headers or footers normally overrides heightForTableView.
    auto sectionView = std::make_shared<QNtableSectionView>(
        ui::Rect(0, 0, table ? table->bounds().width() : 0, item->_heightForTableView(table)));
    // The cell sits inside the section view rather than in a row, so it is made new and not taken
    // from the table's reuse queue.
    auto cell = item->cellClass().newCell();
    cell->setTableViewCellItem(item);
    cell->setFrame(sectionView->bounds());
    cell->delegate = std::dynamic_pointer_cast<QNTableViewDelegate>(shared_from_this());
    sectionView->addSubview(cell);
    // The section view keeps this handler and the controller holds the table, so a strong pointer
    // would let them keep each other alive. The cast to QNtableSectionView holds because the
    // handler is added to that class only.
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    sectionView->addTarget(ui::TouchUpInside, [weak](ui::Control& c) {
        if (auto s = std::dynamic_pointer_cast<XTableViewController>(weak.lock()))
            s->sectionViewDidClicked(static_cast<QNtableSectionView&>(c));
    });
    sectionView->sectionItem = item;
    cell->tableView = tableView();
    return sectionView;
}

void XTableViewController::sectionViewDidClicked(QNtableSectionView& sectionView) {
    // The missing index path tells overrides of didSelectObject that a header or footer was
    // tapped, not a row.
    didSelectObject(sectionView.sectionItem, tableView(), std::nullopt);
}

std::shared_ptr<XTableViewCellItem> XTableViewController::objectForTableView(const std::shared_ptr<ui::TableView>&,
                                                                             std::optional<ui::IndexPath>) {
    // The default is a blank item rather than null, so row methods have something to work on; its
    // cell class is XTableViewCell.
    return std::make_shared<XTableViewCellItem>();
}

void XTableViewController::didSelectObject(const std::shared_ptr<XTableViewCellItem>& item,
                                           const std::shared_ptr<ui::TableView>& table, std::optional<ui::IndexPath>) {
    if (!item) return;
    // The URL action wins when an item has both. The lambda holds its own pointer to the action,
    // so it can still be opened if the item is gone by the time the posted call runs.
    if (item->action) {
        auto action = item->action;
        sys::post([action] { XNavigator::navigator()->openURLAction(*action); });
    } else if (item->actionBlock) {
        item->actionBlock(table, std::any());
    }
}

std::shared_ptr<ui::View> XTableViewController::emptyView() {
    auto v = std::make_shared<XTableEmptyView>();
    v->setMsg(kEmptyMessage);
    return v;
}

void XListTableViewController::setItems(std::vector<XTableSection> items) {
    items_ = std::move(items);
    // Before the view is loaded there is nothing to refresh; the items wait for the reload in
    // viewDidLoad.
    if (auto t = isViewLoaded() ? tableView() : nullptr) t->reloadData();
}

std::optional<XTableItems> XListTableViewController::oneDItems() const {
    // No sections gives nullopt, while a first section without rows gives an empty list. Later
    // sections are ignored.
    if (items_.empty()) return std::nullopt;
    return items_.front().items;
}

void XListTableViewController::setOneDItems(std::optional<XTableItems> items) {
    // Mirrors oneDItems: nullopt leaves no sections, an empty list leaves one section with 0 rows.
    // The new section has no header or footer item, so any earlier ones are dropped.
    if (!items) return setItems({});
    setItems({XTableSection(std::move(*items))});
}

int XListTableViewController::tableViewNumberOfRowsInSection(ui::TableView&, int section) {
    return section >= 0 && std::size_t(section) < items_.size() ? int(items_[std::size_t(section)].size()) : 0;
}

std::shared_ptr<XTableViewCellItem> XListTableViewController::objectForTableView(const std::shared_ptr<ui::TableView>&,
                                                                                 std::optional<ui::IndexPath> index) {
    // A negative section or row turns into a huge unsigned value, so the single upper-bound test
    // rejects it too: row -1 is never below size() and gives null.
    if (!index || std::size_t(index->section) >= items_.size()) return nullptr;
    const auto& s = items_[std::size_t(index->section)];
    return std::size_t(index->row) < s.size() ? s[std::size_t(index->row)] : nullptr;
}

std::shared_ptr<XTableViewCellItem> XListTableViewController::objectForTableviewSectionHeader(
    const std::shared_ptr<ui::TableView>&, unsigned section) {
    // The caller's int arrives as unsigned, so -1 becomes 4294967295 and fails this test as well.
    return section < items_.size() ? items_[section].sectionHeaderItem : nullptr;
}

std::shared_ptr<XTableViewCellItem> XListTableViewController::objectForTableviewSectionFooter(
    const std::shared_ptr<ui::TableView>&, unsigned section) {
    return section < items_.size() ? items_[section].sectionFooterItem : nullptr;
}
