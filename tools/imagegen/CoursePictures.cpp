/*
 * Builds the catalogue of procedurally drawn pictures: card scenes, category icons and level
 * badges, each an ImageSpec holding a name, a size and a draw callback. Creating a spec paints
 * nothing; the callback does so later, when it is given a canvas and the width and height to fill.
 * The helpers for people, clocks, cups and signs paint back to front, so the order of calls
 * decides what covers what, and y grows downwards. Card pictures are built once, on first use, and
 * kept in a shared sorted list. Icons and badges are made per call and look their glyph up in one
 * shared emblem table while drawing.
 */
#include "tools/imagegen/CoursePictures.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <tuple>

#include "platform/ui/Canvas.h"
#include "tools/imagegen/Drawing.h"

namespace imagegen {

namespace {

using ui::Canvas;
using ui::Rect;
using namespace draw;

// Colours of the course's scenes.
constexpr int kSky = 0xBFE6FF, kNoonSky = 0x8FD3FF, kDuskSky = 0xFFB37A, kDuskHigh = 0xB58AD6;
constexpr int kNightSky = 0x1F2A52, kGrass = 0x8BD66B, kDarkGrass = 0x4C8A57, kSun = 0xFFC72C;
constexpr int kSkin = 0xF6D3B3, kHair = 0x4A3426, kGreyHair = 0xD3D3D3, kBoard = 0x2F6E4F;
constexpr int kWall = 0xFFF4E3, kTable = 0xE7C39B, kTea = 0xB5792F, kCoffee = 0x5A3A22;
constexpr int kJuice = 0xFFA62B, kCrust = 0xC98A45, kCrumb = 0xF3D29B, kSignBlue = 0x2F80ED;

// Hair of a figure.
enum class Hair { Short, Long, Bun, None };

// A standing person drawn from the feet up: height H from footY, centred on cx.
void figure(Canvas& cv, double cx, double footY, double H, int clothes, Hair hair, int hairColour = kHair) {
    // The head's radius fixes the other proportions. With H = 100 and footY = 100, r is 13, headY
    // 13, bodyTop 27.3 and hip 64, so the top of the bare head sits exactly at footY - H. The
    // grandmother and cook pictures repeat this arithmetic to place glasses and a hat, so a change
    // here must be carried over to them.
    const double r = H * 0.13, headY = footY - H + r;
    // Long hair goes down first, so the body and head painted later leave only its edges showing
    // beside the face and neck.
    if (hair == Hair::Long) box(cv, cx - r * 1.1, headY - r * 0.2, r * 2.2, r * 2.1, hairColour, r);
    const double bodyTop = headY + r * 1.1, hip = footY - H * 0.36;
    // Legs, then the body over them, arms at its sides.
    box(cv, cx - H * 0.1, hip - 2, H * 0.08, footY - hip + 2, 0x3D4A5C, H * 0.03);
    box(cv, cx + H * 0.02, hip - 2, H * 0.08, footY - hip + 2, 0x3D4A5C, H * 0.03);
    // The body runs H * 0.04 below the hip and covers the tops of the legs, which start 2 units
    // above it, so no gap shows at the waist.
    box(cv, cx - H * 0.18, bodyTop, H * 0.36, hip - bodyTop + H * 0.04, clothes, H * 0.08);
    line(cv, {{cx - H * 0.17, bodyTop + H * 0.06}, {cx - H * 0.24, hip}}, H * 0.06, clothes);
    line(cv, {{cx + H * 0.17, bodyTop + H * 0.06}, {cx + H * 0.24, hip}}, H * 0.06, clothes);
    circle(cv, cx - H * 0.24, hip + H * 0.02, H * 0.035, kSkin);
    circle(cv, cx + H * 0.24, hip + H * 0.02, H * 0.035, kSkin);
    circle(cv, cx, headY, r, kSkin);
    switch (hair) {
        case Hair::Short:
        case Hair::Long: {
            cairo_t* cr = cv.context();
            // Clears any path left on the context; otherwise cairo_arc would join the old current
            // point to the start of the arc and the fill would take in a stray wedge.
            cairo_new_path(cr);
            // Angles in cairo turn clockwise on a y-down canvas, so going from 1.05 pi to 1.95 pi
            // passes over the crown. Closing the path gives a cap whose straight edge lies about
            // 0.16 r above the head's centre, just clear of the eyes.
            cairo_arc(cr, cx, headY, r * 1.04, M_PI * 1.05, M_PI * 1.95);
            cairo_close_path(cr);
            source(cv, hairColour);
            cairo_fill(cr);
            break;
        }
        case Hair::Bun:
            // The bun reaches 1.5 r above the head's centre, so this figure is taller than H by
            // half a head radius: 6.5 units for H = 100. Leave that much room above it.
            circle(cv, cx, headY - r * 1.05, r * 0.45, hairColour);
            arc(cv, cx, headY, r * 0.98, M_PI * 1.1, M_PI * 1.9, r * 0.3, hairColour);
            break;
        case Hair::None:
            break;
    }
    circle(cv, cx - r * 0.38, headY + r * 0.05, r * 0.11, kInk);
    circle(cv, cx + r * 0.38, headY + r * 0.05, r * 0.11, kInk);
    // From 0.2 pi to 0.8 pi the arc follows the lower side of its circle, which makes a smile;
    // angles between pi and 2 pi would turn it into a frown.
    arc(cv, cx, headY + r * 0.25, r * 0.35, M_PI * 0.2, M_PI * 0.8, r * 0.1, kInk);
}

// Sky above grass, the horizon at the given height.
void landscape(Canvas& cv, double w, double h, int sky, int grass, double horizon) {
    box(cv, 0, 0, w, h, sky);
    box(cv, 0, horizon, w, h - horizon, grass);
}

// Twelve rays, 30 degrees apart, run from 1.35 r to 1.75 r, leaving a gap around the disc. The
// whole sun therefore needs 1.75 r of room on each side: 17.5 units for r = 10.
void sunRays(Canvas& cv, double cx, double cy, double r, int c) {
    for (int i = 0; i < 12; ++i) {
        const double a = i * M_PI / 6;
        line(cv, {{cx + std::cos(a) * r * 1.35, cy + std::sin(a) * r * 1.35}, {cx + std::cos(a) * r * 1.75, cy + std::sin(a) * r * 1.75}},
             r * 0.16, c);
    }
    circle(cv, cx, cy, r, c);
}

// A tree standing on groundY, with s as its scale and not its exact height: the crown is centred
// 0.62 s up with radius 0.3 s, so the top is at 0.92 s. The crown's lower edge, at 0.32 s,
// overlaps the trunk, which ends at 0.5 s.
void tree(Canvas& cv, double x, double groundY, double s) {
    box(cv, x - s * 0.06, groundY - s * 0.5, s * 0.12, s * 0.5, 0x8A5A33);
    circle(cv, x, groundY - s * 0.62, s * 0.3, kDarkGrass);
}

// A clock face with its hands at the time.
void clockFace(Canvas& cv, double cx, double cy, double r, int hour, int minute, int rim, int face) {
    circle(cv, cx, cy, r, rim);
    // The smaller disc over the first leaves a rim 0.14 r wide.
    circle(cv, cx, cy, r * 0.86, face);
    for (int i = 0; i < 12; ++i) {
        // Every third mark starts nearer the centre and is drawn thicker. Since i = 0 points
        // right, these are the marks at 3, 6, 9 and 12 o'clock.
        const double a = i * M_PI / 6, inner = i % 3 == 0 ? 0.62 : 0.7;
        line(cv, {{cx + std::cos(a) * r * inner, cy + std::sin(a) * r * inner}, {cx + std::cos(a) * r * 0.76, cy + std::sin(a) * r * 0.76}},
             r * (i % 3 == 0 ? 0.07 : 0.04), kInk);
    }
    // Angle 0 points to 3 o'clock, so a quarter turn is taken off to count from 12. The minutes
    // move the hour hand on as well: 8:30 gives 8.5 * 30 - 90 = 165 degrees, halfway between 8 and
    // 9, while the minute hand gets 30 * 6 - 90 = 90 degrees, straight down. The remainder turns
    // hour 12 into 0.
    const double hourAngle = ((hour % 12) + minute / 60.0) * M_PI / 6 - M_PI / 2;
    const double minuteAngle = minute * M_PI / 30 - M_PI / 2;
    line(cv, {{cx, cy}, {cx + std::cos(hourAngle) * r * 0.42, cy + std::sin(hourAngle) * r * 0.42}}, r * 0.09, kInk);
    line(cv, {{cx, cy}, {cx + std::cos(minuteAngle) * r * 0.64, cy + std::sin(minuteAngle) * r * 0.64}}, r * 0.06, kRed);
    circle(cv, cx, cy, r * 0.07, kInk);
}

// A cup on its saucer with steam over it.
void cup(Canvas& cv, double cx, double baseY, double s, int colour, int drink) {
    ellipse(cv, cx, baseY, s * 0.62, s * 0.1, 0xE8E8E8);
    // The rim is 0.62 s above baseY and the steam ends 0.44 s above the rim, so a cup with steam
    // takes 1.06 s of height. In the tea picture s is 0.62 h and baseY 0.84 h, which puts the top
    // of the steam near 0.18 h.
    const double top = baseY - s * 0.62;
    cairo_t* cr = cv.context();
    cairo_new_path(cr);
    cairo_move_to(cr, cx - s * 0.42, top);
    cairo_line_to(cr, cx + s * 0.42, top);
    cairo_curve_to(cr, cx + s * 0.42, baseY - s * 0.1, cx + s * 0.2, baseY - s * 0.05, cx, baseY - s * 0.05);
    cairo_curve_to(cr, cx - s * 0.2, baseY - s * 0.05, cx - s * 0.42, baseY - s * 0.1, cx - s * 0.42, top);
    source(cv, colour);
    cairo_fill(cr);
    // The handle's centre lies just outside the cup's side, so part of the ring falls on the body
    // and merges with it through the shared colour.
    ring(cv, cx + s * 0.48, top + s * 0.2, s * 0.15, s * 0.07, colour);
    // Painted after the body and centred on its straight top edge, so the drink's ellipse turns
    // that edge into a round opening.
    ellipse(cv, cx, top, s * 0.42, s * 0.08, drink);
    for (int i = -1; i <= 1; ++i) {
        const double x = cx + i * s * 0.18;
        cairo_new_path(cr);
        cairo_move_to(cr, x, top - s * 0.14);
        // The two control points lie on opposite sides of x, which bends each wisp into an S.
        cairo_curve_to(cr, x - s * 0.08, top - s * 0.24, x + s * 0.08, top - s * 0.32, x, top - s * 0.44);
        cairo_set_line_width(cr, s * 0.04);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        source(cv, 0xFFFFFF, 0.9);
        cairo_stroke(cr);
    }
}

// A blue road sign holding an arrow: -1 left, 1 right, 0 ahead, 2 back.
void roadSign(Canvas& cv, double w, double h, int direction) {
    landscape(cv, w, h, kSky, kGrass, h * 0.8);
    // The pole goes first and starts at 0.6 h, above the plate's lower edge at 0.68 h, so the
    // plate hides its top end.
    box(cv, w / 2 - 3, h * 0.6, 6, h * 0.3, 0x7D8590);
    const double s = h * 0.62, x = w / 2 - s / 2, y = h * 0.06, cx = w / 2, cy = y + s / 2;
    box(cv, x, y, s, s, kSignBlue, s * 0.14);
    ring(cv, cx, cy, s * 0.5 - 3, 2.5, kWhite);
    const double k = s * 0.3, width = s * 0.1;
    switch (direction) {
        case -1:
        case 1:
            // The direction is used as a sign that mirrors every x offset, so one set of points
            // serves both arrows. For -1 the tip is at cx - 0.3 s and the barbs start at cx - 0.14
            // s.
            line(cv, {{cx - direction * k, cy}, {cx + direction * k, cy}}, width, kWhite);
            line(cv, {{cx + direction * (k - s * 0.16), cy - s * 0.16}, {cx + direction * k, cy}, {cx + direction * (k - s * 0.16), cy + s * 0.16}},
                 width, kWhite);
            break;
        case 0:
            line(cv, {{cx, cy + k}, {cx, cy - k}}, width, kWhite);
            line(cv, {{cx - s * 0.16, cy - k + s * 0.16}, {cx, cy - k}, {cx + s * 0.16, cy - k + s * 0.16}}, width, kWhite);
            break;
        // Any value other than -1, 0 and 1 ends up here, not just 2. The arrow goes up the right
        // leg, over the half circle and down the shorter left leg to its head.
        default:
            arc(cv, cx, cy - s * 0.04, s * 0.14, M_PI, 2 * M_PI, width, kWhite);
            line(cv, {{cx + s * 0.14, cy - s * 0.04}, {cx + s * 0.14, cy + k}}, width, kWhite);
            line(cv, {{cx - s * 0.14, cy - s * 0.04}, {cx - s * 0.14, cy + s * 0.16}}, width, kWhite);
            line(cv, {{cx - s * 0.28, cy + s * 0.04}, {cx - s * 0.14, cy + s * 0.2}, {cx, cy + s * 0.04}}, width, kWhite);
            break;
    }
}

// Gives every card picture the same fixed size; the name is the key that findCardPicture compares.
ImageSpec cardPicture(std::string name, std::function<void(Canvas&, double, double)> draw) {
    return ImageSpec{std::move(name), kCardPictureWidth, kCardPictureHeight, std::move(draw)};
}

// Positions are mostly fractions of w or h, while the sizes of shapes mostly follow h alone, so
// that circles and figures keep their form whatever the width. Names must stay unique, because
// findCardPicture returns only the first match.
std::vector<ImageSpec> buildCardPictures() {
    std::vector<ImageSpec> all;
    auto add = [&all](ImageSpec s) { all.push_back(std::move(s)); };

    // Times of the day.
    add(cardPicture("morning", [](Canvas& cv, double w, double h) {
        landscape(cv, w, h, kSky, kGrass, h * 0.68);
        sunRays(cv, w * 0.5, h * 0.68, h * 0.2, kSun);
        // Paints the grass a second time to hide the lower half of the sun, whose centre is on the
        // horizon. Without it the whole disc would show in front of the field; the tree has to
        // come after it.
        box(cv, 0, h * 0.68, w, h * 0.32, kGrass);
        tree(cv, w * 0.16, h * 0.8, h * 0.5);
    }));
    add(cardPicture("afternoon", [](Canvas& cv, double w, double h) {
        landscape(cv, w, h, kNoonSky, kGrass, h * 0.72);
        sunRays(cv, w * 0.72, h * 0.26, h * 0.13, kSun);
        tree(cv, w * 0.25, h * 0.86, h * 0.62);
        tree(cv, w * 0.45, h * 0.84, h * 0.44);
    }));
    add(cardPicture("evening", [](Canvas& cv, double w, double h) {
        landscape(cv, w, h, kDuskSky, kDarkGrass, h * 0.7);
        box(cv, 0, 0, w, h * 0.3, kDuskHigh);
        box(cv, 0, h * 0.3, w, h * 0.14, 0xE89A9A);
        circle(cv, w * 0.58, h * 0.7, h * 0.17, 0xFF6A3D);
        // As in the morning picture, the ground is repeated over the sun to make it set; the hill
        // then follows, with its base on the same horizon.
        box(cv, 0, h * 0.7, w, h * 0.3, kDarkGrass);
        polygon(cv, {{0, h * 0.7}, {w * 0.22, h * 0.52}, {w * 0.42, h * 0.7}}, 0x3C6E47);
    }));
    add(cardPicture("night", [](Canvas& cv, double w, double h) {
        landscape(cv, w, h, kNightSky, 0x24452F, h * 0.8);
        circle(cv, w * 0.62, h * 0.36, h * 0.2, 0xFFE38A);
        // A disc in the sky's colour, shifted right and up, cuts the full moon down to a crescent.
        // It must match the colour passed to landscape, and anything drawn in that area earlier
        // would be erased too.
        circle(cv, w * 0.62 + h * 0.09, h * 0.36 - h * 0.05, h * 0.18, kNightSky);
        for (auto [x, y, r] : {std::tuple{0.15, 0.2, 4.0}, std::tuple{0.32, 0.45, 3.0}, std::tuple{0.85, 0.18, 3.5},
                               std::tuple{0.9, 0.6, 2.5}, std::tuple{0.4, 0.15, 2.5}})
            star(cv, w * x, h * y, r, 0xFFF2B0);
    }));

    // Jobs.
    add(cardPicture("teacher", [](Canvas& cv, double w, double h) {
        box(cv, 0, 0, w, h, kWall);
        box(cv, w * 0.36, h * 0.1, w * 0.58, h * 0.55, 0x8A5A33, 4);
        box(cv, w * 0.38, h * 0.13, w * 0.54, h * 0.49, kBoard, 2);
        text(cv, Rect(w * 0.38, h * 0.13, w * 0.54, h * 0.49), "ABC", 22, kWhite);
        figure(cv, w * 0.22, h * 0.96, h * 0.8, 0x7E57C2, Hair::Long);
    }));
    add(cardPicture("doctor", [](Canvas& cv, double w, double h) {
        box(cv, 0, 0, w, h, 0xE3F2FD);
        figure(cv, w * 0.5, h * 0.96, h * 0.86, kWhite, Hair::Short);
        box(cv, w * 0.5 + h * 0.03, h * 0.44, h * 0.1, h * 0.1, kWhite);
        box(cv, w * 0.5 + h * 0.065, h * 0.45, h * 0.03, h * 0.08, kRed);
        box(cv, w * 0.5 + h * 0.04, h * 0.475, h * 0.08, h * 0.03, kRed);
        arc(cv, w * 0.5, h * 0.42, h * 0.08, 0, M_PI, 2, 0x455A64);
        box(cv, w * 0.76, h * 0.16, h * 0.26, h * 0.26, kRed, 6);
        box(cv, w * 0.76 + h * 0.1, h * 0.19, h * 0.06, h * 0.2, kWhite);
        box(cv, w * 0.76 + h * 0.03, h * 0.26, h * 0.2, h * 0.06, kWhite);
    }));
    add(cardPicture("cook", [](Canvas& cv, double w, double h) {
        box(cv, 0, 0, w, h, 0xFFF8E1);
        figure(cv, w * 0.42, h * 0.98, h * 0.76, kWhite, Hair::Short);
        // Top of the head as figure computes it, footY - H, here 0.22 h. The hat hangs on this
        // value, so the 0.98 and 0.76 must match the figure call above.
        const double top = h * 0.98 - h * 0.76;
        box(cv, w * 0.42 - h * 0.1, top - h * 0.05, h * 0.2, h * 0.08, kWhite);
        for (int i = -1; i <= 1; ++i) circle(cv, w * 0.42 + i * h * 0.07, top - h * 0.1, h * 0.07, kWhite);
        ring(cv, w * 0.42, top - h * 0.06, h * 0.14, 0.8, 0xD0D0D0);
        ellipse(cv, w * 0.74, h * 0.62, h * 0.2, h * 0.07, 0x37474F);
        line(cv, {{w * 0.74 + h * 0.2, h * 0.62}, {w * 0.98, h * 0.56}}, 4, 0x37474F);
        for (int i = 0; i < 3; ++i) circle(cv, w * 0.68 + i * h * 0.08, h * 0.58, h * 0.035, kSun);
    }));
    add(cardPicture("student", [](Canvas& cv, double w, double h) {
        box(cv, 0, 0, w, h, 0xE8F5E9);
        // Drawn before the figure, so that the body covers the bag's inner edge and it seems to
        // hang behind the back.
        box(cv, w * 0.5 + h * 0.1, h * 0.38, h * 0.18, h * 0.3, kRed, 5);
        figure(cv, w * 0.5, h * 0.97, h * 0.78, 0x42A5F5, Hair::Short);
        box(cv, w * 0.5 - h * 0.42, h * 0.56, h * 0.22, h * 0.16, kSun, 2);
        line(cv, {{w * 0.5 - h * 0.31, h * 0.56}, {w * 0.5 - h * 0.31, h * 0.72}}, 1.5, 0xE0A800);
    }));

    // Family.
    add(cardPicture("father", [](Canvas& cv, double w, double h) {
        box(cv, 0, 0, w, h, 0xE3F2FD);
        figure(cv, w * 0.5, h * 0.97, h * 0.88, 0x1E88E5, Hair::Short);
        line(cv, {{w * 0.5, h * 0.38}, {w * 0.5, h * 0.52}}, 4, 0xC62828);
    }));
    add(cardPicture("mother", [](Canvas& cv, double w, double h) {
        box(cv, 0, 0, w, h, 0xFCE4EC);
        figure(cv, w * 0.5, h * 0.97, h * 0.86, 0xE53935, Hair::Long);
        // The skirt has the same colour as the clothes given to figure, so both read as one dress;
        // change the two values together. It also covers the upper part of the legs.
        polygon(cv, {{w * 0.5 - h * 0.16, h * 0.55}, {w * 0.5 + h * 0.16, h * 0.55}, {w * 0.5 + h * 0.24, h * 0.8}, {w * 0.5 - h * 0.24, h * 0.8}}, 0xE53935);
    }));
    add(cardPicture("grandmother", [](Canvas& cv, double w, double h) {
        box(cv, 0, 0, w, h, 0xF3E5F5);
        figure(cv, w * 0.46, h * 0.97, h * 0.8, 0x8D6E63, Hair::Bun, kGreyHair);
        // Repeats figure's head position for footY = 0.97 h and H = 0.8 h: with h = 100 that is 97
        // - 80 + 10.4 = 27.4. The eyes lie 0.38 * 10.4, about 4 units, either side of the centre,
        // which is why the glasses are set at 0.04 h.
        const double headY = h * 0.97 - h * 0.8 + h * 0.8 * 0.13;
        ring(cv, w * 0.46 - h * 0.04, headY + 1, h * 0.035, 1.2, kInk);
        ring(cv, w * 0.46 + h * 0.04, headY + 1, h * 0.035, 1.2, kInk);
        line(cv, {{w * 0.46 + h * 0.28, h * 0.5}, {w * 0.46 + h * 0.28, h * 0.97}}, 3.5, 0x6D4C41);
        // The half circle's right end is at 0.22 h + 0.06 h = 0.28 h, exactly where the stick
        // stands, so the handle curves back towards the figure.
        arc(cv, w * 0.46 + h * 0.22, h * 0.5, h * 0.06, M_PI, 2 * M_PI, 3.5, 0x6D4C41);
    }));
    add(cardPicture("baby", [](Canvas& cv, double w, double h) {
        box(cv, 0, 0, w, h, 0xFFFDE7);
        ellipse(cv, w * 0.5, h * 0.66, h * 0.34, h * 0.26, 0x81D4FA);
        circle(cv, w * 0.5, h * 0.4, h * 0.2, kSkin);
        circle(cv, w * 0.5 - h * 0.07, h * 0.38, h * 0.022, kInk);
        circle(cv, w * 0.5 + h * 0.07, h * 0.38, h * 0.022, kInk);
        circle(cv, w * 0.5, h * 0.5, h * 0.035, 0xF48FB1);
        arc(cv, w * 0.5, h * 0.25, h * 0.05, M_PI * 0.9, M_PI * 2.1, 2, kHair);
    }));

    // Food and drink.
    add(cardPicture("tea", [](Canvas& cv, double w, double h) {
        box(cv, 0, 0, w, h, kWall);
        box(cv, 0, h * 0.8, w, h * 0.2, kTable);
        cup(cv, w * 0.48, h * 0.84, h * 0.62, kWhite, kTea);
        // The string starts at the cup's rim: cup places it 0.62 * 0.62 h, about 0.38 h, above the
        // base. It ends on the top edge of the tag drawn next.
        line(cv, {{w * 0.48 + h * 0.12, h * 0.84 - h * 0.38}, {w * 0.48 + h * 0.2, h * 0.62}}, 1.2, 0x9E9E9E);
        box(cv, w * 0.48 + h * 0.16, h * 0.62, h * 0.09, h * 0.1, 0x66BB6A, 1);
    }));
    add(cardPicture("coffee", [](Canvas& cv, double w, double h) {
        box(cv, 0, 0, w, h, 0xEFEBE9);
        box(cv, 0, h * 0.8, w, h * 0.2, kTable);
        cup(cv, w * 0.46, h * 0.84, h * 0.62, 0x6D4C41, kCoffee);
        for (auto [x, y] : {std::pair{0.8, 0.86}, std::pair{0.88, 0.9}, std::pair{0.14, 0.88}})
            ellipse(cv, w * x, h * y, h * 0.035, h * 0.022, kCoffee);
    }));
    add(cardPicture("juice", [](Canvas& cv, double w, double h) {
        box(cv, 0, 0, w, h, 0xFFF3E0);
        box(cv, 0, h * 0.82, w, h * 0.18, kTable);
        const double cx = w * 0.46, top = h * 0.2, bottom = h * 0.86;
        polygon(cv, {{cx - h * 0.2, top}, {cx + h * 0.2, top}, {cx + h * 0.16, bottom}, {cx - h * 0.16, bottom}}, 0xE1F5FE);
        // The juice starts 0.12 h below the glass's top and is slightly narrower there than the
        // glass, so a pale border stays visible. The straw comes later and lies over both.
        polygon(cv, {{cx - h * 0.185, top + h * 0.12}, {cx + h * 0.185, top + h * 0.12}, {cx + h * 0.16, bottom - 2},
                     {cx - h * 0.16, bottom - 2}},
                kJuice);
        line(cv, {{cx + h * 0.05, top + h * 0.2}, {cx + h * 0.16, top - h * 0.12}, {cx + h * 0.26, top - h * 0.12}}, 3, kRed);
        circle(cv, cx + h * 0.42, h * 0.7, h * 0.14, kJuice);
        circle(cv, cx + h * 0.42, h * 0.7, h * 0.1, 0xFFCC80);
    }));
    add(cardPicture("bread", [](Canvas& cv, double w, double h) {
        box(cv, 0, 0, w, h, kWall);
        box(cv, 0, h * 0.8, w, h * 0.2, kTable);
        ellipse(cv, w * 0.5, h * 0.8, h * 0.62, h * 0.06, 0xD7B48A);
        box(cv, w * 0.5 - h * 0.55, h * 0.38, h * 1.1, h * 0.42, kCrust, h * 0.2);
        box(cv, w * 0.5 - h * 0.5, h * 0.3, h * 1.0, h * 0.3, kCrust, h * 0.15);
        for (int i = -2; i <= 2; ++i)
            line(cv, {{w * 0.5 + i * h * 0.17 - h * 0.05, h * 0.36}, {w * 0.5 + i * h * 0.17 + h * 0.05, h * 0.5}}, 3, kCrumb);
    }));

    // Clocks.
    for (auto [name, hour, minute] : {std::tuple{"seven", 7, 0}, std::tuple{"half_past_eight", 8, 30},
                                      std::tuple{"quarter_past_three", 3, 15}, std::tuple{"ten", 10, 0}})
        add(cardPicture(name, [hour = hour, minute = minute](Canvas& cv, double w, double h) {
            box(cv, 0, 0, w, h, 0xE0F7FA);
            clockFace(cv, w / 2, h / 2, h * 0.42, hour, minute, kSignBlue, kWhite);
        }));

    // Directions.
    for (auto [name, direction] : {std::pair{"left", -1}, std::pair{"right", 1}, std::pair{"straight", 0}, std::pair{"back", 2}})
        add(cardPicture(name, [direction = direction](Canvas& cv, double w, double h) { roadSign(cv, w, h, direction); }));

    // The list is ordered by name and not by the groups above, so moving an entry within this
    // function does not change the result.
    std::sort(all.begin(), all.end(), [](const ImageSpec& a, const ImageSpec& b) { return a.name < b.name; });
    return all;
}

// Emblems: white glyphs in a square of side s centred on (cx, cy).
using Emblem = std::function<void(Canvas&, double cx, double cy, double s, int background)>;

// The table is built on the first call and never changed. A glyph paints in white and uses the
// background colour for details that should look cut out, so callers must pass the colour they
// have already painted beneath it. Adding an entry here is enough for emblemNames and hasEmblem to
// report it.
const std::map<std::string, Emblem>& emblems() {
    static const std::map<std::string, Emblem> all{
        {"greet",
         [](Canvas& cv, double cx, double cy, double s, int background) {
             bubble(cv, cx - s / 2, cy - s / 2, s, kWhite);
             text(cv, Rect(cx - s * 0.4, cy - s * 0.34, s * 0.8, s * 0.56), "Hi", s * 0.34, background);
         }},
        {"name",
         [](Canvas& cv, double cx, double cy, double s, int background) {
             box(cv, cx - s * 0.42, cy - s * 0.3, s * 0.84, s * 0.6, kWhite, s * 0.1);
             person(cv, cx - s * 0.2, cy + s * 0.02, s * 0.4, background);
             line(cv, {{cx + s * 0.04, cy - s * 0.08}, {cx + s * 0.3, cy - s * 0.08}}, s * 0.07, background);
             line(cv, {{cx + s * 0.04, cy + s * 0.1}, {cx + s * 0.24, cy + s * 0.1}}, s * 0.07, background);
         }},
        {"family",
         [](Canvas& cv, double cx, double cy, double s, int background) {
             polygon(cv, {{cx - s * 0.44, cy - s * 0.02}, {cx, cy - s * 0.42}, {cx + s * 0.44, cy - s * 0.02}}, kWhite);
             // The walls begin slightly above the roof's lower edge, and the overlap prevents a
             // seam between the two white shapes.
             box(cv, cx - s * 0.32, cy - s * 0.06, s * 0.64, s * 0.46, kWhite);
             box(cv, cx - s * 0.09, cy + s * 0.14, s * 0.18, s * 0.26, background, s * 0.03);
         }},
        {"food",
         [](Canvas& cv, double cx, double cy, double s, int) {
             cairo_t* cr = cv.context();
             cairo_new_path(cr);
             // From 0 to pi the arc runs along the lower half of the circle; closed by a straight
             // line, it becomes a bowl with a flat top.
             cairo_arc(cr, cx, cy - s * 0.02, s * 0.4, 0, M_PI);
             cairo_close_path(cr);
             source(cv, kWhite);
             cairo_fill(cr);
             box(cv, cx - s * 0.14, cy + s * 0.34, s * 0.28, s * 0.07, kWhite, s * 0.03);
             line(cv, {{cx + s * 0.05, cy - s * 0.1}, {cx + s * 0.36, cy - s * 0.42}}, s * 0.06, kWhite);
             line(cv, {{cx + s * 0.14, cy - s * 0.08}, {cx + s * 0.44, cy - s * 0.36}}, s * 0.06, kWhite);
         }},
        {"time",
         [](Canvas& cv, double cx, double cy, double s, int background) {
             // The background serves as the clock's face, so only the rim is white; marks and
             // hands keep the fixed colours of clockFace.
             clockFace(cv, cx, cy, s * 0.44, 10, 10, kWhite, background);
         }},
        {"way",
         [](Canvas& cv, double cx, double cy, double s, int) {
             line(cv, {{cx, cy - s * 0.42}, {cx, cy + s * 0.44}}, s * 0.08, kWhite);
             polygon(cv, {{cx - s * 0.3, cy - s * 0.34}, {cx + s * 0.26, cy - s * 0.34}, {cx + s * 0.4, cy - s * 0.22},
                          {cx + s * 0.26, cy - s * 0.1}, {cx - s * 0.3, cy - s * 0.1}},
                     kWhite);
             // The lower board is the upper one mirrored left to right and moved down by 0.32 s,
             // so the two point in opposite directions.
             polygon(cv, {{cx + s * 0.3, cy - s * 0.02}, {cx - s * 0.26, cy - s * 0.02}, {cx - s * 0.4, cy + s * 0.1},
                          {cx - s * 0.26, cy + s * 0.22}, {cx + s * 0.3, cy + s * 0.22}},
                     kWhite, 0.85);
         }},
    };
    return all;
}

}  // namespace

// The list is built on the first call, and C++ guarantees that concurrent first calls build it
// only once. Later calls return the same vector.
const std::vector<ImageSpec>& cardPictures() {
    static const std::vector<ImageSpec> all = buildCardPictures();
    return all;
}

// Returns null when no picture has this name. A found pointer refers into the static list, which
// is not modified after it is built, so callers may keep it but must not delete it. The search is
// linear and does not depend on the sorting.
const ImageSpec* findCardPicture(const std::string& name) {
    for (const auto& spec : cardPictures())
        if (spec.name == name) return &spec;
    return nullptr;
}

// The names come out in alphabetical order, because std::map iterates by key.
std::vector<std::string> emblemNames() {
    std::vector<std::string> names;
    for (const auto& [name, draw] : emblems()) names.push_back(name);
    return names;
}

bool hasEmblem(const std::string& name) { return emblems().count(name) != 0; }

// The small variant gets the suffix "_small", so both sizes of one emblem can exist side by side:
// "food" is 40 units wide and "food_small" 16. The callback holds its own copies of the emblem
// name and colour, as it may run after the arguments are gone.
ImageSpec categoryIcon(const std::string& emblem, int colour, bool large) {
    const double size = large ? 40 : 16;
    return ImageSpec{emblem + (large ? "" : "_small"), size, size, [emblem, colour](Canvas& cv, double w, double) {
                         circle(cv, w / 2, w / 2, w / 2, colour);
                         // The lookup happens at drawing time, and an unknown name simply leaves a
                         // plain coloured disc; hasEmblem lets a caller check beforehand. The
                         // glyph's square has side 0.6 w, so its corners are about 0.42 w from the
                         // centre, inside the disc's radius of 0.5 w.
                         if (const auto it = emblems().find(emblem); it != emblems().end())
                             it->second(cv, w / 2, w / 2, w * 0.6, colour);
                     }};
}

// An empty emblem selects the grey default badge, named "honor-default", and the colour is then
// ignored. An unknown emblem that is not empty still gives the coloured disc with its rings, only
// without a glyph.
ImageSpec levelBadge(const std::string& emblem, int colour) {
    return ImageSpec{emblem.empty() ? "honor-default" : emblem, 70, 70, [emblem, colour](Canvas& cv, double w, double) {
                         const double c = w / 2;
                         if (emblem.empty()) {
                             circle(cv, c, c, c, 0xC7C7C7);
                             ring(cv, c, c, c - 5, 2.5, kWhite, 0.8);
                             star(cv, c, c + 1, w * 0.24, 0xE0E0E0);
                             // Leaves the callback early, so the coloured disc below does not
                             // paint over the default badge.
                             return;
                         }
                         circle(cv, c, c, c, colour);
                         ring(cv, c, c, c - 4, 3, kWhite);
                         ring(cv, c, c, c - 9, 1.2, kWhite, 0.6);
                         // No stars on a badge: it is earned by finishing the
                         // level, with however many stars its missions gave.
                         if (const auto it = emblems().find(emblem); it != emblems().end())
                             it->second(cv, c, c, w * 0.5, colour);
                     }};
}

}  // namespace imagegen
