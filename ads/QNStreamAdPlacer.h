#pragma once
// The view-independent core of the table and collection ad placers: for one
// stream it keeps the ad unit, the positioning and every section's content
// count, loads ads through the ad source, places them at waiting positions
// near the visible rows, keeps the placement data right while the content
// changes, and tells its delegate (the view placer) where ad rows appear and
// vanish. It also answers the cell questions of an ad row.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ads/QNAdRenderingClass.h"
#include "ads/QNNativeAd.h"
#include "ads/QNNativeAdRequestTargeting.h"
#include "ads/QNNativeAdSource.h"
#include "ads/QNStreamAdPlacementData.h"

class QNAdPositioning;
class QNNativePositionSource;
class QNStreamAdPlacer;

class QNStreamAdPlacerDelegate {
public:
    virtual ~QNStreamAdPlacerDelegate() = default;
    // An ad row now exists at the adjusted path.
    virtual void adPlacerDidLoadAdAtIndexPath(QNStreamAdPlacer& placer, ui::IndexPath ip) = 0;
    // Those ad rows (adjusted paths before the change) are gone.
    virtual void adPlacerDidRemoveAdsAtIndexPaths(QNStreamAdPlacer& placer, const std::vector<ui::IndexPath>& paths) = 0;
};

class QNStreamAdPlacer : public QNNativeAdSourceDelegate,
                         public QNNativeAdDelegate,
                         public std::enable_shared_from_this<QNStreamAdPlacer> {
public:
    // Rows beyond the last visible one that ads are placed into, besides
    // as many rows again as are visible.
    static constexpr int kExtraConsideredRows = 3;
    static constexpr double kDefaultAdHeight = 44;

    // The positioning is copied; no ads are requested yet.
    static std::shared_ptr<QNStreamAdPlacer> placerWithViewController(std::weak_ptr<ui::ViewController> viewController,
                                                                      const QNAdPositioning& positioning,
                                                                      QNAdRenderingClass defaultAdRenderingClass);
    ~QNStreamAdPlacer() override;

    std::weak_ptr<QNStreamAdPlacerDelegate> delegate;
    std::weak_ptr<ui::ViewController> viewController;
    const QNAdRenderingClass& defaultAdRenderingClass() const { return defaultAdRenderingClass_; }
    const std::shared_ptr<QNNativeAdSource>& adSource() const { return adSource_; }
    QNStreamAdPlacementData& adPlacementData() { return *adPlacementData_; }
    const std::shared_ptr<QNAdPositioning>& adPositioning() const { return adPositioning_; }
    const std::shared_ptr<QNNativePositionSource>& positioningSource() const { return positioningSource_; }
    const std::string& adUnitID() const { return adUnitID_; }
    const std::vector<ui::IndexPath>& visibleIndexPaths() const { return visibleIndexPaths_; }
    std::optional<ui::IndexPath> topConsideredIndexPath() const { return topConsideredIndexPath_; }
    std::optional<ui::IndexPath> bottomConsideredIndexPath() const { return bottomConsideredIndexPath_; }
    const std::map<int, int>& sectionCounts() const { return sectionCounts_; }

    // Original paths of the visible content rows; fills ads around them.
    void setVisibleIndexPaths(std::vector<ui::IndexPath> paths);
    void setItemCount(int count, int section) { sectionCounts_[section] = count; }

    void displayContentForAdAtAdjustedIndexPath(ui::IndexPath ip);
    // The same for every row: "Varno" and the rendering class's name.
    std::string reuseIdentifierForRenderingClassAtIndexPath(std::optional<ui::IndexPath> ip = std::nullopt) const;
    void renderAdAtIndexPath(ui::IndexPath ip, const std::shared_ptr<ui::View>& view);
    ui::Size sizeForAdAtIndexPath(ui::IndexPath ip, double maximumWidth);

    // Starts over: new placement data, the ad source's queue for the unit
    // replaced, the delegate told of the ad rows that vanished. An empty ad
    // unit loads nothing.
    void loadAdsForAdUnitID(const std::string& adUnitID,
                            std::optional<QNNativeAdRequestTargeting> targeting = std::nullopt);

    bool isAdAtIndexPath(ui::IndexPath ip) { return adPlacementData_->isAdAtAdjustedIndexPath(ip); }
    int adjustedNumberOfItems(int n, int section) { return adPlacementData_->adjustedNumberOfItems(n, section); }
    ui::IndexPath adjustedIndexPathForOriginalIndexPath(ui::IndexPath ip) {
        return adPlacementData_->adjustedIndexPathForOriginalIndexPath(ip);
    }
    std::optional<ui::IndexPath> originalIndexPathForAdjustedIndexPath(ui::IndexPath ip) {
        return adPlacementData_->originalIndexPathForAdjustedIndexPath(ip);
    }
    std::vector<ui::IndexPath> adjustedIndexPathsForOriginalIndexPaths(const std::vector<ui::IndexPath>& paths);
    // Ad rows left out.
    std::vector<ui::IndexPath> originalIndexPathsForAdjustedIndexPaths(const std::vector<ui::IndexPath>& paths);

    // Content changes in original paths, reported in step with the view's.
    void insertItemsAtIndexPaths(const std::vector<ui::IndexPath>& paths);
    void deleteItemsAtIndexPaths(const std::vector<ui::IndexPath>& paths);
    void moveItemAtIndexPath(ui::IndexPath from, ui::IndexPath to);
    void insertSections(const std::vector<int>& sections);
    void deleteSections(const std::vector<int>& sections);
    void moveSection(int from, int to);

    // Walks content items forward (backward) at most distance steps; a
    // step past a section's end goes to the next section with items; the
    // walk stops where a section has no count.
    ui::IndexPath furthestValidIndexPathAfterIndexPath(ui::IndexPath ip, int distance) const;
    ui::IndexPath earliestValidIndexPathBeforeIndexPath(ui::IndexPath ip, int distance) const;
    // The adjusted range (location, length) whose ads go with a deletion at
    // the section's end.
    std::pair<int, int> rangeToDeleteInSection(int section, const std::vector<ui::IndexPath>& deleted);
    void fillAdsInConsideredRange();

    void adSourceDidFinishRequest(QNNativeAdSource& source) override;
    std::shared_ptr<ui::ViewController> viewControllerForPresentingModalView() override { return viewController.lock(); }

private:
    QNStreamAdPlacer(std::weak_ptr<ui::ViewController> viewController, const QNAdPositioning& positioning,
                     QNAdRenderingClass renderingClass);
    bool shouldPlaceAdAtIndexPath(std::optional<ui::IndexPath> ip);
    std::shared_ptr<QNNativeAdData> retrieveAdDataForInsertionPath(ui::IndexPath ip);
    void insertItemCountSections(std::vector<int> sections);
    void deleteItemCountSections(std::vector<int> sections);
    int countOf(int section) const;

    std::shared_ptr<QNAdPositioning> adPositioning_;
    QNAdRenderingClass defaultAdRenderingClass_;
    std::shared_ptr<QNNativeAdSource> adSource_;
    std::shared_ptr<QNNativePositionSource> positioningSource_;
    std::unique_ptr<QNStreamAdPlacementData> adPlacementData_;
    std::string adUnitID_;
    std::map<int, int> sectionCounts_;
    std::vector<ui::IndexPath> visibleIndexPaths_;
    std::optional<ui::IndexPath> topConsideredIndexPath_;
    std::optional<ui::IndexPath> bottomConsideredIndexPath_;
};
