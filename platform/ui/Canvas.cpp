/*
 * Draws through cairo straight into an image's own pixel buffer. The constructor turns the pixels
 * into cairo's premultiplied form and the destructor turns them back, so the image must outlive
 * the canvas and its buffer must stay in place meanwhile. Callers work in points, since the
 * context is scaled by the image's scale, and rectangles are snapped to whole device pixels before
 * filling. Groups collect drawing aside until endGroup() composes it with its shadow, so each
 * beginGroup() needs its endGroup(). Source images are drawn from surfaces cached on the images
 * themselves.
 */
#include "platform/ui/Canvas.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace ui {

namespace {

// Straight RGBA bytes to the library's premultiplied native-endian ARGB
// words and back; either may work in place.
void toPremultiplied(const uint8_t* in, uint8_t* out, std::size_t n) {
    // One formula for every alpha (it keeps a channel at alpha 255 and
    // clears it at 0), so the loop runs without branches, in vectors.
    for (std::size_t i = 0; i < n; ++i, in += 4, out += 4) {
        // All four bytes are read before any is written, which is what allows in and out to be the
        // same buffer.
        const uint32_t r = in[0], g = in[1], b = in[2], a = in[3];
        // Adding 127 rounds to the nearest value: a channel of 200 at alpha 128 gives 25727 / 255,
        // stored as 100.
        auto pm = [a](uint32_t c) { return (c * a + 127) / 255; };
        const uint32_t v = a << 24 | pm(r) << 16 | pm(g) << 8 | pm(b);
        std::memcpy(out, &v, 4);
    }
}

void fromPremultiplied(const uint8_t* in, uint8_t* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i, in += 4, out += 4) {
        uint32_t v;
        std::memcpy(&v, in, 4);
        const uint32_t a = v >> 24;
        // Nothing can be recovered from a fully clear pixel, and the division below needs a
        // nonzero alpha.
        if (a == 0) {
            std::memset(out, 0, 4);
            continue;
        }
        // The cap at 255 covers a channel larger than its alpha. Precision lost in premultiplying
        // does not come back: 100 at alpha 128 returns as 199, not the 200 it may have started
        // from.
        auto un = [a](uint32_t c) { return uint8_t(std::min<uint32_t>(255, (c * 255 + a / 2) / a)); };
        const uint32_t r = (v >> 16) & 0xFF, g = (v >> 8) & 0xFF, b = v & 0xFF;
        out[0] = a == 255 ? uint8_t(r) : un(r);
        out[1] = a == 255 ? uint8_t(g) : un(g);
        out[2] = a == 255 ? uint8_t(b) : un(b);
        out[3] = uint8_t(a);
    }
}

// An ARGB surface holding the image's pixels.
cairo_surface_t* surfaceOf(const Image& image) {
    // The caller owns the result. cairo requires the flush before its pixels are touched directly
    // and the dirty mark afterwards.
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, image.pixelWidth(), image.pixelHeight());
    cairo_surface_flush(s);
    auto* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    if (data) {
        // Copied row by row, because cairo chooses its own stride, which need not equal the
        // image's bytes per row.
        for (int y = 0; y < image.pixelHeight(); ++y)
            toPremultiplied(&image.pixels()[std::size_t(y) * std::size_t(image.bytesPerRow())],
                            data + std::ptrdiff_t(y) * stride, std::size_t(image.pixelWidth()));
    }
    cairo_surface_mark_dirty(s);
    return s;
}

void roundedRectPath(cairo_t* cr, const Rect& r, CGFloat radius) {
    // Limits the radius to half the shorter side, so opposite corners cannot overlap: a 40x20
    // rectangle asked for 15 gets 10.
    radius = std::min({radius, r.width() / 2, r.height() / 2});
    if (radius <= 0) {
        cairo_rectangle(cr, r.minX(), r.minY(), r.width(), r.height());
        return;
    }
    const double pi = M_PI;
    // Without a new sub-path the first arc would be joined by a line to the current point, which
    // matters when strokeInside() puts two outlines in one path.
    cairo_new_sub_path(cr);
    cairo_arc(cr, r.maxX() - radius, r.minY() + radius, radius, -pi / 2, 0);
    cairo_arc(cr, r.maxX() - radius, r.maxY() - radius, radius, 0, pi / 2);
    cairo_arc(cr, r.minX() + radius, r.maxY() - radius, radius, pi / 2, pi);
    cairo_arc(cr, r.minX() + radius, r.minY() + radius, radius, pi, 3 * pi / 2);
    cairo_close_path(cr);
}

void setSource(cairo_t* cr, const Color& c, CGFloat alpha) {
    cairo_set_source_rgba(cr, c.red, c.green, c.blue, std::clamp(c.alpha * alpha, 0.0, 1.0));
}

// Three box blurs of the half width along rows, then along columns: close
// to a Gaussian of the shadow's radius.
void blurAlpha(std::vector<uint8_t>& a, int w, int h, int half) {
    std::vector<uint8_t> line(std::size_t(std::max(w, h)));
    auto pass = [&](int count, int length, auto at) {
        for (int k = 0; k < count; ++k) {
            for (int round = 0; round < 3; ++round) {
                // sum is a sliding window of 2 * half + 1 values, so the cost per pixel does not
                // grow with the blur. Positions outside the line count as 0: with half 1, the
                // values 0, 90, 0 become 30, 30, 30 after one round.
                int sum = 0;
                for (int i = -half; i <= half; ++i) sum += (i >= 0 && i < length) ? at(k, i) : 0;
                for (int i = 0; i < length; ++i) {
                    line[std::size_t(i)] = uint8_t(sum / (2 * half + 1));
                    const int add = i + half + 1, drop = i - half;
                    if (add < length) sum += at(k, add);
                    if (drop >= 0) sum -= at(k, drop);
                }
                // Results wait in line until the whole row is done, because the window still has
                // to subtract the old values.
                for (int i = 0; i < length; ++i) at(k, i) = line[std::size_t(i)];
            }
        }
    };
    pass(h, w, [&](int y, int x) -> uint8_t& { return a[std::size_t(y) * std::size_t(w) + std::size_t(x)]; });
    pass(w, h, [&](int x, int y) -> uint8_t& { return a[std::size_t(y) * std::size_t(w) + std::size_t(x)]; });
}

}  // namespace

// Sole owner of one cairo reference; copying is forbidden because each copy would release it
// again.
struct ImageSurface {
    cairo_surface_t* surface;
    explicit ImageSurface(cairo_surface_t* s) : surface(s) {}
    ~ImageSurface() { cairo_surface_destroy(surface); }
    ImageSurface(const ImageSurface&) = delete;
    ImageSurface& operator=(const ImageSurface&) = delete;
};

std::shared_ptr<ImageSurface> Image::SurfaceCache::get(const Image& image) const {
    // The lock is held while the surface is built, so threads drawing the same image for the first
    // time share one conversion. The returned pointer keeps the surface alive while the caller
    // uses it.
    std::lock_guard lk(mutex_);
    if (!surface_) surface_ = std::make_shared<ImageSurface>(surfaceOf(image));
    return surface_;
}

Canvas::Canvas(Image& image, bool transparent) : image_(image) {
    auto& px = image.mutablePixels();
    // A buffer of zeros reads the same in both forms, so a canvas told that its image is
    // transparent skips the conversion.
    if (!transparent) toPremultiplied(px.data(), px.data(), px.size() / 4);
    cairo_surface_t* s = cairo_image_surface_create_for_data(px.data(), CAIRO_FORMAT_ARGB32, image.pixelWidth(),
                                                             image.pixelHeight(), image.bytesPerRow());
    cr_ = cairo_create(s);
    cairo_surface_destroy(s);  // the context holds it
    // From here on one unit is a point: at scale 2, a 10 point side covers 20 pixels.
    cairo_scale(cr_, image.scale(), image.scale());
    image.link_.canvas = this;
}

Canvas::~Canvas() {
    cairo_surface_t* s = cairo_get_target(cr_);
    // Finishing makes cairo complete its drawing and let go of the buffer, so it must come before
    // the pixels are converted back. The surface is borrowed from the context and must be used
    // before the context is destroyed.
    cairo_surface_finish(s);
    cairo_destroy(cr_);
    auto& px = image_.mutablePixels();
    fromPremultiplied(px.data(), px.data(), px.size() / 4);
    image_.link_.canvas = nullptr;
}

void Canvas::save() { cairo_save(cr_); }
void Canvas::restore() { cairo_restore(cr_); }
void Canvas::translate(CGFloat x, CGFloat y) { cairo_translate(cr_, x, y); }

void Canvas::concat(const Transform& t) {
    cairo_matrix_t m;
    cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
    // Points pass through t first and then through the transform already in force, so nested calls
    // compose from the outside in.
    cairo_transform(cr_, &m);
}

Rect Canvas::snapped(const Rect& r) const {
    cairo_matrix_t m;
    cairo_get_matrix(cr_, &m);
    // Under rotation or skew the edges do not run along pixel rows, so the rectangle is left as it
    // is.
    if (m.xy != 0 || m.yx != 0 || r.isEmpty()) return r;
    double x0 = r.minX(), y0 = r.minY(), x1 = r.maxX(), y1 = r.maxY();
    cairo_user_to_device(cr_, &x0, &y0);
    cairo_user_to_device(cr_, &x1, &y1);
    // Rounds the edges rather than the size, so rectangles that share an edge still meet without a
    // gap or overlap. At scale 2, a span from 10.3 to 20.2 is 20.6 to 40.4 in pixels, becomes 21
    // to 40, and returns as 10.5 to 20.
    x0 = std::round(x0), y0 = std::round(y0), x1 = std::round(x1), y1 = std::round(y1);
    cairo_device_to_user(cr_, &x0, &y0);
    cairo_device_to_user(cr_, &x1, &y1);
    // A mirroring transform or a negative size can swap the corners, hence the minimum and the
    // absolute values.
    return Rect(std::min(x0, x1), std::min(y0, y1), std::abs(x1 - x0), std::abs(y1 - y0));
}

void Canvas::clip(const Rect& r, CGFloat cornerRadius) {
    const Rect s = snapped(r);
    // An empty rectangle becomes a path without area, which clips everything away. The clip
    // narrows the current one and lasts until the matching restore().
    roundedRectPath(cr_, s.isEmpty() ? Rect(r.minX(), r.minY(), 0, 0) : s, cornerRadius);
    cairo_clip(cr_);
}

void Canvas::beginGroup() { cairo_push_group(cr_); }

void Canvas::endGroup(CGFloat alpha, const Shadow& shadow) {
    // Drawing returns to the surface beneath. The shadow, made from the group's alpha, goes down
    // first so that the group then covers it.
    cairo_pattern_t* group = cairo_pop_group(cr_);
    cairo_surface_t* s = nullptr;
    if (shadow.opacity > 0 && alpha > 0 && cairo_pattern_get_surface(group, &s) == CAIRO_STATUS_SUCCESS &&
        cairo_surface_get_type(s) == CAIRO_SURFACE_TYPE_IMAGE) {
        cairo_surface_flush(s);
        const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
        const int stride = cairo_image_surface_get_stride(s);
        const auto* data = cairo_image_surface_get_data(s);
        const CGFloat scale = image_.scale();
        // Half a box width in pixels: a radius of 4 at scale 2 gives 4, so each box is 9 pixels
        // wide.
        const int half = std::max(1, int(std::lround(shadow.radius * scale / 2)));
        // Each of the three rounds spreads the mask by half, so this margin keeps the blur from
        // being cut off; for half 4 it is 13.
        const int pad = 3 * half + 1;
        const int mw = w + 2 * pad, mh = h + 2 * pad;
        std::vector<uint8_t> mask(std::size_t(mw) * std::size_t(mh), 0);
        for (int y = 0; data && y < h; ++y) {
            const auto* row = reinterpret_cast<const uint32_t*>(data + std::ptrdiff_t(y) * stride);
            // The top byte of a pixel word is its alpha. The group's colours play no part in the
            // shadow.
            for (int x = 0; x < w; ++x) mask[std::size_t(y + pad) * std::size_t(mw) + std::size_t(x + pad)] = uint8_t(row[x] >> 24);
        }
        if (shadow.radius > 0) blurAlpha(mask, mw, mh, half);
        // cairo may pad the rows of an alpha surface, while the mask is packed tightly, so the two
        // strides are kept apart.
        const int maskStride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, mw);
        cairo_surface_t* m = cairo_image_surface_create(CAIRO_FORMAT_A8, mw, mh);
        cairo_surface_flush(m);
        if (auto* md = cairo_image_surface_get_data(m))
            for (int y = 0; y < mh; ++y)
                std::memcpy(md + std::ptrdiff_t(y) * maskStride, &mask[std::size_t(y) * std::size_t(mw)], std::size_t(mw));
        cairo_surface_mark_dirty(m);
        double dx = 0, dy = 0;
        // The group's surface may cover only the clipped area, and its device offset tells where.
        // For a group starting at pixel 30, dx is -30, so with a pad of 13 and no shadow offset
        // the mask starts at 17.
        cairo_surface_get_device_offset(s, &dx, &dy);
        cairo_save(cr_);
        // The mask is already in device pixels. With the transform reset, the shadow's offset has
        // to be scaled by hand, and a rotation does not turn it.
        cairo_identity_matrix(cr_);
        setSource(cr_, shadow.color, shadow.opacity * alpha);
        cairo_mask_surface(cr_, m, -dx - pad + shadow.offset.width * scale, -dy - pad + shadow.offset.height * scale);
        cairo_restore(cr_);
        cairo_surface_destroy(m);
    }
    cairo_set_source(cr_, group);
    cairo_paint_with_alpha(cr_, std::clamp(alpha, 0.0, 1.0));
    cairo_pattern_destroy(group);
}

void Canvas::fillRect(const Rect& r, const Color& c, CGFloat alpha, CGFloat cornerRadius) {
    if (r.isEmpty() || c.alpha * alpha <= 0) return;
    roundedRectPath(cr_, snapped(r), cornerRadius);
    setSource(cr_, c, alpha);
    cairo_fill(cr_);
}

void Canvas::strokeInside(const Rect& r, CGFloat width, const Color& c, CGFloat alpha, CGFloat cornerRadius) {
    if (r.isEmpty() || width <= 0 || c.alpha * alpha <= 0) return;
    const Rect outer = snapped(r);
    // When the border leaves no interior, the inner outline is dropped and the whole shape is
    // filled.
    const Rect inner = snapped(insetRect(r, EdgeInsets{width, width, width, width}));
    roundedRectPath(cr_, outer, cornerRadius);
    if (!inner.isEmpty()) roundedRectPath(cr_, inner, std::max<CGFloat>(0, cornerRadius - width));
    // Both outlines run the same way round, so only the even-odd rule leaves the inner one as a
    // hole. The winding rule is put back afterwards because the other fills use it.
    cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_EVEN_ODD);
    setSource(cr_, c, alpha);
    cairo_fill(cr_);
    cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
}

// The line is centred on the points and is not snapped; the round caps reach half the width past
// both ends.
void Canvas::strokePolyline(const std::vector<Point>& points, CGFloat width, const Color& c, CGFloat alpha) {
    if (points.size() < 2 || width <= 0 || c.alpha * alpha <= 0) return;
    cairo_new_path(cr_);
    cairo_move_to(cr_, points.front().x, points.front().y);
    for (std::size_t i = 1; i < points.size(); ++i) cairo_line_to(cr_, points[i].x, points[i].y);
    cairo_set_line_width(cr_, width);
    cairo_set_line_cap(cr_, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr_, CAIRO_LINE_JOIN_ROUND);
    setSource(cr_, c, alpha);
    cairo_stroke(cr_);
}

void Canvas::fillArcBand(const Point& center, CGFloat radius, CGFloat width, CGFloat startAngle, CGFloat endAngle,
                         const Color& c, CGFloat alpha) {
    if (radius <= 0 || width <= 0 || endAngle <= startAngle || c.alpha * alpha <= 0) return;
    // A radius of 10 with a width of 3 covers distances 7 to 10 from the centre. A width that
    // reaches the centre gives a full wedge, closed through the centre point instead of an inner
    // arc.
    const CGFloat inner = std::max<CGFloat>(0, radius - width);
    cairo_new_path(cr_);
    cairo_arc(cr_, center.x, center.y, radius, startAngle, endAngle);
    if (inner > 0)
        cairo_arc_negative(cr_, center.x, center.y, inner, endAngle, startAngle);
    else
        cairo_line_to(cr_, center.x, center.y);
    cairo_close_path(cr_);
    setSource(cr_, c, alpha);
    cairo_fill(cr_);
}

void Canvas::fillLinearGradient(const Rect& r, const Point& from, const Point& to,
                                const std::vector<GradientStop>& stops, CGFloat alpha) {
    if (r.isEmpty() || stops.empty() || alpha <= 0) return;
    cairo_pattern_t* gradient = cairo_pattern_create_linear(from.x, from.y, to.x, to.y);
    for (const GradientStop& s : stops)
        cairo_pattern_add_color_stop_rgba(gradient, std::clamp(s.location, 0.0, 1.0), s.color.red, s.color.green,
                                          s.color.blue, std::clamp(s.color.alpha * alpha, 0.0, 1.0));
    // Beyond from and to, the nearest end colour continues, so the box is filled even where it is
    // longer than the gradient.
    cairo_pattern_set_extend(gradient, CAIRO_EXTEND_PAD);
    const Rect box = snapped(r);
    cairo_rectangle(cr_, box.minX(), box.minY(), box.width(), box.height());
    // The context takes its own reference to the pattern, so ours can be released after the fill.
    cairo_set_source(cr_, gradient);
    cairo_fill(cr_);
    cairo_pattern_destroy(gradient);
}

void Canvas::drawImage(const Image& src, const Rect& r, CGFloat alpha) {
    if (r.isEmpty() || src.pixelWidth() == 0 || src.pixelHeight() == 0 || alpha <= 0) return;
    const auto surface = src.surface_.get(src);
    const Rect dst = snapped(r);
    const Size size = src.size();
    // Slices along one axis: source and destination [start, end) of the
    // first cap, the middle and the last cap (a plain image: all middle).
    struct Slice {
        CGFloat s0, s1, d0, d1;
    };
    auto slices = [](CGFloat cap, CGFloat srcLength, CGFloat d0, CGFloat dstLength) {
        std::vector<Slice> out;
        // Without a cap, or with a source too short for the cap plus a one point middle, the axis
        // is stretched as a whole.
        if (cap <= 0 || cap + 1 > srcLength) return std::vector<Slice>{{0, srcLength, d0, d0 + dstLength}};
        CGFloat first = cap, last = srcLength - cap - 1;
        // A source of 21 with cap 10 drawn 100 long keeps ends of 10 and stretches its one point
        // middle over 80. Drawn 10 long, the ends shrink to 5 each and the middle vanishes.
        if (first + last > dstLength) {  // too small for the caps: shrink them
            const CGFloat k = dstLength / (first + last);
            first *= k, last *= k;
        }
        out.push_back({0, cap, d0, d0 + first});
        out.push_back({cap, cap + 1, d0 + first, d0 + dstLength - last});
        out.push_back({cap + 1, srcLength, d0 + dstLength - last, d0 + dstLength});
        return out;
    };
    const auto xs = slices(src.leftCapWidth(), size.width, dst.minX(), dst.width());
    const auto ys = slices(src.topCapHeight(), size.height, dst.minY(), dst.height());
    for (const Slice& sy : ys)
        for (const Slice& sx : xs) {
            // Skips slices without a destination. This also guards the division below: when the
            // cap plus one equals the source length, the last slice is empty in both source and
            // destination.
            if (sx.d1 <= sx.d0 || sy.d1 <= sy.d0) continue;
            cairo_save(cr_);
            cairo_rectangle(cr_, sx.d0, sy.d0, sx.d1 - sx.d0, sy.d1 - sy.d0);
            // The paint below has no shape of its own, so the clip confines it to this slice; the
            // restore lifts the clip and the transforms again.
            cairo_clip(cr_);
            cairo_translate(cr_, sx.d0, sy.d0);
            // The transforms apply to the source from the last call to the first: pixels to
            // points, the slice's start to the origin, the stretch, then the move into place.
            cairo_scale(cr_, (sx.d1 - sx.d0) / (sx.s1 - sx.s0), (sy.d1 - sy.d0) / (sy.s1 - sy.s0));
            cairo_translate(cr_, -sx.s0, -sy.s0);
            cairo_scale(cr_, 1 / src.scale(), 1 / src.scale());
            cairo_set_source_surface(cr_, surface->surface, 0, 0);
            cairo_pattern_t* p = cairo_get_source(cr_);
            // Set on the pattern that the call above has just installed. Padding repeats the
            // border pixels, so filtering does not blend the picture's edges with transparency.
            cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
            cairo_pattern_set_filter(p, CAIRO_FILTER_GOOD);
            cairo_paint_with_alpha(cr_, std::clamp(alpha, 0.0, 1.0));
            cairo_restore(cr_);
        }
}

}  // namespace ui
