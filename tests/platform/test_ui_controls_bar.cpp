// The switch, the spinner's spokes, the page dots, the navigation bar's display of its top item,
// an image view's highlighted image and typing into a text view.
#include <gtest/gtest.h>

#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PageControl.h"
#include "platform/ui/Snapshot.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TextView.h"
#include "tests/support/Pixels.h"

namespace {

// setOn() changes the state silently and tap() also sends ValueChanged. The switch is on before
// the two taps, so the targets hear false and then true. A tap on the disabled switch leaves it
// on.
TEST(UiSwitch, TapFlipsAndTellsOnceWhileSetOnOnlyFlips) {
    ui::Switch s;
    EXPECT_EQ(s.sizeThatFits(ui::Size{}), (ui::Size{51, 31}));
    std::vector<bool> told;
    // The handler reads the state during the call, so the recorded values also show that the
    // switch flips before it tells.
    s.addTarget(ui::ValueChanged, [&](ui::Control& c) { told.push_back(static_cast<ui::Switch&>(c).isOn()); });
    s.setOn(true);
    EXPECT_TRUE(s.isOn());
    EXPECT_TRUE(told.empty());
    s.tap();
    s.tap();
    EXPECT_EQ(told, (std::vector<bool>{false, true}));
    s.setEnabled(false);
    s.tap();
    EXPECT_TRUE(s.isOn());
}

TEST(UiActivityIndicator, AnimatingSpinnerDrawsSpokesOfItsStyleAroundAnEmptyMiddle) {
    struct Case {
        ui::ActivityIndicatorStyle style;
        ui::CGFloat side;
        ui::Color color;
    };
    for (const Case& c : {Case{ui::ActivityIndicatorStyle::WhiteLarge, 37, ui::Color::white()},
                          Case{ui::ActivityIndicatorStyle::White, 20, ui::Color::white()},
                          Case{ui::ActivityIndicatorStyle::Gray, 20, ui::Color::rgba(0.5, 0.5, 0.5)}}) {
        // White and Gray share the side 20, so the trace tells large from small but not these two
        // apart.
        SCOPED_TRACE(c.side);
        ui::ActivityIndicatorView spinner(c.style);
        EXPECT_EQ(spinner.frame().size, (ui::Size{c.side, c.side}));
        spinner.startAnimating();
        auto image = ui::renderView(spinner, spinner.bounds(), 2, true);
        // Pixels no spoke touches are plain black in this picture, so any other colour counts as
        // part of a spoke, however faded.
        const auto lit = [](const ui::Color& p) { return p != ui::Color::black(); };
        // Positions are worked out in the view's points, though the picture has two pixels to a
        // point. For side 20 the top spoke is looked for at x 9 to 11 and y 1 to 5.
        const ui::CGFloat mid = c.side / 2, quarter = c.side / 4;
        // The top spoke in full colour; nothing in the middle.
        EXPECT_GT(testsupport::countPixels(*image, ui::Rect(mid - 1, 1, 2, quarter - 1),
                                           testsupport::isColor(c.color)), 0);
        EXPECT_EQ(testsupport::countPixels(*image, ui::Rect(mid - 2, mid - 2, 4, 4), lit), 0);
        // Every one of the twelve directions has a spoke, fading but there.
        for (int k = 0; k < 12; ++k) {
            // The directions are 30 degrees apart and probed at 0.37 of the side from the centre.
            // For side 20 and k = 0 that is 7.4 points out, a 2 x 2 box starting at (16.4, 9).
            const double a = 2 * M_PI * k / 12, r = c.side * 0.37;
            const ui::Rect probe(mid + r * std::cos(a) - 1, mid + r * std::sin(a) - 1, 2, 2);
            EXPECT_GT(testsupport::countPixels(*image, probe, lit), 0) << k;
        }
    }
    // The spokes follow a new size.
    ui::ActivityIndicatorView grown(ui::ActivityIndicatorStyle::White);
    grown.startAnimating();
    // The size is changed after the animation has started. Spokes left at the natural 20 points
    // and centred in 60 would reach no higher than y 20, so white in the top 6 points shows that
    // they grew.
    grown.setFrame(ui::Rect(0, 0, 60, 60));
    auto image = ui::renderView(grown, grown.bounds(), 1, true);
    EXPECT_GT(testsupport::countPixels(*image, ui::Rect(28, 0, 4, 6), testsupport::isColor(ui::Color::white())), 0);
}

TEST(UiPageControl, CurrentPageIsClampedAndColoured) {
    ui::PageControl dots(ui::Rect(0, 0, 100, 6));
    dots.setNumberOfPages(3);
    ASSERT_EQ(dots.dots().size(), 3u);
    // Each pair is the page asked for and the page shown: with three pages 7 becomes 2 and -2
    // becomes 0. The last pair leaves page 0 current, which the picture checks further down rely
    // on.
    for (const auto& [page, shown] : std::vector<std::pair<int, int>>{{1, 1}, {7, 2}, {-2, 0}}) {
        dots.setCurrentPage(page);
        EXPECT_EQ(dots.currentPage(), shown);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(*dots.dots()[size_t(i)]->backgroundColor(),
                      i == shown ? dots.currentPageIndicatorTintColor : dots.pageIndicatorTintColor);
    }
    // Centred: 3 dots of 7 with 9 between them in 100 points.
    EXPECT_EQ(dots.dots()[0]->frame().origin.x, (100 - 39) / 2.0);

    // With pictures: the current page's picture, the others', their size and the spacing.
    auto dot = std::make_shared<ui::Image>(8, 8, 1), current = std::make_shared<ui::Image>(8, 8, 1);
    dots.pageIndicatorImage = dot;
    dots.currentPageIndicatorImage = current;
    dots.spacing = 12;
    // The pictures and the spacing are plain fields, so the dots are brought up to date by
    // refresh() and placed anew by layoutSubviews() before they are looked at.
    dots.refresh();
    dots.layoutSubviews();
    EXPECT_EQ(dots.sizeThatFits({}), (ui::Size{3 * 8 + 2 * 12, 8}));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(dots.dots()[size_t(i)]->image(), i == 0 ? current : dot);
    // A dot that shows a picture has no background colour, or the tint would show behind it.
    EXPECT_FALSE(dots.dots()[1]->backgroundColor());
    EXPECT_EQ(dots.dots()[1]->frame().minX() - dots.dots()[0]->frame().maxX(), 12);
}

TEST(UiNavigationBar, ShowsTheTopItemsTitleAndButtonsSetAfterThePush) {
    auto shared = std::make_shared<ui::NavigationBar>(ui::Rect(0, 0, 320, 64));
    auto& bar = *shared;
    auto item = std::make_shared<ui::NavigationItem>();
    item->title = "设置";
    bar.pushNavigationItem(item, false);
    ASSERT_TRUE(bar.titleLabel());
    EXPECT_EQ(bar.titleLabel()->text(), "设置");
    auto right = ui::Button::create();
    right->setFrame(ui::Rect(0, 0, 40, 30));
    item->rightBarButtonItem = ui::BarButtonItem::withCustomView(right);
    // The button is put on the item after the push, so the bar is asked for a new layout to pick
    // it up.
    bar.setNeedsLayout();
    bar.layoutIfNeeded();
    EXPECT_EQ(right->superview().get(), &bar);
    // The button ends 8 points from the right edge, at x 272. Below the top 20 points the bar has
    // 44 left, whose middle is at 20 + 22 = 42; half the button's height above that gives y 27.
    EXPECT_EQ(right->frame(), ui::Rect(320 - 8 - 40, 20 + 22 - 15, 40, 30));
    bar.pushNavigationItem(std::make_shared<ui::NavigationItem>(), false);
    // The empty item on top takes the earlier item's button off the bar and hides the title label;
    // popping it brings the button back.
    EXPECT_FALSE(right->superview());
    EXPECT_TRUE(bar.titleLabel()->hidden());
    bar.popNavigationItem(false);
    EXPECT_EQ(right->superview().get(), &bar);

    // Views a screen placed on the bar itself stay where it put them, and
    // a title view stands for the title.
    auto own = ui::Button::create();
    own->setFrame(ui::Rect(250, 8, 48, 48));
    // The button is already a child of the bar when its item is pushed, and that is what keeps its
    // frame. Placed like the button above, it would move to x 320 - 8 - 48 = 264 and y 42 - 24 =
    // 18.
    bar.addSubview(own);
    auto titleView = std::make_shared<ui::Label>(ui::Rect(68, 8, 184, 48));
    bar.addSubview(titleView);
    auto placed = std::make_shared<ui::NavigationItem>();
    placed->title = "班级";
    placed->titleView = titleView;
    placed->rightBarButtonItem = ui::BarButtonItem::withCustomView(own);
    bar.pushNavigationItem(placed, false);
    EXPECT_EQ(own->frame(), ui::Rect(250, 8, 48, 48));
    EXPECT_EQ(titleView->frame(), ui::Rect(68, 8, 184, 48));
    // The item has a title too, but its title view takes precedence and the label stays hidden.
    EXPECT_TRUE(bar.titleLabel()->hidden());
}

TEST(UiImageView, HighlightedImageShowsWhileHighlighted) {
    auto normal = std::make_shared<ui::Image>(1, 1), lit = std::make_shared<ui::Image>(2, 2);
    ui::ImageView view(normal);
    EXPECT_EQ(view.displayedImage(), normal);
    view.setHighlighted(true);
    // The flag may be set before there is a picture for it; until then the normal one is shown.
    EXPECT_EQ(view.displayedImage(), normal);  // no highlighted image yet
    view.highlightedImage = lit;
    EXPECT_EQ(view.displayedImage(), lit);
}

TEST(UiButton, EdgeInsetsMoveThePictureAndTheTitle) {
    // A 20 x 20 picture beside a title, in an 80 x 70 button.
    const struct {
        ui::EdgeInsets image, title;
        // Insets are given as top, left, bottom, right. Content stays centred in the inset area,
        // so it shifts by half the difference of opposite sides: the last title moves (-30 - 0) /
        // 2 = -15 across and (7.5 + 17.5) / 2 = 12.5 down.
        ui::Point imageOrigin;
        double titleShiftX, titleShiftY;
    } cases[] = {
        {{}, {}, {}, 0, 0},
        {{0, -12, 0, 12}, {}, {-12, 0}, 0, 0},
        {{-17.5, 10, 17.5, -10}, {7.5, -30, -17.5, 0}, {10, -17.5}, -15, 12.5},
    };
    // A button without insets gives the base frames. Comparing shifts against it keeps the test
    // independent of the font's measurements.
    auto plain = ui::Button::create();
    plain->setFrame(ui::Rect(0, 0, 80, 70));
    plain->setImage(std::make_shared<ui::Image>(20, 20));
    plain->setTitle("重来");
    plain->layoutIfNeeded();
    const ui::Rect image = plain->imageView()->frame(), title = plain->titleLabel()->frame();
    for (const auto& c : cases) {
        auto b = ui::Button::create();
        b->setFrame(ui::Rect(0, 0, 80, 70));
        b->setImage(std::make_shared<ui::Image>(20, 20));
        b->setTitle("重来");
        b->imageEdgeInsets = c.image;
        b->titleEdgeInsets = c.title;
        b->layoutIfNeeded();
        // The insets move the picture and must leave its size alone; the title is held to the same
        // rule.
        EXPECT_EQ(b->imageView()->frame(), ui::Rect(image.minX() + c.imageOrigin.x, image.minY() + c.imageOrigin.y,
                                                     image.width(), image.height()));
        EXPECT_EQ(b->titleLabel()->frame(), ui::Rect(title.minX() + c.titleShiftX, title.minY() + c.titleShiftY,
                                                     title.width(), title.height()));
    }
}

TEST(UiTextView, TypingBeginsEditingAndTells) {
    ui::TextView text;
    std::vector<std::string> events;
    text.onBeginEditing = [&](ui::TextView&) { events.push_back("begin"); };
    text.onTextChange = [&](ui::TextView& t) { events.push_back("text " + t.text()); };
    text.onEndEditing = [&](ui::TextView&) { events.push_back("end"); };
    text.typeText("hi");
    // typeText() takes the whole new text and does not append, or the second event would read
    // "hihio". Editing is already under way, so "begin" is not sent again.
    text.typeText("hio");
    text.resignFirstResponder();
    EXPECT_EQ(events, (std::vector<std::string>{"begin", "text hi", "text hio", "end"}));
    text.setEditable(false);
    // A text view that cannot be edited refuses to become first responder.
    EXPECT_FALSE(text.becomeFirstResponder());
}

}  // namespace
