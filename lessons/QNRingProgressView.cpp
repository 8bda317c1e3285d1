/*
 * Turns a counter and a total into a ring picture for the layer. Each layout pass reads the theme
 * and the counts afresh and replaces the whole bitmap, so a changed value shows only after another
 * layout.
 */
#include "lessons/QNRingProgressView.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/ui/Canvas.h"
#include "platform/ui/Image.h"
#include "platform/ui/Screen.h"

double QNRingProgressView::fraction() const {
    // Covers a zero or negative total before the division; a counter past the total is clamped to
    // 1.
    if (progressTotal <= 0) return 0;
    return std::clamp(double(progressCounter) / double(progressTotal), 0.0, 1.0);
}

void QNRingProgressView::layoutSubviews() {
    ui::View::layoutSubviews();
    const ui::Size size = bounds().size;
    const ui::CGFloat scale = std::max<ui::CGFloat>(1, ui::Screen::scale());
    const int w = int(std::ceil(size.width * scale)), h = int(std::ceil(size.height * scale));
    if (w <= 0 || h <= 0) {
        layer().contents = nullptr;
        return;
    }
    auto picture = std::make_shared<ui::Image>(w, h, scale);
    {
        ui::Canvas canvas(*picture, true);
        const ui::Point c{size.width / 2, size.height / 2};
        const ui::CGFloat radius = std::min(size.width, size.height) / 2;
        const ui::CGFloat thickness = std::clamp<ui::CGFloat>(theme.thickness, 0, radius);
        constexpr double pi = std::numbers::pi;
        // Angles start at twelve o'clock: 1 of 4 gives done = -pi/2 + pi/2 = 0, three o'clock.
        const double top = -pi / 2, done = top + 2 * pi * fraction();
        // Band width equal to the radius fills a whole disc; skipped when the ring reaches the
        // centre.
        if (radius > thickness) canvas.fillArcBand(c, radius - thickness, radius - thickness, 0, 2 * pi, theme.centerColor);
        canvas.fillArcBand(c, radius, thickness, top, done, theme.completedColor);
        canvas.fillArcBand(c, radius, thickness, done, top + 2 * pi, theme.incompletedColor);
    }
    layer().contents = picture;
}
