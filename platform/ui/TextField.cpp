#include "platform/ui/TextField.h"

namespace ui {

namespace {
// The field that has the keyboard: one at a time.
std::weak_ptr<View>& keyboardField() {
    static std::weak_ptr<View> field;
    return field;
}
}  // namespace

bool TextField::becomeFirstResponder() {
    if (firstResponder_ || !enabled()) return firstResponder_;
    auto previous = std::dynamic_pointer_cast<TextField>(keyboardField().lock());
    if (previous && previous.get() != this) previous->resignFirstResponder();
    keyboardField() = weak_from_this();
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
