#pragma once
// The drawing primitives the bundle's pictures are made of: filled shapes,
// round-capped lines, stars and text in the platform's font, in the app's
// colours (kit/Palette.h) and a few of the pictures' own. Sizes are points.
#include <initializer_list>
#include <string>
#include <utility>

#include "kit/Palette.h"
#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"

namespace ui {
class Canvas;
}  // namespace ui

namespace imagegen::draw {

using namespace palette;

// Colours of the pictures alone.
constexpr int kGreenDown = 0x56B009;
constexpr int kBlueDown = 0x2F8FD8;
constexpr int kYellow = 0xF5C223, kOrange = 0xFF9500, kRed = 0xFF3B30;
// A pressed orange button, and the lesson-unlocked popover's lighter orange.
constexpr int kOrangeDown = 0xE08200, kUnlockOrange = 0xFF9A2E;
constexpr int kStarGrey = 0xD5D7DE, kDarkGrey = 0x8E8E93, kInk = 0x555555;
// Result stars: the edge of an earned one and the face of one not earned.
constexpr int kStarGold = 0xDE9B00, kStarEmpty = 0xF7F8FA;
constexpr int kPale = 0xF0F1F4, kFur = 0xC58B52, kFurLight = 0xF3DCC0;
// The course path: a locked lesson's card and a dot of the path not yet walked.
constexpr int kCardLocked = 0xAEB0BE, kPathDot = 0xD3D5DD;

using Points = std::initializer_list<std::pair<double, double>>;

ui::Color hex(int c, double alpha = 1);
// Makes the colour the canvas's current source for cairo calls.
void source(ui::Canvas& cv, int c, double alpha = 1);
void circle(ui::Canvas& cv, double cx, double cy, double r, int c, double alpha = 1);
void ring(ui::Canvas& cv, double cx, double cy, double r, double width, int c, double alpha = 1);
void box(ui::Canvas& cv, double x, double y, double w, double h, int c, double radius = 0, double alpha = 1);
// An open line through the points, round at its ends and corners.
void line(ui::Canvas& cv, Points pts, double width, int c, double alpha = 1);
void polygon(ui::Canvas& cv, Points pts, int c, double alpha = 1);
void arc(ui::Canvas& cv, double cx, double cy, double r, double from, double to, double width, int c);
void ellipse(ui::Canvas& cv, double cx, double cy, double rx, double ry, int c, double alpha = 1);
void star(ui::Canvas& cv, double cx, double cy, double r, int c, double alpha = 1);
// A star filled with one colour and edged with another.
void star(ui::Canvas& cv, double cx, double cy, double r, int fill, int edge, double alpha = 1);
// Text in the platform's own font, centred in the rectangle.
void text(ui::Canvas& cv, const ui::Rect& r, const std::string& s, double size, int c, bool bold = true);
void tick(ui::Canvas& cv, double x, double y, double s, double width, int c);
void cross(ui::Canvas& cv, double x, double y, double s, double width, int c);
void chevron(ui::Canvas& cv, double x, double y, double w, double h, bool right, double width, int c);
void lock(ui::Canvas& cv, double cx, double cy, double s, int c);
void speaker(ui::Canvas& cv, double x, double y, double s, int c, int waves);
void microphone(ui::Canvas& cv, double cx, double cy, double s, int c);
void person(ui::Canvas& cv, double cx, double cy, double s, int c);
// A round portrait of the size: a person on a disc.
void portrait(ui::Canvas& cv, double size, int bg, int fg);
void refresh(ui::Canvas& cv, double cx, double cy, double s, int c);
void downArrow(ui::Canvas& cv, double cx, double cy, double s, int c);
void bubble(ui::Canvas& cv, double x, double y, double s, int c);
void gear(ui::Canvas& cv, double cx, double cy, double s, int c);

}  // namespace imagegen::draw
