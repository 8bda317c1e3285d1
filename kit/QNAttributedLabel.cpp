/*
 * Turns taps on the label into calls of didTapBlock: create installs a recogniser, which passes
 * each finished tap to tapAction.
 */
#include "kit/QNAttributedLabel.h"

#include "platform/ui/Gesture.h"

std::shared_ptr<QNAttributedLabel> QNAttributedLabel::create(const ui::Rect& frame) {
    return withTapRecognizer(std::shared_ptr<QNAttributedLabel>(new QNAttributedLabel(frame)));
}

void QNAttributedLabel::addTapRecognizer() {
    setUserInteractionEnabled(true);
    // Filled only once a shared_ptr owns the label, so this cannot move into the constructor. A
    // strong capture would make the label and its recogniser keep each other alive.
    std::weak_ptr<ui::View> weak = weak_from_this();
    addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>([weak](ui::GestureRecognizer& tap) {
        // A tap is recognised once, when the finger lifts.
        if (tap.state() != ui::GestureState::Ended) return;
        if (auto self = std::static_pointer_cast<QNAttributedLabel>(weak.lock()))
            self->tapAction(tap.locationInView(self.get()));
    }));
}

void QNAttributedLabel::tapAction(ui::Point location) {
    std::size_t index = indexOfPoint(location);
    if (didTapBlock) didTapBlock(*this, index);
}
