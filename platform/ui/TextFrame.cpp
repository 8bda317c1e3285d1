/*
 * Breaks attributed text into lines, places them in a path and answers position queries on them.
 * breakLines does the measuring and breaking for both the constructor and suggestedSize, so a
 * suggested size follows the same breaks as the frame. The constructor then stacks the lines from
 * the path's top; alignLines and centerLinesVertically are optional later steps that only move
 * origins. Indexes are UTF-16 units throughout, and a line's offsets hold one entry per unit plus
 * a final one for its end.
 */
#include "platform/ui/TextFrame.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/TextUnits.h"

namespace ui {

CGFloat TextLine::offsetForIndex(std::size_t index) const {
    if (offsets.empty()) return 0;
    if (index <= range.location) return offsets.front();
    std::size_t i = std::min(index - range.location, offsets.size() - 1);
    return offsets[i];
}

std::size_t TextLine::indexForPosition(CGFloat x) const {
    if (offsets.size() < 2 || x <= 0) return range.location;
    for (std::size_t i = 0; i + 1 < offsets.size(); ++i) {
        if (x < offsets[i + 1]) {
            // Picks the nearer edge of the character: with offsets 0, 10, 20, an x of 4 gives
            // index 0 and an x of 6 gives index 1.
            CGFloat mid = (offsets[i] + offsets[i + 1]) / 2;
            return range.location + (x > mid ? i + 1 : i);
        }
    }
    return range.location + offsets.size() - 1;
}

namespace {
// One measured character. It borrows its font and box by pointer from the text's attributes, so it
// must not outlive the text.
struct Unit {
    char32_t code;
    CGFloat advance;
    const Font* font;
    std::size_t units;  // 1 or 2 (the second half of a pair advances 0)
    const RunBox* box;  // a box of its own instead of the font's, or none
    CGFloat ascent() const { return box ? box->ascent : font->ascender(); }
    CGFloat descent() const { return box ? box->descent : -font->descender(); }
};
const Font& fallbackFont() {
    static const auto& f = *new Font(Font::systemFont(12));
    return f;
}
}  // namespace

// Measures the characters of the range into a flat list, then takes lines from it greedily. With
// 10-point characters and a width of 30, "ab cd" fits up to the space; "c" would reach 40, so the
// line goes back to the break after the space and "cd" starts the next. A newline ends its own
// line and opens no further one, so "a\n" gives one line and empty text gives none.
std::vector<TextLine> breakLines(const AttributedString& text, TextRange range, CGFloat width) {
    std::vector<Unit> chars;
    std::u32string codes;
    std::vector<std::size_t> starts;
    std::size_t unit = 0;
    for (const TextChar& c : textChars(text.string())) {
        if (unit >= range.location && unit < range.end()) {
            const Font* f = text.attribute<Font>(kFontAttributeName, unit);
            if (!f) f = &fallbackFont();
            const RunBox* box = text.attribute<RunBox>(kRunBoxAttributeName, unit);
            CGFloat adv = isNewline(c.code) ? 0 : box ? box->width : f->advance(c.code);
            chars.push_back({c.code, adv, f, c.units(), box});
            codes.push_back(c.code);
            starts.push_back(unit);
        }
        unit += c.units();
    }
    const bool limited = width > 0;
    // Where lines may end matters only for a width.
    const auto breaks = limited ? lineBreaksAfter(codes) : std::vector<bool>(codes.size());
    std::vector<TextLine> lines;
    std::size_t i = 0;
    while (i < chars.size()) {
        // Greedy: take characters while they fit; break at the last place
        // the line-breaking rules allow.
        std::size_t j = i, lastBreak = i;
        CGFloat x = 0;
        bool hardBreak = false;
        for (; j < chars.size(); ++j) {
            if (isNewline(chars[j].code)) {
                ++j;
                hardBreak = true;
                break;
            }
            bool space = isWhitespace(chars[j].code);
            // The j > i test lets a line keep its first character however wide it is; without it
            // the loop would never advance. The tiny tolerance keeps rounding errors from pushing
            // out a character that fits exactly.
            if (limited && !space && x + chars[j].advance > width + 1e-9 && j > i) {
                if (lastBreak > i) j = lastBreak;
                break;
            }
            x += chars[j].advance;
            if (breaks[j]) lastBreak = j + 1;
        }
        (void)hardBreak;
        TextLine line;
        line.range.location = starts[i];
        CGFloat off = 0;
        for (std::size_t k = i; k < j; ++k) {
            line.offsets.push_back(off);
            // Both halves of a surrogate pair get the same x, which keeps offsets indexed by unit.
            if (chars[k].units == 2) line.offsets.push_back(off);
            off += chars[k].advance;
            line.ascent = std::max(line.ascent, chars[k].ascent());
            line.descent = std::max(line.descent, chars[k].descent());
            line.leading = std::max(line.leading, chars[k].font->leading());
        }
        line.offsets.push_back(off);
        // Trailing spaces hang past the width, as typesetters do.
        CGFloat w = off;
        // Only width drops the trailing spaces; offsets still cover them. For "ab " at 10 points
        // each, width is 20 while the last offset is 30.
        for (std::size_t k = j; k > i && (isWhitespaceOrNewline(chars[k - 1].code)); --k) w -= chars[k - 1].advance;
        line.width = w;
        line.range.length = line.offsets.size() - 1;
        if (line.ascent == 0 && line.descent == 0) {  // an empty line keeps the font's height
            line.ascent = chars[i].font->ascender();
            line.descent = -chars[i].font->descender();
        }
        lines.push_back(std::move(line));
        i = j;
    }
    return lines;
}

namespace {
CGFloat spacingAt(const AttributedString& text, std::size_t index) {
    const ParagraphStyle* p = text.attribute<ParagraphStyle>(kParagraphStyleAttributeName, index);
    return p ? p->lineSpacing : 0;
}
}  // namespace

TextFrame::TextFrame(const AttributedString& text, const Rect& path, int maxLines) : path_(path) {
    auto all = breakLines(text, TextRange{0, text.length()}, path.size.width);
    const bool limitHeight = path.size.height > 0;
    CGFloat top = 0;  // distance from the path's top to the current line's top
    for (auto& line : all) {
        if (maxLines > 0 && int(lines_.size()) >= maxLines) break;
        CGFloat bottom = top + line.ascent + line.descent + line.leading;
        // The first line that doesn't fit ends the frame, even if a later, lower one would have
        // fitted.
        if (limitHeight && bottom > path.size.height + 1e-9) break;
        // In a path 100 high, with ascent 10, descent 3, no leading and a spacing of 2, the first
        // baseline is at 90, the next line's top is 15 down, and its baseline is at 75.
        line.origin = Point{0, path.size.height - top - line.ascent};
        top = bottom + spacingAt(text, line.range.location);
        lines_.push_back(std::move(line));
    }
}

// Sets x from the path's width instead of adding to it, so repeating the call changes nothing.
// drawText adds its own alignment shift to this x, so an aligned frame has to be drawn with the
// Left option or its lines move twice.
void TextFrame::alignLines(const AttributedString& text, TextAlignment fallback) {
    for (auto& line : lines_) {
        const ParagraphStyle* p = text.attribute<ParagraphStyle>(kParagraphStyleAttributeName, line.range.location);
        const TextAlignment a = p ? p->alignment : fallback;
        const CGFloat room = path_.size.width - line.width;
        if (a == TextAlignment::Center)
            line.origin.x = room / 2;
        else if (a == TextAlignment::Right)
            line.origin.x = room;
    }
}

void TextFrame::centerLinesVertically() {
    if (lines_.empty()) return;
    // The last line's bottom is the room left under the lines.
    const TextLine& last = lines_.back();
    const CGFloat room = last.origin.y - last.descent - last.leading;
    if (room <= 0) return;
    // Call this once per layout: half the room is still left below afterwards, so a second call
    // would move the lines again.
    for (auto& line : lines_) line.origin.y -= room / 2;
}

TextRange TextFrame::visibleRange() const {
    if (lines_.empty()) return {};
    return TextRange{lines_.front().range.location, lines_.back().range.end() - lines_.front().range.location};
}

Size TextFrame::suggestedSize(const AttributedString& text, TextRange range, const Size& constraints) {
    auto lines = breakLines(text, range, constraints.width);
    Size s;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        s.width = std::max(s.width, lines[k].width);
        s.height += lines[k].ascent + lines[k].descent + lines[k].leading;
        // Spacing counts only between lines, as the constructor needs none below the last one: two
        // 13-point lines with a spacing of 2 take 28.
        if (k + 1 < lines.size()) s.height += spacingAt(text, lines[k].range.location);
    }
    if (constraints.height > 0) s.height = std::min(s.height, constraints.height);
    return s;
}

}  // namespace ui
