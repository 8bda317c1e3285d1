/*
 * Runs the carousel of header cards: setItems wraps each card in a loop item, hands the list to
 * the loop scroll view and sizes the page dots to it. The scroll view fills its cells with those
 * loop items, and its current-item observer logs the show event and moves the dots, looking the
 * card up in items_. A tap goes from the cell through its loop item to the card's action and its
 * ad. The observer reads items_ and pageControl, so both must be current before the scroll view
 * gets a new list.
 */
#include "lessons/QNLevelHeaderScrollView.h"

#include <algorithm>

#include "app/QNLogManager.h"
#include "kit/ImageViewWebImage.h"
#include "kit/ViewSizes.h"
#include "lessons/LessonAnalytics.h"
#include "lessons/QNHomeAdSource.h"

namespace {

constexpr ui::CGFloat kBadgeWidth = 50, kBadgeHeight = 20;

std::string lastPathComponent(const std::string& url) {
    const auto slash = url.rfind('/');
    return slash == std::string::npos ? url : url.substr(slash + 1);
}

}  // namespace

// ---- card ----

QNLevelHeaderLoopCell::QNLevelHeaderLoopCell() {
    imageView = std::make_shared<ui::ImageView>();
    imageView->setClipsToBounds(true);
    addSubview(imageView);
    adIcon = std::make_shared<ui::ImageView>(ui::Image::imageNamed("ad_icon"));
    adIcon->setHidden(true);
    addSubview(adIcon);
    // The control is handed in by the call, so the handler captures nothing and makes no ownership
    // cycle with the cell.
    addTarget(ui::TouchUpInside, [](ui::Control& c) { static_cast<QNLevelHeaderLoopCell&>(c).action(); });
}

void QNLevelHeaderLoopCell::setCellItem(const std::shared_ptr<LoopScrollItem>& item) {
    LoopScrollCell::setCellItem(item);
    auto loop = std::dynamic_pointer_cast<QNLevelHeaderLoopItem>(item);
    // A null item, or one of another type, counts as no card: the cell then gets an empty URL and
    // hides its badge.
    const auto card = loop ? loop->item : nullptr;
    x_setImageWithURL(imageView, card ? card->img : std::string(), ui::Image::imageNamed("header_scroll_placeholder"));
    adIcon->setHidden(!card || !card->ad);
    setNeedsLayout();
}

void QNLevelHeaderLoopCell::layoutSubviews() {
    LoopScrollCell::layoutSubviews();
    const ui::Size s = bounds().size;
    imageView->setFrame(ui::Rect(0, 0, s.width, s.height));
    // Flush with the right edge and 7 points above the bottom: in a 375 × 136 cell the badge
    // starts at x 325, y 109.
    adIcon->setFrame(ui::Rect(s.width - kBadgeWidth, s.height - 7 - kBadgeHeight, kBadgeWidth, kBadgeHeight));
}

void QNLevelHeaderLoopCell::action() {
    auto loop = std::dynamic_pointer_cast<QNLevelHeaderLoopItem>(cellItem());
    if (!loop || !loop->item) return;
    const auto card = loop->item;
    const std::string name = QNLevelHeaderScrollView::getImgName(card->img);
    lessonLog("HomeMainOpCard", name);
    QNLogManager::logAttributes("HeadCardClick", {{"name", name}, {"position", std::to_string(loop->index)}});
    card->open();
    if (card->ad) card->ad->trackClick();
}

// ---- page dots ----

QNLevelHeaderPageControl::QNLevelHeaderPageControl() {
    setBackgroundColor(ui::Color::clear());
    pageIndicatorImage = ui::Image::imageNamed(kDotImage);
    currentPageIndicatorImage = ui::Image::imageNamed(kCurrentDotImage);
    spacing = 12;
    refresh();
}

// ---- band ----

std::shared_ptr<QNLevelHeaderScrollView> QNLevelHeaderScrollView::create(const ui::Rect& frame) {
    auto band = std::shared_ptr<QNLevelHeaderScrollView>(new QNLevelHeaderScrollView(frame));
    // Runs once the shared_ptr exists, because build takes weak_from_this, which is still empty
    // inside the constructor.
    band->build();
    return band;
}

void QNLevelHeaderScrollView::build() {
    scrollView = LoopScrollView::create(ui::Rect(0, 0, frame().width(), frame().height()));
    scrollView->setLoopCellClass([] { return std::make_shared<QNLevelHeaderLoopCell>(); });
    scrollView->pagingEnabled = true;
    scrollView->showsVerticalScrollIndicator = false;
    scrollView->showsHorizontalScrollIndicator = false;
    scrollView->bounces = false;
    addSubview(scrollView);
    pageControl = std::make_shared<QNLevelHeaderPageControl>();
    pageControl->setNumberOfPages(1);
    addSubview(pageControl);
    // Weak, because the band owns the scroll view that keeps this observer; a strong pointer would
    // hold both alive.
    std::weak_ptr<ui::View> weak = weak_from_this();
    scrollView->observeCurrentItem([weak](const std::shared_ptr<LoopScrollItem>& current) {
        auto self = std::static_pointer_cast<QNLevelHeaderScrollView>(weak.lock());
        auto loop = std::dynamic_pointer_cast<QNLevelHeaderLoopItem>(current);
        if (!self || !loop || !loop->item) return;
        QNLogManager::logAttributes("HeadCardShow", {{"name", lastPathComponent(loop->item->img)}});
        const auto& items = self->items_;
        const auto at = std::find(items.begin(), items.end(), loop->item);
        if (at != items.end()) self->pageControl->setCurrentPage(int(at - items.begin()));
    });
}

void QNLevelHeaderScrollView::setItems(std::vector<std::shared_ptr<QNLevelHeaderItem>> items) {
    items_ = std::move(items);
    std::vector<std::shared_ptr<LoopScrollItem>> loopItems;
    for (const auto& card : items_) {
        auto loop = std::make_shared<QNLevelHeaderLoopItem>();
        loop->item = card;
        // The position of the first equal pointer, so a card listed twice gets the first one's
        // index, the same answer the observer's search gives for the dots.
        loop->index = int(std::find(items_.begin(), items_.end(), card) - items_.begin());
        loopItems.push_back(loop);
    }
    // The dots first, so the first card's show event finds them.
    pageControl->setNumberOfPages(int(items_.size()));
    scrollView->setItems(std::move(loopItems));
    placePageControl();
}

void QNLevelHeaderScrollView::setShowing(bool showing) {
    showing_ = showing;
    scrollView->setShowing(showing);
}

void QNLevelHeaderScrollView::placePageControl() {
    pageControl->sizeToFit();
    setWidth(*pageControl, pageControl->frame().width() + 5);
    setCenterX(*pageControl, frame().width() / 2);
    setCenterY(*pageControl, frame().height() - 10);
}

void QNLevelHeaderScrollView::layoutSubviews() {
    ui::View::layoutSubviews();
    const ui::Rect b = bounds();
    // Cells are set up again only for a new size; a layout pass at the same size leaves the
    // carousel as it is.
    if (scrollView->frame().size != b.size) {
        scrollView->setFrame(ui::Rect(0, 0, b.width(), b.height()));
        scrollView->setupCells();
    }
    placePageControl();
}

// For "a/b/card.png" the last component is "card.png", eight characters, and the result is "card";
// ".png" alone gives an empty name.
std::string QNLevelHeaderScrollView::getImgName(const std::string& url) {
    const std::string last = lastPathComponent(url);
    // A name of four characters or fewer has no room for an extension.
    return last.size() > 4 ? last.substr(0, last.size() - 4) : std::string();
}
