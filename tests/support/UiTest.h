#pragma once
// Helpers for tests of screens: find views by type, text or accessibility
// label; tap controls, rows and points; drag scroll views; answer alerts.
#include <memory>
#include <string>

#include "platform/ui/AlertView.h"
#include "platform/ui/Control.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/View.h"
#include "tests/support/AppHome.h"

namespace testsupport {

// The first view (depth first) showing exactly the text, or null.
std::shared_ptr<ui::View> findViewWithText(const std::shared_ptr<ui::View>& root, const std::string& text);
// The first view with the accessibility label, or null.
std::shared_ptr<ui::View> findViewWithAccessibilityLabel(const std::shared_ptr<ui::View>& root,
                                                         const std::string& label);
// The first view of type T, or null.
template <class T>
std::shared_ptr<T> findView(const std::shared_ptr<ui::View>& root) {
    auto all = ui::findViewsOfType<T>(root);
    return all.empty() ? nullptr : all.front();
}

// Taps a control (touch down, touch up inside); false when it is not a
// control or cannot be tapped.
bool tap(const std::shared_ptr<ui::View>& view);
// Taps the deepest control under a point of the root view's coordinates.
bool tapAt(const std::shared_ptr<ui::View>& root, ui::Point p);
// A finger put down on the deepest control under a point of the root view's
// coordinates, moved through the points and lifted; the control touched,
// or null.
std::shared_ptr<ui::Control> dragAt(const std::shared_ptr<ui::View>& root, ui::Point from,
                                    std::initializer_list<ui::Point> moves);
// Taps the button with that title somewhere under root.
bool tapButtonWithTitle(const std::shared_ptr<ui::View>& root, const std::string& title);
// Drags the scroll view through the offsets and lets go.
void drag(ui::ScrollView& scrollView, std::initializer_list<ui::Point> offsets, bool willDecelerate = false);
// Answers the oldest alert whose title (or message) is the text with the
// button of that title; false when there is none.
bool answerAlert(const std::string& titleOrMessage, const std::string& button);

// Fixture: temporary home, virtual clock, and a clean key window and
// navigator (reset with the other singletons).
class UiTest : public AppTest {};

}  // namespace testsupport
