#pragma once
// Tiles the learner puts in order by dragging: shuffled when given, laid out
// in centred flowing lines; a tile dragged over another swaps with a
// neighbour or moves in just before the tile further away. The order of
// views() is the answer.
#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/Gesture.h"
#include "platform/ui/ScrollView.h"

class QNDragContentView : public ui::ScrollView {
public:
    // A press that becomes a drag once held for the minimum duration.
    class LongPress : public ui::GestureRecognizer {
    public:
        using ui::GestureRecognizer::GestureRecognizer;
        double minimumPressDuration = 0.5;
    };

    static constexpr double kMinimumPressDuration = 0.001;
    static constexpr double kLineGap = 6;

    QNDragContentView() = default;
    explicit QNDragContentView(const ui::Rect& frame) : ui::ScrollView(frame) {}

    // Shuffles and shows the tiles.
    void setViews(const std::vector<std::shared_ptr<ui::View>>& views);
    const std::vector<std::shared_ptr<ui::View>>& views() const { return views_; }
    const std::vector<ui::Rect>& frames() const { return frames_; }
    // The slot of each position for the current order.
    void caculateFrames();
    // Moves every tile except the given one to its slot.
    void doSetFramesExcept(const ui::View* view);
    void longPress(ui::GestureRecognizer& gesture);

    ui::EdgeInsets edgeInsets;
    double horizonSpace = 0;
    double lineHeight = 0;
    std::function<void()> dragBeginBlock;

private:
    std::vector<std::shared_ptr<ui::View>> views_;
    std::vector<ui::Rect> frames_;
};
