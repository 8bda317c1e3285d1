#pragma once
// The device's main screen: its bounds in points and its scale (pixels per
// point). Tests pick a profile by assigning both.
#include "platform/ui/Geometry.h"

namespace ui {

struct Screen {
    Rect bounds{0, 0, 375, 667};
    CGFloat scale = 2;

    static Screen& main() {
        static Screen screen;
        return screen;
    }
};

}  // namespace ui
