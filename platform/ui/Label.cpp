#include "platform/ui/Label.h"

#include "platform/ui/TextDrawing.h"
#include "platform/ui/TextLayout.h"

namespace ui {

std::vector<std::string> Label::displayedLines() const {
    if (text().empty()) return {};
    return layoutLines(text(), font(), frame().size.width, numberOfLines_, lineBreakMode_);
}

Size Label::sizeThatFits(const Size& size) const {
    if (text().empty()) return {0, 0};
    // Sizing asks how much the whole text needs, so nothing is truncated: a
    // one-line label takes the line's whole width, whatever its width now.
    const CGFloat wrapWidth = numberOfLines_ == 1 ? 0 : size.width;
    return sizeOfLines(layoutLines(text(), font(), wrapWidth, numberOfLines_, LineBreakMode::WordWrapping), font());
}

void Label::drawTextInRect(Image& bitmap, const Rect& rect, const TextDrawOptions& options) const {
    drawLabelText(bitmap, *this, rect, options);
}

}  // namespace ui
