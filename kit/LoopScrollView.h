#pragma once
// A horizontally scrolling view showing an endless ring of items with three
// cells: previous, current and next, the current one on the middle page.
// Scrolling a whole page to either side moves the ring one step, rebinds
// the cell that left the view and jumps back to the middle page, so the
// scrolling never ends. It advances by itself every interval while showing.
// The view is its own scroll delegate; paging, bouncing and indicators are
// left to the owner.
//
// Fewer than three items: the three pages still show previous, current and
// next of the ring (with one item, the same item three times; with two, the
// other item on both sides), so a small carousel scrolls and advances like a
// large one. With no items there are no cells, no current item and no timer.
#include <functional>
#include <memory>
#include <vector>

#include "platform/sys/Timer.h"
#include "platform/ui/Control.h"
#include "platform/ui/ScrollView.h"

class LoopScrollCell;

class LoopScrollItem {
public:
    virtual ~LoopScrollItem() = default;
    std::weak_ptr<LoopScrollItem> next, previous;  // the ring
    std::weak_ptr<LoopScrollCell> cell;            // the cell that shows the item now
};

class LoopScrollCell : public ui::Control {
public:
    std::shared_ptr<LoopScrollItem> cellItem() const { return item_.lock(); }
    // Unbinds the item shown before, binds the new one both ways. Subclasses
    // refresh their content and call the base.
    virtual void setCellItem(const std::shared_ptr<LoopScrollItem>& item);

private:
    std::weak_ptr<LoopScrollItem> item_;
};

class LoopScrollView : public ui::ScrollView, public ui::ScrollViewDelegate {
public:
    static constexpr const char* kCurrentItemKey = "currentItem";
    using CellFactory = std::function<std::shared_ptr<LoopScrollCell>()>;
    using CurrentItemObserver = std::function<void(const std::shared_ptr<LoopScrollItem>&)>;

    static std::shared_ptr<LoopScrollView> create(const ui::Rect& frame);
    ~LoopScrollView() override;

    void setItems(std::vector<std::shared_ptr<LoopScrollItem>> items);
    const std::vector<std::shared_ptr<LoopScrollItem>>& items() const { return items_; }
    std::shared_ptr<LoopScrollItem> currentItem() const { return currentItem_; }
    // The cell kind (a factory of the LoopScrollCell subclass).
    void setLoopCellClass(CellFactory factory) { cellFactory_ = std::move(factory); }
    // Seconds between advances; 0 or less means 5. Read when the cells are built.
    void setInteval(double seconds) { inteval_ = seconds; }
    double inteval() const { return inteval_; }
    void setShowing(bool showing) { showing_ = showing; }
    bool showing() const { return showing_; }
    // Told of every change of the current item (key kCurrentItemKey).
    void observeCurrentItem(CurrentItemObserver fn) { observers_.push_back(std::move(fn)); }

    // The cell on page 0, 1 or 2 (nullptr without items).
    std::shared_ptr<LoopScrollCell> cellOnPage(int page) const;

    void buildItems(const std::vector<std::shared_ptr<LoopScrollItem>>& items);
    void setupCells();
    void layout();
    void next();
    void previous();
    void autoScroll();
    void process(ui::ScrollView& scrollView);
    void scrollViewDidScroll(ui::ScrollView& scrollView) override { process(scrollView); }

private:
    explicit LoopScrollView(const ui::Rect& frame) : ui::ScrollView(frame) {}
    void setCurrentItem(std::shared_ptr<LoopScrollItem> item);
    void stopTimer();
    void startTimer();

    std::vector<std::shared_ptr<LoopScrollItem>> items_;
    std::shared_ptr<LoopScrollItem> currentItem_;
    CellFactory cellFactory_ = [] { return std::make_shared<LoopScrollCell>(); };
    double inteval_ = 0;
    bool showing_ = false;
    std::vector<CurrentItemObserver> observers_;
    // Cells by page: previous, current, next. With fewer than three items an
    // item's own cell link names only one of them, so the pages are kept here.
    std::shared_ptr<LoopScrollCell> pages_[3];
    std::shared_ptr<sys::Timer> timer_;
    sys::CallId timerStart_ = 0;
};
