// The headless view layer: hierarchy, layout, controllers, stacks, tables,
// navigator, alerts, animations and snapshots.
#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Gesture.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Navigator.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Snapshot.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"
#include "tests/support/UiTest.h"

using namespace ui;
using testsupport::UiTest;

TEST(UiView, SubviewOrderAutoresizingAndConversion) {
    auto root = std::make_shared<View>(Rect(0, 0, 100, 100));
    auto a = std::make_shared<View>(Rect(10, 10, 80, 20));
    auto b = std::make_shared<View>(Rect(10, 50, 20, 20));
    a->setAutoresizingMask(FlexibleWidth);
    // With the left and top margins flexible, b keeps its size and its distance to the right and
    // bottom edges. The root grows by 50 and 20, so b moves from (10, 50) to (60, 70), while a
    // puts the whole 50 into its width: 80 becomes 130.
    b->setAutoresizingMask(FlexibleLeftMargin | FlexibleTopMargin);
    root->addSubview(a);
    root->addSubview(b);
    // The last subview is the frontmost, hence the checks on back().
    root->bringSubviewToFront(a);
    EXPECT_EQ(root->subviews().back(), a);
    root->insertSubviewBelow(b, a);
    EXPECT_EQ(root->subviews().back(), a);
    root->setFrame(Rect(0, 0, 150, 120));
    EXPECT_EQ(a->frame(), Rect(10, 10, 130, 20));
    EXPECT_EQ(b->frame(), Rect(60, 70, 20, 20));

    auto inner = std::make_shared<View>(Rect(5, 5, 10, 10));
    a->addSubview(inner);
    // The origins add up on the way to the root: 5 within a, plus a's own 10, gives 15. The next
    // line goes the other way.
    EXPECT_EQ(inner->convertRectTo(Rect(0, 0, 1, 1), root.get()), Rect(15, 15, 1, 1));
    EXPECT_EQ(root->convertPointTo(Point{15, 15}, inner.get()), (Point{0, 0}));
    // The point lies in both a and inner; the deepest view wins.
    EXPECT_EQ(root->hitTest(Point{16, 16}), inner);
    inner->removeFromSuperview();
    EXPECT_EQ(inner->superview(), nullptr);
    EXPECT_TRUE(a->subviews().empty());
}

struct ZoomingDelegate : ScrollViewDelegate {
    std::shared_ptr<View> content;
    // Zooming works on the view returned here, so the test sets content before its first
    // setZoomScale.
    std::shared_ptr<View> viewForZoomingInScrollView(ScrollView&) override { return content; }
};

TEST(UiScrollView, ZoomScalesTheDelegatesViewWithinTheLimits) {
    auto scroll = std::make_shared<ScrollView>(Rect(0, 0, 100, 100));
    auto delegate = std::make_shared<ZoomingDelegate>();
    delegate->content = std::make_shared<View>(Rect(0, 0, 100, 80));
    scroll->addSubview(delegate->content);
    scroll->setDelegate(delegate);
    scroll->setZoomScale(2);
    EXPECT_EQ(scroll->zoomScale(), 1) << "held at the maximum, 1 unless set";
    scroll->maximumZoomScale = 2;
    scroll->setZoomScale(3);
    EXPECT_EQ(scroll->zoomScale(), 2);
    EXPECT_EQ(delegate->content->transform().a, 2);
    // The content size follows the scale: 100 by 80 at 2 is 200 by 160, and going back to 1
    // restores it.
    EXPECT_EQ(scroll->contentSize(), (Size{200, 160}));
    scroll->setZoomScale(1);
    EXPECT_EQ(delegate->content->transform().a, 1);
    EXPECT_EQ(scroll->contentSize(), (Size{100, 80}));
}

// Writes each lifecycle call into one list so that tests can check the order. They look at the
// ends of the list rather than the whole of it, which leaves room for additional layout passes.
struct CountingController : ViewController {
    std::vector<std::string> calls;
    void viewDidLoad() override { calls.push_back("load"); }
    void viewWillAppear(bool) override { calls.push_back("willAppear"); }
    void viewDidAppear(bool) override { calls.push_back("didAppear"); }
    void viewWillDisappear(bool) override { calls.push_back("willDisappear"); }
    void viewDidDisappear(bool) override { calls.push_back("didDisappear"); }
    void viewDidLayoutSubviews() override { calls.push_back("layout"); }
};

TEST_F(UiTest, StackLifecyclePresentAndDismiss) {
    auto first = std::make_shared<CountingController>();
    auto second = std::make_shared<CountingController>();
    auto nav = NavigationController::createWithRoot(first);
    auto window = std::make_shared<Window>();
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    EXPECT_EQ(Window::keyWindow(), window);
    // The checks below index back from end() as far as -3, so a shorter list has to stop the test
    // here.
    ASSERT_GE(first->calls.size(), 4u);
    EXPECT_EQ(first->calls.front(), "load");
    EXPECT_EQ(first->calls.back(), "didAppear");
    // Read from the back, the last three calls are didAppear, layout and willAppear: layout falls
    // between the two appearance calls.
    EXPECT_EQ(first->calls.end()[-2], "layout");
    EXPECT_EQ(first->calls.end()[-3], "willAppear");
    nav->pushViewController(second, true);
    EXPECT_EQ(second->navigationController(), nav);
    // The push is animated, yet the first controller has already disappeared without any time
    // being advanced.
    EXPECT_EQ(first->calls.back(), "didDisappear");
    EXPECT_EQ(nav->popViewControllerAnimated(false), second);
    EXPECT_EQ(second->calls.back(), "didDisappear");
    // Only the root is left, and a stack does not pop its root: the answer is null.
    EXPECT_EQ(nav->popViewControllerAnimated(false), nullptr);

    auto modal = std::make_shared<CountingController>();
    bool presented = false, dismissed = false;
    first->presentViewController(modal, false, [&] { presented = true; });
    // The request went to first, but the navigation controller that contains it becomes the
    // presenter, and modal names that one as well.
    EXPECT_EQ(nav->presentedViewController(), modal);
    EXPECT_EQ(modal->presentingViewController(), nav);
    EXPECT_FALSE(presented);  // completions are posted
    testsupport::pumpIdle();
    EXPECT_TRUE(presented);
    // Called on the presented controller itself, which ends its own presentation. The links and
    // the view go at once; only the completion waits for the next idle pump.
    modal->dismissViewControllerAnimated(false, [&] { dismissed = true; });
    EXPECT_EQ(nav->presentedViewController(), nullptr);
    EXPECT_EQ(modal->view()->superview(), nullptr);
    testsupport::pumpIdle();
    EXPECT_TRUE(dismissed);
}

// Two sections of 3 and 2 rows, each row 100 points high. The counters record how often the table
// asks for a height and how many cells had to be built.
struct Rows : TableViewDataSource, TableViewDelegate {
    std::vector<int> counts{3, 2};
    int heightAsks = 0, made = 0;
    std::vector<IndexPath> selected;
    int numberOfSectionsInTableView(TableView&) override { return int(counts.size()); }
    int tableViewNumberOfRowsInSection(TableView&, int s) override { return counts[std::size_t(s)]; }
    std::shared_ptr<TableViewCell> tableViewCellForRow(TableView& t, IndexPath ip) override {
        auto cell = t.dequeueReusableCell("row");
        if (!cell) {
            cell = makeCell<TableViewCell>(TableViewCellStyle::Default, "row");
            // Counted only when the queue had nothing to offer, so made stays behind the number of
            // rows shown as soon as cells are reused.
            ++made;
        }
        cell->textLabel()->setText(std::to_string(ip.section) + "." + std::to_string(ip.row));
        return cell;
    }
    double tableViewHeightForRow(TableView&, IndexPath) override {
        ++heightAsks;
        return 100;
    }
    void tableViewDidSelectRow(TableView&, IndexPath ip) override { selected.push_back(ip); }
};

TEST_F(UiTest, TableAsksCountsHeightsAndReusesCells) {
    auto rows = std::make_shared<Rows>();
    auto table = std::make_shared<TableView>(Rect(0, 0, 320, 250));
    table->setDataSource(rows);
    table->setTableDelegate(rows);
    table->reloadData();
    // One question for each of the 3 + 2 rows, including those off screen, since the content
    // height of 500 needs them all.
    EXPECT_EQ(rows->heightAsks, 5);
    EXPECT_EQ(table->contentSize().height, 500);
    EXPECT_EQ(table->visibleCells().size(), 3u);  // rows at 0, 100 and 200
    EXPECT_EQ(testsupport::findViewWithText(table, "0.2") != nullptr, true);
    // The view now covers 250 to 500: the lower half of row 0.2, then 1.0 and 1.1.
    table->setContentOffset(Point{0, 250});
    EXPECT_EQ(table->indexPathsForVisibleRows(), (std::vector<IndexPath>{{0, 2}, {1, 0}, {1, 1}}));
    EXPECT_EQ(rows->made, 3);  // the two rows that scrolled out were reused
    table->selectRowByTap(IndexPath{1, 1});
    EXPECT_EQ(rows->selected, (std::vector<IndexPath>{{1, 1}}));

    // Batch updates must add up.
    rows->counts[0] = 4;
    // The table knows 3 rows in section 0, so after one deletion it expects 2, but the data source
    // now says 4.
    EXPECT_THROW(table->deleteRows({IndexPath{0, 0}}), std::logic_error);
    // One insertion fits: 3 + 1 = 4. It also shows that the failed deletion left the table's count
    // at 3.
    table->insertRows({IndexPath{0, 3}});
    EXPECT_EQ(table->numberOfRowsInSection(0), 4);
}

TEST_F(UiTest, NavigatorMatchesPatternsAndMergesQueries) {
    auto nav = std::make_shared<Navigator>();
    std::vector<std::string> args;
    nlohmann::json query;
    // The parenthesised part of the pattern captures a piece of the path, so "levels/3" passes "3"
    // in the argument list. The handler copies its arguments out for the checks that follow the
    // call.
    nav->urlMap().from("QN://levels/(id)", [&](const std::string&, const nlohmann::json& q,
                                               const std::vector<std::string>& a) {
        args = a;
        query = q;
        return std::make_shared<ViewController>();
    });
    nav->urlMap().from("QN://modal", [](auto&, auto&, auto&) { return std::make_shared<ViewController>(); },
                       NavigationMode::Modal);
    auto action = URLAction::actionWithURLPath("QN://levels/3?title=a%20b");
    // These values join the ones parsed from the URL. The URL's are percent-decoded strings
    // ("a%20b" becomes "a b"), while extra keeps its JSON number type.
    action->query = {{"extra", 1}};
    auto vc = nav->openURLAction(*action);
    ASSERT_TRUE(vc);
    EXPECT_EQ(args, (std::vector<std::string>{"3"}));
    EXPECT_EQ(query, (nlohmann::json{{"title", "a b"}, {"extra", 1}}));
    EXPECT_EQ(nav->rootViewController()->topViewController(), vc);
    EXPECT_EQ(nav->openURLAction(*URLAction::actionWithURLPath("QN://nothing")), nullptr);
    // The pattern needs its id: "levels" alone matches nothing and opens nothing, just like an
    // unknown path.
    EXPECT_EQ(nav->openURLAction(*URLAction::actionWithURLPath("QN://levels")), nullptr);

    auto modal = nav->openURLAction(*URLAction::actionWithURLPath("QN://modal"));
    ASSERT_TRUE(modal);
    // A modal controller is not put on the current stack but gets a navigation controller of its
    // own, which becomes the top one; the opened controller sits inside it.
    auto wrapper = std::dynamic_pointer_cast<NavigationController>(nav->topViewController());
    ASSERT_TRUE(wrapper);
    EXPECT_EQ(wrapper->topViewController(), modal);
}

TEST_F(UiTest, AlertsAreRecordedAndAnswered) {
    // Starts at -1, which is no button's index, so a handler that was not called cannot pass for a
    // click.
    int clicked = -1;
    auto alert = std::make_shared<AlertView>("T", "M", "取消", std::vector<std::string>{"立即查看"});
    alert->onClick = [&](AlertView&, int i) { clicked = i; };
    alert->show();
    EXPECT_EQ(AlertView::visibleAlerts().size(), 1u);
    EXPECT_TRUE(testsupport::answerAlert("T", "立即查看"));
    // The cancel button has index 0, so the first of the other buttons is 1.
    EXPECT_EQ(clicked, 1);
    EXPECT_TRUE(AlertView::visibleAlerts().empty());
}

TEST_F(UiTest, AnimationsApplyAtOnceAndRemovedOnesDoNotFinish) {
    auto v = std::make_shared<View>(Rect(0, 0, 10, 10));
    // An optional tells "not called yet" from "called with false", which a plain bool could not.
    std::optional<bool> done;
    // The block runs at once, so the alpha is final before any time passes; only the completion
    // waits for the duration.
    View::animate(0.4, [&] { v->setAlpha(0.5); }, [&](bool f) { done = f; });
    EXPECT_EQ(v->alpha(), 0.5);
    // Just short of the 0.4 seconds; the next step brings the total to 0.41 and past the end.
    advanceSeconds(0.39);
    EXPECT_FALSE(done);
    advanceSeconds(0.02);
    EXPECT_EQ(done, true);

    std::optional<bool> layerDone;
    LayerAnimation spin;
    spin.keyPath = "transform.rotation.z";
    spin.duration = 1;
    spin.completion = [&](bool f) { layerDone = f; };
    v->layer().addAnimation(spin, "Rotate");
    ASSERT_NE(v->layer().animationForKey("Rotate"), nullptr);
    v->layer().removeAllAnimations();
    // Runs well past the one-second duration, so a completion that still reported a normal finish
    // would show up as true here.
    advanceSeconds(2);
    EXPECT_EQ(layerDone, false);
}

TEST(UiSnapshot, FillsClipsAndScales) {
    auto root = std::make_shared<View>(Rect(0, 0, 320, 80));
    root->setBackgroundColor(Color::rgba(1, 0, 0));
    // Covers x 300 to 340 of a root 320 wide, so clipping leaves its left 20 points.
    auto box = std::make_shared<View>(Rect(300, 0, 40, 40));  // half outside
    box->setBackgroundColor(Color::rgba(0, 0, 1));
    root->addSubview(box);
    root->setClipsToBounds(true);
    // Two pixels a point: 320 by 80 points become 640 by 160 pixels.
    auto image = renderView(*root, 2);
    ASSERT_EQ(image->pixelWidth(), 640);
    ASSERT_EQ(image->pixelHeight(), 160);
    EXPECT_EQ(image->pixelAt(0, 0), Color::rgba(1, 0, 0));
    // Pixel (610, 10) is point (305, 5), inside the box. Pixel (610, 100) is point (305, 50),
    // below the box's 40 points, so the root's red shows there.
    EXPECT_EQ(image->pixelAt(610, 10), Color::rgba(0, 0, 1));
    EXPECT_EQ(image->pixelAt(610, 100), Color::rgba(1, 0, 0));
    auto back = Image::imageWithData(image->pngData());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->pixelWidth(), 640);
}

TEST(UiControl, ButtonStatesAndTargets) {
    auto b = Button::create();
    b->setTitle("go");
    // A title of its own for the selected state; the plain one stays in use until
    // setSelected(true).
    b->setTitle("gone", StateSelected);
    int taps = 0;
    b->addTarget(TouchUpInside, [&](Control&) { ++taps; });
    EXPECT_TRUE(testsupport::tap(b));
    EXPECT_EQ(taps, 1);
    b->setSelected(true);
    EXPECT_EQ(b->currentTitle(), "gone");
    b->setEnabled(false);
    // A disabled button refuses the tap, and the count stays at 1.
    EXPECT_FALSE(testsupport::tap(b));
    EXPECT_EQ(taps, 1);
}

TEST(UiControl, HeldTouchesSendDragAndReleaseEvents) {
    auto b = Button::create();
    std::vector<std::string> events;
    const std::pair<unsigned, const char*> names[] = {{TouchDown, "down"},     {TouchDragExit, "exit"},
                                                      {TouchDragEnter, "enter"}, {TouchUpInside, "up in"},
                                                      {TouchUpOutside, "up out"}, {TouchCancel, "cancel"}};
    // The init capture gives each handler its own copy of the name, since the loop's variable is
    // gone when the events arrive; events is shared by reference and outlives them.
    for (auto [event, name] : names) b->addTarget(event, [&events, name = std::string(name)](Control&) {
        events.push_back(name);
    });
    b->touchDown();
    EXPECT_TRUE(b->highlighted());
    b->dragExit();
    EXPECT_FALSE(b->highlighted());
    // Sends nothing, so the list has a single "exit" before "enter".
    b->dragExit();  // already off
    b->dragEnter();
    b->dragExit();
    // The finger is off the button at this point, which makes the release an "up out" instead of
    // an "up in".
    b->touchUp();
    EXPECT_EQ(events, (std::vector<std::string>{"down", "exit", "enter", "exit", "up out"}));
    events.clear();
    b->touchDown();
    b->touchUp();
    b->touchUp();  // no touch any more
    b->touchDown();
    b->touchCancel();
    b->touchDown();
    // Unlike touchCancel, this drops the touch without sending an event: the list ends with the
    // third "down", and the touchUp that follows has no touch left to end.
    b->cancelTracking();
    EXPECT_FALSE(b->isTracking());
    EXPECT_FALSE(b->highlighted());
    b->touchUp();
    EXPECT_EQ(events, (std::vector<std::string>{"down", "up in", "down", "cancel", "down"}));
}

TEST(UiTestHelpers, FindAndTapByPointTextAndLabel) {
    auto root = std::make_shared<View>(Rect(0, 0, 200, 200));
    auto holder = std::make_shared<View>(Rect(50, 50, 100, 100));
    auto button = Button::create();
    // In root coordinates the button covers x 60 to 100 and y 60 to 80, the holder's 50 added to
    // its own 10. That puts (65, 65) on it and (5, 5) on the bare root.
    button->setFrame(Rect(10, 10, 40, 20));
    button->setTitle("OK");
    button->setAccessibilityLabel("confirm");
    int taps = 0;
    button->addTarget(TouchUpInside, [&](Control&) { ++taps; });
    holder->addSubview(button);
    root->addSubview(holder);
    EXPECT_EQ(testsupport::findViewWithAccessibilityLabel(root, "confirm"), button);
    EXPECT_EQ(testsupport::findView<Button>(root), button);
    EXPECT_TRUE(testsupport::tapAt(root, Point{65, 65}));
    EXPECT_FALSE(testsupport::tapAt(root, Point{5, 5}));
    EXPECT_TRUE(testsupport::tapButtonWithTitle(root, "OK"));
    // One tap came by point and one by title; the miss at (5, 5) added none.
    EXPECT_EQ(taps, 2);
}

TEST(UiNavigationBar, ShowsTheTopItemsTitleAndButtons) {
    auto bar = std::make_shared<ui::NavigationBar>(Rect(0, 0, 320, 64));
    auto item = std::make_shared<ui::NavigationItem>();
    item->title = "Report";
    auto left = std::make_shared<View>(Rect(0, 0, 30, 20));
    auto right = std::make_shared<View>(Rect(0, 0, 40, 20));
    item->leftBarButtonItem = ui::BarButtonItem::withCustomView(left);
    item->rightBarButtonItem = ui::BarButtonItem::withCustomView(right);
    bar->pushNavigationItem(item, false);
    bar->layoutIfNeeded();
    // Content sits in the 44 points below the top 20, so a view 20 high is centred at y 20 + (44 -
    // 20) / 2 = 32. The side margin is 8, which puts the right view at 320 - 8 - 40 = 272.
    EXPECT_EQ(left->frame(), Rect(8, 32, 30, 20));
    EXPECT_EQ(right->frame(), Rect(272, 32, 40, 20));
    ASSERT_TRUE(bar->titleLabel());
    EXPECT_EQ(bar->titleLabel()->text(), "Report");
    const Rect title = bar->titleLabel()->frame();  // as wide as its text, centred
    // The centred x is rounded down to a whole point, so the expected value needs the same floor.
    EXPECT_EQ(title, Rect(std::floor((320 - title.width()) / 2), 20, title.width(), 44));
    bar->popNavigationItem(false);
    bar->layoutIfNeeded();
    EXPECT_FALSE(left->superview());
    EXPECT_FALSE(right->superview());
    // With no item left the custom views are taken out of the bar, but the title label stays and
    // is merely hidden.
    EXPECT_TRUE(bar->titleLabel()->hidden());
}

TEST(UiGesture, PanTranslationCanBeResetMidGesture) {
    auto view = std::make_shared<View>(Rect(0, 0, 200, 200));
    std::vector<double> seen;
    auto pan = std::make_shared<PanGestureRecognizer>([&](GestureRecognizer& g) {
        auto& p = static_cast<PanGestureRecognizer&>(g);
        // Recorded before the reset below, so the value that triggers it is seen too.
        seen.push_back(p.translationInView(nullptr).x);
        if (p.translationInView(nullptr).x > 50) p.setTranslation(Point{0, 0}, nullptr);
    });
    view->addGestureRecognizer(pan);
    pan->fire(GestureState::Began, Point{10, 10});
    pan->fire(GestureState::Changed, Point{70, 10});
    pan->fire(GestureState::Changed, Point{80, 10});
    // From the start at x 10, the move to 70 reads 60, which is over 50 and makes 70 the new zero;
    // the move to 80 then reads 10 rather than 70.
    EXPECT_EQ(seen, (std::vector<double>{0, 60, 10}));
}
