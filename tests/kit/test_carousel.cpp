#include <gtest/gtest.h>

#include "kit/LoopScrollView.h"
#include "tests/support/AppHome.h"

using namespace testsupport;

namespace {
struct NamedItem : LoopScrollItem {
    explicit NamedItem(std::string n) : name(std::move(n)) {}
    std::string name;
};

class CarouselTest : public VirtualClockTest {
protected:
    std::shared_ptr<LoopScrollView> view = LoopScrollView::create(ui::Rect(0, 0, 100, 50));
    std::vector<std::string> announced;

    void SetUp() override {
        view->observeCurrentItem([this](const std::shared_ptr<LoopScrollItem>& item) {
            announced.push_back(item ? name(item) : "-");
        });
    }
    static std::string name(const std::shared_ptr<LoopScrollItem>& item) {
        return item ? static_cast<NamedItem&>(*item).name : "-";
    }
    static std::vector<std::shared_ptr<LoopScrollItem>> make(std::initializer_list<const char*> names) {
        std::vector<std::shared_ptr<LoopScrollItem>> v;
        for (auto n : names) v.push_back(std::make_shared<NamedItem>(n));
        return v;
    }
    // Names on pages 0, 1, 2, checking that each cell is a subview in its
    // page's place.
    std::string pages() {
        std::string s;
        for (int p = 0; p < 3; ++p) {
            auto cell = view->cellOnPage(p);
            EXPECT_EQ(cell->superview(), view);
            EXPECT_EQ(cell->frame(), ui::Rect(p * 100, 0, 100, 50));
            s += name(cell->cellItem());
        }
        return s;
    }
    // A finger drag to the offset and release, as the scroll view reports it.
    void drag(double x) {
        view->beginDragging();
        view->dragTo({x, 0});
        view->endDragging();
    }
    // A finger held on the view for a while: the loop runs in tracking mode.
    void holdDragging(double seconds) {
        view->beginDragging();
        sys::MainLoop::shared().runUntil([] { return false; }, sys::seconds(seconds), sys::RunMode::Tracking);
        view->endDragging();
    }
};
}  // namespace

TEST_F(CarouselTest, FourItemsRingFollowsDragsAndAdvances) {
    view->setItems(make({"K", "L", "M", "N"}));
    EXPECT_EQ(view->contentSize(), (ui::Size{300, 50}));
    EXPECT_EQ(view->contentOffset(), (ui::Point{100, 0}));
    EXPECT_EQ(view->subviews().size(), 3u);
    EXPECT_EQ(pages(), "NKL");
    EXPECT_EQ(name(view->currentItem()), "K");
    auto cellOfN = view->cellOnPage(0);
    EXPECT_EQ(cellOfN->cellItem()->cell.lock(), cellOfN);

    view->autoScroll();
    EXPECT_EQ(pages(), "KLM");
    EXPECT_EQ(name(view->currentItem()), "L");
    EXPECT_EQ(name(cellOfN->cellItem()), "M");
    EXPECT_EQ(view->contentOffset().x, 100);

    // Dragging back two pages' worth, one page at a time.
    drag(40);
    EXPECT_EQ(pages(), "NKL");
    EXPECT_EQ(view->contentOffset().x, 140);
    drag(30);
    EXPECT_EQ(pages(), "MNK");
    EXPECT_EQ(name(view->currentItem()), "N");
    // Within half a page nothing moves; past it forward, one step.
    drag(140);
    EXPECT_EQ(pages(), "MNK");
    drag(160);
    EXPECT_EQ(pages(), "NKL");
    EXPECT_EQ(view->contentOffset().x, 60);
    EXPECT_EQ(announced, (std::vector<std::string>{"K", "L", "K", "N", "K"}));
}

TEST_F(CarouselTest, AdvancesOnlyWhileShowingAndNotDraggingWithOneTimer) {
    view->setInteval(0);
    view->setItems(make({"K", "L", "M", "N"}));
    advanceSeconds(30);
    EXPECT_EQ(name(view->currentItem()), "K");  // not showing

    view->setShowing(true);
    view->setItems(make({"A", "B", "C", "D"}));  // the old timer ends here
    announced.clear();
    advanceSeconds(5.9);
    EXPECT_TRUE(announced.empty());
    advanceSeconds(0.2);  // 1 s plus one period after setItems
    EXPECT_EQ(announced, (std::vector<std::string>{"B"}));
    advanceSeconds(5);
    EXPECT_EQ(announced, (std::vector<std::string>{"B", "C"}));

    // No advance while a finger is on the view; the overdue tick comes after.
    holdDragging(12);
    EXPECT_EQ(announced.size(), 2u);
    advanceSeconds(0.01);
    EXPECT_EQ(announced, (std::vector<std::string>{"B", "C", "D"}));

    view->setShowing(false);
    advanceSeconds(20);
    EXPECT_EQ(announced.size(), 3u);
    view->setShowing(true);
    view->setInteval(2);  // takes effect with the next setItems
    advanceSeconds(5);
    EXPECT_EQ(announced.size(), 4u);

    // A view that is gone stops advancing and leaves nothing behind.
    std::weak_ptr<LoopScrollView> weak = view;
    view.reset();
    advanceSeconds(20);
    EXPECT_TRUE(weak.expired());
}

TEST_F(CarouselTest, FewerThanThreeItems) {
    view->setShowing(true);
    view->setItems({});
    EXPECT_FALSE(view->currentItem());
    EXPECT_TRUE(view->subviews().empty());
    drag(0);
    advanceSeconds(20);
    EXPECT_EQ(view->contentOffset().x, 0);

    view->setItems(make({"K"}));
    EXPECT_EQ(view->contentOffset().x, 100);
    EXPECT_EQ(pages(), "KKK");
    advanceSeconds(6.1);
    EXPECT_EQ(pages(), "KKK");
    EXPECT_EQ(name(view->currentItem()), "K");

    view->setItems(make({"K", "L"}));
    EXPECT_EQ(view->subviews().size(), 3u);  // the old cells are gone
    EXPECT_EQ(pages(), "LKL");
    drag(180);
    EXPECT_EQ(pages(), "KLK");
    EXPECT_EQ(name(view->currentItem()), "L");
    drag(10);
    EXPECT_EQ(pages(), "LKL");
}

// A carousel laid out before it has a width (or squeezed to none) has no
// page to turn: every offset is past half a page of width 0, and turning
// one moves the offset by nothing, so each turn would ask for the next.
TEST_F(CarouselTest, WithoutAWidthNoDragTurnsAPage) {
    view = LoopScrollView::create(ui::Rect(0, 0, 0, 50));
    SetUp();
    view->setItems(make({"K", "L", "M", "N"}));
    for (double x : {30.0, -5.0}) {
        drag(x);
        EXPECT_EQ(name(view->currentItem()), "K") << x;
        EXPECT_EQ(view->contentOffset().x, x);
    }
    EXPECT_EQ(announced, (std::vector<std::string>{"K"}));
}
