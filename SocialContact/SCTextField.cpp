/*
 * Narrows the text area the plain field computes; a width of 15 gives 0, not -5.
 */
#include "SocialContact/SCTextField.h"

#include <algorithm>

ui::Rect SCTextField::textRectForBounds(const ui::Rect& bounds) const {
    const ui::Rect r = ui::TextField::textRectForBounds(bounds);
    return ui::Rect(r.minX() + kInnerMargin, r.minY(), std::max(0.0, r.width() - 2 * kInnerMargin), r.height());
}
