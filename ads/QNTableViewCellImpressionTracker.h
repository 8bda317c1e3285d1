#pragma once
// Polls a table's visible rows every 0.25 s and reports the rows that are
// mostly on screen: the first and last visible rows count only when their
// middle line is inside the table's bounds; the rows between always count.
#include <memory>
#include <vector>

#include "platform/ui/IndexPath.h"

namespace sys {
class Timer;
}
namespace ui {
class TableView;
}

class QNTableViewCellImpressionTracker;

class QNTableViewCellImpressionTrackerDelegate {
public:
    virtual ~QNTableViewCellImpressionTrackerDelegate() = default;
    virtual void trackerDidDetectVisibleRowsAtIndexPaths(QNTableViewCellImpressionTracker& tracker,
                                                         const std::vector<ui::IndexPath>& paths) = 0;
};

class QNTableViewCellImpressionTracker : public std::enable_shared_from_this<QNTableViewCellImpressionTracker> {
public:
    static constexpr double kPollSeconds = 0.25;

    static std::shared_ptr<QNTableViewCellImpressionTracker> create(
        std::shared_ptr<ui::TableView> tableView, std::weak_ptr<QNTableViewCellImpressionTrackerDelegate> delegate);
    ~QNTableViewCellImpressionTracker();

    const std::shared_ptr<ui::TableView>& tableView() const { return tableView_; }
    std::weak_ptr<QNTableViewCellImpressionTrackerDelegate> delegate;

    void startTracking();
    void stopTracking();
    void tick();
    bool isMajorityOfCellAtIndexPathVisible(ui::IndexPath ip) const;

private:
    QNTableViewCellImpressionTracker() = default;
    std::shared_ptr<ui::TableView> tableView_;
    std::shared_ptr<sys::Timer> timer_;
};
