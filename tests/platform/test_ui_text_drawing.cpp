// Text in bitmaps: glyphs ink their advance boxes in the text colour, per
// attributed range, and snapshots draw the text of text-showing views.
#include <gtest/gtest.h>

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Snapshot.h"
#include "platform/ui/TextDrawing.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "tests/support/Pixels.h"

using namespace ui;
using testsupport::countPixels;
using testsupport::isColor;
using testsupport::isInkOf;
using testsupport::isInk;

TEST(UiTextDrawing, LabelSnapshotInksEachGlyphBoxAndNothingElse) {
    const Color red = Color::rgba(1, 0, 0);
    auto label = std::make_shared<Label>(Rect(0, 0, 100, 30));
    label->setFont(Font::systemFont(20));
    label->setTextColor(red);
    label->setText("Hi");
    auto image = renderView(*label, 2);
    // Each letter at its own advance; the 24-point line sits in the middle.
    const CGFloat hw = label->font().advance('H'), iw = label->font().advance('i');
    const Rect h(0, 3, hw, 24), i(hw, 3, iw, 24), text(0, 3, hw + iw, 24);
    EXPECT_GT(countPixels(*image, h, isInkOf(red)), 20);
    EXPECT_GT(countPixels(*image, i, isInkOf(red)), 10);
    EXPECT_EQ(countPixels(*image, text, isInk, true), 0);
    // The same text draws the same pixels.
    EXPECT_EQ(renderView(*label, 2)->pixels(), image->pixels());

    label->setTextAlignment(TextAlignment::Right);
    image = renderView(*label, 2);
    EXPECT_EQ(countPixels(*image, Rect(80, 3, 20, 24), isInk, true), 0);
    EXPECT_GT(countPixels(*image, Rect(80, 3, 20, 24), isInkOf(red)), 30);
}

TEST(UiTextDrawing, AttributedColoursPerRangeAndBoxGlyphs) {
    const Color red = Color::rgba(1, 0, 0), blue = Color::rgba(0, 0, 1), green = Color::rgba(0, 1, 0);
    // "ab", a CJK ideograph and an ideographic space (a whole em of nothing).
    AttributedString s("ab\xe4\xb8\xad\xe3\x80\x80", {{kFontAttributeName, Font::systemFont(10)}});
    s.addAttribute(kForegroundColorAttributeName, red, {0, 1});
    s.addAttribute(kForegroundColorAttributeName, blue, {1, 1});
    s.addAttribute(kForegroundColorAttributeName, green, {2, 1});
    Image image(60, 20, 1);
    s.addAttribute(kForegroundColorAttributeName, green, {3, 1});
    drawText(image, s, TextFrame(s, Rect(0, 0, 40, 12)), Rect(10, 4, 40, 12));
    // a and b at their advances from x 10, the ideograph a whole em after
    // them; lines 12 high from y 4.
    const CGFloat aw = Font::systemFont(10).advance('a'), bw = Font::systemFont(10).advance('b');
    const Rect a(10, 4, aw, 12), b(10 + aw, 4, bw, 12), c(10 + aw + bw, 4, 10, 12);
    EXPECT_GT(countPixels(image, a, isInkOf(red)), 0);
    EXPECT_EQ(countPixels(image, a, isInkOf(blue)) + countPixels(image, a, isInkOf(green)), 0);
    EXPECT_GT(countPixels(image, b, isInkOf(blue)), 0);
    EXPECT_EQ(countPixels(image, b, isInkOf(red)) + countPixels(image, b, isInkOf(green)), 0);
    EXPECT_GT(countPixels(image, c, isInkOf(green)), 40);  // the ideograph's strokes
    EXPECT_EQ(countPixels(image, Rect(10, 4, aw + bw + 10, 12), isInk, true), 0);
}

TEST(UiTextDrawing, ClipUnderlineAndWrappedLines) {
    AttributedString s("ab cd", {{kFontAttributeName, Font::systemFont(10)}});
    s.addAttribute(kUnderlineStyleAttributeName, UnderlineStyle::Single, {0, 2});
    s.addAttribute(kUnderlineColorAttributeName, Color::rgba(0, 0, 1), {0, 2});
    Image image(40, 40, 1);
    // Wraps after "ab ": two lines of 12 points.
    const TextFrame frame(s, Rect(0, 0, 12, 0));
    ASSERT_EQ(frame.lines().size(), 2u);
    TextDrawOptions firstLine;
    firstLine.clip = Rect(0, 0, 40, 12);
    drawText(image, s, frame, Rect(0, 0, 12, 24), firstLine);
    EXPECT_GT(countPixels(image, Rect(0, 0, 10, 12), isInkOf(Color::black())), 0);
    EXPECT_EQ(countPixels(image, Rect(0, 0, 40, 12), isInk, true), 0);  // the second line is clipped
    // The underline runs one pixel under the baseline (9.5 points down).
    EXPECT_EQ(countPixels(image, Rect(0, 10, 10, 1), isColor(Color::rgba(0, 0, 1))), 10);
}

TEST(UiTextDrawing, SnapshotsDrawTitlesFieldsAndTextViews) {
    auto root = std::make_shared<View>(Rect(0, 0, 200, 120));
    auto button = Button::create();
    button->setFrame(Rect(0, 0, 100, 40));
    button->setTitle("Go");
    button->setTitleColor(Color::rgba(0, 0, 1));
    root->addSubview(button);
    auto field = std::make_shared<TextField>(Rect(0, 40, 100, 30));
    field->placeholder = "name";
    field->secureTextEntry = true;
    root->addSubview(field);
    auto tv = std::make_shared<TextView>(Rect(100, 0, 100, 120));
    tv->setText("one two three four five six seven");
    tv->setTextColor(Color::rgba(0, 1, 0));
    root->addSubview(tv);
    root->layoutIfNeeded();
    button->layoutIfNeeded();

    auto image = renderView(*root, 1);
    const Rect title = button->titleLabel()->frame();
    EXPECT_GT(countPixels(*image, title, isInkOf(Color::rgba(0, 0, 1))), 10);
    EXPECT_EQ(countPixels(*image, title, isInkOf(Color::rgba(0, 0, 1)), true), 0);
    EXPECT_GT(countPixels(*image, Rect(0, 40, 100, 30), isInk), 10);  // the grey placeholder
    // Wrapped inside 5-point side insets, three lines below the 8-point top inset.
    EXPECT_EQ(countPixels(*image, Rect(100, 0, 100, 8), isInk), 0);
    EXPECT_GT(countPixels(*image, Rect(105, 8 + 2 * 14.4, 90, 14.4), isInkOf(Color::rgba(0, 1, 0))), 0);
    EXPECT_EQ(countPixels(*image, Rect(195, 0, 5, 120), isInk), 0);

    field->typeText("pw");
    image = renderView(*root, 1);
    // Two bullets in the black of the text, each at its advance, and the
    // caret after them in the platform's tint (or the field's own).
    const CGFloat bullets = 2 * field->font().advance(0x2022);
    EXPECT_GT(countPixels(*image, Rect(0, 40, bullets, 30), isInkOf(Color::black())), 0);
    EXPECT_GT(countPixels(*image, Rect(bullets, 40, 2, 30), isColor(Color::defaultTint())), 10);
    EXPECT_EQ(countPixels(*image, Rect(bullets + 2, 40, 98 - bullets, 30), isInk), 0);
    field->tintColor = Color::rgba(1, 0, 0);
    EXPECT_GT(countPixels(*renderView(*root, 1), Rect(bullets, 40, 2, 30), isColor(Color::rgba(1, 0, 0))), 10);
    field->resignFirstResponder();
    EXPECT_EQ(countPixels(*renderView(*root, 1), Rect(bullets, 40, 100 - bullets, 30), isInk), 0) << "no caret after editing";
}

TEST(UiTextDrawing, TheClearButtonShowsByItsModeWhileThereIsTextAndEmptiesTheField) {
    using Mode = TextFieldViewMode;
    const Color disc = Color::rgba(0.78, 0.78, 0.8);
    struct Case {
        Mode mode;
        bool editing, shown;
    } cases[] = {{Mode::Never, false, false},        {Mode::Never, true, false},
                 {Mode::WhileEditing, false, false}, {Mode::WhileEditing, true, true},
                 {Mode::UnlessEditing, false, true}, {Mode::UnlessEditing, true, false},
                 {Mode::Always, false, true},        {Mode::Always, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << int(c.mode) << " editing " << c.editing);
        auto field = std::make_shared<TextField>(Rect(0, 0, 100, 30));
        field->clearButtonMode = c.mode;
        field->setText(std::string(20, 'W'));  // runs on under the button's place
        if (c.editing) field->becomeFirstResponder();
        EXPECT_EQ(field->showsClearButton(), c.shown);
        const Rect button = field->clearButtonRectForBounds(field->bounds());
        EXPECT_EQ(button, Rect(100 - 6 - 19, 5.5, 19, 19));
        const auto image = renderView(*field, 2);
        EXPECT_EQ(countPixels(*image, button, isColor(disc)) > 100, c.shown);
        EXPECT_EQ(countPixels(*image, button, isColor(Color::white())) > 4, c.shown) << "the cross";
        // The text stops short of the button.
        EXPECT_EQ(countPixels(*image, Rect(button.minX(), 0, 100 - button.minX(), 30), isInkOf(Color::black())) == 0,
                  c.shown);
        field->resignFirstResponder();
    }

    auto field = std::make_shared<TextField>(Rect(0, 0, 100, 30));
    field->clearButtonMode = Mode::Always;
    int edits = 0;
    field->addTarget(EditingChanged, [&](Control&) { ++edits; });
    EXPECT_FALSE(field->tapClearButton()) << "no text, no button";
    field->setText("ab");
    EXPECT_TRUE(field->tapClearButton());
    EXPECT_EQ(field->text(), "");
    EXPECT_EQ(edits, 1);
    EXPECT_FALSE(field->showsClearButton());
}
