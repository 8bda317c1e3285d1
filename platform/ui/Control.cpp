#include "platform/ui/Control.h"

namespace ui {

std::size_t Control::addTarget(unsigned events, Action action) {
    targets_.push_back({events, std::move(action)});
    return targets_.size() - 1;
}

void Control::sendActionsForControlEvents(unsigned event) {
    auto keep = weak_from_this().lock();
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

unsigned Control::state() const {
    unsigned s = StateNormal;
    if (highlighted_) s |= StateHighlighted;
    if (!enabled_) s |= StateDisabled;
    if (selected_) s |= StateSelected;
    return s;
}

}  // namespace ui
