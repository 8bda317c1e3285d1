#pragma once
// The built-in bitmap font that text is drawn with. Every printable ASCII
// character has a glyph of 9 rows (7 above the baseline, 2 below) and 5
// columns for letters and digits or 3 for punctuation, matching the text
// metrics model's advances (half and quarter em). A glyph is scaled to fill
// its character's advance box exactly: the advance wide and the font's line
// height high, the top at the ascender. The box is split into a cell of
// glyph columns plus one blank column and 12 rows: 3 blank rows above the
// glyph, whose baseline then falls on the font's baseline.
//
// Characters without a glyph (CJK and everything else outside ASCII) are a
// filled box inside their advance; spaces, controls and the object
// replacement character (where inline images stand) draw nothing.
#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Image.h"

namespace ui {

enum class GlyphKind { None, Bitmap, Box };

// How the character is drawn.
GlyphKind glyphKind(char32_t code);

// Blends the character's glyph into the image, scaled to box (points),
// within clip. Bold glyphs are one column heavier.
void drawGlyph(Image& image, char32_t code, const Rect& box, bool bold, const Color& color, CGFloat alpha,
               const Rect& clip);

}  // namespace ui
