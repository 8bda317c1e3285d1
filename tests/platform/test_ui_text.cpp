// Text units, font metrics and line breaking of the ui layer.
#include <gtest/gtest.h>

#include "platform/ui/AttributedString.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextLayout.h"
#include "platform/ui/TextUnits.h"
#include "platform/ui/TextView.h"

using namespace ui;

TEST(UiTextUnits, LengthsCountUtf16Units) {
    EXPECT_EQ(textLength(""), 0u);
    EXPECT_EQ(textLength("héllo"), 5u);
    EXPECT_EQ(textLength("你好"), 2u);
    EXPECT_EQ(textLength("a\U0001F600b"), 4u);  // outside the BMP: two units
    EXPECT_EQ(textLength("a\xff" "b"), 3u);       // an invalid byte is one character
    EXPECT_EQ(textSubstring("a你b好", 1, 2), "你b");
    EXPECT_EQ(textSubstring("abc", 2, 10), "c");
}

TEST(UiFont, MetricsModel) {
    const Font f = Font::systemFont(14);
    // Latin text at the Latin face's advances, in 2048ths of an em (the
    // drawing tests hold them to the font file).
    const double unit = 14.0 / 2048;
    EXPECT_DOUBLE_EQ(f.widthOfText("abc"), (1139 + 1139 + 1024) * unit);
    EXPECT_DOUBLE_EQ(f.widthOfText("I am."), (569 + 569 + 1139 + 1706 + 569) * unit);
    EXPECT_DOUBLE_EQ(f.widthOfText("\u00e9\u2014\u201c"), (1139 + 2048 + 682) * unit);  // é — “
    // Bold letters have their bold file's advances.
    EXPECT_DOUBLE_EQ(Font::boldSystemFont(14).widthOfText("abc"), (1139 + 1251 + 1139) * unit);
    EXPECT_DOUBLE_EQ(f.widthOfText("你好。"), 42);
    EXPECT_DOUBLE_EQ(f.widthOfText("\u0416"), 7);  // anything else: half an em
    EXPECT_DOUBLE_EQ(f.widthOfText("a\n\t"), 1139 * unit);
    EXPECT_DOUBLE_EQ(f.lineHeight(), 14 * 1.2);
    EXPECT_EQ(f.sizeOfText("ab\nabcd"), (Size{f.widthOfText("abcd"), 2 * 14 * 1.2}));
    EXPECT_EQ(Font::systemFont(10), Font::systemFont(10));
    EXPECT_NE(Font::systemFont(10), Font::boldSystemFont(10));
}

TEST(UiTextLayout, WrapsAtSpacesAndTruncates) {
    const Font f = Font::systemFont(10);  // a and b 5.56, c 5, space 2.78, the ellipsis 10
    // "aaaa bbbb" is 47.3 wide.
    EXPECT_EQ(layoutLines("aaaa bbbb cccc", f, 48, 0, LineBreakMode::WordWrapping),
              (std::vector<std::string>{"aaaa bbbb", "cccc"}));
    EXPECT_EQ(layoutLines("aaaa bbbb cccc", f, 48, 1, LineBreakMode::WordWrapping),
              (std::vector<std::string>{"aaaa bbbb"}));
    EXPECT_EQ(layoutLines("aaaa bbbb cccc", f, 48, 1, LineBreakMode::TruncatingTail),
              (std::vector<std::string>{"aaaa bb\u2026"}));
    EXPECT_EQ(layoutLines("aaaaaaaaaaaa", f, 34, 0, LineBreakMode::WordWrapping),
              (std::vector<std::string>{"aaaaaa", "aaaaaa"}));
    EXPECT_EQ(layoutLines("你好世界", f, 20, 0, LineBreakMode::WordWrapping),
              (std::vector<std::string>{"你好", "世界"}));
    EXPECT_EQ(sizeOfLines({"ab", "abcd"}, f, 2), (Size{f.widthOfText("abcd"), 2 * 12 + 2}));
}

TEST(UiTextLayout, LinesEndWhereTheUnicodeRulesAllow) {
    const Font f = Font::systemFont(10);  // Chinese characters and their punctuation 10 wide
    struct Case {
        std::string text;
        CGFloat width;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        // Closing punctuation never starts a line: its character goes along.
        {"公园在银行旁边。next to", 75, {"公园在银行旁", "边。next to"}},
        {"你好，世界", 25, {"你", "好，", "世界"}},
        {"早上好！", 35, {"早上", "好！"}},
        // Opening punctuation never ends one.
        {"他说（你好", 35, {"他说", "（你好"}},
        // Latin words break at spaces and after hyphens.
        {"well-known", 30, {"well-", "known"}},
        {"Hi Tom!", 33, {"Hi", "Tom!"}},
        // Chinese and Latin text break between each other.
        {"早上好Good", 35, {"早上好", "Good"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(layoutLines(c.text, f, c.width, 0, LineBreakMode::WordWrapping), c.lines) << c.text;
}

TEST(UiLabel, DisplayedLinesAndFit) {
    const Font font = Font::systemFont(10);
    Label label(Rect(0, 0, 48, 20));
    label.setFont(font);
    label.setText("aaaa bbbb cccc");
    EXPECT_EQ(label.lineBreakMode(), LineBreakMode::TruncatingTail);
    EXPECT_EQ(label.displayedLines(), (std::vector<std::string>{"aaaa bb\u2026"}));
    // A one-line label sized to fit takes its whole text, wider than it was.
    EXPECT_EQ(label.sizeThatFits({48, 1000}), (Size{font.widthOfText("aaaa bbbb cccc"), 12}));
    Label title(Rect(0, 0, 20, 24));
    title.setFont(Font::systemFont(10));
    title.setText("你好世界");
    title.sizeToFit();
    EXPECT_EQ(title.frame(), Rect(0, 0, 40, 12));
    EXPECT_EQ(title.displayedLines(), (std::vector<std::string>{"你好世界"}));
    label.setNumberOfLines(0);
    const CGFloat wrapped = font.widthOfText("aaaa bbbb");
    EXPECT_EQ(label.sizeThatFits({48, 1000}), (Size{wrapped, 24}));
    label.sizeToFit();
    EXPECT_EQ(label.frame(), Rect(0, 0, wrapped, 24));

    TextView view(Rect(0, 0, 100, 10));
    view.setText("ab");
    EXPECT_EQ(view.sizeThatFits({100, 0}), (Size{100, 12 * 1.2 + 16}));
    // A container inset of its own; the lines keep their 5-point padding.
    view.setTextContainerInset({6, 6, 6, 6});
    EXPECT_EQ(view.textInsets(), (EdgeInsets{6, 11, 6, 11}));
    EXPECT_EQ(view.sizeThatFits({100, 0}), (Size{100, 12 * 1.2 + 12}));
}

TEST(UiAttributedString, AttributesOverRanges) {
    AttributedString s("ab你", {{kFontAttributeName, Font::systemFont(20)}});
    EXPECT_EQ(s.length(), 3u);
    s.addAttribute(kForegroundColorAttributeName, Color::white(), {1, 5});
    ASSERT_NE(s.attribute<Color>(kForegroundColorAttributeName, 2), nullptr);
    EXPECT_EQ(s.attribute<Color>(kForegroundColorAttributeName, 0), nullptr);
    EXPECT_EQ(s.attributesAt(1).size(), 2u);
    EXPECT_EQ(s.size(), (Size{Font::systemFont(20).widthOfText("ab") + 20, 24}));
}
