/*
 * Keeps one shared flag for whether the keyboard is up and posts its end frame to observers as an
 * array of x, y, width and height, which endFrame reads back. The flag changes before each post,
 * so an observer calling isVisible sees the new state.
 */
#include "platform/ui/Keyboard.h"

#include "platform/sys/NotificationCenter.h"
#include "platform/sys/Shared.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

namespace ui {

namespace {

bool& visible() {
    static sys::Shared<bool> up("Keyboard", [](bool& b) { b = false; });
    return *up;
}

nlohmann::json frameInfo(const Rect& r) {
    return {{kKeyboardFrameEndUserInfoKey, {r.origin.x, r.origin.y, r.size.width, r.size.height}}};
}

Rect windowBounds() {
    if (auto w = Window::keyWindow()) return w->bounds();
    return Screen::bounds();
}

}  // namespace

void Keyboard::show(CGFloat height) {
    visible() = true;
    const Rect w = windowBounds();
    // In a 320 x 480 window a height of 216 gives y 264, flush with the bottom edge.
    sys::NotificationCenter::shared().post(kKeyboardWillShowNotification,
                                           frameInfo(Rect(0, w.size.height - height, w.size.width, height)));
}

void Keyboard::hide() {
    if (!visible()) return;
    visible() = false;
    const Rect w = windowBounds();
    // The frame starts at the window's bottom edge, so it lies wholly below the visible area.
    sys::NotificationCenter::shared().post(kKeyboardWillHideNotification,
                                           frameInfo(Rect(0, w.size.height, w.size.width, kDefaultHeight)));
}

bool Keyboard::isVisible() { return visible(); }

Rect Keyboard::endFrame(const nlohmann::json& userInfo) {
    if (!userInfo.is_object() || !userInfo.contains(kKeyboardFrameEndUserInfoKey)) return Rect();
    const auto& f = userInfo[kKeyboardFrameEndUserInfoKey];
    // User info of another shape gives a default Rect.
    if (!f.is_array() || f.size() != 4) return Rect();
    return Rect(f[0].get<CGFloat>(), f[1].get<CGFloat>(), f[2].get<CGFloat>(), f[3].get<CGFloat>());
}

void Keyboard::resetForTesting() { visible() = false; }

}  // namespace ui
