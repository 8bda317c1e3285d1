#pragma once
// The on-screen keyboard: a text view that takes the keyboard brings it up
// over the bottom of the key window, and giving it up puts it away. Both
// are told through notifications on the main thread, with the keyboard's
// final frame (window coordinates) in the user info.
#include <nlohmann/json.hpp>

#include "platform/ui/Geometry.h"

namespace ui {

inline constexpr const char* kKeyboardWillShowNotification = "UIKeyboardWillShowNotification";
inline constexpr const char* kKeyboardWillHideNotification = "UIKeyboardWillHideNotification";
inline constexpr const char* kKeyboardFrameEndUserInfoKey = "UIKeyboardFrameEndUserInfoKey";

class Keyboard {
public:
    // Height of the keyboard of a portrait phone.
    static constexpr CGFloat kDefaultHeight = 216;

    // Brings the keyboard up (again: a new height is announced too).
    static void show(CGFloat height = kDefaultHeight);
    // Puts it away; nothing when it is not up.
    static void hide();
    static bool isVisible();
    // The final frame a keyboard notification announces.
    static Rect endFrame(const nlohmann::json& userInfo);
    static void resetForTesting();
};

}  // namespace ui
