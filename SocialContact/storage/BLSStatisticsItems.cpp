#include "SocialContact/storage/BLSStatisticsItems.h"

#include <utility>

BLSStatTimeTask& BLSStatTimeTask::shared() {
    static BLSStatTimeTask task;
    return task;
}

void BLSStatTimeTask::addAnStatItem(const BLSStatisticsItems& item) {
    std::lock_guard lock(m_);
    statPool_.push_back(item);
}

std::vector<BLSStatisticsItems> BLSStatTimeTask::takeItems() {
    std::lock_guard lock(m_);
    return std::exchange(statPool_, {});
}
