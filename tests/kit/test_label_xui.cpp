#include <gtest/gtest.h>

#include <atomic>

#include "kit/XLabel.h"
#include "kit/XUIlabel.h"
#include "tests/support/AppHome.h"

using namespace testsupport;
using namespace ui;

namespace {
// Once a marker queued behind them has run, every draw asked for before has
// been drawn (the queue is serial); pumping then hands the bitmaps over.
void drainDrawing() {
    auto drained = std::make_shared<std::atomic<bool>>(false);
    XUIlabel::drawingQueue().async([drained] { *drained = true; });
    ASSERT_TRUE(pumpUntil([&] { return drained->load(); }));
    pumpIdle();
}

int pixelsOf(const Image& image, const Color& c) {
    int n = 0;
    for (int y = 0; y < image.pixelHeight(); ++y)
        for (int x = 0; x < image.pixelWidth(); ++x) n += image.pixelAt(x, y) == c;
    return n;
}
}  // namespace

class XUIlabelTest : public VirtualClockTest {};

TEST_F(XUIlabelTest, DrawsOffTheMainThreadOnItsOwnQueueInOrder) {
    EXPECT_EQ(XUIlabel::drawingQueue().label(), "AsyncDraingQueue");
    EXPECT_NE(&XUIlabel::drawingQueue(), &XLabel::drawingQueue());

    auto l = XUIlabel::create(Rect(0, 0, 40, 20));
    l->setBackgroundColor(Color::rgba(1, 0, 0));
    l->setTextColor(Color::white());
    l->setText("hi");
    // The bitmap reaches the layer only through the main queue.
    EXPECT_FALSE(l->layer().contents);
    drainDrawing();
    auto c = l->layer().contents;
    ASSERT_TRUE(c);
    EXPECT_EQ(c->size(), (Size{40, 20}));
    EXPECT_EQ(c->pixelAt(c->pixelWidth() - 1, c->pixelHeight() - 1), Color::rgba(1, 0, 0));
    EXPECT_GT(pixelsOf(*c, Color::white()), 0);  // the glyphs over the background
    EXPECT_NE(l->lastDrawingThread(), std::this_thread::get_id());
    EXPECT_EQ(l->text(), "hi");

    // Draws finish in the order asked for: the last change shows.
    l->setBackgroundColor(Color::rgba(0, 1, 0));
    l->setBackgroundColor(Color::rgba(0, 0, 1));
    drainDrawing();
    c = l->layer().contents;
    EXPECT_EQ(c->pixelAt(c->pixelWidth() - 1, c->pixelHeight() - 1), Color::rgba(0, 0, 1));

    // Attributed text is drawn in its own colours.
    AttributedString styled("ab", {{kForegroundColorAttributeName, Color::rgba(0, 1, 0)}});
    styled.addAttribute(kForegroundColorAttributeName, Color::white(), TextRange{1, 1});
    l->setAttributedText(styled);
    drainDrawing();
    c = l->layer().contents;
    EXPECT_GT(pixelsOf(*c, Color::rgba(0, 1, 0)), 0);
    EXPECT_GT(pixelsOf(*c, Color::white()), 0);
    EXPECT_EQ(l->text(), "ab");

    // The label never shows a highlighted state.
    l->setHighlighted(true);
    EXPECT_FALSE(l->highlighted());

    // Under one square point nothing is drawn; the old contents stay.
    l->setFrame(Rect(0, 0, 0.5, 1));
    l->setText("gone");
    drainDrawing();
    EXPECT_EQ(l->layer().contents, c);
}
