/*
 * Runs the cache cleaning screen. A background scan builds two sections, storage figures and
 * downloaded levels, and the main loop puts them on screen. levelCachArr shares its item objects
 * with the level rows, so a tick set by a tap or by select-all is what the total, the confirmation
 * and the deletion read. Deletion copies the ticked rows and ids, removes folders on a worker
 * queue, then rescans the disk on the main loop. Section 0 must stay storage and section 1 levels,
 * with levelCachArr in row order.
 */
#include "profile/QNCathClearViewController.h"

#include <cstdio>

#include "kit/ImageHelper.h"
#include "kit/LabelHelper.h"
#include "kit/Palette.h"
#include "kit/ViewControllerNavigation.h"
#include "kit/ViewControllerProgressHUD.h"
#include "kit/ViewSizes.h"
#include "kit/XAppearance.h"
#include "platform/sys/Clock.h"
#include "platform/sys/DispatchQueue.h"
#include "platform/sys/JsonField.h"
#include "platform/sys/MainLoop.h"
#include "platform/ui/Screen.h"
#include "profile/QNCathMoudle.h"
#include "app/QNLogManager.h"

namespace {

std::string cacheFormat(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// The radius of 20 is half the height of the 40-point dialog buttons, which gives them fully round
// ends; the 42-point ones keep a sliver of straight edge.
std::shared_ptr<ui::Button> cacheRoundButton(const ui::Rect& frame, const std::string& title, int colour) {
    auto b = ui::Button::create(ui::ButtonType::Custom);
    b->setFrame(frame);
    b->setBackgroundColor(XColorWithHex(colour));
    b->layer().cornerRadius = 20;
    b->setTitle(title);
    b->titleLabel()->setFont(XSystemFont(20));
    b->titleLabel()->setTextAlignment(ui::TextAlignment::Center);
    return b;
}
}  // namespace

// ---------------------------------------------------------------- rows

std::shared_ptr<QNCachStorageCellItem> QNCachStorageCellItem::applyTitle(std::string t, std::string k) {
    title = std::move(t);
    keyWord = std::move(k);
    return std::static_pointer_cast<QNCachStorageCellItem>(shared_from_this());
}

const XTableCellClass& QNCachStorageCellItem::cellClass() const { return xCellClass<QNCachStorageBasicCell>(); }

// Defined here rather than beside the item's other methods because the cell type is declared in
// this screen's header, which the item's own source does not include.
const XTableCellClass& QNCachLevelCellItem::cellClass() const { return xCellClass<QNCachLevelBasicCell>(); }

QNCachStorageBasicCell::QNCachStorageBasicCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : XTableViewCell(style, std::move(reuseIdentifier)) {
    setCellBackgroundColor(ui::Color::clear());
    selectionStyle = 0;  // none
    titleLabel = labelWithFontSizeColor(16, XColorWithHex(palette::kTitleText));
    contentView()->addSubview(titleLabel);
}

// An item of another type leaves the old text standing. Layout is requested because the new text
// changes the label's width.
void QNCachStorageBasicCell::setTableViewCellItem(const std::shared_ptr<XTableViewCellItem>& item) {
    XTableViewCell::setTableViewCellItem(item);
    if (auto storage = std::dynamic_pointer_cast<QNCachStorageCellItem>(item)) titleLabel->setText(storage->title);
    setNeedsLayout();
}

void QNCachStorageBasicCell::layoutSubviews() {
    XTableViewCell::layoutSubviews();
    // Sized to its text alone, not to the width an earlier text left it.
    titleLabel->setFrame(ui::Rect(0, 0, 0, 0));
    titleLabel->sizeToFit();
    setLeft(*titleLabel, 15);
    setCenterY(*titleLabel, height(*contentView()) / 2);
}

// Both checkbox images are loaded once per cell, so binding an item only switches between them.
QNCachLevelBasicCell::QNCachLevelBasicCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : XTableGroupStyleCell(style, std::move(reuseIdentifier)) {
    setCellBackgroundColor(ui::Color::clear());
    selectionStyle = 0;  // none
    titleLabel = labelWithFontSizeColor(16, XColorWithHex(palette::kTitleText));
    sizeLabel = labelWithFontSizeColor(16, XColorWithHex(palette::kTitleText));
    emptyImage = ui::Image::imageNamed("checkbox-empty");
    selectedImage = ui::Image::imageNamed("checkbox-selected");
    checkBoxView = std::make_shared<ui::ImageView>();
    checkBoxView->setAccessibilityLabel("checkbox");
    contentView()->addSubview(checkBoxView);
    contentView()->addSubview(titleLabel);
    contentView()->addSubview(sizeLabel);
}

// The size arrives as bare text such as "12.3", and the unit is added here, giving "12.3M".
// Calling this again with the same item is how the screen redraws a changed tick.
void QNCachLevelBasicCell::setTableViewCellItem(const std::shared_ptr<XTableViewCellItem>& item) {
    XTableGroupStyleCell::setTableViewCellItem(item);
    if (auto level = std::dynamic_pointer_cast<QNCachLevelCellItem>(item)) {
        titleLabel->setText(level->title);
        sizeLabel->setText(level->size + "M");
        checkBoxView->setImage(level->selected ? selectedImage : emptyImage);
    }
    setNeedsLayout();
}

void QNCachLevelBasicCell::layoutSubviews() {
    XTableGroupStyleCell::layoutSubviews();
    checkBoxView->setFrame(ui::Rect(15, 10, 30, 30));
    // The 140 points kept from the title are 60 on its left for the checkbox, a 15 gap and 65 for
    // the size. In a cell 359 wide the title gets 219, ends at 279, and the size starts at 294.
    const double w = width(*this) - 140;
    // The height limit of 1e6 is in effect none, so only the width decides how tall the title
    // becomes.
    titleLabel->setFrame(ui::Rect(60, 0, w, titleLabel->sizeThatFits(ui::Size{w, 1e6}).height));
    setCenterY(*titleLabel, height(*this) / 2);
    sizeLabel->sizeToFit();
    setLeft(*sizeLabel, right(*titleLabel) + 15);
    setCenterY(*sizeLabel, height(*this) / 2);
}

QNCachProgressBar::QNCachProgressBar(const ui::Rect& frame) : ui::View(frame) {
    fill = std::make_shared<ui::View>();
    fill->setBackgroundColor(XColorWithHex(0x7FD94F));
    addSubview(fill);
}

// Values outside 0 to 1 are clamped, so the fill cannot outgrow the bar. The layout is called
// directly inside the animation block so that the change of the fill's frame is what gets
// animated; a duration of 0 applies it at once.
void QNCachProgressBar::setProgress(float progress, bool animated) {
    progress_ = std::clamp(progress, 0.0f, 1.0f);
    ui::View::animate(animated ? 0.25 : 0, [this] { layoutSubviews(); });
}

void QNCachProgressBar::layoutSubviews() {
    // The fill is recomputed from the stored progress, so it also survives a resize: at 0.5 a bar
    // 187.5 wide has 93.75 filled.
    fill->setFrame(ui::Rect(0, 0, width(*this) * progress_, height(*this)));
}

// ---------------------------------------------------------------- screen

std::shared_ptr<ui::Image> QNCathClearViewController::imageWithColor(const ui::Color& color) {
    // The leading :: picks the free helper; without it this method would call itself without end.
    return ::imageWithColor(color);
}

void QNCathClearViewController::viewDidLoad() {
    QNListTableViewController::viewDidLoad();
    QNLogManager::log("setting_cache");
    auto root = view();
    const double W = width(*root), H = height(*root);
    // The button handlers hold the screen weakly, since the screen owns the buttons and a strong
    // capture would keep both alive for good.
    std::weak_ptr<QNCathClearViewController> weak =
        std::static_pointer_cast<QNCathClearViewController>(shared_from_this());

    navBar = std::make_shared<ui::ImageView>(imageWithColor(ui::Color::white()));
    navBar->setFrame(ui::Rect(0, 0, W, 66));
    root->addSubview(navBar);
    // Must follow the creation of navBar, whose size it reads and to which it adds its views.
    setupNavigationBar();

    auto table = tableView();
    table->separatorStyle = ui::SeparatorStyle::None;
    table->showsVerticalScrollIndicator = false;
    root->setBackgroundColor(XColorWithHex(palette::kTableGrey));
    table->setBackgroundColor(XColorWithHex(palette::kTableGrey));
    // The table starts under the 66-point bar and ends 80 above the bottom, clear of the buttons
    // that start at 60. With H = 667 it runs from 66 to 587 and the buttons begin at 607.
    table->setFrame(ui::Rect(8, 66, W - 16, H - 146));

    selectAllBtn = cacheRoundButton(ui::Rect(15, H - 60, 115, 42), kSelectAll, 0x52C216);
    // Tag 0 means the next press ticks every level, tag 1 that it unticks them.
    selectAllBtn->setTag(0);
    selectAllBtn->setTitleColor(ui::Color::black());
    selectAllBtn->addTarget(ui::TouchUpInside, [weak](ui::Control&) {
        if (auto s = weak.lock()) s->selectAllItmes();
    });
    root->addSubview(selectAllBtn);
    clearBtn = cacheRoundButton(ui::Rect(W - 155, H - 60, 140, 42), kClear, 0x52A8F1);
    clearBtn->setTitleColor(ui::Color::black());
    clearBtn->addTarget(ui::TouchUpInside, [weak](ui::Control&) {
        if (auto s = weak.lock()) s->confirmClear();
    });
    root->addSubview(clearBtn);

    showLoadingAnimated(*this, kScanning, true);
    // Kept so that the end of the scan can hide it; isScanned() also reads a non-null value as a
    // scan still running.
    hudLoading = ui::ProgressHUD::HUDForView(root);
    // Measuring the level folders walks their files, which would freeze the screen if done on the
    // main thread.
    sys::DispatchQueue::global().async([weak] {
        auto s = weak.lock();
        if (!s) return;
        auto sections = s->generateTableData();
        // Views are touched only back on the main loop, and the screen is locked again because it
        // may have closed meanwhile. The lambda is mutable so that the sections can be moved out
        // of it.
        sys::MainLoop::shared().post([weak, sections = std::move(sections)]() mutable {
            auto s = weak.lock();
            if (!s) return;
            if (s->hudLoading) s->hudLoading->hide(true);
            s->hudLoading.reset();
            s->applyScan(std::move(sections));
        });
    });
    setupDeleteWin();
    setupClearConfirmWin();
}

void QNCathClearViewController::setupNavigationBar() {
    std::weak_ptr<QNCathClearViewController> weak =
        std::static_pointer_cast<QNCathClearViewController>(shared_from_this());
    auto back = ui::Button::create(ui::ButtonType::Custom);
    back->setBackgroundImage(ui::Image::imageNamed("nav_back"));
    back->sizeToFit();
    setLeft(*back, 20);
    setCenterY(*back, height(*navBar) / 2);
    back->setAccessibilityLabel("back");
    back->addTarget(ui::TouchUpInside, [weak](ui::Control&) {
        if (auto s = weak.lock()) s->popBack();
    });
    // Without this the bar could keep touches from reaching the back button inside it.
    navBar->setUserInteractionEnabled(true);
    navBar->addSubview(back);
    auto title = labelWithFontSizeColor(18, XColorWithHex(palette::kBrandGreen));
    title->setText(kTitle);
    title->sizeToFit();
    title->setCenter(ui::Point{width(*navBar) / 2, height(*navBar) / 2});
    navBar->addSubview(title);
}

// Called from the worker queue for the first scan and from the main loop after a deletion, so it
// builds and returns new data without touching views or fields. Every level item it returns is
// unticked.
std::vector<XTableSection> QNCathClearViewController::generateTableData() {
    const auto info = QNCathMoudle::getStorageInfo();
    // A missing figure shows as 0.0 rather than leaving a gap in the text.
    const std::string totalSpace = sys::textField(info, "totalSpace").value_or("0.0");
    const std::string freeSpace = sys::textField(info, "freeSpace").value_or("0.0");
    const std::string total = "手机存储空间:" + totalSpace + "GB";
    const std::string free = "可用空间:" + freeSpace + "GB";
    XTableItems storage;
    // Blank rows at both ends pad the section, which puts the total in row 1 and the free space in
    // row 2; finishDeletion refreshes them by those numbers.
    storage.push_back(std::make_shared<QNCachStorageCellItem>()->applyTitle("", ""));
    storage.push_back(std::make_shared<QNCachStorageCellItem>()->applyTitle(total, totalSpace));
    storage.push_back(std::make_shared<QNCachStorageCellItem>()->applyTitle(free, freeSpace));
    storage.push_back(std::make_shared<QNCachStorageCellItem>()->applyTitle("", ""));
    XTableItems levels;
    for (auto& level : QNCathMoudle::getLevelsFolder()) levels.push_back(level);
    return {XTableSection(std::move(storage)), XTableSection(std::move(levels))};
}

// Copies the level pointers before the sections are moved into the table, so both refer to the
// same items.
void QNCathClearViewController::applyScan(std::vector<XTableSection> sections) {
    levelCachArr.clear();
    if (sections.size() > 1)
        for (auto& item : sections[1].items)
            if (auto level = std::dynamic_pointer_cast<QNCachLevelCellItem>(item)) levelCachArr.push_back(level);
    if (levelCachArr.empty()) {
        selectAllBtn->setHidden(true);
        clearBtn->setHidden(true);
    }
    setItems(std::move(sections));
}

// Only level rows can be ticked; taps on storage rows or without an index change nothing.
void QNCathClearViewController::didSelectObject(const std::shared_ptr<XTableViewCellItem>& item,
                                                const std::shared_ptr<ui::TableView>& table,
                                                std::optional<ui::IndexPath> index) {
    if (index && index->section == 1) {
        if (auto level = std::dynamic_pointer_cast<QNCachLevelCellItem>(item)) {
            level->selected = !level->selected;
            // Rearms select-all: after everything was ticked and one row is then unticked, the
            // next press ticks all again instead of clearing the rest.
            selectAllBtn->setTag(0);
            // Rebinds just the tapped cell; if the table has no cell for the row, the cast gives
            // null and the step is skipped.
            if (auto cell = std::dynamic_pointer_cast<XTableViewCell>(table->cellForRow(*index)))
                cell->setTableViewCellItem(level);
        }
    }
    updateCleanBtn();
}

// Flips the tag first, then gives every level the state it now stands for, whatever was ticked
// before. The reload is needed because the items change without their cells knowing.
void QNCathClearViewController::selectAllItmes() {
    selectAllBtn->setTag(selectAllBtn->tag() == 0 ? 1 : 0);
    for (auto& level : levelCachArr) level->selected = selectAllBtn->tag() == 1;
    updateCleanBtn();
    tableView()->reloadData();
}

// Adds the rounded texts the rows show, not raw bytes, so the total agrees with the list: "1.2"
// and "0.3" give 1.5.
float QNCathClearViewController::tickedTotal() const {
    float total = 0;
    for (const auto& level : levelCachArr)
        if (level->selected) total += std::strtof(level->size.c_str(), nullptr);
    return total;
}

void QNCathClearViewController::updateCleanBtn() {
    const float total = tickedTotal();
    clearBtn->setTitle(total > 0 ? cacheFormat("清理  %0.1fM", total) : std::string(kClear));
}

// A dimmed full-screen window at alert level, so the box placed in it lies over the whole screen,
// navigation bar included.
std::shared_ptr<ui::Window> QNCathClearViewController::makeOverlayWindow() {
    auto w = std::make_shared<ui::Window>(ui::Screen::bounds());
    w->setBackgroundColor(ui::Color::black().withAlpha(0.5));
    w->setWindowLevel(ui::kWindowLevelAlert);
    return w;
}

// Builds the confirmation box once and leaves it hidden and without a window; confirmClear places
// it in a new overlay each time it is needed.
void QNCathClearViewController::setupClearConfirmWin() {
    const double W = width(*view()), H = height(*view());
    std::weak_ptr<QNCathClearViewController> weak =
        std::static_pointer_cast<QNCathClearViewController>(shared_from_this());
    clearConfirmCon = std::make_shared<ui::View>(ui::Rect(15, (H - 220) / 2, W - 30, 220));
    clearConfirmCon->setBackgroundColor(ui::Color::white());
    clearConfirmCon->layer().cornerRadius = 8;
    const double boxWidth = W - 30;
    clearConfirmTitle = labelWithFontSizeColor(20, XColorWithHex(palette::kTitleText));
    clearConfirmTitle->setTextAlignment(ui::TextAlignment::Center);
    clearConfirmTitle->setNumberOfLines(0);
    clearConfirmTitle->setLineBreakMode(ui::LineBreakMode::WordWrapping);
    clearConfirmTitle->setText(kConfirmQuestion);
    clearConfirmTitle->setFrame(ui::Rect(0, 0, 200, 48));
    clearConfirmTitle->setCenter(ui::Point{boxWidth / 2, 55});
    clearConfirmCon->addSubview(clearConfirmTitle);
    clearConfirmSubTitle = labelWithFontSizeColor(18, XColorWithHex(palette::kBrandGreen));
    clearConfirmSubTitle->setTextAlignment(ui::TextAlignment::Center);
    clearConfirmSubTitle->setFrame(ui::Rect(0, 0, boxWidth - 30, 24));
    clearConfirmSubTitle->setCenter(ui::Point{boxWidth / 2, 100});
    clearConfirmCon->addSubview(clearConfirmSubTitle);
    // 239 is two buttons of 112 and a gap of 15, so the pair sits centred. With W = 375 the box is
    // 345 wide, x is 53, the second button starts at 180 and ends at 292, again 53 from the edge.
    const double x = (boxWidth - 239) / 2;
    clearConfirmNoBtn = cacheRoundButton(ui::Rect(x, 150, 112, 40), "否", 0xF8725E);
    clearConfirmNoBtn->setTitleColor(ui::Color::white());
    clearConfirmNoBtn->addTarget(ui::TouchUpInside, [weak](ui::Control&) {
        if (auto s = weak.lock()) s->cancelClear();
    });
    clearConfirmCon->addSubview(clearConfirmNoBtn);
    clearConfirmYesBtn = cacheRoundButton(ui::Rect(x + 127, 150, 112, 40), "是", palette::kBrandGreen);
    clearConfirmYesBtn->setTitleColor(ui::Color::white());
    clearConfirmYesBtn->addTarget(ui::TouchUpInside, [weak](ui::Control&) {
        if (auto s = weak.lock()) s->clearLevelsCach();
    });
    clearConfirmCon->addSubview(clearConfirmYesBtn);
    clearConfirmCon->setHidden(true);
}

// Like the confirmation box, this one is built once and reused; clearLevelsCach adds it to an
// overlay and finishDeletion takes it out.
void QNCathClearViewController::setupDeleteWin() {
    const double W = width(*view()), H = height(*view());
    DeleteViewCon = std::make_shared<ui::View>(ui::Rect((W - 220) / 2, (H - 180) / 2, 220, 180));
    DeleteViewCon->setBackgroundColor(ui::Color::white());
    DeleteViewCon->layer().cornerRadius = 8;
    deleteLabel = labelWithFontSizeColor(20, XColorWithHex(palette::kTitleText));
    deleteLabel->setText(kDeleting);
    deleteLabel->sizeToFit();
    deleteLabel->setCenter(ui::Point{110, 55});
    DeleteViewCon->addSubview(deleteLabel);
    // The bar is drawn at its scaled size: 1.5 times as wide, 4 times as high.
    deleteProgress = std::make_shared<QNCachProgressBar>(ui::Rect((220 - 125 * 1.5) / 2, 100, 125 * 1.5, 20 * 4));
    // Replaces the frame given to the constructor: the bar is 8 high and centred in the 20 points
    // below y = 100, so it starts at 106, with 16.25 free on either side.
    deleteProgress->setFrame(ui::Rect((220 - 187.5) / 2, 100 + (20 - 8) / 2.0, 187.5, 8));
    deleteProgress->setBackgroundColor(XColorWithHex(palette::kTrackGrey));
    deleteProgress->layer().cornerRadius = 4;
    deleteProgress->layer().borderWidth = 0.5;
    deleteProgress->layer().borderColor = XColorWithHex(palette::kTrackGrey);
    // Clipping keeps the square-cornered fill within the bar's rounded ends.
    deleteProgress->setClipsToBounds(true);
    DeleteViewCon->addSubview(deleteProgress);
}

void QNCathClearViewController::confirmClear() {
    const float total = tickedTotal();
    bool any = false;
    for (const auto& level : levelCachArr) any = any || level->selected;
    // With nothing ticked the button does nothing, so the box never asks about an empty choice.
    if (!any) return;
    win = makeOverlayWindow();
    win->addSubview(clearConfirmCon);
    clearConfirmSubTitle->setText(cacheFormat("（共%0.1fMB）", total));
    win->setHidden(false);
    clearConfirmCon->setHidden(false);
}

// The box is detached before the window is dropped because the screen keeps it for the next
// confirmation. The ticks stay as they were.
void QNCathClearViewController::cancelClear() {
    clearConfirmSubTitle->setText("");
    clearConfirmCon->setHidden(true);
    if (win) win->setHidden(true);
    clearConfirmCon->removeFromSuperview();
    win.reset();
}

void QNCathClearViewController::clearLevelsCach() {
    // A copy of row numbers and ids, so the worker never reads levelCachArr or the items, which
    // belong to the main thread.
    std::vector<std::pair<int, std::string>> ticked;
    for (size_t i = 0; i < levelCachArr.size(); ++i)
        if (levelCachArr[i]->selected) ticked.emplace_back(int(i), levelCachArr[i]->levelId);
    if (ticked.empty()) return;
    if (win) win->setHidden(true);
    clearConfirmCon->setHidden(true);
    clearConfirmCon->removeFromSuperview();
    // The confirmation overlay is replaced by a new one for the progress box; assigning win lets
    // go of the old window.
    win = makeOverlayWindow();
    win->setHidden(false);
    win->addSubview(DeleteViewCon);
    deleteProgress->setProgress(0, false);
    deleting_ = true;
    std::weak_ptr<QNCathClearViewController> weak =
        std::static_pointer_cast<QNCathClearViewController>(shared_from_this());
    // The worker holds the screen only weakly, so if the screen goes away the remaining folders
    // are still removed and just the reports are skipped.
    sys::DispatchQueue::global().async([weak, ticked] {
        std::vector<ui::IndexPath> removed;
        const float n = float(ticked.size());
        for (const auto& [row, levelId] : ticked) {
            QNCathMoudle::removeLevelFolder(levelId);
            removed.push_back(ui::IndexPath::forRow(row, 1));
            // Counts finished levels: with three ticked the bar goes to 1/3, 2/3 and 1.
            const float progress = float(removed.size()) / n;
            sys::MainLoop::shared().postSync([weak, progress] {
                if (auto s = weak.lock()) s->deleteProgress->setProgress(progress, true);
            });
            // Each step stays in view a moment.
            sys::sleepFor(sys::seconds(kSecondsPerLevel));
        }
        // Runs after the last pause, so the full bar stays visible before the box closes.
        sys::MainLoop::shared().postSync([weak, removed] {
            if (auto s = weak.lock()) s->finishDeletion(removed);
        });
    });
}

// Needs the row numbers from before the deletion, and levelCachArr still in that old state, to
// work out what should be left.
void QNCathClearViewController::finishDeletion(const std::vector<ui::IndexPath>& removed) {
    if (win) win->setHidden(true);
    DeleteViewCon->removeFromSuperview();
    win.reset();
    auto sections = generateTableData();
    // The rows left after the deletion, by level.
    std::vector<std::string> expected;
    // With levels A, B, C and row 1 removed, expected becomes A, C.
    for (size_t i = 0; i < levelCachArr.size(); ++i) {
        bool gone = false;
        for (const auto& ip : removed) gone = gone || ip.row == int(i);
        if (!gone) expected.push_back(levelCachArr[i]->levelId);
    }
    std::vector<std::string> rescanned;
    for (auto& item : sections[1].items)
        if (auto level = std::dynamic_pointer_cast<QNCachLevelCellItem>(item)) rescanned.push_back(level->levelId);
    // Only now may the old list go, since expected was built from it.
    levelCachArr.clear();
    for (auto& item : sections[1].items)
        if (auto level = std::dynamic_pointer_cast<QNCachLevelCellItem>(item)) levelCachArr.push_back(level);
    if (levelCachArr.empty()) {
        selectAllBtn->setHidden(true);
        clearBtn->setHidden(true);
    }
    auto table = tableView();
    // Set before the table is changed, as the refreshed storage cells below are bound from the new
    // items_.
    items_ = std::move(sections);
    // Order counts as well as content: the row animation is used only if the disk shows exactly
    // the old list minus the removed rows.
    if (rescanned == expected) {
        // The storage rows carry new figures; the level rows only lose the
        // deleted ones.
        table->beginUpdates();
        // The rows are old positions, passed together in one batch so that no removal shifts the
        // number of another.
        table->deleteRows(removed, 0);
        table->endUpdates();
        for (int r = 1; r <= 2; ++r)
            if (auto cell = std::dynamic_pointer_cast<XTableViewCell>(table->cellForRow(ui::IndexPath::forRow(r, 0))))
                cell->setTableViewCellItem(items_[0].items[size_t(r)]);
    } else {
        // A removal failed and the level is still there: show what the disk holds.
        table->reloadData();
    }
    // The rescanned levels are all unticked, so this puts the plain title back on the button.
    updateCleanBtn();
    deleting_ = false;
}

void QNCathClearViewController::popBack() {
    if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
}
