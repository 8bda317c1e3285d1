/*
 * Lays out rows from cached measurements and keeps cells only for the rows in view. measure asks
 * the data source and delegate for counts and heights and stores running y positions in geometry_;
 * layoutVisible compares those with the bounds, sends cells that left to pool_ and asks for the
 * missing ones. Scrolling repeats only the layout step, while reloadData empties the visible state
 * and runs both. Row and section updates are gathered in pending_, checked against the new counts
 * and then shown by a full reload. Taps, swipes, drags and menus are plain calls that pass through
 * the same delegate and data source.
 */
#include "platform/ui/TableView.h"

#include "platform/ui/BatchUpdates.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace ui {

// A cell starts at 320 by 44 so that subviews built before it has a row have a size to work from;
// layoutVisible later gives it the row's real frame.
TableViewCell::TableViewCell(TableViewCellStyle style, std::string reuseIdentifier)
    : View(Rect(0, 0, 320, 44)), style_(style), reuseIdentifier_(std::move(reuseIdentifier)) {}

// Made on first use, at the cell's full bounds. Indentation is not applied here but at the next
// layoutContentView, which setFrame, setEditing and layoutSubviews all run.
const std::shared_ptr<View>& TableViewCell::contentView() {
    if (!contentView_) {
        contentView_ = std::make_shared<View>(bounds());
        contentView_->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
        addSubview(contentView_);
    }
    return contentView_;
}

const std::shared_ptr<Label>& TableViewCell::textLabel() {
    if (!textLabel_) {
        // Leaves 15 points on each side: a cell 320 wide gets a label from x 15 that is 290 wide.
        // The flexible mask is there to let it follow the content view when indentation narrows
        // it.
        textLabel_ = std::make_shared<Label>(Rect(15, 0, bounds().width() - 30, bounds().height()));
        textLabel_->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
        contentView()->addSubview(textLabel_);
    }
    return textLabel_;
}

void TableViewCell::setFrame(const Rect& f) {
    View::setFrame(f);
    layoutContentView();
}

// The content frame depends on editingStyle and shouldIndentWhileEditing as well, so set those
// before this call, as prepareCell does.
void TableViewCell::setEditing(bool e, bool) {
    editing_ = e;
    layoutContentView();
}

// Shifts the content right and takes the same amount off its width, so the right edge stays put.
// At level 2 with width 10 in an editable row being edited, indent is 20 + 38 = 58, and a 320 wide
// cell leaves 262 for content. An indent wider than the cell gives width 0, not a negative one.
void TableViewCell::layoutContentView() {
    if (!contentView_) return;
    double indent = indentationLevel * indentationWidth;
    if (editing_ && shouldIndentWhileEditing && editingStyle != EditingStyle::None) indent += kEditingControlWidth;
    contentView_->setFrame(Rect(indent, 0, std::max(0.0, bounds().width() - indent), bounds().height()));
}

void TableViewCell::layoutSubviews() {
    layoutContentView();
    // Inserted at index 0 to lie behind the content, and only when it is not already a subview, so
    // repeated layouts do not insert it again.
    if (backgroundView && backgroundView->superview().get() != this) insertSubviewAt(backgroundView, 0);
    if (backgroundView) backgroundView->setFrame(bounds());
    if (selectedBackgroundView) {
        selectedBackgroundView->setFrame(bounds());
        selectedBackgroundView->setHidden(!selected_);
    }
}

TableView::TableView(const Rect& frame, TableViewStyle style) : ScrollView(frame), style_(style) {}

// The same object is also handed to the scroll view as its delegate, so scroll callbacks and table
// callbacks reach one receiver. The table itself holds it weakly, so the caller must keep it
// alive.
void TableView::setTableDelegate(const std::shared_ptr<TableViewDelegate>& d) {
    tableDelegate_ = d;
    setDelegate(std::static_pointer_cast<ScrollViewDelegate>(d));
}

void TableView::setTableHeaderView(std::shared_ptr<View> v) {
    if (headerView_) headerView_->removeFromSuperview();
    headerView_ = std::move(v);
    if (headerView_) addSubview(headerView_);
    // The header's height shifts every row, so a table already measured must measure again. That
    // goes through reloadData, which also drops the selection.
    if (measured_) reloadData();
}

void TableView::setTableFooterView(std::shared_ptr<View> v) {
    if (footerView_) footerView_->removeFromSuperview();
    footerView_ = std::move(v);
    if (footerView_) addSubview(footerView_);
    if (measured_) reloadData();
}

// Answers from the counts of the last measure, not from the data source, so it stays at the old
// number until a reload. A section out of range has 0 rows.
int TableView::numberOfRowsInSection(int s) const {
    return s >= 0 && s < int(rows_.size()) ? rows_[std::size_t(s)] : 0;
}

// Both callers take the cell out of visible_ first, so during the did-end-displaying callback
// cellForRow no longer finds it. The callback runs before the resets, so the delegate still sees
// the cell's selected and editing state.
void TableView::recycle(IndexPath ip, const std::shared_ptr<TableViewCell>& cell) {
    cell->removeFromSuperview();
    if (auto d = tableDelegate()) d->tableViewDidEndDisplayingCell(*this, *cell, ip);
    cell->setSelected(false, false);
    cell->setHighlighted(false, false);
    cell->setEditing(false, false);
    cell->prepareForReuse();
    // The key is the cell's own identifier, so a cell is found again only by dequeuing with
    // exactly that string.
    pool_[cell->reuseIdentifier()].push_back(cell);
}

// Walks the table from top to bottom with y as the running edge. With a 50 high table header, a
// section header of 20 and two rows of 44, top is 50, the rows start at 70 and 114, and the
// section footer at 158. Negative counts become 0, and without a data source there are no
// sections.
void TableView::measure() {
    auto ds = dataSource();
    auto d = tableDelegate();
    const int sections = ds ? std::max(0, ds->numberOfSectionsInTableView(*this)) : 0;
    rows_.assign(std::size_t(sections), 0);
    geometry_.assign(std::size_t(sections), {});
    double y = headerView_ ? headerView_->frame().height() : 0;
    if (headerView_) headerView_->setFrame(Rect(0, 0, bounds().width(), headerView_->frame().height()));
    for (int s = 0; s < sections; ++s) {
        auto& g = geometry_[std::size_t(s)];
        rows_[std::size_t(s)] = std::max(0, ds->tableViewNumberOfRowsInSection(*this, s));
        g.top = y;
        g.header = d ? std::max(0.0, d->tableViewHeightForHeaderInSection(*this, s)) : 0;
        y += g.header;
        for (int r = 0; r < rows_[std::size_t(s)]; ++r) {
            double h = d ? d->tableViewHeightForRow(*this, IndexPath{s, r}) : -1;
            // Only a negative height falls back to rowHeight. A height of 0 is kept, and
            // layoutVisible then makes no cell for that row.
            if (h < 0) h = rowHeight;
            g.rowTops.push_back(y);
            g.rowHeights.push_back(h);
            y += h;
        }
        g.footer = d ? std::max(0.0, d->tableViewHeightForFooterInSection(*this, s)) : 0;
        y += g.footer;
    }
    if (footerView_) {
        footerView_->setFrame(Rect(0, y, bounds().width(), footerView_->frame().height()));
        y += footerView_->frame().height();
    }
    measured_ = true;
    setContentSize(Size{bounds().width(), y});
}

// The position comes from the last measure and the width from the current bounds. A path outside
// the measured rows gives a default Rect.
Rect TableView::rectForRow(IndexPath ip) const {
    if (ip.section < 0 || ip.section >= int(geometry_.size())) return Rect();
    const auto& g = geometry_[std::size_t(ip.section)];
    if (ip.row < 0 || ip.row >= int(g.rowTops.size())) return Rect();
    return Rect(0, g.rowTops[std::size_t(ip.row)], bounds().width(), g.rowHeights[std::size_t(ip.row)]);
}

Rect TableView::rectForHeaderInSection(int s) const {
    if (s < 0 || s >= int(geometry_.size())) return Rect();
    return Rect(0, geometry_[std::size_t(s)].top, bounds().width(), geometry_[std::size_t(s)].header);
}

// Needs geometry_ to be up to date, so it runs after measure. It may be called often: rows,
// headers and footers already in place are skipped, and section views stay until the next reload.
void TableView::layoutVisible() {
    auto ds = dataSource();
    auto d = tableDelegate();
    const Rect seen = bounds();
    // Touching edges do not count as visible. With 44 high rows and bounds from 0 to 88, rows 0
    // and 1 get cells, while row 2, which starts at 88, does not.
    auto meets = [&](const Rect& r) { return r.maxY() > seen.minY() && r.minY() < seen.maxY() && r.height() > 0; };
    // Cells that left the visible area go back to the pool.
    for (auto it = visible_.begin(); it != visible_.end();) {
        if (!meets(rectForRow(it->first))) {
            // Copies the path and the shared pointer, because the erase on the next line destroys
            // the map entry while recycle still needs both.
            auto [ip, cell] = *it;
            it = visible_.erase(it);
            recycle(ip, cell);
        } else {
            ++it;
        }
    }
    if (!ds) return;
    for (int s = 0; s < int(geometry_.size()); ++s) {
        const auto& g = geometry_[std::size_t(s)];
        const Rect hr(0, g.top, seen.width(), g.header);
        if (d && g.header > 0 && meets(hr) && !headers_.count(s)) {
            if (auto hv = d->tableViewViewForHeaderInSection(*this, s)) {
                hv->setFrame(hr);
                addSubview(hv);
                headers_[s] = hv;
            }
        }
        for (int r = 0; r < int(g.rowTops.size()); ++r) {
            const IndexPath ip{s, r};
            const Rect rr = rectForRow(ip);
            if (!meets(rr) || visible_.count(ip)) continue;
            auto cell = ds->tableViewCellForRow(*this, ip);
            if (!cell) throw std::logic_error("table view data source gave no cell");
            cell->setFrame(rr);
            // Index 0 puts cells below the section views, which are added on top.
            insertSubviewAt(cell, 0);
            cell->setSelected(selected_ && *selected_ == ip, false);
            // Stored before prepareCell and the will-display callback, so a delegate that asks
            // cellForRow for this path gets the cell.
            visible_[ip] = cell;
            prepareCell(*cell, ip);
            if (d) d->tableViewWillDisplayCell(*this, *cell, ip);
            cell->layoutIfNeeded();
        }
        // The footer follows the last row, or the section header when there are no rows: top 50
        // and header 20 give 70.
        const double footerTop = g.rowTops.empty() ? g.top + g.header : g.rowTops.back() + g.rowHeights.back();
        const Rect fr(0, footerTop, seen.width(), g.footer);
        if (d && g.footer > 0 && meets(fr) && !footers_.count(s)) {
            if (auto fv = d->tableViewViewForFooterInSection(*this, s)) {
                fv->setFrame(fr);
                addSubview(fv);
                footers_[s] = fv;
            }
        }
    }
}

// Brings a cell in line with the table's editing mode. setEditing comes last because it lays out
// the content from the indentation and style set above it.
void TableView::prepareCell(TableViewCell& cell, IndexPath ip) {
    auto d = tableDelegate();
    cell.indentationLevel = d ? d->tableViewIndentationLevelForRow(*this, ip) : 0;
    if (editing_) {
        cell.editingStyle = editingStyleForRow(ip);
        cell.shouldIndentWhileEditing = !d || d->tableViewShouldIndentWhileEditingRow(*this, ip);
    }
    cell.setEditing(editing_, false);
}

void TableView::reloadData() {
    // The cells are moved out first, so callbacks from recycle see a table with no visible rows.
    // The clear is needed because a moved-from map has no guaranteed content.
    auto leaving = std::move(visible_);
    visible_.clear();
    // Recycling comes before layoutVisible so that the data source can dequeue these same cells
    // for the new rows.
    for (auto& [ip, cell] : leaving) recycle(ip, cell);
    for (auto& [s, v] : headers_) v->removeFromSuperview();
    for (auto& [s, v] : footers_) v->removeFromSuperview();
    headers_.clear();
    footers_.clear();
    selected_.reset();
    measure();
    layoutVisible();
}

// Takes the most recently pooled cell and removes it from the pool. The table then holds no
// reference to it until the data source returns it for a row.
std::shared_ptr<TableViewCell> TableView::dequeueReusableCell(const std::string& identifier) {
    auto it = pool_.find(identifier);
    if (it == pool_.end() || it->second.empty()) return nullptr;
    auto cell = it->second.back();
    it->second.pop_back();
    return cell;
}

void TableView::registerCell(const std::string& identifier, std::function<std::shared_ptr<TableViewCell>()> maker) {
    makers_[identifier] = std::move(maker);
}

// The pool is tried first and the maker runs only when it has nothing. The index path is not used.
std::shared_ptr<TableViewCell> TableView::dequeueReusableCell(const std::string& identifier, IndexPath) {
    if (auto c = dequeueReusableCell(identifier)) return c;
    auto it = makers_.find(identifier);
    return it == makers_.end() ? nullptr : it->second();
}

std::shared_ptr<TableViewCell> TableView::cellForRow(IndexPath ip) const {
    auto it = visible_.find(ip);
    return it == visible_.end() ? nullptr : it->second;
}

// Walks visible_ in key order, the same as indexPathsForVisibleRows, so the two results match
// entry by entry as long as nothing changes in between.
std::vector<std::shared_ptr<TableViewCell>> TableView::visibleCells() const {
    std::vector<std::shared_ptr<TableViewCell>> out;
    for (auto& [ip, c] : visible_) out.push_back(c);
    return out;
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows() const {
    std::vector<IndexPath> out;
    for (auto& [ip, c] : visible_) out.push_back(ip);
    return out;
}

std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell& cell) const {
    for (auto& [ip, c] : visible_)
        if (c.get() == &cell) return ip;
    return std::nullopt;
}

std::shared_ptr<View> TableView::headerViewForSection(int s) const {
    auto it = headers_.find(s);
    return it == headers_.end() ? nullptr : it->second;
}

std::shared_ptr<View> TableView::footerViewForSection(int s) const {
    auto it = footers_.find(s);
    return it == footers_.end() ? nullptr : it->second;
}

void TableView::selectRowByTap(IndexPath ip) {
    if (!validRow(ip)) return;
    // Holds a reference to the table for the whole call, in case a callback drops the last other
    // owner.
    auto keep = weak_from_this().lock();
    auto d = tableDelegate();
    if (d && !d->tableViewShouldHighlightRow(*this, ip)) return;
    if (auto c = cellForRow(ip)) c->setHighlighted(true, false);
    if (d) d->tableViewDidHighlightRow(*this, ip);
    // The cell is looked up again rather than kept, since the delegate may have reloaded the table
    // in the callback and another cell may now show the row.
    if (auto c = cellForRow(ip)) c->setHighlighted(false, false);
    if (d) d->tableViewDidUnhighlightRow(*this, ip);
    std::optional<IndexPath> chosen = d ? d->tableViewWillSelectRow(*this, ip) : ip;
    // The delegate may name another row or refuse, and its callbacks may have changed the counts,
    // so the chosen path is checked afresh.
    if (!chosen || !validRow(*chosen)) return;
    if (selected_ && *selected_ != *chosen) {
        // A copy, because deselectRow clears selected_ before the did-deselect callback uses the
        // path.
        const IndexPath old = *selected_;
        std::optional<IndexPath> leaving = d ? d->tableViewWillDeselectRow(*this, old) : old;
        if (leaving && validRow(*leaving)) {
            deselectRow(*leaving, false);
            if (d) d->tableViewDidDeselectRow(*this, *leaving);
        }
    }
    selected_ = chosen;
    if (auto c = cellForRow(*chosen)) c->setSelected(true, false);
    if (d) d->tableViewDidSelectRow(*this, *chosen);
}

// Tells the delegate nothing; selectRowByTap sends those callbacks itself.
void TableView::deselectRow(IndexPath ip, bool animated) {
    if (selected_ && *selected_ == ip) selected_.reset();
    if (auto c = cellForRow(ip)) c->setSelected(false, animated);
}

void TableView::scrollToRow(IndexPath ip, int position, bool animated) {
    const Rect r = rectForRow(ip);
    double y = r.minY();
    if (position == 2) y = r.midY() - bounds().height() / 2;       // middle
    else if (position == 3) y = r.maxY() - bounds().height();       // bottom
    // Keeps the offset inside the content: with 1000 of content and bounds 400 high, y is at most
    // 600. A row with its middle at 900 asks for 700 and gets 600. Content shorter than the bounds
    // gives a negative limit, which the outer max turns into 0.
    y = std::max(0.0, std::min(y, contentSize().height - bounds().height()));
    setContentOffset(Point{contentOffset().x, y}, animated);
}

void TableView::setEditing(bool editing, bool animated) {
    if (editing_ == editing) return;
    editing_ = editing;
    for (auto& [ip, cell] : visible_) {
        prepareCell(*cell, ip);
        // prepareCell has already set the mode without animation; this second call passes on the
        // caller's animated flag.
        cell->setEditing(editing, animated);
        cell->layoutIfNeeded();
    }
}

// The delegate's answer wins, even when it is None; the data source is asked only when the
// delegate gives no answer.
EditingStyle TableView::editingStyleForRow(IndexPath ip) {
    if (auto d = tableDelegate())
        if (auto style = d->tableViewEditingStyleForRow(*this, ip)) return *style;
    auto ds = dataSource();
    return ds && ds->tableViewCanEditRow(*this, ip) ? EditingStyle::Delete : EditingStyle::None;
}

// Only one row can be swiped at a time, and not in editing mode. The path stays in swiped_ until
// confirmDelete or cancelSwipe ends it.
std::string TableView::swipeToDelete(IndexPath ip) {
    auto ds = dataSource();
    if (editing_ || swiped_ || !ds || !validRow(ip) || !ds->tableViewCanEditRow(*this, ip) ||
        editingStyleForRow(ip) != EditingStyle::Delete)
        return {};
    auto keep = weak_from_this().lock();
    auto d = tableDelegate();
    swiped_ = ip;
    if (d) d->tableViewWillBeginEditingRow(*this, ip);
    return d ? d->tableViewTitleForDeleteConfirmationButton(*this, ip) : kDeleteConfirmationTitle;
}

void TableView::confirmDelete() {
    if (!swiped_) return;
    auto keep = weak_from_this().lock();
    const IndexPath ip = *swiped_;
    if (auto ds = dataSource()) ds->tableViewCommitEditingStyle(*this, EditingStyle::Delete, ip);
    // Commits first, then ends the swipe, so the delegate hears did-end-editing after the data
    // source has handled the deletion. The path it gets is the one from before the deletion.
    cancelSwipe();
}

void TableView::cancelSwipe() {
    if (!swiped_) return;
    const IndexPath ip = *swiped_;
    // Cleared before the callback, so a delegate that calls cancelSwipe again finds nothing to
    // end.
    swiped_.reset();
    if (auto d = tableDelegate()) d->tableViewDidEndEditingRow(*this, ip);
}

// Both paths must exist in the current counts, so a row can't be dropped one past the end of a
// section.
bool TableView::dragRow(IndexPath from, IndexPath to) {
    auto ds = dataSource();
    if (!editing_ || !ds || from == to || !validRow(from) || !validRow(to) || !ds->tableViewCanMoveRow(*this, from))
        return false;
    auto keep = weak_from_this().lock();
    ds->tableViewMoveRow(*this, from, to);
    // The row is already where the learner put it: the table reads the
    // rows again without checking them as an update.
    reloadData();
    return true;
}

std::vector<std::string> TableView::longPressRow(IndexPath ip) {
    auto d = tableDelegate();
    if (!d || !validRow(ip) || !d->tableViewShouldShowMenuForRow(*this, ip)) return {};
    std::vector<std::string> actions;
    for (const char* action : {kMenuActionCut, kMenuActionCopy, kMenuActionPaste})
        if (d->tableViewCanPerformAction(*this, action, ip, nullptr)) actions.push_back(action);
    return actions;
}

void TableView::chooseMenuAction(IndexPath ip, const std::string& action) {
    if (auto d = tableDelegate(); d && validRow(ip)) d->tableViewPerformAction(*this, action, ip, nullptr);
}

// Works only for a row with a cell on screen, because the accessory type is read from the cell.
bool TableView::tapAccessoryButton(IndexPath ip) {
    auto cell = cellForRow(ip);
    if (!cell || (cell->accessoryType != AccessoryDetailDisclosureButton && cell->accessoryType != AccessoryDetailButton))
        return false;
    auto keep = weak_from_this().lock();
    if (auto d = tableDelegate()) d->tableViewAccessoryButtonTapped(*this, ip);
    return true;
}

void TableView::setContentOffset(Point p, bool animated) {
    ScrollView::setContentOffset(p, animated);
    // Before the first measure there is no geometry to lay out, so scrolling then only moves the
    // offset.
    if (measured_) layoutVisible();
}

void TableView::setFrame(const Rect& f) {
    // Compared before the base call overwrites the frame. A new width calls for fresh heights and
    // frames and so a full reload, which clears the selection; a new height only changes which
    // rows are in view.
    const bool widthChanged = f.width() != frame().width();
    ScrollView::setFrame(f);
    if (measured_) {
        if (widthChanged) reloadData();
        else layoutVisible();
    }
}

// Defined here because the header only declares BatchUpdates, and destroying the unique_ptr to it
// needs the full type.
TableView::~TableView() = default;

// Only the outermost call opens a batch and saves the old counts. They come from the last measure,
// since the data source may already hold the new data.
void TableView::beginUpdates() {
    if (updateDepth_++ == 0) {
        pending_ = std::make_unique<BatchUpdates>();
        rowsBefore_ = rows_;
    }
}

void TableView::endUpdates() {
    // An end without a matching begin is ignored.
    if (updateDepth_ == 0) return;
    if (--updateDepth_ == 0) applyUpdates();
}

void TableView::applyUpdates() {
    auto ds = dataSource();
    // Taking the batch out leaves pending_ empty even if the check throws. The depth is already 0
    // by then, so the next beginUpdates starts a new batch.
    auto batch = std::move(pending_);
    // With nothing recorded there is nothing to check, but the table still reloads.
    if (!batch || batch->empty() || !ds) return reloadData();
    const int after = std::max(0, ds->numberOfSectionsInTableView(*this));
    checkBatchUpdates(*batch, rowsBefore_, after,
                      [&](int s) { return std::max(0, ds->tableViewNumberOfRowsInSection(*this, s)); }, "row");
    reloadData();
}

// Each update call outside a batch is a batch of its own.
template <class F>
void TableView::update(F&& record) {
    // On its own, a call takes the depth from 0 to 1 and back to 0, which applies it at once.
    // Inside an open batch it goes from 1 to 2 and back to 1, so the change is only recorded.
    beginUpdates();
    try {
        record(*pending_);
    } catch (...) {
        --updateDepth_;
        pending_.reset();
        throw;
    }
    endUpdates();
}

void TableView::insertRows(const std::vector<IndexPath>& rows, int animation) {
    // The animation is only noted for lastRowAnimation; the rows themselves appear through the
    // reload.
    lastRowAnimation_ = {animation, View::areAnimationsEnabled()};
    update([&](BatchUpdates& b) { b.insertedRows.insert(b.insertedRows.end(), rows.begin(), rows.end()); });
}

void TableView::deleteRows(const std::vector<IndexPath>& rows, int animation) {
    lastRowAnimation_ = {animation, View::areAnimationsEnabled()};
    update([&](BatchUpdates& b) { b.deletedRows.insert(b.deletedRows.end(), rows.begin(), rows.end()); });
}

void TableView::reloadRows(const std::vector<IndexPath>& rows, int) {
    update([&](BatchUpdates& b) { b.reloadedRows.insert(b.reloadedRows.end(), rows.begin(), rows.end()); });
}

void TableView::moveRow(IndexPath from, IndexPath to) {
    update([&](BatchUpdates& b) { b.movedRows.emplace_back(from, to); });
}

void TableView::insertSections(const std::vector<int>& sections, int) {
    update([&](BatchUpdates& b) { b.insertedSections.insert(b.insertedSections.end(), sections.begin(), sections.end()); });
}

void TableView::deleteSections(const std::vector<int>& sections, int) {
    update([&](BatchUpdates& b) { b.deletedSections.insert(b.deletedSections.end(), sections.begin(), sections.end()); });
}

void TableView::reloadSections(const std::vector<int>& sections, int) {
    update([&](BatchUpdates& b) { b.reloadedSections.insert(b.reloadedSections.end(), sections.begin(), sections.end()); });
}

void TableView::moveSection(int from, int to) {
    update([&](BatchUpdates& b) { b.movedSections.emplace_back(from, to); });
}

std::optional<IndexPath> TableView::indexPathForRowAtPoint(Point p) const {
    for (int s = 0; s < int(geometry_.size()); ++s)
        for (int r = 0; r < int(geometry_[std::size_t(s)].rowTops.size()); ++r) {
            const Rect rr = rectForRow(IndexPath{s, r});
            // Top and left edges belong to the row, bottom and right do not, so with 44 high rows
            // from 0 the point y 44 falls in row 1 alone.
            if (p.y >= rr.minY() && p.y < rr.maxY() && p.x >= rr.minX() && p.x < rr.maxX()) return IndexPath{s, r};
        }
    return std::nullopt;
}

std::vector<IndexPath> TableView::indexPathsForRowsInRect(const Rect& r) const {
    std::vector<IndexPath> out;
    for (int s = 0; s < int(geometry_.size()); ++s)
        for (int row = 0; row < int(geometry_[std::size_t(s)].rowTops.size()); ++row) {
            const Rect rr = rectForRow(IndexPath{s, row});
            // Only the vertical range is compared; the rect's x and width play no part.
            if (rr.maxY() > r.minY() && rr.minY() < r.maxY()) out.push_back(IndexPath{s, row});
        }
    return out;
}

std::vector<IndexPath> TableView::indexPathsForSelectedRows() const {
    if (!selected_) return {};
    return {*selected_};
}

// Drops the old selection first, so an empty or too large path leaves nothing selected. A
// scrollPosition of 0 means no scrolling.
void TableView::selectRow(std::optional<IndexPath> ip, bool, int scrollPosition) {
    if (selected_) deselectRow(*selected_, false);
    if (!ip || ip->section >= numberOfSections() || ip->row >= numberOfRowsInSection(ip->section)) return;
    selected_ = ip;
    if (auto c = cellForRow(*ip)) c->setSelected(true, false);
    if (scrollPosition != 0) scrollToRow(*ip, scrollPosition, false);
}

}  // namespace ui
