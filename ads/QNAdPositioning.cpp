/*
 * Keeps the fixed ad positions free of duplicates and makes copies that keep their derived class
 * even when asked for through a base pointer.
 */
#include "ads/QNAdPositioning.h"

#include <algorithm>

#include "ads/QNAdLog.h"

std::shared_ptr<QNAdPositioning> QNAdPositioning::copy() const { return std::make_shared<QNAdPositioning>(*this); }

void QNAdPositioning::addFixed(ui::IndexPath ip) {
    if (std::find(fixedPositions_.begin(), fixedPositions_.end(), ip) == fixedPositions_.end())
        fixedPositions_.push_back(ip);
}

std::shared_ptr<QNAdPositioning> QNClientAdPositioning::copy() const {
    return std::make_shared<QNClientAdPositioning>(*this);
}

void QNClientAdPositioning::enableRepeatingPositionsWithInterval(unsigned interval) {
    // A refused value leaves the earlier interval in place: 5 followed by 1 stays 5, and with
    // nothing set it stays 0.
    if (interval > 1) repeatingInterval_ = interval;
    else QNLogWarn("Repeating positions will not be enabled: the provided interval must be greater than 1.");
}

std::shared_ptr<QNAdPositioning> QNServerAdPositioning::copy() const {
    return std::make_shared<QNServerAdPositioning>(*this);
}
