// Popovers over the key window and popover windows.
#include <gtest/gtest.h>

#include "kit/XPopoverView.h"
#include "platform/ui/Screen.h"
#include "tests/support/UiTest.h"

using testsupport::UiTest;

namespace {
struct ContentPopover : XPopoverView {
    int built = 0;
    std::shared_ptr<ui::View> view() override {
        if (!content_) {
            ++built;
            content_ = std::make_shared<ui::View>(ui::Rect(0, 0, 200, 100));
        }
        return content_;
    }
};

class PopoverTest : public UiTest {
protected:
    std::shared_ptr<ui::Window> key = std::make_shared<ui::Window>();
    void SetUp() override { key->makeKeyAndVisible(); }
};
}  // namespace

TEST_F(PopoverTest, ShownOnTheKeyWindowWithAFadeAndHiddenAtOnce) {
    auto p = XPopoverView::create<ContentPopover>(ui::Rect(5, 5, 10, 10));
    EXPECT_EQ(p->built, 1);  // content exists from creation on
    EXPECT_EQ(p->frame(), ui::Screen::bounds());
    EXPECT_TRUE(p->hidden());
    EXPECT_EQ(p->superview(), nullptr);
    EXPECT_EQ(p->bgView, nullptr);
    EXPECT_EQ(p->backgroundColor(), ui::Color::clear());

    p->setHidden(true);  // never shown: nothing
    EXPECT_EQ(p->superview(), nullptr);

    ui::View::clearAnimationLog();
    p->setHidden(false);
    EXPECT_EQ(p->superview(), key);
    EXPECT_EQ(key->subviews().back(), p);
    EXPECT_FALSE(p->hidden());
    EXPECT_EQ(ui::View::animationLog(), std::vector<double>{0.4});
    EXPECT_EQ(p->view()->center(), (ui::Point{p->frame().width() / 2, p->frame().height() / 2}));
    auto other = std::make_shared<ui::View>();
    key->addSubview(other);
    p->setHidden(false);  // already shown: no second fade, no reordering
    EXPECT_EQ(ui::View::animationLog().size(), 1u);
    EXPECT_EQ(key->subviews().back(), other);

    p->setAlpha(0.7);
    p->setHidden(true);
    EXPECT_EQ(p->superview(), nullptr);
    EXPECT_EQ(p->alpha(), 0.7);
    EXPECT_EQ(ui::View::animationLog().size(), 1u);  // no fade-out
    advanceSeconds(0.4);  // the fade's completion still reaches it safely
    p->setHidden(false);  // shown again: content re-added and centred
    EXPECT_EQ(p->view()->superview(), p);
}

TEST_F(PopoverTest, AHiddenPopoverNobodyHoldsIsReleased) {
    std::weak_ptr<XPopoverView> weak;
    {
        auto p = XPopoverView::createWithView(std::make_shared<ui::View>(ui::Rect(0, 0, 10, 10)));
        weak = p;
        p->setHidden(false);
    }
    ASSERT_TRUE(weak.lock());  // the key window holds it
    weak.lock()->setHidden(true);
    EXPECT_FALSE(weak.lock());
    advanceSeconds(1);  // the fade's completion finds nothing
}

TEST_F(PopoverTest, BlurryPopoverHasItsBackground) {
    struct Blurry : XPopoverView {
        bool blurryBackground() const override { return true; }
    };
    // A sharp edge on the key window: black up to 180 points, white after.
    key->setBackgroundColor(ui::Color::white());
    auto dark = std::make_shared<ui::View>(ui::Rect(0, 0, 180, key->bounds().height()));
    dark->setBackgroundColor(ui::Color::black());
    key->addSubview(dark);
    auto p = XPopoverView::create<Blurry>();
    ASSERT_TRUE(p->bgView);
    ASSERT_TRUE(p->overView());
    p->setHidden(false);
    auto image = p->bgView->image();
    ASSERT_TRUE(image);
    ASSERT_EQ(image->scale(), 2);
    // Blurred over 40 points (80 pixels) each side: the edge at pixel 360
    // becomes a rising ramp from 280 to 440, flat beyond.
    const auto red = [&](int x) { return int(image->pixelAt(x, 100).redByte()); };
    EXPECT_EQ(red(270), 0);
    EXPECT_EQ(red(450), 255);
    int last = red(280);
    for (int x = 300; x <= 440; x += 20) {
        EXPECT_GT(red(x), last) << x;
        last = red(x);
    }
    EXPECT_NEAR(red(360), 128, 2);
    p->layoutIfNeeded();
    EXPECT_EQ(p->bgView->frame(), p->bounds());
}

TEST_F(PopoverTest, PopoverWindowsAreListedWhileShown) {
    auto content = std::make_shared<ui::View>(ui::Rect(0, 0, 100, 50));
    auto w = XPopOverWindow::createWithView(content);
    EXPECT_EQ(w->windowLevel(), ui::kWindowLevelAlert);
    EXPECT_EQ(content->center(), (ui::Point{w->frame().width() / 2, w->frame().height() / 2}));
    w->setHidden(false);
    w->setHidden(false);
    EXPECT_EQ(XPopOverWindow::windows().size(), 1u);
    auto related = std::make_shared<XViewController>();
    related->view()->setHidden(true);
    w->relativeViewController = related;
    w->setHidden(true);  // its screen is hidden: stays shown
    EXPECT_FALSE(w->hidden());
    related->view()->setHidden(false);
    std::dynamic_pointer_cast<QNPopOverViewController>(w->rootViewController())->hide();
    EXPECT_TRUE(w->hidden());
    EXPECT_TRUE(XPopOverWindow::windows().empty());
}
