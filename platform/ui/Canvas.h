#pragma once
// Drawing into an Image with the 2D vector library: fills, rounded
// rectangles, borders, clipping, transforms, translucent groups, shadows and
// scaled images, all in points (the image's scale maps them to pixels).
//
// While a canvas is open on an image, the functions that draw into an image
// (platform/ui/Raster.h, platform/ui/TextDrawing.h) draw through it, under
// its current transform and clip: that is how a snapshot draws a label's
// text turned with its view. Without one they open a canvas of their own for
// the call. The canvas draws in the image's own pixel buffer, in the
// library's premultiplied form, so the pixels are the canvas's business until
// it is destroyed, when they turn back into the image's form.
//
// Rectangles whose edges land between pixels under a transform that only
// scales and moves are put on the nearest pixel edges, so views placed on
// fractional points still draw crisp, whole pixels.

#include <vector>

#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Image.h"

typedef struct _cairo cairo_t;

namespace ui {

struct Shadow {
    Color color = Color::black();
    CGFloat opacity = 0;
    Size offset;       // points, in the canvas's device directions
    CGFloat radius = 0;  // blur radius, points
};

class Canvas {
public:
    // Opens a canvas on the image, which must outlive it and have no other
    // canvas open. A caller that knows the image is still transparent says
    // so, and its pixels are not read in.
    explicit Canvas(Image& image, bool transparent = false);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    // The canvas open on the image, or null.
    static Canvas* openOn(const Image& image) { return image.link_.canvas; }

    Image& image() const { return image_; }

    // State: transform and clip are saved and restored together.
    void save();
    void restore();
    void translate(CGFloat x, CGFloat y);
    void concat(const Transform& t);
    // Narrows the clip to the rectangle, its corners rounded by the radius.
    void clip(const Rect& r, CGFloat cornerRadius = 0);

    // Everything drawn between beginGroup and endGroup is composited at once,
    // at the alpha and with the shadow of its shape (when the shadow's
    // opacity is above 0).
    void beginGroup();
    void endGroup(CGFloat alpha, const Shadow& shadow = {});

    void fillRect(const Rect& r, const Color& c, CGFloat alpha = 1, CGFloat cornerRadius = 0);
    // A border of the width inside r, following the corner radius.
    void strokeInside(const Rect& r, CGFloat width, const Color& c, CGFloat alpha = 1, CGFloat cornerRadius = 0);
    // A line of the width through the points, with round ends and corners.
    void strokePolyline(const std::vector<Point>& points, CGFloat width, const Color& c, CGFloat alpha = 1);
    // The band between radius - width and radius around center, from the
    // start angle to the end angle (radians, clockwise on screen from the
    // positive x axis): a ring, or an arc of one.
    void fillArcBand(const Point& center, CGFloat radius, CGFloat width, CGFloat startAngle, CGFloat endAngle,
                     const Color& c, CGFloat alpha = 1);
    // A colour at a place along a gradient (0 its start, 1 its end).
    struct GradientStop {
        CGFloat location = 0;
        Color color;
    };
    // r filled with the gradient that runs from one point to the other
    // through the stops, the end colours carried on beyond the ends.
    void fillLinearGradient(const Rect& r, const Point& from, const Point& to, const std::vector<GradientStop>& stops,
                            CGFloat alpha = 1);
    // The image stretched over r (smoothly); a stretchable image keeps its
    // caps at their size and stretches the middle.
    void drawImage(const Image& src, const Rect& r, CGFloat alpha = 1);

    // The context, for the text drawing of this folder.
    cairo_t* context() const { return cr_; }
    // The rectangle moved to whole device pixels when the transform allows.
    Rect snapped(const Rect& r) const;

private:
    Image& image_;
    cairo_t* cr_ = nullptr;
};

// Runs draw with the canvas open on the image, or with one opened for the call.
template <class F>
void withCanvas(Image& image, F&& draw) {
    if (Canvas* open = Canvas::openOn(image)) return draw(*open);
    Canvas canvas(image);
    draw(canvas);
}

}  // namespace ui
