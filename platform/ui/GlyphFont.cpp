/*
 * Turns characters into pixels from small patterns written as text. The patterns are parsed once,
 * at the first lookup, into a table of row bit masks that is only read from then on. glyphKind()
 * sorts a character into nothing, bitmap or plain box, and drawGlyph() asks it first. drawing then
 * works backwards: each target pixel is mapped to a cell of the pattern and blended if that cell
 * is inked, so one pattern serves boxes of any size.
 */
#include "platform/ui/GlyphFont.h"

#include <array>
#include <cmath>
#include <cstring>
#include <map>

#include "platform/ui/Raster.h"

namespace ui {

namespace {

constexpr int kGlyphRows = 9;
constexpr int kCellRows = 12;
// Comes to 3. With the seven rows above the baseline, the baseline lies 10/12 of the way down the
// box.
constexpr int kTopPad = kCellRows - kGlyphRows;
constexpr char32_t kObjectReplacement = 0xFFFC;

// Rows from the top, separated by spaces, '#' inked; missing rows at the end
// are blank. Rows 0-6 stand on the baseline, rows 7 and 8 hang below it.
struct Art {
    char32_t code;
    // All rows of one glyph must be equally wide, since the first alone sets the width, and at
    // most 8 columns, the bits of a row's mask.
    const char* rows;
};

constexpr Art kArt[] = {
    {'A', ".###. #...# #...# ##### #...# #...# #...#"},
    {'B', "####. #...# #...# ####. #...# #...# ####."},
    {'C', ".###. #...# #.... #.... #.... #...# .###."},
    {'D', "####. #...# #...# #...# #...# #...# ####."},
    {'E', "##### #.... #.... ####. #.... #.... #####"},
    {'F', "##### #.... #.... ####. #.... #.... #...."},
    {'G', ".###. #...# #.... #.### #...# #...# .####"},
    {'H', "#...# #...# #...# ##### #...# #...# #...#"},
    {'I', ".###. ..#.. ..#.. ..#.. ..#.. ..#.. .###."},
    {'J', "..### ...#. ...#. ...#. ...#. #..#. .##.."},
    {'K', "#...# #..#. #.#.. ##... #.#.. #..#. #...#"},
    {'L', "#.... #.... #.... #.... #.... #.... #####"},
    {'M', "#...# ##.## #.#.# #.#.# #...# #...# #...#"},
    {'N', "#...# ##..# #.#.# #..## #...# #...# #...#"},
    {'O', ".###. #...# #...# #...# #...# #...# .###."},
    {'P', "####. #...# #...# ####. #.... #.... #...."},
    {'Q', ".###. #...# #...# #...# #.#.# #..#. .##.#"},
    {'R', "####. #...# #...# ####. #.#.. #..#. #...#"},
    {'S', ".#### #.... #.... .###. ....# ....# ####."},
    {'T', "##### ..#.. ..#.. ..#.. ..#.. ..#.. ..#.."},
    {'U', "#...# #...# #...# #...# #...# #...# .###."},
    {'V', "#...# #...# #...# #...# #...# .#.#. ..#.."},
    {'W', "#...# #...# #...# #.#.# #.#.# #.#.# .#.#."},
    {'X', "#...# #...# .#.#. ..#.. .#.#. #...# #...#"},
    {'Y', "#...# #...# .#.#. ..#.. ..#.. ..#.. ..#.."},
    {'Z', "##### ....# ...#. ..#.. .#... #.... #####"},
    {'a', "..... ..... .###. ....# .#### #...# .####"},
    {'b', "#.... #.... ####. #...# #...# #...# ####."},
    {'c', "..... ..... .###. #.... #.... #...# .###."},
    {'d', "....# ....# .#### #...# #...# #...# .####"},
    {'e', "..... ..... .###. #...# ##### #.... .###."},
    {'f', "..##. .#..# .#... ###.. .#... .#... .#..."},
    {'g', "..... ..... .#### #...# #...# #...# .#### ....# .###."},
    {'h', "#.... #.... #.##. ##..# #...# #...# #...#"},
    {'i', "..#.. ..... .##.. ..#.. ..#.. ..#.. .###."},
    {'j', "...#. ..... ..##. ...#. ...#. ...#. ...#. #..#. .##.."},
    {'k', "#.... #.... #..#. #.#.. ##... #.#.. #..#."},
    {'l', ".##.. ..#.. ..#.. ..#.. ..#.. ..#.. .###."},
    {'m', "..... ..... ##.#. #.#.# #.#.# #.#.# #.#.#"},
    {'n', "..... ..... #.##. ##..# #...# #...# #...#"},
    {'o', "..... ..... .###. #...# #...# #...# .###."},
    {'p', "..... ..... ####. #...# #...# #...# ####. #.... #...."},
    {'q', "..... ..... .#### #...# #...# #...# .#### ....# ....#"},
    {'r', "..... ..... #.##. ##..# #.... #.... #...."},
    {'s', "..... ..... .#### #.... .###. ....# ####."},
    {'t', ".#... .#... ###.. .#... .#... .#..# ..##."},
    {'u', "..... ..... #...# #...# #...# #..## .##.#"},
    {'v', "..... ..... #...# #...# #...# .#.#. ..#.."},
    {'w', "..... ..... #...# #...# #.#.# #.#.# .#.#."},
    {'x', "..... ..... #...# .#.#. ..#.. .#.#. #...#"},
    {'y', "..... ..... #...# #...# #...# #...# .#### ....# .###."},
    {'z', "..... ..... ##### ...#. ..#.. .#... #####"},
    {'0', ".###. #...# #..## #.#.# ##..# #...# .###."},
    {'1', "..#.. .##.. ..#.. ..#.. ..#.. ..#.. .###."},
    {'2', ".###. #...# ....# ...#. ..#.. .#... #####"},
    {'3', "####. ....# ....# .###. ....# ....# ####."},
    {'4', "...#. ..##. .#.#. #..#. ##### ...#. ...#."},
    {'5', "##### #.... ####. ....# ....# #...# .###."},
    {'6', ".###. #.... #.... ####. #...# #...# .###."},
    {'7', "##### ....# ...#. ..#.. .#... .#... .#..."},
    {'8', ".###. #...# #...# .###. #...# #...# .###."},
    {'9', ".###. #...# #...# .#### ....# ....# .###."},
    {'!', ".#. .#. .#. .#. .#. ... .#."},
    {'"', "#.# #.#"},
    {'#', "... #.# ### #.# ### #.#"},
    {'$', ".#. ### #.. ### ..# ### .#."},
    {'%', "#.# ..# ..# .#. #.. #.. #.#"},
    {'&', ".#. #.# .#. ##. #.# #.# .##"},
    {'\'', ".#. .#."},
    {'(', "..# .#. #.. #.. #.. .#. ..#"},
    {')', "#.. .#. ..# ..# ..# .#. #.."},
    {'*', "... #.# .#. ### .#. #.#"},
    {'+', "... ... .#. ### .#."},
    {',', "... ... ... ... ... .#. .#. #.."},
    {'-', "... ... ... ###"},
    {'.', "... ... ... ... ... ... .#."},
    {'/', "..# ..# .#. .#. .#. #.. #.."},
    {':', "... ... .#. ... ... .#."},
    {';', "... ... .#. ... ... .#. .#. #.."},
    {'<', "... ..# .#. #.. .#. ..#"},
    {'=', "... ... ### ... ###"},
    {'>', "... #.. .#. ..# .#. #.."},
    {'?', "### ..# ..# .#. .#. ... .#."},
    {'@', "### #.# #.# ### ##. #.. ###"},
    {'[', "### #.. #.. #.. #.. #.. ###"},
    {'\\', "#.. #.. .#. .#. .#. ..# ..#"},
    {']', "### ..# ..# ..# ..# ..# ###"},
    {'^', ".#. #.#"},
    {'_', "... ... ... ... ... ... ... ###"},
    {'`', "#.. .#."},
    {'{', "..# .#. .#. #.. .#. .#. ..#"},
    {'|', ".#. .#. .#. .#. .#. .#. .#."},
    {'}', "#.. .#. .#. ..# .#. .#. #.."},
    {'~', "... ... ... ##. .##"},
    {U'\u2026', "..... ..... ..... ..... ..... ..... #.#.#"},  // ellipsis of truncated lines
    {U'\u2022', "..... ..... ..... .###. .###. .###."},        // bullet of hidden text entry
};

struct Glyph {
    int width = 0;
    // The lowest bit is the leftmost column, so a mask reads mirrored against the art: "#.##."
    // sets bits 0, 2 and 3, which is 13.
    std::array<uint8_t, kGlyphRows> rows{};  // bit c: column c from the left
    // Any cell outside the glyph answers blank. drawGlyph() relies on this: it passes negative
    // rows for the padding above, the spacing column on the right, and column -1 when bold looks
    // left of column 0.
    bool ink(int row, int col) const {
        return row >= 0 && row < kGlyphRows && col >= 0 && col < width && (rows[std::size_t(row)] >> col & 1);
    }
};

const std::map<char32_t, Glyph>& glyphs() {
    // A function's static is initialised once even when threads race to the first call. The map
    // never changes afterwards, so the pointers glyphOf() gives out stay valid.
    static const std::map<char32_t, Glyph> table = [] {
        std::map<char32_t, Glyph> t;
        for (const Art& a : kArt) {
            Glyph g;
            // The length of the first row, up to its space: 5 for 'A', 3 for '!'.
            g.width = int(std::strcspn(a.rows, " "));
            int row = 0, col = 0;
            // The row limit keeps longer art from writing past the array. Art that ends early
            // leaves its other rows zero: '"' has two rows, so seven stay blank.
            for (const char* p = a.rows; *p && row < kGlyphRows; ++p) {
                if (*p == ' ') {
                    ++row;
                    col = 0;
                    continue;
                }
                if (*p == '#') g.rows[std::size_t(row)] |= uint8_t(1u << col);
                ++col;
            }
            t[a.code] = g;
        }
        return t;
    }();
    return table;
}

const Glyph* glyphOf(char32_t code) {
    const auto& t = glyphs();
    auto it = t.find(code);
    return it == t.end() ? nullptr : &it->second;
}

}  // namespace

GlyphKind glyphKind(char32_t code) {
    if (code <= 0x20 || code == 0x7F || (code >= 0x80 && code < 0xA0) || code == kObjectReplacement)
        return GlyphKind::None;
    // Looked up before the ASCII test below, because the ellipsis and the bullet have art although
    // they lie outside ASCII.
    if (glyphOf(code)) return GlyphKind::Bitmap;
    if (code < 0x80) return GlyphKind::None;
    return GlyphKind::Box;
}

void drawGlyph(Image& image, char32_t code, const Rect& box, bool bold, const Color& color, CGFloat alpha,
               const Rect& clip) {
    const GlyphKind kind = glyphKind(code);
    if (kind == GlyphKind::None || box.isEmpty()) return;
    // The box's own pixel edges (not clipped), so that a glyph keeps its
    // shape where the clip or the image's edge cuts it.
    const CGFloat s = image.scale();
    // Edges are rounded, not the width, so boxes that share an edge meet without gap or overlap.
    // At scale 2, a box from 10.3 to 15.3 covers pixels 21 to 31, and its neighbour starts at 31.
    const PixelRect all{int(std::lround(box.minX() * s)), int(std::lround(box.minY() * s)),
                        int(std::lround(box.maxX() * s)), int(std::lround(box.maxY() * s))};
    const PixelRect p = pixelRectOf(image, box, clip);
    // A box with a positive size can still round to no pixels at all; leaving here keeps w and h
    // from being zero in the divisions below.
    if (all.empty() || p.empty()) return;
    const int w = all.x1 - all.x0, h = all.y1 - all.y0;
    const Glyph* g = kind == GlyphKind::Bitmap ? glyphOf(code) : nullptr;
    // Cell coordinates of a pixel: columns of the glyph plus one spacing
    // column, 12 rows; the box glyph fills the body (rows 3-9) inside a
    // one-column margin on both sides.
    const int cols = g ? g->width + 1 : 7;
    // Only the visible pixels are walked, but their cells are measured from the corner of the
    // whole box.
    for (int y = p.y0; y < p.y1; ++y) {
        // Multiplying before dividing keeps the fraction. In a box 24 pixels high, offsets 0 to 5
        // give rows -3 to -1, the padding; offsets 6 and 7 give row 0, and offset 19 gives row 6,
        // the last above the baseline.
        const int row = (y - all.y0) * kCellRows / h - kTopPad;
        for (int x = p.x0; x < p.x1; ++x) {
            // Columns may differ by a pixel when the width does not divide evenly: 6 columns over
            // 8 pixels come out as 0, 0, 1, 2, 3, 3, 4, 5.
            const int col = (x - all.x0) * cols / w;
            bool on;
            // Bold also inks a cell whose left neighbour is inked. The extra column falls at most
            // into the spacing column, so the glyph stays inside its box, though bold neighbours
            // may touch: the foot of a bold 'L' fills all 6 columns.
            if (g) on = g->ink(row, col) || (bold && g->ink(row, col - 1));
            else on = row >= 0 && row < 7 && col >= 1 && col < cols - 1;
            if (on) blendPixel(image, x, y, color, alpha);
        }
    }
}

}  // namespace ui
