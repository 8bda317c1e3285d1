/*
 * Draws flat shapes, centred text and small glyphs on a canvas, mainly through cairo. The path
 * primitives start a new path, set their line style and colour, then fill or stroke; the glyphs
 * combine primitives, placing points at fractions of a size so that they scale as a whole.
 * Everything on one canvas shares its cairo context, and the source, line width, cap and join set
 * by one call stay set after it, so new code must set each one it relies on. Transforms and clips,
 * by contrast, are undone by a save and restore around them.
 */
#include "tools/imagegen/Drawing.h"

#include <cairo.h>

#include <cmath>

#include "platform/ui/Canvas.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextDrawing.h"

namespace imagegen::draw {

using ui::Canvas;
using ui::Color;
using ui::Rect;

Color hex(int c, double alpha) {
    // 0xFF9500 gives red 1, green 149 / 255 = 0.58 and blue 0. Bits above the low 24 are ignored,
    // so the alpha comes from the argument alone.
    return Color::rgba(((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0, alpha);
}

void source(Canvas& cv, int c, double alpha) {
    const Color k = hex(c, alpha);
    cairo_set_source_rgba(cv.context(), k.red, k.green, k.blue, k.alpha);
}

void circle(Canvas& cv, double cx, double cy, double r, int c, double alpha) {
    cairo_t* cr = cv.context();
    // cairo_arc draws a straight line to its start from any current point, so a leftover path
    // would become part of the shape.
    cairo_new_path(cr);
    cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
    source(cv, c, alpha);
    cairo_fill(cr);
}

void ring(Canvas& cv, double cx, double cy, double r, double width, int c, double alpha) {
    cairo_t* cr = cv.context();
    cairo_new_path(cr);
    // A stroke lies half on each side of its path, so the path is moved in to make r the outer
    // edge: r 10 with width 2 strokes at 9 and covers 8 to 10.
    cairo_arc(cr, cx, cy, r - width / 2, 0, 2 * M_PI);
    cairo_set_line_width(cr, width);
    source(cv, c, alpha);
    cairo_stroke(cr);
}

void box(Canvas& cv, double x, double y, double w, double h, int c, double radius, double alpha) {
    // The alpha is handed over as its own argument, so the colour stays opaque and the fade is not
    // given twice.
    cv.fillRect(Rect(x, y, w, h), hex(c), alpha, radius);
}

void line(Canvas& cv, Points pts, double width, int c, double alpha) {
    cairo_t* cr = cv.context();
    cairo_new_path(cr);
    // With no current point yet, the first cairo_line_to only moves there.
    for (const auto& [x, y] : pts) cairo_line_to(cr, x, y);
    cairo_set_line_width(cr, width);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    source(cv, c, alpha);
    cairo_stroke(cr);
}

void polygon(Canvas& cv, Points pts, int c, double alpha) {
    cairo_t* cr = cv.context();
    cairo_new_path(cr);
    for (const auto& [x, y] : pts) cairo_line_to(cr, x, y);
    cairo_close_path(cr);
    source(cv, c, alpha);
    cairo_fill(cr);
}

void arc(Canvas& cv, double cx, double cy, double r, double from, double to, double width, int c) {
    cairo_t* cr = cv.context();
    cairo_new_path(cr);
    // Angles grow clockwise on the screen, from 0 at the right. Here r is the middle of the
    // stroke, not its outer edge as in ring.
    cairo_arc(cr, cx, cy, r, from, to);
    cairo_set_line_width(cr, width);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    source(cv, c);
    cairo_stroke(cr);
}

void star(Canvas& cv, double cx, double cy, double r, int c, double alpha) { star(cv, cx, cy, r, c, c, alpha); }

void star(Canvas& cv, double cx, double cy, double r, int fill, int edge, double alpha) {
    cairo_t* cr = cv.context();
    cairo_new_path(cr);
    for (int i = 0; i < 10; ++i) {
        // Ten corners, 36 degrees apart, start at the top: even ones are tips at r, odd ones
        // notches at 0.48 r. With r 10, corner 0 is 10 above the centre and corner 1 is 4.8 away
        // from it.
        const double a = -M_PI / 2 + i * M_PI / 5;
        const double k = i % 2 ? r * 0.48 : r;
        cairo_line_to(cr, cx + k * std::cos(a), cy + k * std::sin(a));
    }
    cairo_close_path(cr);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    // Half of the edge falls outside the outline, so a star of r 10 reaches 10.6 from its centre.
    cairo_set_line_width(cr, r * 0.12);
    // A translucent star is drawn whole and then faded, so that its edge
    // does not show darker where it overlaps the fill.
    if (alpha < 1) cairo_push_group(cr);
    source(cv, fill);
    cairo_fill_preserve(cr);
    source(cv, edge);
    cairo_stroke(cr);
    if (alpha < 1) {
        cairo_pop_group_to_source(cr);
        cairo_paint_with_alpha(cr, alpha);
    }
}

void text(Canvas& cv, const Rect& r, const std::string& s, double size, int c, bool bold) {
    // The label only carries the font, colour and alignment. The drawing call gets the image and
    // not the canvas, so it is not handed the transform or clip set on the cairo context.
    ui::Label label(r);
    label.setText(s);
    label.setFont(bold ? ui::Font::boldSystemFont(size) : ui::Font::systemFont(size));
    label.setTextColor(hex(c));
    label.setTextAlignment(ui::TextAlignment::Center);
    ui::drawLabelText(cv.image(), label, r);
}

void tick(Canvas& cv, double x, double y, double s, double width, int c) {
    // x and y are the top left of a square of side s. At 0, 0 with s 20 the stroke runs (4, 10.4),
    // (8.4, 14.4), (16, 6).
    line(cv, {{x + s * 0.2, y + s * 0.52}, {x + s * 0.42, y + s * 0.72}, {x + s * 0.8, y + s * 0.3}}, width, c);
}

void cross(Canvas& cv, double x, double y, double s, double width, int c) {
    // The arms span only the middle 40% of the square, 9 to 21 for s 30, so a larger cross needs a
    // square larger than its picture.
    line(cv, {{x + s * 0.3, y + s * 0.3}, {x + s * 0.7, y + s * 0.7}}, width, c);
    line(cv, {{x + s * 0.7, y + s * 0.3}, {x + s * 0.3, y + s * 0.7}}, width, c);
}

void chevron(Canvas& cv, double x, double y, double w, double h, bool right, double width, int c) {
    const double l = x + w * 0.35, rr = x + w * 0.65;
    if (right)
        line(cv, {{l, y + h * 0.2}, {rr, y + h * 0.5}, {l, y + h * 0.8}}, width, c);
    else
        line(cv, {{rr, y + h * 0.2}, {l, y + h * 0.5}, {rr, y + h * 0.8}}, width, c);
}

void lock(Canvas& cv, double cx, double cy, double s, int c) {
    arc(cv, cx, cy - s * 0.12, s * 0.22, M_PI, 2 * M_PI, s * 0.1, c);
    // The legs end 0.04 s below the body's top edge, so no gap shows between them.
    line(cv, {{cx - s * 0.22, cy - s * 0.12}, {cx - s * 0.22, cy}}, s * 0.1, c);
    line(cv, {{cx + s * 0.22, cy - s * 0.12}, {cx + s * 0.22, cy}}, s * 0.1, c);
    box(cv, cx - s * 0.34, cy - s * 0.04, s * 0.68, s * 0.5, c, s * 0.08);
}

void speaker(Canvas& cv, double x, double y, double s, int c, int waves) {
    box(cv, x + s * 0.12, y + s * 0.38, s * 0.16, s * 0.24, c, s * 0.03);
    // The cone starts at 0.26 s, inside the box that ends at 0.28 s, which hides the seam.
    polygon(cv, {{x + s * 0.26, y + s * 0.38}, {x + s * 0.48, y + s * 0.2}, {x + s * 0.48, y + s * 0.8},
                 {x + s * 0.26, y + s * 0.62}},
            c);
    // The radii are 0.23, 0.36 and 0.49 of s. No waves leaves the bare speaker, and a third
    // reaches about the square's right edge.
    for (int i = 1; i <= waves; ++i)
        arc(cv, x + s * 0.48, y + s * 0.5, s * (0.1 + 0.13 * i), -M_PI / 4, M_PI / 4, s * 0.07, c);
}

void microphone(Canvas& cv, double cx, double cy, double s, int c) {
    box(cv, cx - s * 0.13, cy - s * 0.38, s * 0.26, s * 0.46, c, s * 0.13);
    // The lower half circle bottoms out at cy + 0.19 s, exactly where the stem begins.
    arc(cv, cx, cy - s * 0.05, s * 0.24, 0, M_PI, s * 0.07, c);
    line(cv, {{cx, cy + s * 0.19}, {cx, cy + s * 0.34}}, s * 0.07, c);
    line(cv, {{cx - s * 0.14, cy + s * 0.36}, {cx + s * 0.14, cy + s * 0.36}}, s * 0.07, c);
}

void person(Canvas& cv, double cx, double cy, double s, int c) {
    circle(cv, cx, cy - s * 0.16, s * 0.19, c);
    cairo_t* cr = cv.context();
    cairo_new_path(cr);
    // The shoulders' top is at cy + 0.08 s and the head ends at cy + 0.03 s, so a thin gap keeps
    // them apart.
    cairo_arc(cr, cx, cy + s * 0.42, s * 0.34, M_PI, 2 * M_PI);
    cairo_close_path(cr);
    source(cv, c);
    cairo_fill(cr);
}

void portrait(Canvas& cv, double size, int bg, int fg) {
    const double r = size / 2;
    circle(cv, r, r, r, bg);
    cairo_t* cr = cv.context();
    cairo_save(cr);
    cairo_new_path(cr);
    cairo_arc(cr, r, r, r, 0, 2 * M_PI);
    // A clip can only shrink, so without the restore below all later drawing would stay confined
    // to this disc.
    cairo_clip(cr);
    // The talking tutor's animation in the catalog works out the head's centre from 0.08, 0.8 and
    // person's 0.16; change them together or its waves leave the head.
    person(cv, r, r + size * 0.08, size * 0.8, fg);
    cairo_restore(cr);
}

void refresh(Canvas& cv, double cx, double cy, double s, int c) {
    arc(cv, cx, cy, s * 0.3, -M_PI * 0.35, M_PI * 1.4, s * 0.09, c);
    // This must equal the arc's start angle, since the arrowhead sits on that end of the stroke.
    const double a = -M_PI * 0.35, tx = cx + s * 0.3 * std::cos(a), ty = cy + s * 0.3 * std::sin(a);
    polygon(cv, {{tx - s * 0.16, ty - s * 0.06}, {tx + s * 0.1, ty - s * 0.12}, {tx + s * 0.04, ty + s * 0.14}}, c);
}

void downArrow(Canvas& cv, double cx, double cy, double s, int c) {
    line(cv, {{cx, cy - s * 0.3}, {cx, cy + s * 0.18}}, s * 0.1, c);
    line(cv, {{cx - s * 0.2, cy}, {cx, cy + s * 0.2}, {cx + s * 0.2, cy}}, s * 0.1, c);
    line(cv, {{cx - s * 0.3, cy + s * 0.36}, {cx + s * 0.3, cy + s * 0.36}}, s * 0.08, c);
}

void bubble(Canvas& cv, double x, double y, double s, int c) {
    box(cv, x + s * 0.1, y + s * 0.16, s * 0.8, s * 0.56, c, s * 0.16);
    // The tail begins 0.04 s above the box's bottom edge, so the two join without a seam.
    polygon(cv, {{x + s * 0.3, y + s * 0.68}, {x + s * 0.3, y + s * 0.9}, {x + s * 0.52, y + s * 0.68}}, c);
}

void gear(Canvas& cv, double cx, double cy, double s, int c) {
    cairo_t* cr = cv.context();
    for (int i = 0; i < 8; ++i) {
        cairo_save(cr);
        cairo_translate(cr, cx, cy);
        cairo_rotate(cr, i * M_PI / 4);
        // Each tooth is drawn pointing up from the origin, from 0.24 s to 0.44 s out, and turned
        // by the transform. The ring's outer edge is at 0.32 s, so 0.12 s sticks out. Restoring
        // each time keeps the turns from adding up.
        cv.fillRect(Rect(-s * 0.08, -s * 0.44, s * 0.16, s * 0.2), hex(c), 1, s * 0.03);
        cairo_restore(cr);
    }
    ring(cv, cx, cy, s * 0.32, s * 0.13, c);
}

void ellipse(Canvas& cv, double cx, double cy, double rx, double ry, int c, double alpha) {
    cairo_t* cr = cv.context();
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_scale(cr, rx, ry);
    cairo_new_path(cr);
    cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
    // Restoring brings back the transform but not the path, so the scaled circle stays an ellipse
    // for the fill. Neither radius may be 0, as cairo rejects a scale it cannot invert.
    cairo_restore(cr);
    source(cv, c, alpha);
    cairo_fill(cr);
}

}  // namespace imagegen::draw
