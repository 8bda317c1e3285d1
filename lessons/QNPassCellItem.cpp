/*
 * Turns one mission row into a list item and shows that item in a table cell. The item reads
 * titles, id, lock state and score out of the JSON once and builds a badge from the same row; a
 * later reload replaces the row in both item and badge. When a cell receives the item it copies
 * the titles, picks the colours and takes the badge in as a subview, then layout places
 * everything. Reuse takes the badge off the cell again.
 */
#include "lessons/QNPassCellItem.h"

#include "kit/ColorHelper.h"
#include "lessons/QNPassView.h"
#include "platform/sys/JsonField.h"
#include "platform/ui/Font.h"

// The boolean is tried first and becomes 1 or 0, so callers can test any flag with `!= 0` and any
// score with `> 0`.
int64_t passRowInteger(const nlohmann::json& row, const char* key) {
    if (const auto flag = sys::boolField(row, key)) return *flag;
    return sys::integerOrTextField(row, key).value_or(0);
}

std::shared_ptr<QNPassCellItem> QNPassCellItem::create(const nlohmann::json& row, int32_t index) {
    auto item = std::make_shared<QNPassCellItem>();
    // A row that is not an object is replaced by an empty one, which gives empty titles, a locked
    // mission and no finished mark.
    const nlohmann::json r = row.is_object() ? row : nlohmann::json::object();
    item->titleChs = sys::textField(r, "titleChs").value_or("");
    item->titleEng = sys::textField(r, "titleEng").value_or("");
    item->missionId = sys::textField(r, "id").value_or("");
    item->passData = r;
    item->index = index;
    item->isLock = passRowInteger(r, "lockStatus") != 0;
    item->finished = passRowInteger(r, "score") > 0;
    item->passView = QNPassView::create(r, index);
    return item;
}

void QNPassCellItem::reloadData(const nlohmann::json& row) {
    const nlohmann::json r = row.is_object() ? row : nlohmann::json::object();
    isLock = passRowInteger(r, "lockStatus") != 0;
    passData = r;
    // The badge redraws from its own copy of the row, so that copy must be replaced before its
    // reloadData() runs below.
    passView->passData = r;
    finished = passRowInteger(r, "score") > 0;
    passView->reloadData();
}

double QNPassCellItem::heightForTableView(const std::shared_ptr<ui::TableView>&) { return 100; }

const XTableCellClass& QNPassCellItem::cellClass() const { return xCellClass<QNPassBasicCell>(); }

QNPassBasicCell::QNPassBasicCell(ui::TableViewCellStyle style, const std::string&) : XTableViewCell(style, "") {
    setCellBackgroundColor(ui::Color::clear());
    titleChsLabel = std::make_shared<ui::Label>();
    titleChsLabel->setFont(ui::Font::systemFont(20));
    titleChsLabel->setBackgroundColor(ui::Color::clear());
    titleChsLabel->setTextColor(colorWithHex(palette::kTitleText));
    titleEngLabel = std::make_shared<ui::Label>();
    titleEngLabel->setFont(ui::Font::systemFont(14));
    titleEngLabel->setBackgroundColor(ui::Color::clear());
    titleEngLabel->setTextColor(colorWithHex(palette::kTitleText));
    finishedLine = std::make_shared<ui::View>();
    finishedLine->setBackgroundColor(colorWithHex(kLineColor));
    selectionStyle = 0;
    contentView()->addSubview(titleChsLabel);
    contentView()->addSubview(titleEngLabel);
    contentView()->addSubview(finishedLine);
}

void QNPassBasicCell::setTableViewCellItem(const std::shared_ptr<XTableViewCellItem>& item) {
    XTableViewCell::setTableViewCellItem(item);
    auto pass = std::dynamic_pointer_cast<QNPassCellItem>(item);
    if (!pass) return;
    titleChsLabel->setText(pass->titleChs);
    titleEngLabel->setText(pass->titleEng);
    if (pass->finished) finishedLine->setBackgroundColor(colorWithHex(kFinishedLineColor));
    // isLock is true for an unlocked mission, so open missions get black titles and locked ones
    // the muted colour.
    const ui::Color title = pass->isLock ? ui::Color::black() : colorWithHex(palette::kMutedText);
    titleChsLabel->setTextColor(title);
    titleEngLabel->setTextColor(title);
    passView = pass->passView;
    addSubview(pass->passView);
    setNeedsLayout();
}

void QNPassBasicCell::layoutSubviews() {
    XTableViewCell::layoutSubviews();
    const double width = contentView()->frame().size.width;
    // 131 is the left edge of 116 plus a right margin of 15: a content width of 320 gives a label
    // of 189 that ends at 305.
    titleChsLabel->setFrame({116, 40, width - 131, 20});
    titleEngLabel->setFrame({116, 60, width - 131, 20});
    if (auto badge = passView.lock()) badge->setFrame({35, 24, 72, 72});
    finishedLine->setFrame({70, 0, 4, 20});
}

void QNPassBasicCell::prepareForReuse() {
    XTableViewCell::prepareForReuse();
    if (auto badge = passView.lock()) badge->removeFromSuperview();
}
