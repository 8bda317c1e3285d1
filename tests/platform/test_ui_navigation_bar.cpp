// Navigation bars as a person sees them: the top item's title centred, the
// back chevron, the left and right items, the look and the hidden bar, read
// from the drawn pixels and from the views the bar keeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Snapshot.h"
#include "platform/ui/Window.h"
#include "tests/support/Pixels.h"
#include "tests/support/UiTest.h"

using namespace ui;
using testsupport::countPixels;
using testsupport::UiTest;

namespace navbar_test {

constexpr double kWidth = 320;

// Ink by hue: text and strokes are antialiased, so their edges blend with
// the white below; a hue is told by which channel leads.
bool darkInk(const Color& p) { return p.alphaByte() > 0 && std::max({p.redByte(), p.greenByte(), p.blueByte()}) < 140; }
bool blueInk(const Color& p) { return p.blueByte() > p.redByte() + 60 && p.blueByte() > p.greenByte() + 30; }
bool redInk(const Color& p) { return p.redByte() > 150 && p.greenByte() < 80 && p.blueByte() < 80; }
bool greenInk(const Color& p) { return p.greenByte() > p.redByte() + 60 && p.greenByte() > p.blueByte() + 60; }
bool notWhite(const Color& p) { return p.redByte() < 250 || p.greenByte() < 250 || p.blueByte() < 250; }

// The horizontal extent of the pixels within r (points) that pass pred.
std::pair<double, double> inkSpan(const Image& image, const Rect& r, const std::function<bool(const Color&)>& pred) {
    const double s = image.scale();
    int lo = 1 << 30, hi = -1;
    for (int y = int(r.minY() * s); y < int(r.maxY() * s); ++y)
        for (int x = int(r.minX() * s); x < int(r.maxX() * s); ++x)
            if (pred(image.pixelAt(x, y))) lo = std::min(lo, x), hi = std::max(hi, x);
    return {lo / s, (hi + 1) / s};
}

std::shared_ptr<NavigationItem> item(const std::string& title) {
    auto i = std::make_shared<NavigationItem>();
    i->title = title;
    return i;
}

std::shared_ptr<View> block(double w, double h, const Color& c) {
    auto v = std::make_shared<View>(Rect(0, 0, w, h));
    v->setBackgroundColor(c);
    return v;
}

// A white screen with a 64-point bar at its top.
struct BarOnScreen {
    std::shared_ptr<View> screen = std::make_shared<View>(Rect(0, 0, kWidth, 120));
    std::shared_ptr<NavigationBar> bar = std::make_shared<NavigationBar>(Rect(0, 0, kWidth, 64));
    BarOnScreen() {
        screen->setBackgroundColor(Color::white());
        bar->backgroundImage = nullptr;
        bar->barTintColor = Color::white();
        screen->addSubview(bar);
    }
    std::shared_ptr<Image> draw() {
        screen->layoutIfNeeded();
        return renderView(*screen, 2);
    }
};

}  // namespace navbar_test

using namespace navbar_test;

TEST_F(UiTest, NavigationBarDrawsItsTopItem) {
    struct Case {
        const char* name;
        std::function<void(BarOnScreen&)> setUp;
        std::function<void(BarOnScreen&, const Image&)> check;
    };
    const Rect content(0, 20, kWidth, 44);
    const Case cases[] = {
        {"title only",
         [](BarOnScreen& s) { s.bar->pushNavigationItem(item("设置"), false); },
         [&](BarOnScreen& s, const Image& img) {
             auto title = s.bar->titleLabel();
             EXPECT_EQ(title->text(), "设置");
             EXPECT_EQ(title->frame().minY(), 20);
             EXPECT_EQ(title->frame().height(), 44);
             EXPECT_EQ(title->frame().minX(), std::floor((kWidth - title->frame().width()) / 2));
             EXPECT_GT(countPixels(img, title->frame(), darkInk), 60);
             const auto [lo, hi] = inkSpan(img, content, darkInk);
             EXPECT_NEAR((lo + hi) / 2, kWidth / 2, 2);  // centred on the bar
             EXPECT_EQ(s.bar->leftView(), nullptr);
             EXPECT_EQ(s.bar->backButton(), nullptr);
             EXPECT_EQ(countPixels(img, Rect(0, 0, kWidth, 20), notWhite), 0);  // the status strip stays clear
         }},
        {"title and back",
         [](BarOnScreen& s) {
             s.bar->pushNavigationItem(item("首页"), false);
             s.bar->pushNavigationItem(item("关于"), false);
         },
         [&](BarOnScreen& s, const Image& img) {
             auto back = s.bar->backButton();
             ASSERT_TRUE(back);
             EXPECT_EQ(s.bar->leftView(), back);
             EXPECT_EQ(back->currentTitle(), "首页");
             EXPECT_EQ(back->frame().minX(), NavigationBar::kItemMargin);
             EXPECT_EQ(back->frame().minY(), 20);
             // The chevron and the title below in the tint: blue at the left,
             // the top item's title dark in the middle.
             EXPECT_GT(countPixels(img, Rect(8, 20, 16, 44), blueInk), 40);
             EXPECT_GT(countPixels(img, back->frame(), blueInk), 150);
             EXPECT_EQ(s.bar->titleLabel()->text(), "关于");
             EXPECT_GT(countPixels(img, s.bar->titleLabel()->frame(), darkInk), 60);
             int popped = 0;
             s.bar->backAction = [&] { ++popped; };
             EXPECT_TRUE(testsupport::tapAt(s.screen, Point{20, 42}));
             EXPECT_EQ(popped, 1);
         }},
        {"custom items",
         [](BarOnScreen& s) {
             auto top = item("一个很长很长很长很长很长很长的标题");
             top->leftBarButtonItem = BarButtonItem::withCustomView(block(40, 30, Color{1, 0, 0, 1}));
             top->rightBarButtonItem = BarButtonItem::withCustomView(block(60, 64, Color{0, 0.8, 0, 1}));
             s.bar->pushNavigationItem(item("首页"), false);
             s.bar->pushNavigationItem(top, false);
         },
         [&](BarOnScreen& s, const Image& img) {
             EXPECT_EQ(s.bar->backButton(), nullptr);  // the left item takes the back button's place
             EXPECT_EQ(s.bar->leftView()->frame(), Rect(8, 27, 40, 30));
             // Taller than the content: centred as far as the bar allows.
             EXPECT_EQ(s.bar->rightView()->frame(), Rect(kWidth - 8 - 60, 0, 60, 64));
             EXPECT_EQ(countPixels(img, Rect(8, 27, 40, 30), redInk), 40 * 30 * 4);
             EXPECT_EQ(countPixels(img, Rect(0, 0, kWidth, 120), redInk), 40 * 30 * 4);
             EXPECT_EQ(countPixels(img, Rect(kWidth - 68, 0, 60, 64), greenInk), 60 * 64 * 4);
             // The long title keeps clear of both and is cut short.
             const Rect t = s.bar->titleLabel()->frame();
             EXPECT_EQ(t.minX(), 56);
             EXPECT_EQ(t.maxX(), kWidth - 76);
             EXPECT_GT(countPixels(img, t, darkInk), 100);
             EXPECT_EQ(countPixels(img, Rect(48, 20, 8, 44), darkInk), 0);
         }},
        {"hidden bar",
         [](BarOnScreen& s) {
             s.bar->barTintColor = Color{0, 0, 1, 1};
             s.bar->pushNavigationItem(item("首页"), false);
             s.bar->pushNavigationItem(item("关于"), false);
             s.bar->setHidden(true);
         },
         [&](BarOnScreen&, const Image& img) { EXPECT_EQ(countPixels(img, Rect(0, 0, kWidth, 120), notWhite), 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BarOnScreen s;
        c.setUp(s);
        auto img = s.draw();
        ASSERT_TRUE(img);
        c.check(s, *img);
    }
}

TEST_F(UiTest, NavigationBarLookComesFromItselfThenTheAppearance) {
    auto& look = NavigationBar::appearance();
    auto white = std::make_shared<Image>(1, 1, 1);
    white->fill(Color::white());
    auto line = std::make_shared<Image>(1, 2, 1);
    line->mutablePixels() = {200, 0, 0, 255, 0, 0, 0, 0};  // a red point over a clear one
    look.backgroundImage = white;
    look.shadowImage = line;
    look.titleColor = Color{0, 0.6, 0, 1};
    look.titleFont = Font::systemFont(18);

    auto screen = std::make_shared<View>(Rect(0, 0, kWidth, 100));
    screen->setBackgroundColor(Color{0, 0, 0, 1});
    auto bar = std::make_shared<NavigationBar>(Rect(0, 0, kWidth, 64));
    bar->pushNavigationItem(item("登录"), false);
    screen->addSubview(bar);
    screen->layoutIfNeeded();
    auto img = renderView(*screen, 1);
    EXPECT_EQ(bar->titleLabel()->font().pointSize(), 18);
    EXPECT_EQ(countPixels(*img, Rect(0, 0, kWidth, 64), darkInk), 0);  // white, ink only of the green title
    EXPECT_GT(countPixels(*img, bar->titleLabel()->frame(), greenInk), 40);
    // The line hangs under the bar, one point high.
    EXPECT_GT(countPixels(*img, Rect(0, 64, kWidth, 1), redInk), kWidth - 4);
    EXPECT_EQ(countPixels(*img, Rect(0, 65, kWidth, 1), redInk), 0);

    // The bar's own settings win; a bar just under the status bar paints
    // its colour up behind it.
    bar->backgroundImage = nullptr;
    look.backgroundImage = nullptr;
    bar->barTintColor = Color{0, 0, 1, 1};
    bar->titleColor = Color::white();
    bar->setFrame(Rect(0, 20, kWidth, 44));
    screen->layoutIfNeeded();
    img = renderView(*screen, 1);
    EXPECT_EQ(countPixels(*img, Rect(0, 0, kWidth, 20), testsupport::isColor(Color{0, 0, 1, 1})), int(kWidth * 20));
    EXPECT_EQ(countPixels(*img, Rect(0, 0, kWidth, 64), testsupport::isColor(Color::black())), 0);
    EXPECT_GT(countPixels(*img, bar->frame(), [](const Color& p) { return p.redByte() > 200; }), 20);  // white title
    EXPECT_EQ(bar->titleLabel()->frame().minY(), 0);  // a 44-point bar is all content
}

TEST_F(UiTest, NavigationBarFollowsItemsEditedInPlace) {
    BarOnScreen s;
    auto top = item("");
    s.bar->pushNavigationItem(top, false);
    auto own = block(10, 10, Color::black());  // a view its owner put on the bar itself
    s.bar->addSubview(own);
    s.draw();
    EXPECT_TRUE(s.bar->titleLabel()->hidden());

    top->title = "设置";
    bool tapped = false;
    top->rightBarButtonItem = std::make_shared<BarButtonItem>();
    top->rightBarButtonItem->title = "完成";
    top->rightBarButtonItem->action = [&] { tapped = true; };
    s.draw();
    EXPECT_EQ(s.bar->titleLabel()->text(), "设置");
    auto done = std::dynamic_pointer_cast<Button>(s.bar->rightView());
    ASSERT_TRUE(done);
    EXPECT_EQ(done->currentTitle(), "完成");
    EXPECT_EQ(done->frame().maxX(), kWidth - 8);
    EXPECT_TRUE(testsupport::tap(done));
    EXPECT_TRUE(tapped);

    auto title = std::make_shared<Label>(Rect(0, 0, 100, 30));
    title->setText("标题");
    top->titleView = title;
    top->rightBarButtonItem = nullptr;
    s.draw();
    EXPECT_EQ(done->superview(), nullptr);
    EXPECT_EQ(title->superview(), s.bar);
    EXPECT_EQ(title->frame(), Rect(110, 27, 100, 30));
    EXPECT_TRUE(s.bar->titleLabel()->hidden());
    EXPECT_EQ(own->superview(), s.bar);
}

TEST_F(UiTest, NavigationBarKeepsWhatItsOwnerPlacedOnIt) {
    BarOnScreen s;
    auto top = item("班级");
    // On the bar before the push: kept where its owner put it.
    auto close = block(48, 48, Color{1, 0, 0, 1});
    close->setFrame(Rect(kWidth - 68, 8, 48, 48));
    s.bar->addSubview(close);
    top->rightBarButtonItem = BarButtonItem::withCustomView(close);
    // Placed by the bar at the push, then moved by its owner: stays moved.
    auto menu = block(30, 30, Color{0, 0, 1, 1});
    top->leftBarButtonItem = BarButtonItem::withCustomView(menu);
    s.bar->pushNavigationItem(top, false);
    EXPECT_EQ(menu->frame(), Rect(8, 27, 30, 30));
    menu->setFrame(Rect(20, 10, 30, 30));
    auto ownTitle = std::make_shared<Label>(Rect(68, 8, kWidth - 136, 48));
    ownTitle->setText("班级");
    s.bar->addSubview(ownTitle);
    auto img = s.draw();
    EXPECT_EQ(close->frame(), Rect(kWidth - 68, 8, 48, 48));
    EXPECT_EQ(menu->frame(), Rect(20, 10, 30, 30));
    EXPECT_TRUE(s.bar->titleLabel()->hidden());  // drawn once, by the owner's label
    EXPECT_EQ(countPixels(*img, Rect(0, 0, kWidth, 64), redInk), 48 * 48 * 4);

    ownTitle->setText("别的");
    s.draw();
    EXPECT_FALSE(s.bar->titleLabel()->hidden());
}

TEST_F(UiTest, StackBarShowsTheTopScreenAndPops) {
    auto first = std::make_shared<ViewController>();
    first->setTitle("首页");
    auto second = std::make_shared<ViewController>();
    auto nav = NavigationController::createWithRoot(first);
    auto window = std::make_shared<Window>();
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    nav->pushViewController(second, false);
    second->setTitle("关于");  // reaches the item already on the bar
    window->layoutIfNeeded();
    auto bar = nav->navigationBar();
    EXPECT_EQ(bar->frame(), Rect(0, 20, Screen::bounds().width(), 44));
    EXPECT_EQ(bar->titleLabel()->text(), "关于");
    ASSERT_TRUE(bar->backButton());
    EXPECT_EQ(bar->backButton()->currentTitle(), "首页");
    auto img = renderView(*window, 1);
    EXPECT_GT(countPixels(*img, bar->backButton()->convertRectTo(bar->backButton()->bounds(), nullptr), blueInk), 40);

    EXPECT_TRUE(testsupport::tap(bar->backButton()));
    window->layoutIfNeeded();
    EXPECT_EQ(nav->topViewController(), first);
    EXPECT_EQ(bar->titleLabel()->text(), "首页");
    EXPECT_EQ(bar->backButton(), nullptr);

    nav->setViewControllers({second}, false);
    window->layoutIfNeeded();
    EXPECT_EQ(bar->items().size(), 1u);
    EXPECT_EQ(bar->titleLabel()->text(), "关于");
    nav->setNavigationBarHidden(true, false);
    img = renderView(*window, 1);
    EXPECT_EQ(countPixels(*img, Rect(0, 0, Screen::bounds().width(), 64), darkInk), 0);
}
