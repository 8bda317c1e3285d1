#include <gtest/gtest.h>

#include "kit/QNAttributedLabel.h"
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

    l->setBackgroundColorText(Color::rgba(0, 1, 0), "world", 6);
    l->setUnderlinedRange(TextRange{12, 3});
    auto s = l->attributedText();
    EXPECT_TRUE(s.attribute<Color>(QNAttributedLabel::kQNBackgroundColorAttributeName, 6));
    EXPECT_FALSE(s.attribute<Color>(XLabel::kBackgroundColorAttributeName, 6));
    auto d = l->drawXAttributes(l->bounds());
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0].color, Color::rgba(0, 1, 0));
    EXPECT_EQ(d[1].color, Color::rgba(1, 0, 0));
    EXPECT_NE(l->contents(), nullptr);  // drawn at once, on this thread
    EXPECT_EQ(l->lastDrawingThread(), std::this_thread::get_id());
    l->clearQNAttributes();
    EXPECT_TRUE(l->drawXAttributes(l->bounds()).empty());
}
