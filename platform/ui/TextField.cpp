#include "platform/ui/TextField.h"

namespace ui {

bool TextField::becomeFirstResponder() {
    if (firstResponder_ || !enabled()) return firstResponder_;
    firstResponder_ = true;
    if (onBeginEditing) onBeginEditing(*this);
    return true;
}

bool TextField::resignFirstResponder() {
    if (!firstResponder_) return true;
    firstResponder_ = false;
    if (onEndEditing) onEndEditing(*this);
    return true;
}

void TextField::typeText(const std::string& t) {
    becomeFirstResponder();
    setText(t);
    sendActionsForControlEvents(EditingChanged);
}

}  // namespace ui
