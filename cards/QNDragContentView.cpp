/*
 * Keeps a shuffled row of tiles in step with a list of slots while the learner drags them about.
 * views_ holds the order and frames_ the slot for each index, so any change of order must be
 * followed by caculateFrames() before tiles are moved with doSetFramesExcept(). Each tile carries
 * its own press recogniser, all leading to longPress(), which lifts the tile, reorders views_ as
 * the finger crosses slots and settles the tile on release. Insets, spacing and line height are
 * read during layout and should be set before setViews().
 */
#include "cards/QNDragContentView.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/sys/Random.h"

namespace {
constexpr double kLiftDuration = 0.2, kMoveDuration = 0.4;
constexpr double kLiftScale = 1.1;
constexpr double kLiftAngle = -std::numbers::pi / 18;
}  // namespace

void QNDragContentView::setViews(const std::vector<std::shared_ptr<ui::View>>& views) {
    for (const auto& v : views_) v->removeFromSuperview();
    std::vector<std::shared_ptr<ui::View>> rest = views, order;
    while (!rest.empty()) {
        // Each round moves one randomly picked tile from the remaining ones to the order, so every
        // tile ends up in it exactly once.
        const auto i = sys::randomUniform(static_cast<std::uint32_t>(rest.size()));
        order.push_back(rest[i]);
        rest.erase(rest.begin() + i);
    }
    views_ = std::move(order);
    std::weak_ptr<QNDragContentView> weak = std::static_pointer_cast<QNDragContentView>(weak_from_this().lock());
    for (const auto& v : views_) {
        addSubview(v);
        // A tile handed in again still has its earlier recogniser, which would report each drag
        // twice. The loop walks a copy because removing changes the tile's own list.
        for (const auto& g : std::vector(v->gestureRecognizers()))
            if (dynamic_cast<LongPress*>(g.get())) v->removeGestureRecognizer(g);
        auto press = std::make_shared<LongPress>([weak](ui::GestureRecognizer& g) {
            if (auto self = weak.lock()) self->longPress(g);
        });
        press->minimumPressDuration = kMinimumPressDuration;
        v->addGestureRecognizer(press);
    }
    caculateFrames();
    doSetFramesExcept(nullptr);
}

void QNDragContentView::caculateFrames() {
    if (views_.empty()) return;
    const double W = frame().width();
    const double L = edgeInsets.left, R = edgeInsets.right, T = edgeInsets.top, B = edgeInsets.bottom;
    frames_.clear();
    double x = L, y = T;
    for (std::size_t i = 0; i < views_.size(); ++i) {
        const ui::Size s = views_[i]->frame().size;
        // With no insets, a width of 300, a gap of 10 and tiles 120 wide, the first two start at 0
        // and 130; the third would end at 380 and wraps. The first tile is exempt, so an overwide
        // one does not leave an empty line above it.
        if (i > 0 && x + s.width > W - L - R) {
            x = L;
            y += lineHeight + kLineGap;
        }
        // Tiles of different heights share the bottom edge of their line.
        frames_.push_back(ui::Rect(x, y + lineHeight - s.height, s.width, s.height));
        x += s.width + horizonSpace;
    }
    const double firstY = frames_.front().minY();
    const double bottom = frames_.back().maxY();
    const double height = frame().height();
    // Spare height is split evenly above and below the block. In a view 200 high with a top inset
    // of 10, a single line of 40 is first laid at 10 and then shifted by 70, to 80.
    if (height > bottom - firstY)
        for (auto& f : frames_) f.origin.y = (height - (bottom - firstY)) / 2 - T + f.origin.y;
    setContentSize({W, std::max(height, bottom + B)});
}

// The tile left out is the one under the finger, which must not jump to its slot mid-drag; null
// moves them all.
void QNDragContentView::doSetFramesExcept(const ui::View* view) {
    for (std::size_t i = 0; i < views_.size() && i < frames_.size(); ++i)
        if (views_[i].get() != view) views_[i]->setFrame(frames_[i]);
}

void QNDragContentView::longPress(ui::GestureRecognizer& gesture) {
    auto tile = gesture.view();
    if (!tile) return;
    const auto pos = std::find(views_.begin(), views_.end(), tile);
    if (pos == views_.end()) return;
    const ui::Point touch = gesture.locationInView(this);
    switch (gesture.state()) {
        case ui::GestureState::Began:
            if (dragBeginBlock) dragBeginBlock();
            tile->setCenter(touch);
            ui::View::animate(kLiftDuration, [&] {
                tile->setTransform(ui::Transform::scale(kLiftScale, kLiftScale).concat(ui::Transform::rotation(kLiftAngle)));
            });
            break;
        case ui::GestureState::Changed: {
            tile->setCenter(touch);
            const auto slot = std::find_if(frames_.begin(), frames_.end(), [&](const ui::Rect& r) { return r.contains(touch); });
            if (slot == frames_.end()) break;
            const auto o = static_cast<std::size_t>(slot - frames_.begin());
            if (o >= views_.size()) break;
            const auto h = static_cast<std::size_t>(pos - views_.begin());
            // Once the tile owns the slot under the finger, further movement inside that slot
            // changes nothing.
            if (o == h) break;
            // Neighbours are swapped because inserting before the target would do nothing when
            // moving one place right. Further apart, A dragged onto D in A B C D gives B C A D,
            // and D dragged onto A gives D A B C. The target is searched for again after the
            // erase, since its index may have shifted.
            if (h > o ? h - o < 2 : o - h < 2) {
                std::swap(views_[h], views_[o]);
            } else {
                const auto target = views_[o];
                views_.erase(views_.begin() + h);
                views_.insert(std::find(views_.begin(), views_.end(), target), tile);
            }
            caculateFrames();
            ui::View::animate(kMoveDuration, [&] { doSetFramesExcept(tile.get()); });
            break;
        }
        case ui::GestureState::Ended: {
            // The order was already settled during the drag, so letting go just undoes the lift
            // and drops the tile into its current slot.
            const auto i = static_cast<std::size_t>(pos - views_.begin());
            ui::View::animate(kMoveDuration, [&] {
                tile->setTransform(ui::Transform::identity());
                if (i < frames_.size()) tile->setFrame(frames_[i]);
            });
            break;
        }
        default:
            break;
    }
}
