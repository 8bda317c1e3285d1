#include <gtest/gtest.h>

#include "kit/QNAttributedLabel.h"
#include "platform/ui/Gesture.h"
#include "tests/support/AppHome.h"

using namespace ui;

class QNAttributedLabelTest : public testsupport::VirtualClockTest {};

TEST_F(QNAttributedLabelTest, TapsReportTheCharacterAndDecorationsUseItsOwnKeys) {
    auto l = QNAttributedLabel::create(Rect(0, 0, 60, 100));
    l->setFont(Font::systemFont(10));
    l->setPlainText("hello world foo");  // lines "hello world " and "foo"
    std::vector<std::size_t> taps;
    l->didTapBlock = [&](QNAttributedLabel&, std::size_t i) { taps.push_back(i); };
    l->tapAction({6, 13});   // between the lines, 1 point below the first
    l->tapAction({6, 50});   // outside the text
    ASSERT_EQ(taps.size(), 2u);
    EXPECT_EQ(taps[0], 1u);
    EXPECT_EQ(taps[1], XLabel::kNotFound);
    // A finger on the label reaches the block through the label's own recogniser.
    EXPECT_TRUE(l->userInteractionEnabled());
    ASSERT_EQ(l->gestureRecognizers().size(), 1u);
    auto tap = std::dynamic_pointer_cast<TapGestureRecognizer>(l->gestureRecognizers().front());
    ASSERT_TRUE(tap && tap->tap({1, 5}));
    ASSERT_EQ(taps.size(), 3u);
    EXPECT_EQ(taps[2], 0u);

    l->setBackgroundColorText(Color::rgba(0, 1, 0), "world", 6);
    l->setUnderlinedRange(TextRange{12, 3});
    auto s = l->attributedText();
    EXPECT_TRUE(s.attribute<Color>(QNAttributedLabel::kQNBackgroundColorAttributeName, 6));
    EXPECT_FALSE(s.attribute<Color>(XLabel::kBackgroundColorAttributeName, 6));
    l->setCustomDrawing([](Image&, const Rect&) { ADD_FAILURE() << "this label draws no custom decorations"; },
                        TextRange{0, 5});
    auto d = l->drawXAttributes(l->bounds());
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0].color, Color::rgba(0, 1, 0));
    EXPECT_EQ(d[1].color, Color::rgba(1, 0, 0));
    EXPECT_NE(l->contents(), nullptr);  // drawn at once, on this thread
    EXPECT_EQ(l->lastDrawingThread(), std::this_thread::get_id());
    l->clearQNAttributes();
    EXPECT_TRUE(l->drawXAttributes(l->bounds()).empty());
}

// A label sized to its text after the text was set (as the cards' question
// does) draws again at its new size, and lays its lines out by its own
// alignment: a centred line's ink sits in the middle.
TEST_F(QNAttributedLabelTest, ResizingDrawsAgainAndLinesFollowTheAlignment) {
    auto l = QNAttributedLabel::create(Rect(0, 0, 300, 56));
    l->setFont(Font::systemFont(16));
    l->setPlainText("Which one is a cat?");
    ASSERT_TRUE(l->contents());
    const Size fit = l->sizeThatFits({300, 56});
    l->setFrame(Rect(0, 0, fit.width, fit.height));
    auto drawn = l->contents();
    ASSERT_TRUE(drawn);
    EXPECT_EQ(drawn->size(), fit) << "the contents are the new size, not the old one stretched";

    l->setFrame(Rect(0, 0, 300, 20));
    l->setTextAlignment(TextAlignment::Center);
    l->setPlainText("cat");
    auto centred = l->contents();
    ASSERT_TRUE(centred);
    int lo = centred->pixelWidth(), hi = -1;
    for (int y = 0; y < centred->pixelHeight(); ++y)
        for (int x = 0; x < centred->pixelWidth(); ++x)
            if (centred->pixelAt(x, y).alphaByte() > 0) lo = std::min(lo, x), hi = std::max(hi, x);
    ASSERT_GE(hi, lo);
    EXPECT_NEAR((lo + hi + 1) / 2.0 / centred->scale(), 150, 3);
}
