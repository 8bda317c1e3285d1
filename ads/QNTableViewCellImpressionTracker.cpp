/*
 * Runs a repeating timer that asks the table for its visible rows, drops an edge row whose middle
 * is out of view and hands the rest to the delegate. Nothing is remembered between ticks, so a row
 * that stays in view is reported again each time.
 */
#include "ads/QNTableViewCellImpressionTracker.h"

#include <utility>

#include "platform/sys/Timer.h"
#include "platform/ui/TableView.h"

std::shared_ptr<QNTableViewCellImpressionTracker> QNTableViewCellImpressionTracker::create(
    std::shared_ptr<ui::TableView> tableView, std::weak_ptr<QNTableViewCellImpressionTrackerDelegate> delegate) {
    std::shared_ptr<QNTableViewCellImpressionTracker> tracker(new QNTableViewCellImpressionTracker());
    tracker->tableView_ = std::move(tableView);
    tracker->delegate = std::move(delegate);
    return tracker;
}

QNTableViewCellImpressionTracker::~QNTableViewCellImpressionTracker() { stopTracking(); }

void QNTableViewCellImpressionTracker::startTracking() {
    // Without this, a second start would leave two timers reporting.
    stopTracking();
    std::weak_ptr<QNTableViewCellImpressionTracker> weak = shared_from_this();
    // Common modes: reports go on while the table scrolls.
    timer_ = sys::Timer::schedule(
        sys::seconds(kPollSeconds), true,
        [weak](sys::Timer&) {
            if (auto self = weak.lock()) self->tick();
        },
        sys::RunMode::Common);
}

void QNTableViewCellImpressionTracker::stopTracking() {
    if (auto t = std::exchange(timer_, nullptr)) t->invalidate();
}

void QNTableViewCellImpressionTracker::tick() {
    auto rows = tableView_->indexPathsForVisibleRows();
    // A lone row is kept unchecked. From two up, back() still has a row after the first is
    // dropped.
    if (rows.size() >= 2) {
        if (!isMajorityOfCellAtIndexPathVisible(rows.front())) rows.erase(rows.begin());
        if (!isMajorityOfCellAtIndexPathVisible(rows.back())) rows.pop_back();
    }
    if (rows.empty()) return;
    if (auto d = delegate.lock()) d->trackerDidDetectVisibleRowsAtIndexPaths(*this, rows);
}

bool QNTableViewCellImpressionTracker::isMajorityOfCellAtIndexPathVisible(ui::IndexPath ip) const {
    const ui::Rect row = tableView_->rectForRow(ip);
    const ui::Rect bounds = tableView_->bounds();
    const double middle = row.midY();
    // The bottom edge is exclusive: with bounds from y 100 to 500, a middle at 100 counts and one
    // at 500 does not.
    return 0 >= bounds.minX() && 0 < bounds.maxX() && middle >= bounds.minY() && middle < bounds.maxY();
}
