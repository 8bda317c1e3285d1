/*
 * Draws a spinner as one still wheel of spokes, its size and colour picked by the style. The
 * constructor hangs a single spoke layer under the view's own layer, and both geometry setters fit
 * that layer again once the base class has taken the new geometry.
 */
#include "platform/ui/ActivityIndicatorView.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/Canvas.h"

namespace ui {

namespace {

constexpr int kSpokes = 12;

CGFloat sideFor(ActivityIndicatorStyle style) { return style == ActivityIndicatorStyle::WhiteLarge ? 37 : 20; }

Color colorFor(ActivityIndicatorStyle style) {
    return style == ActivityIndicatorStyle::Gray ? Color::rgba(0.5, 0.5, 0.5) : Color::white();
}

// Twelve spokes around the middle, the one at the top the strongest and the
// others fading behind it anticlockwise: one frame of the turning wheel.
class SpokesLayer : public Layer {
public:
    explicit SpokesLayer(Color color) : color_(color) {}
    void drawInContext(Canvas& canvas, const Rect& b) const override {
        const CGFloat outer = std::min(b.width(), b.height()) / 2;
        if (outer <= 0) return;
        // In a 20-point square outer is 10 and width 1.8, so lines run from 5.9 to 9.1 and their
        // caps reach 5 and 10.
        const CGFloat width = outer * 0.18;
        // The round caps reach half the width past the ends.
        const CGFloat from = outer * 0.5 + width / 2, to = outer - width / 2;
        const Point c{b.midX(), b.midY()};
        for (int k = 0; k < kSpokes; ++k) {
            const CGFloat angle = -M_PI / 2 - 2 * M_PI * k / kSpokes;
            const CGFloat dx = std::cos(angle), dy = std::sin(angle);
            // Falls evenly from 1 at k = 0 to 0.25 at k = 11, so the last spoke stays visible.
            const CGFloat alpha = 1 - 0.75 * k / (kSpokes - 1);
            canvas.strokePolyline({{c.x + dx * from, c.y + dy * from}, {c.x + dx * to, c.y + dy * to}}, width,
                                  color_, alpha);
        }
    }

private:
    Color color_;
};

}  // namespace

ActivityIndicatorView::ActivityIndicatorView(ActivityIndicatorStyle style)
    : View(Rect(0, 0, sideFor(style), sideFor(style))),
      style_(style),
      spokes_(std::make_shared<SpokesLayer>(colorFor(style))) {
    spokes_->frame = bounds();
    layer().addSublayer(spokes_);
    // A new view is not animating, so it starts hidden until startAnimating shows it.
    setHidden(hidesWhenStopped_);
}

void ActivityIndicatorView::setFrame(const Rect& frame) {
    View::setFrame(frame);
    spokes_->frame = Rect(0, 0, bounds().width(), bounds().height());
}

void ActivityIndicatorView::setBounds(const Rect& b) {
    View::setBounds(b);
    spokes_->frame = Rect(0, 0, bounds().width(), bounds().height());
}

}  // namespace ui
