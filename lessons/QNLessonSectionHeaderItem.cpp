/*
 * Models a section header row and draws it. The item holds two texts and two flags and names its
 * view class through cellClass(); setTableViewCellItem() copies those values into the subviews and
 * asks for a layout. layoutSubviews() then works leftwards from the arrow: the subtitle is placed
 * from the arrow and the dot from the subtitle, so that order must be kept.
 */
#include "lessons/QNLessonSectionHeaderItem.h"

#include "kit/ImageHelper.h"
#include "kit/LabelHelper.h"
#include "kit/Palette.h"
#include "kit/ViewSizes.h"
#include "kit/XAppearance.h"
#include "platform/ui/Screen.h"

namespace {
constexpr ui::CGFloat kTopBand = 6;
constexpr ui::CGFloat kTipGap = 5;
}  // namespace

// Needs the item to be owned by a shared_ptr, as create() makes it; on an item without such an
// owner shared_from_this() throws, and so would the chainable setters.
std::shared_ptr<QNLessonSectionHeaderItem> QNLessonSectionHeaderItem::self() {
    return std::static_pointer_cast<QNLessonSectionHeaderItem>(shared_from_this());
}
// Like the other setters, this changes the item alone. A view already filled from it keeps its old
// content until setTableViewCellItem() runs again.
std::shared_ptr<QNLessonSectionHeaderItem> QNLessonSectionHeaderItem::applyTitle(const std::string& t) {
    title = t;
    return self();
}
std::shared_ptr<QNLessonSectionHeaderItem> QNLessonSectionHeaderItem::applySubTitle(const std::string& t) {
    subTitle = t;
    return self();
}
std::shared_ptr<QNLessonSectionHeaderItem> QNLessonSectionHeaderItem::applyHandleSelectionAction(bool handle) {
    handleSelectAction = handle;
    return self();
}
std::shared_ptr<QNLessonSectionHeaderItem> QNLessonSectionHeaderItem::applyTipFLag(bool flag) {
    tipFlag = flag;
    return self();
}

const XTableCellClass& QNLessonSectionHeaderItem::cellClass() const { return xCellClass<QNLessonSectionHeaderView>(); }

QNLessonSectionHeaderView::QNLessonSectionHeaderView(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : XTableViewCell(style, std::move(reuseIdentifier)) {
    selectionStyle = 0;
    titleLabel = labelWithFontSizeColor<ui::Label>(11, XColorWithHex(palette::kSectionText));
    subTitleLabel = labelWithFontSizeColor<ui::Label>(11, XColorWithHex(palette::kSectionText));
    tipView = std::make_shared<ui::ImageView>(ui::Image::imageNamed("tip_red"));
    tipView->sizeToFit();
    indicatorView = std::make_shared<ui::ImageView>(ui::Image::imageNamed("setting_indicator"));
    lineView = std::make_shared<ui::View>();
    lineView->setBackgroundColor(XColorWithHex(palette::kSeparatorGrey));
    backgroundView = std::make_shared<ui::ImageView>(imageWithColor(ui::Color::white()));
    for (auto& v : std::initializer_list<std::shared_ptr<ui::View>>{titleLabel, tipView, subTitleLabel, indicatorView,
                                                                    lineView})
        contentView()->addSubview(v);
}

void QNLessonSectionHeaderView::setTableViewCellItem(const std::shared_ptr<XTableViewCellItem>& item) {
    XTableViewCell::setTableViewCellItem(item);
    auto header = std::dynamic_pointer_cast<QNLessonSectionHeaderItem>(item);
    // An item of another class leaves the subviews with what they showed before.
    if (!header) return;
    titleLabel->setText(header->title);
    subTitleLabel->setText(header->subTitle);
    // Set in both directions, not just when the flag is true, because a reused row may still carry
    // the state of its last item.
    tipView->setHidden(!header->tipFlag);
    indicatorView->setHidden(!header->handleSelectAction);
    setNeedsLayout();
}

void QNLessonSectionHeaderView::layoutSubviews() {
    XTableViewCell::layoutSubviews();
    const ui::Rect b = bounds();
    auto content = contentView();
    // Leaves a 6-point band above the content: a 34-point row gets a content height of 28, and the
    // texts centre at 14 within it. The background takes the same frame, so its white doesn't
    // cover the band.
    content->setFrame(ui::Rect(0, kTopBand, b.size.width, b.size.height - kTopBand));
    if (backgroundView) backgroundView->setFrame(content->frame());
    const ui::CGFloat w = content->frame().size.width, h = content->frame().size.height;

    x_sizeToFit(*titleLabel);
    setLeft(*titleLabel, 15);
    setCenterY(*titleLabel, h / 2);

    indicatorView->sizeToFit();
    // With a width of 320 and an arrow 8 points wide, the arrow spans 297 to 305 and the subtitle
    // ends at 291.
    setRight(*indicatorView, w - 15);
    setCenterY(*indicatorView, h / 2);

    // The subtitle ends 6 points left of the arrow also when the arrow is
    // hidden, so headers with and without it line up.
    x_sizeToFit(*subTitleLabel);
    setRight(*subTitleLabel, left(*indicatorView) - 6);
    setCenterY(*subTitleLabel, centerY(*titleLabel));
    setRight(*tipView, left(*subTitleLabel) - kTipGap);
    setCenterY(*tipView, centerY(*subTitleLabel));

    // One device pixel in points, 0.5 at scale 2. Subtracting it from h keeps the line just inside
    // the bottom edge.
    const ui::CGFloat pixel = 1.0 / ui::Screen::scale();
    lineView->setFrame(ui::Rect(0, h - pixel, w, pixel));
}
