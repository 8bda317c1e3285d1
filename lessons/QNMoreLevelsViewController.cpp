/*
 * Shows a list of levels as a modal table with a fixed bar of buttons above it. create() stores
 * the level objects and the list type, viewDidLoad lays out the bar and the table, and the table
 * then calls back for its rows and section header. Those callbacks read moreArr directly, so a
 * later change to it needs a reloadData to keep the row count and the cards in step. The list type
 * matters just for the first row, and the honor button likewise works from the first level.
 */
#include "lessons/QNMoreLevelsViewController.h"

#include "app/QNRoutes.h"
#include "kit/URLAction.h"
#include "kit/XAppearance.h"
#include "lessons/JWDataManager.h"
#include "platform/sys/JsonField.h"

// Fills the fields before the controller is returned, so they are in place when viewDidLoad loads
// the table. The vector is taken by value and moved in, so a caller that moves its list avoids a
// copy.
std::shared_ptr<QNMoreLevelsViewController> QNMoreLevelsViewController::create(std::vector<nlohmann::json> moreArr,
                                                                               int32_t sectionType) {
    auto vc = std::make_shared<QNMoreLevelsViewController>();
    vc->moreArr = std::move(moreArr);
    vc->sectionType = sectionType;
    return vc;
}

void QNMoreLevelsViewController::viewDidLoad() {
    QNViewController::viewDidLoad();
    auto v = view();
    // The frames below are worked out once from the view's size at load time; nothing here lays
    // them out again if that size changes.
    const ui::CGFloat w = v->frame().size.width, h = v->frame().size.height;
    const ui::Color page = XColorWithHex(palette::kPanelGrey);
    v->setBackgroundColor(page);

    headerView = std::make_shared<ui::View>(ui::Rect(0, 0, w, 65));
    headerView->setBackgroundColor(page);
    std::weak_ptr<ui::ViewController> weak = shared_from_this();
    // The handlers hold a weak pointer because the controller owns the buttons that own the
    // handlers. Once the controller is gone, lock() gives null, the cast keeps it null and the tap
    // does nothing.
    auto self = [weak] { return std::static_pointer_cast<QNMoreLevelsViewController>(weak.lock()); };
    backButton = ui::Button::create();
    backButton->setFrame(ui::Rect(20, 20, 25, 25));
    backButton->setImage(ui::Image::imageNamed("icon_back.png"));
    backButton->addTarget(ui::TouchUpInside, [self](ui::Control&) {
        if (auto s = self()) s->close();
    });
    honorButton = ui::Button::create();
    // Placed from the right edge: on a 320 wide view this button spans 232 to 256 and the social
    // button 276 to 300, which leaves a gap of 20 between them and 20 at the edge.
    honorButton->setFrame(ui::Rect(w - 88, 20, 24, 24));
    honorButton->setBackgroundImage(ui::Image::imageNamed("honor.png"));
    honorButton->titleLabel()->setFont(XSystemFont(12));
    honorButton->addTarget(ui::TouchUpInside, [self](ui::Control&) {
        if (auto s = self()) s->gotoHonor();
    });
    socialButton = ui::Button::create();
    socialButton->setFrame(ui::Rect(w - 44, 20, 24, 24));
    socialButton->setBackgroundImage(ui::Image::imageNamed("social.png"));
    socialButton->titleLabel()->setFont(XSystemFont(12));
    for (auto& b : {backButton, honorButton, socialButton}) headerView->addSubview(b);
    v->addSubview(headerView);

    // Starts where the 65 high bar ends, with a margin of 10 on both sides. A 320 x 568 view gives
    // a table of 300 x 503.
    tableView = std::make_shared<ui::TableView>(ui::Rect(10, 65, w - 20, h - 65), ui::TableViewStyle::Grouped);
    tableView->setBackgroundColor(page);
    tableView->separatorStyle = ui::SeparatorStyle::None;
    tableView->showsHorizontalScrollIndicator = true;
    tableView->showsVerticalScrollIndicator = false;
    auto me = std::static_pointer_cast<QNMoreLevelsViewController>(shared_from_this());
    tableView->setDataSource(me);
    tableView->setTableDelegate(me);
    v->addSubview(tableView);
    // Comes after the data source and delegate are set, since the reload asks them for the rows.
    tableView->reloadData();
}

void QNMoreLevelsViewController::close() { dismissViewControllerAnimated(true); }

void QNMoreLevelsViewController::gotoHonor() {
    // front() on an empty vector is undefined, so an empty list has to leave first.
    if (moreArr.empty()) return;
    // A missing text id is parsed as an empty string, and when the parse gives no value no screen
    // is opened.
    const auto id = JWMissionId::parse(sys::textField(moreArr.front(), "id").value_or(""));
    if (!id) return;
    openURL(routes::achieve(std::to_string(id->lesson())));
}

std::shared_ptr<ui::View> QNMoreLevelsViewController::tableViewViewForHeaderInSection(ui::TableView&, int) {
    auto header = std::make_shared<ui::View>(ui::Rect(0, 0, 320, 30));
    header->setBackgroundColor(XColorWithHex(palette::kPanelGrey));
    // The white card is 20 high inside a 30 high header, which leaves a strip of 10 in the page
    // colour between it and the first row.
    auto card = std::make_shared<ui::View>(ui::Rect(0, 0, 300, 20));
    card->setBackgroundColor(ui::Color::white());
    card->layer().cornerRadius = 4;
    auto label = std::make_shared<ui::Label>(ui::Rect(12, 3, 320, 14));
    label->setFont(XSystemFont(12));
    label->setTextColor(XColorWithHex(palette::kSlateText));
    // Counts the whole list, so three levels read "学习中的课程  3". The number is fixed when the header
    // is made.
    label->setText("学习中的课程  " + std::to_string(moreArr.size()));
    card->addSubview(label);
    header->addSubview(card);
    return header;
}

std::shared_ptr<ui::TableViewCell> QNMoreLevelsViewController::tableViewCellForRow(ui::TableView& table,
                                                                                   ui::IndexPath ip) {
    // The same string must be used for the lookup and for a new cell, or cells would not be found
    // for reuse.
    const std::string identifier = "cell-secion" + std::to_string(ip.section);
    auto cell = table.dequeueReusableCell(identifier);
    if (!cell) cell = ui::makeCell<ui::TableViewCell>(ui::TableViewCellStyle::Default, identifier);
    cell->selectionStyle = 0;
    cell->setBackgroundColor(XColorWithHex(palette::kPanelGrey));
    cell->backgroundView = std::make_shared<ui::View>();
    // A reused cell shows only its own row's card.
    for (auto& sub : std::vector<std::shared_ptr<ui::View>>(cell->contentView()->subviews())) sub->removeFromSuperview();
    // at() throws on a row past the end; the row count comes from the same vector, so the two
    // agree as long as moreArr is not changed without a reload.
    auto card = std::make_shared<QNLevelsCell>(moreArr.at(size_t(ip.row)));
    cell->contentView()->addSubview(card);
    // The card is new for this call, so hiding its ring and adding the button can't carry over to
    // another row when the cell is reused. The button spans 198 to 288.
    if (sectionType == 0 && ip.row == 0) {
        if (card->ringProgress()) card->ringProgress()->setHidden(true);
        auto go = ui::Button::create();
        go->setFrame(ui::Rect(198, 30, 90, 40));
        go->setBackgroundImage(ui::Image::imageNamed("continue_btn.png"));
        card->addSubview(go);
    }
    return cell;
}
