/*
 * Shows the levels of one lesson as a grid of round badges under a scrolling bar of lesson titles.
 * The lesson id given at the start picks the first page; viewDidLoad loads the titles and the
 * stored list of new badges, builds the bar and fills the grid, and a tap on a title refills it.
 * generateCollectionData does the main work for both: it turns database rows into cell items and
 * uses up the new marks. Pages are counted from 0, lessons in the database from 1.
 */
#include "profile/QNAchieveViewController.h"

#include "app/QNFileManager.h"
#include "kit/ImageHelper.h"
#include "kit/LabelHelper.h"
#include "kit/Palette.h"
#include "kit/URLAction.h"
#include "kit/ViewControllerNavigation.h"
#include "kit/ViewSizes.h"
#include "kit/XAppearance.h"
#include "lessons/JWDataManager.h"
#include "platform/sys/Files.h"
#include "platform/sys/JsonField.h"
#include "platform/sys/UserDefaults.h"
#include "platform/ui/Screen.h"
#include "app/QNLogManager.h"
#include "profile/QNSettingViewController.h"

using nlohmann::json;

namespace {
constexpr int kAchieveGrey = 0xC7C7C7, kAchieveMenuBackground = 0xF5F5F5;
constexpr ui::CGFloat kAchieveMenuHeight = 52;

}  // namespace

// ---------------------------------------------------------------- cells

const XCollectionCellClass& QNAchieveCollectionViewCellItem::cellClass() const {
    return xCollectionCellClass<QNAchieveCollectionViewCell>();
}

// Fills the item and returns it for chaining. The item must already be owned by a shared pointer,
// or shared_from_this throws.
std::shared_ptr<QNAchieveCollectionViewCellItem> QNAchieveCollectionViewCellItem::applyName(
    std::string n, std::string i, bool locked, bool finished, bool fresh) {
    name = std::move(n);
    image = std::move(i);
    isLocked = locked;
    isFinished = finished;
    isNew = fresh;
    return std::static_pointer_cast<QNAchieveCollectionViewCellItem>(shared_from_this());
}

QNAchieveCollectionViewCell::QNAchieveCollectionViewCell(const ui::Rect& frame) : XCollectionViewCell(frame) {
    imageView = std::make_shared<ui::ImageView>();
    imageView->setBackgroundColor(XColorWithHex(kAchieveGrey));
    // Half of the 70-point side set in layoutSubviews, which makes the picture's background a
    // circle; the two numbers must change together.
    imageView->layer().cornerRadius = 35;
    nameLabel = labelWithFontSizeColor(12, XColorWithHex(kAchieveGrey));
    nameLabel->setNumberOfLines(0);
    nameLabel->setTextAlignment(ui::TextAlignment::Center);
    tipView = std::make_shared<ui::ImageView>(ui::Image::imageNamed("new"));
    tipView->setBackgroundColor(ui::Color::clear());
    addSubview(imageView);
    addSubview(nameLabel);
    addSubview(tipView);
}

void QNAchieveCollectionViewCell::layoutSubviews() {
    XCollectionViewCell::layoutSubviews();
    imageView->setFrame(ui::Rect(0, 0, 70, 70));
    nameLabel->setFrame(ui::Rect(0, 70, 70, 40));
    // 54 plus the mark's 16 points makes 70, so it sits flush with the picture's right edge.
    tipView->setFrame(ui::Rect(left(*imageView) + 54, 0, 16, 16));
}

void QNAchieveCollectionViewCell::setCollectionViewCellItem(const std::shared_ptr<XCollectionViewCellItem>& item) {
    XCollectionViewCell::setCollectionViewCellItem(item);
    auto honour = std::dynamic_pointer_cast<QNAchieveCollectionViewCellItem>(item);
    // An item of another type leaves the cell's picture, name and mark as they were.
    if (!honour) return;
    imageView->setImage(qn_ImageWithContentsOfFile(honour->image));
    nameLabel->setText(honour->name);
    nameLabel->setTextColor(XColorWithHex(honour->isLocked ? kAchieveGrey : palette::kSoftGreen));
    // Set both ways for each item, so a reused cell does not keep the mark of the one it showed
    // before.
    tipView->setHidden(!honour->isNew);
    setNeedsLayout();
}

// ---------------------------------------------------------------- menu bar

QNAchieveMenuBar::QNAchieveMenuBar(const ui::Rect& frame) : ui::ScrollView(frame) {
    setBackgroundColor(XColorWithHex(kAchieveMenuBackground));
    showsHorizontalScrollIndicator = false;
}

void QNAchieveMenuBar::setTitles(std::vector<std::string> titles) {
    // The old buttons are taken off the view before the list is cleared; clearing alone would
    // leave them on screen, since the view hierarchy holds them too.
    for (auto& b : buttons_) b->removeFromSuperview();
    buttons_.clear();
    for (size_t i = 0; i < titles.size(); ++i) {
        auto b = ui::Button::create(ui::ButtonType::Custom);
        b->setFrame(ui::Rect(kItemWidth * double(i), 0, kItemWidth, height(*this)));
        b->setBackgroundColor(XColorWithHex(kAchieveMenuBackground));
        b->titleLabel()->setFont(XSystemFont(20));
        b->setTitle(titles[i]);
        const int index = int(i);
        b->addTarget(ui::TouchUpInside, [this, index](ui::Control&) {
            // The selection moves before the callback, so the colours and the marker have already
            // changed when the owner starts loading the page.
            setSelectedIndex(index);
            if (didSelectItem) didSelectItem(index);
        });
        addSubview(b);
        buttons_.push_back(b);
    }
    // The content is as wide as all the titles together, which lets the bar scroll once they
    // outgrow its frame.
    setContentSize(ui::Size{kItemWidth * double(titles.size()), height(*this)});
    refreshColours();
}

// Selects without calling didSelectItem, so the owner can set the first title without triggering a
// page load. An index that matches no button leaves every title in the plain colour.
void QNAchieveMenuBar::setSelectedIndex(int index) {
    selected_ = index;
    refreshColours();
    // Nothing has scrolled here; the callback is reused because the marker's place depends on both
    // the index and the offset.
    if (didScroll) didScroll(selected_, contentOffset().x);
}

// Called because the screen makes the bar its own delegate. The selection stays the same and only
// the offset changes.
void QNAchieveMenuBar::scrollViewDidScroll(ui::ScrollView&) {
    if (didScroll) didScroll(selected_, contentOffset().x);
}

void QNAchieveMenuBar::refreshColours() {
    for (size_t i = 0; i < buttons_.size(); ++i)
        buttons_[i]->setTitleColor(XColorWithHex(int(i) == selected_ ? palette::kSoftGreen : 0x616161));
}

// ---------------------------------------------------------------- screen

QNAchieveViewController::QNAchieveViewController() : lorixResources(QNResourcesDirectory()) {
    setTitle(kTitle);
}

void QNAchieveViewController::initWith(const std::string& initializer, const std::string& lessonId) {
    // Any other initializer name is ignored and leaves the page members as they were.
    if (initializer == "initWithLessonId:") initWithLessonId(lessonId);
}

void QNAchieveViewController::initWithLessonId(const std::string& lessonId) {
    int id = 1;
    try {
        // stoi reads leading digits and ignores what follows, so "3" and "3-1" both give 3. Text
        // without a leading number, or one too large for int, throws and leaves lesson 1.
        id = std::stoi(lessonId);
    } catch (...) {
    }
    // Lesson 3 becomes page 2. flag holds the page on show, so setting it here makes a tap on the
    // title already selected do nothing.
    fromLesson = flag = id - 1;
    curPage = fromLesson;
}

void QNAchieveViewController::loadData() {
    dataManager = std::make_shared<JWDataManager>();
    courses.clear();
    // A row without a title still adds an empty one. The position in this list later serves as the
    // lesson number less one, so skipping a row would shift every lesson after it.
    for (const auto& row : dataManager->getAllLessonsInfo())
        courses.push_back(sys::keyText(row, "titleChs", sys::KeyText::AnyValue).value_or(""));
    const json stored = sys::UserDefaults::standard().arrayForKey(kNewArrayKey);
    // Anything but an array is replaced by an empty one, because the erasing loop in
    // generateCollectionData and the write after it expect an array.
    newArr = stored.is_array() ? stored : json::array();
}

void QNAchieveViewController::viewDidLoad() {
    XCollectionViewController::viewDidLoad();
    loadData();
    auto root = view();
    root->setFrame(ui::Screen::bounds());
    winsize = root->frame().size;
    root->setBackgroundColor(XColorWithHex(palette::kPanelGrey));
    // The buttons, the bar and the items belong to this controller, so their callbacks hold it
    // weakly to avoid a cycle.
    std::weak_ptr<QNAchieveViewController> weak = std::static_pointer_cast<QNAchieveViewController>(shared_from_this());

    shareBtn = ui::Button::create(ui::ButtonType::Custom);
    shareBtn->setImage(ui::Image::imageNamed("share"));
    shareBtn->setFrame(ui::Rect(20, 17, 30, 30));
    shareBtn->setAccessibilityLabel("share");
    shareBtn->addTarget(ui::TouchUpInside, [weak](ui::Control&) {
        if (auto s = weak.lock()) s->share();
    });
    xNavigationItem()->leftBarButtonItem = ui::BarButtonItem::withCustomView(shareBtn);

    cancelBtn = ui::Button::create(ui::ButtonType::Custom);
    cancelBtn->setFrame(ui::Rect(winsize.width - 50, 17, 30, 30));
    cancelBtn->setBackgroundImage(ui::Image::imageNamed("pron_close_pressed"));
    cancelBtn->setBackgroundImage(ui::Image::imageNamed("pron_close"), ui::StateHighlighted);
    cancelBtn->setAccessibilityLabel("close");
    cancelBtn->addTarget(ui::TouchUpInside, [weak](ui::Control&) {
        if (auto s = weak.lock()) s->close();
    });
    xNavigationItem()->rightBarButtonItem = ui::BarButtonItem::withCustomView(cancelBtn);

    menuBar = std::make_shared<QNAchieveMenuBar>(ui::Rect(0, qnNavigationBarHeight(), winsize.width, kAchieveMenuHeight));
    menuBar->bounces = false;
    menuBar->setDelegate(menuBar);
    menuBar->setTitles(courses);
    menuBar->didSelectItem = [weak](int i) {
        if (auto s = weak.lock()) s->menuBarDidSelectItem(i);
    };
    // Starting 48 points down in a bar 52 high, the 4-point marker lies along its lower edge.
    menuBarUnderLine =
        std::make_shared<ui::View>(ui::Rect(0, top(*menuBar) + 48, QNAchieveMenuBar::kItemWidth, 4));
    menuBarUnderLine->setBackgroundColor(XColorWithHex(palette::kBrandGreen));
    menuBar->didScroll = [weak](int index, ui::CGFloat offset) {
        auto s = weak.lock();
        if (!s) return;
        ui::View::animate(0.3, [s, index, offset] {
            // The offset is subtracted because the marker stands outside the scrolling content.
            // With items 100 wide, index 2 and an offset of 50 put it at 150, right under its
            // title.
            setLeft(*s->menuBarUnderLine, QNAchieveMenuBar::kItemWidth * index - offset);
        });
    };
    root->addSubview(menuBar);
    // Over the bar rather than in it: the marker follows the bar's offset
    // itself, so it must not scroll with the titles as well.
    root->addSubview(menuBarUnderLine);

    noLevelView = std::make_shared<ui::View>(ui::Rect((winsize.width - 80) / 2, (winsize.height - 150) / 2, 80, 150));
    noLevelView->setHidden(true);
    auto placeholder = std::make_shared<ui::ImageView>(ui::Rect(0, 0, 80, 80));
    placeholder->setImage(qn_ImageWithContentsOfFile(lorixResources + "/" + kPlaceholderFile));
    placeholder->setBackgroundColor(XColorWithHex(kAchieveGrey));
    placeholder->layer().cornerRadius = 40;
    noLevelView->addSubview(placeholder);
    auto noLevelLabel = labelWithFontSizeColor(14, XColorWithHex(kAchieveGrey));
    noLevelLabel->setTextAlignment(ui::TextAlignment::Center);
    noLevelLabel->setText(kNoLevelText);
    noLevelLabel->sizeToFit();
    setCenterX(*noLevelLabel, 40);
    setTop(*noLevelLabel, 80 + 16);
    noLevelView->addSubview(noLevelLabel);
    root->addSubview(noLevelView);

    // Has to wait until didScroll is set and the marker exists, since it calls the one to move the
    // other. It loads no levels; the grid is filled below from curPage.
    menuBar->setSelectedIndex(fromLesson);

    auto cv = collectionView();
    cv->setFrame(ui::Rect(0, bottom(*menuBar), winsize.width, winsize.height - bottom(*menuBar)));
    cv->setContentInset(ui::EdgeInsets{20, 0, 0, 0});
    xCollectionCellClass<QNAchieveCollectionViewCell>().registerWith(*cv);
    cv->setBackgroundColor(ui::Color::clear());
    // The items must be in place before the reload, as objectForCollectionView reads its rows from
    // them.
    items = generateCollectionData();
    cv->reloadData();
    // The top inset is 20 points, so an offset of -20 is the grid's resting position at the top; 0
    // would hide the inset.
    cv->setContentOffset(ui::Point{0, -20});
}

// A stored entry names the level either by the level's own id or by a mission id that belongs to
// it. Entries that are not strings or do not parse never match.
bool QNAchieveViewController::namesLevel(const json& listed, const std::string& levelId) {
    if (!listed.is_string()) return false;
    const auto& text = listed.get_ref<const std::string&>();
    if (text == levelId) return true;
    const auto id = JWMissionId::parse(text);
    return id && id->levelId() == levelId;
}

std::vector<std::shared_ptr<QNAchieveCollectionViewCellItem>> QNAchieveViewController::generateCollectionData() {
    // Assumed hidden until one level of the page takes the unlocked branch below. Besides
    // returning the items, this method refills honorsArr and removes marks from newArr, so a
    // second call for the same page no longer shows them as new.
    hideShareButton = true;
    // Page 2 asks for lesson 3.
    honorsArr = dataManager->getLevels({{"lessonId", curPage + 1}});
    std::vector<std::shared_ptr<QNAchieveCollectionViewCellItem>> result;
    for (const auto& row : honorsArr) {
        const std::string name = sys::keyText(row, "titleChs", sys::KeyText::AnyValue).value_or("");
        const std::string levelId = sys::keyText(row, "id", sys::KeyText::AnyValue).value_or("");
        auto item = std::make_shared<QNAchieveCollectionViewCellItem>();
        if (dataManager->isLevelFinished(levelId)) {
            item->applyName(name, lorixResources + "/" + kPlaceholderFile, true, false, false);
        } else {
            hideShareButton = false;
            const auto id = JWMissionId::parse(levelId);
            // The first two parts of the id name the picture: parts "1" and "2" give "1-2.png",
            // the name QNAchievePopover::setLessonID also builds. An id that does not parse leaves
            // the file name empty.
            const std::string badge = id ? id->parts[0] + "-" + id->parts[1] + ".png" : std::string();
            bool fresh = false;
            // Every entry naming this level goes, whichever id it was
            // stored under, so the mark shows once.
            for (auto it = newArr.begin(); it != newArr.end();) {
                if (namesLevel(*it, levelId)) {
                    fresh = true;
                    // erase returns the entry after the removed one, so the iterator moves on only
                    // in the other branch; advancing here as well would skip an entry.
                    it = newArr.erase(it);
                } else {
                    ++it;
                }
            }
            item->applyName(name, lorixResources + "/" + badge, false, true, fresh);
            std::weak_ptr<QNAchieveViewController> weak =
                std::static_pointer_cast<QNAchieveViewController>(shared_from_this());
            item->applyActionBlock([weak, levelId] {
                auto s = weak.lock();
                if (!s) return;
                // The level is looked up at the tap rather than kept from the build. If it is not
                // found, the missions page is opened with an empty object.
                const json level = s->dataManager->getLevel(levelId).value_or(json::object());
                QNLogManager::logLabel("achieveClassClick", levelId);
                QNLogManager::logAttributes(
                    "CourseCardClick",
                    {{"name", sys::keyText(level, "id", sys::KeyText::AnyValue).value_or("")}, {"status", 1}});
                openWithQuery(routes::kMissions, {{"LevelInfo", level}});
            });
        }
        result.push_back(item);
    }
    auto& defaults = sys::UserDefaults::standard();
    // Stores what is left: the entries of other lessons stay, so their marks wait until those
    // pages are opened.
    defaults.setObject(newArr, kNewArrayKey);
    defaults.synchronize();
    if (shareBtn) shareBtn->setHidden(hideShareButton);
    return result;
}

std::shared_ptr<XCollectionViewCellItem> QNAchieveViewController::objectForCollectionView(ui::CollectionView&,
                                                                                          ui::IndexPath ip) {
    const auto row = size_t(ip.row);
    // A row beyond the items gives null. A negative row turns into a huge size_t and fails the
    // same test.
    return row < items.size() ? items[row] : nullptr;
}

void QNAchieveViewController::menuBarDidSelectItem(int index) {
    // Leaving early also protects the new marks, which rebuilding the current page would drop.
    if (index == flag) return;
    flag = index;
    curPage = index;
    items = generateCollectionData();
    QNLogManager::log("achieveClassClick");
    auto cv = collectionView();
    // Read after generateCollectionData, which has just refilled honorsArr for the chosen lesson.
    const bool hasLevels = !honorsArr.empty();
    noLevelView->setHidden(hasLevels);
    cv->setHidden(!hasLevels);
    // An empty page hides the grid and shows the placeholder instead of reloading. Rows asked for
    // in that state get null from objectForCollectionView.
    if (hasLevels) cv->reloadData();
    cv->scrollRectToVisible(ui::Rect(0, 0, 1, 1), true);
}

// Shares the app as the settings screen does; nothing of the selected lesson or its badges is
// passed on.
void QNAchieveViewController::share() {
    QNLogManager::log("achive_share");
    QNSettingViewController::shareTheApp();
}

void QNAchieveViewController::close() {
    QNLogManager::log("achieveQuiteBtn");
    dismiss(*this);
}
