/*
 * Keeps a cell for each item of a data source and sets the cells in wrapped rows inside a scroll
 * view. reloadData does the main work: it empties the cells in use into the reuse pool, computes
 * every frame, then asks the data source for cells, which it can draw from that pool through
 * dequeueReusableCell. Queries and selection read the maps this leaves behind. Insertions,
 * deletions and moves are only recorded, then checked when the outermost batch closes and followed
 * by a full reload.
 */
#include "platform/ui/CollectionView.h"

#include <algorithm>
#include <stdexcept>

#include "platform/sys/MainLoop.h"
#include "platform/ui/BatchUpdates.h"

namespace ui {

const std::shared_ptr<View>& CollectionViewCell::contentView() {
    if (!contentView_) {
        contentView_ = std::make_shared<View>(bounds());
        contentView_->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
        addSubview(contentView_);
    }
    return contentView_;
}

// A null layout is replaced by a flow layout, so reloadData can pass *layout_ to the delegate
// without a check.
CollectionView::CollectionView(const Rect& frame, std::shared_ptr<CollectionViewLayout> layout)
    : ScrollView(frame), layout_(layout ? std::move(layout) : std::make_shared<CollectionViewFlowLayout>()) {}

// Defined here, where BatchUpdates is complete: the header only declares it, and the unique_ptr
// pending_ needs the full type to delete it.
CollectionView::~CollectionView() = default;

void CollectionView::setCollectionDelegate(const std::shared_ptr<CollectionViewDelegate>& d) {
    delegate_ = d;
    setDelegate(std::static_pointer_cast<ScrollViewDelegate>(d));
}

void CollectionView::registerCell(const std::string& identifier,
                                  std::function<std::shared_ptr<CollectionViewCell>()> maker) {
    makers_[identifier] = std::move(maker);
}

// Takes the cell pooled last, and runs the maker only when the pool is empty. The identifier set
// on a new cell is the key reloadData later pools it under.
std::shared_ptr<CollectionViewCell> CollectionView::dequeueReusableCell(const std::string& identifier, IndexPath) {
    auto& pool = pool_[identifier];
    if (!pool.empty()) {
        auto cell = pool.back();
        pool.pop_back();
        return cell;
    }
    auto it = makers_.find(identifier);
    if (it == makers_.end())
        throw std::logic_error("could not dequeue a cell with identifier " + identifier +
                               ": register a class for it first");
    auto cell = it->second();
    cell->setReuseIdentifier(identifier);
    return cell;
}

int CollectionView::numberOfItemsInSection(int s) const {
    return s >= 0 && s < int(counts_.size()) ? counts_[std::size_t(s)] : 0;
}

void CollectionView::reloadData() {
    // Cells go back to the pool before the data source is asked for new ones, so this same reload
    // can reuse them. Selection is cleared first, so prepareForReuse sees an unselected cell.
    for (auto& [ip, cell] : cells_) {
        cell->removeFromSuperview();
        cell->setSelected(false);
        cell->prepareForReuse();
        pool_[cell->reuseIdentifier()].push_back(cell);
    }
    cells_.clear();
    frames_.clear();
    selected_.clear();
    auto ds = dataSource_.lock();
    auto d = delegate_.lock();
    auto flow = std::dynamic_pointer_cast<CollectionViewFlowLayout>(layout_);
    const CollectionViewFlowLayout defaults;
    const CollectionViewFlowLayout& f = flow ? *flow : defaults;
    const int sections = ds ? std::max(0, ds->numberOfSectionsInCollectionView(*this)) : 0;
    counts_.assign(std::size_t(sections), 0);
    const CGFloat w = bounds().width();
    CGFloat y = 0;
    for (int s = 0; s < sections; ++s) {
        counts_[std::size_t(s)] = std::max(0, ds->collectionViewNumberOfItemsInSection(*this, s));
        Size header = d ? d->collectionViewReferenceSizeForHeader(*this, *layout_, s) : Size{-1, -1};
        if (header.height < 0) header = f.headerReferenceSize;
        y += header.height + f.sectionInset.top;
        CGFloat x = f.sectionInset.left, rowHeight = 0;
        for (int i = 0; i < counts_[std::size_t(s)]; ++i) {
            const IndexPath ip{s, i};
            Size size = d ? d->collectionViewSizeForItem(*this, *layout_, ip) : Size{-1, -1};
            if (size.width < 0 || size.height < 0) size = f.itemSize;
            // An item wraps when its right edge would pass the inset. The first in a row never
            // does, so one that is too wide leaves no empty row above it. With width 320, no
            // insets, items 100 wide and spacing 10, items start at 0, 110 and 220; the third ends
            // exactly at 320 and fits, while the fourth would start at 330 and moves down.
            if (x > f.sectionInset.left && x + size.width > w - f.sectionInset.right) {
                x = f.sectionInset.left;
                y += rowHeight + f.minimumLineSpacing;
                rowHeight = 0;
            }
            frames_[ip] = Rect(x, y, size.width, size.height);
            x += size.width + f.minimumInteritemSpacing;
            rowHeight = std::max(rowHeight, size.height);
        }
        // Only a wrap adds a row's height to y, so the last row is added here; an empty section
        // takes up just its header and insets.
        y += rowHeight + f.sectionInset.bottom;
    }
    setContentSize(Size{w, y});
    if (!ds) return;
    for (const auto& [ip, frame] : frames_) {
        auto cell = ds->collectionViewCellForItem(*this, ip);
        if (!cell) throw std::logic_error("collection view data source gave no cell");
        cell->setFrame(frame);
        addSubview(cell);
        cells_[ip] = cell;
    }
}

std::shared_ptr<CollectionViewCell> CollectionView::cellForItem(IndexPath ip) const {
    auto it = cells_.find(ip);
    return it == cells_.end() ? nullptr : it->second;
}

std::optional<Rect> CollectionView::frameForItem(IndexPath ip) const {
    auto it = frames_.find(ip);
    if (it == frames_.end()) return std::nullopt;
    return it->second;
}

// Returns every cell, including those scrolled out of the bounds, since reloadData makes one per
// item; indexPathsForVisibleItems is the one that tests frames.
std::vector<std::shared_ptr<CollectionViewCell>> CollectionView::visibleCells() const {
    std::vector<std::shared_ptr<CollectionViewCell>> out;
    for (auto& [ip, c] : cells_) out.push_back(c);
    return out;
}

void CollectionView::selectItemByTap(IndexPath ip) {
    if (!cells_.count(ip)) return;
    // Holds the view, if shared pointers own it, until the method returns, since a delegate call
    // may drop the last other reference.
    auto keep = weak_from_this().lock();
    auto d = delegate_.lock();
    if (d && !d->collectionViewShouldSelectItem(*this, ip)) return;
    selected_.push_back(ip);
    cells_[ip]->setSelected(true);
    if (d) d->collectionViewDidSelectItem(*this, ip);
}

void CollectionView::deselectItem(IndexPath ip, bool) {
    selected_.erase(std::remove(selected_.begin(), selected_.end(), ip), selected_.end());
    if (auto c = cellForItem(ip)) c->setSelected(false);
}

std::vector<IndexPath> CollectionView::indexPathsForSelectedItems() const { return selected_; }

std::vector<IndexPath> CollectionView::indexPathsForVisibleItems() const {
    std::vector<IndexPath> out;
    // The strict comparisons leave out items that only touch an edge: with the bounds ending at y
    // 100, a frame starting at 100 is not listed.
    const Rect seen = bounds();
    for (auto& [ip, f] : frames_)
        if (f.maxY() > seen.minY() && f.minY() < seen.maxY() && f.maxX() > seen.minX() && f.minX() < seen.maxX())
            out.push_back(ip);
    return out;
}

std::optional<IndexPath> CollectionView::indexPathForItemAtPoint(Point p) const {
    for (auto& [ip, f] : frames_)
        if (p.x >= f.minX() && p.x < f.maxX() && p.y >= f.minY() && p.y < f.maxY()) return ip;
    return std::nullopt;
}

std::optional<IndexPath> CollectionView::indexPathForCell(const CollectionViewCell& cell) const {
    for (auto& [ip, c] : cells_)
        if (c.get() == &cell) return ip;
    return std::nullopt;
}

void CollectionView::scrollToItem(IndexPath ip, int, bool animated) {
    if (auto f = frameForItem(ip)) scrollRectToVisible(*f, animated);
}

void CollectionView::selectItem(IndexPath ip, bool, int scrollPosition) {
    if (!cells_.count(ip)) return;
    if (std::find(selected_.begin(), selected_.end(), ip) == selected_.end()) selected_.push_back(ip);
    cells_[ip]->setSelected(true);
    if (scrollPosition != 0) scrollToItem(ip, scrollPosition, false);
}

void CollectionView::beginBatch() {
    // Only the outermost level opens a record; nested calls add to it. The counts copied here are
    // those of the last reload, whatever the data source has changed since.
    if (batchDepth_++ == 0) {
        pending_ = std::make_unique<BatchUpdates>();
        countsBefore_ = counts_;
    }
}

void CollectionView::endBatch() {
    if (batchDepth_ == 0 || --batchDepth_ > 0) return;
    auto batch = std::move(pending_);
    auto ds = dataSource_.lock();
    if (batch && !batch->empty() && ds) {
        // The data source is counted now, so it must already hold the new contents when the
        // outermost batch closes; for a lone insertItems, that means before the call.
        const int after = std::max(0, ds->numberOfSectionsInCollectionView(*this));
        checkBatchUpdates(*batch, countsBefore_, after,
                          [&](int s) { return std::max(0, ds->collectionViewNumberOfItemsInSection(*this, s)); },
                          "item");
    }
    reloadData();
}

void CollectionView::performBatchUpdates(const std::function<void()>& updates,
                                         std::function<void(bool finished)> completion) {
    beginBatch();
    try {
        if (updates) updates();
    } catch (...) {
        // A throw abandons the whole batch, outer levels included, without a reload.
        batchDepth_ = 0;
        pending_.reset();
        throw;
    }
    endBatch();
    if (completion) sys::MainLoop::shared().post([completion] { completion(true); });
}

// Directly inside performBatchUpdates the depth goes from 1 to 2 and back, so nothing reloads yet;
// a call on its own returns the depth to 0 and reloads at once.
template <class F>
void CollectionView::update(F&& record) {
    beginBatch();
    record(*pending_);
    endBatch();
}

void CollectionView::insertItems(const std::vector<IndexPath>& items) {
    update([&](BatchUpdates& b) { b.insertedRows.insert(b.insertedRows.end(), items.begin(), items.end()); });
}
void CollectionView::deleteItems(const std::vector<IndexPath>& items) {
    update([&](BatchUpdates& b) { b.deletedRows.insert(b.deletedRows.end(), items.begin(), items.end()); });
}
void CollectionView::reloadItems(const std::vector<IndexPath>& items) {
    update([&](BatchUpdates& b) { b.reloadedRows.insert(b.reloadedRows.end(), items.begin(), items.end()); });
}
void CollectionView::moveItem(IndexPath from, IndexPath to) {
    update([&](BatchUpdates& b) { b.movedRows.emplace_back(from, to); });
}
void CollectionView::insertSections(const std::vector<int>& sections) {
    update([&](BatchUpdates& b) { b.insertedSections.insert(b.insertedSections.end(), sections.begin(), sections.end()); });
}
void CollectionView::deleteSections(const std::vector<int>& sections) {
    update([&](BatchUpdates& b) { b.deletedSections.insert(b.deletedSections.end(), sections.begin(), sections.end()); });
}
void CollectionView::reloadSections(const std::vector<int>& sections) {
    update([&](BatchUpdates& b) { b.reloadedSections.insert(b.reloadedSections.end(), sections.begin(), sections.end()); });
}
void CollectionView::moveSection(int from, int to) {
    update([&](BatchUpdates& b) { b.movedSections.emplace_back(from, to); });
}

}  // namespace ui
