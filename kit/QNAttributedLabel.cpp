#include "kit/QNAttributedLabel.h"

std::shared_ptr<QNAttributedLabel> QNAttributedLabel::create(const ui::Rect& frame) {
    return std::shared_ptr<QNAttributedLabel>(new QNAttributedLabel(frame));
}

void QNAttributedLabel::tapAction(ui::Point location) {
    std::size_t index = indexOfPoint(location);
    if (didTapBlock) didTapBlock(*this, index);
}
