#pragma once
// For screens that build a table's ad cells themselves instead of through a
// placer: hands out ad cells per rendering class and, from its impression
// tracker's reports, tells each ad whether it is on screen.
#include <memory>
#include <set>
#include <vector>

#include "ads/QNAdRenderingClass.h"
#include "ads/QNTableViewCellImpressionTracker.h"

class QNNativeAd;
namespace ui {
class TableViewCell;
}

class QNTableViewAdManager : public QNTableViewCellImpressionTrackerDelegate,
                             public std::enable_shared_from_this<QNTableViewAdManager> {
public:
    // Starts its tracker at once.
    static std::shared_ptr<QNTableViewAdManager> create(std::shared_ptr<ui::TableView> tableView);
    ~QNTableViewAdManager() override;

    // A cell of the class ("QN_Cell_Class_<name>" for reuse) showing the ad.
    std::shared_ptr<ui::TableViewCell> adCellForAd(const std::shared_ptr<QNNativeAd>& ad,
                                                   const QNAdRenderingClass& cellClass);
    void trackerDidDetectVisibleRowsAtIndexPaths(QNTableViewCellImpressionTracker& tracker,
                                                 const std::vector<ui::IndexPath>& paths) override;
    void removeAssociatedAdObjectsFromCells();

    const std::set<std::shared_ptr<QNNativeAd>>& ads() const { return ads_; }
    const std::set<std::shared_ptr<ui::TableViewCell>>& cells() const { return cells_; }
    const std::shared_ptr<QNTableViewCellImpressionTracker>& impressionTracker() const { return impressionTracker_; }

private:
    QNTableViewAdManager() = default;
    std::set<std::shared_ptr<QNNativeAd>> ads_;
    std::set<std::shared_ptr<ui::TableViewCell>> cells_;
    std::shared_ptr<ui::TableView> tableView_;
    std::shared_ptr<QNTableViewCellImpressionTracker> impressionTracker_;
};
