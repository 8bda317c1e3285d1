/*
 * Shows a picture with a centred text above it in place of absent list content. The item carries
 * the text and kind and names the cell class; the cell turns them into an image and label text,
 * then lays both out from their fitted sizes.
 */
#include "lessons/QNLessonPlaceholderCellItem.h"

#include "kit/ImageHelper.h"
#include "kit/ViewSizes.h"
#include "kit/XAppearance.h"

namespace {
// The gap between this card and the next row.
constexpr ui::CGFloat kCardGap = 8;
}  // namespace

const XTableCellClass& QNLessonPlaceholderCellItem::cellClass() const { return xCellClass<QNLessonPlaceholderCell>(); }

QNLessonPlaceholderCell::QNLessonPlaceholderCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : XTableViewCell(style, std::move(reuseIdentifier)) {
    selectionStyle = 0;
    pictureView = std::make_shared<ui::ImageView>();
    label = std::make_shared<ui::Label>();
    label->setFont(XSystemFont(14));
    label->setTextColor(XColorWithGray(68));
    label->setBackgroundColor(ui::Color::clear());
    label->setNumberOfLines(0);
    label->setTextAlignment(ui::TextAlignment::Center);
    contentView()->addSubview(pictureView);
    contentView()->addSubview(label);
    if (auto bg = ui::Image::imageNamed("lesson_null_bg"))
        backgroundView = std::make_shared<ui::ImageView>(stretchableImageByCenter(*bg));
    else
        backgroundView = std::make_shared<ui::ImageView>();
}

void QNLessonPlaceholderCell::setTableViewCellItem(const std::shared_ptr<XTableViewCellItem>& item) {
    XTableViewCell::setTableViewCellItem(item);
    auto p = std::dynamic_pointer_cast<QNLessonPlaceholderCellItem>(item);
    // An item of another class gets only the base's handling.
    if (!p) return;
    if (p->placeholderType == QNLessonPlaceholderCellItem::kEmptyList)
        pictureView->setImage(ui::Image::imageNamed("null"));
    else if (p->placeholderType == QNLessonPlaceholderCellItem::kOffline)
        pictureView->setImage(ui::Image::imageNamed("offline"));
    label->setText(p->text);
    // New text or another picture changes the fitted sizes, so the positions must be worked out
    // again.
    setNeedsLayout();
}

void QNLessonPlaceholderCell::layoutSubviews() {
    XTableViewCell::layoutSubviews();
    const ui::Rect b = bounds();
    // Set after the base layout so this frame stays: a 144 point row gets a 136 point card.
    if (backgroundView) backgroundView->setFrame(ui::Rect(0, 0, b.size.width, b.size.height - kCardGap));
    const ui::CGFloat w = contentView()->frame().size.width, h = contentView()->frame().size.height;
    pictureView->sizeToFit();
    setBottom(*pictureView, h - 9);
    setCenterX(*pictureView, w / 2);
    x_sizeToFit(*label);
    setCenterX(*label, w / 2);
    // Centres the text in the space above the picture: with a height of 144 and a picture of 60,
    // the centre is at 38 and the picture starts at 75.
    setCenterY(*label, (h - pictureView->frame().size.height - 8) / 2);
}
