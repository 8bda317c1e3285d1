#pragma once
// Plane geometry in points: the value types every view, label and image uses.
// Coordinates grow right and down from the top-left corner.

#include <algorithm>
#include <cmath>
#include <limits>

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

// The null rectangle: the answer of an intersection of rectangles that do
// not meet; it is not equal to any real rectangle.
inline Rect nullRect() {
    const CGFloat inf = std::numeric_limits<CGFloat>::infinity();
    return Rect(inf, inf, 0, 0);
}
inline bool isNullRect(const Rect& r) { return std::isinf(r.origin.x) || std::isinf(r.origin.y); }

// The common part of two rectangles (nullRect() when they do not meet).
inline Rect intersection(const Rect& a, const Rect& b) {
    const CGFloat x0 = std::max(a.minX(), b.minX()), y0 = std::max(a.minY(), b.minY());
    const CGFloat x1 = std::min(a.maxX(), b.maxX()), y1 = std::min(a.maxY(), b.maxY());
    if (x1 < x0 || y1 < y0 || isNullRect(a) || isNullRect(b)) return nullRect();
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

// An affine transform [a b; c d] with translation (tx, ty): a point (x, y)
// goes to (a x + c y + tx, b x + d y + ty).
struct Transform {
    CGFloat a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    static Transform identity() { return {}; }
    static Transform scale(CGFloat sx, CGFloat sy) { return {sx, 0, 0, sy, 0, 0}; }
    static Transform translation(CGFloat x, CGFloat y) { return {1, 0, 0, 1, x, y}; }
    static Transform rotation(CGFloat angle) {
        return {std::cos(angle), std::sin(angle), -std::sin(angle), std::cos(angle), 0, 0};
    }
    // This transform followed by t.
    Transform concat(const Transform& t) const {
        return {a * t.a + b * t.c, a * t.b + b * t.d, c * t.a + d * t.c, c * t.b + d * t.d,
                tx * t.a + ty * t.c + t.tx, tx * t.b + ty * t.d + t.ty};
    }
    Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    bool isIdentity() const { return *this == Transform{}; }
    bool operator==(const Transform&) const = default;
};

// The rect shrunk by the insets (grown for negative ones).
inline Rect insetRect(const Rect& r, const EdgeInsets& in) {
    return Rect(r.origin.x + in.left, r.origin.y + in.top, r.size.width - in.left - in.right,
                r.size.height - in.top - in.bottom);
}

}  // namespace ui
