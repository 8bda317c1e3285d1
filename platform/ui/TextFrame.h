#pragma once
// Attributed text laid out in a rectangle, line by line, with what drawing
// and hit-testing need: line origins, ascent/descent, the x offset of every
// character, the index of a point on a line, and the suggested size of a
// range. Each character is measured in the font attribute at it (the
// 12-point system font where there is none), or by its run box where it has
// one (kRunBoxAttributeName); lines break where the Unicode line-breaking
// rules allow (platform/ui/TextUnits.h), a newline ends a line, a word longer
// than the line is cut between characters; the paragraph style's line spacing at a line's start is added
// below that line.
//
// Coordinates follow the typesetting convention: y grows upward from the
// bottom of the layout rectangle (the path), and a line's origin is the
// start of its baseline relative to the path's origin. The first line's
// origin y is the path's height minus its ascent.
#include <cstddef>
#include <vector>

#include "platform/ui/AttributedString.h"
#include "platform/ui/Geometry.h"

namespace ui {

struct TextLine {
    TextRange range;          // UTF-16 units of the text, newline included
    Point origin;             // baseline start, relative to the path's origin
    CGFloat ascent = 0, descent = 0, leading = 0;
    CGFloat width = 0;        // typographic width of the glyphs
    // offsets[i]: x of the unit range.location + i from the line's start;
    // offsets.back() is the line's width.
    std::vector<CGFloat> offsets;

    // x offset of a string index on the line (clamped to the line).
    CGFloat offsetForIndex(std::size_t index) const;
    // The string index nearest to x (relative to the line's start): the
    // character under x, or the character after when x is past its middle.
    std::size_t indexForPosition(CGFloat x) const;
    // The line's typographic bounds at its origin: (0, -descent, width, ascent + descent).
    Rect typographicBounds() const { return Rect(0, -descent, width, ascent + descent); }
};

class TextFrame {
public:
    TextFrame() = default;
    // Lays out the whole text in path; lines that do not fit the path's
    // height are left out (as are lines past maxLines, when above 0). A path
    // height of 0 or less means no height limit.
    TextFrame(const AttributedString& text, const Rect& path, int maxLines = 0);

    const std::vector<TextLine>& lines() const { return lines_; }
    const Rect& path() const { return path_; }
    // Moves each line across the path by the alignment of its paragraph
    // (fallback where the text has no paragraph style): a centred or
    // right-aligned line starts where the room it leaves puts it.
    void alignLines(const AttributedString& text, TextAlignment fallback);
    // Moves the lines down by half the height they leave free in the path,
    // so the block of lines stands in its middle (nothing moves in a path
    // without a height limit or one the lines fill).
    void centerLinesVertically();
    // The range of the text the lines show.
    TextRange visibleRange() const;

    // The size needed to show the text's range within constraints (width 0
    // or less: no limit): the widest line by the lines' total height.
    static Size suggestedSize(const AttributedString& text, TextRange range, const Size& constraints);

private:
    std::vector<TextLine> lines_;
    Rect path_;
};

// Breaks the text into lines for the width (0 or less: no limit), without
// vertical placement; shared by the frame and the size suggestion.
std::vector<TextLine> breakLines(const AttributedString& text, TextRange range, CGFloat width);

}  // namespace ui

namespace ui {
// Underlines drawn under text, and the attributes that ask for them.
enum class UnderlineStyle { None = 0, Single, Thick, Double };
inline constexpr const char* kUnderlineStyleAttributeName = "underlineStyle";  // ui::UnderlineStyle
inline constexpr const char* kUnderlineColorAttributeName = "underlineColor";  // ui::Color
inline constexpr const char* kLigatureAttributeName = "ligature";              // int, 0 = none
}  // namespace ui
