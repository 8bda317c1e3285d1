/*
 * Resolves a touch in stages: the overlay's own subviews, then hitViews in list order, and last
 * the hiding of subviews before the touch falls through.
 */
#include "cards/QNCardOverView.h"

#include "cards/QNCardScoreView.h"

std::shared_ptr<ui::View> QNCardOverView::hitTest(ui::Point p) {
    auto hit = ui::View::hitTest(p);
    if (hit.get() != this) return hit;
    for (const auto& view : hitViews) {
        if (!view) continue;
        if (auto answer = view->hitTest(view->convertPointFrom(p, this))) return answer;
    }
    for (const auto& sub : subviews())
        if (!dynamic_cast<QNCardScoreView*>(sub.get())) sub->setHidden(true);
    return nullptr;
}
