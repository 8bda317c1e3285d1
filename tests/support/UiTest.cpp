/*
 * Drives screens from tests without real input: views are looked up by text, label or title, and
 * touches go straight to the controls, scroll views and alerts found. tapAt() and
 * tapButtonWithTitle() end in tap(), which refuses controls a user could not press, while dragAt()
 * sends the touch phases itself.
 */
#include "tests/support/UiTest.h"

#include <algorithm>

#include "platform/ui/Button.h"

namespace testsupport {

std::shared_ptr<ui::View> findViewWithText(const std::shared_ptr<ui::View>& root, const std::string& text) {
    auto all = ui::findViews(root, [&](const ui::View& v) { return v.displayedText() == text; });
    return all.empty() ? nullptr : all.front();
}

std::shared_ptr<ui::View> findViewWithAccessibilityLabel(const std::shared_ptr<ui::View>& root,
                                                         const std::string& label) {
    auto all = ui::findViews(root, [&](const ui::View& v) { return v.accessibilityLabel() == label; });
    return all.empty() ? nullptr : all.front();
}

bool tap(const std::shared_ptr<ui::View>& view) {
    auto control = std::dynamic_pointer_cast<ui::Control>(view);
    if (!control || !control->enabled() || control->hidden() || !control->userInteractionEnabled()) return false;
    control->tap();
    return true;
}

// Climbs from the hit view to the nearest control, so a touch on a label inside a button reaches
// the button. That control decides the result: if it is disabled, no ancestor is tried.
bool tapAt(const std::shared_ptr<ui::View>& root, ui::Point p) {
    for (auto v = root ? root->hitTest(p) : nullptr; v; v = v->superview()) {
        if (std::dynamic_pointer_cast<ui::Control>(v)) return tap(v);
        if (v == root) break;
    }
    return false;
}

std::shared_ptr<ui::Control> dragAt(const std::shared_ptr<ui::View>& root, ui::Point from,
                                    std::initializer_list<ui::Point> moves) {
    std::shared_ptr<ui::Control> control;
    for (auto v = root ? root->hitTest(from) : nullptr; v && !control; v = v->superview())
        control = std::dynamic_pointer_cast<ui::Control>(v);
    if (!control) return nullptr;
    // Points arrive in root's coordinates and are converted to the control's own for each touch.
    control->touchDownAt(control->convertPointFrom(from, root.get()));
    for (const auto& p : moves) control->touchMoved(control->convertPointFrom(p, root.get()));
    control->touchUp();
    return control;
}

bool tapButtonWithTitle(const std::shared_ptr<ui::View>& root, const std::string& title) {
    for (auto& b : ui::findViewsOfType<ui::Button>(root))
        if (b->currentTitle() == title) return tap(b);
    return false;
}

void drag(ui::ScrollView& scrollView, std::initializer_list<ui::Point> offsets, bool willDecelerate) {
    scrollView.beginDragging();
    for (const auto& p : offsets) scrollView.dragTo(p);
    scrollView.endDragging(willDecelerate);
}

// The first alert that matches decides: without the wanted button the result is false and later
// alerts are not tried. The button's position is its index, so "OK" in {"Cancel", "OK"} clicks 1.
bool answerAlert(const std::string& titleOrMessage, const std::string& button) {
    for (auto& a : ui::AlertView::visibleAlerts()) {
        if (a->title != titleOrMessage && a->message != titleOrMessage) continue;
        auto it = std::find(a->buttons.begin(), a->buttons.end(), button);
        if (it == a->buttons.end()) return false;
        a->clickButton(int(it - a->buttons.begin()));
        return true;
    }
    return false;
}

}  // namespace testsupport
