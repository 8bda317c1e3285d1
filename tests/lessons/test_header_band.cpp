// The home screen's header band: cards on the endless carousel, page dots
// that follow the current card, the ad card's badge and click, the events
// of showing and tapping a card, and picture names.
#include <gtest/gtest.h>

#include "lessons/QNHomeAdSource.h"
#include "lessons/QNLevelHeaderScrollView.h"
#include "lessons/QNOperationTableItem.h"
#include "tests/lessons/LessonUiFixture.h"

using nlohmann::json;

namespace {

// Counts the tracking calls in place of reporting them, so a test can see how many clicks had been
// tracked at a given moment.
class CountingHomeAd : public QNHomeAd {
public:
    json properties() const override { return json::object(); }
    std::string defaultActionURL() const override { return {}; }
    void trackImpression() override { ++impressions; }
    void trackClick() override { ++clicks; }
    int impressions = 0, clicks = 0;
};

class HeaderBandTest : public lessons_test::LessonUiTest {
protected:
    void SetUp() override {
        LessonUiTest::SetUp();
        // Works on a copy of the installed hooks, so the ones not replaced here stay as the base
        // fixture set them.
        auto hooks = lessonsHooks();
        hooks.openAct = [this](const json& act) {
            opened.push_back(act);
            // The ad's click is tracked after its page opens.
            if (ad) clicksWhenOpened.push_back(ad->clicks);
        };
        installLessonsHooks(hooks);
        band = QNLevelHeaderScrollView::create(ui::Rect(0, 0, 375, 136));
        key->addSubview(band);
    }
    // Numbers run from 1 while positions in the band run from 0: the card at index 2 has
    // banner_03.png and a link ending in /3. The pictures point at the loopback host, which keeps
    // loading off the network.
    std::vector<std::shared_ptr<QNLevelHeaderItem>> cards(int n) {
        std::vector<std::shared_ptr<QNLevelHeaderItem>> out;
        for (int i = 1; i <= n; ++i)
            out.push_back(XObject::objectWithDictionary<QNLevelHeaderItem>(
                {{"imgUrl", "http://127.0.0.1:1/a/banner_0" + std::to_string(i) + ".png"},
                 {"act", {{"type", 0}, {"url", "http://example.org/" + std::to_string(i)}}}}));
        return out;
    }
    // The carousel holds the current card on its middle page, with the neighbours on pages 0 and
    // 2. Gives null when the band has no cards.
    std::shared_ptr<QNLevelHeaderLoopCell> current() {
        return std::static_pointer_cast<QNLevelHeaderLoopCell>(band->scrollView->cellOnPage(1));
    }
    // A dot counts as selected by the name of the picture it shows, so this checks what is drawn
    // and not just the control's page number.
    std::vector<bool> selectedDots() {
        std::vector<bool> out;
        for (const auto& d : band->pageControl->dots())
            out.push_back(d->image()->name() == QNLevelHeaderPageControl::kCurrentDotImage);
        return out;
    }
    // With pages 375 wide, offset 750 is page 2, the card after the current one. The carousel then
    // puts that card on page 1, so the call can be repeated.
    void swipeNext() {
        auto& sv = *band->scrollView;
        sv.setContentOffset(ui::Point{2 * 375, 0});
    }

    std::shared_ptr<QNLevelHeaderScrollView> band;
    std::shared_ptr<CountingHomeAd> ad;
    std::vector<json> opened;
    std::vector<int> clicksWhenOpened;
};

TEST_F(HeaderBandTest, DotsFollowTheCurrentCardAroundTheRing) {
    band->setItems(cards(4));
    ASSERT_EQ(band->pageControl->numberOfPages(), 4);
    EXPECT_EQ(selectedDots(), (std::vector<bool>{true, false, false, false}));
    // Dots centred 10 points above the bottom, 5 points wider than they need.
    EXPECT_DOUBLE_EQ(band->pageControl->frame().midX(), 375 / 2.0);
    // The band is 136 high, and 136 - 10 = 126.
    EXPECT_DOUBLE_EQ(band->pageControl->frame().midY(), 126);
    // The dots are the bundle's pictures, 12 points apart.
    const ui::CGFloat dot = ui::Image::imageNamed(QNLevelHeaderPageControl::kDotImage)->size().width;
    // Four dots have three gaps between them, hence 36 points of space plus the 5 extra.
    EXPECT_DOUBLE_EQ(band->pageControl->frame().size.width, dot * 4 + 12 * 3 + 5);
    // The dots get their frames in layout, so it has to run before the gap is measured.
    band->pageControl->layoutIfNeeded();
    EXPECT_DOUBLE_EQ(band->pageControl->dots()[1]->frame().minX() - band->pageControl->dots()[0]->frame().maxX(), 12);
    for (int i = 0; i < 3; ++i) swipeNext();
    EXPECT_EQ(selectedDots(), (std::vector<bool>{false, false, false, true}));
    // Past the last card comes the first again.
    swipeNext();
    EXPECT_EQ(std::static_pointer_cast<QNLevelHeaderLoopItem>(current()->cellItem())->index, 0);
    EXPECT_EQ(selectedDots(), (std::vector<bool>{true, false, false, false}));
    // Showing a card logs its picture's file name.
    EXPECT_EQ(attributeEvents().back(), (std::pair<std::string, json>{"HeadCardShow", {{"name", "banner_01.png"}}}));

    // An empty list has to take away the dots and the cells of the earlier cards, not just leave
    // them standing.
    band->setItems({});
    EXPECT_EQ(band->pageControl->numberOfPages(), 0);
    EXPECT_TRUE(band->pageControl->dots().empty());
    EXPECT_EQ(band->scrollView->cellOnPage(1), nullptr);
}

TEST_F(HeaderBandTest, CardsAdvanceByThemselvesOnlyWhileShowing) {
    band->setInteval(4);
    band->setItems(cards(3));
    advanceSeconds(1);  // the carousel's timer starts a second after the cards
    // A full interval passes with the timer running, yet the card stays at 0 because the band has
    // not been told that it shows.
    advanceSeconds(4);
    testsupport::pumpIdle();
    EXPECT_EQ(band->pageControl->currentPage(), 0);
    band->setShowing(true);
    advanceSeconds(4);
    testsupport::pumpIdle();
    EXPECT_EQ(band->pageControl->currentPage(), 1);
    band->setShowing(false);
    // Two intervals' worth of time, so a timer that still moved the cards would be noticed.
    advanceSeconds(8);
    testsupport::pumpIdle();
    EXPECT_EQ(band->pageControl->currentPage(), 1);
}

TEST_F(HeaderBandTest, TappingACardLogsItsNameAndPositionThenOpensIt) {
    auto list = cards(3);
    ad = std::make_shared<CountingHomeAd>();
    // The ad sits on the second card, so the first shows no badge and one swipe brings it up.
    list[1]->ad = ad;
    band->setItems(list);
    EXPECT_TRUE(current()->adIcon->hidden());
    swipeNext();
    ASSERT_FALSE(current()->adIcon->hidden());
    EXPECT_EQ(current()->adIcon->image()->name(), "ad_icon");
    EXPECT_FALSE(current()->adIcon->image()->isPlaceholder());
    EXPECT_EQ(current()->adIcon->image()->size(), (ui::Size{50, 20})) << "the badge's own size";
    swipeNext();
    // Each swipe has logged a card being shown; clearing leaves just the records of the tap.
    clearEvents();
    current()->tap();
    // events() yields the label event alone, while the records below hold both kinds, hence 1 here
    // and 2 there.
    ASSERT_EQ(events().size(), 1u);
    EXPECT_EQ(events()[0], (std::pair<std::string, std::optional<std::string>>{"HomeMainOpCard", "banner_03"}));
    // The click follows the label event, with its name and position as attributes.
    const auto& records = QNAnalyticsKit::shared().records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].kind, QNAnalyticsKit::Kind::EventAttributes);
    EXPECT_EQ(records[1].name, "HeadCardClick");
    // The position is sent as text and counted from 0, so the third card gives "2". The name comes
    // without its extension, unlike in the event for showing a card.
    EXPECT_EQ(records[1].attributes, (json{{"name", "banner_03"}, {"position", "2"}}));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0]["url"], "http://example.org/3");
    EXPECT_EQ(ad->clicks, 0);

    // The ad card: its page first, then one click.
    band->scrollView->setContentOffset(ui::Point{0, 0});
    // Offset 0 is the page before the current one, so the band has gone back from the third card
    // to the second, which carries the ad.
    current()->tap();
    ASSERT_EQ(opened.size(), 2u);
    // The count was taken inside openAct: 0 there and 1 after the tap shows that the page opened
    // before the click was tracked.
    EXPECT_EQ(clicksWhenOpened.back(), 0);
    EXPECT_EQ(ad->clicks, 1);
}

TEST(HeaderBandNames, PictureNameDropsTheExtension) {
    struct Case {
        const char* url;
        const char* name;
    };
    for (const auto& c : {Case{"http://x/y/banner_01.png", "banner_01"}, Case{"banner_02.jpg", "banner_02"},
                          Case{"http://x/a.png", "a"}, Case{"http://x/png", ""}, Case{"http://x/", ""}, Case{"", ""}})
        EXPECT_EQ(QNLevelHeaderScrollView::getImgName(c.url), c.name) << c.url;
}

}  // namespace
