/*
 * Asks a question, takes a score from a list of rows and logs it when the learner submits.
 * titles() supplies the rows from the highest score down, and sendMYD turns the chosen row's place
 * back into a number, so the order of that list is part of the calculation. selectedItem and the
 * items' selected flags carry the choice from didSelectObject to the cells and to sendMYD. The
 * back button and the alert shown after submitting both close the screen through dismiss, which
 * records the exit.
 */
#include "profile/QNMYDViewController.h"

#include <algorithm>

#include "kit/Palette.h"
#include "kit/ViewControllerNavigation.h"
#include "kit/ViewSizes.h"
#include "kit/XAppearance.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Image.h"
#include "app/QNAnalyticsKit.h"
#include "app/QNLogManager.h"

const XTableCellClass& QNSatisfyTableCellItem::cellClass() const { return xCellClass<QNSatisfyTableCell>(); }

QNSatisfyTableCell::QNSatisfyTableCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : XTableGroupStyleCell(style, std::move(reuseIdentifier)) {
    selectionStyle = 0;
    titleLabel = std::make_shared<ui::Label>();
    titleLabel->setFont(XSystemFont(14));
    titleLabel->setTextColor(XColorWithHex(palette::kBrandGreen));
    titleLabel->setBackgroundColor(ui::Color::clear());
    selectImageView = std::make_shared<ui::ImageView>();
    contentView()->addSubview(titleLabel);
    contentView()->addSubview(selectImageView);
}

// Fills the cell for its current row. The icon is resized to its new picture and a layout is asked
// for, since layoutSubviews works from those sizes. An item of another type leaves the text and
// icon as they were.
void QNSatisfyTableCell::setTableViewCellItem(const std::shared_ptr<XTableViewCellItem>& item) {
    XTableGroupStyleCell::setTableViewCellItem(item);
    auto row = std::dynamic_pointer_cast<QNSatisfyTableCellItem>(item);
    if (!row) return;
    titleLabel->setText(row->title);
    selectImageView->setImage(ui::Image::imageNamed(row->selected ? "checkbox-selected" : "checkbox-empty"));
    selectImageView->sizeToFit();
    setNeedsLayout();
}

void QNSatisfyTableCell::layoutSubviews() {
    XTableGroupStyleCell::layoutSubviews();
    const ui::Size content = contentView()->bounds().size;
    // In a content width of 288 the title may take up to 256 and starts at 16, and the icon's
    // right edge stands at 272.
    sizeToFitSize(*titleLabel, ui::Size{content.width - 32, content.height});
    setLeft(*titleLabel, 16);
    setCenterY(*titleLabel, content.height / 2);
    setRight(*selectImageView, content.width - 16);
    setCenterY(*selectImageView, centerY(*titleLabel));
}

const std::vector<std::string>& QNMYDViewController::titles() {
    // Allocated once and never freed, so the reference stays valid even while statics are
    // destroyed at exit. Row i stands for the score 10 - i.
    static const auto& list = *new std::vector<std::string>{
        "10分(非常愿意)", "9分", "8分", "7分", "6分", "5分", "4分", "3分", "2分", "1分", "0分(绝对不会)"};
    return list;
}

void QNMYDViewController::viewDidLoad() {
    setTitle(kTitle);
    XListTableViewController::viewDidLoad();
    auto root = view();
    const ui::CGFloat W = width(*root), H = height(*root), B = qnNavigationBarHeight();
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    auto self = [weak] { return std::dynamic_pointer_cast<QNMYDViewController>(weak.lock()); };
    // The back button closes through this screen's own dismiss, which
    // records the way out.
    if (auto back = backButton()) {
        // The handlers already on the button go first; otherwise a tap would run them as well as
        // this screen's dismiss.
        back->removeAllTargets();
        back->addTarget(ui::TouchUpInside, [self](ui::Control&) {
            if (auto s = self()) s->dismiss();
        });
    }

    sendBtn = std::make_shared<XNavigationBarButton>(ui::ButtonType::Custom);
    sendBtn->setTitle(kSubmitTitle);
    sendBtn->setTitleColor(XColorWithHex(palette::kBrandGreen));
    sendBtn->titleLabel()->setFont(XSystemFont(14));
    sendBtn->sizeToFit();
    sendBtn->addTarget(ui::TouchUpInside, [self](ui::Control&) {
        if (auto s = self()) s->sendMYD();
    });
    xNavigationItem()->rightBarButtonItem = ui::BarButtonItem::withCustomView(sendBtn);

    auto table = tableView();
    table->separatorStyle = ui::SeparatorStyle::None;
    table->setBackgroundColor(ui::Color::clear());
    table->setContentInset(ui::EdgeInsets{0, 0, 16, 0});
    table->showsVerticalScrollIndicator = false;
    // Set before the header is built, because the header and its question take their widths from
    // the table.
    table->setFrame(ui::Rect(16, B, W - 32, H - B));
    root->setBackgroundColor(XColorWithHex(palette::kTableGrey));

    dataList = titles();
    XTableItems rows;
    for (size_t i = 0; i < dataList.size(); ++i) {
        auto item = std::make_shared<QNSatisfyTableCellItem>();
        item->title = dataList[i];
        if (i == 0) item->position = 1;
        if (i + 1 == dataList.size()) item->position = 4;
        rows.push_back(item);
    }
    // front() needs at least one title. Only the pointer is preset here, not the item's flag, and
    // sendMYD checks both.
    selectedItem = std::static_pointer_cast<QNSatisfyTableCellItem>(rows.front());

    auto header = std::make_shared<ui::View>(ui::Rect(0, 0, width(*table), 104));
    header->setBackgroundColor(ui::Color::clear());
    auto question = std::make_shared<ui::Label>();
    question->setFont(XSystemFont(14));
    question->setTextColor(XColorWithRGB(78, 76, 74));
    question->setNumberOfLines(0);
    question->setText(kQuestion);
    sizeToFitSize(*question, ui::Size{width(*table) - 32, 104});
    setLeft(*question, 16);
    setCenterY(*question, 52);
    header->addSubview(question);
    table->setTableHeaderView(header);

    setItems({XTableSection(rows)});
    if (qnNavigationBar) root->bringSubviewToFront(qnNavigationBar);
}

void QNMYDViewController::didSelectObject(const std::shared_ptr<XTableViewCellItem>& item,
                                          const std::shared_ptr<ui::TableView>& table, std::optional<ui::IndexPath>) {
    auto row = std::dynamic_pointer_cast<QNSatisfyTableCellItem>(item);
    if (!row) return;
    // The old row is cleared before the new one is marked: when the same row is tapped twice both
    // pointers name one item, and the other order would leave it unselected.
    if (selectedItem) selectedItem->selected = false;
    selectedItem = row;
    row->selected = true;
    if (table) table->reloadData();
}

void QNMYDViewController::sendMYD() {
    if (!selectedItem || !selectedItem->selected || items().empty()) return;
    const auto& rows = items().front().items;
    auto at = std::find(rows.begin(), rows.end(), std::static_pointer_cast<XTableViewCellItem>(selectedItem));
    if (at == rows.end()) return;
    // Row 0 gives 10, row 3 gives 7 and row 10, the last, gives 0. This holds only while titles()
    // runs from 10 down to 0 without gaps and its rows form the first section.
    const std::string score = std::to_string(10 - long(at - rows.begin()));
    QNLogManager::logLabel("NPSsubmitBtn", score);
    QNLogManager::logLabel("NPSSend", score);
    auto alert = std::make_shared<ui::AlertView>("提示", kThanks, "好", std::vector<std::string>{});
    alert->tag = 1;
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    alert->onClick = [weak](ui::AlertView& a, int index) {
        if (auto s = std::dynamic_pointer_cast<QNMYDViewController>(weak.lock())) s->alertViewClickedButtonAtIndex(a, index);
    };
    alert->show();
}

void QNMYDViewController::alertViewClickedButtonAtIndex(ui::AlertView&, int index) {
    // Index 0 is the alert's only button, so the screen stays open until it is tapped.
    if (index == 0) dismiss();
}

// Runs for the back button and after a submission alike, so NPSBackBtn is recorded for both. The
// call to the free function needs its :: because this member hides that name.
void QNMYDViewController::dismiss() {
    QNAnalyticsKit::shared().event("NPSBackBtn");
    ::dismiss(*this);
}
