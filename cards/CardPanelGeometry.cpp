/*
 * Fits card panel views to a width and runs their transitions through the view animation call.
 */
#include "cards/CardPanelGeometry.h"

namespace cardpanel {

double fittedHeight(const ui::View& view, double width) { return view.sizeThatFits({width, kUnbounded}).height; }

void placeCentred(ui::View& view, double containerWidth, double width, double top) {
    // A width of 300 in a container of 320 starts at x = 10.
    view.setFrame(ui::Rect((containerWidth - width) / 2, top, width, fittedHeight(view, width)));
}

void transition(double duration, const std::function<void()>& changes, std::function<void()> completion) {
    ui::View::animate(duration, changes, [completion = std::move(completion)](bool) {
        if (completion) completion();
    });
}

}  // namespace cardpanel
