/*
 * Carries a recogniser through one gesture: a Began that passes the enabled flag and the delegate
 * opens it, and later states reach the action only while it is open.
 */
#include "platform/ui/Gesture.h"

#include "platform/ui/View.h"

namespace ui {

Point GestureRecognizer::locationInView(const View* view) const {
    if (!view) return windowPoint_;
    return view->convertPointFrom(windowPoint_, nullptr);
}

bool GestureRecognizer::fire(GestureState state, Point windowPoint) {
    windowPoint_ = windowPoint;
    if (state == GestureState::Began || !tracking_) {
        if (state != GestureState::Began) return false;
        if (!enabled_) return false;
        auto v = view_.lock();
        if (auto d = delegate_.lock(); d && !d->gestureRecognizerShouldReceiveTouch(*this, locationInView(v.get())))
            return false;
        tracking_ = true;
        startPoint_ = windowPoint;
    }
    state_ = state;
    if (state == GestureState::Ended || state == GestureState::Cancelled || state == GestureState::Failed)
        tracking_ = false;
    // The action may drop the last outside reference to this recogniser; this one keeps it alive
    // for the line after the action.
    auto keep = shared_from_this();
    if (action_) action_(*this);
    // Reset only after the action, which thus still sees the final state.
    if (!tracking_) state_ = GestureState::Possible;
    return true;
}

}  // namespace ui
