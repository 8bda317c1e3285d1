// View geometry helpers, hierarchy questions, snapshots and rotation.
#include <gtest/gtest.h>

#include "kit/ImageUtils.h"
#include "kit/ViewSizes.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "tests/support/UiTest.h"

using testsupport::UiTest;
using ui::Rect;

namespace {
// Ignores the size it is offered and returns a fixed answer, so whatever differs in the resulting
// frame was added or capped by the helper under test.
struct Fits : ui::View {
    ui::Size answer;
    ui::Size sizeThatFits(const ui::Size&) const override { return answer; }
};
// A type of its own for the searches by class, which must pass over plain views.
struct Marker : ui::View {};
}  // namespace

TEST(Geometry, AccessorsChangeOnlyTheirQuantity) {
    ui::View v(Rect(10, 20, 30, 40));
    // Moving an edge shifts the origin and keeps the size: right 100 less width 30 gives x 70, and
    // below, bottom 100 less height 40 gives y 60.
    setRight(v, 100);
    EXPECT_EQ(v.frame(), Rect(70, 20, 30, 40));
    setBottom(v, 100);
    EXPECT_EQ(v.frame(), Rect(70, 60, 30, 40));
    // The vertical centre stays at 60 + 40 / 2 = 80, while x becomes -15; negative origins are not
    // clamped.
    setCenterX(v, 0);
    EXPECT_EQ(v.center(), (ui::Point{0, 80}));
    setWidth(v, 10);
    setHeight(v, 5);
    EXPECT_EQ(size(v), (ui::Size{10, 5}));
    EXPECT_EQ(right(v), left(v) + 10);
}

TEST(Geometry, SizeToFitAddsOnePointOfWidth) {
    Fits v;
    v.answer = {57.3, 18};
    x_sizeToFit(v);
    EXPECT_DOUBLE_EQ(width(v), 58.3);
    EXPECT_EQ(height(v), 18);
    // The given width is a ceiling: 57.3 + 1 is over 50, so 50 is used.
    sizeToFitSize(v, {50, 20});
    EXPECT_EQ(size(v), (ui::Size{50, 18}));
    // Now 40 + 1 fits under 50 and is kept. The height of 36 is over the given 20 and still
    // stands, so only the width is capped.
    v.answer = {40, 36};
    sizeToFitSize(v, {50, 20});
    EXPECT_EQ(size(v), (ui::Size{41, 36}));
    ui::Label label;
    label.setFont(ui::Font::systemFont(14));
    label.setText("abc");
    x_sizeToFit(label);
    EXPECT_DOUBLE_EQ(width(label), label.font().widthOfText("abc") + 1);
}

TEST(Geometry, PositionsThroughTheHierarchy) {
    auto root = std::make_shared<ui::View>(Rect(0, 0, 320, 480));
    auto scroll = std::make_shared<ui::ScrollView>(Rect(0, 50, 320, 400));
    auto inner = std::make_shared<ui::View>(Rect(10, 300, 50, 50));
    root->addSubview(scroll);
    scroll->addSubview(inner);
    // The offset separates the two vertical positions: the origins add up to 50 + 300 = 350, and
    // taking off the scrolled 120 gives 230.
    scroll->setContentOffset({0, 120});
    EXPECT_EQ(ttScreenY(*inner), 350);
    EXPECT_EQ(screenViewY(*inner), 230);
    EXPECT_EQ(offsetFromView(*inner, inner.get()), (ui::Point{0, 0}));
    // A view outside the chain is never met on the way up, so the origins are summed to the root:
    // x 10 + 0 + 0, y 300 + 50 + 0. The scroll offset plays no part in this sum.
    ui::View unrelated;
    EXPECT_EQ(offsetFromView(*inner, &unrelated), (ui::Point{10, 350}));
    EXPECT_EQ(offsetFromView(*inner, scroll.get()), (ui::Point{10, 300}));
    EXPECT_EQ(convertFrameToWindow(*inner, root.get()), Rect(10, 230, 50, 50));
    // With the scroll view itself as the target, its offset is not subtracted, and the frame keeps
    // y 300.
    EXPECT_EQ(convertFrameToWindow(*inner, scroll.get()), inner->frame());
    // The origin moves out by 5 and each side grows by twice that, from 20 to 30.
    EXPECT_EQ(expandedFrameWithOffset(Rect(10, 10, 20, 20), 5), Rect(5, 5, 30, 30));
    // A rectangle with no width gives the empty one; it doesn't grow into a strip 10 wide.
    EXPECT_EQ(expandedFrameWithOffset(Rect(10, 10, 0, 20), 5), Rect());
    EXPECT_EQ(expandedFrameWithVerticalOffset(Rect(10, 10, 20, 20), 5), Rect(10, 5, 20, 30));
}

TEST_F(UiTest, HierarchySearchesAndControllers) {
    auto root = std::make_shared<ui::View>();
    auto first = std::make_shared<ui::View>();
    auto deep = std::make_shared<Marker>();
    auto later = std::make_shared<Marker>();
    root->addSubview(first);
    first->addSubview(deep);
    root->addSubview(later);
    // The search goes depth first: deep, two levels down under the first child, is found before
    // later, which is a direct child of the root.
    EXPECT_EQ(descendantOrSelfWithClass<Marker>(root), deep);
    EXPECT_EQ(ancestorOrSelfWithClass<Marker>(deep), deep);
    // The upward search sees only first and root, both plain views; the marker below first doesn't
    // count.
    EXPECT_EQ(ancestorOrSelfWithClass<Marker>(first), nullptr);

    auto vc = std::make_shared<ui::ViewController>();
    EXPECT_EQ(viewController(*vc->view()), nullptr);  // the walk starts at the superview
    auto child = std::make_shared<ui::View>();
    vc->view()->addSubview(child);
    EXPECT_EQ(viewController(*child), vc);
    removeAllSubviews(*root);
    EXPECT_TRUE(root->subviews().empty());

    auto dots = std::make_shared<ui::View>();
    for (int i = 0; i < 5; ++i) dots->addSubview(std::make_shared<ui::View>());
    // The argument counts dots from one while subviews count from zero: 2 reaches index 1 and
    // stops before index 2.
    changeDots(*dots, 2);
    EXPECT_EQ(dots->subviews()[1]->backgroundColor()->redByte(), 0xFF);
    EXPECT_EQ(dots->subviews()[2]->backgroundColor()->redByte(), 0xEE);

    rotate180WithDuration(*root, 0.75, 1, 1);
    auto anim = root->layer().animationForKey("transform");
    ASSERT_NE(anim, nullptr);
    // The end value is the literal 3.13, not pi, so an exact comparison holds.
    EXPECT_EQ(anim->values, (std::vector<double>{0, 3.13}));
    EXPECT_TRUE(anim->timingFunctions.empty());
    // The new animation takes the same key and replaces the first one, so the checks below read
    // the reverse turn.
    rotate_180WithDuration(*root, 1, 1, 0);
    EXPECT_EQ(root->layer().animationForKey("transform")->values.back(), -3.13);
    EXPECT_EQ(root->layer().animationForKey("transform")->timingFunctions.size(), 2u);
    advanceSeconds(1);
    EXPECT_EQ(root->layer().animationForKey("transform"), nullptr);  // removed on completion
}

TEST_F(UiTest, SnapshotsHaveTheStatedScalesAndColours) {
    auto v = std::make_shared<ui::View>(Rect(0, 0, 320, 80));
    v->setBackgroundColor(ui::Color::rgba(0, 1, 0));
    auto left = std::make_shared<ui::View>(Rect(0, 0, 160, 80));
    left->setBackgroundColor(ui::Color::rgba(1, 0, 0));
    v->addSubview(left);
    // The picture goes through PNG and back, so the checks cover the encoding too. At scale 2, 320
    // by 80 points become 640 by 160 pixels, and the red half ends at pixel 319.
    auto image = imageFromView(*v);  // the main screen's scale, 2
    const auto png = image->pngData();
    auto back = ui::Image::imageWithData(png);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->pixelWidth(), 640);
    EXPECT_EQ(back->pixelHeight(), 160);
    EXPECT_EQ(back->pixelAt(0, 0), ui::Color::rgba(1, 0, 0));
    EXPECT_EQ(back->pixelAt(319, 159), ui::Color::rgba(1, 0, 0));
    EXPECT_EQ(back->pixelAt(320, 0), ui::Color::rgba(0, 1, 0));
    EXPECT_EQ(back->pixelAt(639, 159), ui::Color::rgba(0, 1, 0));

    auto square = std::make_shared<ui::View>(Rect(0, 0, 100, 100));
    // Half a pixel per point: 100 points give 50 pixels, while the size in points is unchanged.
    auto low = imageFromViewWithLowResolution(*square);
    EXPECT_EQ(low->pixelWidth(), 50);
    EXPECT_EQ(low->size(), (ui::Size{100, 100}));
    // The cut runs from x 150 to 170 across the colour edge at 160, so of its 40 pixels the first
    // 20 are red and the rest green.
    auto part = imageFromViewInRect(*v, Rect(150, 0, 20, 10));
    EXPECT_EQ(part->pixelWidth(), 40);
    EXPECT_EQ(part->pixelAt(0, 0), ui::Color::rgba(1, 0, 0));
    EXPECT_EQ(part->pixelAt(39, 0), ui::Color::rgba(0, 1, 0));
    EXPECT_EQ(captureImage(*v)->pixelWidth(), 640);
}

TEST(Geometry, BitmapRotation) {
    auto img = std::make_shared<ui::Image>(40, 30);
    img->fill(ui::Color::rgba(0, 0, 1));
    img->mutablePixels()[0] = 255;  // top-left pixel (0, 0) turns magenta
    // With no turn the same object is returned, not a copy.
    EXPECT_EQ(ImageUtils::CGImageRotatedByAngle(img, 0), img);
    auto r90 = ImageUtils::CGImageRotatedByAngle(img, 90);
    EXPECT_EQ(r90->pixelWidth(), 30);
    EXPECT_EQ(r90->pixelHeight(), 40);
    // A quarter turn counter-clockwise: the top-left corner goes to the bottom-left.
    EXPECT_EQ(r90->pixelAt(0, 39), ui::Color::rgba(1, 0, 1));
    auto r180 = ImageUtils::CGImageRotatedByAngle(img, 180);
    EXPECT_EQ(r180->pixelWidth(), 40);
    // A half turn sends (0, 0) to the opposite corner, (40 - 1, 30 - 1).
    EXPECT_EQ(r180->pixelAt(39, 29), ui::Color::rgba(1, 0, 1));
}
