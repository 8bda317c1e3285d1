#include <gtest/gtest.h>

#include "platform/ui/TextFrame.h"

using namespace ui;

namespace {
// 10-point font: lines 12 high (ascent 9.5, descent 2.5).
const Font kFont10 = Font::systemFont(10);
AttributedString text10(const std::string& s) { return AttributedString(s, {{kFontAttributeName, kFont10}}); }
}  // namespace

TEST(TextFrameTest, LinesOriginsAndOffsets) {
    TextFrame frame(text10("hello world foo"), Rect(0, 0, 60, 100));
    ASSERT_EQ(frame.lines().size(), 2u);
    const TextLine& l1 = frame.lines()[0];
    const TextLine& l2 = frame.lines()[1];
    EXPECT_EQ(l1.range, (TextRange{0, 12}));  // the trailing space stays on the line
    EXPECT_EQ(l2.range, (TextRange{12, 3}));
    EXPECT_DOUBLE_EQ(l1.width, kFont10.widthOfText("hello world"));
    EXPECT_DOUBLE_EQ(l1.origin.y, 90.5);
    EXPECT_DOUBLE_EQ(l2.origin.y, 78.5);
    const CGFloat w = kFont10.widthOfText("hello ");
    EXPECT_DOUBLE_EQ(l1.offsetForIndex(6), w);  // "w"
    EXPECT_DOUBLE_EQ(l2.offsetForIndex(14), kFont10.widthOfText("fo"));
    EXPECT_EQ(l1.indexForPosition(w + 1), 6u);
    EXPECT_EQ(l1.indexForPosition(-3), 0u);
    EXPECT_EQ(l2.indexForPosition(100), 15u);

    // Height and line limits; a word longer than the line is cut.
    EXPECT_EQ(TextFrame(text10("hello world foo"), Rect(0, 0, 60, 20)).lines().size(), 1u);
    EXPECT_EQ(TextFrame(text10("hello world foo"), Rect(0, 0, 60, 100), 1).lines().size(), 1u);
    TextFrame cut(text10("abcdefghij"), Rect(0, 0, 22, 0));
    ASSERT_EQ(cut.lines().size(), 3u);
    EXPECT_EQ(cut.lines()[0].range, (TextRange{0, 4}));
    // A newline ends a line.
    EXPECT_EQ(TextFrame(text10("ab\ncd"), Rect(0, 0, 0, 0)).lines().size(), 2u);
    // Lines end where the Unicode rules allow: a full stop goes with the
    // character before it.
    TextFrame chinese(text10("公园在银行旁边。next"), Rect(0, 0, 75, 0));
    ASSERT_EQ(chinese.lines().size(), 2u);
    EXPECT_EQ(chinese.lines()[1].range.location, 6u);
}

TEST(TextFrameTest, SuggestedSizeWithLineSpacing) {
    auto t = text10("hello world foo");
    ParagraphStyle p;
    p.lineSpacing = 4;
    t.addAttribute(kParagraphStyleAttributeName, p, TextRange{0, t.length()});
    const CGFloat first = kFont10.widthOfText("hello world");
    EXPECT_EQ(TextFrame::suggestedSize(t, {0, 15}, Size{60, 0}), (Size{first, 28}));
    EXPECT_EQ(TextFrame::suggestedSize(t, {0, 12}, Size{60, 0}), (Size{first, 12}));
    EXPECT_EQ(TextFrame::suggestedSize(t, {0, 0}, Size{60, 0}), (Size{0, 0}));
    TextFrame frame(t, Rect(0, 0, 60, 100));
    EXPECT_DOUBLE_EQ(frame.lines()[1].origin.y, 74.5);
}
