#include <gtest/gtest.h>

#include <cmath>

#include "kit/CHLabel.h"
#include "kit/QNFrameRectsForRange.h"
#include "platform/sys/Log.h"
#include "platform/ui/Snapshot.h"
#include "tests/support/Pixels.h"

using namespace ui;

namespace {
const Font f10 = Font::systemFont(10);  // lines 12 high

struct CHLabelRecorder : CHLabelDelegate {
    std::vector<std::string> values;
    void tapOnKeyWord(CHLabel&, const std::string& value, Point) override { values.push_back(value); }
};
}  // namespace

TEST(CHLabelTest, KeywordOccurringThreeTimes) {
    CHLabel label(Rect(0, 0, 300, 40));
    label.setFont(f10);
    label.setTextAndKeyWord("12 MB of 12 MB, 12 left", "12");
    ASSERT_EQ(label.keyWordsCH.size(), 3u);
    EXPECT_EQ(label.keyWordsCH[0], (TextRange{0, 2}));
    EXPECT_EQ(label.keyWordsCH[1], (TextRange{9, 2}));
    EXPECT_EQ(label.keyWordsCH[2], (TextRange{16, 2}));

    // Without a keyword colour the keyword is plain text, highlighted only.
    label.setTextUnderlineStyleAndKeyWordUnderlineStyle(0, 3);
    auto plain = label.richString(label.text());
    EXPECT_EQ(plain.attribute<std::string>(CHLabel::kOptionAttributeName, 0), nullptr);
    EXPECT_EQ(*plain.attribute<UnderlineStyle>(kUnderlineStyleAttributeName, 0), UnderlineStyle::None);

    const Font big = Font::boldSystemFont(14);
    label.setTextColorAndKeyWordColor(Color::black(), Color::rgba(0, 0.5, 1));
    label.setTextFontAndKeyWordFont(f10, big);
    auto s = label.richString(label.text());
    for (const auto& r : label.keyWordsCH) {
        EXPECT_EQ(*s.attribute<Font>(kFontAttributeName, r.location), big);
        EXPECT_EQ(*s.attribute<std::string>(CHLabel::kOptionAttributeName, r.location + 1), "12");
        EXPECT_EQ(*s.attribute<UnderlineStyle>(kUnderlineStyleAttributeName, r.location), UnderlineStyle::Double);
        EXPECT_EQ(*s.attribute<Color>(kUnderlineColorAttributeName, r.location), Color::rgba(0, 0.5, 1));
    }
    EXPECT_EQ(*s.attribute<Font>(kFontAttributeName, 3), f10);
    // Only the first occurrence is highlighted.
    auto rects = label.drawRect(label.bounds());
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0].origin.x, 0);
    EXPECT_EQ(rects[0].width(), std::ceil(big.widthOfText("12")));  // two bold digits, to whole points

    // A second text adds to the list rather than replacing it.
    label.setTextAndKeyWord("12 again", "12");
    EXPECT_EQ(label.keyWordsCH.size(), 4u);
}

TEST(CHLabelTest, UnderlineCodes) {
    const UnderlineStyle expected[] = {UnderlineStyle::None, UnderlineStyle::Single, UnderlineStyle::Thick,
                                       UnderlineStyle::Double, UnderlineStyle::None};
    const int codes[] = {0, 1, 2, 3, 7};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(CHLabel::underlineStyleForCode(codes[i]), expected[i]) << codes[i];
    EXPECT_EQ(CHLabel::underlineStyleForCode(-1), UnderlineStyle::None);
}

TEST(CHLabelTest, KeywordWrappedOverTwoLinesGetsTwoRectangles) {
    CHLabel label(Rect(0, 0, 60, 100));
    label.setFont(f10);
    label.setTextColorAndKeyWordColor(Color::black(), Color::black());
    // "aaaaaaaa bbbbbbbbbb": the keyword "aa bbbb" starts near the end of line one.
    label.setTextAndKeyWord("aaaaaaaa bbbbbbbbbb", "aa bbbb");
    ASSERT_EQ(label.keyWordsCH.size(), 1u);
    auto rects = label.drawRect(Rect(0, 0, 60, 100));
    ASSERT_EQ(rects.size(), 2u);
    // Line one: from the keyword's start to the right edge; line two: from
    // the left edge to its end (4 letters); whole points, upward
    // coordinates, line height 12.
    const CGFloat start = std::floor(f10.widthOfText("aaaaaa"));
    EXPECT_EQ(rects[0], Rect(start, 88, 60 - start, 12));
    EXPECT_EQ(rects[1], Rect(0, 76, std::ceil(f10.widthOfText("bbbb")), 12));
    // A range inside one line gives one rectangle; an empty one none.
    TextFrame frame(label.attributedString, Rect(0, 0, 60, 100));
    EXPECT_EQ(QNFrameRectsForRange(frame, 1, 2, 10).size(), 1u);
    EXPECT_TRUE(QNFrameRectsForRange(frame, 1, 0, 10).empty());
    EXPECT_EQ(QNFrameRectsForRange(frame, 6, 8, 1).size(), 1u);  // capacity
}

TEST(CHLabelTest, ErrorAndConfusionWordsAndTaps) {
    CHLabel label(Rect(0, 0, 300, 40));
    label.setFont(f10);
    label.setTextAndKeyWord("one two three four", "three");
    label.fetchWordRangeForType({1, 9}, true);
    label.fetchWordRangeForType({3}, false);
    ASSERT_EQ(label.errorWordsCH.size(), 1u);  // word 9 does not exist
    EXPECT_EQ(label.errorWordsCH[0], (TextRange{4, 3}));
    EXPECT_EQ(label.confusionWordsCH[0], (TextRange{14, 4}));
    label.fetchWordRangeForType({}, true);
    EXPECT_TRUE(label.errorWordsCH.empty());

    auto rec = std::make_shared<CHLabelRecorder>();
    label.delegate = rec;
    label.setTextColorAndKeyWordColor(Color::black(), Color::black());
    label.setTextUnderlineStyleAndKeyWordUnderlineStyle(0, 1);
    // The label as drawn is what touches read.
    ui::renderView(label, 1);
    std::vector<std::string> lines;
    const sys::LogLevel level = sys::logLevel();
    sys::setLogLevel(sys::LogLevel::Info);
    sys::setLogSink([&](sys::LogLevel, const std::string& line) { lines.push_back(line); });
    label.touchesBegan(Point{50, 5});  // inside "three" (x 38 .. 61)
    label.touchesBegan(Point{5, 5});   // "one": no keyword
    label.touchesBegan(Point{50, 30}); // below the text
    sys::setLogSink(nullptr);
    sys::setLogLevel(level);
    label.showTips();
    ASSERT_EQ(rec->values.size(), 2u);
    EXPECT_EQ(rec->values[0], "three");
    EXPECT_EQ(rec->values[1], "tips");
    // Each touch on the text tells the console where the underlined keyword starts.
    char three[64];
    std::snprintf(three, sizeof three, "runPosition===%f,%f", f10.widthOfText("one two "), 0.0);
    EXPECT_EQ(lines, (std::vector<std::string>{three, three}));
}

TEST(CHLabelTest, SnapshotDrawsStyledTextOverTheKeywordHighlight) {
    CHLabel label(Rect(0, 0, 100, 24));
    label.setFont(f10);
    label.setTextAndKeyWord("ab 12 cd", "12");
    label.setTextColorAndKeyWordColor(Color::rgba(0, 0, 1), Color::rgba(0, 0.5, 1));
    label.textBackGroundColor = Color::rgba(0, 1, 0);
    label.fetchWordRangeForType({2}, true);  // "cd" is an error word
    auto image = ui::renderView(label, 1);
    using testsupport::countPixels;
    using testsupport::isColor;
    using testsupport::isInkOf;
    // From the top: "ab", "12" on green, "cd" in the error red.
    const CGFloat keyStart = f10.widthOfText("ab "), cdStart = f10.widthOfText("ab 12 ");
    const CGFloat keyLeft = std::floor(keyStart), keyRight = std::ceil(keyStart + f10.widthOfText("12"));
    const Rect ab(0, 0, f10.widthOfText("ab"), 12), key(keyLeft, 0, keyRight - keyLeft, 12),
        cd(cdStart, 0, f10.widthOfText("cd"), 12);
    EXPECT_GT(countPixels(*image, ab, isInkOf(Color::rgba(0, 0, 1))), 10);
    EXPECT_GT(countPixels(*image, key, isColor(Color::rgba(0, 1, 0))), 20);
    // Glyph edges blend into the green: blue ink shows as blue in it.
    EXPECT_GT(countPixels(*image, key, [](const Color& p) { return p.blueByte() > 0 && p.redByte() == 0; }), 10);
    EXPECT_GT(countPixels(*image, cd, isInkOf(Color::rgba(1, 0, 0))), 10);
    EXPECT_EQ(countPixels(*image, cd, isColor(Color::rgba(0, 0, 1))), 0);
    EXPECT_EQ(countPixels(*image, Rect(0, 0, cd.maxX(), 12), testsupport::isInk, true), 0);
}
