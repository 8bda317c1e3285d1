/*
 * Turns laid-out text into pixels. drawLabelText breaks and truncates its lines first and passes
 * them on joined by newlines as an unwrapped frame, while a text view's frame does the wrapping
 * itself. drawViewText chooses by the view's class, narrows the clip to the view's box beforehand,
 * and adds the caret for a field that has the keyboard. drawText sets up canvas and clip, then
 * drawFrame walks lines and characters once, in order, looking up attributes by UTF-16 index, so a
 * frame must be drawn with the text it was made from.
 */
#include "platform/ui/TextDrawing.h"

#include <cmath>
#include <string>

#include "platform/ui/Canvas.h"
#include "platform/ui/FontRendering.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextLayout.h"
#include "platform/ui/TextUnits.h"
#include "platform/ui/TextView.h"

namespace ui {

namespace {

// Allocated once and never deleted, so the pointer drawFrame takes to it stays valid, even while
// static objects are destroyed at exit.
const Font& defaultFont() {
    static const auto& f = *new Font(Font::systemFont(12));
    return f;
}

// Placeholders show in a light grey, hidden entries as one bullet per character.
const Color kPlaceholderColor = Color::rgba(0.7, 0.7, 0.73);
constexpr char32_t kBullet = 0x2022;
constexpr CGFloat kCaretWidth = 2;
constexpr char32_t kObjectReplacement = 0xFFFC;

// With 30 points of room, centred text moves right by 15 and right-aligned text by 30. Room is
// negative for a line wider than its rectangle, so a centred one then sticks out equally at both
// ends.
CGFloat alignmentShift(TextAlignment a, CGFloat room) {
    if (a == TextAlignment::Center) return room / 2;
    if (a == TextAlignment::Right) return room;
    return 0;
}

void drawUnderline(Canvas& canvas, const Rect& run, CGFloat baseline, UnderlineStyle style, const Color& c,
                   CGFloat alpha) {
    // The first whole pixel row under the baseline.
    const CGFloat px = 1 / canvas.image().scale();
    // Rounds up to a pixel edge so the line fills whole rows: at scale 2 a baseline of 10.3 is
    // 20.6 pixels, which becomes row 21, or y 10.5. The small subtraction keeps a baseline that is
    // already on an edge, but a rounding error above it, from slipping down a row.
    const CGFloat y = std::ceil(baseline * canvas.image().scale() - 1e-9) * px;
    switch (style) {
        case UnderlineStyle::None:
            return;
        case UnderlineStyle::Single:
            canvas.fillRect(Rect(run.minX(), y, run.width(), px), c, alpha);
            return;
        case UnderlineStyle::Thick:
            canvas.fillRect(Rect(run.minX(), y, run.width(), 2 * px), c, alpha);
            return;
        // Takes three pixel rows: a line, an empty row, a line. At scale 2 with y at 10.5 the
        // lines start at 10.5 and 11.5.
        case UnderlineStyle::Double:
            canvas.fillRect(Rect(run.minX(), y, run.width(), px), c, alpha);
            canvas.fillRect(Rect(run.minX(), y + 2 * px, run.width(), px), c, alpha);
            return;
    }
}

// The frame's lines into rect on the canvas (see drawText).
void drawFrame(Canvas& canvas, const AttributedString& text, const TextFrame& frame, const Rect& rect,
               const TextDrawOptions& o) {
    const CGFloat pathHeight = frame.path().size.height;
    const auto chars = textChars(text.string());
    GlyphPainter glyphs(canvas);
    // chars index of every line's first unit: walk once, lines are in order.
    std::size_t ci = 0, unit = 0;
    for (const TextLine& line : frame.lines()) {
        while (ci < chars.size() && unit < line.range.location) unit += chars[ci++].units();
        // Line origins grow upward from the path's bottom while the canvas grows downward, so the
        // origin is subtracted from the path's height. This also holds for a path of height 0: the
        // first origin is then minus the ascent, and the baseline lands one ascent below rect's
        // top.
        const CGFloat baseline = rect.minY() + pathHeight - line.origin.y;
        const CGFloat x0 = rect.minX() + line.origin.x + alignmentShift(o.alignment, rect.width() - line.width);
        for (; ci < chars.size() && unit < line.range.end(); unit += chars[ci++].units()) {
            const std::size_t k = unit - line.range.location;
            // The character's end offset must exist before it is read below; this stops at the
            // line's last offset if text and frame disagree on its length.
            if (k + chars[ci].units() >= line.offsets.size()) break;
            const CGFloat left = x0 + line.offsets[k];
            // The end offset is looked up by the character's unit count, because the second half
            // of a surrogate pair repeats the first half's x. Offsets of 0, 0, 12 give a pair an
            // advance of 12.
            const CGFloat advance = line.offsets[k + chars[ci].units()] - line.offsets[k];
            const Font* font = text.attribute<Font>(kFontAttributeName, unit);
            if (!font) font = &defaultFont();
            const Color* fg = text.attribute<Color>(kForegroundColorAttributeName, unit);
            const Color color = fg ? *fg : Color::black();
            const RunBox* own = text.attribute<RunBox>(kRunBoxAttributeName, unit);
            const Rect box = own ? Rect(left, baseline - own->ascent, advance, own->ascent + own->descent)
                                 : Rect(left, baseline - font->ascender(), advance, font->lineHeight());
            if (chars[ci].code == kObjectReplacement && o.attachment) {
                // Hands over the glyphs gathered so far before the caller draws its object, which
                // keeps the drawing in text order.
                glyphs.flush();
                o.attachment(unit, box);
            }
            glyphs.draw(chars[ci].code, box, *font, color, o.alpha);
            const UnderlineStyle* ul = text.attribute<UnderlineStyle>(kUnderlineStyleAttributeName, unit);
            if (ul && *ul != UnderlineStyle::None && !isNewline(chars[ci].code)) {
                const Color* uc = text.attribute<Color>(kUnderlineColorAttributeName, unit);
                drawUnderline(canvas, box, baseline, *ul, uc ? *uc : color, o.alpha);
            }
        }
    }
}

// The text in one font and colour, as an attributed string.
AttributedString plain(std::string text, const Font& font, const Color& color) {
    return AttributedString(std::move(text), {{kFontAttributeName, font}, {kForegroundColorAttributeName, color}});
}

// Lines already broken (joined by newlines) placed unwrapped with their top at rect's top.
void drawBrokenLines(Image& bitmap, const AttributedString& text, const Rect& rect, const TextDrawOptions& o) {
    drawText(bitmap, text, TextFrame(text, Rect(0, 0, 0, 0)), rect, o);
}

// Newlines go only between entries, and empty entries survive as blank lines: "ab", "" and "c"
// become "ab\n\nc".
std::string joinLines(const std::vector<std::string>& lines) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
    return out;
}

}  // namespace

void drawText(Image& bitmap, const AttributedString& text, const TextFrame& frame, const Rect& rect,
              const TextDrawOptions& o) {
    // Nothing can show without lines or within a null clip, so no canvas is opened.
    if (frame.lines().empty() || (o.clip && isNullRect(*o.clip))) return;
    withCanvas(bitmap, [&](Canvas& canvas) {
        // The canvas may be one the caller already has open, so the clip set here has to be undone
        // before returning.
        canvas.save();
        if (o.clip) canvas.clip(*o.clip);
        drawFrame(canvas, text, frame, rect, o);
        canvas.restore();
    });
}

void drawLabelText(Image& bitmap, const Label& label, const Rect& rect, const TextDrawOptions& options) {
    if (label.text().empty()) return;
    const auto lines =
        layoutLines(label.text(), label.font(), rect.width(), label.numberOfLines(), label.lineBreakMode());
    // The height comes from the lines after truncation, so the centring below uses what is really
    // shown: 30 points of lines in a 40-point rectangle start 5 points down. Lines taller than the
    // rectangle start above it by half the excess.
    const CGFloat height = sizeOfLines(lines, label.font()).height;
    TextDrawOptions o = options;
    o.alignment = label.textAlignment();
    drawBrokenLines(bitmap, plain(joinLines(lines), label.font(), label.textColor()),
                    Rect(rect.minX(), rect.minY() + (rect.height() - height) / 2, rect.width(), height), o);
}

void drawViewText(Image& bitmap, const View& view, const Rect& box, const TextDrawOptions& options) {
    if (view.layer().contents) return;
    TextDrawOptions o = options;
    // The caller's clip can only be narrowed by the box, never widened.
    o.clip = o.clip ? intersection(*o.clip, box) : box;
    if (isNullRect(*o.clip)) return;
    if (auto* label = dynamic_cast<const Label*>(&view)) {
        label->drawTextInRect(bitmap, box, o);
    } else if (auto* field = dynamic_cast<const TextField*>(&view)) {
        const bool placeholder = field->text().empty();
        std::string shown = placeholder ? field->placeholder : field->text();
        if (field->secureTextEntry && !placeholder) {
            shown.clear();
            // Counts characters rather than bytes, so a two-byte UTF-8 letter gives one bullet.
            for (std::size_t i = 0, n = textChars(field->text()).size(); i < n; ++i) shown += encodeUtf8(kBullet);
        }
        const Font& f = field->font();
        const Rect area = field->drawnTextRect(box);
        o.clip = intersection(*o.clip, area);
        if (isNullRect(*o.clip)) return;
        // A box one line high, centred in the area: a 20-point line in a 44-point area starts 12
        // points down. Text and caret share it, which keeps them level.
        const Rect line(area.minX(), area.midY() - f.lineHeight() / 2, area.width(), f.lineHeight());
        const AttributedString s = plain(shown, f, placeholder ? kPlaceholderColor : field->textColor());
        const TextFrame frame(s, Rect(0, 0, 0, 0));
        if (!shown.empty()) drawText(bitmap, s, frame, line, o);
        if (!field->isFirstResponder()) return;
        // The caret after the text (before the placeholder).
        const CGFloat end = placeholder || frame.lines().empty() ? 0 : frame.lines().front().width;
        withCanvas(bitmap, [&](Canvas& canvas) {
            // drawText has already restored the canvas, so the caret needs the field's clip set
            // again.
            canvas.save();
            canvas.clip(*o.clip);
            canvas.fillRect(Rect(line.minX() + end, line.minY(), kCaretWidth, line.height()),
                            field->tintColor.value_or(Color::defaultTint()), o.alpha);
            canvas.restore();
        });
    } else if (auto* tv = dynamic_cast<const TextView*>(&view)) {
        if (tv->text().empty()) return;
        const Rect inner = insetRect(box, tv->textInsets());
        const AttributedString s = plain(tv->text(), tv->font(), tv->textColor());
        o.alignment = tv->textAlignment();
        // The frame wraps to the inset width but has no height limit; lines that run past the view
        // are cut by the clip, which is the box and not the inset rectangle.
        drawText(bitmap, s, TextFrame(s, Rect(0, 0, inner.width(), 0)), inner, o);
    }
}

}  // namespace ui
