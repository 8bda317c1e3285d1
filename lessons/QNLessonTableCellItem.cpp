/*
 * Turns a level's data row into a list item with a tap action, and shows that item in a table row.
 * create() reads the row, refreshes the progress counts from the database and picks one of three
 * actions; setTableViewCellItem() tests the same fields in the same order, so the status line and
 * picture agree with what a tap does. For a locked level the dependOn text is parsed by
 * requirements() and shown by applyLockHint() with inline pictures. A tap on such a level reaches
 * back from the item to its row to blink that line.
 */
#include "lessons/QNLessonTableCellItem.h"

#include "app/QNFileManager.h"
#include "app/QNRoutes.h"
#include "kit/ImageHelper.h"
#include "kit/LabelHelper.h"
#include "kit/Palette.h"
#include "kit/URLAction.h"
#include "kit/XLabel.h"
#include "kit/ViewSizes.h"
#include "kit/XAppearance.h"
#include "lessons/JWDataManager.h"
#include "lessons/QNLevelLockPopover.h"
#include "lessons/QNNoClassPopover.h"
#include "platform/sys/MainLoop.h"
#include "platform/ui/TextUnits.h"
#include "platform/ui/Screen.h"

std::shared_ptr<QNLessonTableCellItem> QNLessonTableCellItem::create(const nlohmann::json& row) {
    auto item = std::make_shared<QNLessonTableCellItem>();
    item->row = row;
    item->info.initWithDictionary(row);
    // Comes after initWithDictionary() because it looks up info.id, and because its counts replace
    // whatever the row gave for total and finished.
    item->updateProgress();
    // The item owns actionBlock, so a strong pointer captured there would keep the item alive
    // forever.
    std::weak_ptr<QNLessonTableCellItem> weak = item;
    // courseStatus is tested first, so a level with a status text shows the popover whatever its
    // lockStatus is. After that, a lockStatus other than 0 means open and 0 means locked. Keep
    // this order the same as in setTableViewCellItem().
    if (!item->info.courseStatus.empty()) {
        item->actionBlock = [weak](const std::shared_ptr<ui::TableView>&, const std::any&) {
            if (auto s = weak.lock()) s->showPopover();
        };
    } else if (item->info.lockStatus != 0) {
        auto action = ui::URLAction::actionWithURLPath(routes::kMissions);
        action->applyAnimated(true).applyQuery({{"LevelInfo", row}});
        item->action = action;
    } else {
        item->actionBlock = [weak](const std::shared_ptr<ui::TableView>&, const std::any&) {
            if (auto s = weak.lock()) s->lockedTap();
        };
    }
    return item;
}

void QNLessonTableCellItem::showPopover() {
    auto popover = QNNoClassPopover::create();
    popover->setDateText(info.courseStatus);
    popover->setStatus(1);
    popover->setHidden(false);
}

void QNLessonTableCellItem::lockedTap() {
    // The row may have gone or belong to another class; the blink is then skipped and the popover
    // still appears.
    if (auto cell = std::dynamic_pointer_cast<QNLessonTableCellView>(tableViewCell.lock())) cell->hilightDesc();
    LockPopover = QNLevelLockPopover::create();
    // The block gets its own copy of the row instead of the item. The item owns the popover and
    // the popover owns the block, so capturing the item strongly would close a cycle. The query
    // matches the one of an open level, with "lock" added.
    const nlohmann::json level = row;
    LockPopover->okEvent = [level] { openWithQuery(routes::kMissions, {{"LevelInfo", level}, {"lock", true}}); };
    LockPopover->setHidden(false);
}

// Broken pairs are skipped and the rest is kept: "a:3,:2,b,c:12" gives a with 3 and c with 12. The
// count stays text because it is only put into a sentence.
std::vector<QNLessonRequirement> QNLessonTableCellItem::requirements(const std::string& dependOn) {
    std::vector<QNLessonRequirement> out;
    size_t start = 0;
    while (start < dependOn.size()) {
        size_t comma = dependOn.find(',', start);
        if (comma == std::string::npos) comma = dependOn.size();
        const std::string pair = dependOn.substr(start, comma - start);
        // For the last pair comma equals the text's size, so start passes the end and the loop
        // stops.
        start = comma + 1;
        const size_t colon = pair.find(':');
        if (colon == std::string::npos || colon == 0) continue;
        const std::string count = pair.substr(colon + 1);
        // Digits only, so "a:b:3" is dropped: its count would be "b:3". Nine digits at most keep
        // the number within a 32-bit int.
        if (count.empty() || count.size() > 9 || count.find_first_not_of("0123456789") != std::string::npos) continue;
        out.push_back({pair.substr(0, colon), count});
    }
    return out;
}

// Entries that aren't JSON objects are dropped, so an item's index can be lower than that of its
// row.
std::vector<std::shared_ptr<QNLessonTableCellItem>> QNLessonTableCellItem::arrayWithDictionaryArray(
    const std::vector<nlohmann::json>& rows) {
    std::vector<std::shared_ptr<QNLessonTableCellItem>> items;
    for (const auto& r : rows)
        if (r.is_object()) items.push_back(create(r));
    return items;
}

// Without a database or a stored progress both counts become 0; earlier values aren't kept.
void QNLessonTableCellItem::updateProgress() {
    auto db = JWDataManager::sharedInstance();
    const auto progress = db ? db->getLevelProgress(info.id) : std::nullopt;
    info.total = progress ? progress->value("total", int64_t(0)) : 0;
    info.finished = progress ? progress->value("finished", int64_t(0)) : 0;
}

const XTableCellClass& QNLessonTableCellItem::cellClass() const { return xCellClass<QNLessonTableCellView>(); }

QNRingTheme QNLessonTableCellView::progressTheme() {
    QNRingTheme t;
    t.completedColor = XColorWithRGB(143, 215, 77);
    t.incompletedColor = XColorWithGray(234);
    t.thickness = 12;
    return t;
}

QNRingTheme QNLessonTableCellView::progressThemeForShoot() {
    QNRingTheme t = progressTheme();
    t.incompletedColor = ui::Color::rgba(2.0 / 3, 2.0 / 3, 2.0 / 3);
    return t;
}

QNLessonTableCellView::QNLessonTableCellView(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : XTableViewCell(style, std::move(reuseIdentifier)) {
    backgroundView = std::make_shared<ui::ImageView>(imageWithColor(ui::Color::white()));
    selectedBackgroundView = std::make_shared<ui::ImageView>(imageWithColor(XColorWithHex(palette::kHighlightGrey)));
    auto label = labelWithFontSizeColor<ui::Label>;
    titleLabel = label(20, ui::Color::black());
    descLabel = XLabel::create();
    descLabel->drawsAsynchronously = false;
    descLabel->setNumberOfLines(1);
    descLabel->setFont(XSystemFont(13));
    descLabel->setTextColor(XColorWithHex(palette::kDescriptionText));
    descLabel->setBackgroundColor(ui::Color::clear());
    difficultLabel = label(12, XColorWithHex(palette::kHintText));
    difficultIconView = std::make_shared<ui::ImageView>(ui::Image::imageNamed("icon_difficult"));
    imageView = std::make_shared<ui::ImageView>();
    progressView = std::make_shared<QNRingProgressView>(ui::Rect(0, 0, 64, 64));
    // No background: the category icon beneath shows through the clear
    // centre of the ring.
    progressView->theme = progressTheme();
    separator = std::make_shared<ui::View>();
    separator->setBackgroundColor(XColorWithHex(palette::kSeparatorGrey));
    // The order decides what covers what: imageView is added before progressView, so the icon lies
    // under the ring.
    for (auto& v : std::initializer_list<std::shared_ptr<ui::View>>{titleLabel, descLabel, difficultIconView,
                                                                    difficultLabel, imageView, progressView, separator})
        contentView()->addSubview(v);
}

void QNLessonTableCellView::setTableViewCellItem(const std::shared_ptr<XTableViewCellItem>& item) {
    XTableViewCell::setTableViewCellItem(item);
    auto level = std::dynamic_pointer_cast<QNLessonTableCellItem>(item);
    if (!level) return;
    const auto& i = level->info;
    titleLabel->setText(i.titleChs);
    difficultLabel->setText(i.courseCategory);
    descLabel->removeAllImages();
    // Needed on a reused row, since hilightDesc() and prepareForExtensionShoot() leave the label
    // in another colour.
    descLabel->setTextColor(XColorWithHex(palette::kDescriptionText));
    if (!i.courseStatus.empty()) {
        descLabel->setPlainText(i.courseStatus + "上线");
        imageView->setImage(ui::Image::imageNamed("CatagoryIcon/no_online"));
    } else if (i.lockStatus != 0) {
        descLabel->setPlainText(i.des);
        imageView->setImage(imageForCatagory(i.lockTag, true));
    } else {
        applyLockHint(i.dependOn);
        imageView->setImage(ui::Image::imageNamed("category_lock"));
    }
    progressView->progressCounter = i.finished;
    progressView->progressTotal = i.total;
    // A reused row keeps its frame, so the ring would not lay out (and draw)
    // again by itself: it would go on showing the level shown before.
    progressView->setNeedsDisplay();
    setNeedsLayout();
}

// Builds the whole text first and notes where the pictures belong. With one unit per character,
// "a:3,b:2" gives "需要学完3个，2个" with pictures at 6 and 9 if both categories have one. If a has none,
// its name follows the first count and the later position moves on by its length. Positions count
// the text alone, not the pictures before them.
void QNLessonTableCellView::applyLockHint(const std::string& dependOn) {
    // Each requirement reads "<count>个" followed by its category's small
    // picture, or by the category's name when there is no picture.
    std::string text;
    std::vector<std::pair<size_t, std::shared_ptr<ui::Image>>> pictures;
    for (const auto& r : QNLessonTableCellItem::requirements(dependOn)) {
        text += (text.empty() ? "需要学完" : "，") + r.count + "个";
        if (auto picture = imageForCatagory(r.key, false))
            pictures.emplace_back(ui::textLength(text), picture);
        else
            text += r.key;
    }
    descLabel->removeAllImages();
    descLabel->setPlainText(text);
    // Pictures go in only after setPlainText(), because their positions refer to the complete
    // text.
    for (auto& [at, picture] : pictures) descLabel->insertImage(picture, at);
}

std::shared_ptr<ui::Image> QNLessonTableCellView::imageForCatagory(const std::string& category, bool large) {
    // The name comes with the lesson data: it may only name a file of the
    // resources folder itself.
    if (category.empty() || category == "." || category == ".." ||
        category.find_first_of("/\\") != std::string::npos || category.find('\0') != std::string::npos)
        return nullptr;
    const std::string path = QNResourcesDirectory() + "/" + category + (large ? "" : "_small") + ".png";
    return qn_ImageWithContentsOfFile(path);
}

// Orange at once, then grey at 0.2 s, orange at 0.4 s and grey at 0.6 s. The delays all count from
// the call and don't wait for one another. The line ends in kDimText, not in the colour it had
// before.
void QNLessonTableCellView::hilightDesc() {
    const ui::Color orange = XColorWithHex(0xFF7C06), grey = XColorWithHex(palette::kDimText);
    auto paint = [](const std::shared_ptr<XLabel>& label, const ui::Color& c) {
        label->setTextColor(c);
        label->setNeedsDisplay();
    };
    paint(descLabel, orange);
    std::weak_ptr<XLabel> weak = descLabel;
    const std::pair<double, ui::Color> steps[] = {{0.2, grey}, {0.4, orange}, {0.6, grey}};
    // The colour is copied into c because C++17 doesn't let a lambda capture a structured binding
    // by its name. The label is held weakly, so a step that comes after the row is gone does
    // nothing.
    for (const auto& [delay, colour] : steps)
        sys::postAfter(sys::seconds(delay), [weak, paint, c = colour] {
            if (auto l = weak.lock()) paint(l, c);
        });
}

// Call it after setTableViewCellItem(), which would set the status line back to its normal colour.
void QNLessonTableCellView::prepareForExtensionShoot() {
    titleLabel->setTextColor(ui::Color::white());
    descLabel->setTextColor(ui::Color::white());
    descLabel->setNeedsDisplay();
    progressView->theme = progressThemeForShoot();
}

void QNLessonTableCellView::layoutSubviews() {
    XTableViewCell::layoutSubviews();
    const ui::Rect b = bounds();
    if (backgroundView) backgroundView->setFrame(ui::Rect(0, 0, b.size.width, b.size.height));
    if (selectedBackgroundView) selectedBackgroundView->setFrame(ui::Rect(0, 0, b.size.width, b.size.height));
    const ui::CGFloat w = contentView()->frame().size.width, h = contentView()->frame().size.height;
    const ui::CGFloat pixel = 1.0 / ui::Screen::scale();
    separator->setFrame(ui::Rect(0, h - pixel, w, pixel));
    // The ring comes before the icon, which takes its centre from it. With a width of 320 the
    // 64-point ring spans 241 to 305, so both centre at 273.
    setRight(*progressView, w - 15);
    setCenterY(*progressView, h / 2);
    imageView->sizeToFit();
    setCenterX(*imageView, centerX(*progressView));
    setCenterY(*imageView, centerY(*progressView));
    x_sizeToFit(*titleLabel);
    setLeft(*titleLabel, 15);
    // The title's centre is fixed and the status line hangs from the title's bottom, so a taller
    // title font pushes that line down.
    setCenterY(*titleLabel, 37);
    x_sizeToFit(*descLabel);
    setLeft(*descLabel, left(*titleLabel));
    setCenterY(*descLabel, bottom(*titleLabel) + 10);
    x_sizeToFit(*difficultLabel);
    difficultIconView->sizeToFit();
    // Label and icon depend on each other in turn: the label's height on the row (109 in a
    // 128-point row) sets the icon's bottom, and the icon's right edge then sets where the label
    // starts.
    setCenterY(*difficultLabel, h - 19);
    setLeft(*difficultIconView, left(*descLabel));
    setBottom(*difficultIconView, bottom(*difficultLabel) - 1);
    setLeft(*difficultLabel, right(*difficultIconView));
}
