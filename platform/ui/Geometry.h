#pragma once
// Plane geometry in points: the value types every view, label and image uses.
// Coordinates grow right and down from the top-left corner.

namespace ui {

using CGFloat = double;

struct Point {
    CGFloat x = 0, y = 0;
    bool operator==(const Point&) const = default;
};

struct Size {
    CGFloat width = 0, height = 0;
    bool operator==(const Size&) const = default;
};

struct Rect {
    Point origin;
    Size size;

    Rect() = default;
    Rect(CGFloat x, CGFloat y, CGFloat w, CGFloat h) : origin{x, y}, size{w, h} {}
    Rect(Point o, Size s) : origin(o), size(s) {}

    CGFloat minX() const { return origin.x; }
    CGFloat minY() const { return origin.y; }
    CGFloat maxX() const { return origin.x + size.width; }
    CGFloat maxY() const { return origin.y + size.height; }
    CGFloat midX() const { return origin.x + size.width / 2; }
    CGFloat midY() const { return origin.y + size.height / 2; }
    CGFloat width() const { return size.width; }
    CGFloat height() const { return size.height; }
    bool isEmpty() const { return size.width <= 0 || size.height <= 0; }
    bool contains(Point p) const { return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY(); }
    bool operator==(const Rect&) const = default;
};

struct EdgeInsets {
    CGFloat top = 0, left = 0, bottom = 0, right = 0;
    bool operator==(const EdgeInsets&) const = default;
};

// The rect shrunk by the insets (grown for negative ones).
inline Rect insetRect(const Rect& r, const EdgeInsets& in) {
    return Rect(r.origin.x + in.left, r.origin.y + in.top, r.size.width - in.left - in.right,
                r.size.height - in.top - in.bottom);
}

}  // namespace ui
