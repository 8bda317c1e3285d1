// Base screens, opening screens by URL, the kit navigator's pops, the
// drag-back stack and the synchronous dismissal.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "kit/URLAction.h"
#include "kit/ViewControllerProgressHUD.h"
#include "platform/ui/ProgressHUD.h"
#include "kit/XNavigationController.h"
#include "kit/XNavigator.h"
#include "kit/XViewController.h"
#include "platform/sys/Bundle.h"
#include "platform/sys/Device.h"
#include "platform/ui/Snapshot.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "tests/support/Pixels.h"
#include "tests/support/UiTest.h"

using testsupport::UiTest;

namespace {

// The base call stores the URL and query that navigatorURL() and navigatorQuery() answer later, so
// an override that drops it would break those checks.
struct QueryScreen : XViewController {
    std::string id;
    void initWithNavigatorURL(const std::string& url, const nlohmann::json& query) override {
        XViewController::initWithNavigatorURL(url, query);
        // A missing "id" gives an empty string. The query must be a JSON object holding "id" as
        // text, since value() throws on a null query or on a number under that key.
        id = query.value("id", "");
    }
};

// Hiding the stack's bar goes together with having its own: while this screen is on top the
// stack's navigation bar is hidden and the screen's own bar and back button take over. Drag-back
// is refused, so the back button is the way out that the tests use.
struct BarlessScreen : QNViewController {
    bool hasQNNavigationBar() const override { return true; }
    bool autoGenerateBackBarButtonItem() const override { return true; }
    bool enableDragBack() const override { return false; }
};

// It overrides nothing, so it shows the base class's answers: the stack's bar visible and
// drag-back on. A type of its own also gives the class-based pop something to search for.
struct PlainScreen : XViewController {};

// A screen whose back button has a highlighted picture of its own.
struct PressedBackScreen : QNViewController {
    bool hasQNNavigationBar() const override { return true; }
    bool autoGenerateBackBarButtonItem() const override { return true; }
    // Null for the normal state doesn't leave the button bare: the kit still puts "nav_back"
    // there. Only the highlighted state gets its picture from here.
    std::shared_ptr<ui::Image> backButtonImageForState(unsigned state) override {
        return state == ui::StateHighlighted ? ui::Image::imageNamed("nav_back_pressed") : nullptr;
    }
};

// A screen with the kit's bar, titled before its view loads.
struct TitledBarScreen : QNViewController {
    bool hasQNNavigationBar() const override { return true; }
    bool autoGenerateBackBarButtonItem() const override { return true; }
    void viewDidLoad() override {
        // The title goes in ahead of the base class's viewDidLoad, so whatever the base sets up
        // there can already read it.
        setTitle("设置");
        QNViewController::viewDidLoad();
    }
};

// Judges by the brightest channel, so black and dark grey edge pixels count while a saturated
// colour does not: pure red has a channel at 255. The alpha test keeps fully transparent pixels
// out, as their colour bytes may well be zero.
bool kitDarkInk(const ui::Color& p) {
    return p.alphaByte() > 0 && std::max({p.redByte(), p.greenByte(), p.blueByte()}) < 140;
}

// Installs a new navigator as the global one for each test, so the free functions such as
// openURL() work on the same object the test inspects through nav.
class NavigationTest : public UiTest {
protected:
    std::shared_ptr<XNavigator> nav = std::make_shared<XNavigator>();
    void SetUp() override {
        ui::Navigator::setGlobalNavigator(nav);
        nav->urlMap().from("QN://screen/(id)", XNavigator::screen<QueryScreen>());
        nav->urlMap().from("QN://plain", XNavigator::screen<PlainScreen>());
        nav->urlMap().from("QN://barless", XNavigator::screen<BarlessScreen>());
        nav->urlMap().from("QN://modal", XNavigator::screen<PlainScreen>(), ui::NavigationMode::Modal);
        nav->urlMap().from("QN://titled", XNavigator::screen<TitledBarScreen>());
    }
};

}  // namespace

TEST_F(NavigationTest, OpeningByUrlReachesTheNavigatorWithTheQuery) {
    auto opened = openWithQuery("QN://screen/7?id=42&x=1", {{"extra", true}});
    auto screen = std::dynamic_pointer_cast<QueryScreen>(opened);
    ASSERT_TRUE(screen);
    // The id is the 42 of the query string, not the 7 that fills (id) in the path.
    EXPECT_EQ(screen->id, "42");
    // The caller's extra values arrive in one object together with those parsed from the URL.
    EXPECT_EQ(screen->navigatorQuery()["extra"], true);
    EXPECT_EQ(screen->navigatorURL(), "QN://screen/7?id=42&x=1");
    EXPECT_TRUE(std::dynamic_pointer_cast<XNavigationController>(nav->rootViewController()));
    EXPECT_EQ(nav->rootViewController()->topViewController(), screen);
    // An unmapped URL gives null and leaves the stack alone, which the count of one below
    // confirms.
    EXPECT_EQ(openURL("QN://unknown/route"), nullptr);
    EXPECT_EQ(nav->rootViewController()->viewControllers().size(), 1u);
    EXPECT_EQ(XNavigator::navigator(), nav);  // the global one is answered, not a new one
}

// Runs on UiTest because NavigationTest's SetUp installs a global navigator, and then the branch
// that creates one would not be reached.
TEST_F(UiTest, NavigatorIsCreatedOnceWhenNoneExists) {
    auto first = XNavigator::navigator();
    EXPECT_TRUE(std::dynamic_pointer_cast<XNavigator>(first));
    EXPECT_EQ(XNavigator::navigator(), first);
}

TEST_F(NavigationTest, HooksDriveTheBarAndDragBack) {
    openURL("QN://plain");
    auto stack = std::dynamic_pointer_cast<XNavigationController>(nav->rootViewController());
    ASSERT_TRUE(stack);
    EXPECT_FALSE(stack->navigationBarHidden());
    // Opened without animation, so the stack's bar and recognisers can be checked straight away
    // with no clock to advance.
    auto barless = std::dynamic_pointer_cast<BarlessScreen>(openWithQueryAnimated("QN://barless", nullptr, false));
    ASSERT_TRUE(barless);
    EXPECT_TRUE(stack->navigationBarHidden());
    // Both ways of swiping back must go off together: the kit's own recogniser and the platform's
    // interactive pop. Leaving either on would let a swipe pop a screen that refuses it.
    EXPECT_FALSE(stack->dragBackRecognizer->enabled());
    EXPECT_FALSE(stack->interactivePopGestureRecognizer()->enabled());
    // Its own bar and back button: 64 points high from system 7 on.
    ASSERT_TRUE(barless->qnNavigationBar);
    EXPECT_EQ(barless->qnNavigationBar->frame(), ui::Rect(0, 0, ui::Screen::bounds().width(), 64));
    ASSERT_TRUE(barless->backButton());
    EXPECT_EQ(barless->xNavigationItem()->leftBarButtonItem->customView, barless->backButton());
    EXPECT_EQ(barless->backButton()->imageForState(ui::StateNormal)->name(), "nav_back");
    // The screen supplies no highlighted picture, so that state stays null and does not borrow the
    // normal one.
    EXPECT_EQ(barless->backButton()->imageForState(ui::StateHighlighted), nullptr);
    // The back button pops and the plain screen's answers come back.
    testsupport::tap(barless->backButton());
    EXPECT_EQ(stack->viewControllers().size(), 1u);
    EXPECT_FALSE(stack->navigationBarHidden());
    EXPECT_TRUE(stack->dragBackRecognizer->enabled());
}

TEST_F(NavigationTest, ModalRoutesAreWrappedAndPopsWalkBackThroughLayers) {
    openURL("QN://plain");
    auto modal = openURL("QN://modal");
    // With a modal up, the navigator's top controller is the navigation controller wrapped around
    // the screen, not the screen itself.
    auto layer = std::dynamic_pointer_cast<XNavigationController>(nav->topViewController());
    ASSERT_TRUE(layer);
    EXPECT_EQ(layer->topViewController(), modal);
    // The root screen is a PlainScreen too, so getting the modal one back shows that the search
    // starts at the front layer and stops at the first match.
    auto found = XNavigator::popToViewControllerWithClass<PlainScreen>(*nav, false);
    EXPECT_EQ(found, modal);  // the front layer has one
    auto root = nav->rootViewController()->topViewController();
    // Opened while the earlier modal is still up, so the next search has several layers to walk
    // back through.
    openURL("QN://modal");
    // No QueryScreen was opened in this test, so the search fails in every layer. The failure
    // still changes the stack: null comes back only after everything above the root has been taken
    // away.
    auto back = XNavigator::popToViewControllerWithClass<QueryScreen>(*nav, false);
    EXPECT_EQ(back, nullptr);  // nowhere: layers dismissed, bottom popped to its root
    EXPECT_EQ(nav->topViewController(), nav->rootViewController());
    EXPECT_EQ(nav->rootViewController()->topViewController(), root);
}

TEST_F(NavigationTest, NonAnimatedDismissalReturnsAfterItsCompletion) {
    openURL("QN://plain");
    auto modal = openURL("QN://modal");
    bool done = false;
    // The completion writes to a local by reference, so it has to run before the test returns.
    // Nothing is pumped before the check, which means the completion ran inside this call.
    modal->dismissViewControllerAnimated(false, [&] { done = true; });
    EXPECT_TRUE(done);
    EXPECT_EQ(nav->topViewController(), nav->rootViewController());

    sys::Device::current().systemVersion = "7.1";
    modal = openURL("QN://modal");
    done = false;
    modal->dismissViewControllerAnimated(false, [&] { done = true; });
    EXPECT_FALSE(done);  // below 8 the platform's own dismissal runs as asked
    // Runs the work waiting on the main queue, which is where the completion is still pending on
    // the older system.
    testsupport::pumpIdle();
    EXPECT_TRUE(done);
}

TEST_F(UiTest, QnDismissPopsOrDismisses) {
    auto a = std::make_shared<PlainScreen>(), b = std::make_shared<PlainScreen>();
    auto stack = XNavigationController::create();
    auto window = std::make_shared<ui::Window>();
    window->setRootViewController(stack);
    stack->pushViewController(a, false);
    stack->pushViewController(b, false);
    // A screen that can be popped from its stack is answered as itself, and dismiss() then pops
    // it.
    EXPECT_EQ(qn_parentViewController(*b), b);  // the top of a stack of two
    dismiss(*b);
    EXPECT_EQ(stack->viewControllers().size(), 1u);
    auto m = std::make_shared<PlainScreen>();
    a->presentViewController(m, false);
    // The answer is the stack, although the presentation was asked of a, the screen inside it.
    EXPECT_EQ(qn_parentViewController(*m), stack);
    qnDismissViewControllerAnimated(*m, false);
    EXPECT_EQ(stack->presentedViewController(), nullptr);
}

// Starts with two screens in a visible window, the smallest stack in which a drag has something to
// go back to. Tests feed the recogniser states and window points directly, with no real touches.
class DragBackTest : public UiTest {
protected:
    std::shared_ptr<XNavigationController> stack = XNavigationController::create();
    std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>();
    void SetUp() override {
        window->setRootViewController(stack);
        window->makeKeyAndVisible();
        stack->pushViewController(std::make_shared<PlainScreen>(), false);
        stack->pushViewController(std::make_shared<PlainScreen>(), false);
    }
    ui::PanGestureRecognizer& pan() { return *stack->dragBackRecognizer; }
};

TEST_F(DragBackTest, StartsOnlyAtTheLeftEdge) {
    // One screenshot per push, the first included, so the list stays as long as the stack and its
    // last entry is the picture shown under the top screen.
    EXPECT_EQ(stack->screenShotsList.size(), 2u);
    // The edge zone ends at x = 10 inclusive: 11 is refused here and 10 is accepted below.
    EXPECT_FALSE(pan().fire(ui::GestureState::Began, {11, 300}));
    // A move after a refused start must be ignored as well, or the view would slide with no drag
    // in progress.
    EXPECT_FALSE(pan().fire(ui::GestureState::Changed, {200, 300}));
    EXPECT_FALSE(stack->isMoving);
    EXPECT_EQ(stack->view()->frame().minX(), 0);
    EXPECT_TRUE(pan().fire(ui::GestureState::Began, {10, 300}));
    EXPECT_TRUE(stack->isMoving);
}

// Every push takes a screenshot of the stack as it looks, under the first
// screen and under a screen without drag-back too.
TEST_F(DragBackTest, EveryPushTakesAScreenshotOfTheScreenBelow) {
    // Red marks the current top screen, so the next push's screenshot can be recognised by its
    // centre pixel.
    stack->topViewController()->view()->setBackgroundColor(ui::Color::rgba(1, 0, 0));
    stack->pushViewController(std::make_shared<BarlessScreen>(), false);
    ASSERT_EQ(stack->screenShotsList.size(), 3u);
    for (const auto& shot : stack->screenShotsList) EXPECT_NE(shot, nullptr);
    const auto& below = *stack->screenShotsList.back();
    EXPECT_EQ(below.pixelAt(below.pixelWidth() / 2, below.pixelHeight() / 2), ui::Color::rgba(1, 0, 0));
}

TEST_F(DragBackTest, MaskAndScreenshotFollowTheDrag) {
    const double w = ui::Screen::bounds().width();
    // The drag starts at x = 5, so each later offset is the finger's x less 5.
    pan().fire(ui::GestureState::Began, {5, 300});
    ASSERT_TRUE(stack->backgroundView);
    EXPECT_EQ(stack->backgroundView->superview(), window);
    EXPECT_EQ(stack->lastScreenShotView()->image(), stack->screenShotsList.back());
    pan().fire(ui::GestureState::Changed, {105, 300});
    EXPECT_EQ(stack->view()->frame().minX(), 100);
    // The mask fades from 0.4 by 1/800 per point: after 100 points it is 0.4 - 0.125 = 0.275.
    EXPECT_DOUBLE_EQ(stack->blackMask()->alpha(), 0.4 - 100.0 / 800);
    // The screenshot starts 200 points to the left and reaches 0 when the drag has covered the
    // full width. On a 320-point screen, 100 points of drag would put it at -137.5.
    EXPECT_DOUBLE_EQ(stack->lastScreenShotView()->frame().minX(), -200 + 100 * 200 / w);
    // Moves of the view change the touch's window point only through the test.
    pan().fire(ui::GestureState::Changed, {5 + w + 80, 300});
    EXPECT_EQ(stack->view()->frame().minX(), w);  // held at the width
    EXPECT_DOUBLE_EQ(stack->lastScreenShotView()->frame().minX(), 0);
}

TEST_F(DragBackTest, ReleasePastFiftyPointsPops) {
    pan().fire(ui::GestureState::Began, {5, 300});
    // The limit is strict: 55 - 5 = 50 slides back, while the release at 56 below makes 51 and
    // pops.
    pan().fire(ui::GestureState::Ended, {55, 300});  // exactly 50
    advanceSeconds(0.3);
    EXPECT_EQ(stack->viewControllers().size(), 2u);
    EXPECT_FALSE(stack->isMoving);
    // The background view is hidden after the drag, not thrown away, so it can still be read here.
    EXPECT_TRUE(stack->backgroundView->hidden());
    EXPECT_EQ(stack->view()->frame().minX(), 0);

    pan().fire(ui::GestureState::Began, {5, 300});
    pan().fire(ui::GestureState::Ended, {56, 300});
    EXPECT_EQ(stack->viewControllers().size(), 2u);  // after the slide
    advanceSeconds(0.3);
    EXPECT_EQ(stack->viewControllers().size(), 1u);
    // The popped screen's screenshot goes with it. If the list kept it, the next drag would show
    // the wrong picture underneath.
    EXPECT_EQ(stack->screenShotsList.size(), 1u);
    // The stack's own view was slid aside for the pop, so it has to be put back at 0 for the
    // remaining screen to be seen.
    EXPECT_EQ(stack->view()->frame().minX(), 0);
    EXPECT_FALSE(stack->isMoving);
    // A stack of one ignores drags.
    pan().fire(ui::GestureState::Began, {5, 300});
    EXPECT_FALSE(stack->isMoving);
}

TEST_F(DragBackTest, MasterSwitchAndCancel) {
    stack->canDragBack = false;
    pan().fire(ui::GestureState::Began, {5, 300});
    EXPECT_FALSE(stack->isMoving);
    stack->canDragBack = true;
    pan().fire(ui::GestureState::Began, {5, 300});
    // 195 points is far past the 50 that pops on release, so the result below depends on the
    // cancel alone.
    pan().fire(ui::GestureState::Changed, {200, 300});
    pan().fire(ui::GestureState::Cancelled, {200, 300});
    advanceSeconds(0.3);
    EXPECT_EQ(stack->viewControllers().size(), 2u);
    EXPECT_EQ(stack->view()->frame().minX(), 0);
}

TEST_F(UiTest, HintsAndLoadingOverlays) {
    auto vc = std::make_shared<PlainScreen>();
    showHint(*vc, "网络错误", 1.5);
    auto hud = ui::ProgressHUD::HUDForView(vc->view());
    ASSERT_TRUE(hud);
    EXPECT_EQ(hud->mode, ui::ProgressHUDMode::Text);
    EXPECT_EQ(hud->detailsLabelText, "网络错误");
    EXPECT_TRUE(hud->labelText.empty());
    EXPECT_EQ(hud->detailsLabelFont.pointSize(), 14);
    showHint(*vc, "again", 1.5);  // the shown overlay is reused
    EXPECT_EQ(ui::findViewsOfType<ui::ProgressHUD>(vc->view()).size(), 1u);
    advanceSeconds(1.4);
    EXPECT_TRUE(ui::ProgressHUD::HUDForView(vc->view()));
    // The two steps straddle the 1.5 seconds asked for: still up at 1.4, gone at 1.6.
    advanceSeconds(0.2);
    EXPECT_FALSE(ui::ProgressHUD::HUDForView(vc->view()));  // hidden and removed

    showLoadingAnimated(*vc, "加载中", true);
    hud = ui::ProgressHUD::HUDForView(vc->view());
    ASSERT_TRUE(hud);
    EXPECT_EQ(hud->mode, ui::ProgressHUDMode::Indeterminate);
    EXPECT_EQ(hud->labelText, "加载中");
    showHint(*vc, "", 1);  // empty text hides every overlay
    EXPECT_FALSE(ui::ProgressHUD::HUDForView(vc->view()));
    showLoading(*vc, false);
    // Without animation the overlay is gone on return, so no time has to pass before the next
    // check.
    hideLoading(*vc, false);
    EXPECT_FALSE(ui::ProgressHUD::HUDForView(vc->view()));
}

TEST_F(UiTest, BarHeightItemsAndTabBarStyleButton) {
    struct Titled : XViewController {
        bool hasQNNavigationBar() const override { return true; }
    };
    sys::Device::current().systemVersion = "6.1";
    auto old = std::make_shared<Titled>();
    // Called for its side effect: loading the view builds the bar, and this must happen while the
    // version is still 6.1 to get 44 points instead of 64.
    old->view();
    EXPECT_EQ(old->qnNavigationBar->frame().height(), 44);
    sys::Device::current().systemVersion = "8.0";

    auto vc = std::make_shared<Titled>();
    // This read comes before setTitle() on purpose: it makes the item while the title is still
    // empty, which the check after setTitle() relies on.
    EXPECT_TRUE(vc->navigationItem()->title.empty());
    vc->setTitle("later");
    EXPECT_TRUE(vc->navigationItem()->title.empty());  // the item keeps the title it was made with
    EXPECT_EQ(vc->xNavigationItem()->title, "later");
    vc->view();
    EXPECT_EQ(vc->qnNavigationBar->topItem(), vc->xNavigationItem());
    // Titled asks for a bar but not for a generated back button, so there is none.
    EXPECT_EQ(vc->backButton(), nullptr);

    auto b = std::make_shared<XNavigationBarButtonTabBarStyle>();
    b->setFrame(ui::Rect(0, 0, 60, 50));
    auto icon = std::make_shared<ui::Image>(20, 20, 1);
    b->setImage(icon);
    b->setTitle("tab");
    b->layoutIfNeeded();
    // The icon sits at the top, centred across the 60 points: (60 - 20) / 2 = 20. The title is
    // centred too and ends at the bottom edge.
    EXPECT_EQ(b->imageView()->frame(), ui::Rect(20, 0, 20, 20));
    EXPECT_EQ(b->titleLabel()->frame().maxY(), 50);
    EXPECT_DOUBLE_EQ(b->titleLabel()->center().x, 30);
}

TEST_F(NavigationTest, KitBarShowsTheTitleAndTheBundlesBackPicture) {
    // A bundle whose "nav_back" is a dark arrow, 12 x 20 points.
    const auto res = std::filesystem::path(home.path()) / "res";
    std::filesystem::create_directories(res);
    // 24 x 40 pixels at scale 2 make the 12 x 20 points that the frame and pixel checks below
    // count on.
    ui::Image arrow(24, 40, 2);
    arrow.fill(ui::Color::black());
    const auto png = arrow.pngData();
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the bundle looks for it.
    std::ofstream(res / "nav_back@2x.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    sys::Bundle::main().setResourcePath(res.string());
    // The app's look: a white bar, a black 18-point title.
    auto white = std::make_shared<ui::Image>(1, 1, 1);
    white->fill(ui::Color::white());
    // The appearance is set before either screen opens, so that the bars are made with it already
    // in place.
    ui::NavigationBar::appearance().backgroundImage = white;
    ui::NavigationBar::appearance().titleColor = ui::Color::black();
    ui::NavigationBar::appearance().titleFont = ui::Font::systemFont(18);
    openURL("QN://plain");
    auto screen = std::dynamic_pointer_cast<TitledBarScreen>(openURL("QN://titled"));
    ASSERT_TRUE(screen && screen->qnNavigationBar);
    auto window = ui::Window::keyWindow();
    window->layoutIfNeeded();
    auto bar = screen->qnNavigationBar;
    const double w = ui::Screen::bounds().width();

    EXPECT_EQ(bar->leftView(), screen->backButton());
    EXPECT_EQ(screen->backButton()->imageForState(ui::StateNormal)->name(), "nav_back");
    EXPECT_EQ(screen->backButton()->imageForState(ui::StateHighlighted), nullptr);
    // The content area is the 44 points below the top 20, so the picture's y is 20 + (44 - 20) / 2
    // = 32.
    EXPECT_EQ(screen->backButton()->frame(), ui::Rect(8, 32, 12, 20));  // sized to the image, centred in the content
    const ui::Rect title = bar->titleLabel()->frame();
    EXPECT_EQ(bar->titleLabel()->text(), "设置");
    EXPECT_EQ(title.minY(), 20);
    EXPECT_EQ(title.minX(), std::floor((w - title.width()) / 2));
    auto img = ui::renderView(*screen->view(), 2);
    // Only a lower bound, because the number of dark pixels in the glyphs depends on the font.
    EXPECT_GT(testsupport::countPixels(*img, title, kitDarkInk), 80);
    // Exact, since each point is 2 x 2 pixels at this scale: 12 * 20 * 4 = 960. A stretched,
    // shifted or partly covered arrow would change the count.
    EXPECT_EQ(testsupport::countPixels(*img, screen->backButton()->frame(), kitDarkInk), 12 * 20 * 4);  // the picture
    EXPECT_EQ(testsupport::countPixels(*img, ui::Rect(0, 0, w, 64), kitDarkInk) -
                  testsupport::countPixels(*img, title, kitDarkInk) -
                  testsupport::countPixels(*img, screen->backButton()->frame(), kitDarkInk),
              0);  // nothing else dark on the white bar

    // A tap on the picture goes back.
    EXPECT_TRUE(testsupport::tapAt(screen->view(), ui::Point{14, 42}));
    EXPECT_EQ(nav->rootViewController()->viewControllers().size(), 1u);
}

TEST_F(NavigationTest, KitBackButtonWithoutItsPictureShowsWhatTheLookUpGives) {
    // A bundle without "nav_back", and a screen whose highlighted picture is
    // missing too: the button holds the look-up's answers as they are.
    const auto empty = std::filesystem::path(home.path()) / "empty";
    std::filesystem::create_directories(empty);
    sys::Bundle::main().setResourcePath(empty.string());
    nav->urlMap().from("QN://pressed", XNavigator::screen<PressedBackScreen>());
    openURL("QN://plain");
    auto screen = std::dynamic_pointer_cast<PressedBackScreen>(openURL("QN://pressed"));
    ASSERT_TRUE(screen && screen->backButton());
    // Both states are checked because their pictures come by different routes: the normal one from
    // the kit, the highlighted one from the screen's override.
    for (auto [state, name] : {std::pair{ui::StateNormal, "nav_back"}, std::pair{ui::StateHighlighted, "nav_back_pressed"}}) {
        const auto image = screen->backButton()->imageForState(state);
        ASSERT_TRUE(image) << name;
        EXPECT_EQ(image->name(), name);
        // A failed look-up gives a named placeholder, not null, so testing the pointer alone would
        // not reveal a missing picture.
        EXPECT_TRUE(image->isPlaceholder()) << name;
    }
}
