#pragma once
// The real font that text is drawn in, and painting its glyphs into the
// boxes of the text-metrics model (platform/ui/Font.h).
//
// Two fonts, each looked up once per process. Latin text (what the metrics
// model measures by the Latin face's own advances) is drawn in one
// proportional family, "Liberation Sans", found through fontconfig by name
// (Debian's fonts-liberation2, which the setup script installs), its bold
// the family's own; the main font draws no Latin text while the family is
// there, so one sentence is one face. Everything else is drawn in the main font: the file
// named by the SUNFALL_FONT_FILE variable when set, else the fonts
// fontconfig knows that cover both Latin letters and Chinese characters,
// else the usual Debian places of such fonts. Without the Latin family the
// main font draws Latin too; without a Chinese font Chinese characters show
// as empty boxes; without a font at all every character does. Each time an
// error is logged once, naming the package that brings the font.
//
// Layout never asks the font. A glyph of the main font is fitted to the
// advance box the model gives its character: it keeps the font's own size
// and baseline (the model's baseline, the box's top plus the ascender) and
// its place in its own advance centred in the box, nudged by a pixel where
// its ink would cross the box's edge; only a glyph whose ink is wider than
// the box is condensed to the box's width, centred. A glyph of the Latin
// font has a box of its own advance: it starts at the box's left edge,
// unhinted in x, so a word keeps the face's spacing; a box of another width
// (a run box) centres it, condensed where narrower.
#include <memory>
#include <string>

#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Geometry.h"

namespace ui {

class Canvas;

struct FontFile {
    std::string path;
    int index = 0;  // face in a font collection
    std::string family;
    bool coversChinese = false;
};

// The main font file text is drawn from; null when no font was found.
const FontFile* drawingFontFile();
// The Latin font file of the weight (its regular file where bold is made
// from it); null when the family was not found.
const FontFile* latinFontFile(FontWeight weight = FontWeight::Regular);

// Where a character's glyph goes in its box.
struct GlyphPlacement {
    enum Kind { Nothing, Glyph, MissingBox } kind = Nothing;
    bool latin = false;       // a glyph of the Latin font, else of the main one
    unsigned long glyph = 0;  // the glyph index in that font file's face
    Point origin;             // the glyph's origin on the baseline, points
    CGFloat scaleX = 1;       // horizontal condensing, 1 when the ink fits
};

// White space, newlines, controls and the object replacement character
// (where an inline image stands) draw nothing; characters the font lacks
// draw an empty box. Glyphs go to whole pixels of the scale (pixels per
// point), their ink within the box's pixels.
GlyphPlacement placeGlyph(char32_t code, const Rect& box, const Font& font, CGFloat scale = 1);

// Paints glyphs into a canvas, gathering neighbours of one font, condensing
// and colour into one call of the drawing library. Everything is painted by
// flush() or on destruction, under the canvas's transform and clip of then.
class GlyphPainter {
public:
    explicit GlyphPainter(Canvas& canvas);
    ~GlyphPainter();
    GlyphPainter(const GlyphPainter&) = delete;
    GlyphPainter& operator=(const GlyphPainter&) = delete;

    // The character's glyph fitted to box: its top at the line's top, the
    // model's line height high.
    void draw(char32_t code, const Rect& box, const Font& font, const Color& color, CGFloat alpha = 1);
    void flush();

private:
    struct Run;
    void add(bool latin, const Font& font, CGFloat scaleX, const Color& color, unsigned long glyph, Point origin);
    void paint();
    Canvas& canvas_;
    std::unique_ptr<Run> run_;
};

}  // namespace ui
