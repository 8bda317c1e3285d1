#pragma once
// The device's main screen: its bounds in points and its scale (pixels per
// point), as the device facts give them (sys::Device).
#include "platform/ui/Geometry.h"

namespace ui {

struct Screen {
    static Rect bounds();
    static CGFloat scale();
};

}  // namespace ui
