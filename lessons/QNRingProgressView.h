#pragma once
// A round progress ring: a counter out of a total, drawn as a ring of the
// completed colour over the incompleted one around a (usually clear) centre.
#include <cstdint>

#include "platform/ui/Color.h"
#include "platform/ui/View.h"

struct QNRingTheme {
    ui::Color completedColor = ui::Color::white();
    ui::Color incompletedColor = ui::Color::black();
    ui::Color centerColor = ui::Color::clear();
    bool sliceDividerHidden = true;
    double thickness = 12;
};

class QNRingProgressView : public ui::View {
public:
    explicit QNRingProgressView(const ui::Rect& frame = ui::Rect()) : ui::View(frame) {}

    int64_t progressTotal = 0;
    int64_t progressCounter = 0;
    QNRingTheme theme;

    // counter ÷ total in 0...1 (0 without a total).
    double fraction() const;

    // Draws the ring into the layer's picture at the screen's scale: the
    // completed arc clockwise from twelve o'clock, the rest of the ring in
    // the incompleted colour, the centre inside the ring's inner edge.
    void layoutSubviews() override;
    void setNeedsDisplay() { setNeedsLayout(); }
};
