/*
 * Checks how touches travel through the layer above a card, and the fixed layout of the next bar.
 * The fixture puts the overlay over the card in one root, with a tip and a score badge inside it.
 * A hit test on the overlay is more than a query: over an empty area it also hides the tip, so
 * each test starts from a fresh fixture.
 */
#include <gtest/gtest.h>

#include "cards/QNCardNextView.h"
#include "cards/QNCardProgressView.h"
#include "cards/QNCardOverView.h"
#include "cards/QNCardScoreView.h"
#include "platform/ui/Button.h"
#include "tests/support/AppHome.h"

namespace {

class Overlay : public testsupport::AppTest {
protected:
    void SetUp() override {
        root = std::make_shared<ui::View>(ui::Rect(0, 0, 375, 667));
        card = std::make_shared<ui::View>(ui::Rect(0, 0, 375, 600));
        picture = ui::Button::create();
        picture->setFrame(ui::Rect(20, 100, 100, 100));
        card->addSubview(picture);
        root->addSubview(card);
        overlay = std::make_shared<QNCardOverView>(ui::Rect(0, 0, 375, 600));
        root->addSubview(overlay);
        tip = std::make_shared<ui::View>(ui::Rect(0, 400, 375, 100));
        // The badge starts as an empty rectangle at the right edge, so it takes none of the
        // touches tried below.
        badge = QNCardScoreView::create(ui::Rect(375, 300, 0, 0));
        badge->setLevel(1);
        overlay->addSubview(tip);
        overlay->addSubview(badge);
    }
    std::shared_ptr<ui::View> root, card;
    std::shared_ptr<ui::Button> picture;
    std::shared_ptr<QNCardOverView> overlay;
    std::shared_ptr<ui::View> tip;
    std::shared_ptr<QNCardScoreView> badge;
};

TEST_F(Overlay, EmptyAreaHidesAllButTheBadgeAndFallsThrough) {
    // Returning null is what lets the root carry on to the card beneath.
    EXPECT_EQ(overlay->hitTest({50, 50}), nullptr);
    // A touch hit-tested from the screen's root passes the overlay by to the card.
    EXPECT_EQ(root->hitTest({50, 50}), card);
    EXPECT_TRUE(tip->hidden());
    EXPECT_FALSE(badge->hidden());
}

TEST_F(Overlay, ListedViewsTakeTouchesThrough) {
    // Views in hitViews are asked for the touch, and since one takes it the tip is not hidden. The
    // point (50, 150) lies in the picture, which spans 20 to 120 and 100 to 200.
    overlay->hitViews = {card};
    EXPECT_EQ(overlay->hitTest({50, 150}), picture);
    EXPECT_FALSE(tip->hidden());
    // The card itself answers for its empty area.
    EXPECT_EQ(overlay->hitTest({300, 50}), card);
}

TEST_F(Overlay, OwnVisibleSubviewsTakeTheirTouches) {
    EXPECT_EQ(overlay->hitTest({50, 450}), tip);
    EXPECT_FALSE(tip->hidden());
}

TEST(NextBar, FixedSizeAndLayout) {
    QNCardNextView bar(ui::Rect(0, 0, 300, 80));
    EXPECT_EQ(bar.sizeThatFits({10, 10}), (ui::Size{273, 56}));
    EXPECT_EQ(bar.sizeThatFits({1000, 1000}), (ui::Size{273, 56}));
    bar.layoutSubviews();
    // The button keeps to the right edge at 300 - 192 = 108 and is centred vertically at (80 - 56)
    // / 2 = 12.
    EXPECT_EQ(bar.nextButton()->frame(), ui::Rect(108, 12, 192, 56));
    EXPECT_EQ(bar.nextButton()->currentTitle(), "下一题");
    EXPECT_EQ(bar.shareButton()->frame().minX(), 0);
    EXPECT_EQ(QNCardProgressView().pageImage()->name(), "refresh");
}

}  // namespace
