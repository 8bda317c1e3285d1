/*
 * Puts ads into a collection view by standing between it and the app's data source and delegate.
 * Two numberings meet here: adjusted index paths count the ads and are what the view uses,
 * original ones count the app's content alone. Calls from the view arrive adjusted and reach the
 * app as original; the qn_ functions take the app's original paths and convert the other way. The
 * stream placer does the converting and says when ads come and go, and a timer tells it which
 * items are visible.
 */
#include "ads/QNCollectionViewAdPlacer.h"

#include <map>

#include "ads/QNAdPositioning.h"
#include "ads/QNCoreInstanceProvider.h"
#include "ads/QNInstanceProvider.h"
#include "ads/QNTimer.h"

using ui::IndexPath;

namespace {

// Links a view, by address, to its placer. The weak value leaves ownership with whoever made the
// placer, and the placer in turn holds its view, so the address of a linked view is not reused
// while its placer lives.
std::map<const ui::CollectionView*, std::weak_ptr<QNCollectionViewAdPlacer>>& collectionPlacerLinks() {
    // Never destroyed: a placer's destructor looks its view up here, and at
    // exit placers may still go after this static would have.
    static auto& links = *new std::map<const ui::CollectionView*, std::weak_ptr<QNCollectionViewAdPlacer>>();
    return links;
}

// Without a placer the path goes through unchanged, which lets the qn_ functions serve a plain
// view too.
IndexPath adjustedItem(const std::shared_ptr<QNCollectionViewAdPlacer>& placer, IndexPath ip) {
    return placer ? placer->streamAdPlacer()->adjustedIndexPathForOriginalIndexPath(ip) : ip;
}
std::vector<IndexPath> adjustedItems(const std::shared_ptr<QNCollectionViewAdPlacer>& placer,
                                     const std::vector<IndexPath>& ips) {
    return placer ? placer->streamAdPlacer()->adjustedIndexPathsForOriginalIndexPaths(ips) : ips;
}
std::optional<IndexPath> originalItem(const std::shared_ptr<QNCollectionViewAdPlacer>& placer,
                                      std::optional<IndexPath> ip) {
    if (!placer || !ip) return ip;
    return placer->streamAdPlacer()->originalIndexPathForAdjustedIndexPath(*ip);
}
std::vector<IndexPath> originalItems(const std::shared_ptr<QNCollectionViewAdPlacer>& placer,
                                     const std::vector<IndexPath>& ips) {
    return placer ? placer->streamAdPlacer()->originalIndexPathsForAdjustedIndexPaths(ips) : ips;
}

}  // namespace

std::shared_ptr<QNCollectionViewAdPlacer> QNCollectionViewAdPlacer::placerWithCollectionView(
    const std::shared_ptr<ui::CollectionView>& collectionView, std::weak_ptr<ui::ViewController> viewController,
    QNAdRenderingClass defaultAdRenderingClass) {
    return placerWithCollectionView(collectionView, std::move(viewController), QNServerAdPositioning(),
                                    std::move(defaultAdRenderingClass));
}

// The view's data source and delegate become the originals, and the placer takes their place. The
// link map and the view refer to the placer weakly, so the caller has to keep the returned pointer
// for as long as ads should show.
std::shared_ptr<QNCollectionViewAdPlacer> QNCollectionViewAdPlacer::placerWithCollectionView(
    const std::shared_ptr<ui::CollectionView>& collectionView, std::weak_ptr<ui::ViewController> viewController,
    const QNAdPositioning& adPositioning, QNAdRenderingClass defaultAdRenderingClass) {
    std::shared_ptr<QNCollectionViewAdPlacer> placer(new QNCollectionViewAdPlacer());
    placer->collectionView_ = collectionView;
    placer->streamAdPlacer_ = QNInstanceProvider::sharedProvider().buildStreamAdPlacerWithViewController(
        std::move(viewController), adPositioning, defaultAdRenderingClass);
    placer->streamAdPlacer_->delegate = std::static_pointer_cast<QNStreamAdPlacerDelegate>(placer);
    placer->insertionTimer_ = QNCoreInstanceProvider::sharedProvider().buildQNTimerWithTimeInterval(
        kInsertionPollSeconds, placer, &QNCollectionViewAdPlacer::updateVisibleCells, true);
    placer->insertionTimer_->runLoopMode = sys::RunMode::Common;
    placer->insertionTimer_->scheduleNow();
    // Read before the view is given the placer; the other way round the placer would become its
    // own original and forward calls to itself without end.
    placer->originalDataSource = collectionView->dataSource();
    placer->originalDelegate = collectionView->collectionDelegate();
    collectionView->setDataSource(std::static_pointer_cast<ui::CollectionViewDataSource>(placer));
    collectionView->setCollectionDelegate(std::static_pointer_cast<ui::CollectionViewDelegate>(placer));
    placer->defaultAdRenderingClass_ = std::move(defaultAdRenderingClass);
    const auto identifier = placer->streamAdPlacer_->reuseIdentifierForRenderingClassAtIndexPath();
    // The maker is copied into the registration, which can outlive the placer; a class without one
    // gives a plain cell.
    auto make = placer->defaultAdRenderingClass_.makeCollectionCell;
    collectionView->registerCell(identifier, [make] {
        return make ? make() : std::make_shared<ui::CollectionViewCell>();
    });
    // Linked before the reload, so that app code run by it, such as a data source calling
    // qn_dequeueReusableCell, already has its paths converted.
    qn_setAdPlacer(*collectionView, placer);
    // Asked again through the placer, as the platform's view does once its
    // data source changes: the stream placer learns the counts this way.
    collectionView->reloadData();
    return placer;
}

QNCollectionViewAdPlacer::~QNCollectionViewAdPlacer() {
    if (insertionTimer_) insertionTimer_->invalidate();
    // A newer placer may have taken over the view's entry. Weak pointers to this object have
    // expired by now, so an expired entry can go, while a live one belongs to the newer placer and
    // stays.
    auto link = collectionPlacerLinks().find(collectionView_.get());
    if (link != collectionPlacerLinks().end() && link->second.expired()) collectionPlacerLinks().erase(link);
    // Give the view back its content data source and delegate: its links
    // to this placer are dead now.
    if (!collectionView_->dataSource()) collectionView_->setDataSource(originalDataSource);
    // A delegate that is still there was set by somebody else and is left alone. When the app's
    // own delegate has gone as well, the view's link is emptied.
    if (!collectionView_->collectionDelegate()) {
        if (auto d = originalDelegate.lock()) collectionView_->setCollectionDelegate(d);
        else collectionView_->setDelegate(std::weak_ptr<ui::ScrollViewDelegate>());
    }
    // The counts now come without ads, so the view has to ask for them again.
    collectionView_->reloadData();
}

void QNCollectionViewAdPlacer::loadAdsForAdUnitID(const std::string& adUnitID,
                                                  std::optional<QNNativeAdRequestTargeting> targeting) {
    streamAdPlacer_->loadAdsForAdUnitID(adUnitID, std::move(targeting));
}

void QNCollectionViewAdPlacer::updateVisibleCells() {
    // These are original paths. With nothing visible the stream placer keeps the last list it was
    // given.
    auto visible = qn_indexPathsForVisibleItems(*collectionView_);
    if (!visible.empty()) streamAdPlacer_->setVisibleIndexPaths(std::move(visible));
}

// Ads are items inside the app's sections and add no section, so section numbers are the same on
// both sides.
int QNCollectionViewAdPlacer::numberOfSectionsInCollectionView(ui::CollectionView& view) {
    auto ds = originalDataSource.lock();
    return ds ? ds->numberOfSectionsInCollectionView(view) : 0;
}

int QNCollectionViewAdPlacer::collectionViewNumberOfItemsInSection(ui::CollectionView& view, int section) {
    auto ds = originalDataSource.lock();
    const int count = ds ? ds->collectionViewNumberOfItemsInSection(view, section) : 0;
    // The stream placer learns the app's own count here, each time the view asks, and the view
    // gets the count with ads. A data source that has gone counts as 0 items.
    streamAdPlacer_->setItemCount(count, section);
    return streamAdPlacer_->adjustedNumberOfItems(count, section);
}

std::shared_ptr<ui::CollectionViewCell> QNCollectionViewAdPlacer::collectionViewCellForItem(ui::CollectionView& view,
                                                                                            IndexPath ip) {
    // Tested first, because an ad's path means nothing to the app's data source. Content is asked
    // for under the app's numbering: with one ad at item 2, the view's item 5 is the app's item 4.
    if (streamAdPlacer_->isAdAtIndexPath(ip)) {
        auto cell = view.dequeueReusableCell(streamAdPlacer_->reuseIdentifierForRenderingClassAtIndexPath(ip), ip);
        cell->setClipsToBounds(true);
        streamAdPlacer_->renderAdAtIndexPath(ip, cell);
        return cell;
    }
    auto ds = originalDataSource.lock();
    auto original = streamAdPlacer_->originalIndexPathForAdjustedIndexPath(ip);
    if (!ds || !original) return std::make_shared<ui::CollectionViewCell>();
    return ds->collectionViewCellForItem(view, *original);
}

ui::Size QNCollectionViewAdPlacer::collectionViewSizeForItem(ui::CollectionView& view, ui::CollectionViewLayout& layout,
                                                            IndexPath ip) {
    if (streamAdPlacer_->isAdAtIndexPath(ip)) return streamAdPlacer_->sizeForAdAtIndexPath(ip, view.bounds().width());
    auto d = originalDelegate.lock();
    auto original = streamAdPlacer_->originalIndexPathForAdjustedIndexPath(ip);
    // {-1, -1} stands for no size from the app: its delegate has gone or the item has no original
    // path.
    return d && original ? d->collectionViewSizeForItem(view, layout, *original) : ui::Size{-1, -1};
}

ui::Size QNCollectionViewAdPlacer::collectionViewReferenceSizeForHeader(ui::CollectionView& view,
                                                                       ui::CollectionViewLayout& layout, int section) {
    auto d = originalDelegate.lock();
    return d ? d->collectionViewReferenceSizeForHeader(view, layout, section) : ui::Size{-1, -1};
}

bool QNCollectionViewAdPlacer::collectionViewShouldSelectItem(ui::CollectionView& view, IndexPath ip) {
    // The app is not asked about an ad; the view's own setting decides, as it does when no
    // delegate is there.
    if (streamAdPlacer_->isAdAtIndexPath(ip)) return view.allowsSelection;
    auto d = originalDelegate.lock();
    auto original = streamAdPlacer_->originalIndexPathForAdjustedIndexPath(ip);
    return d && original ? d->collectionViewShouldSelectItem(view, *original) : view.allowsSelection;
}

void QNCollectionViewAdPlacer::collectionViewDidSelectItem(ui::CollectionView& view, IndexPath ip) {
    // Selecting an ad shows its content and does not reach the app's delegate. The item is
    // deselected at once, so that no ad stays in the selection.
    if (streamAdPlacer_->isAdAtIndexPath(ip)) {
        streamAdPlacer_->displayContentForAdAtAdjustedIndexPath(ip);
        view.deselectItem(ip, false);
        return;
    }
    auto d = originalDelegate.lock();
    if (auto original = streamAdPlacer_->originalIndexPathForAdjustedIndexPath(ip); d && original)
        d->collectionViewDidSelectItem(view, *original);
}

// The placer holds the view's delegate slot, so scroll events have to be handed on from here; one
// that is not forwarded does not reach the app's delegate.
void QNCollectionViewAdPlacer::scrollViewDidScroll(ui::ScrollView& v) {
    if (auto d = originalDelegate.lock()) d->scrollViewDidScroll(v);
}
void QNCollectionViewAdPlacer::scrollViewWillBeginDragging(ui::ScrollView& v) {
    if (auto d = originalDelegate.lock()) d->scrollViewWillBeginDragging(v);
}
void QNCollectionViewAdPlacer::scrollViewDidEndDragging(ui::ScrollView& v, bool willDecelerate) {
    if (auto d = originalDelegate.lock()) d->scrollViewDidEndDragging(v, willDecelerate);
}
void QNCollectionViewAdPlacer::scrollViewDidEndDecelerating(ui::ScrollView& v) {
    if (auto d = originalDelegate.lock()) d->scrollViewDidEndDecelerating(v);
}
void QNCollectionViewAdPlacer::scrollViewDidEndScrollingAnimation(ui::ScrollView& v) {
    if (auto d = originalDelegate.lock()) d->scrollViewDidEndScrollingAnimation(v);
}

void QNCollectionViewAdPlacer::adPlacerDidLoadAdAtIndexPath(QNStreamAdPlacer&, IndexPath ip) {
    const bool previous = ui::View::areAnimationsEnabled();
    auto visible = collectionView_->indexPathsForVisibleItems();
    // Relies on the visible paths being in ascending order. With item 7 last in view, an ad at
    // item 3 or 7 may animate and one at item 9 goes in without animation. Animations that were
    // already off stay off.
    const bool atOrAbove = visible.empty() || !(visible.back() < ip);
    ui::View::setAnimationsEnabled(previous && atOrAbove);
    collectionView_->insertItems({ip});
    ui::View::setAnimationsEnabled(previous);
}

void QNCollectionViewAdPlacer::adPlacerDidRemoveAdsAtIndexPaths(QNStreamAdPlacer&, const std::vector<IndexPath>& paths) {
    // Saved by value for the completion, which can run after this method has returned; the update
    // block captures by reference and so counts on running within the call.
    const bool previous = ui::View::areAnimationsEnabled();
    ui::View::setAnimationsEnabled(false);
    auto view = collectionView_;
    // Animations stay off until the batch has completed.
    view->performBatchUpdates([&] { view->deleteItems(paths); },
                              [previous](bool) { ui::View::setAnimationsEnabled(previous); });
}

void qn_setAdPlacer(const ui::CollectionView& view, const std::shared_ptr<QNCollectionViewAdPlacer>& placer) {
    if (placer) collectionPlacerLinks()[&view] = placer;
    else collectionPlacerLinks().erase(&view);
}

// An entry whose placer has gone gives null, the same as no entry.
std::shared_ptr<QNCollectionViewAdPlacer> qn_adPlacer(const ui::CollectionView& view) {
    auto it = collectionPlacerLinks().find(&view);
    return it == collectionPlacerLinks().end() ? nullptr : it->second.lock();
}

void qn_setDataSource(ui::CollectionView& view, const std::shared_ptr<ui::CollectionViewDataSource>& dataSource) {
    // Set on the view itself, the new data source would push the placer out, and the ads with it.
    // With a placer nothing is reloaded here.
    if (auto placer = qn_adPlacer(view)) placer->originalDataSource = dataSource;
    else view.setDataSource(dataSource);
}

std::shared_ptr<ui::CollectionViewDataSource> qn_dataSource(const ui::CollectionView& view) {
    auto placer = qn_adPlacer(view);
    return placer ? placer->originalDataSource.lock() : view.dataSource();
}

void qn_setDelegate(ui::CollectionView& view, const std::shared_ptr<ui::CollectionViewDelegate>& delegate) {
    if (auto placer = qn_adPlacer(view)) placer->originalDelegate = delegate;
    else view.setCollectionDelegate(delegate);
}

std::shared_ptr<ui::CollectionViewDelegate> qn_delegate(const ui::CollectionView& view) {
    auto placer = qn_adPlacer(view);
    return placer ? placer->originalDelegate.lock() : view.collectionDelegate();
}

void qn_reloadData(ui::CollectionView& view) { view.reloadData(); }

std::shared_ptr<ui::CollectionViewCell> qn_dequeueReusableCell(ui::CollectionView& view, const std::string& identifier,
                                                               IndexPath ip) {
    // The app's data source is called with original paths and passes them on to this function,
    // while the view expects the path it asked for.
    return view.dequeueReusableCell(identifier, adjustedItem(qn_adPlacer(view), ip));
}

std::vector<IndexPath> qn_indexPathsForSelectedItems(ui::CollectionView& view) {
    return originalItems(qn_adPlacer(view), view.indexPathsForSelectedItems());
}

void qn_selectItem(ui::CollectionView& view, IndexPath ip, bool animated, int scrollPosition) {
    view.selectItem(adjustedItem(qn_adPlacer(view), ip), animated, scrollPosition);
}

void qn_deselectItem(ui::CollectionView& view, IndexPath ip, bool animated) {
    view.deselectItem(adjustedItem(qn_adPlacer(view), ip), animated);
}

std::optional<ui::Rect> qn_layoutAttributesForItem(ui::CollectionView& view, IndexPath ip) {
    return view.frameForItem(adjustedItem(qn_adPlacer(view), ip));
}

std::optional<IndexPath> qn_indexPathForItemAtPoint(ui::CollectionView& view, ui::Point p) {
    return originalItem(qn_adPlacer(view), view.indexPathForItemAtPoint(p));
}

std::optional<IndexPath> qn_indexPathForCell(ui::CollectionView& view, const ui::CollectionViewCell& cell) {
    return originalItem(qn_adPlacer(view), view.indexPathForCell(cell));
}

std::shared_ptr<ui::CollectionViewCell> qn_cellForItem(ui::CollectionView& view, IndexPath ip) {
    return view.cellForItem(adjustedItem(qn_adPlacer(view), ip));
}

std::vector<std::shared_ptr<ui::CollectionViewCell>> qn_visibleCells(ui::CollectionView& view) {
    if (!qn_adPlacer(view)) return view.visibleCells();
    std::vector<std::shared_ptr<ui::CollectionViewCell>> cells;
    // Walking the content paths and converting each back keeps ad cells out of the list; an item
    // whose cell is not there is skipped.
    for (auto ip : qn_indexPathsForVisibleItems(view))
        if (auto cell = qn_cellForItem(view, ip)) cells.push_back(cell);
    return cells;
}

std::vector<IndexPath> qn_indexPathsForVisibleItems(ui::CollectionView& view) {
    return originalItems(qn_adPlacer(view), view.indexPathsForVisibleItems());
}

void qn_scrollToItem(ui::CollectionView& view, IndexPath ip, int scrollPosition, bool animated) {
    view.scrollToItem(adjustedItem(qn_adPlacer(view), ip), scrollPosition, animated);
}

void qn_insertSections(ui::CollectionView& view, const std::vector<int>& sections) {
    // The stream placer hears first, because the view's update can ask for item counts again and
    // these come through it.
    if (auto placer = qn_adPlacer(view)) placer->streamAdPlacer()->insertSections(sections);
    view.insertSections(sections);
}

void qn_deleteSections(ui::CollectionView& view, const std::vector<int>& sections) {
    if (auto placer = qn_adPlacer(view)) placer->streamAdPlacer()->deleteSections(sections);
    view.deleteSections(sections);
}

void qn_reloadSections(ui::CollectionView& view, const std::vector<int>& sections) { view.reloadSections(sections); }

void qn_moveSection(ui::CollectionView& view, int from, int to) {
    if (auto placer = qn_adPlacer(view)) placer->streamAdPlacer()->moveSection(from, to);
    view.moveSection(from, to);
}

void qn_insertItems(ui::CollectionView& view, const std::vector<IndexPath>& items) {
    auto placer = qn_adPlacer(view);
    // Conversion follows the update here, so the view gets the paths the new items have once they
    // are in. Deletion works the other way round.
    if (placer) placer->streamAdPlacer()->insertItemsAtIndexPaths(items);
    view.insertItems(adjustedItems(placer, items));
}

void qn_deleteItems(ui::CollectionView& view, const std::vector<IndexPath>& items) {
    auto placer = qn_adPlacer(view);
    view.performBatchUpdates([&] {
        // Converted while the stream placer still knows the old layout, since the view deletes by
        // the positions from before the change: once content item 4 is gone, 4 names the former
        // item 5. Ads that the stream placer drops on the way are deleted inside the same batch
        // through adPlacerDidRemoveAdsAtIndexPaths.
        const auto converted = adjustedItems(placer, items);
        if (placer) placer->streamAdPlacer()->deleteItemsAtIndexPaths(items);
        view.deleteItems(converted);
    });
}

void qn_reloadItems(ui::CollectionView& view, const std::vector<IndexPath>& items) {
    // No position changes, so the stream placer is not told.
    view.reloadItems(adjustedItems(qn_adPlacer(view), items));
}

void qn_moveItem(ui::CollectionView& view, IndexPath from, IndexPath to) {
    auto placer = qn_adPlacer(view);
    // In one batch, so that ad items the move drops go with it.
    view.performBatchUpdates([&] {
        const IndexPath adjustedFrom = adjustedItem(placer, from), adjustedTo = adjustedItem(placer, to);
        if (placer) placer->streamAdPlacer()->moveItemAtIndexPath(from, to);
        view.moveItem(adjustedFrom, adjustedTo);
    });
}
