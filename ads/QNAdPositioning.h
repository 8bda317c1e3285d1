#pragma once
// Where ads go in a stream: fixed index paths (rows as the view shows them,
// ads counted) and an optional repeating interval. The app states them
// (client positioning) or asks the ad server for the ad unit's (server
// positioning, a marker the stream placer acts on).
#include <memory>
#include <vector>

#include "platform/ui/IndexPath.h"

class QNAdPositioning {
public:
    virtual ~QNAdPositioning() = default;
    // A new positioning of the same kind with its own copy of the positions.
    virtual std::shared_ptr<QNAdPositioning> copy() const;

    // In order of addition; an equal path is kept once.
    const std::vector<ui::IndexPath>& fixedPositions() const { return fixedPositions_; }
    unsigned repeatingInterval() const { return repeatingInterval_; }

protected:
    void addFixed(ui::IndexPath ip);
    std::vector<ui::IndexPath> fixedPositions_;
    unsigned repeatingInterval_ = 0;
};

class QNClientAdPositioning : public QNAdPositioning {
public:
    static std::shared_ptr<QNClientAdPositioning> positioning() { return std::make_shared<QNClientAdPositioning>(); }
    std::shared_ptr<QNAdPositioning> copy() const override;
    void addFixedIndexPath(ui::IndexPath ip) { addFixed(ip); }
    // An interval below 2 is refused with a warning.
    void enableRepeatingPositionsWithInterval(unsigned interval);
};

class QNServerAdPositioning : public QNAdPositioning {
public:
    static std::shared_ptr<QNServerAdPositioning> positioning() { return std::make_shared<QNServerAdPositioning>(); }
    std::shared_ptr<QNAdPositioning> copy() const override;
};
