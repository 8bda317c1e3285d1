/*
 * Turns touch steps into control events and runs the actions registered for them. A held touch
 * goes from touchDown through drags to touchUp, touchCancel or cancelTracking, and tracking_ marks
 * it as in progress. Each step tests and sets these flags before it sends, so a repeated or stray
 * step sends nothing.
 */
#include "platform/ui/Control.h"

namespace ui {

std::size_t Control::addTarget(unsigned events, Action action) {
    targets_.push_back({events, std::move(action)});
    return targets_.size() - 1;
}

void Control::sendActionsForControlEvents(unsigned event) {
    // Shares ownership during the loop, so an action that drops the last outside reference does
    // not destroy the control under it.
    auto keep = weak_from_this().lock();
    // A copy, as an action may add or clear targets; the change counts from the next send.
    const auto targets = targets_;
    for (const auto& t : targets)
        if ((t.events & event) && t.action) t.action(*this);
}

void Control::tap() {
    if (!enabled_ || hidden() || !userInteractionEnabled()) return;
    setHighlighted(true);
    sendActionsForControlEvents(TouchDown);
    setHighlighted(false);
    sendActionsForControlEvents(TouchUpInside);
}

void Control::touchDown() {
    if (!enabled_ || hidden() || !userInteractionEnabled() || tracking_) return;
    tracking_ = touchInside_ = true;
    setHighlighted(true);
    sendActionsForControlEvents(TouchDown);
}

void Control::touchDownAt(Point p) {
    // beginTracking comes last, so it is asked only about a touch that could start.
    if (!enabled_ || hidden() || !userInteractionEnabled() || tracking_ || !beginTracking(p)) return;
    touchDown();
}

void Control::touchMoved(Point p) {
    if (!tracking_) return;
    // Both return early when the side is unchanged, so only a crossing sends an event.
    if (bounds().contains(p)) dragEnter();
    else dragExit();
    if (!continueTracking(p)) cancelTracking();
}

void Control::dragExit() {
    if (!tracking_ || !touchInside_) return;
    touchInside_ = false;
    setHighlighted(false);
    sendActionsForControlEvents(TouchDragExit);
}

void Control::dragEnter() {
    if (!tracking_ || touchInside_) return;
    touchInside_ = true;
    setHighlighted(true);
    sendActionsForControlEvents(TouchDragEnter);
}

void Control::touchUp() {
    if (!tracking_) return;
    tracking_ = false;
    setHighlighted(false);
    sendActionsForControlEvents(touchInside_ ? TouchUpInside : TouchUpOutside);
}

void Control::touchCancel() {
    if (!tracking_) return;
    tracking_ = false;
    setHighlighted(false);
    sendActionsForControlEvents(TouchCancel);
}

void Control::cancelTracking() {
    if (!tracking_) return;
    tracking_ = false;
    setHighlighted(false);
}

unsigned Control::state() const {
    unsigned s = StateNormal;
    if (highlighted_) s |= StateHighlighted;
    if (!enabled_) s |= StateDisabled;
    if (selected_) s |= StateSelected;
    return s;
}

}  // namespace ui
