/*
 * An instance is where two streams of calls meet: the view's questions and events come in through
 * the data source and delegate overrides, and notices of ads loaded or removed come in from the
 * stream placer. It shares ownership of the view, the stream placer and the timer, but holds the
 * original data source and delegate only weakly. Instances come from the two factories, since the
 * constructor is private. The qn_ functions after the class mirror the view's own operations and
 * take the view rather than the placer, so calling code can keep working with the view it already
 * has.
 */
#pragma once
// The collection view counterpart of the table ad placer: it stands in as
// the view's data source and delegate, answers for ad items itself, passes
// everything about content items on with original index paths, and leaves
// placement to the stream placer it owns. Its visible-item poll runs from
// creation. When it goes away it gives the view its data source and
// delegate back.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ads/QNStreamAdPlacer.h"
#include "platform/ui/CollectionView.h"

// Both are named here only by reference or inside a shared_ptr, for which a declaration is enough.
// A source file that calls into either needs its full header.
class QNAdPositioning;
class QNTimer;

class QNCollectionViewAdPlacer : public ui::CollectionViewDataSource,
                                 public ui::CollectionViewDelegate,
                                 public QNStreamAdPlacerDelegate,
                                 public std::enable_shared_from_this<QNCollectionViewAdPlacer> {
public:
    // A quarter of a second means four polls a second.
    static constexpr double kInsertionPollSeconds = 0.25;

    // The view controller is taken weakly, so handing it over here does not keep a screen alive.
    static std::shared_ptr<QNCollectionViewAdPlacer> placerWithCollectionView(
        const std::shared_ptr<ui::CollectionView>& collectionView, std::weak_ptr<ui::ViewController> viewController,
        QNAdRenderingClass defaultAdRenderingClass);
    static std::shared_ptr<QNCollectionViewAdPlacer> placerWithCollectionView(
        const std::shared_ptr<ui::CollectionView>& collectionView, std::weak_ptr<ui::ViewController> viewController,
        const QNAdPositioning& adPositioning, QNAdRenderingClass defaultAdRenderingClass);
    // The members are still intact while the destructor's body runs, so the view can be reached to
    // hand its originals back. shared_from_this throws by then, so nothing called from here may
    // depend on it.
    ~QNCollectionViewAdPlacer() override;

    const std::shared_ptr<QNStreamAdPlacer>& streamAdPlacer() const { return streamAdPlacer_; }
    const std::shared_ptr<ui::CollectionView>& collectionView() const { return collectionView_; }
    // Being weak, both originals must be kept alive by their owner. Lock them for each use and be
    // ready for null, because either can go away while the view is still on screen.
    std::weak_ptr<ui::CollectionViewDataSource> originalDataSource;
    std::weak_ptr<ui::CollectionViewDelegate> originalDelegate;
    const std::shared_ptr<QNTimer>& insertionTimer() const { return insertionTimer_; }

    // Leaving targeting out gives an empty optional, which stays distinguishable from a targeting
    // object with nothing set.
    void loadAdsForAdUnitID(const std::string& adUnitID,
                            std::optional<QNNativeAdRequestTargeting> targeting = std::nullopt);
    void updateVisibleCells();

    int numberOfSectionsInCollectionView(ui::CollectionView& view) override;
    // The answer has to count ads as well as content, or the view would not ask for the last
    // items: ten content items with two ads among them make twelve.
    int collectionViewNumberOfItemsInSection(ui::CollectionView& view, int section) override;
    // The view's paths count ad items. With a single ad at item 2 of a section, the view's item 3
    // is content item 2, while items 0 and 1 are the same in both numberings.
    std::shared_ptr<ui::CollectionViewCell> collectionViewCellForItem(ui::CollectionView& view, ui::IndexPath ip) override;
    ui::Size collectionViewSizeForItem(ui::CollectionView& view, ui::CollectionViewLayout& layout, ui::IndexPath ip) override;
    ui::Size collectionViewReferenceSizeForHeader(ui::CollectionView& view, ui::CollectionViewLayout& layout,
                                                  int section) override;
    bool collectionViewShouldSelectItem(ui::CollectionView& view, ui::IndexPath ip) override;
    void collectionViewDidSelectItem(ui::CollectionView& view, ui::IndexPath ip) override;
    // The placer occupies the view's only delegate slot, so the original delegate hears of
    // scrolling only through these overrides. A delegate callback added to the base class needs an
    // override here too, or it stops at the base version.
    void scrollViewDidScroll(ui::ScrollView& view) override;
    void scrollViewWillBeginDragging(ui::ScrollView& view) override;
    void scrollViewDidEndDragging(ui::ScrollView& view, bool willDecelerate) override;
    void scrollViewDidEndDecelerating(ui::ScrollView& view) override;
    void scrollViewDidEndScrollingAnimation(ui::ScrollView& view) override;
    void adPlacerDidLoadAdAtIndexPath(QNStreamAdPlacer& placer, ui::IndexPath ip) override;
    void adPlacerDidRemoveAdsAtIndexPaths(QNStreamAdPlacer& placer, const std::vector<ui::IndexPath>& paths) override;

private:
    // Taking no arguments, the constructor leaves the members empty for the factories to fill.
    // Steps that need a weak reference to the placer must also wait until a shared_ptr owns it.
    QNCollectionViewAdPlacer() = default;

    std::shared_ptr<QNStreamAdPlacer> streamAdPlacer_;
    std::shared_ptr<ui::CollectionView> collectionView_;
    QNAdRenderingClass defaultAdRenderingClass_;
    std::shared_ptr<QNTimer> insertionTimer_;
};

void qn_setAdPlacer(const ui::CollectionView& view, const std::shared_ptr<QNCollectionViewAdPlacer>& placer);
std::shared_ptr<QNCollectionViewAdPlacer> qn_adPlacer(const ui::CollectionView& view);

// Setting the view's own data source directly would push the placer out of that slot; the same
// goes for the delegate.
void qn_setDataSource(ui::CollectionView& view, const std::shared_ptr<ui::CollectionViewDataSource>& dataSource);
std::shared_ptr<ui::CollectionViewDataSource> qn_dataSource(const ui::CollectionView& view);
void qn_setDelegate(ui::CollectionView& view, const std::shared_ptr<ui::CollectionViewDelegate>& delegate);
std::shared_ptr<ui::CollectionViewDelegate> qn_delegate(const ui::CollectionView& view);
void qn_reloadData(ui::CollectionView& view);
std::shared_ptr<ui::CollectionViewCell> qn_dequeueReusableCell(ui::CollectionView& view, const std::string& identifier,
                                                               ui::IndexPath ip);
std::vector<ui::IndexPath> qn_indexPathsForSelectedItems(ui::CollectionView& view);
// Do not carry a path between the two numberings unconverted: with one ad ahead of it in its
// section, content item 4 is the view's item 5.
void qn_selectItem(ui::CollectionView& view, ui::IndexPath ip, bool animated, int scrollPosition);
void qn_deselectItem(ui::CollectionView& view, ui::IndexPath ip, bool animated);
// This and the two lookups below can come back empty, so test the result before dereferencing it.
std::optional<ui::Rect> qn_layoutAttributesForItem(ui::CollectionView& view, ui::IndexPath ip);
std::optional<ui::IndexPath> qn_indexPathForItemAtPoint(ui::CollectionView& view, ui::Point p);
std::optional<ui::IndexPath> qn_indexPathForCell(ui::CollectionView& view, const ui::CollectionViewCell& cell);
std::shared_ptr<ui::CollectionViewCell> qn_cellForItem(ui::CollectionView& view, ui::IndexPath ip);
std::vector<std::shared_ptr<ui::CollectionViewCell>> qn_visibleCells(ui::CollectionView& view);
std::vector<ui::IndexPath> qn_indexPathsForVisibleItems(ui::CollectionView& view);
void qn_scrollToItem(ui::CollectionView& view, ui::IndexPath ip, int scrollPosition, bool animated);
void qn_insertSections(ui::CollectionView& view, const std::vector<int>& sections);
void qn_deleteSections(ui::CollectionView& view, const std::vector<int>& sections);
void qn_reloadSections(ui::CollectionView& view, const std::vector<int>& sections);
void qn_moveSection(ui::CollectionView& view, int from, int to);
void qn_insertItems(ui::CollectionView& view, const std::vector<ui::IndexPath>& items);
void qn_deleteItems(ui::CollectionView& view, const std::vector<ui::IndexPath>& items);
void qn_reloadItems(ui::CollectionView& view, const std::vector<ui::IndexPath>& items);
void qn_moveItem(ui::CollectionView& view, ui::IndexPath from, ui::IndexPath to);
