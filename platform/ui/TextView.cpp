/*
 * Sizes a text view by laying out its text between the insets, and moves its editing state,
 * calling the matching handler after each change.
 */
#include "platform/ui/TextView.h"

#include "platform/ui/TextLayout.h"

namespace ui {

void TextView::setTextContainerInset(const EdgeInsets& inset) {
    containerInset_ = inset;
    setNeedsLayout();
}

EdgeInsets TextView::textInsets() const {
    const auto& c = containerInset_;
    return {c.top, c.left + kLineFragmentPadding, c.bottom, c.right + kLineFragmentPadding};
}

Size TextView::sizeThatFits(const Size& size) const {
    const EdgeInsets in = textInsets();
    // With the default insets a width of 100 leaves 90 for the text; 0 asks for lines without a
    // limit.
    const CGFloat width = size.width > 0 ? size.width - in.left - in.right : 0;
    const Size laidOut = sizeOfLines(layoutLines(text(), font(), width, 0, LineBreakMode::WordWrapping), font());
    // Empty text still takes the height of one line.
    const CGFloat h = (text().empty() ? font().lineHeight() : laidOut.height) + in.top + in.bottom;
    return {size.width > 0 ? size.width : laidOut.width + in.left + in.right, h};
}

bool TextView::becomeFirstResponder() {
    // A repeated call reports the current state without calling the handler again.
    if (firstResponder_ || !editable_) return firstResponder_;
    firstResponder_ = true;
    if (onBeginEditing) onBeginEditing(*this);
    return true;
}

bool TextView::resignFirstResponder() {
    if (!firstResponder_) return true;
    firstResponder_ = false;
    if (onEndEditing) onEndEditing(*this);
    return true;
}

void TextView::typeText(const std::string& t) {
    becomeFirstResponder();
    setText(t);
    if (onTextChange) onTextChange(*this);
}

}  // namespace ui
