#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

#include "kit/XLabel.h"
#include "platform/ui/Raster.h"
#include "platform/ui/Snapshot.h"
#include "tests/support/AppHome.h"
#include "tests/support/Pixels.h"

using namespace testsupport;
using namespace ui;

namespace {
// 10-point font: lines 12 high, ascent 9.5.
const Font kFont10 = Font::systemFont(10);
std::shared_ptr<XLabel> label(const std::string& text, Rect frame = Rect(0, 0, 60, 100)) {
    auto l = XLabel::create(frame);
    l->drawsAsynchronously = false;
    l->setFont(kFont10);
    l->setPlainText(text);
    return l;
}
}  // namespace

class XLabelTest : public VirtualClockTest {};

TEST_F(XLabelTest, DrawsOffTheMainThreadOnItsQueue) {
    auto l = XLabel::create(Rect(0, 0, 60, 24));
    l->setFont(Font::systemFont(10));
    l->setBackgroundColor(Color::white());
    l->setPlainText("hello world");
    l->setBackgroundColorRange(Color::rgba(0, 0, 1), TextRange{0, 5});
    ASSERT_TRUE(pumpUntil([&] {
        auto c = l->contents();
        // Probed in the band above the glyphs (the top quarter of the line).
        return c && c->pixelAt(int(2 * c->scale()), int(1 * c->scale())) == Color::rgba(0, 0, 1);
    }));
    auto c = l->contents();
    EXPECT_NE(l->lastDrawingThread(), std::this_thread::get_id());
    EXPECT_EQ(c->pixelAt(int(40 * c->scale()), int(1 * c->scale())), Color::white());

    // A label of less than one square point keeps its old contents.
    auto empty = XLabel::create(Rect(0, 0, 0.5, 1));
    empty->setPlainText("x");
    // The drawing queue is serial: once this marker has run, so has that draw.
    auto drained = std::make_shared<std::atomic<bool>>(false);
    XLabel::drawingQueue().async([drained] { *drained = true; });
    ASSERT_TRUE(pumpUntil([&] { return drained->load(); }));
    EXPECT_FALSE(empty->contents());
}

TEST_F(XLabelTest, IndexOfPointOnAndJustOutsideALine) {
    auto l = label("hello world foo");  // lines "hello world " and "foo"
    EXPECT_EQ(l->indexOfPoint({1, 5}), 0u);
    EXPECT_EQ(l->indexOfPoint({kFont10.widthOfText("hello ") + 1, 5}), 6u);  // "w"
    EXPECT_EQ(l->indexOfPoint({11, 18}), 14u);     // second line, past "fo"'s middle
    EXPECT_EQ(l->indexOfPoint({6, -2}), 1u);       // 2 points above the first line
    EXPECT_EQ(l->indexOfPoint({6, -4}), XLabel::kNotFound);
    EXPECT_EQ(l->indexOfPoint({4, 26}), 13u);      // 2 points below the last line
    EXPECT_EQ(l->indexOfPoint({6, 29}), XLabel::kNotFound);
    EXPECT_EQ(l->indexOfPoint({58, 18}), XLabel::kNotFound);  // right of "foo"

    // An inline image before a word: the index is the label's own.
    auto withImage = label("ab cd");
    withImage->insertImage(std::make_shared<Image>(4, 4), 3);
    EXPECT_EQ(withImage->indexOfPoint({23, 5}), 4u);  // "d", layout index 5
}

TEST_F(XLabelTest, VerticallyCentredLinesDrawTakeTapsAndDecorateInTheMiddle) {
    // Two 12-point lines in 100 points: the block stands from 38 to 62.
    auto l = label("hello world foo");
    l->setBackgroundColor(Color::white());
    l->setBackgroundColorRange(Color::rgba(0, 0, 1), TextRange{0, 5});
    l->setVerticalTextAlignment(XLabel::VerticalTextAlignment::Center);
    EXPECT_EQ(l->indexOfPoint({1, 5}), XLabel::kNotFound);
    EXPECT_EQ(l->indexOfPoint({1, 43}), 0u);
    EXPECT_EQ(l->indexOfPoint({11, 56}), 14u);
    auto d = l->drawXAttributes(l->bounds());
    ASSERT_EQ(d.size(), 1u);
    EXPECT_NEAR(d[0].rect.minY(), 38, 1);
    auto c = l->contents();
    ASSERT_TRUE(c);
    const auto notWhite = [](const Color& p) { return p != Color::white(); };
    EXPECT_EQ(countPixels(*c, Rect(0, 0, 60, 37), notWhite), 0);
    EXPECT_EQ(countPixels(*c, Rect(0, 63, 60, 37), notWhite), 0);
    EXPECT_GT(countPixels(*c, Rect(0, 38, 60, 24), isColor(Color::black())), 0);

    // A single line fits the label's height exactly: nothing to move.
    auto full = label("hello", Rect(0, 0, 60, 12));
    full->setVerticalTextAlignment(XLabel::VerticalTextAlignment::Center);
    EXPECT_EQ(full->indexOfPoint({1, 1}), 0u);
}

TEST_F(XLabelTest, LinkPressedDraggedOffAndReleasedDoesNotFire) {
    auto l = label("tap here now", Rect(0, 0, 200, 20));
    auto link = std::make_shared<std::string>("here");
    l->addLink(link, TextRange{4, 4});
    int fired = 0;
    l->linkHandler = [&](XLabel&, const XLabel::Link& value) {
        EXPECT_EQ(value.get(), link.get());
        ++fired;
    };
    l->touchesBegan({25, 5});
    EXPECT_EQ(l->hitAttribute().get(), link.get());
    l->touchesMoved({30, 5});  // still on the link
    EXPECT_TRUE(l->hitAttribute());
    l->touchesMoved({50, 5});  // off it
    EXPECT_FALSE(l->hitAttribute());
    l->touchesEnded({50, 5});
    EXPECT_EQ(fired, 0);

    l->touchesBegan({25, 5});
    l->touchesEnded({25, 5});
    EXPECT_EQ(fired, 1);
    l->touchesBegan({2, 5});  // not a link
    EXPECT_FALSE(l->hitAttribute());
}

TEST_F(XLabelTest, PressedLinkHidesBackgroundsAndHighlightsOnlyItsRuns) {
    auto l = label("tap here now", Rect(0, 0, 200, 20));
    l->setBackgroundColorRange(Color::rgba(0, 0, 1), TextRange{0, 3});
    auto link = std::make_shared<std::string>("x");
    auto equal = std::make_shared<std::string>("x");
    l->addLink(link, TextRange{4, 4});
    l->addLink(equal, TextRange{9, 3});
    EXPECT_EQ(l->drawXAttributes(l->bounds()).size(), 1u);
    l->touchesBegan({25, 5});
    auto d = l->drawXAttributes(l->bounds());
    ASSERT_EQ(d.size(), 1u);
    EXPECT_DOUBLE_EQ(d[0].rect.minX(), kFont10.widthOfText("tap "));
    EXPECT_DOUBLE_EQ(d[0].rect.width(), kFont10.widthOfText("here"));
    l->touchesCancelled({25, 5});
    EXPECT_EQ(l->drawXAttributes(l->bounds()).size(), 1u);
}

TEST_F(XLabelTest, SizeFittingLinesAndFindAndColour) {
    auto l = label("aaaa bbbb cccc dddd");  // four lines in 30 points
    const CGFloat widest = std::ceil(kFont10.widthOfText("aaaa"));  // to whole points
    l->setNumberOfLines(2);
    EXPECT_EQ(l->sizeThatFits({30, 1000}), (Size{widest, 24}));
    l->setNumberOfLines(0);
    EXPECT_EQ(l->sizeThatFits({30, 1000}), (Size{widest, 48}));
    l->setLineSpacing(2.5);
    EXPECT_EQ(l->sizeThatFits({30, 1000}), (Size{widest, 56}));
    l->setPlainText("aaaa bbbb cccc dddd");  // text set later is not spaced
    EXPECT_EQ(l->sizeThatFits({30, 1000}), (Size{widest, 48}));
    EXPECT_EQ(label("")->sizeThatFits({30, 1000}), (Size{0, 0}));

    // The first occurrence at or after I - L is coloured, case-insensitively.
    auto c = label("the cat and the CAT");
    c->setTextColorText(Color::rgba(1, 0, 0), "cat", 10);
    auto s = c->attributedText();
    EXPECT_EQ(*s.attribute<Color>(kForegroundColorAttributeName, 16), Color::rgba(1, 0, 0));
    EXPECT_NE(*s.attribute<Color>(kForegroundColorAttributeName, 4), Color::rgba(1, 0, 0));
    c->setBackgroundColorText(Color::rgba(0, 1, 0), "dog", 2);  // not found: nothing changes
    c->clearXAttributes();
    EXPECT_EQ(*c->attributedText().attribute<Color>(kForegroundColorAttributeName, 16), Color::black());

    // Attributed text clears back to the text as it was set, its own colours kept.
    AttributedString set("ab cd", {{kFontAttributeName, kFont10}, {kForegroundColorAttributeName, Color::black()}});
    set.addAttribute(kForegroundColorAttributeName, Color::rgba(0, 0, 1), TextRange{3, 2});
    c->setAttributedText(set);
    c->setBackgroundColorRange(Color::rgba(0, 1, 0), TextRange{0, 5});
    c->setTextColorRange(Color::rgba(1, 0, 0), TextRange{0, 5});
    c->clearXAttributes();
    const auto cleared = c->attributedText();
    EXPECT_EQ(*cleared.attribute<Color>(kForegroundColorAttributeName, 0), Color::black());
    EXPECT_EQ(*cleared.attribute<Color>(kForegroundColorAttributeName, 3), Color::rgba(0, 0, 1));
    EXPECT_EQ(cleared.attribute<Color>(XLabel::kBackgroundColorAttributeName, 0), nullptr);
}

TEST_F(XLabelTest, BitmapHasGlyphsOverDecorationsAndInlineImages) {
    auto l = label("ab cd");
    l->setTextColorRange(Color::rgba(1, 0, 0), TextRange{3, 2});
    l->setBackgroundColorRange(Color::rgba(0, 0, 1), TextRange{0, 2});
    auto c = l->contents();
    ASSERT_TRUE(c);
    EXPECT_EQ(l->layer().contents, c);
    // "ab" black over its blue background, "cd" red after the space.
    const Rect ab(0, 0, kFont10.widthOfText("ab"), 12), cd(kFont10.widthOfText("ab "), 0, kFont10.widthOfText("cd"), 12);
    EXPECT_GT(countPixels(*c, ab, isColor(Color::black())), 10);
    EXPECT_GT(countPixels(*c, ab, isColor(Color::rgba(0, 0, 1))), 10);
    EXPECT_GT(countPixels(*c, cd, isColor(Color::rgba(1, 0, 0))), 10);
    EXPECT_EQ(countPixels(*c, cd, isColor(Color::black())), 0);
    // (The background reaches one device pixel below the line.)
    EXPECT_EQ(countPixels(*c, Rect(0, 0, cd.maxX(), 12 + 1 / c->scale()), isInk, true), 0);
    // A snapshot shows the label's own bitmap.
    EXPECT_EQ(renderView(*l, c->scale())->pixels(), c->pixels());

    // An inline image stands at its own size before "cd", which moves right
    // by its 2 points.
    auto green = std::make_shared<Image>(2, 2);
    green->fill(Color::rgba(0, 1, 0));
    l->insertImage(green, 3);
    l->setNeedsDisplay();
    c = l->contents();
    EXPECT_GT(countPixels(*c, Rect(cd.minX(), 0, 2, 12), isColor(Color::rgba(0, 1, 0))), 0);
    EXPECT_GT(countPixels(*c, Rect(cd.minX() + 2, 0, cd.width(), 14.4), isColor(Color::rgba(1, 0, 0))), 0);
    EXPECT_EQ(countPixels(*c, Rect(0, 0, cd.minX() + 2, 14.4), isColor(Color::rgba(1, 0, 0))), 0);

    // A custom drawing is handed the bitmap and its run's rectangle, under the glyphs.
    auto custom = label("ab cd");
    std::vector<Rect> runs;
    custom->setCustomDrawing(
        [&](Image& bitmap, const Rect& r) {
            runs.push_back(r);
            Image fill(int(r.width() * bitmap.scale()), int(r.height() * bitmap.scale()), bitmap.scale());
            fill.fill(Color::rgba(0, 1, 0));
            drawImage(bitmap, fill, r, r);
        },
        TextRange{3, 2});
    ASSERT_FALSE(runs.empty());
    EXPECT_DOUBLE_EQ(runs.back().minX(), cd.minX());
    EXPECT_DOUBLE_EQ(runs.back().width(), cd.width());
    c = custom->contents();
    EXPECT_GT(countPixels(*c, cd, isColor(Color::rgba(0, 1, 0))), 10);
    EXPECT_GT(countPixels(*c, cd, isColor(Color::black())), 10);
    EXPECT_EQ(countPixels(*c, ab, isColor(Color::rgba(0, 1, 0))), 0);
}

TEST_F(XLabelTest, InlinePicturesTakeTheirOwnSizeAndMargins) {
    // A row of three pictures before a space, as the star rows are built.
    const struct {
        Size picture;
        EdgeInsets margins;
    } cases[] = {{{28, 28}, {}}, {{20, 20}, {0, 1, 0, 1}}, {{2, 2}, {}}, {{12, 6}, {2, 0, 2, 0}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.picture.width);
        auto row = label(" ");
        auto picture = std::make_shared<Image>(int(c.picture.width), int(c.picture.height));
        picture->fill(Color::rgba(0, 1, 0));
        for (int i = 0; i < 3; ++i) row->insertImage(picture, 0, c.margins);
        const Size fit = row->sizeThatFits(Size{200, 100});
        const double each = c.picture.width + c.margins.left + c.margins.right;
        EXPECT_EQ(fit.width, std::ceil(3 * each)) << "the trailing space hangs";
        EXPECT_GE(fit.height, c.picture.height + c.margins.top + c.margins.bottom);
        row->setFrame(Rect(0, 0, fit.width, fit.height));
        auto drawn = row->contents();
        ASSERT_TRUE(drawn);
        const double s = drawn->scale();
        // Every picture whole, none stretched or squeezed into a glyph's box.
        EXPECT_EQ(countPixels(*drawn, Rect(0, 0, fit.width, fit.height), isColor(Color::rgba(0, 1, 0))),
                  int(3 * c.picture.width * c.picture.height * s * s));
        EXPECT_EQ(countPixels(*drawn, Rect(c.margins.left, 0, c.picture.width, fit.height),
                              isColor(Color::rgba(0, 1, 0))),
                  int(c.picture.width * c.picture.height * s * s))
            << "the first picture after its left margin";
    }
}

TEST_F(XLabelTest, ANewSizeOrAnInlineImageDrawsTheBitmapAgain) {
    // Sized after its text is set, as table rows lay their labels out: the
    // bitmap is drawn for the new size, not stretched from the old one.
    auto l = label("ab cd", Rect(0, 0, 4, 4));
    const Size fit = l->sizeThatFits(Size{200, 100});
    l->setFrame(Rect(0, 0, fit.width, fit.height));
    auto c = l->contents();
    ASSERT_TRUE(c);
    EXPECT_EQ(c->size(), l->bounds().size);
    EXPECT_GT(countPixels(*c, Rect(0, 0, 10, 12), isColor(Color::black())), 10);
    const int draws = l->displayCount();
    l->setFrame(Rect(5, 5, l->bounds().size.width, l->bounds().size.height));  // moved, same size
    EXPECT_EQ(l->displayCount(), draws);

    auto green = std::make_shared<Image>(2, 2);
    green->fill(Color::rgba(0, 1, 0));
    l->insertImage(green, 3);
    EXPECT_EQ(l->displayCount(), draws + 1);
    // Wider by the image, laid out again: the picture in the line.
    const Size wider = l->sizeThatFits(Size{200, 100});
    EXPECT_GT(wider.width, fit.width);
    l->setFrame(Rect(0, 0, wider.width, wider.height));
    EXPECT_GT(countPixels(*l->contents(), Rect(12.5, 0, 2, 12), isColor(Color::rgba(0, 1, 0))), 0);
}
