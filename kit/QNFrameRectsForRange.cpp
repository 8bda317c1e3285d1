/*
 * Turns a character range into one rectangle for each line it touches. The lines are walked in
 * order, those before the range are passed over, and each touched line is handled as the range's
 * first, a middle or its last line. The walk stops at the line that holds the range's end.
 */
#include "kit/QNFrameRectsForRange.h"

#include <algorithm>
#include <cmath>

namespace {
ui::Rect integral(const ui::Rect& r) {
    // Edges are rounded, not the size: x 10.4 with width 5.2 spans 10.4 to 15.6 and becomes 10 to
    // 16, width 6.
    double x0 = std::floor(r.minX()), y0 = std::floor(r.minY());
    double x1 = std::ceil(r.maxX()), y1 = std::ceil(r.maxY());
    return ui::Rect(x0, y0, x1 - x0, y1 - y0);
}
}  // namespace

std::vector<ui::Rect> QNFrameRectsForRange(const ui::TextFrame& frame, std::size_t location, std::size_t length,
                                           std::size_t capacity) {
    std::vector<ui::Rect> out;
    if (length == 0 || capacity == 0) return out;
    const ui::Rect& P = frame.path();
    const std::size_t s = location;
    std::size_t e = location + length;
    const auto& lines = frame.lines();
    auto add = [&](double x, double bottom, double w, double h) {
        if (out.size() < capacity) out.push_back(integral(ui::Rect(x, bottom, w, h)));
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const ui::TextLine& line = lines[i];
        const std::size_t ls = line.range.location, le = line.range.end();
        // A range running past the text is cut at the end of the last line.
        if (i + 1 == lines.size()) e = std::min(e, le);
        if (e <= s || ls >= e) break;
        // In upward coordinates the bottom edge lies a descent below the baseline.
        const double bottom = line.origin.y - line.descent + P.minY();
        const double height = line.ascent + line.descent + line.leading;
        const double left = line.origin.x + P.minX();
        if (s >= ls && s < le) {
            double xs = line.offsetForIndex(s);
            if (e <= le) {
                add(left + xs, bottom, line.offsetForIndex(e) - xs, height);
                break;
            }
            add(left + xs, bottom, P.width() - xs, height);
        } else if (s < ls && e > le) {
            add(left, bottom, P.width(), height);
        } else if (s < ls && e <= le) {
            add(left, bottom, line.offsetForIndex(e), height);
            break;
        }
    }
    return out;
}
