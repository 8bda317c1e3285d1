#pragma once
// Small shared pieces of the card panels' layout and transitions.
#include <functional>

#include "platform/ui/View.h"

namespace cardpanel {

// An unbounded height for fitting text to a width.
inline constexpr double kUnbounded = 1e9;

// The view's fitted height at a width.
double fittedHeight(const ui::View& view, double width);
// Sizes the view to (width, fitted height) and centres it horizontally in
// a container width, at the given top.
void placeCentred(ui::View& view, double containerWidth, double width, double top);

// A whole-view transition (flip, page curl): the changes happen at once, the
// completion runs after the duration on the process clock.
void transition(double duration, const std::function<void()>& changes, std::function<void()> completion = {});

}  // namespace cardpanel
