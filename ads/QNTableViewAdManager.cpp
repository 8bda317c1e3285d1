/*
 * Ties native ads to table cells and keeps each ad's visibility in step with the rows on screen.
 * Handing out a cell records the ad and links it to that cell; a tracker report then goes from
 * visible row to cell to linked ad. Both sets hold strong references and are not trimmed, so ads
 * and cells stay alive as long as the manager does.
 */
#include "ads/QNTableViewAdManager.h"

#include "ads/QNAdHelpers.h"
#include "ads/QNAdLog.h"
#include "ads/QNNativeAd.h"
#include "platform/ui/TableView.h"

std::shared_ptr<QNTableViewAdManager> QNTableViewAdManager::create(std::shared_ptr<ui::TableView> tableView) {
    std::shared_ptr<QNTableViewAdManager> manager(new QNTableViewAdManager());
    manager->tableView_ = tableView;
    manager->impressionTracker_ = QNTableViewCellImpressionTracker::create(
        std::move(tableView), std::static_pointer_cast<QNTableViewCellImpressionTrackerDelegate>(manager));
    manager->impressionTracker_->startTracking();
    return manager;
}

QNTableViewAdManager::~QNTableViewAdManager() {
    // The table may keep cells longer than the manager lives, so their ad links are cut while the
    // set still names them.
    removeAssociatedAdObjectsFromCells();
    impressionTracker_->stopTracking();
}

std::shared_ptr<ui::TableViewCell> QNTableViewAdManager::adCellForAd(const std::shared_ptr<QNNativeAd>& ad,
                                                                     const QNAdRenderingClass& cellClass) {
    const std::string identifier = "QN_Cell_Class_" + cellClass.name;
    auto cell = tableView_->dequeueReusableCell(identifier);
    if (!cell) {
        cell = cellClass.makeTableCell ? cellClass.makeTableCell(identifier)
                                       : ui::makeCell<ui::TableViewCell>(ui::TableViewCellStyle::Default, identifier);
        // Recorded so that tracker reports can tell these cells from the table's other ones.
        cells_.insert(cell);
    }
    ads_.insert(ad);
    qn_setNativeAd(*cell, ad);
    if (auto rendering = std::dynamic_pointer_cast<QNNativeAdRendering>(cell)) {
        ad->willAttachToView(cell);
        rendering->layoutAdAssets(*ad);
    } else {
        QNLogWarn("A cell class (%s) passed to -adCellForAd:cellClass: does not conform to the QNNativeAdRendering "
                  "protocol. The resultant cell will not display any ad assets.",
                  cellClass.name.c_str());
    }
    return cell;
}

void QNTableViewAdManager::trackerDidDetectVisibleRowsAtIndexPaths(QNTableViewCellImpressionTracker&,
                                                                   const std::vector<ui::IndexPath>& paths) {
    std::set<std::shared_ptr<QNNativeAd>> seen;
    for (auto ip : paths) {
        auto cell = tableView_->cellForRow(ip);
        if (!cell || !cells_.count(cell)) continue;
        auto ad = qn_nativeAd(*cell);
        if (ad && seen.insert(ad).second) ad->setVisible(true);
    }
    // With ads A and B handed out and A in two visible rows, A is set visible once and B not
    // visible; an empty report hides both.
    for (auto& ad : ads_)
        if (!seen.count(ad)) ad->setVisible(false);
}

void QNTableViewAdManager::removeAssociatedAdObjectsFromCells() {
    for (auto& cell : cells_) qn_removeNativeAd(*cell);
}
