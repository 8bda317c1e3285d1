#pragma once
// Drawing text into bitmaps in the real font (platform/ui/FontRendering.h):
// attributed text laid out by a TextFrame, a label's text as the label shows
// it, and the text of any text-showing view for snapshots. Glyphs are fitted
// to the boxes the text-metrics model lays out, so text lands where layout
// and hit-testing put it. Drawing goes through the canvas open on the bitmap
// (platform/ui/Canvas.h) when there is one, under its transform and clip;
// rectangles are in its current coordinates (the bitmap's points when none
// is open). The same text, frame, scale and font file give the same pixels.
#include <cstddef>
#include <functional>
#include <optional>

#include "platform/ui/AttributedString.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Image.h"
#include "platform/ui/TextFrame.h"

namespace ui {

class Label;
class View;

struct TextDrawOptions {
    // Nothing is drawn outside; none: no clip beyond the canvas's.
    std::optional<Rect> clip;
    // Multiplies every colour's alpha.
    CGFloat alpha = 1;
    // Lines are placed in rect's width: centred or right-aligned lines move
    // by the room their width leaves; the others start at the left.
    TextAlignment alignment = TextAlignment::Left;
    // Called for every object replacement character (U+FFFC, where an
    // inline image stands) with its unit index and its advance box (its run
    // box where it has one), so the caller draws the object there.
    std::function<void(std::size_t unit, const Rect& box)> attachment;
};

// Draws the frame's lines of text into rect (points, y down; the
// frame's path maps onto rect's top-left corner): each character's glyph
// fitted to its advance box in the foreground colour at it (black where none),
// in its font (the 12-point system font where none), and underlined runs
// get their line in the underline colour (else the foreground colour).
void drawText(Image& bitmap, const AttributedString& text, const TextFrame& frame, const Rect& rect,
              const TextDrawOptions& options = {});

// Draws a label's text into rect as the label shows it there: its lines for
// rect's width (wrapped, truncated and limited to its number of lines) in
// its font and text colour, centred vertically, aligned by its alignment.
void drawLabelText(Image& bitmap, const Label& label, const Rect& rect, const TextDrawOptions& options = {});

// The text of a label, text field or text view placed at box (bitmap
// points) as the view shows it; nothing for other views and for views whose
// layer already holds their drawn bitmap.
void drawViewText(Image& bitmap, const View& view, const Rect& box, const TextDrawOptions& options = {});

}  // namespace ui
