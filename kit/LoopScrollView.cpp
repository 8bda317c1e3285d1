/*
 * Keeps a carousel turning by rotating three cells instead of adding more. setItems links the
 * items into a ring, makes the first one current and builds the cells and the timer. A timer tick
 * only moves the offset; process() notices the move, as it does for a drag, steps the ring and
 * shifts the offset back by one page.
 */
#include "kit/LoopScrollView.h"

namespace {
constexpr double kDefaultInterval = 5;
constexpr double kTimerStartDelay = 1;
}  // namespace

void LoopScrollCell::setCellItem(const std::shared_ptr<LoopScrollItem>& item) {
    // The old link is cleared before the new one is set, so rebinding the same item leaves it
    // linked.
    if (auto old = item_.lock()) old->cell.reset();
    item_ = item;
    if (item) item->cell = std::static_pointer_cast<LoopScrollCell>(shared_from_this());
}

std::shared_ptr<LoopScrollView> LoopScrollView::create(const ui::Rect& frame) {
    auto view = std::shared_ptr<LoopScrollView>(new LoopScrollView(frame));
    view->setDelegate(std::static_pointer_cast<ui::ScrollViewDelegate>(view));
    return view;
}

LoopScrollView::~LoopScrollView() { stopTimer(); }

void LoopScrollView::setItems(std::vector<std::shared_ptr<LoopScrollItem>> items) {
    items_ = std::move(items);
    buildItems(items_);
    setupCells();
}

void LoopScrollView::setCurrentItem(std::shared_ptr<LoopScrollItem> item) {
    currentItem_ = std::move(item);
    // Iterating over a copy lets an observer register another one without invalidating this loop.
    for (auto& fn : std::vector<CurrentItemObserver>(observers_)) fn(currentItem_);
}

void LoopScrollView::buildItems(const std::vector<std::shared_ptr<LoopScrollItem>>& items) {
    const size_t n = items.size();
    for (size_t i = 0; i + 1 < n; ++i) {
        items[i]->next = items[i + 1];
        items[i + 1]->previous = items[i];
    }
    // Closes the ring; a single item, which the loop above skips, becomes its own next and
    // previous.
    if (n > 0) {
        items[0]->previous = items[n - 1];
        items[n - 1]->next = items[0];
    }
    setCurrentItem(n > 0 ? items[0] : nullptr);
}

void LoopScrollView::stopTimer() {
    if (timerStart_) sys::MainLoop::shared().cancelCall(timerStart_);
    timerStart_ = 0;
    if (timer_) timer_->invalidate();
    timer_.reset();
}

void LoopScrollView::setupCells() {
    for (auto& sub : std::vector<std::shared_ptr<ui::View>>(subviews())) sub->removeFromSuperview();
    for (auto& p : pages_) p.reset();
    stopTimer();
    const double w = frame().width(), h = frame().height();
    setContentSize(ui::Size{3 * w, h});
    setContentOffset(ui::Point{w, 0});
    if (!currentItem_) return;
    auto make = [&](const std::shared_ptr<LoopScrollItem>& item) {
        auto cell = cellFactory_();
        addSubview(cell);
        cell->setCellItem(item);
        return cell;
    };
    pages_[1] = make(currentItem_);
    pages_[0] = make(currentItem_->previous.lock());
    pages_[2] = make(currentItem_->next.lock());
    layout();
    startTimer();
}

void LoopScrollView::startTimer() {
    std::weak_ptr<LoopScrollView> weak = std::static_pointer_cast<LoopScrollView>(shared_from_this());
    const double period = inteval_ > 0 ? inteval_ : kDefaultInterval;
    timerStart_ = sys::postAfter(sys::seconds(kTimerStartDelay), [weak, period] {
        auto self = weak.lock();
        if (!self) return;
        self->timerStart_ = 0;
        self->timer_ = sys::Timer::schedule(sys::seconds(period), true, [weak](sys::Timer& t) {
            auto view = weak.lock();
            if (!view) {
                t.invalidate();
                return;
            }
            // A tick is skipped while not showing, but the timer keeps running, so
            // setShowing(true) resumes the advance without a restart.
            if (!view->showing_) return;
            // Default mode only: no advance while the user drags.
            sys::MainLoop::shared().postAfter(
                sys::Duration::zero(),
                [weak] {
                    if (auto v = weak.lock()) v->autoScroll();
                },
                {}, sys::RunMode::Default);
        });
    });
}

std::shared_ptr<LoopScrollCell> LoopScrollView::cellOnPage(int page) const {
    return (page >= 0 && page < 3) ? pages_[page] : nullptr;
}

void LoopScrollView::layout() {
    const double w = frame().width(), h = frame().height();
    for (int i = 0; i < 3; ++i)
        if (pages_[i]) pages_[i]->setFrame(ui::Rect(i * w, 0, w, h));
}

void LoopScrollView::next() {
    if (!currentItem_) return;
    auto ahead = currentItem_->next.lock();
    // The cell that scrolled out on the left shows the item two steps ahead.
    auto out = pages_[0];
    // With items A B C D and B current, the pages hold A B C: the cell of A is rebound to D, and
    // the rotation below gives B C D.
    out->setCellItem(ahead ? ahead->next.lock() : nullptr);
    pages_[0] = pages_[1];
    pages_[1] = pages_[2];
    pages_[2] = out;
    // Observers are told after the rotation, so cellOnPage(1) already gives them the new current
    // cell.
    setCurrentItem(ahead);
    layout();
}

void LoopScrollView::previous() {
    if (!currentItem_) return;
    auto back = currentItem_->previous.lock();
    auto out = pages_[2];
    // The mirror of next(): with B current in A B C D, the cell of C takes D and the pages become
    // D A B.
    out->setCellItem(back ? back->previous.lock() : nullptr);
    pages_[2] = pages_[1];
    pages_[1] = pages_[0];
    pages_[0] = out;
    setCurrentItem(back);
    layout();
}

void LoopScrollView::autoScroll() { setContentOffset(ui::Point{contentOffset().x + frame().width(), 0}, true); }

void LoopScrollView::process(ui::ScrollView& scrollView) {
    const double w = frame().width(), x = scrollView.contentOffset().x;
    if (!currentItem_ || w <= 0) return;
    // The ring steps once the offset passes the midpoint between two pages. With w = 320, x = 500
    // is over 480, so next() runs and the offset becomes 180; the cells moved left by the same
    // 320, so the picture does not jump.
    if (x < 0.5 * w) {
        previous();
        scrollView.setContentOffset(ui::Point{x + w, 0}, false);
    } else if (x > 1.5 * w) {
        next();
        scrollView.setContentOffset(ui::Point{x - w, 0}, false);
    }
}
