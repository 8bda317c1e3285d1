/*
 * Passes the keyboard from one text field to another and works out where a field's text and clear
 * button go. A single shared weak reference names the last field that took the keyboard, while
 * each field's own flag says whether it still has it; that flag also decides the text rectangle
 * and the button's visibility.
 */
#include "platform/ui/TextField.h"

#include <algorithm>

namespace ui {

namespace {
// The field that has the keyboard: one at a time.
std::weak_ptr<View>& keyboardField() {
    static auto& field = *new std::weak_ptr<View>();
    return field;
}
}  // namespace

bool TextField::becomeFirstResponder() {
    // Returns true for a field that already has the keyboard, without a second callback, and false
    // for a disabled one.
    if (firstResponder_ || !enabled()) return firstResponder_;
    auto previous = std::dynamic_pointer_cast<TextField>(keyboardField().lock());
    // Resigning comes first, so the old field's onEndEditing runs before this field's
    // onBeginEditing.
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

Rect TextField::drawnTextRect(const Rect& bounds) const {
    Rect area = text().empty() ? placeholderRectForBounds(bounds)
                               : firstResponder_ ? editingRectForBounds(bounds) : textRectForBounds(bounds);
    if (showsClearButton()) {
        // In bounds 100 wide the button starts at 100 - 6 - 19 = 75, so text ends there unless its
        // rectangle already ends sooner.
        const CGFloat end = std::min(area.maxX(), clearButtonRectForBounds(bounds).minX());
        area.size.width = std::max<CGFloat>(0, end - area.minX());
    }
    return area;
}

bool TextField::showsClearButton() const {
    if (text().empty()) return false;
    switch (clearButtonMode) {
        case TextFieldViewMode::Never:
            return false;
        case TextFieldViewMode::WhileEditing:
            return firstResponder_;
        case TextFieldViewMode::UnlessEditing:
            return !firstResponder_;
        case TextFieldViewMode::Always:
            return true;
    }
    return false;
}

Rect TextField::clearButtonRectForBounds(const Rect& bounds) const {
    return Rect(bounds.maxX() - kClearButtonMargin - kClearButtonSize, bounds.midY() - kClearButtonSize / 2,
                kClearButtonSize, kClearButtonSize);
}

bool TextField::tapClearButton() {
    if (!showsClearButton()) return false;
    typeText("");
    return true;
}

}  // namespace ui
