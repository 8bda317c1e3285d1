/*
 * Turns the server's card objects into table items and draws them. The item manager picks an item
 * class by style, and that class names its cell class and gives the row height. The table hands
 * the item to the cell, which copies its texts, starts the picture load and asks for a new layout.
 * A tap runs the item's action block, which opens the card's "act" object through a hook. Frames
 * are set in layoutSubviews, where the base runs first and the styles place their views after it.
 */
#include "lessons/QNOperationTableItem.h"

#include <cmath>

#include "kit/ImageHelper.h"
#include "kit/ImageViewWebImage.h"
#include "kit/LabelHelper.h"
#include "kit/Palette.h"
#include "kit/ViewSizes.h"
#include "kit/XAppearance.h"
#include "lessons/LessonsHooks.h"
#include "platform/sys/JsonField.h"
#include "platform/sys/MainLoop.h"
#include "platform/ui/Screen.h"

namespace {
// The header band's design size, also the fall-back ratio of a picture row.
constexpr double kDesignRatio = 750.0 / 272.0;
}  // namespace

const XFieldTable& QNOperationTableItem::fields() const {
    using I = QNOperationTableItem;
    // Built on the first call and shared by the items of both styles, which inherit this method. A
    // new server field needs a member and an entry here; "act" is not in the table because
    // updateWithDictionary reads it as raw JSON.
    static const XFieldTable& table = xextend(
        XObject::fields(),
        {xfield("id", &I::id), xfield("name", &I::name), xfield("des", &I::des), xfield("imgUrl", &I::imgUrl),
         xfield("imgRatio", &I::imgRatio), xfield("linkUrl", &I::linkUrl), xfield("type", &I::type),
         xfield("style", &I::style), xfield("onlineDate", &I::onlineDate), xfield("dropDate", &I::dropDate),
         xfield("shareImg", &I::shareImg), xfield("shareBrief", &I::shareBrief)});
    return table;
}

void QNOperationTableItem::updateWithDictionary(const nlohmann::json& dictionary) {
    // value() throws on JSON that is not an object, hence the test before it. A card without "act"
    // leaves a null here, and actionBlock is then not touched.
    act = dictionary.is_object() ? dictionary.value("act", nlohmann::json()) : nlohmann::json();
    if (act.is_object()) {
        // The block gets its own copy of the action. Capturing the item instead would make it own
        // itself through actionBlock, and the copy also outlives the item until the posted call
        // runs.
        const nlohmann::json a = act;
        // Opened as a tapped row's action is: once the tap has been handled.
        actionBlock = [a](const std::shared_ptr<ui::TableView>&, const std::any&) { sys::post([a] { openAct(a); }); };
    }
}

void QNOperationTableItem::openAct(const nlohmann::json& a) {
    // With no hook installed the tap has no effect.
    if (auto open = lessonsHooks().openAct) open(a);
}

const XTableCellClass& QNOperationTableItem::cellClass() const { return xCellClass<QNOperationTableCell>(); }
const XTableCellClass& QNOperationTableItemStyle0::cellClass() const { return xCellClass<QNOperationTableCellStyle0>(); }
const XTableCellClass& QNOperationTableItemStyle1::cellClass() const { return xCellClass<QNOperationTableCellStyle1>(); }

double QNOperationTableItemStyle0::heightForTableView(const std::shared_ptr<ui::TableView>& table) {
    // A null table gives width 0 and so a height of 0.
    const double width = table ? table->frame().size.width : 0;
    // isfinite rejects NaN and infinity, and the second test rejects zero and negatives. A table
    // 375 wide with imgRatio 3 gives a row of 125; with imgRatio 0 it falls back to 750 / 272 and
    // gives 136.
    const double ratio = std::isfinite(imgRatio) && imgRatio > 0 ? imgRatio : kDesignRatio;
    return width / ratio;
}

std::optional<std::vector<std::shared_ptr<QNOperationTableItem>>> QNOperationItemManager::itemsWithDictionaryArray(
    const nlohmann::json& cards) {
    // An empty array gives an empty list, which a caller can tell apart from no list at all. An
    // array of object, number, object gives two items.
    if (!cards.is_array()) return std::nullopt;
    std::vector<std::shared_ptr<QNOperationTableItem>> items;
    for (const auto& card : cards)
        if (card.is_object()) items.push_back(itemWithDictionary(card));
    return items;
}

std::shared_ptr<QNOperationTableItem> QNOperationItemManager::itemWithDictionary(const nlohmann::json& card) {
    // Style is read from the raw card because the class has to be chosen before an item exists to
    // hold its fields.
    const auto style = card.is_object() ? sys::looseIntegerValue(card.value("style", nlohmann::json())) : std::nullopt;
    std::shared_ptr<QNOperationTableItem> item;
    // A missing, unreadable or unknown style ends in the picture row, so a card with style 7 still
    // shows.
    if (style && *style == 1)
        item = std::make_shared<QNOperationTableItemStyle1>();
    else
        item = std::make_shared<QNOperationTableItemStyle0>();
    item->initWithDictionary(card);
    return item;
}

QNOperationTableCell::QNOperationTableCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : XTableViewCell(style, std::move(reuseIdentifier)) {
    backgroundView = std::make_shared<ui::ImageView>(imageWithColor(ui::Color::white()));
    selectedBackgroundView = std::make_shared<ui::ImageView>(imageWithColor(XColorWithHex(palette::kHighlightGrey)));
    separator = std::make_shared<ui::ImageView>(imageWithColor(XColorWithHex(palette::kSeparatorGrey)));
    contentView()->addSubview(separator);
}

void QNOperationTableCell::layoutSubviews() {
    // The base goes first because the frame of the content view, read below, may change in its
    // layout.
    XTableViewCell::layoutSubviews();
    const ui::Rect b = bounds();
    const ui::Rect whole(0, 0, b.size.width, b.size.height);
    if (backgroundView) backgroundView->setFrame(whole);
    if (selectedBackgroundView) selectedBackgroundView->setFrame(whole);
    // One physical pixel in points: 0.5 at scale 2. In a content view 100 high the line then
    // starts at 99.5 and ends on the bottom edge.
    const ui::CGFloat pixel = 1.0 / ui::Screen::scale();
    const auto& content = contentView()->frame();
    separator->setFrame(ui::Rect(0, content.size.height - pixel, content.size.width, pixel));
}

QNOperationTableCellStyle0::QNOperationTableCellStyle0(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : QNOperationTableCell(style, std::move(reuseIdentifier)) {
    imageView = std::make_shared<ui::ImageView>();
    imageView->setClipsToBounds(true);
    contentView()->addSubview(imageView);
}

void QNOperationTableCellStyle0::setTableViewCellItem(const std::shared_ptr<XTableViewCellItem>& item) {
    QNOperationTableCell::setTableViewCellItem(item);
    // The picture arrives through the image downloader; until then the
    // bundled placeholder shows.
    auto op = std::dynamic_pointer_cast<QNOperationTableItem>(item);
    // An item of another class gives an empty address, and the placeholder is still passed along.
    x_setImageWithURL(imageView, op ? op->imgUrl : std::string(), ui::Image::imageNamed("operation_default"));
    setNeedsLayout();
}

void QNOperationTableCellStyle0::prepareForReuse() {
    QNOperationTableCell::prepareForReuse();
    x_cancelCurrentImageLoad(*imageView);
}

void QNOperationTableCellStyle0::layoutSubviews() {
    QNOperationTableCell::layoutSubviews();
    const auto& c = contentView()->frame();
    // The picture fills the whole content view, whose height comes from the picture's own ratio
    // through heightForTableView.
    imageView->setFrame(ui::Rect(0, 0, c.size.width, c.size.height));
}

QNOperationTableCellStyle1::QNOperationTableCellStyle1(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : QNOperationTableCell(style, std::move(reuseIdentifier)) {
    imageView = std::make_shared<ui::ImageView>();
    imageView->setClipsToBounds(true);
    // Fills the 140 wide box without distorting the picture; what overflows is cut by the clipping
    // set above.
    imageView->setContentMode(ui::ContentMode::ScaleAspectFill);
    auto label = labelWithFontSizeColor<ui::Label>;
    titleLabel = label(20, ui::Color::black());
    descLabel = label(13, XColorWithHex(palette::kDescriptionText));
    difficultLabel = label(12, XColorWithHex(palette::kHintText));
    difficultIconView = std::make_shared<ui::ImageView>(ui::Image::imageNamed("icon_difficult"));
    for (auto& v : std::initializer_list<std::shared_ptr<ui::View>>{imageView, titleLabel, descLabel,
                                                                    difficultIconView, difficultLabel})
        contentView()->addSubview(v);
}

void QNOperationTableCellStyle1::setTableViewCellItem(const std::shared_ptr<XTableViewCellItem>& item) {
    QNOperationTableCell::setTableViewCellItem(item);
    auto op = std::dynamic_pointer_cast<QNOperationTableItem>(item);
    // An item of another class leaves the picture and the texts as they are.
    if (!op) return;
    x_setImageWithURL(imageView, op->imgUrl);
    titleLabel->setText(op->name);
    descLabel->setText(op->des);
    difficultLabel->setText(op->type);
    setNeedsLayout();
}

void QNOperationTableCellStyle1::layoutSubviews() {
    QNOperationTableCell::layoutSubviews();
    const auto& c = contentView()->frame();
    const ui::CGFloat w = c.size.width, h = c.size.height;
    imageView->setFrame(ui::Rect(0, 0, 140, h));
    // The text starts at 140 + 25 = 165 and stops 10 before the right edge, so a 320 wide row
    // leaves 145. The lower bound of 0 keeps a row narrower than 175 from giving a negative width.
    const ui::CGFloat textLeft = right(*imageView) + 25, textMax = std::max<ui::CGFloat>(0, w - 10 - textLeft);
    auto place = [&](ui::Label& l) {
        // Fits the label to its text before the width is capped, so a short text keeps its natural
        // width and a long one ends at w - 10.
        x_sizeToFit(l);
        setLeft(l, textLeft);
        if (l.frame().size.width > textMax) setWidth(l, textMax);
    };
    place(*titleLabel);
    // Set after place(), since centring needs the fitted height. The description hangs from the
    // title's bottom edge, so the title must be settled first: a title 24 high spans 12 to 36 and
    // puts the description at 40.
    setCenterY(*titleLabel, 24);
    place(*descLabel);
    setTop(*descLabel, bottom(*titleLabel) + 4);
    difficultIconView->sizeToFit();
    setLeft(*difficultIconView, textLeft);
    x_sizeToFit(*difficultLabel);
    // The difficulty line is placed from the bottom up. In the 100 high row the text ends at 87
    // and the icon, which takes its position from the text, at 86.
    setBottom(*difficultLabel, h - 13);
    setBottom(*difficultIconView, bottom(*difficultLabel) - 1);
    // Needs the icon's size and left edge set above. An icon 12 wide ends at 177, so the text
    // begins at 179.
    setLeft(*difficultLabel, right(*difficultIconView) + 2);
    // This label starts after the icon, so textMax does not fit it and the cap is worked out from
    // its own left edge: 320 - 10 - 179 = 131 in the same example.
    if (right(*difficultLabel) > w - 10) setWidth(*difficultLabel, std::max<ui::CGFloat>(0, w - 10 - left(*difficultLabel)));
}
