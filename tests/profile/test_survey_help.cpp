// The satisfaction survey and the help guide through their routes.
#include <gtest/gtest.h>

#include "app/QNRoutes.h"
#include "platform/sys/Device.h"
#include "platform/ui/ImageView.h"
#include "app/QNAnalyticsKit.h"
#include "profile/QNHelpViewController.h"
#include "profile/QNMYDViewController.h"
#include "tests/profile/ProfileScreenFixture.h"

namespace {

// Each test starts on the home screen with the survey and help routes registered and an empty
// analytics log. A check of an exact event list therefore sees only what the test itself caused.
class SurveyAndHelp : public profiletest::ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        route<profiletest::OtherScreen>("QN://home");
        route<QNMYDViewController>(routes::kSatisfy);
        route<QNHelpViewController>(routes::kHelp);
        openURL("QN://home");
        QNAnalyticsKit::shared().clearRecords();
    }
    std::shared_ptr<QNMYDViewController> survey() {
        // A route that opens another kind of screen gives null here, which the tests catch before
        // using the survey.
        return std::dynamic_pointer_cast<QNMYDViewController>(openURL(routes::kSatisfy));
    }
    static void tapRow(QNMYDViewController& s, int i) { s.tableView()->selectRowByTap(ui::IndexPath::forRow(i, 0)); }
    // Returns a copy, so a list taken before clearRecords() keeps its events.
    static std::vector<QNAnalyticsKit::Record> events() { return QNAnalyticsKit::shared().records(); }
};

TEST_F(SurveyAndHelp, SurveyRowsChoicesAndNothingBeforeATap) {
    auto s = survey();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->title(), "满意度调查");
    ASSERT_EQ(s->items().front().size(), 11u);
    auto cellAt = [&](int i) {
        return std::dynamic_pointer_cast<QNSatisfyTableCell>(s->tableView()->cellForRow(ui::IndexPath::forRow(i, 0)));
    };
    EXPECT_EQ(cellAt(0)->titleLabel->text(), "10分(非常愿意)");
    EXPECT_EQ(cellAt(10)->titleLabel->text(), "0分(绝对不会)");
    // The cast is unchecked: it relies on the rows of the first section being
    // QNSatisfyTableCellItem objects.
    auto item = [&](int i) { return std::static_pointer_cast<QNSatisfyTableCellItem>(s->items().front().items[size_t(i)]); };
    // The position depends on where the row stands in its section: 1 for the first row, 2 for one
    // in between, 4 for the last.
    EXPECT_EQ(item(0)->position, 1u);
    EXPECT_EQ(item(5)->position, 2u);
    EXPECT_EQ(item(10)->position, 4u);

    // The first row is the starting choice but not marked: no submit.
    ASSERT_TRUE(testsupport::tapButtonWithTitle(s->view(), "提交"));
    // A submit would show itself in two ways, by the thank-you alert and by the events that
    // sendMYD() records, so both are checked.
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
    EXPECT_TRUE(events().empty());

    tapRow(*s, 3);
    tapRow(*s, 3);  // twice stays chosen
    // Choosing row 7 takes the mark away from row 3, so the count over all 11 rows comes to one.
    tapRow(*s, 7);
    int marked = 0;
    for (int i = 0; i < 11; ++i) marked += item(i)->selected ? 1 : 0;
    EXPECT_EQ(marked, 1);
    EXPECT_TRUE(item(7)->selected);
    // The cells are fetched again after the taps, so their images must agree with the state held
    // in the items.
    EXPECT_EQ(cellAt(7)->selectImageView->image()->name(), "checkbox-selected");
    EXPECT_EQ(cellAt(3)->selectImageView->image()->name(), "checkbox-empty");
    auto image = picture(*s, "satisfy");
    // A blank or flat rendering would have only a few colours.
    EXPECT_GT(colours(*image), 8u);
}

TEST_F(SurveyAndHelp, SubmittingRecordsTheScoreAndTheAlertCloses) {
    // Row i stands for the score 10 - i, and the score is sent as text: row 4 gives "6" and row 10
    // gives "0".
    struct Case {
        int row;
        const char* label;
    } cases[] = {{0, "10"}, {4, "6"}, {10, "0"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The round before ends with an NPSBackBtn event, which would break the count of two
        // below. Clearing ahead of survey() also shows that opening the screen records nothing.
        QNAnalyticsKit::shared().clearRecords();
        auto s = survey();
        ASSERT_TRUE(s);
        tapRow(*s, c.row);
        // Called directly instead of through the button. Both events are in the log when it
        // returns, before the alert is answered.
        s->sendMYD();
        auto got = events();
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0].name, "NPSsubmitBtn");
        EXPECT_EQ(got[1].name, "NPSSend");
        EXPECT_EQ(got[0].label, std::optional<std::string>(c.label));
        EXPECT_EQ(got[1].label, std::optional<std::string>(c.label));
        ASSERT_TRUE(testsupport::answerAlert("感谢支持,您的评分已提交成功!", "好"));
        // Lets the closing finish, so that top() gives the screen left underneath.
        testsupport::pumpIdle();
        EXPECT_FALSE(std::dynamic_pointer_cast<QNMYDViewController>(top()));
        // Closing by way of the alert records the same event as the back button.
        EXPECT_EQ(events().back().name, "NPSBackBtn");
    }
    // The back button records the way out too.
    auto s = survey();
    QNAnalyticsKit::shared().clearRecords();
    ASSERT_TRUE(testsupport::tap(s->backButton()));
    testsupport::pumpIdle();
    EXPECT_FALSE(std::dynamic_pointer_cast<QNMYDViewController>(top()));
    EXPECT_EQ(QNAnalyticsKit::shared().eventNames(), std::vector<std::string>{"NPSBackBtn"});
}

TEST_F(SurveyAndHelp, HelpPagesFollowTheOffsetAndTheButtonCloses) {
    auto help = std::dynamic_pointer_cast<QNHelpViewController>(openURL(routes::kHelp));
    ASSERT_TRUE(help);
    const double W = help->view()->frame().size.width, H = help->view()->frame().size.height;
    auto& scroll = *help->guideScrollView;
    EXPECT_TRUE(scroll.pagingEnabled);
    EXPECT_EQ(scroll.contentSize().width, 3 * W);
    EXPECT_EQ(help->guideControl->numberOfPages(), 3);
    EXPECT_EQ(help->guideControl->currentPage(), 0);
    // The page is the whole part of offset / width, not the nearest page: 1.5 gives 1 and 0.99
    // gives 0, where rounding would give 2 and 1.
    struct Case {
        double offset;
        int page;
    } cases[] = {{1.5, 1}, {0.99, 0}, {2.0, 2}, {1.0, 1}};
    for (const auto& c : cases) {
        scroll.setContentOffset(ui::Point{c.offset * W, 0});
        EXPECT_EQ(help->guideControl->currentPage(), c.page) << c.offset;
    }
    // Pictures sit 48 points down on a tall screen; the button at the bottom.
    auto pictures = ui::findViewsOfType<ui::ImageView>(help->guideScrollView);
    ASSERT_EQ(pictures.size(), 3u);
    EXPECT_EQ(pictures[0]->frame().origin.y, 48);
    EXPECT_EQ(pictures[1]->image()->name(), "guide_2.png");
    for (const auto& p : pictures) {
        EXPECT_FALSE(p->image()->isPlaceholder()) << p->image()->name() << ": the bundle's own picture";
        // Equal sizes mean that the picture is drawn without scaling.
        EXPECT_EQ(p->image()->size(), p->frame().size) << p->image()->name();
        EXPECT_TRUE(p->subviews().empty()) << "nothing is drawn over it";
    }
    EXPECT_EQ(help->backBtn->frame().maxY(), H);
    EXPECT_EQ(help->backBtn->frame().size, (ui::Size{184, 56}));
    // The last case above left the guide on its second page, so it goes back to the first one
    // before the picture is taken.
    scroll.setContentOffset(ui::Point{0, 0});
    auto image = picture(*help, "help");
    EXPECT_GT(colours(*image), 8u);
    // The button's frame ends on the bottom edge, its face stands clear of
    // it: the face's colour at its middle, the strip's below and above it.
    const ui::Rect b = help->backBtn->frame();
    // The picture has two pixels per point, hence the factor 2. The button is 56 points high and
    // ends at H, so its middle is pixel row 2H - 56. The two samples below lie in row 2H - 1, the
    // last one, and row 2H - 111, just inside the button's top.
    const ui::Color face = image->pixelAt(int(b.midX() * 2), int(b.midY() * 2));
    for (double y : {H - 0.5, b.minY() + 0.5}) EXPECT_NE(image->pixelAt(int(b.midX() * 2), int(y * 2)), face) << y;

    ASSERT_TRUE(testsupport::tapButtonWithTitle(help->view(), "返回"));
    testsupport::pumpIdle();
    EXPECT_FALSE(std::dynamic_pointer_cast<QNHelpViewController>(top()));
    // One event in all: opening the guide and moving between its pages record nothing.
    EXPECT_EQ(QNAnalyticsKit::shared().eventNames(), std::vector<std::string>{"helpPageBackBtn"});
}

TEST_F(SurveyAndHelp, HelpOnAShortScreenRaisesThePictures) {
    // The screen size is set before the controller is made, so that its view is laid out for 320
    // by 480.
    sys::Device::current().screenWidth = 320;
    sys::Device::current().screenHeight = 480;
    auto help = std::make_shared<QNHelpViewController>();
    ASSERT_EQ(help->view()->frame().size, (ui::Size{320, 480}));
    auto pictures = ui::findViewsOfType<ui::ImageView>(help->guideScrollView);
    ASSERT_EQ(pictures.size(), 3u);
    EXPECT_EQ(pictures[0]->frame().origin.y, 16);
    // A picture 272 points wide is centred, which leaves (320 - 272) / 2 = 24 points on each side.
    EXPECT_EQ(pictures[0]->frame().origin.x, (320 - 272) / 2);
}

}  // namespace
