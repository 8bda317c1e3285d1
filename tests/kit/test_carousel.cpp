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
    // Names on pages 0, 1, 2, checking each cell's place.
    std::string pages() {
        std::string s;
        for (int p = 0; p < 3; ++p) {
            auto cell = view->cellOnPage(p);
            EXPECT_EQ(cell->frame(), ui::Rect(p * 100, 0, 100, 50));
            s += name(cell->cellItem());
        }
        return s;
    }
};
}  // namespace

TEST_F(CarouselTest, FourItemsRingAndCurrentItem) {
    view->setItems(make({"K", "L", "M", "N"}));
    EXPECT_EQ(view->contentSize(), (ui::Size{300, 50}));
    EXPECT_EQ(view->contentOffset().x, 100);
    EXPECT_EQ(view->subviews().size(), 3u);
    EXPECT_EQ(pages(), "NKL");
    EXPECT_EQ(name(view->currentItem()), "K");
    auto cellOfN = view->cellOnPage(0);

    view->autoScroll();
    EXPECT_EQ(pages(), "KLM");
    EXPECT_EQ(name(view->currentItem()), "L");
    EXPECT_EQ(name(cellOfN->cellItem()), "M");
    EXPECT_EQ(view->contentOffset().x, 100);

    // Dragging back two pages' worth, one page at a time.
    view->setContentOffset({40, 0});
    EXPECT_EQ(pages(), "NKL");
    EXPECT_EQ(view->contentOffset().x, 140);
    view->setContentOffset({30, 0});
    EXPECT_EQ(pages(), "MNK");
    EXPECT_EQ(name(view->currentItem()), "N");
    // Within half a page nothing moves.
    view->setContentOffset({140, 0});
    EXPECT_EQ(pages(), "MNK");
    EXPECT_EQ(announced, (std::vector<std::string>{"K", "L", "K", "N"}));
}

TEST_F(CarouselTest, AdvancesOnlyWhileShowingWithOneTimer) {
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
    view->setShowing(false);
    advanceSeconds(20);
    EXPECT_EQ(announced.size(), 2u);
    view->setShowing(true);
    view->setInteval(2);  // takes effect with the next setItems
    advanceSeconds(5);
    EXPECT_EQ(announced.size(), 3u);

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
    view->setContentOffset({0, 0});
    advanceSeconds(20);

    view->setItems(make({"K"}));
    EXPECT_EQ(pages(), "KKK");
    advanceSeconds(6.1);
    EXPECT_EQ(pages(), "KKK");
    EXPECT_EQ(name(view->currentItem()), "K");

    view->setItems(make({"K", "L"}));
    EXPECT_EQ(pages(), "LKL");
    view->setContentOffset({180, 0});
    EXPECT_EQ(pages(), "KLK");
    EXPECT_EQ(name(view->currentItem()), "L");
    view->setContentOffset({10, 0});
    EXPECT_EQ(pages(), "LKL");
}
